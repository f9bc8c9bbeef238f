// Rendering, images, attributes, fonts, resource texts, notifications and re-applied skins.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>

#include "DuiFixture.h"
#include "platform/win/Utf.h"

using namespace duitest;

namespace {
// Drops the alpha byte so that expected colours can be written as plain 0xRRGGBB. Tests that care
// about transparency read the pixel directly instead.
QRgb pixelAt(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFFu; }

// Stands in for a language file that knows one key. The pointer it hands out is into its own
// string, so it holds only until that string changes, and the object has to stay alive for as long
// as it is registered with the resource manager.
class LanguageTexts : public IQueryControlText {
public:
    LPCTSTR QueryControlText(LPCTSTR id, LPCTSTR) override
    {
        // Compared as a string, since comparing the two pointers would compare addresses.
        if (std::wstring(id) == L"page one")
            return text.c_str();
        return nullptr;
    }
    std::wstring text = L"Seite eins";
};
} // namespace

TEST_F(DuiWindowTest, RendersColoursImagesAndStatesWhereTheSkinPutsThem)
{
    QImage img = pm->RenderToImage();
    ASSERT_EQ(img.size(), QSize(400, 320));
    img.save(QString::fromStdString(ArtifactPath("dui-main-window.png")));

    // Offsets count from the control's laid-out top left corner, so the rows below do not depend
    // on where the skin's layout puts it. The name has to exist in the skin, as the result of the
    // lookup is used at once.
    auto at = [&](const wchar_t* name, int dx, int dy) {
        RECT r = pm->FindControl(name)->GetPos();
        return pixelAt(img, r.left + dx, r.top + dy);
    };
    struct Row {
        const wchar_t* control;
        int dx, dy;
        QRgb rgb;
    };
    // For the progress bar, the whole window is 400 pixels wide, so 30% is at most 120: offset 2
    // lies in the finished part and offset 300 well past it.
    const Row rows[] = {
        {L"float", 5, 5, 0xFF00FF},        // a float control at its absolute position
        {L"opt1", 2, 2, 0x00FF00},         // selected background
        {L"opt2", 2, 2, 0x404040},         // not selected
        {L"btn_ok", 2, 2, 0x0000FF},       // normal image, the blue corner of btn.png stretched
        {L"btn_ok", 38, 15, 0xFF0000},     // and its red rest (a button is one text line high)
        {L"progress", 2, 5, 0x0000FF},     // 30% done
        {L"progress", 300, 5, 0x000000},   // the rest shows the background
        {L"page1", 1, 1, 0x00FFFF},        // the page of the tab layout that is shown
        {L"closebtn", 3, 3, 0x800000},
    };
    for (const Row& r : rows)
        EXPECT_EQ(at(r.control, r.dx, r.dy), r.rgb) << plenk::ToUtf8(r.control) << " " << r.dx << "," << r.dy;

    // states change what is painted: hot image, then the other option selected
    MoveMouse(w, Center(pm->FindControl(L"btn_ok")));
    Click(w, Center(pm->FindControl(L"opt2")));
    img = pm->RenderToImage();
    RECT ok = pm->FindControl(L"btn_ok")->GetPos();
    EXPECT_EQ(pixelAt(img, ok.left + 38, ok.top + 15), 0xFF0000u);
    img = pm->RenderToImage();
    RECT o1 = pm->FindControl(L"opt1")->GetPos();
    RECT o2 = pm->FindControl(L"opt2")->GetPos();
    // The same two pixels as in the table have swapped colours: choosing the second option also
    // takes the selection from the first, which goes back to its unselected grey.
    EXPECT_EQ(pixelAt(img, o1.left + 2, o1.top + 2), 0x404040u);
    EXPECT_EQ(pixelAt(img, o2.left + 2, o2.top + 2), 0x00FF00u);
    img.save(QString::fromStdString(ArtifactPath("dui-main-window-after-click.png")));
}

TEST_F(DuiWindowTest, ImageDescriptionsCutScaleAndPlaceTheirPicture)
{
    struct Row {
        const wchar_t* image;
        int x, y;        // pixel checked, relative to a 40x40 control
        QRgb rgb;
        bool drawn;
    };
    // btn.png is 20x20, with a blue 10x10 quarter at the top left and red elsewhere. Stretched to
    // 40x40 its blue reaches pixel 20, so 5,5 is blue and 30,30 red. With a 10 pixel left and top
    // corner the blue stops at 10 instead: 15,15 is red there, while plain stretching would take
    // it from source pixel 7,7, which is blue.
    const Row rows[] = {
        {L"btn.png", 30, 30, 0xFF0000, true},
        {L"btn.png", 5, 5, 0x0000FF, true},
        {L"file='btn.png' source='0,0,10,10'", 35, 35, 0x0000FF, true},   // the blue quarter fills all
        {L"file='btn.png' source='10,10,20,20'", 2, 2, 0xFF0000, true},
        {L"file='btn.png' dest='20,20,40,40'", 5, 5, 0xFFFFFF, true},     // outside dest: untouched
        {L"file='btn.png' dest='20,20,40,40'", 25, 25, 0x0000FF, true},
        {L"file='btn.png' corner='10,10,0,0'", 5, 5, 0x0000FF, true},     // the corner keeps its size
        {L"file='btn.png' corner='10,10,0,0'", 15, 15, 0xFF0000, true},
        {L"missing.png", 5, 5, 0xFFFFFF, false},
        {L"", 5, 5, 0xFFFFFF, false},
    };
    for (const Row& r : rows) {
        QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
        // White occurs nowhere in btn.png, so a pixel that is still white was not painted.
        img.fill(Qt::white);
        QPainter p(&img);
        bool drawn = CRenderEngine::DrawImageString(&p, pm, RECT{0, 0, 40, 40}, RECT{0, 0, 40, 40}, r.image);
        // Painting has to be finished before the image is read.
        p.end();
        SCOPED_TRACE(plenk::ToUtf8(r.image));
        EXPECT_EQ(drawn, r.drawn);
        EXPECT_EQ(pixelAt(img, r.x, r.y), r.rgb);
    }
    // decoded once, shared by every window
    const TImageInfo* a = pm->GetImageEx(L"btn.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pm->GetImageEx(L"btn.png"), a);
    EXPECT_EQ(a->nX, 20);
    // This manager has no window and loaded no skin, yet it finds the same record. The pictures
    // are therefore not kept per manager, and changing a record through one manager changes it for
    // the others.
    CPaintManagerUI other;
    EXPECT_EQ(other.GetImageEx(L"btn.png"), a);
}

TEST_F(DuiWindowTest, ALargeOpaquePictureIsKeptSmallerAndDrawsTheSame)
{
    // Pictures of at least 128x128 pixels without a see-through pixel take three bytes a pixel;
    // whatever they are kept in, they draw the pixels of their file, whole, cut or stretched.
    auto colour = [](int x, int y) { return qRgb(x & 255, y & 255, (x * 7 + y * 3) & 255); };
    struct Case {
        const char* file;
        int w, h;
        bool hole;          // one transparent pixel at (5, 5)
        int bytesPerPixel;  // as kept
    };
    // The second and third picture each miss one of the two conditions, one by a single
    // transparent pixel and the other by its size, and so stay at four bytes.
    const Case cases[] = {
        {"opaque.png", 200, 150, false, 3},
        {"holed.png", 200, 150, true, 4},
        {"small.png", 100, 100, false, 4},
    };
    const QString dir = QString::fromStdWString(CPaintManagerUI::GetResourcePath().str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QImage source(c.w, c.h, QImage::Format_ARGB32);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                source.setPixel(x, y, colour(x, y));
        if (c.hole)
            source.setPixel(5, 5, qRgba(0, 0, 0, 0));
        // The file is written before its name is first asked for, because the picture is decoded
        // at that request and kept from then on. Each case uses a file name of its own for the
        // same reason.
        ASSERT_TRUE(source.save(dir + "/" + c.file));
        const std::wstring name = QString(c.file).toStdWString();
        const TImageInfo* kept = pm->GetImageEx(name.c_str());
        ASSERT_NE(kept, nullptr);
        // The depth is in bits: 24 for the compact form and 32 for the one with alpha.
        EXPECT_EQ(kept->image.depth(), c.bytesPerPixel * 8);
        EXPECT_EQ(kept->nX, c.w);
        EXPECT_EQ(kept->nY, c.h);

        QImage whole(c.w, c.h, QImage::Format_ARGB32_Premultiplied);
        // The white ground shows through the transparent pixel, which is why white is expected at
        // 5,5 of the picture with the hole.
        whole.fill(Qt::white);
        QPainter p(&whole);
        // The target is as large as the picture, so nothing is scaled and each pixel can be
        // compared exactly.
        ASSERT_TRUE(CRenderEngine::DrawImageString(&p, pm, RECT{0, 0, c.w, c.h}, RECT{0, 0, c.w, c.h}, name.c_str()));
        p.end();
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const QRgb expected = c.hole && x == 5 && y == 5 ? qRgb(255, 255, 255) : colour(x, y);
                // The counter moves on at each mismatch but only the first three are printed, so a
                // wholly wrong picture does not flood the log and the total is still known.
                if (whole.pixel(x, y) != (expected | 0xFF000000u) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << whole.pixel(x, y);
            }
        EXPECT_EQ(wrong, 0);

        // A cut of 10x10 from (40, 30) stretched four times: each source pixel covers 4x4.
        QImage cut(40, 40, QImage::Format_ARGB32_Premultiplied);
        cut.fill(Qt::white);
        QPainter q(&cut);
        const std::wstring described = L"file='" + name + L"' source='40,30,50,40'";
        ASSERT_TRUE(CRenderEngine::DrawImageString(&q, pm, RECT{0, 0, 40, 40}, RECT{0, 0, 40, 40}, described.c_str()));
        q.end();
        // The points 1,1 and 22,13 and 38,38 fall on source pixels 40,30 and 45,33 and 49,39.
        // Exact colours are demanded, so the stretching may repeat pixels but not blend
        // neighbours. The cut lies clear of the transparent pixel, so one formula serves all three
        // pictures.
        for (const QPoint at : {QPoint(1, 1), QPoint(22, 13), QPoint(38, 38)})
            EXPECT_EQ(cut.pixel(at), colour(40 + at.x() / 4, 30 + at.y() / 4) | 0xFF000000u) << at.x() << "," << at.y();
    }
}

TEST_F(DuiWindowTest, AnImageFileIsReadWhateverItsNameSays)
{
    // A file is read by the format its name gives; one whose name is wrong or gives none is
    // still read by what it holds, and one that holds no picture is missing.
    struct Case {
        const char* file;
        const char* format; // what the file holds; nullptr: bytes that are no picture
    };
    // The cases are a right name, a JPEG named as a PNG, no extension at all, a GIF under its own
    // extension, and bytes that only begin like a PNG.
    const Case cases[] = {
        {"named.png", "PNG"}, {"misnamed.png", "JPG"}, {"nameless", "PNG"}, {"named.gif", "GIF"}, {"junk.png", nullptr},
    };
    const QString dir = QString::fromStdWString(CPaintManagerUI::GetResourcePath().str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir + "/" + c.file;
        if (c.format) {
            QImage source(24, 16, QImage::Format_RGB32);
            source.fill(qRgb(200, 30, 40));
            // QFile::copy refuses to overwrite, so a file left by an earlier run would make the
            // GIF case fail.
            QFile::remove(path);
            if (QByteArray(c.format) == "GIF")
                ASSERT_TRUE(QFile::copy(dir + "/anim.gif", path)); // the fixture's animation
            else
                ASSERT_TRUE(source.save(path, c.format));
        } else {
            // The file is closed when this block ends, which puts the bytes on disk before the
            // picture is asked for.
            QFile junk(path);
            ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
            junk.write("\x89PNG not a picture at all");
        }
        const std::wstring name = QString(c.file).toStdWString();
        const TImageInfo* read = pm->GetImageEx(name.c_str());
        EXPECT_EQ(read != nullptr, c.format != nullptr);
        // Calls the reader directly as well, so its answer is checked apart from the record kept
        // by the manager. A null image is its sign of failure.
        EXPECT_EQ(CRenderEngine::ReadImageFile(path).isNull(), c.format == nullptr);
        // The GIF is the fixture's own animation and not the 24x16 picture made above, so size and
        // colour are not compared for it.
        if (read && QByteArray(c.format) != "GIF") {
            EXPECT_EQ(read->nX, 24);
            EXPECT_EQ(read->nY, 16);
            const QRgb centre = read->image.pixel(12, 8);
            // JPEG is lossy, so the colour is allowed to be off by a few steps; one tolerance
            // serves the PNG cases too.
            EXPECT_NEAR(qRed(centre), 200, 8);
            EXPECT_NEAR(qGreen(centre), 30, 8);
        }
    }
}

TEST_F(DuiWindowTest, TheProgramIconComesInTheUsualSizesOfItsPicture)
{
    // A wide picture: each size keeps its shape and its halves' colours.
    QImage source(256, 128, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, x < 128 ? qRgb(220, 20, 20) : qRgb(20, 20, 220));
    const QString path = QString::fromStdWString(CPaintManagerUI::GetResourcePath().str()) + "/icon_wide.png";
    ASSERT_TRUE(source.save(path));
    // The icon belongs to the application rather than to the test's window, hence the static call
    // and reading it back from QApplication.
    CWindowWnd::SetProgramIcon(path.toStdWString().c_str());
    const QIcon icon = QApplication::windowIcon();
    // The longer side takes the usual sizes and the other follows the 2:1 shape, for example 48 by
    // 24. The list must match in order as well, and it stops at 128 although the picture is 256
    // wide.
    const QList<QSize> expected{{16, 8}, {24, 12}, {32, 16}, {48, 24}, {64, 32}, {128, 64}};
    EXPECT_EQ(icon.availableSizes(), expected);
    for (const QSize& size : expected) {
        SCOPED_TRACE(size.width());
        const QImage drawn = icon.pixmap(size).toImage();
        ASSERT_EQ(drawn.size(), size);
        // Samples are taken one pixel in from the left and right edges, for the 16x8 size at x 1
        // and x 14, far from the middle where scaling mixes the two colours. The limit of 200 lets
        // the 220 of the source lose a little.
        EXPECT_GT(qRed(drawn.pixel(1, size.height() / 2)), 200);
        EXPECT_GT(qBlue(drawn.pixel(size.width() - 2, size.height() / 2)), 200);
    }
}

TEST_F(DuiWindowTest, AnElidedTextDrawsAsTheWholeTextElided)
{
    // A text with an end ellipsis shows what eliding the whole text gives, however long it is and
    // whatever characters sit where a long text is cut (pairs of code units, combining marks,
    // right-to-left runs, direction marks, a text that only just overflows).
    auto repeat = [](const std::wstring& unit, size_t n) {
        std::wstring s;
        while (s.size() < n)
            s += unit;
        return s;
    };
    struct Case {
        const char* name;
        std::wstring text;
        int width;
    };
    // The widths go up to 390 because the text is drawn from x 5 into an image 400 wide. A width
    // of 0 marks the case whose width is worked out from the font.
    const Case cases[] = {
        {"short, fits", L"Macro 7", 300},
        {"short, elided", L"A group with a name that is longer than its row", 80},
        {"long name of wide characters", L"Macro 12" + repeat(L"\u9FA5", 247), 150},
        {"long Latin name", repeat(L"Wave AV ", 255), 150},
        {"long name, wide row", repeat(L"iiii ", 300), 390},
        {"fits in full although long", repeat(L"i", 70), 390},
        {"pairs of code units across every cut", repeat(L"x\U0001F600", 300), 200},
        {"combining marks across every cut", repeat(L"e\u0301\u0323", 300), 120},
        {"right to left", repeat(L"\u0645\u0627\u0643\u0631\u0648 ", 255), 150},
        {"an override that ends after the cut", L"ab \u202E" + repeat(L"xyz ", 100) + L"\u202C tail", 90},
        {"only just overflows at a cut", repeat(L"i", 31) + L"WW", 0},
    };
    // Measuring and drawing have to use the same font, so this is font 0, the id given to DrawText
    // below.
    const QFont& font = pm->GetQFont(0);
    const QFontMetrics fm(font);
    // Each case is copied, since its width may be filled in below.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // Taking one W off the full width makes the text too long by just that much, whatever the
        // metrics of the font are.
        if (c.width == 0)   // the whole text less what the last two characters and an ellipsis take
            c.width = fm.horizontalAdvance(QString::fromStdWString(c.text)) - fm.horizontalAdvance(QStringLiteral("W"));
        // Qt's own eliding of the complete text is the reference, so a shortcut that measures only
        // part of a long text has to end at the same place.
        const QString elided = fm.elidedText(QString::fromStdWString(c.text), Qt::ElideRight, c.width);
        auto draw = [&](const std::wstring& text, UINT style) {
            QImage img(400, 30, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::white);
            QPainter p(&img);
            RECT rc{5, 0, 5 + c.width, 30};
            CRenderEngine::DrawText(&p, pm, rc, text.c_str(), 0xFF000000, 0, DT_SINGLELINE | DT_VCENTER | style);
            return img;
        };
        // The first drawing gets the complete text and does the eliding itself; the second gets
        // the text already elided and has no ellipsis style. Comparing the images catches a wrong
        // shape, order or position that equal lengths would hide.
        const QImage shown = draw(c.text, DT_END_ELLIPSIS);
        const QImage expected = draw(elided.toStdWString(), 0);
        EXPECT_TRUE(shown == expected) << "the whole text elides to " << elided.size() << " code units";
    }
}

TEST_F(DuiWindowTest, AttributeTextsSetTheControlsProperties)
{
    // The control is not deleted here: once added it belongs to the tree under the root.
    auto* c = new CLabelUI;
    static_cast<CContainerUI*>(pm->GetRoot())->Add(c);
    c->ApplyAttributeList(L"name=\"probe\" pos=\"10,20,110,45\" float=\"true\" bkcolor=\"#FF112233\" bordercolor=\"0xFF445566\" "
                          L"bordersize=\"2\" text=\"Probe\" tooltip=\"tip\" userdata=\"data\" visible=\"false\" enabled=\"false\" "
                          L"textcolor=\"#778899\" padding=\"1,2,3,4\"");
    EXPECT_EQ(pm->FindControl(L"probe"), c);
    EXPECT_TRUE(c->IsFloat());
    // For a floating control the four numbers of pos are edges, from which place and size are
    // derived: left 10 and top 20 become the offset, 110 - 10 = 100 the width and 45 - 20 = 25 the
    // height.
    EXPECT_EQ(c->GetFixedXY().cx, 10);
    EXPECT_EQ(c->GetFixedXY().cy, 20);
    EXPECT_EQ(c->GetFixedWidth(), 100);
    EXPECT_EQ(c->GetFixedHeight(), 25);
    EXPECT_EQ(c->GetBkColor(), 0xFF112233u);
    EXPECT_EQ(c->GetBorderColor(), 0xFF445566u);
    EXPECT_EQ(c->GetBorderSize(), 2);
    EXPECT_EQ(c->GetText(), L"Probe");
    EXPECT_EQ(c->GetToolTip(), L"tip");
    EXPECT_EQ(c->GetUserData(), L"data");
    EXPECT_FALSE(c->IsVisible());
    EXPECT_FALSE(c->IsEnabled());
    EXPECT_EQ(c->GetTextColor(), 0xFF778899u); // six digits are opaque
    // The order is left, top, right, bottom, so the fourth number is the bottom.
    EXPECT_EQ(c->GetPadding().bottom, 4);
    // It was created hidden, so it is shown before the layout that has to put it at the edges
    // given in pos.
    c->SetVisible(true);
    pm->UpdateLayout();
    EXPECT_EQ(CDuiRect(c->GetPos()).ToString(), L"10,20,110,45");

    struct Row {
        const wchar_t* text;
        RECT expected;
    };
    // Numbers that are absent count as zero, down to an empty text that gives an empty rectangle,
    // and negative ones keep their sign.
    const Row rects[] = {{L"1,2,3,4", {1, 2, 3, 4}}, {L"1,2", {1, 2, 0, 0}}, {L"", {0, 0, 0, 0}}, {L"-5,6,7,-8", {-5, 6, 7, -8}}};
    for (const Row& r : rects) {
        RECT got = ParseRect(r.text);
        EXPECT_EQ(CDuiRect(got).ToString(), CDuiRect(r.expected).ToString()) << plenk::ToUtf8(r.text);
    }
    // Eight digits are alpha, red, green, blue, and the prefix may be a hash, 0x or nothing.
    EXPECT_EQ(ParseColor(L"#80FF0000"), 0x80FF0000u);
    EXPECT_EQ(ParseColor(L"0xFF00FF00"), 0xFF00FF00u);
    EXPECT_EQ(ParseColor(L"FF0000FF"), 0xFF0000FFu);

    // Attribute names are taken whatever their case, as layout files write some capitalised.
    auto* option = new COptionUI;
    static_cast<CContainerUI*>(pm->GetRoot())->Add(option);
    option->SetAttribute(L"Selectedimage", L"sel.png");
    option->SetAttribute(L"NORMALIMAGE", L"normal.png");
    EXPECT_EQ(CDuiString(option->GetSelectedImage()), L"sel.png");
    EXPECT_EQ(CDuiString(option->GetNormalImage()), L"normal.png");
}

TEST_F(DuiWindowTest, FontsByIdCanChangeTheirFace)
{
    EXPECT_NE(pm->GetFont(1), nullptr);
    EXPECT_EQ(pm->GetFont(42), nullptr);
    TFontInfo* info = pm->GetFontInfo(1);
    EXPECT_EQ(info->iSize, 14);
    EXPECT_TRUE(info->bBold);
    // An unknown id is treated differently by the two lookups: GetFont gives null, while
    // GetFontInfo falls back to the default font. Editing the record got for an unknown id would
    // therefore change the default font.
    EXPECT_EQ(pm->GetFontInfo(42), pm->GetDefaultFontInfo());
    // The record is the manager's own and is edited in place; RebuildFont then makes the font anew
    // from it. Only the face changes here, so the size of 14 must survive.
    info->sFontName = L"DejaVu Serif";
    pm->RebuildFont(info);
    EXPECT_EQ(pm->GetFont(1)->family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(pm->GetFont(1)->pixelSize(), 14);
}

TEST_F(DuiWindowTest, ResourceTextsComeFromTheQueryInterfaceAndReload)
{
    auto* label = Find<CLabelUI>(L"page1_label");
    // The resource manager is shared by the whole process, so the test first clears whatever
    // interface may be set.
    CResourceManager::GetInstance()->SetTextQueryInterface(nullptr);
    EXPECT_EQ(label->GetText(), L"page one"); // no interface: the key itself
    LanguageTexts texts;
    CResourceManager::GetInstance()->SetTextQueryInterface(&texts);
    // Registering an interface is followed by a reload, which asks for the marked texts again. The
    // label then changes without being touched itself.
    CResourceManager::GetInstance()->ReloadText();
    EXPECT_EQ(label->GetText(), L"Seite eins");
    texts.text = L"page un";
    CResourceManager::GetInstance()->ReloadText();
    EXPECT_EQ(label->GetText(), L"page un");
    // New texts can need other room, so a reload also has to ask the window for a new layout.
    EXPECT_TRUE(pm->IsUpdateNeeded());
    EXPECT_EQ(Find<CLabelUI>(L"title")->GetText(), L"Title"); // unmarked texts stay
    // The interface is a local object and the manager outlives the test, so it must be taken out
    // before this function returns.
    CResourceManager::GetInstance()->SetTextQueryInterface(nullptr);
}

TEST_F(DuiWindowTest, PostedNotificationsArriveLaterInOrderAndNotForAControlThatIsGone)
{
    auto* title = Find<CControlUI>(L"title");
    auto* doomed = new CControlUI;
    doomed->SetName(L"doomed");
    static_cast<CContainerUI*>(pm->GetRoot())->Add(doomed);
    // The last argument chooses the way: true queues the notification for a later turn of the
    // event loop, false delivers it during the call.
    pm->SendNotify(title, L"first", 1, 0, true);
    pm->SendNotify(doomed, L"lost", 0, 0, true);
    pm->SendNotify(title, L"second", 2, 0, true);
    pm->SendNotify(title, L"now", 3, 0, false);
    // The one sent last is the only one there so far, because no event has been handled since the
    // others were queued.
    EXPECT_EQ(Types(), (Strings{L"now:title"}));
    // The control leaves while its notification still waits. When its turn comes the entry must be
    // dropped, and those before and after it must still arrive in their order.
    static_cast<CContainerUI*>(pm->GetRoot())->Remove(doomed);
    Pump(10);
    EXPECT_EQ(Types(), (Strings{L"now:title", L"first:title", L"second:title"}));
}

TEST_F(DuiWindowTest, ControlTimersRaiseTimerNotifications)
{
    auto* title = Find<CControlUI>(L"title");
    ASSERT_TRUE(pm->SetTimer(title, 5, 5));
    // Waits for two notifications, as one would not show that the timer repeats.
    ASSERT_TRUE(WaitFor([&] { return wnd->TypesFrom(L"title").size() >= 2; }));
    EXPECT_EQ(wnd->notes.back().wParam, 5u);
    EXPECT_TRUE(pm->KillTimer(title, 5));
    // Counted after the timer was stopped. The 30 ms that follow are six of its periods, so a
    // timer still running would raise the count.
    size_t n = wnd->notes.size();
    Pump(30);
    EXPECT_EQ(wnd->notes.size(), n);
}

TEST_F(DuiWindowTest, AnAnimatedImagePlaysItsFrames)
{
    auto* gif = Find<CGifAnimUI>(L"gif");
    EXPECT_EQ(gif->GetFrameCount(), 2);
    // The second frame has index 1, so reaching it shows that the animation moves on by itself
    // once events are handled.
    ASSERT_TRUE(WaitFor([&] { return gif->GetCurrentFrame() == 1; }));
    gif->StopGif();
    // Stopping also goes back to the first frame instead of freezing on the current one.
    EXPECT_EQ(gif->GetCurrentFrame(), 0);
}

TEST_F(DuiWindowTest, APaletteReportsThePickedColour)
{
    auto* palette = Find<CColorPaletteUI>(L"palette");
    // Starts from green so that the red found after the click can only come from the click.
    palette->SetSelectColor(0xFF00FF00);
    EXPECT_EQ(palette->GetSelectColor(), 0xFF00FF00u);
    RECT r = palette->GetPos();
    Click(w, POINT{r.left, r.top}); // hue 0, full saturation: red at full brightness
    // Checked first and fatally, because back() on an empty list is undefined.
    ASSERT_FALSE(wnd->TypesFrom(L"palette").empty());
    EXPECT_EQ(wnd->TypesFrom(L"palette").back(), L"colorchanged");
    EXPECT_EQ(palette->GetSelectColor(), 0xFFFF0000u);
}

TEST_F(DuiWindowTest, ASkinBuildsIntoALiveContainer)
{
    auto* list = Find<CListUI>(L"list");
    CDialogBuilder builder;
    // With a parent given, the builder adds what it made to that container itself, so the row is
    // not added again here.
    CControlUI* row = builder.Create(L"row.xml", nullptr, nullptr, pm, list);
    ASSERT_NE(row, nullptr);
    // The list held five rows before, so the new one is the sixth and sits at index 5.
    EXPECT_EQ(list->GetCount(), 6);
    EXPECT_EQ(list->GetItemAt(5), row);
    // The new controls must be known to the window's manager and also be found from the row down;
    // both ways have to lead to the same object.
    EXPECT_EQ(pm->FindControl(L"built_opt"), static_cast<CContainerUI*>(row)->FindSubControl(L"built_opt"));
    // The option inside the row is registered in its group too, so it takes part in the choice
    // among the options that were there before.
    EXPECT_EQ(pm->GetOptionGroup(L"g1")->GetSize(), 3);
    // XML text works as well as a file name
    CDialogBuilder textBuilder;
    CControlUI* label = textBuilder.Create(L"<Label name=\"from_text\" text=\"x\"/>", nullptr, nullptr, pm,
                                           static_cast<CContainerUI*>(pm->GetRoot()));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(pm->FindControl(L"from_text"), label);
    // Broken text and a missing file both give null rather than a partly built tree. The broken
    // text also leaves a message in the builder for the caller to show.
    CDialogBuilder bad;
    EXPECT_EQ(bad.Create(L"<Label name=\"broken\"", nullptr, nullptr, pm), nullptr);
    EXPECT_FALSE(bad.GetLastErrorMessage().IsEmpty());
    EXPECT_EQ(bad.Create(L"no-such-file.xml", nullptr, nullptr, pm), nullptr);
}

TEST_F(DuiWindowTest, ASkinReappliedToLiveControlsChangesThemByName)
{
    CControlUI* title = Find<CControlUI>(L"title");
    CMarkup xml;
    ASSERT_TRUE(xml.LoadFromFile(L"reskin.xml"));
    CMarkupNode root = xml.GetRoot();
    // Goes through the new skin and applies its attributes to the controls that have the same
    // names, without building a tree. ReloadSkin then follows so that the windows take up the
    // changes.
    CDialogBuilder::_ReParse(root, pm);
    CPaintManagerUI::ReloadSkin();
    // Pointers held elsewhere in the program stay valid only because the control is kept, hence
    // the comparison of addresses.
    EXPECT_EQ(pm->FindControl(L"title"), title); // the same control, changed
    EXPECT_EQ(static_cast<CLabelUI*>(title)->GetTextColor(), 0xFF000000u);
    EXPECT_EQ(static_cast<CLabelUI*>(title)->GetText(), L"Title");
    EXPECT_EQ(Find<CControlUI>(L"root")->GetBkColor(), 0xFFEEEEEEu);
    EXPECT_EQ(Find<COptionUI>(L"opt1")->GetSelectedBkColor(), 0xFF0000FFu);
    EXPECT_EQ(Find<CControlUI>(L"float")->GetBkColor(), 0xFF123456u); // through the include
    EXPECT_EQ(pm->GetInitSize().cx, 400); // a <Window> without a size keeps the window's
    QImage img = pm->RenderToImage();
    RECT o1 = pm->FindControl(L"opt1")->GetPos();
    // The first option is still the selected one, so its new selected background must be what is
    // painted: green before, blue now.
    EXPECT_EQ(pixelAt(img, o1.left + 2, o1.top + 2), 0x0000FFu);
}

TEST_F(DuiWindowTest, AFloatControlKeepsThePlaceItWasGiven)
{
    auto* edit = Find<CEditUI>(L"edit");
    RECT before = edit->GetPos();
    // Floating comes first, as a control that does not float is placed again by its parent at the
    // next layout.
    edit->SetFloat(true);
    // Only the left edge moves, so the control also becomes 36 pixels narrower. Keeping both place
    // and size is thus put to the test.
    RECT target{before.left + 36, before.top, before.right, before.bottom};
    edit->SetPos(target);
    // Marks the layout as out of date, so that the call after it has work to do.
    pm->NeedUpdate();
    pm->UpdateLayout(); // a later layout leaves it there
    EXPECT_EQ(CDuiRect(edit->GetPos()).ToString(), CDuiRect(target).ToString());
    // the float position is relative to the parent: it moves along with it
    RECT rootPos = pm->GetRoot()->GetPos();
    // The stored offset is the left edge in the window less that of the root, which is what lets
    // the control follow when the root moves.
    EXPECT_EQ(edit->GetFixedXY().cx, target.left - rootPos.left);
}

TEST(SkinLook, RoundCornersAndTooltipsFollowTheSkin)
{
    // roundcorner leaves the corners out of the painted window (the widget shows what is behind
    // them); tooltips take the skin's colours and default font instead of the platform's.
    const std::wstring dir = PrepareSkin();
    struct Case {
        const char* name;
        const wchar_t* window;   // attributes of <Window>
        bool rounded;
        const char* tipRule;     // expected in the tooltip style rule
    };
    // The hexadecimal colours reappear in decimal: 1E, 22, 2A are 30, 34, 42. The second skin
    // names no tooltip colours, so its text takes the default font colour, 10, 20, 30 being 16,
    // 32, 48, and its ground the root's background, 33, 66, 99 being 51, 102, 153.
    const Case cases[] = {
        {"round corners, tooltip colours", L"roundcorner=\"16,16\" tooltipbkcolor=\"#FF1E222A\" tooltiptextcolor=\"#FFE8EAEF\" tooltipbordercolor=\"#FF2C323D\"",
         true, "color: rgba(232,234,239,255); background-color: rgba(30,34,42,255); border: 1px solid rgba(44,50,61,255)"},
        {"square, tooltip from the skin's text and background", L"defaultfontcolor=\"#FF102030\"", false,
         "color: rgba(16,32,48,255); background-color: rgba(51,102,153,255)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(QString::fromStdWString(dir + L"/look.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QString::fromStdWString(
                    L"<Window size=\"120,80\" " + std::wstring(c.window)
                    + L"><Font id=\"0\" name=\"DejaVu Sans\" size=\"15\" default=\"true\" />"
                      L"<VerticalLayout name=\"root\" bkcolor=\"#FF336699\"><Button name=\"tipped\" tooltip=\"hint\" />"
                      L"</VerticalLayout></Window>")
                    .toUtf8());
        // Closing writes out what is buffered; the window created next reads this file.
        f.close();
        TestWindow wnd(L"look.xml", L"LookWnd");
        ASSERT_NE(wnd.Create(nullptr, L"look", WS_POPUP, 0), nullptr);
        wnd.ShowWindow(true, false);
        CPaintManagerUI& pm = wnd.PM();
        pm.UpdateLayout();
        const QImage img = pm.RenderToImage();
        img.save(QString::fromStdString(ArtifactPath(std::string("dui-look-") + (c.rounded ? "round" : "square") + ".png")));
        // A corner of 16,16 is an ellipse 16 wide and high, so each corner curves over 8 pixels.
        // The outermost pixels are cut away, while 10,0 lies past the curve on the straight top
        // edge and must stay opaque.
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), c.rounded ? 0 : 255);
        EXPECT_EQ(qAlpha(img.pixel(119, 79)), c.rounded ? 0 : 255);
        EXPECT_EQ(qAlpha(img.pixel(60, 40)), 255);
        EXPECT_EQ(qAlpha(img.pixel(10, 0)), 255) << "only the corner is cut";
        // Qt shows what is behind a widget only if this attribute is set, so it must go with the
        // rounded skin and be absent for the square one.
        EXPECT_EQ(wnd.GetWidget()->testAttribute(Qt::WA_TranslucentBackground), c.rounded);

        MoveMouse(wnd.GetWidget(), Center(pm.FindControl(L"tipped")));
        // The tooltip look is set as a rule in the application's style sheet, not on a widget, so
        // it is read after the pointer has reached a control with a tooltip.
        const QString rule = qApp->styleSheet();
        EXPECT_TRUE(rule.contains(c.tipRule)) << rule.toStdString();
        EXPECT_TRUE(rule.contains("font-family: \"DejaVu Sans\"; font-size: 15px")) << rule.toStdString();
        // Saves a picture of the tooltip if one is on screen by now, for a person to look at.
        // Nothing is checked here, so a tooltip that comes later does not fail the test.
        for (QWidget* tip : QApplication::topLevelWidgets())
            if (tip->inherits("QTipLabel") && tip->isVisible())
                tip->grab().save(QString::fromStdString(ArtifactPath(std::string("dui-tooltip-") + (c.rounded ? "round" : "square") + ".png")));
        // Ends the window before its object goes out of scope and before the next case writes the
        // skin file again.
        DestroyWindow(wnd.GetHWND());
    }
}

TEST(SkinLook, ARoundCorneredWindowPaintsAPartAsTheWholeWindowPaintsIt)
{
    // A repaint of part of a window with round corners gives the pixels a whole paint gives
    // there, and leaves the rest of the surface alone; the parts straddle corners and a colour edge.
    const std::wstring dir = PrepareSkin();
    QFile f(QString::fromStdWString(dir + L"/partial.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The two colours meet at x 50, which is the edge one of the parts below crosses.
    f.write("<Window size=\"120,80\" roundcorner=\"16,16\"><HorizontalLayout name=\"root\">"
            "<Control width=\"50\" bkcolor=\"#FFC03020\"/><Control bkcolor=\"#FF2040D0\"/>"
            "</HorizontalLayout></Window>");
    f.close();
    TestWindow wnd(L"partial.xml", L"PartialWnd");
    ASSERT_NE(wnd.Create(nullptr, L"partial", WS_POPUP, 0), nullptr);
    CPaintManagerUI& pm = wnd.PM();
    pm.UpdateLayout();
    const QImage whole = pm.RenderToImage();
    const QRect window(0, 0, 120, 80);
    // In turn: the top left corner, a piece from x 40 to 69 across the colour edge, the bottom
    // right corner, an area larger than the window on every side, and one wholly outside it.
    const QRect parts[] = {{0, 0, 30, 30}, {40, 10, 30, 40}, {100, 60, 20, 20}, {-5, -5, 200, 200}, {130, 90, 5, 5}};
    for (const QRect& part : parts) {
        SCOPED_TRACE(testing::Message() << part.x() << "," << part.y() << " " << part.width() << "x" << part.height());
        QImage surface(120, 80, QImage::Format_ARGB32_Premultiplied);
        // This colour is in neither half of the window, so untouched pixels are recognised. It is
        // also opaque: the cut corners must end up transparent as in the whole paint, which
        // painting blended over the surface would not achieve.
        surface.fill(QColor(255, 0, 255));
        {
            // The inner block ends the painter before the pixels are read.
            QPainter p(&surface);
            // The right and bottom of a RECT lie one past the last pixel, so they are computed
            // from the size; QRect's own right() and bottom() would be one less.
            pm.Paint(&p, RECT{part.left(), part.top(), part.left() + part.width(), part.top() + part.height()});
        }
        int wrong = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x) {
                // For the part outside the window the intersection is empty and contains no point,
                // so the entire surface has to keep its fill colour.
                const QRgb expected = part.intersected(window).contains(x, y) ? whole.pixel(x, y) : qRgb(255, 0, 255);
                if (surface.pixel(x, y) != expected && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << surface.pixel(x, y) << " instead of "
                                  << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
    DestroyWindow(wnd.GetHWND());
}

TEST(SkinLook, ARoundCorneredWindowShowsWhatASquareOneShowsCutToItsOutline)
{
    // Inside the rounded outline a round-cornered window has the pixels the same window without
    // corners has; along the outline they fade as the antialiased outline covers them. The
    // content reaches into the corners: text, a half-transparent colour and a border.
    const std::wstring dir = PrepareSkin();
    // Builds the same window twice, differing only in the corner attribute, and returns its
    // picture. Checks in here use EXPECT, because a failing ASSERT returns without a value and
    // this lambda has to return an image.
    auto render = [&](const char* corner, const wchar_t* name) {
        QFile f(QString::fromStdWString(dir + L"/corner.xml"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("<Window size=\"120,80\" ") + corner
                + "><Font id=\"0\" name=\"DejaVu Sans\" size=\"15\" default=\"true\" />"
                  "<VerticalLayout name=\"root\" bkcolor=\"#FF336699\" bordersize=\"2\" bordercolor=\"#FFE0C040\">"
                  "<Label height=\"20\" text=\"WWWWWWWWWWWW\" textcolor=\"#FFFFFFFF\"/>"
                  "<Control bkcolor=\"#80FF2010\"/><Label height=\"20\" text=\"MMMMMMMMMMMM\" align=\"right\"/>"
                  "</VerticalLayout></Window>");
        f.close();
        TestWindow wnd(L"corner.xml", name);
        EXPECT_NE(wnd.Create(nullptr, L"corner", WS_POPUP, 0), nullptr);
        wnd.PM().UpdateLayout();
        // The picture is taken while the window still exists, and is returned by value after the
        // window is gone.
        QImage img = wnd.PM().RenderToImage();
        DestroyWindow(wnd.GetHWND());
        return img;
    };
    const QImage square = render("", L"SquareWnd");
    const QImage round = render("roundcorner=\"16,16\"", L"RoundWnd");
    QImage expected(120, 80, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The square window's picture serves as the brush. Its texture starts at 0,0, so each
        // pixel falls on its own place and only the antialiased edge changes anything.
        p.setBrush(QBrush(square));
        // The radii are 8 because the attribute gives the full width and height of the corner
        // ellipse, 16 each.
        p.drawRoundedRect(QRectF(0, 0, 120, 80), 8, 8);
    }
    // Sizes must agree before the loops, which read both pictures with the same coordinates.
    ASSERT_EQ(round.size(), expected.size());
    int wrong = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            if (round.pixel(x, y) != expected.pixel(x, y) && wrong++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << round.pixel(x, y) << " instead of "
                              << expected.pixel(x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(qAlpha(round.pixel(0, 0)), 0) << "the corner is cut";
}

TEST(LayoutAutoHeight, ABoxIsAsHighAsTheRowsItShows)
{
    CDialogBuilder builder;
    // Built without a manager or a parent, so there is no window: the test lays the tree out by
    // hand and has to delete it at the end.
    CControlUI* root = builder.Create(
        L"<VerticalLayout name=\"page\">"
        L"<VerticalLayout name=\"card\" autoheight=\"true\" inset=\"10,6,10,4\" childpadding=\"5\">"
        L"<Label name=\"caption\" height=\"20\"/>"
        L"<HorizontalLayout name=\"row1\" height=\"30\" padding=\"0,2,0,3\"/>"
        L"<HorizontalLayout name=\"row2\" height=\"30\"/>"
        L"<Control name=\"filler\"/>"
        L"</VerticalLayout>"
        L"<Label name=\"below\" height=\"10\"/>"
        L"<Control/>"
        L"</VerticalLayout>");
    ASSERT_NE(root, nullptr);
    // The container is obtained by asking the control for that interface, rather than by casting
    // the base pointer directly.
    auto* page = static_cast<CContainerUI*>(root->GetInterface(L"Container"));
    auto* card = page->FindSubControl(L"card");
    auto* row2 = page->FindSubControl(L"row2");
    const auto lay = [&] {
        // Giving the root its rectangle lays out the children too, so every case starts from the
        // same 300 by 400 page.
        root->SetPos(RECT{0, 0, 300, 400}, false);
        return std::make_pair(card->GetPos(), page->FindSubControl(L"below")->GetPos());
    };
    struct Case {
        const char* name;
        bool autoHeight, row2Shown;
        LONG cardBottom;
    };
    // The sums are 6 + 20 + 5 + 35 + 5 + 30 + 4 = 105, and 6 + 20 + 5 + 35 + 4 = 70 without the
    // second row. The filler has no height of its own and adds neither height nor a child padding.
    // Without the attribute, the 10 of the label below come off 400, and the box and the last
    // control share 390 at 195 each.
    const Case cases[] = {
        // inset 6 + 4, the caption 20, row1 30 with its padding 5, row2 30, two child paddings
        {"every row shown", true, true, 105},
        {"a hidden row takes its room and one child padding along", true, false, 70},
        {"without the attribute the box shares the rest of the page", false, true, 195},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static_cast<CVerticalLayoutUI*>(card)->SetAutoHeight(c.autoHeight);
        row2->SetVisible(c.row2Shown);
        const auto [cardPos, belowPos] = lay();
        EXPECT_EQ(cardPos.top, 0);
        EXPECT_EQ(cardPos.bottom, c.cardBottom);
        EXPECT_EQ(belowPos.top, c.cardBottom) << "the next control follows the box";
    }
    // Inset, caption, child padding and the row's own top padding give 33. The last case had the
    // automatic height off, so the attribute does not shift the rows inside the box.
    EXPECT_EQ(page->FindSubControl(L"row1")->GetPos().top, 6 + 20 + 5 + 2);
    // Deleting the root takes the whole tree along, so the pointers found in it are not used after
    // this.
    delete root;
}
