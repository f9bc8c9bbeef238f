// The main window's hub on the simulated mouse, in a program folder of its own: the skin switch,
// the tray menu, hiding to the tray with and without a tray host.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "shell/ScratchProgramWindow.h"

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

class MainWndHubTest : public ScratchProgramWindow {
protected:
    std::string FixedResPath() const
    {
        wchar_t buf[260] = {};
        GetPrivateProfileStringW(L"Config", L"ResPath", L"", buf, 260,
                                 plenk::FromUtf8((folder / "res/MouseVand/MouseA/Config/DeviceFeature.ini").string()).c_str());
        return plenk::ToUtf8(buf);
    }
    QImage Render() { return wnd->GetWidget()->grab().toImage(); }
    void ClickMenuItem(const wchar_t* name)
    {
        auto* cmd = new MenuCmd{};
        std::wcsncpy(cmd->szName, name, 255);
        ::PostMessageW(hwnd, WM_MenuClick, reinterpret_cast<WPARAM>(cmd), 0);
    }
};

TEST_F(MainWndHubTest, ChangeSkinTwiceReturnsToTheFirstSkinAndRemembersTheOneInUse)
{
    Open(L"res_black");
    ASSERT_EQ(FixedResPath(), "res/res_black");
    const QImage dark = Render();

    // The title bar's skin option, as a user clicks it.
    auto clickSkin = [&] {
        CControlUI* option = wnd->GetPM().FindControl(L"ChangeSkin");
        ASSERT_NE(option, nullptr);
        option->Activate();
        Pump(100ms);
    };
    clickSkin();
    EXPECT_EQ(g_ResourcePath, L"./res/res_white");
    EXPECT_EQ(FixedResPath(), "res/res_white") << "the next start uses the skin in use";
    const QImage light = Render();
    EXPECT_NE(dark, light);
    EXPECT_EQ(light.pixel(300, 4) & 0xFFFFFF, 0xFFFFFFu) << "the title bar takes the light skin's colour";

    clickSkin();
    EXPECT_EQ(g_ResourcePath, L"./res/res_black");
    EXPECT_EQ(FixedResPath(), "res/res_black");
    EXPECT_EQ(Render().pixel(300, 4), dark.pixel(300, 4));

    const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
    const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
    fs::create_directories(out);
    dark.save(QString::fromStdString((out / "skin_switch_dark.png").string()));
    light.save(QString::fromStdString((out / "skin_switch_light.png").string()));

    // The switched window looks as the light skin does when it is built from scratch: the title
    // bar with its texts, which take their colours from the skin's class defaults.
    CloseWindow();
    Open(L"res_white");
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
        Open(L"res_black", c.trayHost);
        TNotifyUI click;
        click.sType = L"click";
        click.pSender = wnd->GetPM().FindControl(L"btn_close");
        ASSERT_NE(click.pSender, nullptr);
        wnd->Notify(click);
        Pump(100ms);
        EXPECT_EQ(wnd->m_Hidden, c.hidden ? 1 : 0) << "tray host " << c.trayHost;
        EXPECT_EQ(::IsWindowVisible(hwnd) != 0, !c.hidden) << "tray host " << c.trayHost;
        if (!c.hidden) {
            EXPECT_TRUE(::IsIconic(hwnd)) << "without a tray host the window is minimised";
        }
        EXPECT_TRUE(::IsWindow(hwnd)) << "the program keeps running";

        // The tray menu's "show" brings it back.
        ClickMenuItem(L"show");
        Pump(100ms);
        EXPECT_EQ(wnd->m_Hidden, 0);
        EXPECT_TRUE(::IsWindowVisible(hwnd));
        CloseWindow();
    }
}

TEST_F(MainWndHubTest, TrayMenuExitClosesTheWindowAndEndsTheLoop)
{
    Open(L"res_black");
    plenk::ResetQuitRequest();
    ClickMenuItem(L"exit");
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd); }, 20s));
    wnd = nullptr;
    int code = -1;
    EXPECT_TRUE(plenk::QuitRequested(&code));
    EXPECT_EQ(code, 0);
}

} // namespace
