// The program's real main window on the simulated mouse: the synchronisation at start-up, the
// mouse's own DPI and profile buttons, unplug and plug, the close button while a changed macro
// waits, and the traffic while idle.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "shell/IdleProgramWindow.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <chrono>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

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

class MainWndSimTest : public IdleProgramWindow {
protected:
    void SetUp() override
    {
        IdleProgramWindow::SetUp();
        if (IsSkipped())
            return;
        // The desktop has a tray: the close button hides the window there.
        afterWindowCreated = [this] { wnd->SetTrayHostForTest(1); };
    }
    // The program started in that skin, its start-up synchronisation ended.
    void Open(const std::string& skin = "res_black")
    {
        StartIdle(skin);
        ASSERT_TRUE(WaitIdle()) << "the start-up synchronisation ends";
    }
    // The pages idle, and the reader follows the mouse.
    bool WaitIdle(std::chrono::milliseconds limit = 20s)
    {
        return WaitPagesIdle(limit) && PumpUntil([&] { return wnd->IsReaderRunning(0); }, limit);
    }
    const CMouseConfigPage& Pages() { return wnd->MousePages(); }
    // A left click on a shown control of the window at pt (a point of a slider, say).
    void ClickOn(CControlUI* c, POINT pt)
    {
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->IsVisible()) << plenk::ToUtf8(c->GetName().str());
        ClickAt(pt);
        ASSERT_TRUE(PumpPosted());
    }
    void ClickOn(CControlUI* c)
    {
        ASSERT_NE(c, nullptr);
        const RECT r = c->GetPos();
        ClickOn(c, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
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
    ASSERT_TRUE(PumpUntil([&] { return GetSelectedOptionIndex(&wnd->GetPM(), L"MouseDPIOption") == level - 1; }, 20s))
        << "level " << level;
    EXPECT_EQ(Pages().record.dpiProfiles[Pages().record.curporfile].cruseldpi, level - 1);

    // UI button 8 carries the profile switch: the mouse changes its profile itself and reports
    // it with the release; the page follows and the new profile is synchronised.
    const int profile = 1;
    plenk::sim::DefaultWorld().mouse->Mutate([&](plenk::sim::MouseState& s) { s.activeProfile = profile; });
    PressAndRelease(8);
    ASSERT_TRUE(PumpUntil([&] { return Pages().currentProfile == profile; }, 20s));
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
    ASSERT_TRUE(PumpUntil([&] { return wnd->StatusBox() != nullptr; }, 20s)) << "the no-device box";
    EXPECT_EQ(wnd->StatusBox()->kind, 1);
    EXPECT_EQ(wnd->DevicePresent(), 0);
    EXPECT_EQ(Pages().statusTimerArmed, 0) << "no status poll without a device";

    mouse.Plug(Face::Cable);
    ASSERT_TRUE(PumpUntil([&] { return wnd->StatusBox() == nullptr && wnd->DevicePresent() != 0; }, 20s));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Pages().statusTimerArmed, 1);
    EXPECT_EQ(::FindWindowW(L"MsgWnd", nullptr), nullptr) << "the box is gone, not hidden";
}

TEST_F(MainWndSimTest, CloseButtonWaitsWhileAChangedMacroIsNotSent)
{
    Open();
    // A macro edited and left: the changed macro is on its way to the mouse.
    OpenMacro(L"Office", L"Hello");
    ClickOn(Find(L"Edit_Macro_Time"));
    ASSERT_EQ(wnd->MacroEditor().boundMacroChanged, 1);
    const int runs = Pages().m_runsFinished.load();
    const fs::path config = ModelConfig() / "MouseConfig.json";
    plenk::FlushFileWrites();
    const auto before = fs::last_write_time(config);
    const auto at = [](CControlUI* c) {
        const RECT r = c->GetPos();
        return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    CControlUI* close = Find(L"btn_close");
    ASSERT_NE(close, nullptr);
    // The click that leaves the macro and the close button's, before the run that sends the
    // macro can end (its end is handled on this thread, which does not run in between).
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(Find(L"lab_macro_loop")));
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at(Find(L"lab_macro_loop")));
    ASSERT_EQ(Pages().macrosChanged, 1) << "the macro waits to be sent";
    ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at(close));
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(close));
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at(close));
    plenk::FlushFileWrites();
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_FALSE(wnd->HiddenInTray());
    EXPECT_EQ(fs::last_write_time(config), before) << "nothing saved";
    // The click is refused, not kept for later: the window stays once the macro is sent.
    ASSERT_TRUE(PumpUntil([&] { return Pages().m_runsFinished.load() > runs; }, 30s)) << "the macro is sent";
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Pages().macrosChanged, 0);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_FALSE(wnd->HiddenInTray());
}

TEST_F(MainWndSimTest, TheStatusPollIsTheOnlyTrafficWhileIdle)
{
    Open();
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.ClearLog();
    // A span of idleness: no event marks that nothing was sent, so the span is waited out (it
    // ends at once when a frame goes).
    EXPECT_FALSE(PumpUntil([&] { return !mouse.Log().empty(); }, 3s)) << mouse.Log().size() << " frames while idle";
    const auto sets = [&] {
        size_t n = 0;
        for (const auto& f : mouse.Log())
            n += f.kind == plenk::sim::LoggedFrame::Set;
        return n;
    };
    // Two polls, the second after the first's answer is shown: a second request of the first
    // poll would come before the second poll's.
    for (size_t poll = 1; poll <= 2; ++poll) {
        ::SendMessageW(hwnd, WM_TIMER, TIMER_StatusPoll, 0);
        // The poll reads off the UI thread; the pages are free again once its answer is shown.
        ASSERT_TRUE(PumpUntil([&] { return sets() >= poll && !Pages().busy.IsBusy(); }, 20s)) << poll;
    }
    ASSERT_TRUE(PumpPosted());
    EXPECT_EQ(sets(), 2u) << "one status request per poll";
}

} // namespace

namespace {

// What the user sets in the settings window (opened with its button) reaches Set.ini and the
// mouse.
TEST_F(MainWndSimTest, SettingsChangesReachTheMouse)
{
    Open();
    const CDuiString setIni = Pages().setIniPath;
    ASSERT_FALSE(setIni.IsEmpty());
    struct Case {
        const char* name;
        const wchar_t* control; // an edit typed into, or an option clicked
        const wchar_t* typed;   // null: the option is clicked
        const wchar_t* key;
        int value;
        std::function<int(const plenk::sim::MouseState&)> stored;
    };
    const Case cases[] = {
        {"sleep time in minutes", L"Edit_Sleep_Time", L"7", L"SleepTime", 7,
         [](const plenk::sim::MouseState& s) { return s.sleepSeconds / 60; }},
        {"power-down time", L"Edit_PD_Time", L"25", L"PDTime", 25,
         [](const plenk::sim::MouseState& s) { return s.powerDownSeconds / 60; }},
        {"straight-line correction", L"StraightLineCorrection", nullptr, L"StraightLineCorrectEn", 1,
         [](const plenk::sim::MouseState& s) { return s.sensorFlags & 1; }},
    };
    const bool shown = WhileModal(
        L"setting", [&] { Click(L"btn_set"); },
        [&](WindowImplBase& setting) {
            CPaintManagerUI& pm = setting.GetPM();
            ClickIn(pm, L"opt_more"); // the mouse's page of the window
            ASSERT_TRUE(PumpPosted());
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                ASSERT_NE(c.stored(Mouse()), c.value) << "the mouse holds another value first";
                if (c.typed) {
                    TypeInEdit(pm, c.control, QString::fromWCharArray(c.typed));
                } else {
                    ClickIn(pm, c.control);
                    ASSERT_TRUE(PumpPosted());
                }
                EXPECT_EQ(GetPrivateProfileIntW(L"Set", c.key, -1, setIni), static_cast<UINT>(c.value));
                ASSERT_TRUE(PumpUntil([&] { return c.stored(Mouse()) == c.value; }, 30s)) << c.stored(Mouse());
                ASSERT_TRUE(WaitIdle());
            }
            ClickIn(pm, L"btn_close");
        });
    EXPECT_TRUE(shown) << "the settings window opens";
    EXPECT_TRUE(PumpUntil([] { return ::FindWindowW(L"setting", nullptr) == nullptr; }, 20s));
}

} // namespace

namespace {

// A click away from the macro being edited sends the changed macro to the mouse, once.
TEST_F(MainWndSimTest, LeavingAnEditedMacroSendsItToTheMouse)
{
    Open();
    OpenMacro(L"Office", L"Hello");
    ASSERT_TRUE(WaitIdle());
    CControlUI* tree = Find(L"tre_Macro_GroupDisplay");
    ASSERT_NE(tree, nullptr);
    const RECT r = tree->GetPos();
    const LPARAM insideTree = MAKELPARAM((r.left + r.right) / 2, r.bottom - 4);
    const LPARAM outside = MAKELPARAM(r.right + 300, 20);
    const int runs = Pages().m_runsFinished.load();

    // Without an edit nothing goes; inside the tree the edit stays open.
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, 0, outside);
    ASSERT_TRUE(PumpPosted());
    EXPECT_FALSE(Pages().busy.IsBusy());
    ClickOn(Find(L"Edit_Macro_Time")); // the loop count, an edit of the macro
    ASSERT_EQ(wnd->MacroEditor().boundMacroChanged, 1);
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, 0, insideTree);
    ASSERT_TRUE(PumpPosted());
    EXPECT_FALSE(Pages().busy.IsBusy());
    EXPECT_EQ(Pages().macrosChanged, 0);
    EXPECT_EQ(Pages().m_runsFinished.load(), runs);

    // Leaving it sends it, in one run (a run started by a click before would make it two).
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, 0, outside);
    ASSERT_TRUE(PumpUntil([&] { return Pages().m_runsFinished.load() >= runs + 1; }, 30s));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Pages().m_runsFinished.load(), runs + 1);
    EXPECT_EQ(Pages().macrosChanged, 0);
    EXPECT_EQ(wnd->MacroEditor().boundMacroChanged, 0);
}

} // namespace

namespace {

// The window after start-up on the simulated mouse, in both skins: the device page is enabled,
// shows the mouse's buttons and DPI levels, and no status box is open.
TEST_F(MainWndSimTest, DevicePageAfterStartUpInBothSkins)
{
    for (const wchar_t* skin : {L"res_black", L"res_white"}) {
        SCOPED_TRACE(plenk::ToUtf8(skin));
        Open(plenk::ToUtf8(skin));
        EXPECT_EQ(wnd->StatusBox(), nullptr);
        CControlUI* page = wnd->GetPM().FindControl(L"ver_mousepage");
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->IsEnabled());
        EXPECT_TRUE(page->IsVisible());
        const CDuiString label = wnd->GetPM().FindControl(L"btn_MouseKey_Click0")->GetText();
        EXPECT_FALSE(label.IsEmpty());
        // Titles of the page come from the language file, never as their keys.
        const std::pair<const wchar_t*, const wchar_t*> titles[] = {{L"lab_dpi_title", L"DpiLevel"},
                                                                     {L"lab_rate_title", L"ReportRate"}};
        for (const auto& [name, key] : titles) {
            CControlUI* title = wnd->GetPM().FindControl(name);
            ASSERT_NE(title, nullptr) << plenk::ToUtf8(name);
            EXPECT_NE(title->GetText(), CDuiString(key)) << plenk::ToUtf8(wnd->LanguageFile().str());
        }
        SaveShot("device_page_sim_" + plenk::ToUtf8(skin) + ".png");
    }
}

} // namespace

namespace {

// The lighting page, reached by its option in the mouse pages' bar, in both skins: choosing
// another lighting mode in the combo and dragging the brightness slider reach the mouse and
// MouseConfig.json; the page shows its texts, never their keys.
TEST_F(MainWndSimTest, LightingPageChangesReachTheMouseInBothSkins)
{
    for (const wchar_t* skin : {L"res_black", L"res_white"}) {
        SCOPED_TRACE(plenk::ToUtf8(skin));
        Open(plenk::ToUtf8(skin));
        CPaintManagerUI& pm = wnd->GetPM();

        auto* light = dynamic_cast<COptionUI*>(pm.FindControl(L"opt_MousePage_Light"));
        ASSERT_NE(light, nullptr);
        ClickOn(light);
        auto* pages = dynamic_cast<CTabLayoutUI*>(pm.FindControl(L"tab_mousepage"));
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->GetCurSel(), 1);
        pm.UpdateLayout();

        // Flashing, or reactive when flashing is on already: both have brightness. The example
        // model's code of mode m on the mouse is 129 + m.
        auto* combo = dynamic_cast<CComboUI*>(pm.FindControl(L"btn_MouseLed_LedMode"));
        ASSERT_NE(combo, nullptr);
        const int mode = combo->GetCurSel() == 6 ? 5 : 6;
        const int code = (129 + mode) & 0x3F;
        ChooseInCombo(L"btn_MouseLed_LedMode", mode);
        ASSERT_TRUE(PumpUntil([&] { return (Mouse().profiles[0].lighting[0] & 0x3F) == code; }, 30s));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Pages().currentLedMode, mode);

        auto* slider = dynamic_cast<CSliderUI*>(pm.FindControl(L"slider_MouseLed_BrightVal"));
        ASSERT_NE(slider, nullptr);
        const int target = slider->GetValue() == 2 ? 4 : 2;
        const RECT r = slider->GetPos();
        const int travel = (r.right - r.left) - 16;
        const int x = r.left + 8 + travel * (target - slider->GetMinValue()) / (slider->GetMaxValue() - slider->GetMinValue());
        ClickOn(slider, POINT{x, (r.top + r.bottom) / 2});
        EXPECT_EQ(slider->GetValue(), target);
        EXPECT_EQ(pm.FindControl(L"label_MouseLed_BrightValText")->GetText(), CDuiString(std::to_wstring(target).c_str()));
        const int block = 25 * code;
        ASSERT_TRUE(PumpUntil([&] { return Mouse().profiles[0].lighting[block + 2] == 6 - target; }, 30s))
            << int(Mouse().profiles[0].lighting[block + 2]);
        ASSERT_TRUE(WaitIdle());

        std::ifstream in(folder / "res/MouseVand/MouseA/Config/MouseConfig.json");
        const nlohmann::json saved = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(saved.is_discarded());
        const nlohmann::json& leds = saved["mouseconfig"]["mouseled"][0];
        EXPECT_EQ(leds[0]["curselmode"], mode);
        EXPECT_EQ(leds[mode]["brightnessvalue"], target);

        // The page's texts come from the language file.
        const std::pair<const wchar_t*, const wchar_t*> titles[] = {
            {L"label_MouseLed_ModeText", L"LedMode"},       {L"label_MouseLed_ColText", L"LedColour"},
            {L"label_MouseLed_BrightText", L"LedBrightness"}, {L"label_MouseLed_SpeedText", L"LedSpeed"},
            {L"opt_MousePage_Keys", L"PageKeysDpi"},         {L"opt_MousePage_Light", L"PageLighting"}};
        for (const auto& [name, key] : titles) {
            CControlUI* c = pm.FindControl(name);
            ASSERT_NE(c, nullptr) << plenk::ToUtf8(name);
            EXPECT_FALSE(c->GetText().IsEmpty()) << plenk::ToUtf8(name);
            EXPECT_NE(c->GetText(), CDuiString(key)) << plenk::ToUtf8(name);
        }
        EXPECT_NE(combo->GetText(), CDuiString(mode == 6 ? L"LedModeFlash" : L"LedModeReactive"));
        EXPECT_FALSE(combo->GetText().IsEmpty());

        SaveShot("lighting_page_sim_" + plenk::ToUtf8(skin) + ".png");

        // Neon shows the symmetry and all four directions, and no colours.
        ChooseInCombo(L"btn_MouseLed_LedMode", 7);
        ASSERT_TRUE(PumpUntil([&] { return (Mouse().profiles[0].lighting[0] & 0x3F) == ((129 + 7) & 0x3F); }, 30s));
        ASSERT_TRUE(WaitIdle());
        for (const wchar_t* name : {L"Chk_MouseLed_SymnetryVal", L"opt_MouseLed_BackwardVal", L"opt_MouseLed_PositiveVal",
                                    L"opt_MouseLed_TwowayVal", L"opt_MouseLed_CoverVal"})
            EXPECT_TRUE(pm.FindControl(name)->IsVisible()) << plenk::ToUtf8(name);
        EXPECT_FALSE(pm.FindControl(L"btn_MouseLed_ColVal0")->IsVisible());
        EXPECT_FALSE(pm.FindControl(L"MouseLed_SingleRow")->IsVisible()) << "the single-colour choice goes with the colours";
        // The mode's picture, named by the model, shows on both pages and is readable.
        for (const wchar_t* name : {L"gif_key", L"gif_light"}) {
            const CDuiString picture = pm.FindControl(name)->GetBkImage();
            EXPECT_EQ(picture, CDuiString(L"./res/MouseVand/mouseled/led_neon.gif")) << plenk::ToUtf8(name);
            EXPECT_NE(pm.GetImage(picture), nullptr) << plenk::ToUtf8(name);
        }
        SaveShot("lighting_page_neon_" + plenk::ToUtf8(skin) + ".png");

        // Back to the buttons: the key area is shown again.
        auto* keys = dynamic_cast<COptionUI*>(pm.FindControl(L"opt_MousePage_Keys"));
        ClickOn(keys);
        EXPECT_EQ(pages->GetCurSel(), 0);
        Stop();
        plenk::sim::DefaultWorld().mouse->Mutate([](plenk::sim::MouseState& st) { st = plenk::sim::FactoryState(); });
    }
}

} // namespace

namespace {

// The power and sensor page, reached by its option in the mouse pages' bar, in both skins and
// for two sensor types: it shows what Set.ini holds (the sleep time clamped to the slider), the
// sensor type decides the sensor rows, and the sleep time, a sensor option and the lift-off
// distance reach Set.ini and the mouse. A change the settings window makes shows here too. A
// mouse whose sensor has none of the options shows no sensor card: the card goes when such a
// mouse comes, and comes back with the rows of a sensor that has them.
TEST_F(MainWndSimTest, PowerAndSensorPageReachesTheMouseInBothSkins)
{
    struct Case {
        const wchar_t* skin;
        int sensorType;
        std::vector<const wchar_t*> shown, hidden;
        const wchar_t* option;     // a sensor option to switch on
        const wchar_t* key;        // its Set.ini key
        uint8_t flag;              // its bit in the mouse's sensor flags
        bool lod;                  // the lift-off row is shown
    };
    const Case cases[] = {
        {L"res_black", 6, {L"StraightLine_Ver", L"RippleCtrl_Ver", L"LODHeight_Ver"}, {L"SmoothLineVer"},
         L"RippleControlEn", L"RippleCtrlEn", 2, true},
        {L"res_white", 9, {L"SmoothLineVer"}, {L"StraightLine_Ver", L"RippleCtrl_Ver", L"LODHeight_Ver"},
         L"SmoothLineOption", L"SmoothLineEn", 128, false},
    };
    // Sensor type 1 has none of the options: the first case ends with such a mouse, the second
    // starts with one.
    constexpr int kNoOptions = 1;
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    // Another mouse comes: this one unplugged, the other (with that sensor) plugged in.
    const auto swapMouse = [&](int sensor) {
        SCOPED_TRACE("sensor type " + std::to_string(sensor));
        mouse.Unplug(Face::Cable);
        ASSERT_TRUE(PumpUntil([&] { return wnd->DevicePresent() == 0; }, 20s));
        mouse.Mutate([&](plenk::sim::MouseState& s) { s.sensorType = static_cast<uint8_t>(sensor); });
        mouse.Plug(Face::Cable);
        ASSERT_TRUE(PumpUntil([&] { return wnd->DevicePresent() != 0 && Pages().record.sensorType == sensor; }, 20s))
            << Pages().record.sensorType;
        ASSERT_TRUE(WaitIdle());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plenk::ToUtf8(c.skin));
        const bool first = &c == &cases[0];
        const int before = first ? c.sensorType : kNoOptions;
        const int after = first ? kNoOptions : c.sensorType;
        plenk::sim::DefaultWorld().mouse->Mutate([&](plenk::sim::MouseState& s) {
            s = plenk::sim::FactoryState();
            s.sensorType = static_cast<uint8_t>(before);
        });
        const std::wstring setIni = plenk::FromUtf8((folder / "res" / "Set.ini").string());
        const std::pair<const wchar_t*, const wchar_t*> stored[] = {
            {L"SavePowerSelect", L"1"}, {L"SleepTime", L"99"}, {L"LODHeight", L"1"}, {L"StraightLineCorrectEn", L"1"},
            {L"RippleCtrlEn", L"0"},    {L"SmoothLineEn", L"0"}, {L"MoveWakeEn", L"0"}};
        for (const auto& [key, value] : stored)
            ASSERT_TRUE(WritePrivateProfileStringW(L"Set", key, value, setIni.c_str()));
        auto setValue = [&](const wchar_t* key) { return GetPrivateProfileIntW(L"Set", key, -1, setIni.c_str()); };

        Open(plenk::ToUtf8(c.skin));
        ASSERT_EQ(Pages().setIniPath, CDuiString(setIni.c_str()));
        CPaintManagerUI& pm = wnd->GetPM();
        const auto find = [&](const wchar_t* name) {
            CControlUI* control = pm.FindControl(name);
            EXPECT_NE(control, nullptr) << plenk::ToUtf8(name);
            return control;
        };
        const auto option = [&](const wchar_t* name) { return dynamic_cast<COptionUI*>(find(name)); };
        ClickOn(find(L"opt_MousePage_Power"));
        auto* pages = dynamic_cast<CTabLayoutUI*>(find(L"tab_mousepage"));
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->GetCurSel(), 2);
        CControlUI* card = find(L"MousePerf_Sensor");
        if (before != c.sensorType) {
            EXPECT_FALSE(card->IsVisible());
            swapMouse(c.sensorType);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(card->IsVisible());
        }
        pm.UpdateLayout();

        // What Set.ini holds, the sleep time clamped to the slider's 60 minutes.
        auto* sleep = dynamic_cast<CSliderUI*>(find(L"Slider_Sleep_Time"));
        ASSERT_NE(sleep, nullptr);
        EXPECT_EQ(Pages().record.SleepTime, 60);
        EXPECT_EQ(sleep->GetValue(), 60);
        EXPECT_EQ(find(L"Value_Sleep_Time")->GetText(), CDuiString(L"60"));
        EXPECT_EQ(find(L"Edit_Sleep_Time")->GetText(), CDuiString(L"60"));
        EXPECT_TRUE(option(L"intell_save_power")->IsSelected());
        EXPECT_TRUE(option(L"StraightLineCorrection")->IsSelected());
        EXPECT_FALSE(option(c.option)->IsSelected());
        EXPECT_FALSE(option(L"MoveWakeOption")->IsSelected());
        EXPECT_TRUE(option(L"LODHeight2")->IsSelected());
        for (const wchar_t* name : c.shown)
            EXPECT_TRUE(find(name)->IsVisible()) << plenk::ToUtf8(name);
        for (const wchar_t* name : c.hidden)
            EXPECT_FALSE(find(name)->IsVisible()) << plenk::ToUtf8(name);
        if (c.sensorType == 6) {
            EXPECT_EQ(find(L"LODHeight1")->GetText(), CDuiString(L"1mm"));
            EXPECT_EQ(find(L"LODHeight2")->GetText(), CDuiString(L"2mm"));
        }
        // The page's texts come from the language file.
        for (const auto& [name, key] : std::vector<std::pair<const wchar_t*, const wchar_t*>>{
                 {L"opt_MousePage_Power", L"PagePower"}, {L"label_MousePerf_Power", L"PowerOptions"},
                 {L"label_MousePerf_Sensor", L"SensorOptions"}}) {
            EXPECT_FALSE(find(name)->GetText().IsEmpty()) << plenk::ToUtf8(name);
            EXPECT_NE(find(name)->GetText(), CDuiString(key)) << plenk::ToUtf8(name);
        }
        SaveShot("power_page_sim_" + plenk::ToUtf8(c.skin) + ".png");

        // The sleep-time slider: the value shows beside it and in the edit, and reaches the mouse.
        {
            const RECT r = sleep->GetPos();
            const int x = r.left + 8 + (r.right - r.left - 16) * (7 - 1) / (60 - 1);
            ClickOn(sleep, POINT{x, (r.top + r.bottom) / 2});
        }
        const int minutes = sleep->GetValue();
        ASSERT_GE(minutes, 5);
        ASSERT_LE(minutes, 9);
        EXPECT_EQ(find(L"Value_Sleep_Time")->GetText(), CDuiString(std::to_wstring(minutes).c_str()));
        EXPECT_EQ(find(L"Edit_Sleep_Time")->GetText(), CDuiString(std::to_wstring(minutes).c_str()));
        EXPECT_EQ(setValue(L"SleepTime"), minutes);
        ASSERT_TRUE(PumpUntil([&] { return Mouse().sleepSeconds == minutes * 60; }, 30s)) << Mouse().sleepSeconds;
        ASSERT_TRUE(WaitIdle());

        // The edit takes a typed value, clamped to the slider: 0 becomes 1.
        TypeInEdit(L"Edit_Sleep_Time", QStringLiteral("0"));
        EXPECT_EQ(sleep->GetValue(), 1);
        EXPECT_EQ(find(L"Value_Sleep_Time")->GetText(), CDuiString(L"1"));
        EXPECT_EQ(setValue(L"SleepTime"), 1);
        ASSERT_TRUE(PumpUntil([&] { return Mouse().sleepSeconds == 60; }, 30s)) << Mouse().sleepSeconds;
        ASSERT_TRUE(WaitIdle());

        // The sensor option of this sensor.
        ClickOn(option(c.option));
        EXPECT_TRUE(option(c.option)->IsSelected());
        EXPECT_EQ(setValue(c.key), 1);
        ASSERT_TRUE(PumpUntil([&] { return (Mouse().sensorFlags & c.flag) != 0; }, 30s)) << int(Mouse().sensorFlags);
        ASSERT_TRUE(WaitIdle());

        // Waking on movement.
        ClickOn(option(L"MoveWakeOption"));
        EXPECT_EQ(setValue(L"MoveWakeEn"), 1);
        ASSERT_TRUE(PumpUntil([&] { return Mouse().moveWake == 1; }, 30s)) << int(Mouse().moveWake);
        ASSERT_TRUE(WaitIdle());

        // The lift-off distance: the first option is 1 mm on this sensor, code 0 on the mouse
        // (the second, chosen at start-up, is code 2).
        if (c.lod) {
            EXPECT_EQ(Mouse().lodCode, 2);
            ClickOn(option(L"LODHeight1"));
            EXPECT_EQ(Pages().record.LODHeight, 0);
            EXPECT_EQ(setValue(L"LODHeight"), 0);
            ASSERT_TRUE(PumpUntil([&] { return Mouse().lodCode == 0; }, 30s)) << int(Mouse().lodCode);
            ASSERT_TRUE(WaitIdle());
        }

        // The settings window writes Set.ini and tells the main window: the page follows.
        ASSERT_TRUE(WritePrivateProfileStringW(L"Set", L"SleepTime", L"12", setIni.c_str()));
        ::SendMessageW(hwnd, WM_SleepTimeChanged, 12, 0);
        EXPECT_EQ(sleep->GetValue(), 12);
        EXPECT_EQ(find(L"Value_Sleep_Time")->GetText(), CDuiString(L"12"));
        ASSERT_TRUE(PumpUntil([&] { return Mouse().sleepSeconds == 12 * 60; }, 30s)) << Mouse().sleepSeconds;
        ASSERT_TRUE(WaitIdle());

        // The sensor card ends below its last shown row.
        pm.UpdateLayout();
        EXPECT_TRUE(card->IsVisible());
        EXPECT_EQ(card->GetPos().bottom, find(c.shown.back())->GetPos().bottom + 10);
        if (after != c.sensorType) {
            swapMouse(after);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_FALSE(card->IsVisible());
        }
        Stop();
    }
    plenk::sim::DefaultWorld().mouse->Mutate([](plenk::sim::MouseState& st) { st = plenk::sim::FactoryState(); });
}

} // namespace

namespace {

// The mouse reached over Bluetooth LE only: the bridge connects it, the window shows the device
// pages with the Bluetooth picture and synchronises through the bridge; the mouse's answers land
// on the pages, a DPI press arrives as an input report and selects the level, the battery shows,
// and a disconnect leaves the pages.
TEST_F(MainWndSimTest, BluetoothLeLinkSynchronisesAndTheAnswersReachThePages)
{
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.Mutate([](plenk::sim::MouseState& s) { s.battery = 57; });
    mouse.Unplug(Face::Cable);
    mouse.Plug(Face::Ble);
    mouse.ClearLog();
    struct Unplug {
        plenk::sim::SimMouse& m;
        ~Unplug() { m.Unplug(Face::Ble); }
    } unplugAtEnd{mouse};

    Start("res_black", {}, false);
    ASSERT_TRUE(PumpUntil([&] { return g_BleLinked.load() == 1 && wnd->DevicePresent() != 0; }, 30s));
    ASSERT_TRUE(PumpUntil([&] { return !Pages().busy.IsBusy(); }, 30s));
    CPaintManagerUI& pm = wnd->GetPM();
    EXPECT_EQ(pm.FindControl(L"connect_state")->GetBkImage(), CDuiString(L"res/Home/bluetooth.png"));
    EXPECT_TRUE(pm.FindControl(L"ver_mousepage")->IsEnabled());
    EXPECT_FALSE(pm.FindControl(L"btn_Mac")->IsVisible()) << "no macro page over Bluetooth LE";
    EXPECT_EQ(pm.FindControl(L"battery_Text")->GetText(), CDuiString(L"57"));
    SaveShot("device_page_ble.png");

    // The start-up synchronisation went through the bridge only, and left both stamps alike.
    const int p = Pages().currentProfile;
    ASSERT_TRUE(PumpUntil([&] { return Mouse().stamps[p] == Pages().record.profileStamps[p]; }, 30s));
    for (const auto& f : mouse.Log())
        EXPECT_EQ(f.face, Face::Ble);

    // A disconnect leaves the pages.
    mouse.Unplug(Face::Ble);
    ASSERT_TRUE(PumpUntil([&] { return g_BleLinked.load() == 0 && wnd->DevicePresent() == 0; }, 30s));
    EXPECT_FALSE(pm.FindControl(L"ver_mousepage")->IsEnabled());

    // Meanwhile the mouse took another DPI level and lighting mode. With the stamps alike the
    // synchronisation at the next connect reads the DPI table and the lighting (header, then
    // the block of the mode the header names) and the pages take what the mouse holds.
    const int levelIndex = Pages().record.dpiProfiles[p].cruseldpi == 2 ? 1 : 2; // counted from 0
    const int ledMode = Pages().currentLedMode == 5 ? 6 : 5;
    const int profileCode = (129 + ledMode) & 0x3F;
    mouse.Mutate([&](plenk::sim::MouseState& s) {
        s.profiles[p].dpi[1] = static_cast<uint8_t>(levelIndex + 1);
        s.profiles[p].lighting[0] = static_cast<uint8_t>(0x80 | profileCode);
    });
    mouse.Plug(Face::Ble);
    ASSERT_TRUE(PumpUntil([&] { return g_BleLinked.load() == 1 && wnd->DevicePresent() != 0; }, 30s));
    ASSERT_TRUE(PumpUntil(
        [&] { return Pages().record.dpiProfiles[p].cruseldpi == levelIndex && Pages().currentLedMode == ledMode; },
        30s))
        << "level " << Pages().record.dpiProfiles[p].cruseldpi << ", lighting mode " << Pages().currentLedMode;
    ASSERT_TRUE(PumpUntil([&] { return !Pages().busy.IsBusy(); }, 30s));
    EXPECT_EQ(Pages().record.ledModes[p * MouseConfigRecord::kLedModesPerProfile].curselmode, ledMode);
    EXPECT_EQ(Mouse().stamps[p], Pages().record.profileStamps[p]) << "the stamps stay alike";
    EXPECT_TRUE(pm.FindControl(L"ver_mousepage")->IsEnabled());
    // UI button 7 carries the DPI switch: the mouse steps its level and reports the release.
    PressAndRelease(7);
    const int level = Mouse().DpiLevel(Mouse().activeProfile);
    EXPECT_TRUE(PumpUntil([&] { return GetSelectedOptionIndex(&pm, L"MouseDPIOption") == level - 1; }, 20s))
        << "level " << level;

    mouse.Unplug(Face::Ble);
    ASSERT_TRUE(PumpUntil([&] { return g_BleLinked.load() == 0 && wnd->DevicePresent() == 0; }, 30s));
    EXPECT_FALSE(pm.FindControl(L"ver_mousepage")->IsEnabled());
}

} // namespace
