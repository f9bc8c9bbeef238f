// The mouse pages' side of the main window: start-up, routing, navigation, the status query's
// hold of the pages and the mouse's own button events.
#include "device/CustomMessages.h"
#include "device/DeviceTransport.h"
#include "device/InputReportReader.h"
#include "platform/win/Debug.h"
#include "platform/win/Messages.h"
#include "shell/DeviceEventRules.h"
#include "shell/HubRules.h"
#include "shell/MsgWnd.h"
#include "shell/Languages.h"
#include "shell/PlenkMainWnd.h"
#include "shell/Preferences.h"

namespace {

CDuiString TextOf(const std::vector<LanguageTextPair>& pairs, const wchar_t* key, bool ignoreCase)
{
    for (const LanguageTextPair& p : pairs)
        if (ignoreCase ? p.key.CompareNoCase(key) == 0 : p.key == key)
            return p.text;
    return CDuiString();
}

} // namespace

void CPlenkMainWnd::RouteToMousePages(TNotifyUI& msg)
{
    m_MousePages.OnNotify(msg);
}

void CPlenkMainWnd::InitPageControllers()
{
    m_MousePages.resourceRoot = g_ResourcePath;
    // The macro page starts once its library is read.
    if (!m_MacroLibraryLoading)
        InitMacroEditor();
    // The pages read and bind the macros of the editor's library; without it every macro-bound
    // button would lose its macro.
    m_MousePages.macroStore = &m_MacroEditor.store;
    m_MousePages.linkType = &m_LinkType;
    m_MousePages.recordChanged = [this] { PublishPagesRecord(); };
    m_MousePages.messageBox = [this](const CDuiString& title, const CDuiString& text) {
        ShowModelessMessageBox(m_hWnd, title, text, m_MousePages.messageOkText);
    };
    m_MousePages.Init(&m_pm, m_hWnd);
}

void CPlenkMainWnd::PublishPagesRecord()
{
    std::unique_lock lock(m_RecordLock);
    m_PublishedRecord = m_MousePages.record;
    m_PublishedValid = true;
}

void CPlenkMainWnd::AdoptDeviceProfileOnce()
{
    m_MousePages.adoptDeviceProfile = 1;
}

void CPlenkMainWnd::InitKeyPopupOrShowDevicePage()
{
    if (m_MousePages.onlyOnePage) {
        InitKeyPopup();
        SetVisible(L"btn_Null", false);
    } else {
        SetVisible(L"btn_Null", true);
    }
}

bool CPlenkMainWnd::MacrosChangedPending()
{
    return m_MousePages.macrosChanged != 0;
}

void CPlenkMainWnd::OnMacroNavigation()
{
    if (m_MousePages.onlyOnePage) {
        SetVisible(L"btn_Mac", false);
        SetVisible(L"btn_Null", true);
    }
    if (m_NavButton == L"btn_Null" && m_MousePageActive == 1) {
        // Leaving the device page keeps what was set there.
        m_MousePages.SaveAndRefresh();
        ClearBoundMacroChanged();
    }
    m_MousePageActive = 0;
    m_NavButton = L"btn_Mac";
    m_MacroPageOpened = 1;
}

void CPlenkMainWnd::OnDeviceNavigation()
{
    if (m_MousePages.onlyOnePage) {
        SetVisible(L"btn_Mac", true);
        SetVisible(L"btn_Null", false);
    }
    if (m_MousePages.selectedKey)
        InitKeyPopup();
}

void CPlenkMainWnd::SetPagesLoading(int loading)
{
    m_MousePages.pagesLoading = static_cast<uint8_t>(loading);
}

void CPlenkMainWnd::SetPagesResourceRoot(const CDuiString& root)
{
    m_MousePages.resourceRoot = root;
}

bool CPlenkMainWnd::HoldPagesForStatus()
{
    if (m_MousePages.busy.IsBusy())
        return false;
    ++m_MousePages.busy.uiDepth;
    m_StatusHold = true;
    return true;
}

void CPlenkMainWnd::ReleasePagesForStatus()
{
    if (!m_StatusHold)
        return;
    m_StatusHold = false;
    --m_MousePages.busy.uiDepth;
    // A change asked for while the query held the pages is written now.
    m_MousePages.RunDeferredIfFree();
}

void CPlenkMainWnd::TakeSensorType(int sensorType)
{
    CMouseConfigPage& pages = m_MousePages;
    pages.record.sensorType = sensorType;
    pages.sensorTypeReported = true;
    pages.sensorTypeChanged = sensorType != pages.lastSensorType ? 1 : 0;
    pages.lastSensorType = sensorType;
    if (!pages.modelFolder.IsEmpty())
        pages.record.LoadDeviceFeature(pages.modelFolder);
    pages.ShowSensorOptions();
}

bool CPlenkMainWnd::AdoptDeviceProfilePending()
{
    return m_MousePages.adoptDeviceProfile != 0;
}

void CPlenkMainWnd::RefreshDpiPageAfterStatus()
{
    m_MousePages.RefreshDpiPage();
    SetDpiPopupSliderMax(m_MousePages.record.feature.dpiGearCount);
}

void CPlenkMainWnd::ShowBleFailedBox()
{
    if (m_SavedRect.left == 0 && m_SavedRect.right == 0)
        ::GetWindowRect(m_hWnd, &m_SavedRect);
    CloseStatusBox();
    auto* box = new CMsgWnd();
    box->kind = 0;
    box->layout = 0;
    box->quitOnConfirm = 1;
    box->Create(m_hWnd, L"", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
    box->SetTitle(m_MousePages.tipText);
    box->SetMessageText(LoadDevicePageTexts().bleFailed);
    box->ShowWindow(true, true);
    KeepStatusBox(box);
    RECT r{};
    ::GetWindowRect(box->GetHWND(), &r);
    const POINT p = hub::CentredOver(m_SavedRect, r.right - r.left, r.bottom - r.top);
    ::MoveWindow(box->GetHWND(), p.x, p.y, r.right - r.left, r.bottom - r.top, TRUE);
}

void CPlenkMainWnd::OnMouseMoveHub(LPARAM lParam)
{
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    CControlUI* control = m_pm.FindControl(pt);
    if (!control || m_MousePageActive != 1)
        return;
    TNotifyUI notify;
    auto inside = [&](const wchar_t* name) {
        CControlUI* c = m_pm.FindControl(name);
        if (!c || !c->IsVisible())
            return false;
        const RECT r = c->GetPos();
        return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
    };
    auto* tab = dynamic_cast<CAnimationTabLayoutUI*>(m_pm.FindControl(L"tab_main"));
    const bool animating = tab && tab->IsAnimationRunning(CAnimationTabLayoutUI::TAB_ANIMATION_ID);
    if ((inside(L"mouse_click") || inside(L"mouse_click_back")) && !animating) {
        notify.sType = L"mouseleave";
        m_MousePages.RestoreKeyHighlight(control->GetName());
    }
    notify.pSender = control;
    notify.ptMouse = pt;
    RouteNotify(notify);
}

void CPlenkMainWnd::OnLButtonDownHub(LPARAM lParam, BOOL& bHandled)
{
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    CControlUI* control = m_pm.FindControl(pt);
    const CDuiString name = control ? control->GetName() : CDuiString();
    if (MacroRecording()) {
        if (name != L"btn_Macro_Record")
            bHandled = TRUE;
        return;
    }
    OnMacroPageClick(pt, control);

    CControlUI* panel = m_pm.FindControl(L"ver_mousekeysel");
    if (!panel || !panel->IsVisible())
        return;
    static const wchar_t* const kListParts[] = {L"macrogrp_list_layout", L"macro_list_layout", L"mac_list_items",
                                                L"mac_grp_list_items"};
    bool onList = false;
    for (const wchar_t* part : kListParts)
        onList = onList || name == part;
    // A scroll bar of the two macro lists belongs to them.
    if (dynamic_cast<CScrollBarUI*>(control))
        for (CControlUI* up = control->GetParent(); up; up = up->GetParent())
            if (up->GetName() == L"macrogrp_list_layout" || up->GetName() == L"macro_list_layout")
                onList = true;
    if (!onList) {
        if (IsVisibleControl(L"macrogrp_list_layout"))
            SetVisible(L"macrogrp_list_layout", false);
        if (IsVisibleControl(L"macro_list_layout"))
            SetVisible(L"macro_list_layout", false);
    }
    if (!control)
        return;
    const CDuiString cls = control->GetClass();
    const RECT r = panel->GetPos();
    const bool outside = pt.x < r.left || pt.x >= r.right || pt.y < r.top || pt.y >= r.bottom;
    if ((cls == L"VerticalLayoutUI" || cls == L"HorizontalLayoutUI") && outside && control != panel) {
        const bool free = m_MousePages.onlyOnePage == 0 && m_MsgBox == nullptr;
        if (free)
            panel->SetVisible(false);
        for (int i = 0; i <= 12; ++i) {
            for (const wchar_t* prefix : {L"btn_MouseKey_Mark", L"btn_MouseKey_Click"}) {
                auto* option = dynamic_cast<COptionUI*>(m_pm.FindControl(CDuiString::Formatted(L"%ls%0d", prefix, i)));
                if (option && option->IsSelected() && !panel->IsVisible())
                    option->Selected(false, false);
            }
        }
        if (free)
            SetVisible(L"ver_mousehid", true);
    }
}

// ---- the mouse's own buttons

eventrules::EventSource CPlenkMainWnd::EventSourceOf(int deviceIndex)
{
    eventrules::EventSource from;
    from.present = CatalogPresent(static_cast<size_t>(deviceIndex));
    from.bleLinked = g_BleLinked != 0;
    from.mouse = IsMouseDevice(deviceIndex);
    from.shown = deviceIndex == m_DeviceIndex;
    return from;
}

void CPlenkMainWnd::OnDeviceDpiLevel(WPARAM wParam, LPARAM lParam)
{
    const int d = static_cast<int>(lParam);
    MouseConfigRecord& r = m_MousePages.record;
    const eventrules::DpiLevelChange c = eventrules::DpiLevelFromEvent(r, wParam, EventSourceOf(d));
    if (!c.changes)
        return;
    if (c.select)
        m_MousePages.SelectDpiLevel(c.level);
    if (c.store)
        r.dpiProfiles[c.profile].cruseldpi = c.level;
    PublishPagesRecord();
    ShowDpiPopupFor(c.level + 1, GetDpiLevelValue(d, c.level), d);
}

void CPlenkMainWnd::OnDeviceDpiValue(WPARAM, LPARAM lParam)
{
    const int d = static_cast<int>(lParam);
    MouseConfigRecord& r = m_MousePages.record;
    const eventrules::DpiValueChange c = eventrules::DpiValueFromEvent(r, EventSourceOf(d));
    if (!c.changes)
        return;
    const int gear = m_MousePages.DpiIndexFromText(CDuiString::Formatted(L"%d", m_ReaderState[1].load()));
    r.dpiProfiles[c.profile].levels[static_cast<size_t>(c.level)].gear = gear;
    m_MousePages.SelectDpiLevel(c.level);
    PublishPagesRecord();
    ShowDpiPopupFor(c.level + 1, gear, d);
}

void CPlenkMainWnd::OnDeviceProfile(WPARAM wParam, LPARAM lParam)
{
    const eventrules::ProfileChange c = eventrules::ProfileFromEvent(wParam, EventSourceOf(static_cast<int>(lParam)));
    if (c.select)
        m_MousePages.SelectProfile(c.profile);
    if (!c.synchronise)
        return;   // nothing to synchronise with
    // The profile is the mouse's before the synchronisation starts, so the run reads and
    // writes the profile the mouse now uses.
    m_MousePages.record.curporfile = c.profile;
    m_MousePages.currentProfile = c.profile;
    m_MousePages.StartApply(1);
}

void CPlenkMainWnd::OnDeviceLedMode(WPARAM wParam, LPARAM lParam)
{
    const eventrules::EventSource from = EventSourceOf(static_cast<int>(lParam));
    MouseConfigRecord& r = m_MousePages.record;
    eventrules::LedModeChange c;
    {
        std::shared_lock lock(m_MapLock);
        c = eventrules::LedModeFromEvent(r, wParam, m_LedMap, from);
    }
    if (!c.changes)
        return;
    r.ledModes[c.slot].curselmode = c.mode;
    m_MousePages.SelectLedMode(c.mode);
    PublishPagesRecord();
}

void CPlenkMainWnd::OnDeviceReportRate(WPARAM wParam, LPARAM lParam)
{
    const eventrules::EventSource from = EventSourceOf(static_cast<int>(lParam));
    MouseConfigRecord& r = m_MousePages.record;
    eventrules::ReportRateChange c;
    {
        std::shared_lock lock(m_MapLock);
        c = eventrules::ReportRateFromEvent(r, wParam, m_KeyMap, from);
    }
    if (!c.changes)
        return;
    r.dpiProfiles[c.profile].rateusbvalue = c.option;
    m_MousePages.SelectUsbRate(c.option);
    PublishPagesRecord();
}

// ---- the hub's messages for the mouse pages

bool CPlenkMainWnd::HandlePagesMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    CMouseConfigPage& pages = m_MousePages;
    auto toPages = [&](const wchar_t* type) {
        TNotifyUI notify;
        notify.sType = type;
        notify.wParam = wParam;
        notify.lParam = lParam;
        pages.OnNotify(notify);
    };
    auto routed = [&](const wchar_t* type) {
        TNotifyUI notify;
        notify.sType = type;
        notify.wParam = wParam;
        notify.lParam = lParam;
        RouteNotify(notify);
    };
    const std::shared_ptr<bool> alive = m_alive;
    switch (uMsg) {
    case WM_PopColorOk:
        if (wParam == 1)
            toPages(L"popcolor_ok");
        bHandled = TRUE;
        return true;
    case WM_PopSetValue:
        if (wParam == 1)
            toPages(L"PopSetValue");
        if (*alive)
            ReloadTexts();
        bHandled = TRUE;
        return true;
    case WM_MacSetClose:
        routed(L"macsetclose");
        if (*alive)
            ReloadTexts();
        return true;
    case WM_MacSetCancel:
        routed(L"macsetcancel");
        if (*alive)
            ReloadTexts();
        return true;
    case WM_RecordKey:
        routed(L"WM_RecordKey");
        return true;
    case WM_DeviceConfig:
        if (wParam == 1 && lParam == 1) {
            pages.LoadProfiles();
            SetDpiPopupSliderMax(pages.record.feature.dpiGearCount);
        } else if (lParam == 2) {
            pages.SaveAndRefresh();
        } else if (lParam == 3) {
            pages.ReloadProfileView();
            SetDpiPopupSliderMax(pages.record.feature.dpiGearCount);
        }
        return true;
    case WM_MaxDataWarn: {
        const CDuiString title = TextOf(pages.textPairs, L"Tip", false);
        const CDuiString text = TextOf(pages.textPairs, L"maxDataWarn", false);
        ShowModelessMessageBox(m_hWnd, title, text, TextOf(pages.textPairs, L"MessageOK", true));
        return true;
    }
    case WM_ApplySetting: {
        const hub::ApplyDecision d = hub::DecideApply(pages.busy.IsBusy(), m_DevicePresent, wParam, lParam);
        if (d.start) {
            pages.currentProfile = d.profile;
            pages.settingKind = d.kind;
            pages.StartApply(d.mode);
        } else if (m_DevicePresent != 0) {
            // A run is under way: the page remembers the request and runs it afterwards.
            pages.RequestApply(static_cast<int>(wParam), static_cast<int>(lParam));
        }
        return true;
    }
    case WM_MacrosChanged:
        m_ApplyProgressMode = 1;
        pages.StartApply(1);
        m_MacroPageOpened = 0;
        ClearBoundMacroChanged();
        return true;
    default:
        break;
    }
    const hub::SettingChange change = hub::SettingChangeFor(uMsg);
    if (!change.known)
        return false;
    // The settings window writes its values to Set.ini only: the record takes them from there
    // before the run, so that the mouse gets the new value rather than the one of the last load.
    // A run under way reads the record on this thread only, between its steps.
    pages.LoadPowerOptions();
    switch (change.flag) {
    case hub::PendingFlag::SleepTime: pages.pendingSleepTime = 1; break;
    case hub::PendingFlag::PdTime: pages.pendingPdTime = 1; break;
    case hub::PendingFlag::SensorOptions: pages.pendingSensorOptions = 1; break;
    case hub::PendingFlag::LodHeight: pages.pendingLodHeight = 1; break;
    case hub::PendingFlag::MoveWake: pages.pendingMoveWake = 1; break;
    case hub::PendingFlag::None: break;
    }
    // While a run (or a profile switch) is under way the change is kept and written after it:
    // dropped, the window and Set.ini would show a setting the mouse never got.
    if (pages.DeferWhileBusy(change.kind))
        return true;
    ::SendMessageW(m_hWnd, WM_ApplySetting, static_cast<WPARAM>(change.kind), static_cast<LPARAM>(pages.currentProfile));
    return true;
}

void CPlenkMainWnd::SaveConfiguration()
{
    CMouseConfigPage& pages = m_MousePages;
    // No model page was opened: there is nothing of ours to save, and no path to save it to.
    if (pages.modelFolder.IsEmpty())
        return;
    pages.WaitForWorker();
    // A record that did not load whole is never saved over its file, nor are the defaults that
    // stand in for a configuration that could not be loaded.
    if (pages.record.IsLoaded() && !pages.record.noUserConfig)
        pages.record.SaveMouseConfig(pages.modelFolder + L"/Config/MouseConfig.json");
    pages.WriteChipReset();
}

void CPlenkMainWnd::OnChangeLanguage(const CDuiString& tag)
{
    const std::shared_ptr<bool> alive = m_alive;
    SwitchLanguageByTag(tag);
    if (!*alive)
        return;
    // The window comes to the front, unless a modal window of its own (the settings window the
    // language was chosen in) is open: that one stays above it.
    if (IsInputEnabled())
        ::SetForegroundWindow(m_hWnd);
    ReloadTexts();
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    if (HWND setting = ::FindWindowW(L"setting", nullptr))
        ::SetWindowTextW(setting, FindLanguageText(OthersTexts(), L"SetTitle"));
    if (m_MsgBox) {
        // The box keeps saying what it said, in the new language.
        const CMouseConfigPage& pages = m_MousePages;
        CDuiString text;
        if (m_MsgBox->kind == 1)
            text = pages.noDeviceText;
        else if (m_MsgBox->kind == 2)
            text = pages.wirelessTipText + L"\n" + pages.wirelessTip1Text + L"\n" + pages.wirelessTip2Text + L"\n"
                   + pages.wirelessTip3Text;
        // a box of kind 0 carries a fixed text and keeps it
        m_MsgBox->SetTitle(pages.tipText);
        if (!text.IsEmpty())
            m_MsgBox->SetMessageText(text);
    }
    m_pm.NeedUpdate();
}
