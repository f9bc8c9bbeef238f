// The mouse holds what the window shows, on every link: the program started as main() starts it
// on the simulated mouse's cable, receiver or Bluetooth LE face, driven through its controls
// (start-up, one change on each page, a profile change, Reset, an import), and after each step
// the active profile that sim/ stores is compared, field by field, with what the window shows
// and the record holds.
#include "shell/ProgramStartWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

#include "device/ButtonEncoding.h"
#include "device/CustomMessages.h"
#include "device/DeviceRequest.h"
#include "device/MouseCommandEncoder.h"
#include "common/WriterGate.h"
#include "device/records/MouseConfigRecord.h"
#include "dui/UIFileDialog.h"
#include "macro/MacroListFile.h"
#include "macro/MacroStore.h"
#include "platform/win/Ini.h"

namespace {

using namespace std::chrono_literals;
using plenk::sim::Face;
using plenktest::ProgramStartWindow;

const char* FaceName(Face face)
{
    switch (face) {
    case Face::Cable: return "cable";
    case Face::Receiver: return "receiver";
    case Face::Ble: return "Bluetooth LE";
    }
    return "?";
}

// Three values of one field that must agree; "-" where a side does not show the field.
struct Field {
    std::string name;
    std::string mouse, window, record;
};

std::string Hex(uint32_t v)
{
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}

std::string HexBytes(const uint8_t* bytes, size_t n)
{
    std::ostringstream s;
    s << std::hex;
    for (size_t k = 0; k < n; ++k)
        s << (k ? " " : "") << static_cast<int>(bytes[k]);
    return s.str();
}

class MouseHoldsWhatTheWindowShows : public ProgramStartWindow, public ::testing::WithParamInterface<Face> {
protected:
    void SetUp() override
    {
        ProgramStartWindow::SetUp();
        if (IsSkipped())
            return;
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        if (GetParam() != Face::Cable) {
            mouse.Unplug(Face::Cable);
            mouse.Plug(GetParam());
        }
    }
    void TearDown() override
    {
        SetFileDialogHandler(nullptr);
        ProgramStartWindow::TearDown();
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        if (GetParam() != Face::Cable)
            mouse.Unplug(GetParam());
    }

    const CMouseConfigPage& Pages() { return wnd->MousePages(); }

    // Waits until the runs of the last step, and those asked for meanwhile, have ended and the
    // pages are free.
    void Settle() { ASSERT_TRUE(WaitProgramIdle()); }
    void StartAndSettle()
    {
        g_MouseOnline = 0;
        g_BleLinked = 0;
        Start();
        ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0 || g_BleLinked != 0; }, 20s))
            << "the mouse is found";
        Settle();
    }
    // Pumps until the gate holds (or has let through) a write of MouseConfig.json: the run that
    // wrote to the mouse now waits for its file.
    static bool WaitForConfigWrite(testfiles::WriterGate& gate)
    {
        return plenktest::PumpUntil(
            [&] {
                for (const std::string& name : gate.Written())
                    if (name == "MouseConfig.json")
                        return true;
                return false;
            },
            20s);
    }
    // The stamp of a profile slot in the model's capability file.
    int StoredStamp(int slot)
    {
        const std::wstring ini = plenk::FromUtf8((ModelConfig() / "DeviceFeature.ini").string());
        return static_cast<int>(
            GetPrivateProfileIntW(L"RANDOM", (L"Profile" + std::to_wstring(slot)).c_str(), -1, ini.c_str()));
    }
    // Brings the settings window up on its mouse page and runs body inside its loop.
    void InSettingsWindow(const std::function<void(WindowImplBase&)>& body)
    {
        EXPECT_TRUE(WhileModal(
            L"setting", [&] { Click(L"btn_set"); },
            [&](WindowImplBase& setting) {
                ClickIn(setting.GetPM(), L"opt_more");
                ASSERT_TRUE(plenktest::PumpUntil([&] { return IsShownIn(setting, L"Edit_Sleep_Time"); }, 20s))
                    << "the settings window's mouse page shows";
                body(setting);
            }));
    }

    bool Shown(const wchar_t* name) { return IsShownIn(*wnd, name); }
    // The control of that name is shown in that window: it and every container around it.
    static bool IsShownIn(WindowImplBase& window, const wchar_t* name)
    {
        CControlUI* c = window.GetPM().FindControl(name);
        if (!c || !c->IsVisible())
            return false;
        for (CControlUI* p = c->GetParent(); p; p = p->GetParent())
            if (!p->IsVisible())
                return false;
        return true;
    }
    // A click on a slider at the place of value.
    void SlideTo(const wchar_t* name, int value)
    {
        auto* slider = dynamic_cast<CSliderUI*>(Find(name));
        ASSERT_NE(slider, nullptr) << plenk::ToUtf8(name);
        const RECT r = slider->GetPos();
        const int travel = (r.right - r.left) - 16;
        const int x = r.left + 8 + travel * (value - slider->GetMinValue()) / (slider->GetMaxValue() - slider->GetMinValue());
        ClickAt(POINT{x, (r.top + r.bottom) / 2});
        ASSERT_EQ(slider->GetValue(), value) << plenk::ToUtf8(name);
    }
    // Exports the configuration to a file of the program folder, changes it with edit and
    // imports it again, through the menu and the file dialog.
    void ExportEditImport(const std::string& name, const std::function<void(nlohmann::json&)>& edit)
    {
        const std::filesystem::path file = folder / name;
        SetFileDialogHandler([file](const FileDialogRequest&) { return CDuiString(plenk::FromUtf8(file.string())); });
        Click(L"btn_Mouse_More");
        ClickMenuItem(L"Export");
        ASSERT_TRUE(plenktest::PumpUntil([&] { return std::filesystem::exists(file); }, 30s));
        nlohmann::json doc = nlohmann::json::parse(plenktest::ReadText(file));
        edit(doc);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << doc.dump(4);
        Click(L"btn_Mouse_More");
        ClickMenuItem(L"Import");
        Settle();
    }
    // The device macro image a button's function uploads, as the record and the library name it
    // (empty for the fire key, whose delays follow its slider, and for a macro the library lacks).
    std::vector<uint8_t> MacroImageOf(int code, const KeyAssignInfo& assign)
    {
        const auto list = [&](const char* file) {
            return LoadMacroListFile(CDuiString(plenk::FromUtf8((folder / "res" / "MouseVand" / file).string())));
        };
        if (IsLibraryMacroCode(code)) {
            CMacroStore* store = Pages().macroStore;
            if (!store)
                return {};
            auto lock = store->Lock();
            const MacroRecord* found = nullptr;
            for (const MacroGroupRecord& g : store->groups)
                for (const MacroRecord& m : g.macros)
                    if (g.GrpGuid == assign.grpGuid && m.MacroGuid == assign.macGuid)
                        found = &m;
            return found && found->steps.num > 0 ? PackMacroImage(TranslateMacroStepCodes(found->steps))
                                                 : std::vector<uint8_t>{};
        }
        if (code >= FunctionCodeShortcutFirst) {
            const std::vector<MacroRecord> shortcuts = list("ShortCutMac.json");
            const size_t k = static_cast<size_t>(code - FunctionCodeShortcutFirst);
            return k < shortcuts.size() ? PackMacroImage(shortcuts[k].steps) : std::vector<uint8_t>{};
        }
        const std::vector<MacroRecord> special = list("OtherKeyMac.json");
        if (code == FunctionCodeFire || special.size() < 2)
            return {};
        return PackMacroImage(code == FunctionCodeBuiltinMacroFirst ? special[0].steps
                                                                    : TranslateMacroStepCodes(special[1].steps));
    }
    int SetIniNumber(const wchar_t* key)
    {
        const std::wstring ini = plenk::FromUtf8((folder / "res" / "Set.ini").string());
        return static_cast<int>(GetPrivateProfileIntW(L"Set", key, 0, ini.c_str()));
    }

    // Every field of the active profile: what the mouse holds, what the window shows and what
    // the record holds. A field that differs is named, with the step and the link.
    void Check(const std::string& step)
    {
        SCOPED_TRACE(step);
        const plenk::sim::MouseState m = Mouse();
        const CMouseConfigPage& pages = Pages();
        const MouseConfigRecord& rec = pages.record;
        std::vector<Field> fields;
        auto add = [&](std::string name, std::string mouse, std::string window, std::string record) {
            fields.push_back({std::move(name), std::move(mouse), std::move(window), std::move(record)});
        };
        auto num = [](long long v) { return std::to_string(v); };

        const int p = pages.currentProfile;
        auto* profileCombo = dynamic_cast<CComboUI*>(Find(L"btn_Mouse_SelProfile"));
        add("profile", num(m.activeProfile), profileCombo ? num(profileCombo->GetCurSel()) : "-", num(p));
        ASSERT_TRUE(p >= 0 && p < MouseConfigRecord::kProfiles);
        const plenk::sim::ProfileState& mp = m.profiles[m.activeProfile % plenk::sim::kProfiles];

        // Buttons: every UI button of the model, the extra ones included.
        std::map<int, int> slotOwners; // macro slot -> the button whose entry names it
        for (int i = 0; i < rec.KeyNum; ++i) {
            const CDuiString name = CDuiString::Formatted(L"btn_MouseKey_Click%d", i);
            const auto& map = rec.buttonMaps[static_cast<size_t>(p)];
            const auto it = map.find(name);
            const int code = it != map.end() ? it->second.code : rec.keyDefault[i];
            const std::string label = "button " + std::to_string(i);
            if (it != map.end() && Find(name.str()))
                add(label + " text", "-", plenk::ToUtf8(Find(name.str())->GetText().str()), plenk::ToUtf8(it->second.text.str()));
            const int device = rec.keyMap[i] - 1;
            const std::array<uint8_t, 4>* entry = nullptr;
            if (device >= 0 && device < plenk::sim::kButtons)
                entry = &mp.buttons[static_cast<size_t>(device)];
            else if (device == 18 || device == 19)
                entry = &mp.extraButtons[static_cast<size_t>(device - 18)];
            if (!entry)
                continue;
            if (IsLibraryMacroCode(code) || IsBuiltinMacroCode(code)) {
                add(label + " entry type", num((*entry)[0]), "-", num(BtnFnMacro));
                // The macro the button plays: the slot its entry names holds the button's own
                // macro, and no other button of the profile points there.
                const std::vector<uint8_t> want =
                    it != map.end() ? MacroImageOf(code, it->second) : std::vector<uint8_t>{};
                if (const auto* image = mp.MacroOf(*entry); image && !want.empty()) {
                    const size_t length = std::min<size_t>(4 + ((*image)[2] | (*image)[3] << 8), image->size());
                    add(label + " macro", HexBytes(image->data(), length), "-", HexBytes(want.data(), want.size()));
                } else if (!want.empty()) {
                    add(label + " macro", "none", "-", HexBytes(want.data(), want.size()));
                }
                const auto [owner, first] = slotOwners.emplace((*entry)[2], i);
                if (!first)
                    add(label + " macro slot", num((*entry)[2]), "-",
                        "not button " + std::to_string(owner->second) + "'s");
            } else {
                const ButtonEntry want = FixedButtonEntry(code);
                add(label + " entry", Hex((*entry)[0] << 24 | (*entry)[1] << 16 | (*entry)[2] << 8 | (*entry)[3]), "-",
                    Hex(want[0] << 24 | want[1] << 16 | want[2] << 8 | want[3]));
            }
        }

        // DPI levels: in use, value, code, colour; the current level.
        const DpiProfileInfo& dpi = rec.dpiProfiles[p];
        const unsigned codes = mp.dpi[18] | mp.dpi[19] << 8;
        for (int j = 0; j < MouseConfigRecord::kDpiLevels && j < static_cast<int>(dpi.levels.size()); ++j) {
            const DpiLevelInfo& level = dpi.levels[static_cast<size_t>(j)];
            const std::string label = "DPI level " + std::to_string(j);
            auto* enable = dynamic_cast<CCheckBoxUI*>(Find(CDuiString::Formatted(L"chk_MouseAdv_PDIEn%d", j).str()));
            add(label + " in use", num((mp.dpi[0] >> j) & 1), enable ? num(enable->GetCheck() ? 1 : 0) : "-", num(level.enabled ? 1 : 0));
            const int gear = level.gear == 0 ? 1 : level.gear;
            const auto value = rec.feature.gearValue.find(gear);
            const auto code = rec.feature.gearCode.find(gear);
            const std::wstring option = CDuiString::Formatted(L"chk_MouseAdv_SelDPI%d", j).str();
            std::string shownValue = "-";
            if (Shown(option.c_str()) && level.enabled)
                shownValue = num(std::wcstol(Find(option)->GetText().GetData(), nullptr, 10));
            add(label + " value", num(m.DpiValue(m.activeProfile % plenk::sim::kProfiles, j)), shownValue,
                value != rec.feature.gearValue.end() ? num(value->second) : "none");
            add(label + " code", num((codes >> (2 * j)) & 3), "-", code != rec.feature.gearCode.end() ? num(code->second & 3) : "none");
            const uint32_t mouseColour = 0xFF000000u | mp.dpiColours[3 * j + 1] << 16 | mp.dpiColours[3 * j] << 8 | mp.dpiColours[3 * j + 2];
            auto* colour = dynamic_cast<CButtonUI*>(Find(CDuiString::Formatted(L"btn_MouseAdv_Color%d", j).str()));
            add(label + " colour", Hex(mouseColour), colour ? Hex(colour->GetBkColor() | 0xFF000000u) : "-", Hex(level.colour | 0xFF000000u));
        }
        int shownLevel = -1;
        if (CStdPtrArray* group = PM().GetOptionGroup(L"MouseDPIOption"))
            for (int k = 0; k < group->GetSize(); ++k)
                if (static_cast<COptionUI*>(group->GetAt(k))->IsSelected())
                    shownLevel = k;
        add("current DPI level", num(mp.dpi[1] - 1), num(shownLevel), num(dpi.cruseldpi));

        // Report rate, where the link carries it (the options show then).
        if (Shown(L"btn_MouseAdv_UsbRate1")) {
            std::string shown = "none";
            for (int n = 1; n <= 4; ++n) {
                auto* o = dynamic_cast<COptionUI*>(Find(L"btn_MouseAdv_UsbRate" + std::to_wstring(n)));
                if (o && o->IsSelected())
                    shown = num(1000 / std::max(1L, std::wcstol(o->GetText().GetData(), nullptr, 10)));
            }
            add("report rate", num(mp.rate), shown, num(CMouseCommandEncoder::ReportRateToInterval(dpi.rateusbvalue)));
        }

        // Lighting: the mode with its power-saving bit, and the values of the mode.
        const int mode = rec.ledModes[p * MouseConfigRecord::kLedModesPerProfile].curselmode;
        auto* modeCombo = dynamic_cast<CComboUI*>(Find(L"btn_MouseLed_LedMode"));
        const auto modeCode = rec.feature.ledCodes.find(mode);
        add("lighting mode", Hex(mp.lighting[0] & 0xBF), "-", modeCode != rec.feature.ledCodes.end() ? Hex(modeCode->second & 0xBF) : "none");
        add("lighting mode shown", "-", modeCombo ? num(modeCombo->GetCurSel()) : "-", num(mode));
        auto* savePower = dynamic_cast<COptionUI*>(Find(L"intell_save_power"));
        add("power saving", num((mp.lighting[0] >> 6) & 1), savePower ? num(savePower->IsSelected() ? 1 : 0) : "-",
            num(rec.SavePowerSelect ? 1 : 0));
        const int number = mp.lighting[0] & 0x3F;
        if (mode >= 0 && mode < MouseConfigRecord::kLedModesPerProfile && number >= 1 && number <= 8) {
            const LedModeInfo& led = rec.ledModes[p * MouseConfigRecord::kLedModesPerProfile + mode];
            const uint8_t* block = mp.lighting.data() + 25 * number;
            auto slider = [&](const wchar_t* name) {
                auto* s = dynamic_cast<CSliderUI*>(Find(name));
                return s && Shown(name) ? num(s->GetValue()) : std::string("-");
            };
            add("lighting speed", num(block[0]), slider(L"slider_MouseLed_SpeedVal"), num(led.frequencyvalue));
            add("lighting direction", num(block[1]), "-", num(led.directionsel));
            const std::string bright = slider(L"slider_MouseLed_BrightVal");
            add("lighting brightness", num(6 - block[2]), bright, num(led.brightnessvalue));
            for (int j = 0; j < MouseConfigRecord::kLedColours && j < static_cast<int>(led.colours.size()); ++j) {
                const std::string label = "lighting colour " + std::to_string(j);
                auto* enable = dynamic_cast<CCheckBoxUI*>(Find(CDuiString::Formatted(L"chk_MouseLed_ColEn%d", j).str()));
                const bool shown = enable && Shown(CDuiString::Formatted(L"chk_MouseLed_ColEn%d", j).GetData());
                add(label + " in use", num((block[3] >> j) & 1), shown ? num(enable->GetCheck() ? 1 : 0) : "-",
                    num(led.colours[static_cast<size_t>(j)].enabled ? 1 : 0));
                const uint32_t mouseColour = 0xFF000000u | block[5 + 3 * j] << 16 | block[4 + 3 * j] << 8 | block[6 + 3 * j];
                add(label, Hex(mouseColour), "-", Hex(led.colours[static_cast<size_t>(j)].colour | 0xFF000000u));
            }
        }

        // Power and sensor options.
        const std::string sleepShown = Find(L"Value_Sleep_Time") ? plenk::ToUtf8(Find(L"Value_Sleep_Time")->GetText().str()) : "-";
        add("sleep time (min)", num(m.sleepSeconds / 60) + (m.sleepSeconds % 60 ? "+" : ""), sleepShown, num(rec.SleepTime));
        // The settings window shows the power-down time of the preferences, held to its slider's
        // range.
        add("power-down time (min)", num(m.powerDownSeconds / 60) + (m.powerDownSeconds % 60 ? "+" : ""),
            num(std::clamp(SetIniNumber(L"PDTime"), 1, 30)), num(rec.PDTime));
        auto option = [&](const wchar_t* name, int recordValue) {
            auto* o = dynamic_cast<COptionUI*>(Find(name));
            return o && Shown(name) ? (o->IsSelected() ? 1 : 0) : recordValue;
        };
        const int shownFlags = option(L"StraightLineCorrection", rec.StraightLineCorrectEn) + 2 * option(L"RippleControlEn", rec.RippleCtrlEn)
                               + 128 * option(L"SmoothLineOption", rec.SmoothLineEn);
        add("sensor options", num(m.sensorFlags), num(shownFlags),
            num((rec.StraightLineCorrectEn + 2 * rec.RippleCtrlEn + 128 * rec.SmoothLineEn) & 0xFF));
        add("move to wake", num(m.moveWake), num(option(L"MoveWakeOption", rec.MoveWakeEn)), num(rec.MoveWakeEn));

        std::string differences;
        for (const Field& f : fields) {
            if ((f.mouse != "-" && f.mouse != f.record) || (f.window != "-" && f.window != f.record))
                differences += "\n  " + f.name + ": mouse " + f.mouse + ", window " + f.window + ", record " + f.record;
        }
        EXPECT_TRUE(differences.empty()) << "over the " << FaceName(GetParam()) << " link, after " << step << ":" << differences;
    }
};

TEST_P(MouseHoldsWhatTheWindowShows, AfterEveryStep)
{
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0 || g_BleLinked != 0; }, 20s)) << "the mouse is found";
    Settle();
    Check("start-up");

    // The button page: a plain button and the extra button get a function each.
    for (const auto& [button, category, item] : {std::tuple{3, L"opt_MouseKey_Media", L"ItemValue36_Mute"},
                                                 std::tuple{12, L"opt_MouseKey_Mouse", L"ItemValue4_Backward"}}) {
        Click(L"btn_MouseKey_Click" + std::to_wstring(button));
        Click(category);
        Click(item);
        Settle();
        Click(L"btn_MouseKey_Cancel");
        Check("button " + std::to_string(button) + " assigned");
    }

    // The DPI page: another current level, then another report rate where the link has one.
    const int level = Pages().record.dpiProfiles[Pages().currentProfile].cruseldpi == 2 ? 1 : 2;
    Click(L"chk_MouseAdv_SelDPI" + std::to_wstring(level));
    Settle();
    Check("a DPI level chosen");
    if (Shown(L"btn_MouseAdv_UsbRate2")) {
        Click(L"btn_MouseAdv_UsbRate2");
        Settle();
        Check("a report rate chosen");
    }

    // The lighting page: another mode that has values of its own, and its brightness.
    Click(L"opt_MousePage_Light");
    auto* modes = dynamic_cast<CComboUI*>(Find(L"btn_MouseLed_LedMode"));
    ASSERT_NE(modes, nullptr);
    int mode = -1;
    for (int i = 0; i < modes->GetCount() && mode < 0; ++i) {
        const auto code = Pages().record.feature.ledCodes.find(i);
        const int number = code != Pages().record.feature.ledCodes.end() ? (code->second & 0x3F) : 0;
        if (i != modes->GetCurSel() && modes->GetItemAt(i)->IsVisible() && number >= 1 && number <= 8)
            mode = i;
    }
    ASSERT_GE(mode, 0) << "a lighting mode to choose";
    ChooseInCombo(L"btn_MouseLed_LedMode", mode);
    Settle();
    if (Shown(L"slider_MouseLed_BrightVal")) {
        auto* bright = dynamic_cast<CSliderUI*>(Find(L"slider_MouseLed_BrightVal"));
        SlideTo(L"slider_MouseLed_BrightVal", bright->GetValue() == bright->GetMinValue() ? bright->GetMaxValue() : bright->GetMinValue());
        Settle();
    }
    Check("the lighting changed");

    // The power page: the sleep time, move to wake and a sensor option.
    Click(L"opt_MousePage_Power");
    SlideTo(L"Slider_Sleep_Time", 20);
    Settle();
    Click(L"MoveWakeOption");
    Settle();
    if (Shown(L"StraightLineCorrection")) {
        Click(L"StraightLineCorrection");
        Settle();
    }
    Check("the power and sensor options changed");

    // The settings window: the power-down time.
    EXPECT_TRUE(WhileModal(L"setting", [&] { Click(L"btn_set"); },
                           [&](WindowImplBase& setting) {
                               auto centre = [](CControlUI* c) {
                                   const RECT r = c->GetPos();
                                   return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                               };
                               CControlUI* page = setting.GetPM().FindControl(L"opt_more");
                               ASSERT_NE(page, nullptr);
                               ClickAt(centre(page), setting.GetPM().GetPaintWindow());
                               ASSERT_TRUE(
                                   plenktest::PumpUntil([&] { return IsShownIn(setting, L"Slider_PD_Time"); }, 20s))
                                   << "the settings window's mouse page shows";
                               auto* slider = dynamic_cast<CSliderUI*>(setting.GetPM().FindControl(L"Slider_PD_Time"));
                               ASSERT_NE(slider, nullptr);
                               const int value = slider->GetValue() == 20 ? 25 : 20;
                               const RECT r = slider->GetPos();
                               const int travel = (r.right - r.left) - 16;
                               const int x = r.left + 8 + travel * (value - slider->GetMinValue()) / (slider->GetMaxValue() - slider->GetMinValue());
                               ClickAt(POINT{x, (r.top + r.bottom) / 2}, setting.GetPM().GetPaintWindow());
                               EXPECT_EQ(slider->GetValue(), value);
                               plenktest::PumpUntil([&] { return Pages().record.PDTime == value; }, 10s);
                           }));
    Settle();
    Check("the power-down time changed");

    // Another profile.
    Click(L"opt_MousePage_Keys");
    ChooseInCombo(L"btn_Mouse_SelProfile", Pages().currentProfile == 1 ? 2 : 1);
    Settle();
    Check("a profile change");

    // Reset.
    Click(L"btn_Mouse_More");
    ClickMenuItem(L"Reset");
    Settle();
    Check("Reset");

    // An import of a configuration saved before with another function on button 4.
    ExportEditImport("mine.Mouse.Config", [](nlohmann::json& doc) {
        for (auto& code : doc["mouseconfig"]["mousekey"]["btn_MouseKey_Click4"])
            code = 5; // forward
    });
    EXPECT_EQ(Pages().record.buttonMaps[static_cast<size_t>(Pages().currentProfile)].at(L"btn_MouseKey_Click4").code, 5)
        << "imported";
    Check("an import");
}

// Changes made while a run waits for its file (the disk holds the write back) are written when
// the run ends, and saved: a burst of DPI levels and report rates, then the lighting brightness.
TEST_P(MouseHoldsWhatTheWindowShows, ChangesMadeDuringARunFollowIt)
{
    StartAndSettle();
    {
        testfiles::WriterGate gate(true, false, "MouseConfig.json");
        Click(L"chk_MouseAdv_SelDPI1");
        ASSERT_TRUE(WaitForConfigWrite(gate)) << "the run waits for its file";
        ASSERT_TRUE(Pages().busy.IsBusy());
        const bool rates = Shown(L"btn_MouseAdv_UsbRate2");
        for (int i = 0; i < 6; ++i) {
            Click(L"chk_MouseAdv_SelDPI" + std::to_wstring(i % 2 ? 3 : 2));
            if (rates)
                Click(L"btn_MouseAdv_UsbRate" + std::to_wstring(i % 2 ? 4 : 3));
        }
        gate.Release();
        Settle();
    }
    Check("a burst of changes during a run");
    // The file holds what the window shows.
    const nlohmann::json doc = nlohmann::json::parse(plenktest::ReadText(ModelConfig() / "MouseConfig.json"));
    const int p = Pages().currentProfile;
    const auto& profile = doc["mouseconfig"]["mouseadv"][p];
    EXPECT_EQ(profile["cruseldpi"].get<int>(), Pages().record.dpiProfiles[p].cruseldpi)
        << "MouseConfig.json after the burst";
    EXPECT_EQ(profile["rateusbvalue"].get<int>(), Pages().record.dpiProfiles[p].rateusbvalue)
        << "MouseConfig.json after the burst";
}

// The settings window: a typed sleep time, then a sensor option clicked while the sleep time's
// run is under way. Both reach the mouse; leaving the edit sends nothing more.
TEST_P(MouseHoldsWhatTheWindowShows, ASettingsWindowChangeDuringARunFollowsIt)
{
    StartAndSettle();
    const bool straightLineBefore = Pages().record.StraightLineCorrectEn != 0;
    {
        testfiles::WriterGate gate(true, false, "MouseConfig.json");
        InSettingsWindow([&](WindowImplBase& setting) {
            CPaintManagerUI& pm = setting.GetPM();
            auto* edit = dynamic_cast<CEditUI*>(pm.FindControl(L"Edit_Sleep_Time"));
            ASSERT_NE(edit, nullptr);
            const int sleep = edit->GetText() == CDuiString(L"17") ? 23 : 17;
            ClickIn(pm, L"Edit_Sleep_Time");
            QLineEdit* typing = edit->GetNativeEdit();
            ASSERT_NE(typing, nullptr) << "the edit takes the keyboard";
            typing->selectAll();
            for (const QChar ch : QString::number(sleep)) {
                for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent key(type, ch.unicode(), Qt::NoModifier, QString(ch));
                    QApplication::sendEvent(typing, &key);
                }
            }
            PressKey(Qt::Key_Return);
            ASSERT_TRUE(WaitForConfigWrite(gate)) << "the sleep time's run waits for its file";
            const int runs = Pages().m_runsFinished.load();
            // The click moves the focus out of the edit (no change: nothing is sent), and the
            // option's change comes while the run is busy.
            ASSERT_TRUE(pm.FindControl(L"StraightLineCorrection")
                        && pm.FindControl(L"StraightLineCorrection")->IsVisible());
            ClickIn(pm, L"StraightLineCorrection");
            EXPECT_EQ(SetIniNumber(L"StraightLineCorrectEn"), straightLineBefore ? 0 : 1);
            gate.Release();
            ASSERT_TRUE(WaitProgramIdle());
            EXPECT_EQ(Pages().m_runsFinished.load(), runs + 2)
                << "the sleep time's run, then the option's: no run for the edit left";
            EXPECT_EQ(Mouse().sleepSeconds, sleep * 60);
        });
        Settle();
    }
    EXPECT_EQ(Pages().record.StraightLineCorrectEn != 0, !straightLineBefore);
    Check("a settings window change during a run");
}

// The settings window's values live in Set.ini, not in a profile: a start and a reconnection
// whose stamps match still give the mouse the values the window shows.
TEST_P(MouseHoldsWhatTheWindowShows, TheSettingsWindowsValuesReachAMouseThatWasAway)
{
    StartAndSettle();
    Check("start-up");
    // Changed while the program was closed.
    Stop();
    SetIniLine(folder / "res" / "Set.ini", "PDTime=", "PDTime=17");
    SetIniLine(folder / "res" / "Set.ini", "SleepTime=", "SleepTime=7");
    const auto stamps = Mouse().stamps;
    StartAndSettle();
    // (Over Bluetooth LE every synchronisation renews the stamp.)
    if (GetParam() != Face::Ble)
        EXPECT_EQ(Mouse().stamps, stamps) << "the profile was in step: not written again";
    Check("a start with matching stamps after Set.ini changed");
    EXPECT_EQ(Mouse().powerDownSeconds, 17 * 60);

    // Changed on the mouse while it was away (set up on another computer, say).
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.Unplug(GetParam());
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline == 0 && g_BleLinked == 0; }, 20s))
        << "the mouse is gone";
    ASSERT_TRUE(WaitProgramIdle()) << "what the mouse going away set going ends";
    mouse.Mutate([](plenk::sim::MouseState& s) {
        s.powerDownSeconds = 600;
        s.sleepSeconds = 1200;
        s.sensorFlags ^= 1;
        s.moveWake ^= 1;
    });
    mouse.Plug(GetParam());
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0 || g_BleLinked != 0; }, 30s))
        << "the mouse is back";
    Settle();
    Check("a reconnection after the mouse's settings changed elsewhere");
}

// Without a MouseConfig.json that loads, the pages show the factory settings; the start writes
// them to the mouse even when the stamps agree, saves them, and the unreadable file stays aside.
TEST_P(MouseHoldsWhatTheWindowShows, ALostConfigurationIsWrittenAsTheWindowShowsIt)
{
    StartAndSettle();
    struct Case {
        const char* name;
        bool present;
    };
    for (const Case& c : {Case{"missing", false}, Case{"unreadable", true}}) {
        SCOPED_TRACE(c.name);
        Stop();
        const auto file = ModelConfig() / "MouseConfig.json";
        std::filesystem::remove(file);
        std::filesystem::remove(ModelConfig() / "MouseConfig.json.unreadable");
        if (c.present)
            std::ofstream(file, std::ios::binary | std::ios::trunc) << "{ \"mouseconfig\": [1, 2";
        // The mouse keeps its stamps but its buttons are all disabled.
        plenk::sim::DefaultWorld().mouse->Mutate([](plenk::sim::MouseState& s) {
            for (auto& profile : s.profiles)
                for (auto& entry : profile.buttons)
                    entry = {0, 0, 0, 0};
        });
        StartAndSettle();
        Check(std::string("a start with MouseConfig.json ") + c.name);
        ASSERT_TRUE(std::filesystem::exists(file)) << "what the mouse got is saved";
        const nlohmann::json doc = nlohmann::json::parse(plenktest::ReadText(file));
        EXPECT_EQ(
            doc["mouseconfig"]["mousekey"]["btn_MouseKey_Click6"][Pages().currentProfile].get<int>(),
            Pages().record.buttonMaps[static_cast<size_t>(Pages().currentProfile)].at(L"btn_MouseKey_Click6").code);
        if (c.present)
            EXPECT_EQ(plenktest::ReadText(ModelConfig() / "MouseConfig.json.unreadable"), "{ \"mouseconfig\": [1, 2")
                << "what the user had is kept";
        Click(L"chk_MouseAdv_SelDPI"
              + std::to_wstring(Pages().record.dpiProfiles[Pages().currentProfile].cruseldpi == 2 ? 1 : 2));
        Settle();
        Check(std::string("a change after a start with MouseConfig.json ") + c.name);
    }
}

// A change whose MouseConfig.json cannot be written keeps its stamp out of DeviceFeature.ini,
// tells the user, and leaves the mouse out of step: the next start writes the saved profile.
TEST_P(MouseHoldsWhatTheWindowShows, TheStampWaitsForTheSavedConfiguration)
{
    StartAndSettle();
    const int p = Pages().currentProfile;
    const int stored = StoredStamp(p);
    ASSERT_EQ(Mouse().stamps[static_cast<size_t>(p)], stored);
    const int before = Pages().record.buttonMaps[static_cast<size_t>(p)].at(L"btn_MouseKey_Click4").code;
    {
        testfiles::WriterGate gate(false, true, "MouseConfig.json");
        Click(L"btn_MouseKey_Click4");
        Click(L"opt_MouseKey_Mouse");
        Click(before == 101 ? L"ItemValue5_Forward" : L"ItemValue101_TripleClick");
        Settle();
        Click(L"btn_MouseKey_Cancel");
        Check("a change whose configuration could not be saved");
        EXPECT_EQ(StoredStamp(p), stored) << "no new stamp without the configuration";
        EXPECT_NE(Mouse().stamps[static_cast<size_t>(p)], stored) << "the mouse is left out of step";
        EXPECT_TRUE(plenktest::PumpUntil([&] { return ShownBox() != nullptr; }, 10s)) << "the user is told";
        if (CMsgWnd* box = ShownBox()) {
            const CDuiString text = box->GetPM().FindControl(L"MessageText")->GetText();
            EXPECT_NE(text.str().find(L"MouseConfig.json"), std::wstring::npos) << plenk::ToUtf8(text.str());
        }
        // The close cannot save it either; closed as a signal closes it, it logs the loss
        // instead of waiting at a box for someone to read it.
        ::PostMessageW(hwnd, WM_CLOSE, kCloseUnattended, 0);
        EXPECT_TRUE(plenktest::PumpUntil([&] { return !::IsWindow(hwnd); }, 20s)) << "the close ends";
        Stop();
    }
    EXPECT_EQ(StoredStamp(p), stored);
    // The file holds the function the program could save last (the test's disk takes the kept
    // write once the gate goes, which a full disk would not): the next start shows and writes that.
    const nlohmann::json saved = nlohmann::json::parse(plenktest::ReadText(ModelConfig() / "MouseConfig.json"));
    const int savedCode = saved["mouseconfig"]["mousekey"]["btn_MouseKey_Click4"][static_cast<size_t>(p)].get<int>();
    StartAndSettle();
    EXPECT_EQ(Pages().record.buttonMaps[static_cast<size_t>(p)].at(L"btn_MouseKey_Click4").code, savedCode)
        << "the saved function (before the change: " << before << ")";
    Check("the start after the failed save");
    EXPECT_EQ(Mouse().stamps[static_cast<size_t>(p)], StoredStamp(p)) << "in step again";
}

// The Apply button with no change since the start, and again after Reset: it shows its progress
// and writes the page's profile to a mouse that holds something else.
TEST_P(MouseHoldsWhatTheWindowShows, TheApplyButtonWritesThePagesProfile)
{
    StartAndSettle();
    for (const char* step : {"Apply at start-up", "Apply after Reset"}) {
        SCOPED_TRACE(step);
        if (std::string(step) == "Apply after Reset") {
            Click(L"btn_Mouse_More");
            ClickMenuItem(L"Reset");
            Settle();
        }
        // The mouse's buttons changed behind the program's back; its stamps still agree.
        plenk::sim::DefaultWorld().mouse->Mutate([](plenk::sim::MouseState& s) {
            for (auto& entry : s.profiles[s.activeProfile % plenk::sim::kProfiles].buttons)
                entry = {0, 0, 0, 0};
        });
        Click(L"btn_Mouse_Apply");
        EXPECT_TRUE(plenktest::PumpUntil([&] { return Shown(L"apply_progress") || Shown(L"ring"); }, 5s))
            << "the button shows its progress";
        Settle();
        Check(step);
    }
}

// Two macros, one on the extra button (the model's 13th button, device button 18) and one on
// device button 0: each button plays its own, after the assignment, a restart and (where the
// macro page is, not over Bluetooth LE) a buttons-only synchronisation after a macro edit.
TEST_P(MouseHoldsWhatTheWindowShows, MacrosOnTheExtraButtonAndButtonZero)
{
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0 || g_BleLinked != 0; }, 20s))
        << "the mouse is found";
    Settle();
    auto assign = [&](int button, const wchar_t* category, const wchar_t* item) {
        Click(L"btn_MouseKey_Click" + std::to_wstring(button));
        Click(category);
        Click(item);
        Settle();
        Click(L"btn_MouseKey_Cancel");
    };
    // Button 0 gives up the left click only once another button has it.
    assign(1, L"opt_MouseKey_Mouse", L"ItemValue1_LeftClick");
    assign(12, L"opt_MouseKey_ShortCut", L"ItemValue103_Copy");
    assign(0, L"opt_MouseKey_ShortCut", L"ItemValue104_Paste");
    const auto& keys = Pages().record.buttonMaps[static_cast<size_t>(Pages().currentProfile)];
    ASSERT_EQ(keys.at(L"btn_MouseKey_Click12").code, FunctionCodeShortcutFirst);
    ASSERT_EQ(keys.at(L"btn_MouseKey_Click0").code, FunctionCodeShortcutFirst + 1);
    Check("Copy on the extra button and Paste on button 0");

    Restart();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0 || g_BleLinked != 0; }, 20s));
    Settle();
    Check("Copy and Paste, after a restart");
    if (GetParam() == Face::Ble)
        return; // no macro page and no library macros over Bluetooth LE

    // Two macros of the library, chosen in the panel's lists.
    auto bind = [&](int button, int macro) {
        Click(L"btn_MouseKey_Click" + std::to_wstring(button));
        Click(L"opt_KBSet_Macro");
        Click(L"btn_MouseKey_MacroGroupVal");
        auto* groups = dynamic_cast<CListUI*>(Find(L"macrogrp_list_layout"));
        ASSERT_TRUE(groups && groups->GetCount() > 0);
        ClickControl(groups->GetItemAt(0));
        Click(L"btn_MouseKey_MacroVal");
        auto* macros = dynamic_cast<CListUI*>(Find(L"macro_list_layout"));
        ASSERT_TRUE(macros && macros->GetCount() > macro);
        ClickControl(macros->GetItemAt(macro));
        Settle();
        Click(L"btn_MouseKey_Cancel");
    };
    bind(12, 0);
    bind(0, 1);
    ASSERT_TRUE(IsLibraryMacroCode(
        Pages().record.buttonMaps[static_cast<size_t>(Pages().currentProfile)].at(L"btn_MouseKey_Click12").code));
    Check("two library macros");

    // A loop option of the extra button's macro changed on the macro page: leaving the macro
    // writes the buttons again, and only them.
    OpenMacro(L"Office", L"Hello");
    Click(L"opt_Macro_CycleUntilRelease");
    const int runs = Pages().m_runsFinished.load();
    Click(L"lab_macro_loop");
    ASSERT_TRUE(plenktest::PumpUntil([&] { return Pages().m_runsFinished.load() > runs; }, 20s))
        << "the buttons are written";
    Settle();
    Click(L"btn_Null");
    Check("a buttons-only synchronisation");

    Restart();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 20s));
    Settle();
    Check("two library macros, after a restart");
}

// Sleep and power-down times out of the settings' ranges in the preferences: the window shows
// the time held to its range, and the mouse gets that time.
TEST_P(MouseHoldsWhatTheWindowShows, PreferencesOutOfRange)
{
    const std::filesystem::path ini = folder / "res" / "Set.ini";
    struct Case {
        const char* value;
        int sleep, powerDown; // minutes, as shown
    };
    for (const Case& c : {Case{"99999", 60, 30}, Case{"-5", 1, 1}, Case{"x", 1, 1}}) {
        const std::string step = std::string("SleepTime and PDTime ") + c.value + " in the preferences";
        SCOPED_TRACE(step);
        // A mouse that this program never wrote: the start writes everything.
        plenk::sim::DefaultWorld().mouse->Mutate([](plenk::sim::MouseState& s) { s = plenk::sim::FactoryState(); });
        SetIniLine(ini, "SleepTime=", std::string("SleepTime=") + c.value);
        SetIniLine(ini, "PDTime=", std::string("PDTime=") + c.value);
        StartAndSettle();
        if (HasFatalFailure())
            return;
        Check(step);
        EXPECT_EQ(Mouse().sleepSeconds, 60 * c.sleep) << "over the " << FaceName(GetParam()) << " link";
        EXPECT_EQ(Mouse().powerDownSeconds, 60 * c.powerDown) << "over the " << FaceName(GetParam()) << " link";
        Click(L"opt_MousePage_Power");
        EXPECT_EQ(Find(L"Value_Sleep_Time")->GetText(), CDuiString(std::to_wstring(c.sleep)));
        std::wstring sleepShown, powerDownShown;
        EXPECT_TRUE(WhileModal(
            L"setting", [&] { Click(L"btn_set"); },
            [&](WindowImplBase& setting) {
                if (CControlUI* v = setting.GetPM().FindControl(L"Value_Sleep_Time"))
                    sleepShown = v->GetText().str();
                if (CControlUI* v = setting.GetPM().FindControl(L"Value_PD_Time"))
                    powerDownShown = v->GetText().str();
            }));
        EXPECT_EQ(sleepShown, std::to_wstring(Mouse().sleepSeconds / 60))
            << "the settings window, over the " << FaceName(GetParam()) << " link";
        EXPECT_EQ(powerDownShown, std::to_wstring(Mouse().powerDownSeconds / 60))
            << "the settings window, over the " << FaceName(GetParam()) << " link";
        Stop();
    }
}

// The DPI row offers the levels the model has (six here), and what it shows after a start and
// after an import is what the mouse got, even from a configuration with the other two in use.
TEST_P(MouseHoldsWhatTheWindowShows, OnlyTheModelsDpiLevels)
{
    // A configuration of the user's with levels 7 and 8 in use and level 8 current.
    const std::filesystem::path config = ModelConfig() / "MouseConfig.json";
    auto withLevelsTheModelLacks = [](nlohmann::json& doc) {
        for (auto& profile : doc["mouseconfig"]["mouseadv"]) {
            profile["ctrl_MouseAdv_Dpi6"][0] = 1;
            profile["ctrl_MouseAdv_Dpi7"][0] = 1;
            profile["cruseldpi"] = 7;
        }
    };
    nlohmann::json doc = nlohmann::json::parse(plenktest::ReadText(config));
    withLevelsTheModelLacks(doc);
    std::ofstream(config, std::ios::binary | std::ios::trunc) << doc.dump(4);

    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0 || g_BleLinked != 0; }, 20s))
        << "the mouse is found";
    Settle();
    const int offered = Pages().record.feature.uiDpiGearCount;
    ASSERT_EQ(offered, 6);
    auto checkLevels = [&](const std::string& step) {
        for (int j = 0; j < MouseConfigRecord::kDpiLevels; ++j) {
            EXPECT_EQ(Shown(CDuiString::Formatted(L"chk_MouseAdv_SelDPI%d", j).GetData()), j < offered)
                << "level " << j << " offered, over the " << FaceName(GetParam()) << " link, after " << step;
            EXPECT_EQ(Shown(CDuiString::Formatted(L"chk_MouseAdv_PDIEn%d", j).GetData()), j < offered)
                << "level " << j << " in use box, over the " << FaceName(GetParam()) << " link, after " << step;
        }
        const plenk::sim::MouseState m = Mouse();
        const plenk::sim::ProfileState& active = m.profiles[m.activeProfile % plenk::sim::kProfiles];
        EXPECT_EQ(active.dpi[0] >> offered, 0)
            << "levels the model lacks in use, over the " << FaceName(GetParam()) << " link, after " << step;
        EXPECT_LE(active.dpi[1], offered)
            << "the current level, over the " << FaceName(GetParam()) << " link, after " << step;
        Check(step);
    };
    checkLevels("a start with levels 7 and 8 in use");

    // An import of a configuration saved before, with those levels in use again.
    ExportEditImport("levels.Mouse.Config", withLevelsTheModelLacks);
    checkLevels("an import with levels 7 and 8 in use");

    Restart();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0 || g_BleLinked != 0; }, 20s));
    Settle();
    checkLevels("a restart after the import");
}

// The link to the mouse goes and comes back within a moment (the cable unplugged and plugged
// again; behind the receiver the mouse off and on again; over Bluetooth LE a cable plugged in and
// out): the Bluetooth LE connect that the gap started ends with it, and no "Bluetooth connection
// failed" box comes after its retry period. Only with no link left does that box come.
TEST_P(MouseHoldsWhatTheWindowShows, ALinkThatComesBackEndsTheBluetoothRetries)
{
    // The retry period of this program folder: long enough for the link to come back while the
    // retries run, short enough for the test to see them all.
    constexpr int kRetryMs = 1000;
    std::ofstream(folder / "res" / "Set.ini", std::ios::binary | std::ios::app)
        << "[Link]\r\nBleRetryMs=" << kRetryMs << "\r\n";
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0 || g_BleLinked != 0; }, 20s))
        << "the mouse is found";
    Settle();
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    // The link is gone, and the Bluetooth LE connect its absence starts has failed once.
    auto linkGone = [&] { return wnd->DevicePresent() == 0 && g_BleLinked == 0 && wnd->BleRetries() > 0; };
    auto pagesBack = [&] {
        return wnd->DevicePresent() != 0 && (g_MouseOnline != 0 || g_BleLinked != 0) && ShownBox() == nullptr;
    };
    switch (GetParam()) {
    case Face::Cable:
        mouse.Unplug(Face::Cable);
        ASSERT_TRUE(plenktest::PumpUntil(linkGone, 20s)) << "the cable is gone";
        mouse.Plug(Face::Cable);
        break;
    case Face::Receiver:
        mouse.SetOnline(false);
        ASSERT_TRUE(plenktest::PumpUntil(linkGone, 20s)) << "the mouse is off";
        mouse.SetOnline(true);
        break;
    case Face::Ble:
        mouse.Plug(Face::Cable);
        ASSERT_TRUE(plenktest::PumpUntil([&] { return g_BleLinked == 0 && g_MouseOnline != 0; }, 20s))
            << "the cable takes over";
        Settle();
        mouse.Unplug(Face::Cable);
        break;
    }
    ASSERT_TRUE(plenktest::PumpUntil(pagesBack, 20s))
        << "the link is back, over the " << FaceName(GetParam()) << " link";
    // The retries are over once the link answers (left to run, they end only with the box); one
    // more period shows that none is left.
    ASSERT_TRUE(plenktest::PumpUntil([&] { return wnd->BleRetries() == 0; }, 20s));
    // A retry left running shows itself only by its box a period later: nothing that follows
    // its absence can be waited for, so one period is waited out.
    plenktest::Pump(std::chrono::milliseconds(kRetryMs));
    EXPECT_EQ(ShownBox(), nullptr) << "a box over a working link, over the " << FaceName(GetParam()) << " link";
    ASSERT_TRUE(::IsWindow(hwnd));
    Settle();
    Check("the link back and the retry period over");

    // With no link left the retries run out and the box says so.
    if (GetParam() == Face::Ble)
        return;
    if (GetParam() == Face::Cable)
        mouse.Unplug(Face::Cable);
    else
        mouse.SetOnline(false);
    const CDuiString failed = L"The Bluetooth connection failed. Restart the program.";
    EXPECT_TRUE(plenktest::PumpUntil(
        [&] {
            return ShownBox() && ShownBox()->GetPM().FindControl(L"MessageText")
                && ShownBox()->GetPM().FindControl(L"MessageText")->GetText() == failed;
        },
        20s))
        << "the box once no link is left, over the " << FaceName(GetParam()) << " link";
}

// The user's own MouseConfig.json with values no page offers and functions no key table knows:
// they are brought into range as the file loads, so the window shows what the mouse gets (a
// button with an unknown function gets its factory one, and still clicks).
TEST_P(MouseHoldsWhatTheWindowShows, ValuesOutOfRangeOfTheUsersFileAsLoaded)
{
    const std::filesystem::path file = ModelConfig() / "MouseConfig.json";
    nlohmann::json doc = nlohmann::json::parse(plenktest::ReadText(file));
    nlohmann::json& config = doc["mouseconfig"];
    for (auto& profile : config["mouseadv"]) {
        profile["rateusbvalue"] = -7;
        profile["firevalue"] = 2147483647;
        profile["ctrl_MouseAdv_Dpi0"] = nlohmann::json::array({1, 100000, -1});
    }
    for (auto& code : config["mousekey"]["btn_MouseKey_Click0"])
        code = 2147483647;
    for (auto& code : config["mousekey"]["btn_MouseKey_Click1"])
        code = 9999;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << doc.dump(4);

    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0 || g_BleLinked != 0; }, 20s))
        << "the mouse is found";
    Settle();
    Check("start-up with values out of range");

    const MouseConfigRecord& rec = Pages().record;
    const auto& buttons = rec.buttonMaps[static_cast<size_t>(Pages().currentProfile)];
    EXPECT_EQ(buttons.at(L"btn_MouseKey_Click0").code, rec.keyDefault[0]);
    EXPECT_EQ(buttons.at(L"btn_MouseKey_Click1").code, rec.keyDefault[1]);
    EXPECT_NE(Find(L"btn_MouseKey_Click0")->GetText(), CDuiString(L"Unknown Key"));
    const plenk::sim::MouseState held = Mouse();
    const auto entry = held.profiles[held.activeProfile % plenk::sim::kProfiles].buttons[0];
    EXPECT_EQ(entry, FixedButtonEntry(rec.keyDefault[0])) << "the left button still clicks";
    EXPECT_EQ(Find(L"lab_MouseAdv_FireValue")->GetText(), CDuiString(L"255"));
    EXPECT_EQ(rec.dpiProfiles[Pages().currentProfile].firevalue, 255);
}

INSTANTIATE_TEST_SUITE_P(Links, MouseHoldsWhatTheWindowShows, ::testing::Values(Face::Cable, Face::Receiver, Face::Ble),
                         [](const ::testing::TestParamInfo<Face>& info) {
                             switch (info.param) {
                             case Face::Cable: return std::string("Cable");
                             case Face::Receiver: return std::string("Receiver");
                             case Face::Ble: return std::string("BluetoothLe");
                             }
                             return std::string("Other");
                         });

} // namespace
