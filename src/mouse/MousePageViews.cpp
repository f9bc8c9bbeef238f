// The views of the mouse pages: the record copied onto the profile combo, the button labels,
// the DPI page and the lighting page; the selectors used by device events and the apply
// worker; the button names of macros and keys; the macro library's binding lists.
#include <algorithm>

#include "device/DeviceTransport.h"
#include "device/KeyCodes.h"
#include "macro/MacroStore.h"
#include "mouse/MouseConfigPage.h"
#include "mouse/MousePageControls.h"
#include "platform/win/Utf.h"
#include "platform/win/Debug.h"

namespace {

using mousepage::Find;

using mousepage::Numbered;

// De-selects and selects again option index of group: with notifications it repaints and
// re-runs the group's handler; without, it only repaints.
void Reselect(CPaintManagerUI* pm, const wchar_t* group, int index, bool notify)
{
    // Any index outside the group is ignored, so a stored value with no matching option leaves the
    // selection as it was.
    if (!pm)
        return;
    CStdPtrArray* options = pm->GetOptionGroup(group);
    if (!options || index < 0 || index >= options->GetSize())
        return;
    auto* option = static_cast<COptionUI*>(options->GetAt(index));
    if (!option)
        return;
    option->SetSelectedTextColor(option->GetSelectedTextColor());
    // COptionUI::Selected does nothing when the state already matches. Clearing the option first
    // makes the second call a real change that repaints and, with notify, reaches the handler.
    option->Selected(false, notify);
    option->Selected(true, notify);
}

} // namespace

// Codes above 255 carry a keyboard usage as code minus 256: 260 gives usage 4, whose scan code
// gives the key name, and 511 is the last one accepted. Codes up to 255 are looked up in the
// record's functionTexts. Whatever cannot be resolved reads "Unknown Key".
CDuiString CMouseConfigPage::KeyLabelText(int code) const
{
    if (code > 255) {
        const int usage = code - 256;
        if (usage >= 0 && usage <= 255)
            return KeyNameFromScanCode(static_cast<uint32_t>(HidUsageToScanCode(static_cast<uint8_t>(usage))));
        return L"Unknown Key";
    }
    auto it = record.functionTexts.find(code);
    return it == record.functionTexts.end() ? CDuiString(L"Unknown Key") : it->second.labelText;
}

// Gear 0 reads as gear 1. A negative gear, one above dpiGearCount or one without an entry in
// gearText gives "Null", so callers can show the result without checking it.
CDuiString CMouseConfigPage::GetDpiText(int gear)
{
    if (gear == 0)
        gear = 1;
    if (gear < 0 || gear > record.feature.dpiGearCount)
        return L"Null";
    auto it = record.feature.gearText.find(gear);
    return it == record.feature.gearText.end() ? CDuiString(L"Null") : it->second;
}

// The order matters: the record gets its full shape before anything indexes it, and the button
// texts are set before ShowKeyLabels draws them. currentProfile comes before RefreshLedModeList,
// which derives currentLedMode from it, and RefreshLedPage needs that mode and the enable table.
void CMouseConfigPage::ReloadProfileView()
{
    BusyScope scope(*this);
    record.EnsureFullShape();
    record.RefreshFunctionNames();
    NameMacroButtons();
    NameLargeCodes();
    // Only the page's own index is clamped here; an out-of-range curporfile stays in the record.
    currentProfile = std::clamp(record.curporfile, 0, MouseConfigRecord::kProfiles - 1);
    SelectProfileCombo(currentProfile);
    RefreshLedModeList();
    ShowKeyLabels();
    RefreshDpiPage();
    RefreshLedPage();
    LoadPowerOptions();
}

// Must start at 260, not 256: NameMacroButtons treats 120 to 259 as macro bindings, and the two
// ranges may not overlap or one pass would overwrite the other's text.
void CMouseConfigPage::NameLargeCodes()
{
    for (auto& map : record.buttonMaps) {
        for (auto& [key, info] : map) {
            if (info.code >= 260)
                info.text = KeyLabelText(info.code);
        }
    }
}

// Gives each macro button, in every profile, the name of its macro, and puts a button whose macro
// is gone back to its default code. This changes the record, not just the labels.
void CMouseConfigPage::NameMacroButtons()
{
    // Held over the whole pass so that the library cannot change between two buttons.
    // FindMacroText locks again for each button, which works because the mutex is recursive.
    // Without a store the lock stays empty.
    std::unique_lock<std::recursive_mutex> lock;
    if (macroStore)
        lock = macroStore->Lock();
    for (auto& map : record.buttonMaps) {
        for (auto& [key, info] : map) {
            if (info.code < 120 || info.code > 259)
                continue;
            if (macroLibraryLoading) {
                // Not read yet, the macro is not missing: the binding stays.
                info.text = macroLoadingText;
                continue;
            }
            info.text = FindMacroText(info.grpGuid, info.macGuid);
            // The code is reset together with the text; otherwise the button would still count as
            // a macro button on the next pass.
            if (info.text == L"Macro_Null") {
                info.code = info.defaultCode;
                info.text = KeyLabelText(info.defaultCode);
            }
        }
    }
}

// Both ids must match, as a macro is searched only within its own group. The "M:" prefix also
// keeps a macro that is itself named Macro_Null apart from the not-found result, since it reads
// "M:Macro_Null".
CDuiString CMouseConfigPage::FindMacroText(CDuiString groupId, CDuiString macroId)
{
    if (!macroStore)
        return L"Macro_Null";
    auto lock = macroStore->Lock();
    for (const MacroGroupRecord& g : macroStore->groups) {
        if (g.GrpGuid != groupId)
            continue;
        for (const MacroRecord& m : g.macros) {
            if (m.MacroGuid == macroId)
                return L"M:" + m.MacroName;
        }
    }
    return L"Macro_Null";
}

// Rebuilds, for this device, the list of buttons bound to each macro and returns whether any
// macro's count or list differs from before. Entries in BindKeysInfo under other device names
// stay, while BindKeys is counted anew from this record alone. A macro on two buttons of the first
// profile and one of the third gets a count of 3 and the entries MouseProfile1, MouseProfile1,
// MouseProfile3.
bool CMouseConfigPage::BuildMacroProfileLists()
{
    if (!macroStore)
        return false;
    auto lock = macroStore->Lock();
    bool changed = false;
    for (MacroGroupRecord& g : macroStore->groups) {
        for (MacroRecord& m : g.macros) {
            // The old count and list are set aside before the rebuild, because the comparison
            // below needs them after the entry has been erased.
            const int32_t bindKeysBefore = m.BindKeys;
            std::vector<MacroBindKeyInfo> before;
            if (auto it = m.BindKeysInfo.find(deviceName); it != m.BindKeysInfo.end())
                before = std::move(it->second);
            m.BindKeys = 0;
            m.BindKeysInfo.erase(deviceName);
            std::vector<MacroBindKeyInfo> list;
            for (size_t i = 0; i < record.buttonMaps.size() && i < 4; ++i) {
                for (const auto& [key, info] : record.buttonMaps[i]) {
                    // Empty ids are skipped first, or a button without a macro would match a
                    // library entry whose ids are empty.
                    if (info.grpGuid.IsEmpty() || info.macGuid.IsEmpty() || info.grpGuid != g.GrpGuid || info.macGuid != m.MacroGuid)
                        continue;
                    // The key name comes from defaultCode, so it names the button itself and not
                    // the function now assigned to it.
                    list.push_back({L"MouseProfile" + std::to_wstring(i + 1), KeyLabelText(info.defaultCode)});
                    ++m.BindKeys;
                }
            }
            // The sizes are compared before std::equal, which reads as many elements from before
            // as list holds and would run past the end of a shorter one.
            const bool same = m.BindKeys == bindKeysBefore && list.size() == before.size()
                              && std::equal(list.begin(), list.end(), before.begin(), [](const MacroBindKeyInfo& a, const MacroBindKeyInfo& b) {
                                     return a.Config == b.Config && a.KeyName == b.KeyName;
                                 });
            changed = changed || !same;
            // A macro without bindings gets no entry for this device rather than an empty one.
            if (!list.empty())
                m.BindKeysInfo[deviceName] = std::move(list);
        }
    }
    return changed;
}

// The keys of a button map are control names, so each text goes straight to the control of that
// name; names the page does not have are skipped.
void CMouseConfigPage::ShowKeyLabels()
{
    if (!pm || record.buttonMaps.empty())
        return;
    // The mask keeps the index within 0 to 3 and the remainder within the maps present: profile 3
    // with two maps shows map 1.
    for (const auto& [key, info] : record.buttonMaps[static_cast<size_t>(record.curporfile & 3) % record.buttonMaps.size()]) {
        if (CControlUI* c = pm->FindControl(key.GetData()))
            c->SetText(info.text.GetData());
    }
}

// Shows or hides the lighting modes by the enable table. In a row, item 0 names the control and
// item 2 is a number, where non-zero means shown. Afterwards currentLedMode is taken from the
// record for the current profile.
void CMouseConfigPage::RefreshLedModeList()
{
    LoadLedEnableTable();
    auto* combo = Find<CComboUI>(pm, L"btn_MouseLed_LedMode");
    for (int a = 0; a < MouseConfigRecord::kLedModesPerProfile; ++a) {
        auto row = ledEnableTable.find(a);
        if (row == ledEnableTable.end()) {
            // A mode without a row is hidden by its position in the combo, since there is no
            // control name to look it up by.
            if (combo && a < combo->GetCount())
                combo->GetItemAt(a)->SetVisible(false);
            continue;
        }
        const std::vector<CDuiString>& items = row->second;
        const CDuiString item0 = items.empty() ? CDuiString() : items[0];
        const CDuiString item2 = items.size() > 2 ? items[2] : CDuiString();
        if (item0.IsEmpty() || !pm)
            continue;
        if (CControlUI* c = pm->FindControl(item0.GetData())) {
            c->SetVisible(false);
            // A missing or non-numeric third item converts to 0, so the control stays hidden.
            if (wcstol(item2.GetData(), nullptr, 10) != 0)
                c->SetVisible(true);
        }
    }
    // The chosen mode of a profile is kept in the first of its mode entries; curselmode of the
    // others is not read here.
    const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
    currentLedMode = std::clamp(record.ledModes[p * MouseConfigRecord::kLedModesPerProfile].curselmode, 0,
                                MouseConfigRecord::kLedModesPerProfile - 1);
    if (combo)
        combo->SetPos(combo->GetPos());
}

// Makes the edit of this level visible and hides the others; a level outside the range hides them
// all. The text comes from the profile's current level, not from the argument, so cruseldpi must
// be set before the call.
void CMouseConfigPage::ShowDpiEdit(int level)
{
    if (!pm)
        return;
    const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
    const DpiProfileInfo& dpi = record.dpiProfiles[p];
    const int current = std::clamp(dpi.cruseldpi, 0, MouseConfigRecord::kDpiLevels - 1);
    for (int k = 0; k < MouseConfigRecord::kDpiLevels; ++k) {
        CControlUI* edit = pm->FindControl(Numbered(L"MouseAdv_Edit", k).GetData());
        if (!edit)
            continue;
        edit->SetVisible(k == level);
        if (k == level && current < static_cast<int>(dpi.levels.size()))
            edit->SetText(GetDpiText(dpi.levels[current].gear).GetData());
    }
}

// Brings the record into range first and draws the page from it afterwards. The corrections
// therefore happen even without a paint manager.
void CMouseConfigPage::RefreshDpiPage()
{
    record.EnsureFullShape();
    // One pending reload is served per call, the factory one first, and only that one is written
    // back. Its flag is cleared so that the next refresh does not load the values again over later
    // changes.
    if (chipResetFromFactory) {
        ReadChipReset(L"profile_reset");
        WriteChipReset();
        chipResetFromFactory = 0;
    } else if (sensorTypeChanged) {
        ReadChipReset(L"profile");
        sensorTypeChanged = 0;
    }
    // The page shows what the mouse gets: the levels the model offers, held so in the record
    // before anything is drawn.
    DisableLevelsAboveUiCount();
    const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
    DpiProfileInfo& dpi = record.dpiProfiles[p];
    // The value is used below as an index into the levels and as the option's place in its group,
    // so it must be in range from here on.
    dpi.cruseldpi = std::clamp(dpi.cruseldpi, 0, MouseConfigRecord::kDpiLevels - 1);

    // Gears out of the table's range are corrected in the record, for every profile.
    const int gears = record.feature.dpiGearCount;
    for (DpiProfileInfo& each : record.dpiProfiles) {
        for (DpiLevelInfo& level : each.levels) {
            // The upper limit goes first and the lower one last, so the result is at least 1 even
            // with an empty table: with 0 gears, gear 5 becomes 0 and then 1.
            if (level.gear > gears)
                level.gear = gears;
            if (level.gear < 1)
                level.gear = 1;
        }
    }
    if (!pm)
        return;

    // Until the model is loaded its level count is not known, so every level is shown.
    const int offered = ModelLoaded() ? OfferedDpiLevels() : MouseConfigRecord::kDpiLevels;
    for (int k = 0; k < MouseConfigRecord::kDpiLevels; ++k) {
        const DpiLevelInfo& level = dpi.levels[k];
        // A level (its option, check box and colour, and the column that holds just them) shows
        // only when the model offers it.
        for (const wchar_t* part : {L"chk_MouseAdv_SelDPI", L"chk_MouseAdv_PDIEn", L"btn_MouseAdv_Color"}) {
            if (CControlUI* c = pm->FindControl(Numbered(part, k).GetData()))
                c->SetVisible(k < offered);
        }
        if (CControlUI* option = pm->FindControl(Numbered(L"chk_MouseAdv_SelDPI", k).GetData())) {
            // A parent with more than three children also holds other controls, which hiding it
            // would take away too.
            auto* column = dynamic_cast<CContainerUI*>(option->GetParent());
            if (column && column->GetCount() <= 3)
                column->SetVisible(k < offered);
        }
        if (auto* box = Find<CCheckBoxUI>(pm, Numbered(L"chk_MouseAdv_PDIEn", k)))
            box->SetCheck(level.enabled != 0, true);
        EnableDpiSlot(pm, k, level.enabled);
        if (auto* colour = Find<CButtonUI>(pm, Numbered(L"btn_MouseAdv_Color", k))) {
            colour->SetBkColor(level.colour);
            colour->SetForeImage(L"");
            colour->SetBorderColor(level.colour);
        }
        if (auto* option = Find<COptionUI>(pm, Numbered(L"chk_MouseAdv_SelDPI", k))) {
            option->SetText(GetDpiText(level.gear).GetData());
            option->SetSelectedTextColor(option->GetSelectedTextColor());
        }
    }
    // What the levels read, for the debug log (a benchmark tells the first painted from it).
    {
        std::string shown;
        for (int k = 0; k < MouseConfigRecord::kDpiLevels; ++k)
            shown += (k ? "," : "") + plenk::ToUtf8(GetDpiText(dpi.levels[k].gear).str());
        plenk::DebugPrintf("DPI levels shown: %s\n", shown.c_str());
    }
    // The flag is up only while this select notifies, so that the handler can tell it from a click
    // by the user. It must be lowered right after, or it would cover a real choice.
    suppressNextEvent = 1;
    Reselect(pm, L"MouseDPIOption", dpi.cruseldpi, true);
    suppressNextEvent = 0;

    const DpiLevelInfo& current = dpi.levels[dpi.cruseldpi];
    if (auto* slider = Find<CSliderUI>(pm, L"btn_MouseAdv_DpiSlider")) {
        // The maximum is set before the value because the slider limits a value to its range: gear
        // 40 against an old maximum of 20 would show as 20. With no gears the range still reaches
        // 1, the lowest gear.
        slider->SetMaxValue(std::max(1, gears));
        slider->SetValue(current.gear);
    }
    ShowDpiEdit(dpi.cruseldpi);
    if (CControlUI* c = pm->FindControl(L"lab_MouseAdv_DpiSliderValue"))
        c->SetText(GetDpiText(current.gear).GetData());
    if (CControlUI* c = pm->FindControl(L"lab_MouseAdv_DpiSliderMin")) {
        auto it = record.feature.gearText.find(1);
        c->SetText(gears < 1 || it == record.feature.gearText.end() ? L"Null" : it->second.GetData());
    }
    if (CControlUI* c = pm->FindControl(L"lab_MouseAdv_DpiSliderMax"))
        c->SetText((L"/ " + GetDpiText(gears)).GetData());

    suppressNextEvent = 1;
    // Over Bluetooth LE the first option is shown whatever the record holds; the stored rate is
    // not overwritten here.
    Reselect(pm, L"MouseUsbRate", LinkIsBle() ? 0 : dpi.rateusbvalue, true);
    suppressNextEvent = 0;

    if (auto* fire = Find<CSliderUI>(pm, L"btn_MouseAdv_FireCtrl"))
        fire->SetValue(dpi.firevalue);
    if (CControlUI* c = pm->FindControl(L"lab_MouseAdv_FireValue"))
        c->SetText(std::to_wstring(dpi.firevalue).c_str());
}

// Two modes play a part: the colours, sliders and direction come from the entry of currentLedMode,
// while the combo and the enabled controls follow curselmode in the profile's first entry.
void CMouseConfigPage::RefreshLedPage()
{
    record.EnsureFullShape();
    // Stays up while the controls are filled, since the check boxes, the combo and the direction
    // option notify as if the user had changed them.
    ledModeGuard = 1;
    const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
    const int mode = std::clamp(currentLedMode, 0, MouseConfigRecord::kLedModesPerProfile - 1);
    const LedModeInfo& led = record.ledModes[p * MouseConfigRecord::kLedModesPerProfile + mode];
    const int selected = record.ledModes[p * MouseConfigRecord::kLedModesPerProfile].curselmode;
    if (pm) {
        for (int i = 0; i < MouseConfigRecord::kLedColours && i < static_cast<int>(led.colours.size()); ++i) {
            CControlUI* value = pm->FindControl(Numbered(L"btn_MouseLed_ColVal", i).GetData());
            if (value)
                value->SetBkColor(led.colours[i].colour);
            if (auto* box = Find<CCheckBoxUI>(pm, Numbered(L"chk_MouseLed_ColEn", i)))
                box->SetCheck(led.colours[i].enabled != 0, true);
            // A colour button can be used only while its check box is ticked.
            if (value)
                value->SetEnabled(led.colours[i].enabled != 0);
        }
        if (auto* s = Find<CSliderUI>(pm, L"slider_MouseLed_BrightVal"))
            s->SetValue(led.brightnessvalue);
        if (CControlUI* c = pm->FindControl(L"label_MouseLed_BrightValText"))
            c->SetText(std::to_wstring(led.brightnessvalue).c_str());
        if (auto* s = Find<CSliderUI>(pm, L"slider_MouseLed_SpeedVal"))
            s->SetValue(led.frequencyvalue);
        if (CControlUI* c = pm->FindControl(L"label_MouseLed_SpeedValText"))
            c->SetText(std::to_wstring(led.frequencyvalue).c_str());
        if (auto* combo = Find<CComboUI>(pm, L"btn_MouseLed_LedMode"))
            combo->SelectItem(selected, false, true);
        Reselect(pm, L"MouseDirect", led.directionsel, true);
        // The helper works on its own copy of the table, so it is renewed before ApplyLedMode.
        pageHelper.ledEnableTable = ledEnableTable;
        pageHelper.ApplyLedMode(pm, selected);
        // The single-colour choice acts only in the single-colour modes: elsewhere it shows not.
        if (selected != record.singleColourModes[0] && selected != record.singleColourModes[1])
            if (CControlUI* row = pm->FindControl(L"MouseLed_SingleRow"))
                row->SetVisible(false);
    }
    ledModeGuard = 0;
}

// An index out of range is ignored. Without the profile combo only currentProfile changes, and the
// record and the views stay as they are.
void CMouseConfigPage::SelectProfile(int profile)
{
    BusyScope scope(*this);
    if (profile < 0 || profile >= MouseConfigRecord::kProfiles)
        return;
    currentProfile = profile;
    if (!Find<CComboUI>(pm, L"btn_Mouse_SelProfile"))
        return;
    SelectProfileCombo(profile);
    // Set before ShowKeyLabels, which picks its button map by curporfile and not by
    // currentProfile.
    record.curporfile = profile;
    ShowKeyLabels();
    RefreshLedModeList();
    RefreshDpiPage();
    RefreshLedPage();
}

// Makes a level current in the record and on the page; -1 only clears the shown selection and
// leaves cruseldpi to the refresh.
void CMouseConfigPage::SelectDpiLevel(int level)
{
    BusyScope scope(*this);
    const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
    DpiProfileInfo& dpi = record.dpiProfiles[p];
    if (level < -1 || level >= MouseConfigRecord::kDpiLevels)
        return;
    if (level == -1) {
        // No level shown as current: the refresh draws the page, then every option is cleared.
        RefreshDpiPage();
        if (CStdPtrArray* options = pm ? pm->GetOptionGroup(L"MouseDPIOption") : nullptr) {
            for (int i = 0; i < options->GetSize(); ++i) {
                if (auto* o = static_cast<COptionUI*>(options->GetAt(i)))
                    o->Selected(false, false);
            }
        }
        return;
    }
    // Written before the refresh, because RefreshDpiPage draws the current level from the record.
    dpi.cruseldpi = level;
    RefreshDpiPage();
    Reselect(pm, L"MouseDPIOption", level, false);
    for (int k = 0; k < MouseConfigRecord::kDpiLevels; ++k) {
        if (auto* option = Find<COptionUI>(pm, Numbered(L"chk_MouseAdv_SelDPI", k))) {
            option->SetText(GetDpiText(dpi.levels[k].gear).GetData());
            option->SetSelectedTextColor(option->GetSelectedTextColor());
        }
    }
    ShowDpiEdit(level);
}

// Writes neither currentLedMode nor the record. The combo's select notifies, and RefreshLedPage
// then draws from those two, so the mode has to be stored in answer to that notice.
void CMouseConfigPage::SelectLedMode(int mode)
{
    BusyScope scope(*this);
    if (mode < 0 || mode >= MouseConfigRecord::kLedModesPerProfile)
        return;
    auto* combo = Find<CComboUI>(pm, L"btn_MouseLed_LedMode");
    if (!combo)
        return;
    combo->SelectItem(mode, false, true);
    RefreshLedPage();
}

// Changes only the shown option; rateusbvalue in the record is not written here.
void CMouseConfigPage::SelectUsbRate(int rateIndex)
{
    BusyScope scope(*this);
    if (pm)
        ReselectOptionInGroup(pm, L"MouseUsbRate", rateIndex);
}
