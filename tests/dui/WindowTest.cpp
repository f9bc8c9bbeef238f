// Windows: the first "windowinit", modal loops that keep serving messages, self-deleting windows,
// caption dragging, keys and system commands as window messages, and menus.
#include <QImage>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "DuiFixture.h"
#include "platform/win/Debug.h"

using namespace duitest;

TEST_F(DuiWindowTest, WindowInitReachesNotifyOnceWhenTheWindowFirstShows)
{
    auto* other = new TestWindow(L"small.xml", L"SmallWnd");
    ASSERT_NE(other->Create(nullptr, L"small", WS_POPUP, 0), nullptr);
    Pump(20);
    EXPECT_TRUE(other->TypesFrom(L"root").empty()); // created, not shown yet
    other->ShowWindow(true, false);
    ASSERT_TRUE(WaitFor([&] { return !other->TypesFrom(L"root").empty(); }));
    // Hiding and showing once more would bring a second "windowinit" if it were tied to every
    // show; the whole list is compared below, so any extra notification from the root fails.
    other->ShowWindow(false);
    other->ShowWindow(true);
    Pump(20);
    EXPECT_EQ(other->TypesFrom(L"root"), (Strings{L"windowinit"}));
    EXPECT_EQ(other->GetWidget()->size(), QSize(120, 80));
    // The handle is destroyed first and the object deleted after it, since this window does not
    // delete itself.
    DestroyWindow(other->GetHWND());
    delete other;
}

// The start-up benchmark reads these lines: each window tells once when it first maps and once
// when it first paints, with the monotonic time, however often it is shown and painted later.
TEST_F(DuiWindowTest, AWindowReportsItsFirstMapAndFirstPaintOnce)
{
    // The capture starts before the window is created, so that no line about it can be missed.
    plenk::DebugCapture debug;
    auto* other = new TestWindow(L"small.xml", L"SmallWnd");
    ASSERT_NE(other->Create(nullptr, L"small", WS_POPUP, 0), nullptr);
    Pump(20);
    EXPECT_FALSE(debug.Contains("window mapped: SmallWnd")) << debug.Text();
    other->ShowWindow(true, false);
    // Waiting for the paint line is enough for both, because the first map comes no later than the
    // first paint.
    ASSERT_TRUE(WaitFor([&] { return debug.Contains("window painted: SmallWnd"); })) << debug.Text();
    other->ShowWindow(false);
    other->ShowWindow(true);
    // QWidget::repaint() paints at once instead of queueing an update, so a second paint has
    // certainly been asked for before the lines are counted.
    other->GetWidget()->repaint();
    Pump(20);

    // One copy of the text serves both the counts and the offsets below, so they all refer to the
    // same string.
    const std::string text = debug.Text();
    auto count = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("window mapped: SmallWnd at "), 1u) << text;
    EXPECT_EQ(count("window painted: SmallWnd at "), 1u) << text;
    // 27 is the length of "window mapped: SmallWnd at ", so atof starts at the first digit of the
    // time; "painted" is one letter longer, hence 28 on the next line.
    const double mapped = std::atof(text.c_str() + text.find("window mapped: SmallWnd at ") + 27);
    const double painted = std::atof(text.c_str() + text.find("window painted: SmallWnd at ") + 28);
    EXPECT_GT(mapped, 0.0);
    EXPECT_GE(painted, mapped);
    DestroyWindow(other->GetHWND());
    delete other;
}

TEST_F(DuiWindowTest, AModalLoopServesPostsSendsAndTimersAndReturnsTheCloseCode)
{
    auto* dlg = new TestWindow(L"small.xml", L"ModalWnd");
    ASSERT_NE(dlg->Create(wnd->GetHWND(), L"modal", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    dlg->CenterWindow();
    // The worker thread writes these two while the window's thread reads them from the poll timer,
    // so they are atomic.
    std::atomic<LRESULT> sendResult{0};
    std::atomic<bool> workerDone{false};
    bool ownerDisabledInside = false;
    wnd->onMessage = [&](UINT msg, WPARAM w, LPARAM, BOOL& handled) -> LRESULT {
        // Only the test's own messages are taken; the rest keep their normal handling. The sent
        // one answers its WPARAM plus one, so 41 comes back as 42.
        handled = msg >= WM_USER + 100;
        if (msg == WM_USER + 101)
            return static_cast<LRESULT>(w + 1);
        return 0;
    };
    std::thread worker;
    int timerTicks = 0;
    dlg->onMessage = [&](UINT msg, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
        handled = FALSE;
        if (msg == WM_TIMER)
            ++timerTicks;
        return 0;
    };
    // Queued before ShowModal and run by the loop inside it, so it sees the owner as it is during
    // the modal state. The locals it captures stay alive because ShowModal does not return until
    // the dialog ends.
    QTimer::singleShot(0, [&] {
        ownerDisabledInside = !wnd->GetWidget()->isEnabled();
        // SendMessageW blocks its caller until the owner has answered, so it is called from
        // another thread; the worker gets through only if the modal loop serves the owner's
        // messages as well.
        worker = std::thread([&] {
            PostMessageW(wnd->GetHWND(), WM_USER + 100, 0, 0);
            sendResult = SendMessageW(wnd->GetHWND(), WM_USER + 101, 41, 0);
            workerDone = true;
        });
        ::SetTimer(dlg->GetHWND(), 9, 5);
    });
    // the user confirms once the worker is through and the timer ticked
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Closing the dialog any earlier could end the loop before the send was answered or the
        // timer had ticked twice.
        if (workerDone && timerTicks >= 2) {
            // Stopped before the click, so that another timeout cannot click a dialog that is
            // already closing.
            poll.stop();
            Click(dlg->GetWidget(), Center(dlg->PM().FindControl(L"confirm_btn")));
        }
    });
    poll.start(5);
    UINT code = dlg->ShowModal();
    // The worker is already done with its messages here, but a std::thread must be joined before
    // it is destroyed, or the program terminates.
    worker.join();
    EXPECT_EQ(code, static_cast<UINT>(IDOK));
    EXPECT_TRUE(ownerDisabledInside);
    EXPECT_TRUE(wnd->GetWidget()->isEnabled());
    EXPECT_EQ(sendResult.load(), 42);
    // The worker posts before it sends, and the owner must get the two in that same order.
    EXPECT_EQ(wnd->messages, (std::vector<UINT>{WM_USER + 100, WM_USER + 101}));
    EXPECT_GE(timerTicks, 2);
    // Confirming destroys only the native window; the object is still there to be asked for its
    // handle and is deleted by the test.
    EXPECT_FALSE(IsWindow(dlg->GetHWND()));
    delete dlg;
}

TEST_F(DuiWindowTest, AModalLoopEndsWhenItsWindowIsDestroyedFromOutsideAndTheWindowDeletesItself)
{
    bool final = false;
    auto* dlg = new TestWindow(L"small.xml", L"ModalWnd");
    dlg->deleteOnFinal = true;
    // The flag lives in the test and not in the dialog, so it can still be read once the dialog
    // has deleted itself.
    dlg->finalFlag = &final;
    HWND h = dlg->Create(wnd->GetHWND(), L"modal", WS_POPUP, 0);
    ASSERT_NE(h, nullptr);
    // The timer fires inside the modal loop. It captures the handle by value, so it needs nothing
    // from the dialog object.
    QTimer::singleShot(10, [h] { DestroyWindow(h); });
    UINT code = dlg->ShowModal(); // dlg is gone when this returns
    // No button gave a result, so a window destroyed from outside counts as cancelled.
    EXPECT_EQ(code, static_cast<UINT>(IDCANCEL));
    EXPECT_TRUE(final);
    EXPECT_FALSE(IsWindow(h));
    // The owner must be enabled again on this way out too, or it would stay dead to input after
    // the dialog is gone.
    EXPECT_TRUE(wnd->GetWidget()->isEnabled());
}

TEST_F(DuiWindowTest, ThePointerDragsTheWindowByTheStaticPartsOfItsCaption)
{
    QPoint start = w->pos();
    POINT onTitle = Center(Find<CControlUI>(L"title"));
    MoveMouse(w, onTitle);
    Press(w, onTitle);
    // The left button is passed as held, which makes this move a drag; the window must follow by
    // the same 30 and 20 pixels.
    MoveMouse(w, POINT{onTitle.x + 30, onTitle.y + 20}, Qt::LeftButton);
    Release(w, POINT{onTitle.x + 30, onTitle.y + 20});
    EXPECT_EQ(w->pos(), start + QPoint(30, 20));
    // The drag is used up by the window: the title itself sends no notification for the press or
    // the release.
    EXPECT_TRUE(wnd->TypesFrom(L"title").empty());
    // a button in the caption is clicked, not dragged
    QPoint before = w->pos();
    Click(w, Center(Find<CControlUI>(L"btn_ok")));
    EXPECT_EQ(w->pos(), before);
    EXPECT_EQ(wnd->TypesFrom(L"btn_ok").back(), L"click");
}

TEST_F(DuiWindowTest, KeysArriveAsKeyMessagesWithTheirScanCodes)
{
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> keys;
    wnd->onMessage = [&](UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) -> LRESULT {
        if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP)
            keys.emplace_back(msg, wp, lp);
        handled = FALSE;
        return 0;
    };
    // With no control focused, the keys are tested as plain window messages, not as input to an
    // edit.
    pm->SetFocus(nullptr);
    Key(w, Qt::Key_A, QStringLiteral("a"));
    Key(w, Qt::Key_Left);
    // Alt turns the pair into WM_SYSKEYDOWN and WM_SYSKEYUP.
    Key(w, Qt::Key_F, QStringLiteral("f"), Qt::AltModifier);
    struct Row {
        UINT msg;
        WPARAM vk;
        unsigned scan;
        bool extended;
        bool up;
    };
    const Row rows[] = {
        {WM_KEYDOWN, 'A', 0x1E, false, false}, {WM_KEYUP, 'A', 0x1E, false, true},
        {WM_KEYDOWN, 0x25, 0x4B, true, false}, {WM_KEYUP, 0x25, 0x4B, true, true},
        {WM_SYSKEYDOWN, 'F', 0x21, false, false}, {WM_SYSKEYUP, 'F', 0x21, false, true},
    };
    // Fatal on purpose: the loop indexes rows by the position in keys, so the two must have the
    // same length.
    ASSERT_EQ(keys.size(), std::size(rows));
    for (size_t i = 0; i < keys.size(); ++i) {
        auto [msg, vk, lp] = keys[i];
        EXPECT_EQ(msg, rows[i].msg) << i;
        EXPECT_EQ(vk, rows[i].vk) << i;
        // LPARAM packs the repeat count in bits 0 to 15, the scan code in 16 to 23, the extended
        // flag in 24 and key-up in 31. Left pressed once has 0x4B as its scan code and is
        // extended, which gives 0x014B0001. The unsigned type keeps the shift by 31 from dragging
        // the sign along.
        uint32_t l = static_cast<uint32_t>(lp);
        EXPECT_EQ((l >> 16) & 0xFF, rows[i].scan) << i;
        EXPECT_EQ(((l >> 24) & 1) != 0, rows[i].extended) << i;
        EXPECT_EQ((l >> 31) != 0, rows[i].up) << i;
        EXPECT_EQ(l & 0xFFFF, 1u) << i;
    }
}

TEST_F(DuiWindowTest, SystemCommandsMinimiseAndRestoreUnlessTheWindowTakesThem)
{
    std::vector<WPARAM> commands;
    bool swallow = false;
    wnd->onMessage = [&](UINT msg, WPARAM wp, LPARAM, BOOL& handled) -> LRESULT {
        if (msg == WM_SYSCOMMAND)
            commands.push_back(wp);
        // While swallow is false the command is only noted and the window carries it out; once it
        // is true the window claims the command and nothing further happens.
        handled = msg == WM_SYSCOMMAND && swallow;
        return 0;
    };
    wnd->Minimize();
    EXPECT_TRUE(IsIconic(wnd->GetHWND()));
    wnd->Restore();
    EXPECT_FALSE(IsIconic(wnd->GetHWND()));
    swallow = true;
    // SendMessageW returns after the message has been handled, so the state can be checked
    // straight away. The command is still noted as the third entry, though the window stays as it
    // was.
    SendMessageW(wnd->GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(IsIconic(wnd->GetHWND()));
    EXPECT_EQ(commands, (std::vector<WPARAM>{SC_MINIMIZE, SC_RESTORE, SC_MINIMIZE}));
}

TEST_F(DuiWindowTest, AMenuClickIsPostedToTheOwnerWithItsCommandRecord)
{
    std::wstring clicked;
    CControlUI* item = nullptr;
    wnd->onMessage = [&](UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) -> LRESULT {
        handled = FALSE;
        if (msg == WM_MENUCLICK) {
            // WPARAM carries a pointer to the command record. Its text is the first member, so the
            // same address can also be read as a plain string.
            auto* cmd = reinterpret_cast<MenuCmd*>(wp);
            clicked = reinterpret_cast<const wchar_t*>(wp); // the name comes first
            EXPECT_EQ(std::wstring(cmd->szText), L"Export");
            item = reinterpret_cast<CControlUI*>(lp);
            // The receiver owns the posted record and frees it. The name has been copied into
            // clicked by then, so nothing points into the record afterwards.
            CPaintManagerUI::DeletePtr(cmd);
            handled = TRUE;
        }
        return 0;
    };
    auto menu = std::make_unique<CMenuWnd>();
    POINT at{100, 100};
    menu->Init(nullptr, L"menu.xml", at, pm, nullptr, eMenuAlignment_Left | eMenuAlignment_Top);
    ASSERT_NE(menu->GetMenuUI(), nullptr);
    EXPECT_EQ(menu->GetMenuUI()->GetCount(), 4);
    QWidget* mw = menu->GetWidget();
    ASSERT_NE(mw, nullptr);
    EXPECT_EQ(mw->pos(), QPoint(100, 100));
    int fullHeight = mw->height();
    // items hidden by index shrink the menu
    menu->GetMenuUI()->GetItemAt(0)->SetVisible(false);
    menu->ResizeMenu();
    // The hidden first item took up 24 pixels, and the menu must lose exactly that height.
    EXPECT_EQ(mw->height(), fullHeight - 24);
    // the bottom-right alignment puts the menu's corner at the point
    menu->m_dwAlignment = eMenuAlignment_Right | eMenuAlignment_Bottom;
    menu->m_BasedPoint = POINT{300, 300};
    menu->ResizeMenu();
    // QRect's bottom right is the last pixel inside the rectangle, so a menu that ends at 300
    // reports 299.
    EXPECT_EQ(mw->geometry().bottomRight(), QPoint(299, 299));
    // Resizing changes where the items lie; they are laid out again so that the click below hits
    // the place where Export now is.
    menu->GetMenuUI()->GetManager()->UpdateLayout();
    CControlUI* exportItem = menu->FindMenuItem(L"Export");
    ASSERT_NE(exportItem, nullptr);
    Click(mw, Center(exportItem));
    // The click is posted, not sent, so it reaches the owner only once messages are pumped.
    ASSERT_TRUE(WaitFor([&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, L"Export");
    EXPECT_EQ(item, exportItem); // still alive while the menu object lives
    EXPECT_EQ(item->GetName(), L"Export");
    // The menu closes its window by itself after a click, while the object stays until the
    // unique_ptr goes at the end of the test.
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(menu->GetHWND()); }));
}

TEST_F(DuiWindowTest, AMenuClickToAWindowThatIsGoneReleasesItsRecord)
{
    // Declared before the menu and so destroyed after it: the menu holds on to this window's
    // manager.
    auto owner = std::make_unique<TestWindow>(L"small.xml", L"MenuOwner");
    owner->Create(nullptr, L"owner", WS_POPUP, 0);
    auto menu = std::make_unique<CMenuWnd>();
    menu->Init(nullptr, L"menu.xml", POINT{10, 10}, &owner->PM());
    CMenuElementUI* reset = menu->FindMenuItem(L"Reset");
    ASSERT_NE(reset, nullptr);
    // Only the native window goes. The owner object and its manager stay alive, so the menu's
    // pointer remains valid while the handle is dead.
    DestroyWindow(owner->GetHWND());
    menu->OnItemClick(reset); // nothing to post to: no leak, no crash (checked by the sanitizer build)
    Pump(10);
    SUCCEED();
}

TEST_F(DuiWindowTest, WindowStylesAreReadAndChangedByHandle)
{
    HWND h = wnd->GetHWND();
    LONG style = GetWindowLongW(h, GWL_STYLE);
    // WS_POPUP is the top bit, which makes the style negative as a LONG; both sides are compared
    // as DWORD to keep the sign out of it.
    EXPECT_EQ(static_cast<DWORD>(style), static_cast<DWORD>(WS_POPUP));
    SetWindowLongW(h, GWL_STYLE, style | static_cast<LONG>(WS_MINIMIZEBOX));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)), static_cast<DWORD>(WS_POPUP | WS_MINIMIZEBOX));
    // The two flags make the call ignore its zero position and size, so only the stacking order
    // changes.
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    MoveWindow(h, 20, 30, 300, 200, TRUE);
    RECT r{};
    GetWindowRect(h, &r);
    // Position and size become edges: 20 + 300 = 320 and 30 + 200 = 230.
    EXPECT_EQ(CDuiRect(r).ToString(), L"20,30,320,230");
    EXPECT_EQ(pm->GetClientSize().cx, 300);
    EXPECT_TRUE(ShowWindow(h, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_TRUE(ShowWindow(h, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(h));
}

namespace {
// A hook procedure is a plain function with no room for a context pointer, so what it sees is kept
// in globals.
std::vector<KBDLLHOOKSTRUCT> g_hooked;
std::vector<WPARAM> g_hookedMessages;
LRESULT CALLBACK_Swallow(int, WPARAM w, LPARAM l)
{
    // The structure is copied because the pointer is good only during the call.
    g_hooked.push_back(*reinterpret_cast<KBDLLHOOKSTRUCT*>(l));
    g_hookedMessages.push_back(w);
    // A non-zero result, with no call to the next hook, keeps the key from going any further.
    return 1;
}
} // namespace

TEST_F(DuiWindowTest, AKeyboardHookSeesKeysFirstAndCanSwallowThem)
{
    std::vector<UINT> keys;
    wnd->onMessage = [&](UINT msg, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
        if (msg == WM_KEYDOWN || msg == WM_KEYUP)
            keys.push_back(msg);
        handled = FALSE;
        return 0;
    };
    pm->SetFocus(nullptr);
    // The globals outlive a test, so a repeated run in the same process would otherwise start with
    // old entries.
    g_hooked.clear();
    g_hookedMessages.clear();
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, CALLBACK_Swallow, GetModuleHandleW(nullptr), 0);
    ASSERT_NE(hook, nullptr);
    Key(w, Qt::Key_B, QStringLiteral("b"));
    Key(w, Qt::Key_Up);
    EXPECT_TRUE(keys.empty());
    // Two keys, each pressed and released, make four calls, and the window saw none of them.
    ASSERT_EQ(g_hooked.size(), 4u);
    EXPECT_EQ(g_hookedMessages, (std::vector<WPARAM>{WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP}));
    EXPECT_EQ(g_hooked[0].vkCode, static_cast<DWORD>('B'));
    EXPECT_EQ(g_hooked[0].scanCode, 0x30u);
    EXPECT_EQ(g_hooked[1].flags & LLKHF_UP, LLKHF_UP);
    EXPECT_EQ(g_hooked[2].vkCode, 0x26u);
    EXPECT_EQ(g_hooked[2].flags & LLKHF_EXTENDED, LLKHF_EXTENDED);
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
    // The handle is used up by the first call, so a second one has to fail.
    EXPECT_FALSE(UnhookWindowsHookEx(hook));
    // The same key now reaches the window, while the hook's list stays at its four old entries.
    Key(w, Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(keys, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
    EXPECT_EQ(g_hooked.size(), 4u);
}

TEST_F(DuiWindowTest, AWindowDestroyedInsideItsOwnNotificationIsLeftAlone)
{
    bool final = false;
    auto* box = new TestWindow(L"small.xml", L"SelfDestroying");
    box->deleteOnFinal = true;
    box->finalFlag = &final;
    HWND h = box->Create(nullptr, L"box", WS_POPUP, 0);
    ASSERT_NE(h, nullptr);
    box->ShowWindow(true, false);
    box->PM().UpdateLayout();
    // The handle is captured by value because the window is deleted during the call; nothing of
    // the window may be touched after DestroyWindow.
    box->onNotify = [h](TNotifyUI& msg) {
        if (msg.sType == DUI_MSGTYPE_CLICK)
            DestroyWindow(h); // the window, its manager and its controls go right here
    };
    // The widget and the point are fetched before the click, since box no longer exists once it
    // returns.
    QWidget* bw = box->GetWidget();
    POINT at = Center(box->PM().FindControl(L"closebtn"));
    Click(bw, at);
    EXPECT_TRUE(final);
    EXPECT_FALSE(IsWindow(h));
    // Events still queued for the destroyed window get their turn here, so that trouble from them
    // shows up within this test.
    Pump(10);
}
