// The program's message loop and the notification-area icon.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <thread>

#include "DuiTestSupport.h"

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

TEST(TrayIcon, AppearsWhenANotificationAreaAppearsLaterAndGoesWithIt)
{
    PrepareSkin();
    TestWindow wnd(L"small.xml", L"TrayOwner");
    wnd.Create(nullptr, L"tray owner", WS_POPUP, 0);
    bool host = false;
    CTrayIcon::SetTrayProbe([&] { return host; });
    CTrayIcon::SetWatchMs(500);
    CTrayIcon tray;
    tray.CreateTrayIcon(wnd.GetHWND(), 107, L"Plenk M1");
    EXPECT_FALSE(tray.IsVisible()) << "no area yet";
    const auto waitWatch = [] {
        bool done = false;
        QTimer::singleShot(CTrayIcon::WatchMs() + 300, [&] { done = true; });
        while (!done)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    host = true; // the panel starts
    waitWatch();
    EXPECT_TRUE(tray.IsVisible()) << "the icon shows once the area is there";
    host = false; // the panel goes away
    waitWatch();
    EXPECT_FALSE(tray.IsVisible());
    tray.SetHideIcon(); // hidden on purpose: an area coming back does not show it
    host = true;
    waitWatch();
    EXPECT_FALSE(tray.IsVisible());
    tray.DeleteTrayIcon();
    CTrayIcon::SetTrayProbe(nullptr);
    CTrayIcon::SetWatchMs(0);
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
