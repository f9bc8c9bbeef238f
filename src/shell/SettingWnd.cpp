/*
 * Runs the modal settings window: it fills its controls from Set.ini, then turns the user's
 * changes into stored values and, where the main window has to act, window messages. RunModal
 * creates the window, InitWindow hooks its texts in, and the window-init notification leads to
 * OnWindowInit, which loads the fields before showing them. From then on Notify hands events to
 * the handlers for options, sliders, edits and clicks, which share those fields as the current
 * state. The object deletes itself in OnFinalMessage, or in RunModal when no window could be
 * created. The charge count may arrive later, through a device errand.
 */
#include "shell/SettingWnd.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <memory>

#include "device/CustomMessages.h"
#include "device/DeviceRequest.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"
#include "platform/win/Spawn.h"
#include "platform/win/Utf.h"
#include "shell/Languages.h"
#include "shell/Preferences.h"

namespace {

constexpr int kSleepMin = 1;
constexpr int kSleepMax = 60;
constexpr const wchar_t* kChargeCountUnknown = L"--";

} // namespace

// The position in the table is the language number, so reordering the entries would change what a
// stored number means. Index 4 gives lan_de; the last valid index is 22, and -1 or 23 falls back
// to lan_en.
const wchar_t* LanguageIndexToTag(int index)
{
    static const wchar_t* const tags[] = {
        L"lan_cn", L"lan_en", L"lan_fr", L"lan_bili", L"lan_de", L"lan_sp", L"lan_it", L"lan_ru",
        L"lan_tu", L"lan_po", L"lan_th", L"lan_kr", L"lan_jp", L"lan_ar", L"lan_pl", L"lan_cz",
        L"lan_se", L"lan_nl", L"lan_pobr", L"lan_cntw", L"lan_nlbe", L"lan_da", L"lan_sl",
    };
    if (index < 0 || index >= static_cast<int>(std::size(tags)))
        return L"lan_en";
    return tags[index];
}

// Shows or hides the three sensor rows by type. A control that the skin lacks is passed over, so
// the same code serves skins without these rows.
void ShowSensorFeatures(CPaintManagerUI& pm, int sensorType)
{
    auto show = [&](const wchar_t* name, bool visible) {
        if (CControlUI* c = pm.FindControl(name))
            c->SetVisible(visible);
    };
    auto rows = [&](bool straight, bool ripple, bool lod) {
        show(L"StraightLine_Ver", straight);
        show(L"RippleCtrl_Ver", ripple);
        show(L"LODHeight_Ver", lod);
    };
    // Types 6 and 7 show the same rows as type 4 and differ only in these two labels; type 4 keeps
    // the texts the skin gives them.
    auto lodLabels = [&](const wchar_t* first, const wchar_t* second) {
        if (CControlUI* c = pm.FindControl(L"LODHeight1"))
            c->SetText(first);
        if (CControlUI* c = pm.FindControl(L"LODHeight2"))
            c->SetText(second);
    };
    switch (sensorType) {
    case 0: case 1: case 2: case 9: rows(false, false, false); break;
    case 3: rows(true, false, false); break;
    case 4: rows(true, true, true); break;
    case 6: rows(true, true, true); lodLabels(L"1mm", L"2mm"); break;
    case 7: rows(true, true, true); lodLabels(L"2mm", L"3mm"); break;
    case 8: rows(true, true, false); break;
    default: break;   // 5 and unknown types leave the skin as it is
    }
}

std::vector<LanguageTextPair> ReadOthersTexts(const CDuiString& languageFile)
{
    return ReadLanguageSection(languageFile, L"OthersUI");
}

// Text without a leading number reads as 0 and so ends at low when low is positive: with 1 to 60,
// an empty text gives 1, "75" gives 60 and "12x" gives 12. A number too large for long saturates
// in wcstol and ends at high. low must not exceed high, as std::clamp requires.
int ClampTypedNumber(const CDuiString& text, int low, int high)
{
    const long value = std::wcstol(text.GetData(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, low, high));
}

// Asks the device for its charge count without ever waiting for the link: when a run is under way,
// or another holder has the lock, it gives up with no value. A failed read gives no value either,
// which keeps it apart from a real count of 0.
std::optional<uint8_t> ReadChargeCount(bool busy)
{
    if (busy)
        return std::nullopt;
    DeviceLinkLock lock(std::try_to_lock);
    if (!lock.OwnsLock())
        return std::nullopt;
    // g_DeviceRequest carries both the question and the answer, so filling it, DeviceRead and
    // taking the result all happen while the lock is held. Letting go earlier would allow another
    // request to overwrite the answer.
    g_DeviceRequest.op = OpSetProfileSetting;
    g_DeviceRequest.sub = SubChargeCount;
    g_DeviceRequest.payload.profileSetting.chargeCount = 0;
    if (!DeviceRead())
        return std::nullopt;
    return g_DeviceRequest.payload.profileSetting.chargeCount;
}

void Setting::OnFinalMessage(HWND hWnd)
{
    CResourceManager* rm = CResourceManager::GetInstance();
    // Only hands the text source back if it is still this window; one that was installed later
    // stays in place. This has to come before the delete, or the resource manager would keep a
    // pointer to a destroyed object.
    if (rm->GetTextQueryInterface() == static_cast<IQueryControlText*>(this)) {
        rm->SetTextQueryInterface(m_PreviousTexts);
        rm->ReloadText();
    }
    *m_alive = false;
    // m_alive is already false at this point, so a charge count that is still on its way will not
    // touch the object. Nothing may use a member after the delete.
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

void Setting::InitWindow()
{
    m_PreviousTexts = CResourceManager::GetInstance()->GetTextQueryInterface();
    // With itself as the previous source, QueryControlText would call itself without end for any
    // text missing from m_TextTable.
    if (m_PreviousTexts == static_cast<IQueryControlText*>(this))
        m_PreviousTexts = nullptr;
    CResourceManager::GetInstance()->SetTextQueryInterface(this);
    CResourceManager::GetInstance()->ReloadText();
}

LPCTSTR Setting::QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType)
{
    if (const wchar_t* text = FindLanguageText(m_TextTable, lpstrId))
        return text;
    // The windows behind keep their own texts while this one is open.
    return m_PreviousTexts ? m_PreviousTexts->QueryControlText(lpstrId, lpstrType) : nullptr;
}

// Takes over the object's lifetime: it must have been created with new, and the caller may not use
// it after this call. Once the modal loop ends the object has normally been deleted by
// OnFinalMessage, so nothing that reads a member may follow ShowModal.
void Setting::RunModal(HWND mainWnd)
{
    if (!Create(mainWnd, FindLanguageText(m_TextTable, L"SetTitle"), WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW)) {
        delete this;   // no window, so no final message to delete it
        return;
    }
    CenterWindow();
    ShowModal();
}

// Either callback may be unset, which counts as not busy.
bool Setting::Busy() const
{
    return (m_Busy && m_Busy()) || (m_ProfileSwitching && m_ProfileSwitching());
}

// Gives the range the skin sets for the slider, or 1 to 60 when the slider is missing. The upper
// end is raised to the lower one if needed (10 to 5 becomes 10 to 10), because callers pass both
// to std::clamp.
void Setting::SliderRange(const wchar_t* slider, int* low, int* high) const
{
    auto* s = dynamic_cast<CSliderUI*>(const_cast<CPaintManagerUI&>(m_pm).FindControl(slider));
    *low = s ? s->GetMinValue() : kSleepMin;
    *high = s ? s->GetMaxValue() : kSleepMax;
    if (*high < *low)
        *high = *low;
}

// Puts one number of minutes into the edit, the value label and the slider, so that the three
// agree whichever of them the change came from.
void Setting::ShowTime(const wchar_t* edit, const wchar_t* value, const wchar_t* slider, int minutes)
{
    const CDuiString text = CDuiString::Formatted(L"%d", minutes);
    if (CControlUI* c = m_pm.FindControl(edit))
        c->SetText(text);
    if (CControlUI* c = m_pm.FindControl(value))
        c->SetText(text);
    if (auto* s = dynamic_cast<CSliderUI*>(m_pm.FindControl(slider)))
        s->SetValue(minutes);
}

void Setting::WriteSet(const wchar_t* key, int value)
{
    WriteSetInt(m_SetIniPath, key, value);
}

// Becoming topmost and then giving it up again leaves the window in front of the ordinary windows
// without keeping it above them for good.
void Setting::RaiseToTop()
{
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void Setting::SetOption(const wchar_t* name, bool selected)
{
    if (auto* o = dynamic_cast<COptionUI*>(m_pm.FindControl(name)))
        o->Selected(selected);
}

bool Setting::OptionSelected(const wchar_t* name) const
{
    auto* o = dynamic_cast<COptionUI*>(const_cast<CPaintManagerUI&>(m_pm).FindControl(name));
    return o && o->IsSelected();
}

// Passes on SetAutoStartEntry's result. Callers treat only 0 as failure; -1, a removal that found
// no entry, already is the wanted state. m_StartHidden is read here, so it must hold its new value
// before the call.
int Setting::SetAutoStart(int enable, const CDuiString& name)
{
    return SetAutoStartEntry(enable != 0, name, m_StartHidden != 0, ProgramFilePath());
}

// Loads the settings into the fields first and shows them afterwards, since the controls are
// filled from the fields. The two times are clamped to their sliders' ranges: a missing SleepTime
// reads as 0 and becomes the slider's minimum.
void Setting::OnWindowInit()
{
    m_MainWnd = m_hWndOwner;
    ShowSensorFeatures(m_pm, m_SensorType);
    if (m_SetIniPath.IsEmpty())
        m_SetIniPath = SetIniPath(CPaintManagerUI::GetInstancePath());

    auto flag = [&](const wchar_t* key) { return ReadSetInt(m_SetIniPath, key) != 0 ? 1 : 0; };
    m_DpiPopup = flag(L"DpiPopEn");
    m_AutoStart = flag(L"AutomaticallyOpenEn");
    m_StartHidden = flag(L"AutomaticallyHideEn");
    m_OverallLight = flag(L"OverallLightControlEn");
    m_Language = ReadLanguagePreference(m_SetIniPath);
    m_SavePower = ReadSetInt(m_SetIniPath, L"SavePowerSelect");
    int low = 0, high = 0;
    SliderRange(L"Slider_Sleep_Time", &low, &high);
    m_SleepTime = std::clamp(ReadSetInt(m_SetIniPath, L"SleepTime"), low, high);
    SliderRange(L"Slider_PD_Time", &low, &high);
    m_PdTime = std::clamp(ReadSetInt(m_SetIniPath, L"PDTime"), low, high);
    m_StraightLine = ReadSetInt(m_SetIniPath, L"StraightLineCorrectEn");
    m_RippleControl = ReadSetInt(m_SetIniPath, L"RippleCtrlEn");
    m_LodHeight = ReadSetInt(m_SetIniPath, L"LODHeight");

    if (CControlUI* red = m_pm.FindControl(L"setting_red_point"))
        red->SetVisible(m_RedPoint != 0);
    // While this is set, Notify drops the select-changed notifications that filling the options
    // raises. Without it, opening the window would write the values back to Set.ini and send them
    // to the main window as if the user had changed them.
    m_ProgrammaticUpdate = 1;

    if (auto* combo = dynamic_cast<CComboUI*>(m_pm.FindControl(L"btn_language"))) {
        const CDuiString tag = LanguageIndexToTag(m_Language);
        for (int i = 0; i < combo->GetCount(); ++i)
            if (combo->GetItemAt(i)->GetName() == tag) {
                combo->SelectItem(i, false, false);
                break;
            }
    }

    SetOption(L"opt_automaticallyOpen", m_AutoStart != 0);
    if (CControlUI* hide = m_pm.FindControl(L"opt_automaticallyHide"))
        hide->SetEnabled(m_AutoStart != 0);
    SetOption(L"opt_automaticallyHide", m_StartHidden != 0);
    SetOption(L"opt_dpipopck", m_DpiPopup != 0);
    SetOption(L"intell_save_power", m_SavePower != 0);

    ShowTime(L"Edit_Sleep_Time", L"Value_Sleep_Time", L"Slider_Sleep_Time", m_SleepTime);
    ShowTime(L"Edit_PD_Time", L"Value_PD_Time", L"Slider_PD_Time", m_PdTime);

    SetOption(L"StraightLineCorrection", m_StraightLine != 0);
    SetOption(L"RippleControlEn", m_RippleControl != 0);
    // Position 1 in the group is chosen only for the stored value 1; any other number selects the
    // first option. The size check keeps both positions valid.
    if (CStdPtrArray* group = m_pm.GetOptionGroup(L"LODHeight"); group && group->GetSize() >= 2)
        static_cast<COptionUI*>(group->GetAt(m_LodHeight == 1 ? 1 : 0))->Selected(true);

    // With an errand runner the device read does not hold up the opening of the window: the
    // placeholder shows until the count comes in. Without one, the read is made right here.
    if (m_ReadChargeCount && m_RunDeviceErrand) {
        ShowChargeCount(std::nullopt);
        const auto read = m_ReadChargeCount;
        const bool busy = Busy();
        const std::shared_ptr<bool> alive = m_alive;
        // The window may be closed and deleted before the errand is done. The errand therefore
        // works on copies of the callback, the busy state and the shared alive flag, and uses the
        // object itself only back on the UI thread, after checking the flag that OnFinalMessage
        // clears there.
        m_RunDeviceErrand([this, read, busy, alive] {
            const std::optional<uint8_t> count = read(busy);
            plenk::RunOnUiThread(
                [this, alive, count] {
                    if (*alive)
                        ShowChargeCount(count);
                },
                false);
        });
    } else {
        ShowChargeCount(m_ReadChargeCount ? m_ReadChargeCount(Busy()) : std::nullopt);
    }

    m_ProgrammaticUpdate = 0;
}

void Setting::ShowChargeCount(std::optional<uint8_t> count)
{
    // A read that did not happen (yet) or failed shows a placeholder, never a stale byte.
    m_ChargeCount = count.value_or(0);
    // A count of 0 shows "0" and no count shows "--". m_ChargeCount is 0 in both cases, so only
    // the text tells them apart.
    m_ChargeCountText = count ? CDuiString::Formatted(L"%u", static_cast<unsigned>(*count)) : CDuiString(kChargeCountUnknown);
    if (CControlUI* label = m_pm.FindControl(L"ChargeCntLabel"))
        label->SetText(m_ChargeCountText);
}

void Setting::Notify(TNotifyUI& msg)
{
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        OnWindowInit();
    } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT) {
        auto* combo = dynamic_cast<CComboUI*>(m_pm.FindControl(L"btn_language"));
        if (combo && msg.pSender == combo && combo->GetCurSel() >= 0) {
            // The message carries a pointer into this local string. SendMessageW returns only
            // after the main window has handled it, so the string is still there; a posted message
            // would arrive with a dangling pointer.
            const CDuiString tag = combo->GetItemAt(combo->GetCurSel())->GetName();
            ::SendMessageW(m_MainWnd, WM_ChangeLanguage, reinterpret_cast<WPARAM>(tag.GetData()), 0);
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
        }
    } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
        if (!m_ProgrammaticUpdate)
            OnSelectChanged(name);
    } else if (msg.sType == DUI_MSGTYPE_MOVEVALUECHANGED || msg.sType == DUI_MSGTYPE_VALUECHANGED) {
        // Both slider notifications update the display and Set.ini, but only VALUECHANGED counts
        // as released and reaches the main window.
        OnSlider(name, msg.sType == DUI_MSGTYPE_VALUECHANGED);
    } else if (msg.sType == DUI_MSGTYPE_KILLFOCUS || msg.sType == DUI_MSGTYPE_RETURN) {
        // Enter and the loss of focus both commit an edit, so one entry can bring two calls;
        // OnEdit ignores the one that changes nothing.
        OnEdit(name);
    } else if (msg.sType == DUI_MSGTYPE_CLICK) {
        OnClicked(name, msg.pSender);
    }
}

void Setting::OnSelectChanged(const CDuiString& name)
{
    if (name == L"intell_save_power") {
        m_SavePower = OptionSelected(L"intell_save_power") ? 1 : 0;
        WriteSet(L"SavePowerSelect", m_SavePower);
        ::SendMessageW(m_MainWnd, WM_SavePowerChanged, static_cast<WPARAM>(m_SavePower), 0);
    } else if (name == L"StraightLineCorrection" || name == L"RippleControlEn") {
        // One message carries both switches, so both are read again whichever was clicked.
        m_StraightLine = OptionSelected(L"StraightLineCorrection") ? 1 : 0;
        m_RippleControl = OptionSelected(L"RippleControlEn") ? 1 : 0;
        WriteSet(L"StraightLineCorrectEn", m_StraightLine);
        WriteSet(L"RippleCtrlEn", m_RippleControl);
        ::SendMessageW(m_MainWnd, WM_SensorOptionChanged, static_cast<WPARAM>(m_StraightLine),
                       static_cast<LPARAM>(m_RippleControl));
    } else if (name.Find(L"LODHeight") >= 0) {
        CStdPtrArray* group = m_pm.GetOptionGroup(L"LODHeight");
        int index = -1;
        for (int i = 0; group && i < group->GetSize(); ++i)
            if (static_cast<COptionUI*>(group->GetAt(i))->IsSelected()) {
                index = i;
                break;
            }
        // The position in the group is the stored value. With no option selected (-1), or one
        // beyond the second, the previous height stays and is written again.
        if (index == 0 || index == 1)
            m_LodHeight = index;
        WriteSet(L"LODHeight", m_LodHeight);
        ::SendMessageW(m_MainWnd, WM_LodHeightChanged, static_cast<WPARAM>(m_LodHeight), 0);
    }
}

void Setting::OnSlider(const CDuiString& name, bool released)
{
    auto* slider = dynamic_cast<CSliderUI*>(m_pm.FindControl(name));
    if (!slider)
        return;
    if (name == L"Slider_Sleep_Time") {
        m_SleepTime = std::clamp(slider->GetValue(), kSleepMin, kSleepMax);
        const CDuiString text = CDuiString::Formatted(L"%d", m_SleepTime);
        if (CControlUI* c = m_pm.FindControl(L"Value_Sleep_Time"))
            c->SetText(text);
        if (CControlUI* c = m_pm.FindControl(L"Edit_Sleep_Time"))
            c->SetText(text);
        // Stored at every step of a drag, whereas the message waits for the release, so a drag
        // from 10 to 20 sends one value instead of a series.
        WriteSet(L"SleepTime", m_SleepTime);
        // The main window writes it to the mouse, or keeps it for after a run under way.
        if (released)
            ::SendMessageW(m_MainWnd, WM_SleepTimeChanged, static_cast<WPARAM>(m_SleepTime), 0);
    } else if (name == L"Slider_PD_Time") {
        // std::max keeps the upper bound from falling below the lower one, which std::clamp does
        // not allow.
        m_PdTime = std::clamp(slider->GetValue(), slider->GetMinValue(), std::max(slider->GetMinValue(), slider->GetMaxValue()));
        const CDuiString text = CDuiString::Formatted(L"%d", m_PdTime);
        if (CControlUI* c = m_pm.FindControl(L"Value_PD_Time"))
            c->SetText(text);
        if (CControlUI* c = m_pm.FindControl(L"Edit_PD_Time"))
            c->SetText(text);
        WriteSet(L"PDTime", m_PdTime);
        if (released)
            ::SendMessageW(m_MainWnd, WM_PdTimeChanged, static_cast<WPARAM>(m_PdTime), 0);
    }
}

void Setting::OnEdit(const CDuiString& name)
{
    CControlUI* edit = m_pm.FindControl(name);
    if (!edit)
        return;
    // An edit left without a change (the focus leaving it after Enter, say) writes and sends
    // nothing: a second write would only hold up the change that follows it.
    if (name == L"Edit_Sleep_Time") {
        const int before = m_SleepTime;
        m_SleepTime = ClampTypedNumber(edit->GetText(), kSleepMin, kSleepMax);
        // Shown before the comparison, so that a text out of range is corrected even when the
        // value stays the same: at 60 minutes, typing "75" brings back 60 and sends nothing.
        ShowTime(L"Edit_Sleep_Time", L"Value_Sleep_Time", L"Slider_Sleep_Time", m_SleepTime);
        if (m_SleepTime == before)
            return;
        WriteSet(L"SleepTime", m_SleepTime);
        ::SendMessageW(m_MainWnd, WM_SleepTimeChanged, static_cast<WPARAM>(m_SleepTime), 0);
    } else if (name == L"Edit_PD_Time") {
        int low = 0, high = 0;
        SliderRange(L"Slider_PD_Time", &low, &high);
        const int before = m_PdTime;
        m_PdTime = ClampTypedNumber(edit->GetText(), low, high);
        ShowTime(L"Edit_PD_Time", L"Value_PD_Time", L"Slider_PD_Time", m_PdTime);
        if (m_PdTime == before)
            return;
        WriteSet(L"PDTime", m_PdTime);
        ::SendMessageW(m_MainWnd, WM_PdTimeChanged, static_cast<WPARAM>(m_PdTime), 0);
    }
}

// Switches the autostart entry first and stores the new state only once that has worked, so
// Set.ini does not claim an entry that could not be written. Turning autostart off also clears the
// hidden start, which has no meaning without it.
void Setting::OnAutoStartClick(CControlUI* sender)
{
    const int before = m_AutoStart;
    const int hiddenBefore = m_StartHidden;
    m_AutoStart = before ? 0 : 1;
    if (!m_AutoStart)
        m_StartHidden = 0;
    if (SetAutoStart(m_AutoStart, AutostartName(m_SetIniPath)) == 0) {
        // The entry could not be written (or removed): the option and Set.ini stay as they were.
        // The box toggles itself after this notification, so it is set to land on the old state.
        m_AutoStart = before;
        m_StartHidden = hiddenBefore;
        // With before at 1 the box is cleared here, and its own toggle then selects it again.
        if (auto* box = dynamic_cast<COptionUI*>(sender))
            box->Selected(before == 0, false);
        return;
    }
    if (CControlUI* hide = m_pm.FindControl(L"opt_automaticallyHide")) {
        hide->SetEnabled(m_AutoStart != 0);
        if (!m_AutoStart)
            if (auto* h = dynamic_cast<COptionUI*>(hide))
                h->Selected(false, false);
    }
    WriteSet(L"AutomaticallyOpenEn", m_AutoStart);
    RaiseToTop();
    WriteSet(L"AutomaticallyHideEn", m_StartHidden);
    RaiseToTop();
}

// Escape acts as a click on the close button and so takes the same way out. If that click cannot
// be made, the key goes to the base class.
LRESULT Setting::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam == VK_ESCAPE && ClickFromKey(L"btn_close"))
        return TRUE;
    return WindowImplBase::ResponseDefaultKeyEvent(wParam);
}

// Handles the buttons, the page tabs and the options that react to a click rather than to
// select-changed. These options flip their field themselves instead of reading the box, because
// the box has not toggled yet when the click arrives. For a link_ control, the name is also the
// [Set] key that holds its address.
void Setting::OnClicked(const CDuiString& name, CControlUI* sender)
{
    auto selectPage = [&](int page) {
        if (auto* tab = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"tab_setting")))
            tab->SelectItem(page);
    };
    // Closing is left to the main window. The message is posted, so this handler returns before it
    // is dealt with.
    if (name == L"btn_close") {
        ::PostMessageW(m_MainWnd, WM_SettingClosed, 0, 0);
    } else if (name == L"opt_routine") {
        selectPage(0);
        m_Language = ReadLanguagePreference(m_SetIniPath);
        // Refilling these boxes writes nothing: OnSelectChanged has no branch for their names.
        SetOption(L"opt_automaticallyOpen", m_AutoStart != 0);
        SetOption(L"opt_automaticallyHide", m_StartHidden != 0);
        SetOption(L"opt_dpipopck", m_DpiPopup != 0);
    } else if (name == L"opt_more") {
        selectPage(1);
        // This box is filled only here, when its page is opened; OnWindowInit just loads the
        // field.
        SetOption(L"opt_lightmode", m_OverallLight != 0);
    } else if (name == L"opt_about") {
        selectPage(2);
        if (CControlUI* red = m_pm.FindControl(L"setting_about_red_point"))
            red->SetVisible(m_RedPoint != 0);
    } else if (name == L"opt_automaticallyOpen") {
        OnAutoStartClick(sender);
    } else if (name == L"opt_automaticallyHide") {
        const int before = m_StartHidden;
        m_StartHidden = before ? 0 : 1;
        // Always asks for writing, since this box is enabled only while autostart is on; the entry
        // is rewritten with or without the hidden start. On failure the field and the box go back,
        // as in OnAutoStartClick.
        if (SetAutoStart(1, AutostartName(m_SetIniPath)) == 0) {
            m_StartHidden = before;
            if (auto* box = dynamic_cast<COptionUI*>(sender))
                box->Selected(before == 0, false);
            return;
        }
        WriteSet(L"AutomaticallyHideEn", m_StartHidden);
        RaiseToTop();
    } else if (name == L"opt_dpipopck") {
        m_DpiPopup = m_DpiPopup ? 0 : 1;
        WriteSet(L"DpiPopEn", m_DpiPopup);
        RaiseToTop();
    } else if (name == L"opt_lightmode") {
        m_OverallLight = m_OverallLight ? 0 : 1;
        WriteSet(L"OverallLightControlEn", m_OverallLight);
        RaiseToTop();
    } else if (name.Find(L"link_") >= 0) {
        // Only web addresses are opened; a path or another scheme in Set.ini is refused.
        plenk::OpenUrl(plenk::ToUtf8(ReadSetString(m_SetIniPath, name).str()));
    } else if (name == L"btn_update") {
        ::SendMessageW(m_MainWnd, WM_CheckUpdate, 1, 0);
        // The same way out as the close button, so the main window takes its overlay away.
        ::PostMessageW(m_MainWnd, WM_SettingClosed, 0, 0);
    }
}
