// The mouse pages' handlers and the button-assignment panel on the skin's main layout:
// assignments, the last left button, macro bind counts, key recording, and changes that reach
// the simulated mouse and MouseConfig.json. The panel is rendered to PNG in both skins. Key
// recording ending with the program's window is tested on the program started as main() does.
#include <gtest/gtest.h>

#include <array>
#include <cwchar>
#include <fstream>
#include <memory>

#include "mouse/MousePagesWindowFixture.h"
#include "shell/ProgramStartWindow.h"

#include "device/ButtonEncoding.h"
#include "device/DeviceTransport.h"
#include "device/KeyCodes.h"
#include "macro/MacroStore.h"
#include "platform/hid/Hid.h"
#include "platform/win/Ini.h"
#include "platform/win/Clock.h"

namespace {

using namespace plenktest;

class MousePageHandlersTest : public MousePagesWindowTest {
protected:
    void OpenPanel(const std::wstring& skin = L"res_black")
    {
        Open(skin);
        page().LoadPositions(resourceRoot + L"/MouseVand/MouseA");
        PM().UpdateLayout();
    }
    // A notification as the main window hands it to the page.
    void Notify(const wchar_t* type, CControlUI* sender, WPARAM w = 0, LPARAM l = 0)
    {
        TNotifyUI msg;
        msg.sType = type;
        msg.pSender = sender;
        msg.wParam = w;
        msg.lParam = l;
        page().OnNotify(msg);
    }
    void Notify(const wchar_t* type, const wchar_t* sender, WPARAM w = 0, LPARAM l = 0)
    {
        Notify(type, Find<CControlUI>(sender), w, l);
    }
    // Clicks button n on the mouse picture: the panel opens for it.
    void ClickButton(int n) { Notify(L"click", (L"btn_MouseKey_Click" + std::to_wstring(n)).c_str()); }
    // Chooses the item of a code in a list as a click does: the list selects it, then the click.
    void ChooseItem(const wchar_t* option, const wchar_t* list, int code)
    {
        auto* opt = Find<COptionUI>(option);
        Notify(L"click", opt);
        if (!opt->IsSelected()) {
            opt->Selected(true, false);
            Notify(L"selectchanged", opt);
        }
        auto* l = Find<CListUI>(list);
        for (int i = 0; i < l->GetCount(); ++i) {
            if (CMouseKeyPopup::CodeFromItemName(l->GetItemAt(i)->GetName()) == code) {
                l->SelectItem(i, false, false);
                Notify(L"itemselect", l, static_cast<WPARAM>(i));
                Notify(L"itemclick", l->GetItemAt(i));
                return;
            }
        }
        ADD_FAILURE() << "no item for code " << code;
    }
    KeyAssignInfo& Entry(int n) { return page().record.buttonMaps[page().record.curporfile].at(L"btn_MouseKey_Click" + std::to_wstring(n)); }
    int SelectedTab()
    {
        const wchar_t* options[] = {L"opt_MouseKey_Mouse", L"opt_MouseKey_ShortCut", L"opt_KBSet_Macro", L"opt_MouseKey_Media",
                                    L"opt_MouseKey_DPI", L"opt_MouseKey_Mode", L"opt_MouseKey_Led"};
        for (int k = 0; k < 7; ++k) {
            if (Find<COptionUI>(options[k])->IsSelected())
                return k;
        }
        return -1;
    }
    // Two groups with three macros each; group 1 macro 0 bound once.
    void FillStore()
    {
        auto lock = store.Lock();
        store.groups.clear();
        for (int g = 0; g < 2; ++g) {
            MacroGroupRecord group;
            group.GrpGuid = L"grp" + std::to_wstring(g);
            group.GrpName = L"Group " + std::to_wstring(g);
            for (int m = 0; m < 3; ++m) {
                MacroRecord macro;
                macro.MacroGuid = L"mac" + std::to_wstring(g) + std::to_wstring(m);
                macro.MacroName = L"Macro " + std::to_wstring(g) + std::to_wstring(m);
                group.macros.push_back(macro);
            }
            store.groups.push_back(group);
        }
    }
    MacroRecord& Macro(int g, int m) { return store.groups[g].macros[m]; }
    // Button n bound to macro m of group g, with the macro's bind count; the panel opens for it.
    KeyAssignInfo& BindAndClick(int n, int g, int m, int count)
    {
        KeyAssignInfo& e = Entry(n);
        e.code = 120;
        e.grpGuid = L"grp" + std::to_wstring(g);
        e.macGuid = L"mac" + std::to_wstring(g) + std::to_wstring(m);
        Macro(g, m).BindKeys = count;
        ClickButton(n);
        return e;
    }
    // Chooses group g and then macro m in the panel's drop lists, as clicks do.
    void ChooseMacro(int g, int m)
    {
        auto* groups = Find<CListUI>(L"macrogrp_list_layout");
        Notify(L"click", L"btn_MouseKey_MacroGroupVal");
        ASSERT_GT(groups->GetCount(), g);
        groups->SelectItem(g, false, false);
        Notify(L"itemclick", groups->GetItemAt(g));
        Notify(L"click", L"btn_MouseKey_MacroVal");
        auto* macros = Find<CListUI>(L"macro_list_layout");
        ASSERT_GT(macros->GetCount(), m);
        macros->SelectItem(m, false, false);
        Notify(L"itemclick", macros->GetItemAt(m));
    }

    // The simulated mouse on its cable, opened as the pages' device.
    void ConnectSim()
    {
        mouse = plenk::sim::DefaultWorld().mouse;
        if (!mouse->IsPlugged(plenk::sim::Face::Cable))
            mouse->Plug(plenk::sim::Face::Cable);
        if (!g_FeatureHandle) {
            g_FeatureHandle = plenk::hid::Open(mouse->CommandPath(plenk::sim::Face::Cable), 0xFF01, 1);
            openedHandle = true;
        }
        g_LinkOpen = 1;
        g_BleLinked = 0;
        if (page().linkType)
            *page().linkType = 1;
    }
    // The panel on the simulated mouse, whose pauses run on a fake clock until the test ends.
    void OpenPanelOnSim()
    {
        scopedClock = std::make_unique<plenk::ScopedClock>(fakeClock);
        OpenPanel();
        ConnectSim();
    }
    void TearDown() override
    {
        scopedClock.reset();
        MousePagesWindowTest::TearDown();
        if (openedHandle && g_FeatureHandle) {
            CloseHandle(g_FeatureHandle);
            g_FeatureHandle = nullptr;
        }
    }
    // The configuration as MouseConfig.json holds it now.
    MouseConfigRecord Saved()
    {
        MouseConfigRecord saved;
        saved.LoadMouseConfig(page().modelFolder);
        return saved;
    }

    std::shared_ptr<plenk::sim::SimMouse> mouse;
    bool openedHandle = false;
    plenk::FakeClock fakeClock;
    std::unique_ptr<plenk::ScopedClock> scopedClock;
};

TEST_F(MousePageHandlersTest, PanelShowsTheButtonsAssignment)
{
    OpenPanel();
    struct Case {
        int code;
        int tab;
    };
    const Case cases[] = {{1, 0}, {103, 1}, {29, 3}, {12, 4}, {24, 5}, {21, 6}, {270, 2}};
    for (const Case c : cases) {
        SCOPED_TRACE(c.code);
        Entry(3).code = c.code;
        ClickButton(3);
        EXPECT_TRUE(Find<CControlUI>(L"ver_mousekeysel")->IsVisible());
        EXPECT_FALSE(Find<CControlUI>(L"ver_mousehid")->IsVisible());
        EXPECT_EQ(page().selectedKeyIndex, 3);
        EXPECT_EQ(SelectedTab(), c.tab);
        EXPECT_EQ(dynamic_cast<CTabLayoutUI*>(Find<CControlUI>(L"MouseKey_switch"))->GetCurSel(), c.tab);
        if (const wchar_t* list = CMouseKeyPopup::ListForCode(c.code)) {
            auto* l = Find<CListUI>(list);
            ASSERT_GE(l->GetCurSel(), 0);
            EXPECT_EQ(CMouseKeyPopup::CodeFromItemName(l->GetItemAt(l->GetCurSel())->GetName()), c.code);
            EXPECT_EQ(l->GetItemAt(l->GetCurSel())->GetText(), page().record.GetFunctionText(c.code));
        } else {
            // Usage 14 (K): its key name shows in the record field.
            EXPECT_EQ(Find<CControlUI>(L"SetRecordKey")->GetText(), KeyNameFromScanCode(HidUsageToScanCode(14)));
        }
    }
    // A click on a mark selects its button too.
    Notify(L"click", L"btn_MouseKey_Mark4");
    EXPECT_EQ(page().selectedKeyIndex, 4);
    EXPECT_EQ(page().selectedKey, Find<CControlUI>(L"btn_MouseKey_Click4"));

    // Closing the panel brings the mouse back.
    Notify(L"click", L"btn_MouseKey_Cancel");
    EXPECT_FALSE(Find<CControlUI>(L"ver_mousekeysel")->IsVisible());
    EXPECT_TRUE(Find<CControlUI>(L"ver_mousehid")->IsVisible());
}

TEST_F(MousePageHandlersTest, TheLastLeftButtonKeepsItsFunction)
{
    OpenPanel();
    for (auto& [key, info] : page().record.buttonMaps[page().record.curporfile])
        info.code = key == L"btn_MouseKey_Click0" ? 1 : 3;
    ClickButton(0);
    ASSERT_EQ(SelectedTab(), 0);

    // Another tab, then an item of it: each refusal is told once and the old choice comes back.
    auto* media = Find<COptionUI>(L"opt_MouseKey_Media");
    Notify(L"click", media);
    media->Selected(true, false);
    Notify(L"selectchanged", media);
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(SelectedTab(), 0);
    ChooseItem(L"opt_MouseKey_Mouse", L"list_MouseKey_Mouse", 3);
    EXPECT_EQ(messages, 2);
    EXPECT_EQ(Entry(0).code, 1);
    auto* list = Find<CListUI>(L"list_MouseKey_Mouse");
    EXPECT_EQ(CMouseKeyPopup::CodeFromItemName(list->GetItemAt(list->GetCurSel())->GetName()), 1);
    EXPECT_TRUE(TakeApplies().empty());

    // With a second left button either may change.
    Entry(2).code = 1;
    ClickButton(0);
    ChooseItem(L"opt_MouseKey_Media", L"list_MouseKey_Media", 29);
    EXPECT_EQ(messages, 2);
    EXPECT_EQ(Entry(0).code, 29);
    EXPECT_EQ(Entry(0).text, page().record.GetFunctionText2(29));
}

TEST_F(MousePageHandlersTest, MacroAssignmentsMoveBindCounts)
{
    OpenPanel();
    FillStore();
    KeyAssignInfo& e = BindAndClick(5, 1, 0, 1);
    EXPECT_EQ(SelectedTab(), 2);
    EXPECT_EQ(Find<CControlUI>(L"btn_MouseKey_MacroGroupVal")->GetText(), L"Group 1");
    EXPECT_EQ(Find<CControlUI>(L"btn_MouseKey_MacroVal")->GetText(), L"Macro 10");

    // Macro 2 of group 1: the old macro's count drops, the new one's rises.
    ChooseMacro(1, 2);
    EXPECT_EQ(Find<CControlUI>(L"btn_MouseKey_MacroGroupVal")->GetText(), L"Group 1");
    EXPECT_EQ(e.code, 120);
    EXPECT_EQ(e.text, L"M:Macro 12");
    EXPECT_EQ(e.grpGuid, L"grp1");
    EXPECT_EQ(e.macGuid, L"mac12");
    EXPECT_EQ(Macro(1, 0).BindKeys, 0);
    EXPECT_EQ(Macro(1, 2).BindKeys, 1);

    // Macro 0 of group 0 while the old count is already 0: never below 0.
    Macro(1, 2).BindKeys = 0;
    ChooseMacro(0, 0);
    EXPECT_EQ(Find<CControlUI>(L"btn_MouseKey_MacroGroupVal")->GetText(), L"Group 0");
    EXPECT_EQ(e.macGuid, L"mac00");
    EXPECT_EQ(Macro(1, 2).BindKeys, 0);
    EXPECT_EQ(Macro(0, 0).BindKeys, 1);

    // A mouse function in place of the macro clears the ids.
    ChooseItem(L"opt_MouseKey_Mouse", L"list_MouseKey_Mouse", 4);
    EXPECT_EQ(e.code, 4);
    EXPECT_TRUE(e.grpGuid.IsEmpty());
    EXPECT_TRUE(e.macGuid.IsEmpty());
    EXPECT_EQ(Macro(0, 0).BindKeys, 0);

    // A button that held a key (code >= 260) moves no macro's count.
    Macro(0, 0).BindKeys = 5;
    e.code = 300;
    ClickButton(5);
    ChooseMacro(1, 1);
    EXPECT_EQ(e.macGuid, L"mac11");
    EXPECT_EQ(Macro(0, 0).BindKeys, 5);
    EXPECT_EQ(Macro(1, 1).BindKeys, 1);
}

TEST_F(MousePageHandlersTest, RecordedKeyIsAssignedAndCaptureAlwaysEnds)
{
    OpenPanel();
    FillStore();
    KeyAssignInfo& e = BindAndClick(6, 0, 1, 1);
    CMouseKeyPopup& popup = page().keyPopup;
    auto* field = Find<COptionUI>(L"SetRecordKey");

    // Recording runs while the field is on; Right Ctrl arrives as an extended key.
    Notify(L"click", field);
    field->Selected(true, false);
    Notify(L"selectchanged", field);
    EXPECT_TRUE(popup.IsRecording());
    Notify(L"WM_RecordKey", static_cast<CControlUI*>(nullptr), 0xE01D);
    EXPECT_EQ(field->GetText(), KeyNameFromScanCode(0xE01D));
    Notify(L"click", L"BtnRecordConfirm");
    EXPECT_FALSE(popup.IsRecording());
    EXPECT_FALSE(field->IsSelected());
    EXPECT_EQ(e.code, 256 + ScanCodeToHidUsage(0xE01D));
    EXPECT_EQ(e.text, KeyNameFromScanCode(0xE01D));
    EXPECT_TRUE(e.grpGuid.IsEmpty());
    EXPECT_TRUE(e.macGuid.IsEmpty());
    EXPECT_EQ(Macro(0, 1).BindKeys, 0);
    const auto posted = TakeApplies();

    // Every way out ends the capture: the panel's close, another button, the navigation, the
    // page going away.
    auto record = [&] {
        field->Selected(true, false);
        Notify(L"selectchanged", field);
        ASSERT_TRUE(popup.IsRecording());
    };
    record();
    Notify(L"click", L"btn_MouseKey_Cancel");
    EXPECT_FALSE(popup.IsRecording());
    ClickButton(6);
    record();
    ClickButton(7);
    EXPECT_FALSE(popup.IsRecording());
    record();
    auto* nav = Find<COptionUI>(L"btn_Mac");
    Notify(L"selectchanged", nav);
    EXPECT_FALSE(popup.IsRecording());
    record();
    page().EndKeyCapture();
    EXPECT_FALSE(popup.IsRecording());
    // Keys recorded while nothing records are not taken.
    const CDuiString before = field->GetText();
    Notify(L"WM_RecordKey", static_cast<CControlUI*>(nullptr), 0x1E);
    EXPECT_EQ(field->GetText(), before);

    // Without a bound button the panel changes nothing.
    popup.Init(nullptr, &page().record, &store, &PM(), hwnd, L"", L"", L"", L"");
    EXPECT_TRUE(popup.ApplySelection().IsEmpty());
}

TEST_F(MousePageHandlersTest, ChangesReachTheMouseAndTheFile)
{
    OpenPanelOnSim();
    CMouseConfigPage& pg = page();
    const int p = pg.currentProfile;
    TakeApplies();

    // A media key for button 3.
    ClickButton(3);
    ChooseItem(L"opt_MouseKey_Media", L"list_MouseKey_Media", 32);
    Notify(L"PopSetValue", static_cast<CControlUI*>(nullptr), 1, 1);
    EXPECT_EQ(Find<CControlUI>(L"btn_MouseKey_Click3")->GetText(), pg.record.GetFunctionText2(32));
    Apply();
    const int device = pg.record.keyMap[3] - 1;
    ASSERT_GE(device, 0);
    EXPECT_EQ(mouse->State().profiles[p].buttons[device], FixedButtonEntry(32));
    EXPECT_EQ(Saved().buttonMaps[p].at(L"btn_MouseKey_Click3").code, 32);

    // DPI level 2 takes another gear by the slider.
    auto* level2 = Find<COptionUI>(L"chk_MouseAdv_SelDPI2");
    level2->Selected(true, false);
    Notify(L"selectchanged", level2);
    EXPECT_EQ(pg.record.dpiProfiles[p].cruseldpi, 2);
    auto* slider = Find<CSliderUI>(L"btn_MouseAdv_DpiSlider");
    const int gear = pg.record.dpiProfiles[p].levels[2].gear == 7 ? 9 : 7;
    slider->SetValue(gear);
    Notify(L"movevaluechanged", slider);
    EXPECT_EQ(Find<CControlUI>(L"lab_MouseAdv_DpiSliderValue")->GetText(), pg.GetDpiText(gear));
    Notify(L"valuechanged", slider);
    Apply();
    EXPECT_EQ(mouse->State().DpiValue(p, 2), pg.record.feature.gearValue.at(gear));
    EXPECT_EQ(Saved().dpiProfiles[p].levels[2].gear, gear);

    // Its colour by the picker, which answers with "popcolor_ok".
    DWORD offered = 0;
    pg.openColourPicker = [&](DWORD colour) { offered = colour; };
    Notify(L"setfocus", L"btn_MouseAdv_Color2");
    EXPECT_EQ(offered, pg.record.dpiProfiles[p].levels[2].colour);
    EXPECT_EQ(pg.colourButtonName, L"btn_MouseAdv_Color2");
    Notify(L"popcolor_ok", static_cast<CControlUI*>(nullptr), 1, static_cast<LPARAM>(0xFF123456));
    EXPECT_EQ(Find<CControlUI>(L"btn_MouseAdv_Color2")->GetBkColor(), 0xFF123456u);
    Apply();
    const auto colours = mouse->State().profiles[p].dpiColours;
    EXPECT_EQ(std::vector<int>({colours[6], colours[7], colours[8]}), std::vector<int>({0x34, 0x12, 0x56}));
    EXPECT_EQ(Saved().dpiProfiles[p].levels[2].colour, 0xFF123456u);
    // Colour button names out of range, or without a digit, change nothing.
    for (const wchar_t* name : {L"btn_MouseAdv_Color9", L"btn_MouseAdv_Color", L"btn_MouseAdv_Color12", L"btn_MouseLed_ColVal7"}) {
        pg.colourButtonName = name;
        Notify(L"popcolor_ok", static_cast<CControlUI*>(nullptr), 1, static_cast<LPARAM>(0xFF00FF00));
        EXPECT_TRUE(TakeApplies().empty()) << plenk::ToUtf8(name);
    }
    EXPECT_EQ(pg.record.dpiProfiles[p].levels[2].colour, 0xFF123456u);

    // The report rate.
    auto* rate = Find<COptionUI>(L"btn_MouseAdv_UsbRate3");
    rate->Selected(true, false);
    Notify(L"selectchanged", rate);
    Apply();
    EXPECT_EQ(pg.record.dpiProfiles[p].rateusbvalue, 2);
    EXPECT_EQ(mouse->State().profiles[p].rate, CMouseCommandEncoder::ReportRateToInterval(2));
    EXPECT_EQ(Saved().dpiProfiles[p].rateusbvalue, 2);

    // The lighting mode. The skins have no lighting page yet: its mode combo is made here, as
    // the page's controls would hold it.
    auto* modes = new CComboUI;
    modes->SetName(L"btn_MouseLed_LedMode");
    for (int m = 0; m < MouseConfigRecord::kLedModesPerProfile; ++m) {
        auto* item = new CListLabelElementUI;
        item->SetText(std::to_wstring(m).c_str());
        modes->Add(item);
    }
    dynamic_cast<CContainerUI*>(Find<CControlUI>(L"mouse_bottom"))->Add(modes);
    int mode = -1;
    for (const auto& [m, code] : pg.record.feature.ledCodes) {
        if (m != pg.currentLedMode && code != mouse->State().profiles[p].lighting[0])
            mode = m;
    }
    ASSERT_GE(mode, 0);
    modes->SelectItem(mode, false, false);
    Notify(L"itemselect", modes, static_cast<WPARAM>(mode));
    EXPECT_EQ(pg.currentLedMode, mode);
    Apply();
    EXPECT_EQ(mouse->State().profiles[p].lighting[0], pg.record.feature.ledCodes.at(mode));
    EXPECT_EQ(Saved().ledModes[p * MouseConfigRecord::kLedModesPerProfile].curselmode, mode);
    // While the page fills the lighting controls itself, the combo's notification is no choice.
    pg.ledModeGuard = 1;
    modes->SelectItem(0, false, false);
    Notify(L"itemselect", modes, 0);
    pg.ledModeGuard = 0;
    EXPECT_EQ(pg.currentLedMode, mode);
    EXPECT_TRUE(TakeApplies().empty());

    // The profile combo while the pages are busy goes back and asks for nothing.
    auto* combo = Find<CComboUI>(L"btn_Mouse_SelProfile");
    ASSERT_EQ(combo->GetCurSel(), p);
    {
        CMouseConfigPage::BusyScope busy(pg);
        combo->SelectItem(2, false, false);
        Notify(L"itemselect", combo, 2);
        EXPECT_EQ(combo->GetCurSel(), p);
        EXPECT_EQ(pg.currentProfile, p);
    }
    EXPECT_TRUE(TakeApplies().empty());
    EXPECT_EQ(pg.profileSwitchPending, 0);

    // Idle, it switches the profile with a full synchronisation, and nothing else is asked for
    // until that run is over.
    combo->SelectItem(1, false, false);
    Notify(L"itemselect", combo, 1);
    slider->SetValue(3);
    Notify(L"valuechanged", slider);
    const auto posted = TakeApplies();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::make_pair(0x82, 1));
    for (const auto& [kind, profile] : posted)
        pg.RequestApply(kind, profile);
    Apply();
    EXPECT_EQ(mouse->State().activeProfile, 1);
    EXPECT_EQ(pg.profileSwitchPending, 0);

    // A deselection in an option group is no choice.
    level2->Selected(false, false);
    Find<COptionUI>(L"chk_MouseAdv_SelDPI0")->Selected(false, false);
    for (int k = 0; k < 8; ++k)
        Find<COptionUI>(L"chk_MouseAdv_SelDPI" + std::to_wstring(k))->Selected(false, false);
    const int before = pg.record.dpiProfiles[1].cruseldpi;
    Notify(L"selectchanged", level2);
    EXPECT_EQ(pg.record.dpiProfiles[1].cruseldpi, before);
    EXPECT_TRUE(TakeApplies().empty());
}

TEST_F(MousePageHandlersTest, ResetRestoresTheFilesAndSynchronisesEverything)
{
    OpenPanelOnSim();
    CMouseConfigPage& pg = page();
    // A Set.ini of this test's own.
    const fs::path ini = scratch / "Set.ini";
    {
        std::ofstream out(ini);
        out << "[Set]\nSleepTime=3\nPDTime=4\nLODHeight=0\n[Reset]\nSleepTime=12\nPDTime=25\nLODHeight=1\nMoveWakeEn=1\n";
    }
    pg.setIniPath = plenk::FromUtf8(ini.string());
    pg.record.dpiProfiles[pg.currentProfile].levels[0].gear = 2;
    pg.record.SaveMouseConfig(pg.modelFolder + L"/Config/MouseConfig.json");
    uint16_t stamps[4];
    std::copy(std::begin(pg.record.profileStamps), std::end(pg.record.profileStamps), stamps);
    const int runs = pg.m_runsFinished.load();

    MenuCmd cmd{};
    std::wcscpy(cmd.szName, L"Reset");
    Notify(L"MyMenuClick", Find<CControlUI>(L"btn_Mouse_More"), reinterpret_cast<WPARAM>(&cmd));
    Apply();

    auto setValue = [&](const wchar_t* key) {
        return GetPrivateProfileIntW(L"Set", key, -1, plenk::FromUtf8(ini.string()).c_str());
    };
    EXPECT_EQ(setValue(L"SleepTime"), 12);
    EXPECT_EQ(setValue(L"LODHeight"), 1);
    EXPECT_EQ(setValue(L"MoveWakeEn"), 1);
    EXPECT_EQ(setValue(L"PDTime"), 25) << "the settings window shows the power-down time the mouse gets";
    EXPECT_EQ(pg.record.PDTime, 25);
    EXPECT_EQ(ReadText(scratch / "model/Config/MouseConfig.json").empty(), false);
    EXPECT_EQ(Saved().dpiProfiles[pg.currentProfile].levels[0].gear,
              [&] {
                  MouseConfigRecord reset;
                  fs::copy_file(scratch / "model/Config/ResetMouseConfig.json", scratch / "reset/Config/MouseConfig.json",
                                (fs::create_directories(scratch / "reset/Config"), fs::copy_options::overwrite_existing));
                  reset.LoadMouseConfig(plenk::FromUtf8((scratch / "reset").string()));
                  return reset.dpiProfiles[pg.currentProfile].levels[0].gear;
              }());
    // New stamps for every slot, and a full synchronisation that wrote them to the mouse.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(pg.record.profileStamps[i], stamps[i]) << "slot " << i;
    EXPECT_GT(pg.m_runsFinished.load(), runs);
    EXPECT_EQ(mouse->State().stamps[pg.currentProfile], pg.record.profileStamps[pg.currentProfile]);
    EXPECT_EQ(pg.forceFullUpload, 0);
}

TEST_F(MousePageHandlersTest, KeySelectionPanelInBothSkins)
{
    for (const wchar_t* skin : {L"res_black", L"res_white"}) {
        SCOPED_TRACE(plenk::ToUtf8(skin));
        OpenPanel(skin);
        Entry(3).code = 32;
        ClickButton(3);
        PM().UpdateLayout();
        ASSERT_TRUE(PumpPosted());
        // Every list item shows a function text, none a resource key.
        for (const wchar_t* list : {L"list_MouseKey_Mouse", L"list_MouseKey_Media", L"list_MouseKey_Mode"}) {
            auto* l = Find<CListUI>(list);
            for (int i = 0; i < l->GetCount(); ++i)
                EXPECT_NE(l->GetItemAt(i)->GetText(), L"Unknown Key") << plenk::ToUtf8(l->GetItemAt(i)->GetName().str());
        }
        const RECT panel = Find<CControlUI>(L"ver_mousekeysel")->GetPos();
        const RECT list = Find<CControlUI>(L"list_MouseKey_Media")->GetPos();
        EXPECT_GT(list.right - list.left, 300);
        EXPECT_LE(list.bottom, panel.bottom);
        SaveAndClose("keysel_media_" + plenk::ToUtf8(skin) + ".png");

        OpenPanel(skin);
        FillStore();
        Entry(5).code = 120;
        Entry(5).grpGuid = L"grp1";
        Entry(5).macGuid = L"mac11";
        ClickButton(5);
        PM().UpdateLayout();
        ASSERT_TRUE(PumpPosted());
        SaveAndClose("keysel_macro_" + plenk::ToUtf8(skin) + ".png");
    }
}

} // namespace

namespace {

// The single-colour choice of the lighting page: the chosen slot is switched on, and in the
// single-colour mode the slot chosen before is switched off, unless it is the same slot.
TEST_F(MousePageHandlersTest, SingleColourChoiceKeepsOneSlotOn)
{
    OpenPanel();
    CMouseConfigPage& pg = page();
    const int p = pg.currentProfile;
    struct Case {
        const char* name;
        int mode;
        int storedSlot;
        int chosen;
        std::array<int, 7> enabledBefore;
        std::array<int, 7> enabledAfter;
        int storedAfter;
    };
    const Case cases[] = {
        {"the stored slot again stays on", 0, 2, 2, {0, 0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0}, 2},
        {"another slot takes over", 0, 2, 4, {0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0}, 4},
        {"another mode only adds the slot", 2, 2, 3, {1, 0, 1, 0, 0, 0, 0}, {1, 0, 1, 1, 0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WaitQuiet()) << "the run of the case before has ended";
        pg.currentLedMode = c.mode;
        pg.record.singleColourSlots[0] = pg.record.singleColourSlots[1] = c.storedSlot;
        LedModeInfo& led = pg.record.ledModes[p * MouseConfigRecord::kLedModesPerProfile + c.mode];
        for (int k = 0; k < 7; ++k)
            led.colours[k].enabled = c.enabledBefore[k];
        TakeApplies();
        auto* option = Find<COptionUI>((L"opt_MouseLed_Single" + std::to_wstring(c.chosen)).c_str());
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->GetGroup(), CDuiString(L"SingleColorGroup"));
        option->Selected(true, false);
        Notify(L"selectchanged", option);
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(led.colours[k].enabled, c.enabledAfter[k]) << "slot " << k;
        EXPECT_EQ(pg.record.singleColourSlots[0], c.storedAfter);
        const auto posted = TakeApplies();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0], std::make_pair(9, p));
        option->Selected(false, false);
    }
}

// Key recording stops when another mouse page is chosen (the window's own ways out are in
// KeyCaptureOnTheProgram below).
TEST_F(MousePageHandlersTest, KeyCaptureEndsWhenThePageGoesAway)
{
    OpenPanel();
    ClickButton(6);
    CMouseKeyPopup& popup = page().keyPopup;
    auto* field = Find<COptionUI>(L"SetRecordKey");
    // The mouse pages' own bar: another page closes the panel and ends the recording.
    field->Selected(true, false);
    Notify(L"selectchanged", field);
    ASSERT_TRUE(popup.IsRecording());
    ASSERT_TRUE(Find<CControlUI>(L"ver_mousekeysel")->IsVisible());
    auto* lighting = Find<COptionUI>(L"opt_MousePage_Light");
    lighting->Selected(true, false);
    Notify(L"selectchanged", lighting);
    EXPECT_FALSE(popup.IsRecording());
    EXPECT_FALSE(Find<CControlUI>(L"ver_mousekeysel")->IsVisible());
}

// The Apply button while a run is under way starts no second worker: the request is kept and
// runs once the first run has ended.
TEST_F(MousePageHandlersTest, ApplyDuringARunIsKeptForAfterIt)
{
    OpenPanelOnSim();
    CMouseConfigPage& pg = page();
    const int runs = pg.m_runsFinished.load();
    pg.StartApply(1);
    ASSERT_TRUE(pg.busy.workerRunning.load());
    pg.settingKind = 6;
    auto* apply = Find<CButtonUI>(L"btn_Mouse_Apply");
    ASSERT_NE(apply, nullptr);
    Notify(L"click", apply);
    EXPECT_TRUE(pg.HasDeferred()) << "the request waits for the run";
    Apply();
    EXPECT_EQ(pg.m_runsFinished.load(), runs + 2) << "the full run, then the kept request";
    EXPECT_FALSE(pg.HasDeferred());
}

} // namespace

namespace {

// Key recording of the assignment panel on the program started as main() does: it stops when
// another window takes the keyboard or the window hides.
class KeyCaptureOnTheProgram : public plenktest::ProgramStartWindow {};

TEST_F(KeyCaptureOnTheProgram, EndsWhenTheWindowLosesTheKeyboardOrHides)
{
    Start();
    ASSERT_TRUE(PumpUntil([&] { return g_MouseOnline != 0; }, 30s)) << "the mouse is found";
    Click(L"btn_MouseKey_Click6");
    ASSERT_TRUE(Find(L"ver_mousekeysel")->IsVisible()) << "the assignment panel opens";
    Click(L"opt_KBSet_Macro");
    const std::pair<UINT, WPARAM> ways[] = {{WM_ACTIVATE, WA_INACTIVE}, {WM_SHOWWINDOW, 0}};
    for (const auto& [message, wParam] : ways) {
        SCOPED_TRACE(message);
        Click(L"SetRecordKey");
        ASSERT_TRUE(wnd->MousePages().keyPopup.IsRecording()) << "the record field records";
        // What the window system delivers when another window takes the keyboard, or the
        // window hides.
        ::SendMessageW(hwnd, message, wParam, 0);
        EXPECT_FALSE(wnd->MousePages().keyPopup.IsRecording());
        const CDuiString before = Find(L"SetRecordKey")->GetText();
        PressKey(Qt::Key_G, QStringLiteral("g"), 42); // evdev 34 + 8: the G key
        EXPECT_EQ(Find(L"SetRecordKey")->GetText(), before) << "a key pressed now is not taken";
    }
}

} // namespace
