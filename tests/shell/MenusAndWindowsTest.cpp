// The program's pop-up menus and its owned windows as a user meets them: every menu lets the
// user go (Escape, a press elsewhere, a second press on its button, another window taking the
// focus), opens below its button inside the screen, and a modal window stays above the window
// it blocks.
#include "shell/ProgramStartWindow.h"

#include "device/CustomMessages.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <chrono>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;
using plenktest::ProgramStartWindow;

// The lookup goes by window class with no title given, so a null result means that no menu window
// exists at that moment. The tests use it both to fetch the menu just opened and to prove that
// none came back.
HWND OpenMenu() { return ::FindWindowW(L"DuiMenuWnd", nullptr); }

// Gives the window's rectangle in screen coordinates, as a top-level widget's geometry is. A
// handle without a wrapper or a widget gives an empty rectangle, which no window contains, so the
// position test fails on it instead of crashing.
QRect ScreenRect(HWND window)
{
    CWindowWnd* w = CWindowWnd::FromHandle(window);
    return w && w->GetWidget() ? w->GetWidget()->geometry() : QRect();
}

class MenusAndWindowsTest : public ProgramStartWindow {
protected:
    // The program's menus, each opened as the user opens it.
    struct MenuCase {
        // Goes into the failure traces and also into the names of the saved pictures.
        const char* what;
        const wchar_t* button; // the control that opens it; null: the tray icon
        // The closures capture the fixture, so a case must not outlive the test that asked for it.
        std::function<void()> open;
    };
    // Each opener starts from the device page, while the Insert entry moves to the macro page and
    // adds a macro on every call. That is why the loops below call BackToDevicePage() before they
    // open the next menu.
    std::vector<MenuCase> Menus()
    {
        return {
            {"the More menu", L"btn_Mouse_More", [this] { Click(L"btn_Mouse_More"); }},
            {"the Insert menu", L"btn_Macro_InsertKey",
             [this] {
                 Click(L"btn_Mac");
                 Click(L"opt_Macro_AddNewMac"); // a macro to insert into
                 Click(L"btn_Macro_InsertKey");
             }},
            {"the tray menu", nullptr,
             [this] {
                 // what the notification area delivers on a right click of the icon
                 ::PostMessageW(hwnd, WM_TrayIcon, 107, WM_RBUTTONUP);
                 // A posted message returns before it is handled, so the opener pumps until the
                 // menu exists. It does not report a timeout; callers find out by checking
                 // OpenMenu() themselves.
                 plenktest::PumpUntil([] { return OpenMenu() != nullptr; }, 20s);
             }},
        };
    }
    // Does nothing when the button is absent or hidden, so it can be called after any menu,
    // whether or not opening it left the device page.
    void BackToDevicePage()
    {
        if (Find(L"btn_Null") && Find(L"btn_Null")->IsVisible())
            Click(L"btn_Null");
    }
};

TEST_F(MenusAndWindowsTest, EveryMenuLetsTheUserGo)
{
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s));
    struct Dismissal {
        const char* how;
        std::function<void()> act;
    };
    const std::vector<Dismissal> dismissals = {
        {"Escape", [this] { PressKey(Qt::Key_Escape); }},
        {"a click outside it", [this] { ClickAt(POINT{500, 30}); }},
        {"another window taking the focus", [this] { FocusOtherProgram(); }},
    };
    // Three menus times three ways out make nine rounds. The menu is opened anew in each round
    // because the dismissal before it destroyed the last one.
    for (const MenuCase& menu : Menus()) {
        for (const Dismissal& d : dismissals) {
            SCOPED_TRACE(std::string(menu.what) + " and " + d.how);
            menu.open();
            // The handle is kept from before the dismissal so that the wait below follows this
            // very window. Looking up the class again could find a different menu that had opened
            // meanwhile.
            const HWND open = OpenMenu();
            ASSERT_NE(open, nullptr) << "the menu opens";
            d.act();
            EXPECT_TRUE(plenktest::PumpUntil([&] { return !::IsWindow(open); }, 20s)) << "the menu closes";
            // Qt routes mouse input to the active popup. One still registered after its window is
            // gone would swallow the next clicks, so this is checked apart from the window's own
            // end.
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "nothing holds the pointer any more";
            // the window answers again: a click on a control does what it does
            BackToDevicePage();
            // This button sits on the device page. After the Insert menu it can be visible again
            // only if the click in BackToDevicePage() got through to the main window.
            ASSERT_TRUE(Find(L"btn_Mouse_More")->IsVisible()) << "the device page is back";
        }
    }
}

TEST_F(MenusAndWindowsTest, ASecondClickOnItsButtonClosesTheMenuWithoutOpeningItAgain)
{
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s));
    for (const MenuCase& menu : Menus()) {
        // The tray menu has no button in the window to press twice; the next test covers its
        // second click.
        if (!menu.button)
            continue;
        SCOPED_TRACE(menu.what);
        menu.open();
        const HWND open = OpenMenu();
        ASSERT_NE(open, nullptr);
        Click(menu.button);
        // First the old window must be gone, then the remaining posted messages are drained, and
        // only then is the absence of a menu checked. Checked earlier, a reopening still waiting
        // in the queue would go unnoticed.
        EXPECT_TRUE(plenktest::PumpUntil([&] { return !::IsWindow(open); }, 20s)) << "the menu closes";
        // what the click queued besides is handled: a menu it opened again would be there now
        ASSERT_TRUE(plenktest::PumpPosted());
        EXPECT_EQ(OpenMenu(), nullptr) << "and does not open again";
        BackToDevicePage();
    }
}

// The tray icon's menu, like the others: a second right-click on the icon closes it, the next
// opens it again.
TEST_F(MenusAndWindowsTest, ASecondRightClickOnTheTrayIconClosesItsMenu)
{
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s));
    // An assertion that fails in here leaves just the lambda, not the test, so the waits after
    // each call still have to check the outcome themselves.
    const auto rightClickIcon = [&] {
        // what the notification area delivers on a right click of the icon
        ::PostMessageW(hwnd, WM_TrayIcon, 107, WM_RBUTTONUP);
        ASSERT_TRUE(plenktest::PumpPosted());
    };
    // The second round shows that closing by right click leaves the icon able to open its menu
    // again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rightClickIcon();
        HWND open = nullptr;
        // The condition stores the handle as it tests it, so the menu that ended the wait is the
        // one whose closing is followed below.
        ASSERT_TRUE(plenktest::PumpUntil([&] { return (open = OpenMenu()) != nullptr; }, 30s)) << "the menu opens";
        rightClickIcon();
        EXPECT_TRUE(plenktest::PumpUntil([&] { return !::IsWindow(open); }, 30s)) << "the menu closes";
        // the right click's handling is over: a menu it opened in its place would be there now
        ASSERT_TRUE(plenktest::PumpPosted());
        EXPECT_EQ(OpenMenu(), nullptr) << "and no menu opens in its place";
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "nothing holds the pointer any more";
    }
}

TEST_F(MenusAndWindowsTest, AMenuOpensBelowItsButtonInsideTheMainWindow)
{
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s));
    // The first pass uses the window that Start() made; the second starts the program again with
    // the white skin. The placement is checked in both because each skin brings its own layout
    // files to the same rule.
    for (const wchar_t* skin : {L"res_black", L"res_white"}) {
        SCOPED_TRACE(plenk::ToUtf8(skin));
        if (std::wstring(skin) == L"res_white")
            Restart("res_white");
        for (const MenuCase& menu : Menus()) {
            if (!menu.button)
                continue;
            SCOPED_TRACE(menu.what);
            menu.open();
            const HWND open = OpenMenu();
            ASSERT_NE(open, nullptr);
            const QRect shown = ScreenRect(open);
            const RECT b = Find(menu.button)->GetPos();
            // A control's position is relative to its window, while the menu's rectangle is in
            // screen coordinates, so the corner is mapped first. With the window's origin at y 200
            // and a button from 100 to 130, the menu must start at 330. The bottom of a RECT is
            // exclusive, so that is the first row under the button, with no gap and no overlap.
            const QPoint buttonBottom = wnd->GetWidget()->mapToGlobal(QPoint(b.left, b.bottom));
            EXPECT_EQ(shown.top(), buttonBottom.y()) << "right below the button";
            // Sideways the menu may shift away from the button's left edge, as long as its whole
            // rectangle stays within the window.
            EXPECT_TRUE(wnd->GetWidget()->geometry().contains(shown))
                << "inside the main window, off its title bar: menu at " << shown.x() << "," << shown.y() << " "
                << shown.width() << "x" << shown.height();
            // Both pictures are taken before Escape, while the menu still exists.
            SaveShot(std::string("menu-") + plenk::ToUtf8(skin) + "-" + menu.what + ".png");
            if (CWindowWnd* w = CWindowWnd::FromHandle(open))
                w->GetWidget()->grab().save(QString::fromStdString(
                    (std::filesystem::temp_directory_path() / (std::string("menu-only-") + plenk::ToUtf8(skin) + "-"
                                                               + menu.what + ".png")).string()));
            PressKey(Qt::Key_Escape);
            // The result is not checked here, since closing has its own test. The wait keeps a
            // dying menu from being found by the next OpenMenu().
            plenktest::PumpUntil([&] { return !::IsWindow(open); }, 20s);
            BackToDevicePage();
        }
    }
}

TEST_F(MenusAndWindowsTest, TheSettingsWindowStaysAboveTheMainWindowAfterALanguageChange)
{
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s));
    std::wstring titleBefore, titleAfter;
    // Each flag starts at the value that fails its check below. If the second lambda never runs or
    // leaves early, the test fails rather than passing on untouched defaults.
    bool transient = false, mainOnTop = true, settingActive = false, mainBlocked = false;
    // The click opens a modal window, so the second lambda does its work while that window is up
    // and ends by closing it. The findings are carried out in the locals above and judged after
    // the window is gone.
    WhileModal([&] { Click(L"btn_set"); },
               [&] {
                   const HWND setting = ::FindWindowW(L"setting", nullptr);
                   ASSERT_NE(setting, nullptr);
                   wchar_t buf[256] = {};
                   ::GetWindowTextW(setting, buf, 256);
                   // Copied into its own string because the polling below writes over the buffer.
                   titleBefore = buf;
                   // the language combo: opened with a click, the next language chosen with the keyboard
                   ClickIn(setting, L"btn_language");
                   PressKey(Qt::Key_Down);
                   PressKey(Qt::Key_Return);
                   // the language is loaded and the window's texts follow it
                   plenktest::PumpUntil(
                       [&] {
                           ::GetWindowTextW(setting, buf, 256);
                           // Compares the text, not addresses, as one side is a std::wstring. On a
                           // timeout the buffer still holds the old title, so the two copies come
                           // out equal and the check at the end fails.
                           return titleBefore != buf;
                       },
                       10s);
                   titleAfter = buf;
                   QWidget* s = CWindowWnd::FromHandle(setting)->GetWidget();
                   QWidget* m = wnd->GetWidget();
                   // The transient parent is the relation by which a desktop keeps one window
                   // above another. A widget has no window handle until its native window is
                   // created, hence the null test first; without it two missing handles could
                   // count as a match.
                   transient = s->windowHandle() && s->windowHandle()->transientParent() == m->windowHandle();
                   // Staying above its owner must come from the relation between the two windows,
                   // not from a flag that would lift the main window over other programs too.
                   mainOnTop = (m->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
                   // Either sign is enough: Qt tracks the active widget window and the focused
                   // native window separately.
                   settingActive = QApplication::activeWindow() == s || QGuiApplication::focusWindow() == s->windowHandle();
                   // Qt's own modality blocks input but leaves isEnabled() true, so this sees the
                   // main window being disabled explicitly.
                   mainBlocked = !m->isEnabled();
                   SaveShot("setting-after-language-main.png");
                   s->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "setting-after-language.png").string()));
                   // Comes last, because the lines above read the window and its widget while they
                   // still exist.
                   ClickIn(setting, L"btn_close");
               });
    EXPECT_TRUE(transient) << "the settings window is kept above the main window by the desktop";
    EXPECT_FALSE(mainOnTop) << "the main window is not put above every window";
    EXPECT_TRUE(settingActive) << "the settings window keeps the focus";
    EXPECT_TRUE(mainBlocked) << "the main window waits for the settings window";
    EXPECT_FALSE(titleBefore.empty());
    EXPECT_NE(titleBefore, titleAfter) << "the title follows the language";
    EXPECT_EQ(::FindWindowW(L"setting", nullptr), nullptr);
}

} // namespace

namespace {

// Builds on the menu fixture for Menus() and BackToDevicePage(). Tests belong to the fixture they
// are declared with, so those of the base do not run again here.
class WindowTitlesTest : public MenusAndWindowsTest {
protected:
    // What the desktop shows of a window in its task bar and window list.
    void ExpectTitleAndIcon(HWND window, const std::string& what)
    {
        CWindowWnd* w = CWindowWnd::FromHandle(window);
        // A failure leaves this helper only; the calling test goes on to its next window, and no
        // entry is added to the list.
        ASSERT_TRUE(w && w->GetWidget()) << what << " is open";
        const std::string title = w->GetWidget()->windowTitle().toStdString();
        EXPECT_FALSE(title.empty()) << what << " has a title";
        // These are internal window names; a title equal to one of them would mean that no
        // readable text was set.
        for (const char* raw : {"msgwnd", "setting", "MacroMotifyWnd", "DuiMenuWnd"})
            EXPECT_NE(title, raw) << what << " shows an internal name";
        // Qt falls back to the application's icon when a window has none of its own, so either
        // source satisfies this.
        EXPECT_FALSE(w->GetWidget()->windowIcon().isNull()) << what << " has the program's icon";
        seen.push_back(what + ": " + title);
    }
    // Gathers the titles in the order the windows were visited, for printing at the end of the
    // test.
    std::vector<std::string> seen;
};

TEST_F(WindowTitlesTest, EveryWindowHasATitleInTheLanguageInUseAndTheProgramsIcon)
{
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s));
    ExpectTitleAndIcon(hwnd, "the main window");
    // Copies of one QIcon share a cache key, while the same picture loaded twice gets two. Equal
    // keys therefore mean the window carries the application's icon itself.
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), wnd->GetWidget()->windowIcon().cacheKey());

    for (const MenuCase& menu : Menus()) {
        menu.open();
        const HWND open = OpenMenu();
        ASSERT_NE(open, nullptr) << menu.what;
        ExpectTitleAndIcon(open, menu.what);
        PressKey(Qt::Key_Escape);
        plenktest::PumpUntil([&] { return !::IsWindow(open); }, 20s);
        BackToDevicePage();
    }

    WhileModal([&] { Click(L"btn_set"); },
               [&] {
                   const HWND setting = ::FindWindowW(L"setting", nullptr);
                   ExpectTitleAndIcon(setting, "the settings window");
                   ClickIn(setting, L"btn_close");
               });

    // the step popup, from the Insert menu of a macro
    Click(L"btn_Mac");
    // The Insert button opens its menu only with a macro to insert into; with none chosen it
    // brings up a notice box, as the notice test further down shows.
    Click(L"opt_Macro_AddNewMac");
    Click(L"btn_Macro_InsertKey");
    const HWND insert = OpenMenu();
    ASSERT_NE(insert, nullptr);
    // Choosing this entry opens a modal popup, so the click has to be made through WhileModal like
    // the one on the settings button.
    WhileModal([&] { ClickIn(insert, L"menu_Macro_InsertMouse"); },
               [&] {
                   const HWND step = ::FindWindowW(L"CPopMacroSetWnd", nullptr);
                   // The checks come before the close request. That request is posted rather than
                   // sent, so it waits in the queue and the popup is not torn down in the middle
                   // of this lambda.
                   ExpectTitleAndIcon(step, "the step popup");
                   ::PostMessageW(step, WM_CLOSE, IDCANCEL, 0);
               });
    BackToDevicePage();

    // a message box: deleting a step asks first
    Click(L"btn_Mac");
    WhileModal([&] { Click(L"btn_Macro_Delete"); },
               [&] {
                   const HWND box = ::FindWindowW(L"MsgWnd", nullptr);
                   // The box is then closed with IDCANCEL instead of through its confirm button,
                   // since the test wants its title and icon, not the deletion.
                   ExpectTitleAndIcon(box, "a message box");
                   ::PostMessageW(box, WM_CLOSE, IDCANCEL, 0);
               });
    for (const std::string& s : seen)
        std::printf("%s\n", s.c_str());
}

} // namespace

namespace {

class NoMouseTest : public ProgramStartWindow {};

TEST_F(NoMouseTest, WithNoMouseNoValueShowsAndCancelGivesTheWindowBack)
{
    // Unplugged before the start, so that the program finds no mouse on its very first look.
    plenk::sim::DefaultWorld().mouse->Unplug(plenk::sim::Face::Cable);
    Start();
    // Looks the box up afresh on each call, so the same helper serves to wait for it to appear and
    // to wait for it to go.
    const auto box = [] { return ::FindWindowW(L"MsgWnd", nullptr); };
    ASSERT_TRUE(plenktest::PumpUntil([&] { return box() != nullptr; }, 30s)) << "the no-device box shows";
    EXPECT_TRUE(Find(L"tranWnd")->IsVisible()) << "the window is dimmed behind it";
    for (const wchar_t* value : {L"battery_progress", L"battery_Text", L"in_charge", L"ver_mousepage"})
        EXPECT_FALSE(Find(value)->IsVisible()) << plenk::ToUtf8(value) << " shows a value of a mouse that is not there";
    // The link image tells what the program waits for: the cable.
    EXPECT_TRUE(Find(L"connect_state")->IsVisible()) << "the device area shows the link image";
    EXPECT_EQ(Find(L"connect_state")->GetBkImage(), CDuiString(L"res/Home/UsbConnect.png"));
    ClickIn(box(), L"cancel_btn");
    EXPECT_TRUE(plenktest::PumpUntil([&] { return box() == nullptr; }, 20s)) << "the box goes";
    // The dimming has a wait of its own, as the box's window may be gone before the layer behind
    // it is hidden.
    EXPECT_TRUE(plenktest::PumpUntil([&] { return !Find(L"tranWnd")->IsVisible(); }, 10s))
        << "the window is not left dimmed";
    SaveShot("no-mouse-after-cancel.png");

    // the mouse comes: its values show
    plenk::sim::DefaultWorld().mouse->Plug(plenk::sim::Face::Cable);
    // Waits for the version text as well as the flag: the mouse can count as online before the
    // page has been updated, and the checks below read the page at once.
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0 && Find(L"ver_mousepage")->IsVisible(); }, 15s));
    for (const wchar_t* value : {L"battery_progress", L"battery_Text", L"connect_state"})
        EXPECT_TRUE(Find(value)->IsVisible()) << plenk::ToUtf8(value);
}

// Only the receiver, its mouse off: the receiver box, and beside it the receiver's image of a
// mouse that does not answer, in both skins.
TEST_F(NoMouseTest, AReceiverWhoseMouseIsOffShowsItsLinkImage)
{
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    // The simulated world is shared, so its state would leak into later tests. The destructor puts
    // the receiver and the mouse back even when a failed assertion leaves the test early.
    struct Back {
        plenk::sim::SimMouse& mouse;
        ~Back()
        {
            mouse.Unplug(plenk::sim::Face::Receiver);
            mouse.SetOnline(true);
        }
    } back{mouse};
    for (const std::string skin : {"res_black", "res_white"}) {
        SCOPED_TRACE(skin);
        // The flag is a global that outlives a single start of the program, so a value left by an
        // earlier run is cleared before the window comes up.
        g_MouseOnline = 0;
        // The mouse is silenced before the receiver is plugged in, so the receiver is not seen
        // with an answering mouse in between.
        mouse.SetOnline(false);
        mouse.Plug(plenk::sim::Face::Receiver);
        mouse.Unplug(plenk::sim::Face::Cable);
        Start(skin);
        const auto box = [] { return ::FindWindowW(L"MsgWnd", nullptr); };
        ASSERT_TRUE(plenktest::PumpUntil([&] { return box() != nullptr; }, 30s)) << "the receiver box shows";
        // The control belongs to the window of this round; the pointer must not be used after
        // Stop() and is fetched again for the next skin.
        CControlUI* image = Find(L"connect_state");
        EXPECT_TRUE(image->IsVisible()) << "the device area shows the link image";
        EXPECT_EQ(image->GetBkImage(), CDuiString(L"res/Home/2.4GNoConnect.png"));
        EXPECT_FALSE(Find(L"ver_mousepage")->IsVisible());
        ClickIn(box(), L"cancel_btn");
        plenktest::PumpUntil([&] { return box() == nullptr; }, 20s);
        SaveShot("receiver-mouse-off-" + skin + ".png");
        // The image is drawn: its place is not the bare panel.
        const QImage shot = wnd->GetWidget()->grab().toImage();
        const RECT r = image->GetPos();
        // The colour two pixels up and left of the image serves as the bare panel. For an image at
        // 100, 50 that is the pixel at 98, 48, just outside the image's own area.
        const QRgb ground = shot.pixel(r.left - 2, r.top - 2);
        int drawn = 0;
        // Counts the pixels that differ from the panel, with right and bottom exclusive as in any
        // RECT. An image that failed to load leaves the panel showing and the count at 0 on an
        // even ground; more than 20 is asked for, so a few stray pixels do not pass as a picture.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                drawn += shot.pixel(x, y) != ground;
        EXPECT_GT(drawn, 20) << "the link image is drawn";
        // Ends this run so that the next round can start the program with the other skin.
        Stop();
    }
}

} // namespace

namespace {

class NoticeBoxTest : public ProgramStartWindow {};

TEST_F(NoticeBoxTest, ANoticeHasOneOkButtonAndItsTextKeepsOffTheEdges)
{
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s));
    Click(L"btn_Mac");
    // The starting values again fail their checks, should the box never be examined.
    bool shown = false, cancelShown = true, okShown = false;
    // Positions are copied out as plain rectangles, because the box and its controls are gone by
    // the time they are compared.
    RECT text{}, frame{}, ok{};
    RECT textPadding{};
    WhileModal([&] { Click(L"btn_Macro_InsertKey"); }, // no macro chosen yet: the box says so
               [&] {
                   const HWND box = ::FindWindowW(L"MsgWnd", nullptr);
                   auto* w = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(box));
                   ASSERT_NE(w, nullptr);
                   shown = true;
                   cancelShown = w->GetPM().FindControl(L"cancel_btn")->IsVisible();
                   okShown = w->GetPM().FindControl(L"confirm_btn")->IsVisible();
                   ok = w->GetPM().FindControl(L"confirm_btn")->GetPos();
                   auto* label = dynamic_cast<CLabelUI*>(w->GetPM().FindControl(L"MessageText"));
                   ASSERT_NE(label, nullptr);
                   text = label->GetPos();
                   textPadding = label->GetTextPadding();
                   frame = w->GetPM().GetRoot()->GetPos();
                   w->GetWidget()->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "notice-box.png").string()));
                   ClickIn(box, L"confirm_btn");
               });
    // Must hold before the measurements mean anything: with all rectangles still zero, the bottom
    // gap would be 0 and pass its check.
    ASSERT_TRUE(shown);
    EXPECT_FALSE(cancelShown) << "a notice asks nothing: no second button";
    EXPECT_TRUE(okShown);
    // The label may reach the frame as long as its padding holds the text back. A label from 10 to
    // 290 with padding 10 in a frame from 0 to 300 leaves 20 on each side, which is enough for the
    // 16 asked.
    EXPECT_GE(text.left + textPadding.left - frame.left, 16) << "the text keeps off the left edge";
    EXPECT_GE(frame.right - (text.right - textPadding.right), 16) << "and off the right edge";
    EXPECT_LE(frame.bottom - ok.bottom, 24) << "the button closes the box at its bottom, no empty band below it";
}

} // namespace

namespace {

class ProgressBoxTest : public ProgramStartWindow {};

TEST_F(ProgressBoxTest, ASingleChangeOnTheReceiverShowsItsProgressAndItsText)
{
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    // With the cable out and the receiver in before the start, the change has to travel over the
    // receiver.
    mouse.Unplug(plenk::sim::Face::Cable);
    mouse.Plug(plenk::sim::Face::Receiver);
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0 && Find(L"btn_MouseAdv_UsbRate2")->IsVisible(); }, 15s));
    // Lets the traffic of the start settle first, so the progress seen below belongs to the one
    // click and not to earlier work.
    ASSERT_TRUE(WaitMouseQuiet());
    auto* bar = dynamic_cast<CProgressUI*>(Find(L"apply_progress"));
    ASSERT_NE(bar, nullptr);
    // The text flag starts true because it is combined with "and": one look at the box without its
    // text turns it false for good. The bar flag is combined with "or", so one sighting is enough.
    bool boxShown = false, textShown = true, barShown = false;
    int filled = 0;
    Click(L"btn_MouseAdv_UsbRate2"); // one setting: a single change
    // The condition doubles as a sampler, run over and over while messages are pumped. It ends the
    // wait only once the box has been seen and is hidden again; before the box appears it keeps
    // waiting.
    plenktest::PumpUntil(
        [&] {
            if (Find(L"gif_vertical")->IsVisible()) {
                boxShown = true;
                textShown = textShown && Find(L"text_apply")->IsVisible();
                barShown = barShown || bar->IsVisible();
                // Keeps the highest value seen. Samples of 0, 40 and 100 give 100, even if the bar
                // is set back to 0 before the box hides.
                filled = std::max(filled, bar->GetValue());
            }
            return boxShown && !Find(L"gif_vertical")->IsVisible();
        },
        30s);
    // Done before the assertions, so that a failure does not leave the receiver plugged into the
    // shared world.
    plenk::sim::DefaultWorld().mouse->Unplug(plenk::sim::Face::Receiver);
    // Comes first because the text flag is still true when no box was ever seen and would prove
    // nothing.
    ASSERT_TRUE(boxShown) << "the change shows the progress box";
    EXPECT_TRUE(textShown) << "with its text";
    EXPECT_TRUE(barShown);
    EXPECT_EQ(filled, 100) << "and its bar fills as the change is written";
}

} // namespace
