// The mouse pages' notification handlers: a control's change goes into the record and Set.ini,
// the controls follow, and the change is asked of the apply worker. Also the More menu (import,
// export, reset), the hover highlight of the buttons and the typed DPI value's gear.
#include <algorithm>
#include <cwctype>

#include "device/CustomMessages.h"
#include "device/DeviceTransport.h"
#include "device/TextHelpers.h"
#include "device/records/RecordNumbers.h"
#include "macro/MacroStore.h"
#include "mouse/MouseConfigPage.h"
#include "mouse/MousePageControls.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"

namespace {

using mousepage::kLabelPrefix;
using mousepage::kMarkPrefix;
// The highlight loops try the numbers 0 to 12 and look each control up by name, so a number the
// window has no control for is passed over. A button numbered 13 or higher would never get its
// resting look back.
constexpr int kButtons = 13;
// 8u << 20 is 8 * 1,048,576 = 8,388,608 bytes. It is the size limit handed to the read of the
// reset copy, which goes into memory as a whole.
constexpr uint64_t kMaxConfigBytes = 8u << 20;

using mousepage::Find;

using mousepage::Numbered;

// Find gives the position of the match, so 0 counts as found. The part may stand anywhere in the
// name, which makes this a looser test than the prefix tests in OnKeyClick. "btn_MouseKey2_Click3"
// still does not match "btn_MouseKey_Click", because of the 2.
bool Contains(const CDuiString& s, const wchar_t* part) { return s.Find(part) >= 0; }

using mousepage::SetText;

// Without a paint manager, or when the window has no control of that name, nothing happens, so
// callers need no check of their own.
void SetVisible(CPaintManagerUI* pm, const wchar_t* name, bool visible)
{
    if (CControlUI* c = pm ? pm->FindControl(name) : nullptr)
        c->SetVisible(visible);
}

// The number after a name's prefix (the whole rest must be digits); -1 otherwise.
int NumberAfter(const CDuiString& name, size_t prefixLength)
{
    // The prefix itself is not compared here, only its length is skipped; the caller must have
    // checked that the name starts with it. With the 18 characters of "btn_MouseKey_Click", the
    // name "btn_MouseKey_Click12" gives 12.
    const std::wstring& s = name.str();
    // At least one and at most three characters may follow the prefix, so the result lies between
    // 0 and 999 and cannot overflow an int.
    if (s.size() <= prefixLength || s.size() > prefixLength + 3)
        return -1;
    for (size_t i = prefixLength; i < s.size(); ++i) {
        if (s[i] < L'0' || s[i] > L'9')
            return -1;
    }
    return TextToInt(std::wstring_view(s).substr(prefixLength));
}

// The slot index of a control name's last character, when it is a digit below count; else -1.
int SlotOf(const CDuiString& name, int count)
{
    // Only the last character is looked at, so a name ending in 15 gives slot 5. Callers that must
    // refuse such names compare the name's length as well. The empty name is sorted out first,
    // since it has no last character to index.
    if (name.IsEmpty())
        return -1;
    const wchar_t c = name[name.GetLength() - 1];
    if (c < L'0' || c > L'9')
        return -1;
    return c - L'0' < count ? c - L'0' : -1;
}

// Gives an option the highlight look (or takes it away).
void MarkLook(COptionUI* mark, const CDuiString& image, bool selected)
{
    // The selected, pushed and hot states get the same image, so the mark does not change its
    // picture when the pointer moves over it or presses it.
    mark->SetSelectedImage(image.GetData());
    mark->SetPushedImage(image.GetData());
    mark->SetHotImage(image.GetData());
    mark->Selected(selected, false);
}

// The text counterpart of MarkLook: one colour for the selected, hot and pushed states, so that
// hovering does not alter the label's highlight.
void LabelLook(COptionUI* label, DWORD colour, bool selected)
{
    label->SetSelectedTextColor(colour);
    label->SetHotTextColor(colour);
    label->SetPushedTextColor(colour);
    label->Selected(selected, false);
}

} // namespace

// Both callbacks capture this, so the page has to stay alive and in place for as long as the popup
// or the helper may call them. They test messageBox when they run, not here, so it can be set
// after this call; while it is empty, the message is dropped.
void CMouseConfigPage::ConfigureMessageBoxes()
{
    keyPopup.showRefusal = [this](const CDuiString& title, const CDuiString& text, const CDuiString&, const CDuiString&) {
        if (messageBox)
            messageBox(title, text);
    };
    // The error box's button is the confirm text, as messageBox's is.
    pageHelper.showErrorBox = [this](HWND, const CDuiString& title, const CDuiString& text, const CDuiString&) {
        if (messageBox)
            messageBox(title, text);
    };
}

// Binds the panel to selectedKey and to this page's record. It has to run again after anything
// that changes what the panel shows: a click on another button, a profile switch, an import or a
// reset. The callers after a load or switch skip it while no button is chosen.
void CMouseConfigPage::InitKeyPopup()
{
    keyPopup.Init(selectedKey, &record, macroStore, pm, hwnd, tipText, onlyOneKeyText, messageOkText, messageCancelText);
    // This part follows Init, so the disabled lists and the loading text are the last thing set on
    // these controls.
    if (!macroLibraryLoading || !pm)
        return;
    // No macro to choose from yet: the panel says so until the library is read.
    for (const wchar_t* name : {L"btn_MouseKey_MacroGroupVal", L"btn_MouseKey_MacroVal"})
        if (CControlUI* c = pm->FindControl(name))
            c->SetEnabled(false);
    if (CControlUI* group = pm->FindControl(L"btn_MouseKey_MacroGroupVal"))
        group->SetText(macroLoadingText.GetData());
}

void CMouseConfigPage::EndKeyCapture() { keyPopup.EndKeyCapture(); }

// Decides whether a notification goes to the key popup instead of the page. The sender is used
// without a check and must not be null; OnNotify tests it first. The walk starts at the parent, so
// the panel's own container counts only when its name is in the list.
bool CMouseConfigPage::IsKeySelControl(CControlUI* sender) const
{
    const CDuiString name = sender->GetName();
    if (!name.IsEmpty() && std::find(keySelNames.begin(), keySelNames.end(), name) != keySelNames.end())
        return true;
    // The panel's items made at run time carry no listed name: they belong by their place.
    for (CControlUI* c = sender->GetParent(); c; c = c->GetParent()) {
        if (c->GetName() == L"ver_mousekeysel")
            return true;
    }
    return false;
}

// Sends each notification to one handler, and the order of the tests matters. The panel's controls
// come first, so their clicks and selections never reach the page's own handlers, which would
// otherwise take them for changes of the page.
void CMouseConfigPage::OnNotify(TNotifyUI& msg)
{
    // Type and name are copied before any handler runs, so the tests after keyPopup.OnNotify still
    // compare what arrived.
    const CDuiString type = msg.sType;
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.pSender && IsKeySelControl(msg.pSender)) {
        // The popup handles the click before the highlight is restored: RestoreKeyHighlight looks
        // at whether the panel is visible, and would keep the chosen button lit if the panel were
        // still open.
        keyPopup.OnNotify(msg);
        // The panel closed: no key stays the chosen one.
        if (type == L"click" && name == L"btn_MouseKey_Cancel")
            RestoreKeyHighlight(L"");
        return;
    }
    // A recorded key goes to the popup whatever control is named as its sender, so this test
    // stands outside the one for the panel's controls.
    if (type == L"WM_RecordKey") {
        keyPopup.OnNotify(msg);
        return;
    }
    if (type == L"setfocus") {
        if (Contains(name, L"btn_MouseAdv_Color") || Contains(name, L"btn_MouseLed_ColVal"))
            OpenColourPicker(msg.pSender);
        return;
    }
    if (type == L"mouseenter")
        return;
    if (type == L"mouseleave") {
        RestoreKeyHighlight(name);
        return;
    }
    if (type == L"killfocus" || type == L"return") {
        // suppressNextEvent works once: while it is set, one killfocus, return or selectchanged is
        // swallowed, and that same notification clears it again.
        if (suppressNextEvent == 0) {
            OnEditCommit(msg);
            // Return also takes the focus out of the edit. Should that raise a killfocus, the
            // value is committed a second time, which does no harm: OnEditCommit finds it
            // unchanged and asks for no write.
            if (type == L"return" && pm) {
                if (CControlUI* temp = pm->FindControl(L"btn_Macro_Temp"))
                    temp->SetFocus();
            }
        }
        suppressNextEvent = 0;
        return;
    }
    if (type == L"click") {
        OnClick(msg);
        return;
    }
    if (type == L"selectchanged") {
        // Leaving the device page ends a key recording.
        if (auto* option = dynamic_cast<COptionUI*>(msg.pSender); option && std::wstring_view(option->GetGroup()) == L"navigation_bar")
            keyPopup.EndKeyCapture();
        // Selections made while the pages load come from filling the controls, not from the user,
        // so they must not go into the record or start a write.
        if (suppressNextEvent == 0 && pagesLoading == 0)
            OnSelectChanged(msg);
        suppressNextEvent = 0;
        return;
    }
    // Both slider notifications share one handler. It updates the record and the texts for either,
    // but asks for a write only on valuechanged, so that a drag does not start a write at every
    // step.
    if (type == L"movevaluechanged" || type == L"valuechanged") {
        OnValueChanged(msg.pSender, msg);
        return;
    }
    if (type == L"MyMenuClick") {
        OnMenuCommand(msg.pSender, msg);
        return;
    }
    if (type == L"itemselect") {
        // profileComboGuard is set while OnItemSelect puts the combo back to the current profile;
        // without this test that correction would be handled as a new choice.
        if (profileComboGuard == 0 && pagesLoading == 0)
            OnItemSelect(msg);
        return;
    }
    if (type == L"PopSetValue" || type == L"popcolor_ok")
        OnPopupResult(msg);
}

// The tests run from left to right, and DeferWhileBusy comes last on purpose: it is the one that
// keeps a request for later, so a change the page made itself, or one without a window, must be
// turned away before it.
void CMouseConfigPage::PostApply(int kind)
{
    // The page's own selections ask for nothing; the user's changes are written now, or after
    // the run (or the profile switch) that keeps them from it.
    if (SelfMadeChange() || !hwnd || DeferWhileBusy(kind))
        return;
    // The request is posted, not sent, so the control's handler finishes before the main window
    // begins the write. The kind travels in wParam and the profile in lParam.
    PostMessageW(hwnd, WM_ApplySetting, static_cast<WPARAM>(kind), currentProfile);
}

void CMouseConfigPage::OnClick(TNotifyUI& msg)
{
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"lab_Mouse" || name == L"btn_Mouse_TempButn" || name == L"Chk_MouseLed_SymnetryVal")
        return;
    // The button's handler saves first, then loads the encoder from the record, and only then
    // starts the run.
    if (name == L"btn_Mouse_Apply") {
        SaveAndRefresh();
        // A run under way has the encoder; every run loads it from the record itself.
        if (!busy.IsBusy())
            encoder.LoadFromConfig(record, macroStore);
        SetVisible(pm, L"apply_progress", true);
        // The kind of the last change is written again; when it is one that writes nothing by
        // itself (no change yet, a profile switch, the power options), the button writes the
        // page's whole profile, as its label says. The same start as every other run.
        const bool writesItself = settingKind == SettingReportRate || settingKind == SettingButton
            || settingKind == SettingExtraButton || settingKind == SettingDpiTable || settingKind == SettingDpiColours
            || settingKind == SettingLighting;
        // For example, after a change of the DPI table only that kind is written again, while
        // after a profile switch, where settingKind is not in the list, StartFullUpload writes
        // everything.
        if (writesItself)
            StartApply(0);
        else
            StartFullUpload();
        return;
    }
    if (Contains(name, kLabelPrefix) || Contains(name, kMarkPrefix)) {
        OnKeyClick(msg.pSender, name);
        return;
    }
    if (Contains(name, L"chk_MouseAdv_PDIEn")) {
        OnDpiLevelEnable(name);
        return;
    }
    // While ledModeGuard is set, the click is taken but not acted on; it does not fall through to
    // the tests below.
    if (Contains(name, L"chk_MouseLed_ColEn")) {
        if (ledModeGuard == 0)
            OnLedColourEnable(name);
        return;
    }
    if (name == L"btn_MouseAdv_Sysproperties") {
        // The desktop's mouse settings: the command of Set.ini, else the desktop's own tool;
        // started without a shell.
        wchar_t buf[260] = {};
        // The buffer holds 259 characters and the terminator; a longer command is cut off there. A
        // missing key leaves the text empty, which is the case where the desktop's own tool is
        // used.
        GetPrivateProfileStringW(L"Set", L"MouseSettingsCommand", L"", buf, 260, setIniPath.GetData());
        StartProgram(DesktopToolCommand(DesktopTool::MouseSettings, buf));
        return;
    }
    if (name == L"btn_Mouse_More") {
        // The menu does not open while macrosChanged is set. It also needs the clicked control,
        // because its place is worked out from that control.
        if (macrosChanged != 0 || !pm || !msg.pSender)
            return;
        // The previous menu object is deleted before a new one is made, so opening the menu
        // repeatedly does not pile them up. On the first opening the pointer is expected to be
        // null, for which delete does nothing.
        delete moreMenu;
        moreMenu = new CMenuWnd();
        // Below the button, its right edge on the button's: it stays inside the window.
        moreMenu->InitBelow(L"mouse_exmenu.xml", msg.pSender, pm, eMenuAlignment_Right);
    }
}

// Opens the assignment panel for a button. A label and its mark lead to the same place:
// "btn_MouseKey_Mark3" and "btn_MouseKey_Click3" both give index 3, and selectedKey becomes the
// label, whose name is the key of the button's entry in the record.
void CMouseConfigPage::OnKeyClick(CControlUI* control, CDuiString name)
{
    (void)control;
    HideTipWindow();
    SetVisible(pm, L"ver_mousekeysel", true);
    SetVisible(pm, L"ver_mousehid", false);

    int n = 0;
    // rfind with position 0 is a starts-with test. std::size counts the terminating zero of the
    // prefix too, hence the minus one to get the prefix length.
    if (name.str().rfind(kLabelPrefix, 0) == 0)
        n = NumberAfter(name, std::size(kLabelPrefix) - 1);
    else if (name.str().rfind(kMarkPrefix, 0) == 0)
        n = NumberAfter(name, std::size(kMarkPrefix) - 1);
    // A name whose rest is not a plain number gives -1 and falls back to button 0, so the index
    // stays valid for markImages and for the control names built from it.
    selectedKeyIndex = n >= 0 ? n : 0;
    selectedKey = pm ? pm->FindControl(Numbered(kLabelPrefix, selectedKeyIndex).GetData()) : nullptr;

    if (auto* mark = Find<COptionUI>(pm, Numbered(kMarkPrefix, selectedKeyIndex)); mark && mark->IsVisible()
        && selectedKeyIndex < static_cast<int>(markImages.size()))
        MarkLook(mark, markImages[selectedKeyIndex], true);
    if (auto* label = Find<COptionUI>(pm, Numbered(kLabelPrefix, selectedKeyIndex)); label && label->IsVisible())
        LabelLook(label, selectedTextColour, true);

    if (selectedKey && selectedKey->GetParent())
        selectedKey->GetParent()->NeedUpdate();
    // selectedKey must be set by now, since this call hands it to the popup; called earlier, the
    // panel would edit the button clicked before.
    InitKeyPopup();
    if (CControlUI* panel = pm ? pm->FindControl(L"ver_mousekeysel") : nullptr)
        panel->NeedUpdate();
}

// Puts the marks and labels back to their resting look, which is read from the twin controls named
// "btn_MouseKey2_...". While the panel is open the chosen button keeps its highlight; once it is
// closed no button does. The name is that of the control the pointer left, or empty when there is
// none.
void CMouseConfigPage::RestoreKeyHighlight(CDuiString name)
{
    if (!pm)
        return;
    CControlUI* panel = pm->FindControl(L"ver_mousekeysel");
    const bool panelShown = panel && panel->IsVisible();
    for (int n = 0; n < kButtons; ++n) {
        auto* mark = Find<COptionUI>(pm, Numbered(kMarkPrefix, n));
        // With the panel open, hidden marks are left alone. With it closed they are reset as well,
        // so a mark highlighted earlier does not come back lit when it is shown again.
        if (!mark || (panelShown && !mark->IsVisible()))
            continue;
        if (panelShown && n == selectedKeyIndex && n < static_cast<int>(markImages.size())) {
            MarkLook(mark, markImages[n], true);
        } else if (auto* twin = Find<COptionUI>(pm, Numbered(L"btn_MouseKey2_Mark", n))) {
            // A mark without a twin has no resting image to copy, so the last branch only
            // deselects it and leaves its images as they are.
            MarkLook(mark, twin->GetSelectedImage(), false);
        } else {
            mark->Selected(false, false);
        }
    }
    for (int n = 0; n < kButtons; ++n) {
        auto* label = Find<COptionUI>(pm, Numbered(kLabelPrefix, n));
        // Unlike the marks, hidden labels are skipped whether or not the panel is open.
        if (!label || !label->IsVisible())
            continue;
        if (panelShown && n == selectedKeyIndex) {
            LabelLook(label, selectedTextColour, true);
        } else if (auto* twin = Find<COptionUI>(pm, Numbered(L"btn_MouseKey2_Click", n))) {
            LabelLook(label, twin->GetSelectedTextColor(), false);
        } else {
            label->Selected(false, false);
        }
    }
    // The other half of the named button is selected here: for mark 4 it is label 4, and the other
    // way round. This has to follow the two loops, which would deselect it again. An empty name
    // matches neither prefix, so nothing is selected.
    if (name.str().rfind(kMarkPrefix, 0) == 0) {
        const int n = NumberAfter(name, std::size(kMarkPrefix) - 1);
        auto* label = n >= 0 ? Find<COptionUI>(pm, Numbered(kLabelPrefix, n)) : nullptr;
        if (label && label->IsVisible())
            label->Selected(true, false);
    } else if (name.str().rfind(kLabelPrefix, 0) == 0) {
        const int n = NumberAfter(name, std::size(kLabelPrefix) - 1);
        auto* mark = n >= 0 ? Find<COptionUI>(pm, Numbered(kMarkPrefix, n)) : nullptr;
        if (mark && mark->IsVisible())
            mark->Selected(true, false);
    }
}

void CMouseConfigPage::OnItemSelect(TNotifyUI& msg)
{
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"btn_Mouse_SelProfile") {
        auto* combo = dynamic_cast<CComboUI*>(msg.pSender);
        if (!combo)
            return;
        if (busy.IsBusy()) {
            // A run writes the shown profile: the combo goes back to it.
            profileComboGuard = 1;
            combo->SelectItem(currentProfile, false, false);
            profileComboGuard = 0;
            return;
        }
        // GetCurSel can give -1 for no selection; such a value must not reach the record, where
        // the profile is used as an index.
        const int p = combo->GetCurSel();
        if (p < 0 || p >= MouseConfigRecord::kProfiles)
            return;
        // The profile is kept in two places: OnPopupResult picks its button map by
        // record.curporfile, most handlers here use currentProfile. Both are set before the
        // refreshes below, so that the labels, the DPI page and the lighting page show the same
        // profile.
        record.curporfile = p;
        currentProfile = p;
        profileSwitchPending = 1;
        ShowKeyLabels();
        // The chosen button stays the same, but its assignment may differ in the new profile, so
        // the panel is bound again.
        if (selectedKey)
            InitKeyPopup();
        RefreshLedModeList();
        RefreshDpiPage();
        RefreshLedPage();
        for (const wchar_t* option : {L"opt_KBSet_Macro", L"opt_MouseKey_ShortCut"}) {
            if (CControlUI* c = pm ? pm->FindControl(option) : nullptr)
                c->SetEnabled(true);
        }
        // Posted directly and not through PostApply, which holds changes back while a profile
        // switch is pending, as this one now is. Bit 0x80 is added to the kind, and the new
        // profile goes along in lParam.
        if (!busy.IsBusy() && hwnd)
            PostMessageW(hwnd, WM_ApplySetting, 0x80 | SettingProfile, p);
        return;
    }
    if (name == L"btn_MouseLed_LedMode") {
        if (ledModeGuard != 0)
            return;
        auto* combo = dynamic_cast<CComboUI*>(msg.pSender);
        const int m = combo ? combo->GetCurSel() : -1;
        if (m < 0 || m >= MouseConfigRecord::kLedModesPerProfile)
            return;
        // The clamp keeps the row index inside the record even if currentProfile is not a valid
        // profile.
        const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
        // ledModes is one flat list in which profile p begins at p * kLedModesPerProfile. The
        // chosen mode is stored in that first row only, while the settings of mode m are in the
        // row m places further on.
        record.ledModes[p * MouseConfigRecord::kLedModesPerProfile].curselmode = m;
        currentLedMode = m;
        RefreshLedPage();
        PostApply(SettingLighting);
    }
}

void CMouseConfigPage::WriteSetValue(const wchar_t* key, int value)
{
    // The value is queued as decimal text, so moving a slider, which calls this at every step,
    // does not wait for the disk.
    plenk::QueueProfileString(L"Set", key, std::to_wstring(value).c_str(), setIniPath.GetData());
}

// Handles the options with fixed names first and then the rest by their group. In both cases the
// record is changed before the main window is told, since the messages carry no value and the
// receiver has to find the new one in the record.
void CMouseConfigPage::OnSelectChanged(TNotifyUI& msg)
{
    CControlUI* sender = msg.pSender;
    const CDuiString name = sender ? sender->GetName() : CDuiString();
    auto* option = dynamic_cast<COptionUI*>(sender);
    const CDuiString group = option ? CDuiString(option->GetGroup()) : CDuiString();
    const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
    // Gives 1 or 0, the form the record and Set.ini hold. An option the window lacks counts as not
    // selected.
    auto selected = [&](const wchar_t* control) {
        auto* o = Find<COptionUI>(pm, control);
        return o && o->IsSelected() ? 1 : 0;
    };

    // The single options of power and wake: the value, its Set.ini key and the message.
    struct Single {
        const wchar_t* control;
        const wchar_t* key;
        int* value;
        UINT message;
    };
    const Single singles[] = {{L"intell_save_power", L"SavePowerSelect", &record.SavePowerSelect, WM_SavePowerChanged},
                              {L"MoveWakeOption", L"MoveWakeEn", &record.MoveWakeEn, WM_MoveWakeChanged}};
    for (const Single& o : singles) {
        if (name != o.control)
            continue;
        *o.value = selected(o.control);
        WriteSetValue(o.key, *o.value);
        // SendMessageW returns only after the main window has handled the message, so its reaction
        // is complete before the next notification is taken.
        if (hwnd)
            SendMessageW(hwnd, o.message, 0, 0);
        return;
    }
    if (name == L"StraightLineCorrection" || name == L"RippleControlEn" || name == L"SmoothLineOption") {
        struct Option {
            const wchar_t* control;
            const wchar_t* key;
            int* value;
        };
        const Option options[] = {{L"StraightLineCorrection", L"StraightLineCorrectEn", &record.StraightLineCorrectEn},
                                  {L"RippleControlEn", L"RippleCtrlEn", &record.RippleCtrlEn},
                                  {L"SmoothLineOption", L"SmoothLineEn", &record.SmoothLineEn}};
        // Whichever of the three changed, all are read again, so the record and Set.ini match the
        // screen even if one click altered more than one option. An option the window lacks is
        // skipped and keeps its stored value.
        for (const Option& o : options) {
            if (!Find<COptionUI>(pm, o.control))
                continue;
            *o.value = selected(o.control);
            WriteSetValue(o.key, *o.value);
        }
        if (hwnd)
            SendMessageW(hwnd, WM_SensorOptionChanged, 0, 0);
        return;
    }
    if (Contains(name, L"LODHeight")) {
        // Only 0 and 1 are accepted. With no option selected the index is no valid height, and the
        // stored height is kept and written again.
        const int i = GetSelectedOptionIndex(pm, L"LODHeight");
        if (i == 0 || i == 1)
            record.LODHeight = i;
        WriteSetValue(L"LODHeight", record.LODHeight);
        if (hwnd)
            SendMessageW(hwnd, WM_LodHeightChanged, 0, 0);
        return;
    }
    // A sender that is no option, or an option without a group, ends here; everything below is
    // told apart by the group alone.
    if (group.IsEmpty())
        return;
    const int i = GetSelectedOptionIndex(pm, group);
    if (group == L"navigation_bar2") {
        // Another page ends a key recording and closes the panel; this is done before the switch,
        // which hides the button page and with it the panel.
        keyPopup.EndKeyCapture();
        // The panel is hidden before the highlight is restored, because RestoreKeyHighlight keeps
        // the chosen button lit as long as it finds the panel visible.
        if (CControlUI* panel = pm ? pm->FindControl(L"ver_mousekeysel") : nullptr; panel && panel->IsVisible()) {
            panel->SetVisible(false);
            SetVisible(pm, L"ver_mousehid", true);
            RestoreKeyHighlight(L"");
        }
        // The options of the mouse pages' own bar choose the page in the same order.
        if (auto* pages = Find<CTabLayoutUI>(pm, L"tab_mousepage"); pages && i >= 0 && i < pages->GetCount())
            pages->SelectItem(i);
        return;
    }
    // A deselection (no option of the group selected) is no choice.
    if (i < 0)
        return;
    if (group == L"MouseDPIOption") {
        if (i >= MouseConfigRecord::kDpiLevels)
            return;
        DpiProfileInfo& dpi = record.dpiProfiles[p];
        dpi.cruseldpi = i;
        ShowDpiEdit(i);
        // A level the profile has no entry for is shown as gear 1; nothing is added to the record
        // for it.
        const int gear = i < static_cast<int>(dpi.levels.size()) ? dpi.levels[i].gear : 1;
        SetText(pm, L"lab_MouseAdv_DpiSliderValue", GetDpiText(gear));
        if (auto* slider = Find<CSliderUI>(pm, L"btn_MouseAdv_DpiSlider"))
            slider->SetValue(gear);
        PostApply(SettingDpiTable);
        return;
    }
    if (group == L"MouseUsbRate") {
        // The stored value is the option's place in its group, except over BLE, where 0 is stored
        // whatever was chosen.
        record.dpiProfiles[p].rateusbvalue = LinkIsBle() ? 0 : i;
        PostApply(SettingReportRate);
        return;
    }
    // The guard stands below the DPI and report rate groups, so it holds back only the lighting
    // options.
    if (ledModeGuard != 0)
        return;
    const int mode = std::clamp(currentLedMode, 0, MouseConfigRecord::kLedModesPerProfile - 1);
    LedModeInfo& led = record.ledModes[p * MouseConfigRecord::kLedModesPerProfile + mode];
    if (group == L"MouseDirect") {
        led.directionsel = i;
        PostApply(SettingLighting);
        return;
    }
    if (group == L"SingleColorGroup") {
        // The group can hold more options than the mode has colours, so the index is checked
        // before it is used.
        if (i >= static_cast<int>(led.colours.size()))
            return;
        led.colours[i].enabled = 1;
        for (int k = 0; k < 2; ++k) {
            if (currentLedMode != record.singleColourModes[k])
                continue;
            // Each of the two single-colour modes remembers its own slot. With slot 2 stored and
            // option 5 chosen, colour 5 is switched on, colour 2 off, and 5 is stored. A stored
            // slot outside the list, such as -1, switches nothing off. In any other mode the
            // chosen colour is only switched on.
            int& slot = record.singleColourSlots[k];
            // The slot already stored stays on.
            if (slot != i && slot >= 0 && slot < static_cast<int>(led.colours.size()))
                led.colours[slot].enabled = 0;
            slot = i;
            break;
        }
        PostApply(SettingLighting);
    }
}

// Takes a slider's value into the record and its texts. This happens at every step of a drag, so
// the display follows the thumb, while the write to the mouse waits until released is true.
void CMouseConfigPage::OnValueChanged(CControlUI* sender, TNotifyUI& msg)
{
    auto* slider = dynamic_cast<CSliderUI*>(sender);
    if (!slider)
        return;
    const CDuiString name = slider->GetName();
    const bool released = msg.sType == L"valuechanged";
    const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
    int value = slider->GetValue();
    // Only the value 0 is replaced by the lowest one; any other value passes unchanged.
    auto floor = [&](int lowest) {
        if (value == 0)
            value = lowest;
    };

    if (name == L"btn_MouseAdv_DpiSlider") {
        floor(1);
        DpiProfileInfo& dpi = record.dpiProfiles[p];
        // The slider edits the level selected in the current profile. The clamp bounds the index
        // by the fixed number of levels, the next test by the entries the profile really has.
        const int level = std::clamp(dpi.cruseldpi, 0, MouseConfigRecord::kDpiLevels - 1);
        if (level >= static_cast<int>(dpi.levels.size()))
            return;
        dpi.levels[level].gear = value;
        const CDuiString text = GetDpiText(value);
        SetText(pm, L"lab_MouseAdv_DpiSliderValue", text);
        if (auto* option = Find<COptionUI>(pm, Numbered(L"chk_MouseAdv_SelDPI", level))) {
            option->SetText(text.GetData());
            option->SetSelectedTextColor(option->GetSelectedTextColor());
        }
        ShowDpiEdit(level);
        if (released)
            PostApply(SettingDpiTable);
        return;
    }
    if (name == L"btn_MouseAdv_FireCtrl") {
        floor(2);
        record.dpiProfiles[p].firevalue = value;
        SetText(pm, L"lab_MouseAdv_FireValue", std::to_wstring(value));
        // The mark for the fire value is set before PostApply, so it is in place when the request
        // is handled. A value the page set itself, as on a refresh, sets no mark.
        if (released && !SelfMadeChange()) {
            // During a run the encoder is the run's: the kept request carries the change.
            if (busy.IsBusy() || profileSwitchPending)
                fireValueDeferred = 1;
            else
                encoder.fireChanged = 1;
            PostApply(SettingButton);
        }
        return;
    }
    if (name == L"slider_MouseLed_BrightVal" || name == L"slider_MouseLed_SpeedVal") {
        if (ledModeGuard != 0)
            return;
        floor(1);
        const int mode = std::clamp(currentLedMode, 0, MouseConfigRecord::kLedModesPerProfile - 1);
        LedModeInfo& led = record.ledModes[p * MouseConfigRecord::kLedModesPerProfile + mode];
        const bool bright = name == L"slider_MouseLed_BrightVal";
        (bright ? led.brightnessvalue : led.frequencyvalue) = value;
        SetText(pm, bright ? L"label_MouseLed_BrightValText" : L"label_MouseLed_SpeedValText", std::to_wstring(value));
        if (released)
            PostApply(SettingLighting);
        return;
    }
    if (name == L"Slider_Sleep_Time") {
        // The minimum is applied last, so it wins if the slider's range were ever reversed;
        // std::clamp has no defined result in that case.
        record.SleepTime = std::max(std::min(value, slider->GetMaxValue()), slider->GetMinValue());
        WriteSetValue(L"SleepTime", record.SleepTime);
        SetText(pm, L"Value_Sleep_Time", std::to_wstring(record.SleepTime));
        SetText(pm, L"Edit_Sleep_Time", std::to_wstring(record.SleepTime));
        // The main window writes it now, or keeps it for after a run under way.
        if (released && !SelfMadeChange() && hwnd)
            SendMessageW(hwnd, WM_SleepTimeChanged, static_cast<WPARAM>(record.SleepTime), 0);
    }
}

// Takes a typed value when the edit loses the focus or Return is pressed. The text is turned into
// the nearest permitted value, and the edit, the slider and the labels then show that value
// instead of what was typed.
void CMouseConfigPage::OnEditCommit(TNotifyUI& msg)
{
    CControlUI* edit = msg.pSender;
    if (!edit)
        return;
    const CDuiString name = edit->GetName();
    const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
    if (Contains(name, L"MouseAdv_Edit")) {
        CDuiString text = TrimRightSpaces(TrimLeftSpaces(edit->GetText()));
        text.Replace(L"\t", L"");
        // The text becomes a gear, not a DPI number; below, the edit is given the gear's own text,
        // so typing a value between two gears shows the one taken.
        const int gear = DpiIndexFromText(text);
        DpiProfileInfo& dpi = record.dpiProfiles[p];
        const int level = std::clamp(dpi.cruseldpi, 0, MouseConfigRecord::kDpiLevels - 1);
        if (level >= static_cast<int>(dpi.levels.size()))
            return;
        // Compared before the next line overwrites the old gear; afterwards the two would always
        // be equal and no change would be written.
        const bool changed = dpi.levels[level].gear != gear;
        dpi.levels[level].gear = gear;
        if (auto* slider = Find<CSliderUI>(pm, L"btn_MouseAdv_DpiSlider"))
            slider->SetValue(gear);
        const CDuiString dpiText = GetDpiText(gear);
        edit->SetText(dpiText.GetData());
        SetText(pm, Numbered(L"chk_MouseAdv_SelDPI", level), dpiText);
        SetText(pm, L"lab_MouseAdv_DpiSliderValue", dpiText);
        // An edit left without a change asks for no write.
        if (changed && !SelfMadeChange() && hwnd && !DeferWhileBusy(SettingDpiTable))
            SendMessageW(hwnd, WM_ApplySetting, SettingDpiTable, currentProfile);
        return;
    }
    if (name == L"Edit_Sleep_Time") {
        int value = TextToInt(edit->GetText().str());
        // The limits of the sleep time are those of the slider. If the window has no such slider,
        // the typed number is taken as it is.
        if (auto* slider = Find<CSliderUI>(pm, L"Slider_Sleep_Time")) {
            value = std::max(std::min(value, slider->GetMaxValue()), slider->GetMinValue());
            slider->SetValue(value);
        }
        const bool changed = record.SleepTime != value;
        record.SleepTime = value;
        edit->SetText(std::to_wstring(value).c_str());
        SetText(pm, L"Value_Sleep_Time", std::to_wstring(value));
        // An edit left without a change writes and sends nothing.
        if (!changed)
            return;
        WriteSetValue(L"SleepTime", value);
        if (hwnd)
            SendMessageW(hwnd, WM_SleepTimeChanged, static_cast<WPARAM>(value), 0);
    }
}

// Finds the gear for a typed DPI value: first by the exact text of a gear, then by the nearest
// number. The search needs DPI values that rise from one table entry to the next, in the order
// gearText yields them.
int CMouseConfigPage::DpiIndexFromText(CDuiString text)
{
    // Gears in order with their DPI values.
    std::vector<std::pair<int, int>> table;
    for (const auto& [gear, gearText] : record.feature.gearText) {
        // Entries outside 1 to dpiGearCount are left out, so a gear the mouse does not have can
        // never be the answer.
        if (gear >= 1 && gear <= record.feature.dpiGearCount)
            table.emplace_back(gear, TextToInt(gearText.str()));
    }
    if (table.empty()) {
        // No gears to choose from: the current level's gear stays.
        const DpiProfileInfo& dpi = record.dpiProfiles[std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1)];
        const int level = std::clamp(dpi.cruseldpi, 0, MouseConfigRecord::kDpiLevels - 1);
        return level < static_cast<int>(dpi.levels.size()) && dpi.levels[level].gear > 0 ? dpi.levels[level].gear : 1;
    }
    // The text is compared before it is read as a number, so a gear's own text, as the page itself
    // shows it, leads back to that gear even if it is not a plain number.
    for (const auto& [gear, gearText] : record.feature.gearText) {
        if (gear >= 1 && gear <= record.feature.dpiGearCount && gearText == text)
            return gear;
    }
    const int v = TextToInt(text.str());
    // Values at or below the first entry take the first gear, and those at or above the last take
    // the last, so in the loop below v lies between the two ends.
    if (v <= table.front().second)
        return table.front().first;
    if (v >= table.back().second)
        return table.back().first;
    for (size_t k = 1; k < table.size(); ++k) {
        const auto [lowGear, low] = table[k - 1];
        const auto [highGear, high] = table[k];
        if (v == low)
            return lowGear;
        // With 800 and 1600 as neighbours, 1100 gives 2200 < 2400 and takes the lower gear, while
        // 1200 gives 2400 >= 2400 and takes the higher. Doubling v avoids the rounding of a halved
        // sum, and the 64-bit arithmetic keeps large numbers from overflowing.
        if (v > low && v <= high) {
            // The nearer gear; the midpoint goes to the higher one.
            return 2LL * v >= static_cast<long long>(low) + high ? highGear : lowGear;
        }
    }
    return table.back().first;
}

int CMouseConfigPage::ButtonWriteKind(int key) const
{
    // keyMap counts buttons from 1, the encoder's constants are compared with one less. A key
    // outside the table gives -1 without reading it.
    const int button = key >= 0 && key < MouseConfigRecord::kMaxKeys ? record.keyMap[key] - 1 : -1;
    return button == EncoderExtraButton0 || button == EncoderExtraButton1 ? SettingExtraButton : SettingButton;
}

void CMouseConfigPage::OnPopupResult(TNotifyUI& msg)
{
    const int p = std::clamp(currentProfile, 0, MouseConfigRecord::kProfiles - 1);
    if (msg.sType == L"PopSetValue") {
        // Besides the sender's success value 1, this needs a chosen button and at least one map;
        // the remainder taken in the next step would divide by zero on an empty list.
        if (msg.lParam != 1 || !selectedKey || record.buttonMaps.empty())
            return;
        // The mask gives 0 to 3 and the remainder brings that into the list: with three maps, 3
        // becomes 0.
        const auto& map = record.buttonMaps[static_cast<size_t>(record.curporfile & 3) % record.buttonMaps.size()];
        auto it = map.find(selectedKey->GetName());
        // The popup has already written the entry, so only the label's text is brought up to date
        // here. Without an entry the text stays, but the write is still asked for.
        if (it != map.end())
            selectedKey->SetText(it->second.text.GetData());
        PostApply(ButtonWriteKind(selectedKeyIndex));
        return;
    }
    if (msg.sType != L"popcolor_ok")
        return;
    // The button is looked up again by the name kept when the picker opened. If it is gone, the
    // colour still goes into the record and only the repainting is left out.
    CControlUI* button = pm ? pm->FindControl(colourButtonName.GetData()) : nullptr;
    const uint32_t colour = static_cast<uint32_t>(msg.lParam);
    if (colourButtonName.str().rfind(L"btn_MouseAdv_Color", 0) == 0) {
        const int i = SlotOf(colourButtonName, MouseConfigRecord::kDpiLevels);
        DpiProfileInfo& dpi = record.dpiProfiles[p];
        // std::size counts the terminating zero, so 19 stands for the 18 characters of the prefix
        // and exactly one digit. "btn_MouseAdv_Color5" passes; a name ending in 15 has 20
        // characters and is refused, where SlotOf alone would have taken it for slot 5.
        if (i < 0 || colourButtonName.GetLength() != static_cast<int>(std::size(L"btn_MouseAdv_Color")) || i >= static_cast<int>(dpi.levels.size()))
            return;
        dpi.levels[i].colour = colour;
        if (button) {
            button->SetBkColor(colour);
            button->SetBorderColor(colour);
        }
        PostApply(SettingDpiColours);
        return;
    }
    if (colourButtonName.str().rfind(L"btn_MouseLed_ColVal", 0) == 0 && ledModeGuard == 0) {
        const int i = SlotOf(colourButtonName, MouseConfigRecord::kLedColours);
        const int mode = std::clamp(currentLedMode, 0, MouseConfigRecord::kLedModesPerProfile - 1);
        LedModeInfo& led = record.ledModes[p * MouseConfigRecord::kLedModesPerProfile + mode];
        if (i < 0 || colourButtonName.GetLength() != static_cast<int>(std::size(L"btn_MouseLed_ColVal")) || i >= static_cast<int>(led.colours.size()))
            return;
        // Only the colour is changed; whether the slot is switched on stays as it was.
        led.colours[i].colour = colour;
        if (button)
            button->SetBkColor(colour);
        PostApply(SettingLighting);
    }
}

void CMouseConfigPage::RenewAllStamps()
{
    // The stamps 0 to 3 are each given a new random value. Import and reset do this after loading
    // the profiles and before the full upload.
    for (int i = 0; i < 4; ++i)
        WriteStamp(i, RandomStamp());
}

void CMouseConfigPage::StartFullUpload()
{
    // Set before StartApply, so the run that starts next already finds it.
    forceFullUpload = 1;
    // The same start as every other run (it stops the status poll on a cable or receiver).
    StartApply(1);
}

// Carries out the More menu's commands. Import, Export and Reset all need a loaded model, and any
// other item does nothing. Import returns before its work is done and continues in the callback,
// whereas Reset queues its files and starts the upload within this call.
void CMouseConfigPage::OnMenuCommand(CControlUI* sender, TNotifyUI& msg)
{
    (void)sender;
    // The record belongs to the main window, which releases it after this call.
    const auto* cmd = reinterpret_cast<const MenuCmd*>(msg.wParam);
    if (!cmd)
        return;
    const CDuiString item = cmd->szName;
    if (item == L"Import") {
        // The chosen file is read and checked off the UI thread; once it has replaced the
        // configuration, the page takes it and the mouse gets all of it.
        if (ModelLoaded())
            pageHelper.ImportMouseConfigLater(hwnd, deviceName, ConfigJsonPath(), [this] {
                // The model is tested again because the callback runs later, and the one loaded
                // when the menu was clicked may be gone by then.
                if (!ModelLoaded())
                    return;
                // The order counts: the popup must be bound after the profiles are loaded, so that
                // it shows the imported assignment, and the upload must come last, so that it
                // sends the imported values.
                LoadProfiles();
                if (selectedKey)
                    InitKeyPopup();
                RenewAllStamps();
                StartFullUpload();
            });
        return;
    }
    if (item == L"Export") {
        if (ModelLoaded())
            pageHelper.ExportMouseConfig(hwnd, deviceName, ConfigJsonPath());
        return;
    }
    if (item != L"Reset" || !ModelLoaded())
        return;
    // A reset copy that is missing leaves the configuration as it is. The files are queued for
    // the writer thread; the loads below read them back as queued.
    {
        std::string bytes;
        const std::string resetCopy = plenk::NativePath((modelFolder + L"/Config/ResetMouseConfig.json").str());
        // The configuration is replaced only after a complete read within the size limit; a copy
        // that is too large is treated like one that cannot be read.
        if (plenk::ReadFileLimited(resetCopy, bytes, kMaxConfigBytes) == plenk::FileReadStatus::Ok)
            plenk::QueueFileWrite(plenk::NativePath(ConfigJsonPath().str()), std::move(bytes));
    }
    // The factory values go into the record and back into the preferences, the power-down time
    // too: the settings window shows the time the mouse gets.
    struct ResetValue {
        const wchar_t* key;
        int* value;
    };
    const ResetValue values[] = {
        {L"LODHeight", &record.LODHeight},
        {L"SleepTime", &record.SleepTime},
        {L"PDTime", &record.PDTime},
        {L"StraightLineCorrectEn", &record.StraightLineCorrectEn},
        {L"RippleCtrlEn", &record.RippleCtrlEn},
        {L"SmoothLineEn", &record.SmoothLineEn},
        {L"MoveWakeEn", &record.MoveWakeEn},
    };
    // Each value is read from [Reset] and queued under the same key in [Set]. The text is passed
    // on as it was read, while the record gets it as a number.
    for (const ResetValue& v : values) {
        wchar_t buf[260] = {};
        GetPrivateProfileStringW(L"Reset", v.key, L"", buf, 260, setIniPath.GetData());
        *v.value = TextToInt(buf);
        plenk::QueueProfileString(L"Set", v.key, buf, setIniPath.GetData());
    }
    chipResetFromFactory = 1;
    // From here the steps build on each other: the profiles are loaded, then the panel is bound to
    // them, the macro library is rebuilt, and the upload comes after all of these.
    LoadProfiles();
    if (selectedKey)
        InitKeyPopup();
    plenk::QueueProfileString(L"MacUsed", std::to_wstring(currentProfile).c_str(), nullptr, FeatureIniPath().GetData());
    RebuildMacroLibrary();
    RenewAllStamps();
    StartFullUpload();
    // Both indexes are clamped, the profile to 0 to 2 and the level to 0 to 7, because the values
    // have just come from a file.
    const int level = std::clamp(record.dpiProfiles[std::clamp(currentProfile, 0, 2)].cruseldpi, 0, 7);
    if (CStdPtrArray* options = pm ? pm->GetOptionGroup(L"MouseDPIOption") : nullptr; options && level < options->GetSize()) {
        if (auto* o = static_cast<COptionUI*>(options->GetAt(level))) {
            o->SetSelectedTextColor(o->GetSelectedTextColor());
            // Deselecting first makes the selection that follows a real change, even when this
            // option was already the selected one.
            o->Selected(false, false);
            o->Selected(true, false);
        }
    }
}
