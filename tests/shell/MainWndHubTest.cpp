// The main window's hub on the simulated mouse, in a program folder of its own: the skin switch,
// the tray menu, hiding to the tray with and without a tray host.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "shell/IdleProgramWindow.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "device/CustomMessages.h"
#include "platform/win/Ini.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace plenktest;

class MainWndHubTest : public IdleProgramWindow {
protected:
    std::string FixedResPath() const
    {
        wchar_t buf[260] = {};
        GetPrivateProfileStringW(L"Config", L"ResPath", L"", buf, 260,
                                 plenk::FromUtf8(FixedFeatureIni().string()).c_str());
        return plenk::ToUtf8(buf);
    }
    QImage Render()
    {
        // The pointer leaves the last control clicked, so that no hover look is compared.
        ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        return wnd->GetWidget()->grab().toImage();
    }
    // An item of the tray icon's menu, opened with a right click on the icon.
    void TrayMenuItem(const wchar_t* name)
    {
        ::PostMessageW(hwnd, WM_TrayIcon, 107, WM_RBUTTONUP); // what the notification area delivers
        ClickMenuItem(name);
    }
};

TEST_F(MainWndHubTest, ChangeSkinTwiceReturnsToTheFirstSkinAndRemembersTheOneInUse)
{
    StartShown("res_black");
    ASSERT_EQ(FixedResPath(), "res/res_black");
    const QImage dark = Render();

    // The title bar's skin option, as a user clicks it; the skin in use is written for the
    // next start.
    auto clickSkin = [&](const std::string& to) {
        Click(L"ChangeSkin");
        ASSERT_TRUE(PumpPosted());
        EXPECT_TRUE(PumpUntil([&] { return FixedResPath() == "res/" + to; }, 20s))
            << "the next start uses the skin in use: " << FixedResPath();
    };
    clickSkin("res_white");
    EXPECT_EQ(g_ResourcePath, L"./res/res_white");
    const QImage light = Render();
    EXPECT_NE(dark, light);
    EXPECT_EQ(light.pixel(300, 4) & 0xFFFFFF, 0xFFFFFFu) << "the title bar takes the light skin's colour";

    clickSkin("res_black");
    EXPECT_EQ(g_ResourcePath, L"./res/res_black");
    EXPECT_EQ(Render().pixel(300, 4), dark.pixel(300, 4));

    const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
    const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
    fs::create_directories(out);
    dark.save(QString::fromStdString((out / "skin_switch_dark.png").string()));
    light.save(QString::fromStdString((out / "skin_switch_light.png").string()));

    // The switched window looks as the light skin does when it is built from scratch: the title
    // bar with its texts, which take their colours from the skin's class defaults.
    StartShown("res_white");
    const QImage fresh = Render();
    fresh.save(QString::fromStdString((out / "skin_fresh_light.png").string()));
    int differing = 0;
    std::string first;
    for (int y = 0; y < 55; ++y)
        for (int x = 0; x < 990; ++x)
            if (light.pixel(x, y) != fresh.pixel(x, y) && differing++ == 0)
                first = std::to_string(x) + "," + std::to_string(y);
    EXPECT_EQ(differing, 0) << "first at " << first;
}

TEST_F(MainWndHubTest, CloseButtonHidesInTheTrayOrMinimisesWithoutATrayHost)
{
    struct Case {
        int trayHost;
        bool hidden;
    };
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE("tray host " + std::to_string(c.trayHost));
        // Whether the desktop has a tray.
        afterWindowCreated = [this, c] { wnd->SetTrayHostForTest(c.trayHost); };
        StartShown("res_black");
        ASSERT_TRUE(::IsWindowVisible(hwnd));
        Click(L"btn_close");
        ASSERT_TRUE(PumpUntil([&] { return c.hidden ? !::IsWindowVisible(hwnd) : ::IsIconic(hwnd) != 0; }, 20s));
        EXPECT_EQ(wnd->HiddenInTray(), c.hidden);
        EXPECT_EQ(::IsWindowVisible(hwnd) != 0, !c.hidden);
        if (!c.hidden) {
            EXPECT_TRUE(::IsIconic(hwnd)) << "without a tray host the window is minimised";
        }
        EXPECT_TRUE(::IsWindow(hwnd)) << "the program keeps running";

        // The tray menu's "show" brings it back.
        TrayMenuItem(L"show");
        ASSERT_TRUE(PumpUntil([&] { return !wnd->HiddenInTray() && ::IsWindowVisible(hwnd); }, 20s));
    }
}

TEST_F(MainWndHubTest, TrayMenuExitClosesTheWindowAndEndsTheLoop)
{
    StartShown("res_black");
    plenk::ResetQuitRequest();
    TrayMenuItem(L"exit");
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd); }, 20s));
    int code = -1;
    EXPECT_TRUE(plenk::QuitRequested(&code));
    EXPECT_EQ(code, 0);
}

} // namespace
