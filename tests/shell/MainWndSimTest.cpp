// The program's real main window on the simulated mouse: the synchronisation at start-up, the
// mouse's own DPI and profile buttons, unplug and plug, the close button while a changed macro
// waits, and the traffic while idle.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "shell/ScratchProgramWindow.h"

#include <QApplication>
#include <chrono>
#include <functional>
#include <cstring>
#include <filesystem>

#include "device/BleComponent.h"
#include "device/CustomMessages.h"
#include "mouse/MousePageHelper.h"
#include "platform/hid/HidBackend.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"
#include "shell/MsgWnd.h"
#include "shell/PlenkMainWnd.h"
#include "sim/SimWorld.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace plenktest;
using plenk::sim::Face;

class MainWndSimTest : public ScratchProgramWindow {
protected:
    void SetUp() override
    {
        ScratchProgramWindow::SetUp();
        if (IsSkipped())
            return;
        CreateBleBridge(); // as the program does before its window
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        mouse.Mutate([](plenk::sim::MouseState& s) { s = plenk::sim::FactoryState(); });
        if (!mouse.IsPlugged(Face::Cable))
            mouse.Plug(Face::Cable);
    }
    void TearDown() override
    {
        CloseWindow();
        ReleaseBleBridge();
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        if (!mouse.IsPlugged(Face::Cable))
            mouse.Plug(Face::Cable);
        ScratchProgramWindow::TearDown();
    }
    void Open()
    {
        ScratchProgramWindow::Open(L"res_black", 1);
        ASSERT_TRUE(WaitIdle()) << "the start-up synchronisation ends";
    }
    // No run and no selection of the pages under way, and the reader follows the mouse.
    bool WaitIdle(std::chrono::milliseconds limit = 20s)
    {
        return PumpUntil([&] { return !wnd->m_MousePages.busy.IsBusy() && wnd->IsReaderRunning(0); }, limit);
    }
    CMouseConfigPage& Pages() { return wnd->m_MousePages; }
    plenk::sim::MouseState Mouse() { return plenk::sim::DefaultWorld().mouse->State(); }
    void PressAndRelease(int bit)
    {
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        mouse.Press(bit);
        mouse.Release(bit);
    }
};

TEST_F(MainWndSimTest, StartWithOtherStampsLeavesTheMouseHoldingTheFilesProfile)
{
    plenk::sim::DefaultWorld().mouse->Mutate([](plenk::sim::MouseState& s) {
        s.stamps = {1111, 2222, 3333, 4444};
        s.profiles[0].dpi[1] = 1;          // another DPI level than the file's
        s.profiles[0].buttons[8] = {0, 0, 0, 0};
    });
    Open();
    const MouseConfigRecord& r = Pages().record;
    const plenk::sim::MouseState m = Mouse();
    EXPECT_EQ(m.activeProfile, 0);
    EXPECT_EQ(Pages().currentProfile, 0);
    EXPECT_NE(r.profileStamps[0], 0);
    EXPECT_EQ(m.stamps[0], r.profileStamps[0]) << "the mouse carries the stamp of the profile it was given";
    EXPECT_EQ(m.DpiLevel(0), r.dpiProfiles[0].cruseldpi + 1) << "the file's DPI level";
    const std::array<uint8_t, 4> profileKey{0x09, 0x03, 0x00, 0x00};
    EXPECT_EQ(m.profiles[0].buttons[8], profileKey) << "button 8 is the file's profile switch again";
}

TEST_F(MainWndSimTest, MouseButtonsSelectTheDpiLevelAndSwitchTheProfile)
{
    Open();
    // UI button 7 carries the DPI switch.
    PressAndRelease(7);
    const int level = Mouse().DpiLevel(Mouse().activeProfile);
    ASSERT_TRUE(PumpUntil([&] { return GetSelectedOptionIndex(&wnd->GetPM(), L"MouseDPIOption") == level - 1; }, 5s))
        << "level " << level;
    EXPECT_EQ(Pages().record.dpiProfiles[Pages().record.curporfile].cruseldpi, level - 1);

    // UI button 8 carries the profile switch: the mouse changes its profile itself and reports
    // it with the release; the page follows and the new profile is synchronised.
    const int profile = 1;
    plenk::sim::DefaultWorld().mouse->Mutate([&](plenk::sim::MouseState& s) { s.activeProfile = profile; });
    PressAndRelease(8);
    ASSERT_TRUE(PumpUntil([&] { return Pages().currentProfile == profile; }, 5s));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Pages().record.curporfile, profile);
    EXPECT_EQ(Mouse().stamps[profile], Pages().record.profileStamps[profile]);
}

TEST_F(MainWndSimTest, UnplugShowsTheNoDeviceBoxAndPlugRemovesIt)
{
    Open();
    EXPECT_EQ(Pages().statusTimerArmed, 1);
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.Unplug(Face::Cable);
    ASSERT_TRUE(PumpUntil([&] { return wnd->m_MsgBox != nullptr; }, 5s)) << "the no-device box";
    EXPECT_EQ(wnd->m_MsgBox->kind, 1);
    EXPECT_EQ(wnd->m_DevicePresent, 0);
    EXPECT_EQ(Pages().statusTimerArmed, 0) << "no status poll without a device";

    mouse.Plug(Face::Cable);
    ASSERT_TRUE(PumpUntil([&] { return wnd->m_MsgBox == nullptr && wnd->m_DevicePresent != 0; }, 5s));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Pages().statusTimerArmed, 1);
    EXPECT_EQ(::FindWindowW(L"MsgWnd", L"msgwnd"), nullptr) << "the box is gone, not hidden";
}

TEST_F(MainWndSimTest, CloseButtonWaitsWhileAChangedMacroIsNotSent)
{
    Open();
    const fs::path config = folder / "res/MouseVand/MouseA/Config/MouseConfig.json";
    const auto before = fs::last_write_time(config);
    Pages().macrosChanged = 1;
    TNotifyUI click;
    click.sType = L"click";
    click.pSender = wnd->GetPM().FindControl(L"btn_close");
    wnd->Notify(click);
    Pump(100ms);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_EQ(wnd->m_Hidden, 0);
    EXPECT_EQ(fs::last_write_time(config), before) << "nothing saved";
    Pages().macrosChanged = 0;
}

TEST_F(MainWndSimTest, TheStatusPollIsTheOnlyTrafficWhileIdle)
{
    Open();
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.ClearLog();
    Pump(3s);
    EXPECT_TRUE(mouse.Log().empty()) << mouse.Log().size() << " frames while idle";
    ::SendMessageW(hwnd, WM_TIMER, TIMER_StatusPoll, 0);
    size_t sets = 0;
    for (const auto& f : mouse.Log())
        sets += f.kind == plenk::sim::LoggedFrame::Set;
    EXPECT_EQ(sets, 1u) << "one status request per poll";
}

} // namespace

namespace {

// The settings window writes Set.ini and tells the main window; the value reaches the mouse.
TEST_F(MainWndSimTest, SettingsChangesReachTheMouse)
{
    Open();
    const CDuiString setIni = Pages().setIniPath;
    ASSERT_FALSE(setIni.IsEmpty());
    struct Case {
        const char* name;
        const wchar_t* key;
        int value;
        UINT message;
        std::function<int(const plenk::sim::MouseState&)> stored;
    };
    const Case cases[] = {
        {"sleep time in minutes", L"SleepTime", 7, WM_SleepTimeChanged,
         [](const plenk::sim::MouseState& s) { return s.sleepSeconds / 60; }},
        {"power-down time", L"PDTime", 25, WM_PdTimeChanged,
         [](const plenk::sim::MouseState& s) { return s.powerDownSeconds / 60; }},
        {"straight-line correction", L"StraightLineCorrectEn", 1, WM_SensorOptionChanged,
         [](const plenk::sim::MouseState& s) { return s.sensorFlags & 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WritePrivateProfileStringW(L"Set", c.key, std::to_wstring(c.value).c_str(), setIni));
        ::SendMessageW(hwnd, c.message, static_cast<WPARAM>(c.value), 0);
        ASSERT_TRUE(PumpUntil([&] { return c.stored(Mouse()) == c.value; }, 10s)) << c.stored(Mouse());
        ASSERT_TRUE(WaitIdle());
    }
}

} // namespace

namespace {

// A click away from the macro being edited sends the changed macro to the mouse, once.
TEST_F(MainWndSimTest, LeavingAnEditedMacroSendsItToTheMouse)
{
    Open();
    auto* nav = dynamic_cast<COptionUI*>(wnd->GetPM().FindControl(L"btn_Mac"));
    ASSERT_NE(nav, nullptr);
    nav->Selected(true);
    Pump(100ms);
    CControlUI* tree = wnd->GetPM().FindControl(L"tre_Macro_GroupDisplay");
    ASSERT_NE(tree, nullptr);
    const RECT r = tree->GetPos();
    const LPARAM insideTree = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    const LPARAM outside = MAKELPARAM(r.right + 300, 20);
    const int runs = Pages().m_runsFinished.load();

    // Without an edit nothing goes; inside the tree the edit stays open.
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, 0, outside);
    wnd->m_MacroEditor.boundMacroChanged = 1;
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, 0, insideTree);
    Pump(300ms);
    EXPECT_EQ(Pages().m_runsFinished.load(), runs);

    ::SendMessageW(hwnd, WM_LBUTTONDOWN, 0, outside);
    ASSERT_TRUE(PumpUntil([&] { return Pages().m_runsFinished.load() == runs + 1; }, 10s));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Pages().macrosChanged, 0);
    EXPECT_EQ(wnd->m_MacroEditor.boundMacroChanged, 0);
}

} // namespace
