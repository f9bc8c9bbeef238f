// Building windows from skin XML: the control tree, names, includes, defaults, fonts, custom
// controls, sub-trees built into live containers and re-applying a skin to live controls.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "DuiTestSupport.h"
#include "platform/win/Utf.h"

using namespace duitest;

namespace {
class SkinBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skin files must be in place before the window that is built from them.
        PrepareSkin();
        wnd = new TestWindow();
        // A failure here skips the test body, but TearDown still runs, which is why it asks
        // whether the window exists.
        ASSERT_NE(wnd->Create(nullptr, L"skin test", WS_POPUP, 0), nullptr);
        wnd->ShowWindow(true, false);
        pm = &wnd->PM();
        // Lays the controls out at once, so that a test can read positions without waiting for a
        // paint.
        pm->UpdateLayout();
    }
    void TearDown() override
    {
        // The native window goes before the object behind it; a test may also have destroyed it
        // already, and then only the object is left to delete.
        if (IsWindow(wnd->GetHWND()))
            DestroyWindow(wnd->GetHWND());
        delete wnd;
        Pump();
    }
    TestWindow* wnd = nullptr;
    CPaintManagerUI* pm = nullptr;
};
} // namespace

TEST_F(SkinBuild, BuildsTheTreeWithNamesClassesAndWindowSettings)
{
    struct Row {
        const wchar_t* name;
        const wchar_t* cls;
    };
    const Row rows[] = {
        {L"root", L"VerticalLayoutUI"}, {L"title", L"LabelUI"}, {L"btn_ok", L"ButtonUI"}, {L"opt1", L"OptionUI"},
        {L"chk", L"CheckBoxUI"}, {L"combo", L"ComboUI"}, {L"combo_b", L"ListLabelElementUI"}, {L"slider", L"SliderUI"},
        {L"progress", L"ProgressUI"}, {L"edit", L"EditUI"}, {L"tabs", L"TabLayoutUI"}, {L"page1", L"VerticalLayoutUI"},
        {L"gif", L"GifAnimUI"}, {L"palette", L"ColorPaletteUI"}, {L"list", L"ListUI"}, {L"li2", L"ListContainerElementUI"},
        {L"li2_label", L"LabelUI"}, {L"tree", L"TreeViewUI"}, {L"float", L"ControlUI"}, {L"custom", L"ControlUI"},
    };
    // Each name is looked up from the manager, however deep the control lies: li2_label, for one,
    // is found in the same way as the root.
    for (const Row& r : rows) {
        SCOPED_TRACE(plenk::ToUtf8(r.name));
        CControlUI* c = pm->FindControl(r.name);
        ASSERT_NE(c, nullptr) ;
        EXPECT_STREQ(c->GetClass(), r.cls);
        EXPECT_EQ(c->GetManager(), pm);
    }
    EXPECT_EQ(pm->FindControl(L"nothing"), nullptr);
    EXPECT_EQ(pm->GetInitSize().cx, 400);
    EXPECT_EQ(pm->GetInitSize().cy, 320);
    EXPECT_EQ(pm->GetCaptionRect().bottom, 30);
    EXPECT_EQ(wnd->GetWidget()->width(), 400);
    // the custom element came from the window's callback, with the skin's attributes applied
    EXPECT_EQ(pm->FindControl(L"custom")->GetUserData(), L"custom-made");
    EXPECT_EQ(pm->FindControl(L"custom")->GetBkColor(), 0xFFABCDEFu);
    // Showing the window in SetUp must have led to exactly one initialisation.
    EXPECT_EQ(wnd->initCount, 1);
}

TEST(SkinLimits, NestingBeyondTheLimitIsUnreadableWithAClearMessage)
{
    // A skin file is outside input: nesting of any depth, also through a file that includes
    // itself, must end as an unreadable skin rather than a stack overflow.
    const std::wstring dir = PrepareSkin();
    // Gives depth layouts inside one Window element: nested(2) is a Window holding a layout that
    // holds another.
    auto nested = [](int depth) {
        std::wstring xml = L"<Window size=\"50,50\">";
        for (int i = 0; i < depth; ++i)
            xml += L"<VerticalLayout>";
        for (int i = 0; i < depth; ++i)
            xml += L"</VerticalLayout>";
        return xml + L"</Window>";
    };
    auto write = [&](const wchar_t* name, const std::wstring& text) {
        QFile f(QString::fromStdWString(dir + L"/" + name));
        // ASSERT returns only from this lambda, so after a failed open the test goes on and the
        // case that needs the file reports it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString::fromStdWString(text).toUtf8());
    };
    write(L"deep.xml", nested(40000));
    // The Window element counts as a level too: kMaxDepth - 1 layouts plus the Window make
    // kMaxDepth, the deepest skin that must still build.
    write(L"limit.xml", nested(CMarkup::kMaxDepth - 1));
    // This file is only three elements deep; the depth comes from following the include over and
    // over, so the limit has to count across files.
    write(L"self.xml", L"<Window><VerticalLayout><Include source=\"self.xml\" /></VerticalLayout></Window>");
    struct Case {
        const wchar_t* file;
        bool builds;
        const char* reason;
    };
    const Case cases[] = {
        {L"deep.xml", false, "nested deeper than"},
        {L"self.xml", false, "nested deeper than"},
        {L"limit.xml", true, ""},
        {L"absent.xml", false, "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plenk::ToUtf8(c.file));
        // Each case gets its own manager and builder, so no tree or message carries over from the
        // one before.
        CPaintManagerUI pm;
        CDialogBuilder builder;
        CControlUI* root = builder.Create(c.file, nullptr, nullptr, &pm);
        EXPECT_EQ(root != nullptr, c.builds);
        if (root) {
            // The finished tree is handed to the manager and the test does not delete it. There is
            // no message to check, so the row's empty reason is never used.
            pm.AttachDialog(root);
            continue;
        }
        const std::string why = plenk::ToUtf8(builder.GetLastErrorMessage().str());
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_NE(why.find(plenk::ToUtf8(c.file)), std::string::npos) << why;
        // The static getter must give this builder's message, so it is read before the next case
        // builds anything.
        EXPECT_EQ(CDialogBuilder::GetLastBuildFailure(), builder.GetLastErrorMessage());
    }
}
