// The program's message loop and the notification-area icon.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

#include "DuiTestSupport.h"
#include "common/XServer.h"

using namespace duitest;

TEST(MessageLoop, RunsUntilAQuitIsPostedFromAnyThread)
{
    std::thread worker;
    QTimer::singleShot(10, [&] { worker = std::thread([] { PostQuitMessage(3); }); });
    CPaintManagerUI::MessageLoop();
    worker.join();
    int code = 0;
    EXPECT_TRUE(plenk::QuitRequested(&code));
    EXPECT_EQ(code, 3);
    plenk::ResetQuitRequest();
    EXPECT_FALSE(plenk::QuitRequested());
}

TEST(TrayIcon, IsCreatedAndRemovedWithItsTooltip)
{
    PrepareSkin();
    TestWindow wnd(L"small.xml", L"TrayOwner");
    wnd.Create(nullptr, L"tray owner", WS_POPUP, 0);
    CTrayIcon tray;
    EXPECT_FALSE(tray.Enabled());
    tray.CreateTrayIcon(wnd.GetHWND(), 107, L"Plenk M1");
    EXPECT_TRUE(tray.Enabled());
    EXPECT_EQ(tray.GetTooltipText(), L"Plenk M1");
    // without a notification area (the offscreen platform) the icon exists but is not shown
    EXPECT_EQ(tray.IsVisible(), CTrayIcon::IsTrayAvailable());
    EXPECT_TRUE(tray.SetTooltipText(L"other"));
    tray.DeleteTrayIcon();
    EXPECT_FALSE(tray.Enabled());
    EXPECT_FALSE(tray.SetTooltipText(L"gone"));
    DestroyWindow(wnd.GetHWND());
}

// Under X11 the icon follows the notification area by the X server's events alone: an area that
// appears (a client takes the tray selection) shows the icon, one that ends hides it. Runs again
// on an X server of its own, with no session bus.
TEST(TrayIcon, FollowsANotificationAreaThatComesAndGoesUnderX11)
{
    if (plenktest::RanOnXServer())
        return;
    PrepareSkin();
    TestWindow wnd(L"small.xml", L"TrayOwner");
    wnd.Create(nullptr, L"tray owner", WS_POPUP, 0);
    CTrayIcon tray;
    tray.CreateTrayIcon(wnd.GetHWND(), 107, L"Plenk M1");
    EXPECT_FALSE(tray.IsVisible()) << "no area yet";

    // A notification area of another client: the owner of the screen's tray selection.
    xcb_connection_t* area = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(area), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(area)).data->root;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(area, xcb_intern_atom(area, 0, 19, "_NET_SYSTEM_TRAY_S0"), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    xcb_window_t owner = 0;
    const auto startArea = [&] {
        owner = xcb_generate_id(area);
        xcb_create_window(area, XCB_COPY_FROM_PARENT, owner, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(area, owner, selection, XCB_CURRENT_TIME);
        xcb_flush(area);
    };
    const auto endArea = [&] {
        xcb_destroy_window(area, owner);
        xcb_flush(area);
    };

    startArea(); // the panel starts
    EXPECT_TRUE(WaitFor([&] { return tray.IsVisible(); }, 30000)) << "the icon shows once the area is there";
    endArea(); // the panel goes away
    EXPECT_TRUE(WaitFor([&] { return !tray.IsVisible(); }, 30000)) << "the icon hides with the area";
    startArea(); // and comes back
    EXPECT_TRUE(WaitFor([&] { return tray.IsVisible(); }, 30000));
    tray.SetHideIcon(); // hidden on purpose: an area coming back does not show it
    endArea();
    startArea();
    Pump(500);
    EXPECT_FALSE(tray.IsVisible());
    tray.DeleteTrayIcon();
    endArea();
    xcb_disconnect(area);
    DestroyWindow(wnd.GetHWND());
}

TEST(MessageBox, ShowsTheBoxOrHandsItToTheInstalledHandler)
{
    CDuiString seenText, seenCaption;
    SetMessageBoxHandler([&](HWND, const CDuiString& text, const CDuiString& caption, UINT type) {
        seenText = text;
        seenCaption = caption;
        return type == MB_OK ? static_cast<int>(IDOK) : static_cast<int>(IDCANCEL);
    });
    EXPECT_EQ(MessageBoxW(nullptr, L" More than limit!", L"提示框", MB_OK), static_cast<int>(IDOK));
    EXPECT_EQ(seenText, L" More than limit!");
    EXPECT_EQ(seenCaption, L"提示框");
    SetMessageBoxHandler(nullptr);
    // the real box, answered as soon as it shows
    auto answer = [](QMessageBox::StandardButton which) {
        QTimer::singleShot(20, [which] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    box->button(which)->click();
        });
    };
    answer(QMessageBox::Ok);
    EXPECT_EQ(MessageBoxW(nullptr, L"text", L"", MB_OK), static_cast<int>(IDOK));
    answer(QMessageBox::No);
    EXPECT_EQ(MessageBoxW(nullptr, L"text", L"", MB_YESNO), static_cast<int>(IDNO));
}
