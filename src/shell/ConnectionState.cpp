// The link to the mouse as the catalogue shows it, and the device page that follows it.
#include <string>

#include "device/CustomMessages.h"
#include "device/DeviceRequest.h"
#include "device/DeviceTransport.h"
#include "device/InputReportReader.h"
#include "device/TextHelpers.h"
#include "platform/win/Debug.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"
#include "shell/ConnectionRules.h"
#include "shell/Languages.h"
#include "shell/MsgWnd.h"
#include "shell/PlenkMainWnd.h"

namespace {

// A status box owned by the main window, as the device page shows them.
CMsgWnd* CreateStatusBox(HWND owner, int kind, int layout, int quitOnConfirm)
{
    auto* box = new CMsgWnd();
    box->kind = kind;
    box->layout = layout;
    box->quitOnConfirm = quitOnConfirm;
    box->Create(owner, L"", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
    return box;
}

// Deselects and selects the selected option of a group (the first when none is) so that its
// page redraws.
void ReselectInGroup(CPaintManagerUI& pm, const wchar_t* group, int index = -1)
{
    CStdPtrArray* options = pm.GetOptionGroup(group);
    if (!options || options->GetSize() == 0)
        return;
    COptionUI* option = nullptr;
    if (index >= 0) {
        if (index < options->GetSize())
            option = static_cast<COptionUI*>(options->GetAt(index));
    } else {
        for (int i = 0; i < options->GetSize() && !option; ++i) {
            auto* o = static_cast<COptionUI*>(options->GetAt(i));
            if (o && o->IsSelected())
                option = o;
        }
        if (!option)
            option = static_cast<COptionUI*>(options->GetAt(0));
    }
    if (!option)
        return;
    option->SetSelectedTextColor(option->GetSelectedTextColor());
    option->Selected(false);
    option->Selected(true);
}

} // namespace

CPlenkMainWnd::CatalogLink CPlenkMainWnd::DecideLinkFromCatalog(uint8_t linkType, int deviceIndex, int online) const
{
    // A catalogue without an entry counts it as not present.
    const DeviceCatalogRecord* cable = m_Finder.CatalogRecord(0);
    const DeviceCatalogRecord* receiver = m_Finder.CatalogRecord(1);
    CatalogLink link;
    link.decision = DecideLink(cable && cable->Present, receiver && receiver->Present, linkType, deviceIndex, online);
    const DeviceCatalogRecord* current = link.decision.deviceIndex == 0 ? cable : receiver;
    if (link.decision.useEntryHandles && current) {
        link.entryHandles = true;
        link.feature = current->FeatureHandle.Get();
        link.input = current->InputHandle.Get();
    }
    return link;
}

void CPlenkMainWnd::DetectConnection(int noQuery)
{
    // The handles are taken under the catalogue lock and set after it (lock order: link first).
    CatalogLink link;
    {
        std::shared_lock lock(m_CatalogLock);
        link = DecideLinkFromCatalog(m_LinkType, m_DeviceIndex, g_MouseOnline);
    }
    const LinkDecision& d = link.decision;
    const bool handlesChanged = link.entryHandles && SetLinkHandles(link.feature, link.input);
    if (handlesChanged || d.devicePresent != m_DevicePresent || d.deviceIndex != m_DeviceIndex
        || d.mouseOnline != g_MouseOnline || d.linkType != m_LinkType)
        ++m_LinkDecision;
    m_DevicePresent = d.devicePresent;
    m_DeviceIndex = d.deviceIndex;
    g_MouseOnline = d.mouseOnline;
    m_LinkType = d.linkType;
    if (!noQuery)
        ::SendMessageW(m_hWnd, WM_QueryDeviceStatus, d.changed ? 1 : 0, 1);
}

CPlenkMainWnd::DevicePageTexts CPlenkMainWnd::LoadDevicePageTexts() const
{
    // The language file in use; before one is chosen, the file of the stored language.
    const CDuiString file =
        m_LanguageFile.IsEmpty() ? LanguageFilePath(CPaintManagerUI::GetInstancePath(), m_LanguageIndex) : m_LanguageFile;
    DevicePageTexts t;
    auto read = [&](const wchar_t* key) { return ReadLanguageText(file, L"Mouse", key); };
    t.tip = read(L"Tip");
    t.noDevice = read(L"NoDevice");
    t.wireless[0] = read(L"WireLessUnconnectTip");
    t.wireless[1] = read(L"WireLessUnconnectTip1");
    t.wireless[2] = read(L"WireLessUnconnectTip2");
    t.wireless[3] = read(L"WireLessUnconnectTip3");
    t.bleUnavailable = read(L"BleUnavailable");
    t.bleFailed = read(L"BleFailed");
    return t;
}

void CPlenkMainWnd::UpdateDevicePage(int startWorker)
{
    if (g_BleLinked == 0) {
        if (g_MouseOnline == 1) {
            if (m_LinkType == 2 && CatalogPresent(1)) {
                m_DevicePresent = 1;
                m_DeviceIndex = 1;
            } else if (m_LinkType == 1 && CatalogPresent(0)) {
                m_DeviceIndex = 0;
            }
        } else if (m_LinkType == 2) {
            m_DevicePresent = 0;
        }
    }
    if (m_SavedRect.left == 0 && m_SavedRect.right == 0)
        ::GetWindowRect(m_hWnd, &m_SavedRect);

    if (m_DevicePresent == 0) {
        m_MousePages.lastSensorType = -1;
        if (g_BleLinked == 0) {
            ::KillTimer(m_hWnd, TIMER_StatusPoll);
            m_MousePages.statusTimerArmed = 0;
        }
        AbortMacroRecording();
        for (const wchar_t* name : {L"btn_Mac", L"btn_Null", L"ver_mousepage"})
            if (CControlUI* c = m_pm.FindControl(name))
                c->SetEnabled(false);
        if (m_MousePages.onlyOnePage)
            m_MousePages.LoadPositions(m_MousePages.modelFolder);
        if (m_Hidden) {
            // Hidden in the tray no box is shown, and none is left behind to come back later.
            CloseStatusBox();
        } else {
            if (HWND step = ::FindWindowW(L"CPopMacroSetWnd", nullptr))
                ::DestroyWindow(step);
            if (HWND setting = ::FindWindowW(L"setting", nullptr)) {
                ::DestroyWindow(setting);
                ReloadTexts();
            }
            if (m_MousePages.onlyOnePage) {
                // The one-page layout goes back to the device page, its way to the macro page shown.
                SetVisible(L"btn_Mac", true);
                SetVisible(L"btn_Null", false);
                if (auto* nav = dynamic_cast<COptionUI*>(m_pm.FindControl(L"btn_Null")))
                    nav->Selected(true);
            }
            CloseStatusBox();
            ::SendMessageW(m_hWnd, WM_ShowOverlay, 1, 0);
            const DevicePageTexts texts = LoadDevicePageTexts();
            const bool receiverOffline = m_LinkType == 2 && g_MouseOnline == 0;
            CMsgWnd* box = CreateStatusBox(m_hWnd, receiverOffline ? 2 : 1, 2, 0);
            box->SetTitle(texts.tip);
            if (receiverOffline)
                box->SetMessageText(texts.wireless[0] + L"\n" + texts.wireless[1] + L"\n" + texts.wireless[2] + L"\n"
                                    + texts.wireless[3]);
            else
                box->SetMessageText(texts.noDevice);
            box->ShowWindow(true, true);
            KeepStatusBox(box);
            RECT r{};
            ::GetWindowRect(box->GetHWND(), &r);
            const int width = r.right - r.left;
            const int height = r.bottom - r.top;
            ::MoveWindow(box->GetHWND(), m_SavedRect.left + (m_SavedRect.right - m_SavedRect.left - width) / 2,
                         m_SavedRect.top + (m_SavedRect.bottom - m_SavedRect.top - height) / 2, width, height, TRUE);
        }
        m_SavedRect = RECT{};
    } else {
        // A box hidden with the window is closed as well: left alone it would come back later.
        CloseStatusBox();
        if (g_BleLinked == 0 && m_MousePages.statusTimerArmed == 0) {
            m_MousePages.statusTimerArmed = 1;
            ::SetTimer(m_hWnd, TIMER_StatusPoll, 20000);
        }
        if (CControlUI* mac = m_pm.FindControl(L"btn_Mac")) {
            // No macro page over Bluetooth LE.
            mac->SetVisible(g_BleLinked == 0);
            mac->SetEnabled(g_BleLinked == 0);
        }
        for (const wchar_t* name : {L"btn_Null", L"ver_mousepage"})
            if (CControlUI* c = m_pm.FindControl(name))
                c->SetEnabled(true);
        ReselectInGroup(m_pm, L"navigation_bar");
        {
            // The selected key button keeps its highlight while its panel is open.
            CMouseConfigPage& pages = m_MousePages;
            if (IsVisibleControl(L"ver_mousekeysel") || pages.onlyOnePage) {
                auto* key = dynamic_cast<COptionUI*>(
                    m_pm.FindControl(CDuiString::Formatted(L"btn_MouseKey_Click%0d", pages.selectedKeyIndex)));
                if (key) {
                    key->SetSelectedTextColor(pages.selectedTextColour);
                    key->SetHotTextColor(pages.selectedTextColour);
                    key->SetPushedTextColor(pages.selectedTextColour);
                    key->Selected(false, false);
                    key->Selected(true, false);
                }
            }
            const MouseConfigRecord& shown = pages.record;
            const int profile = pages.currentProfile;
            if (profile >= 0 && profile < MouseConfigRecord::kProfiles) {
                int level = shown.dpiProfiles[profile].cruseldpi;
                if (level < 0 || level >= MouseConfigRecord::kDpiLevels)
                    level = 0; // a level out of range counts as the first
                pages.suppressNextEvent = 1;
                ReselectInGroup(m_pm, L"MouseDPIOption", level);
            }
        }
        if (!m_Centred) {
            CenterWindow();
            m_Centred = 1;
        }
        if (startWorker) {
            // After a start or a reconnection the mouse also gets the settings window's values,
            // which may have changed while it was away.
            m_MousePages.settingsSyncPending = 1;
            m_MousePages.StartApply(1); // a full synchronisation, unless a run is under way
        }
    }

    if (CControlUI* image = m_pm.FindControl(L"connect_state"))
        image->SetBkImage(ConnectionImageFor(m_LinkType, g_BleLinked, g_MouseOnline));
    // With no mouse no value of a mouse shows: no battery, no page of settings. The link image
    // stays: it tells how the program waits for the mouse (the cable, or a receiver whose
    // mouse is off).
    const bool noMouse = m_DevicePresent == 0 && g_BleLinked == 0;
    for (const wchar_t* name : {L"battery_progress", L"battery_Text"})
        SetVisible(name, !noMouse);
    SetVisible(L"connect_state", true);
    if (noMouse)
        SetVisible(L"in_charge", false);
    SetVisible(L"ver_mousepage", !noMouse && !m_MousePages.modelFolder.IsEmpty());
    if (g_BleLinked == 0 && m_LinkType == 1)
        SetVisible(L"in_charge", g_MouseOnline == 1);
    if (g_BleLinked == 0 && m_LinkType == 2 && g_MouseOnline == 1)
        ShowReportRateOptions(1);
}

void CPlenkMainWnd::ConnectBle()
{
    if (m_BleRegistered == 0) {
        CloseStatusBox();
        CMsgWnd* box = CreateStatusBox(m_hWnd, 0, 0, 1);
        const DevicePageTexts texts = LoadDevicePageTexts();
        box->SetTitle(texts.tip);
        box->SetMessageText(texts.bleUnavailable);
        box->ShowWindow(true, true);
        KeepStatusBox(box);
        return;
    }
    if (g_BleLinked)
        return;
    std::string names;
    {
        std::shared_lock lock(m_CatalogLock);
        const DeviceCatalogRecord* cable = m_Finder.CatalogRecord(0);
        if (!cable)
            return; // no catalogue entry names the mouse
        for (const CDuiString& name : cable->DevName) {
            if (!names.empty())
                names += ',';
            names += WideToUtf8(name);
        }
    }
    // The connect uses the one request record: it waits for a request under way by timer,
    // never on the UI thread.
    DeviceLinkLock link(std::try_to_lock);
    if (!link.OwnsLock()) {
        ::SetTimer(m_hWnd, TIMER_BleConnect, kBleLinkBusyRetryMs);
        return;
    }
    ::KillTimer(m_hWnd, TIMER_BleConnect);
    m_BleConnecting = 1;
    ClearDeviceRequest();
    g_DeviceRequest.op = ReqBleRegister;
    g_DeviceRequest.payload.bleRegister.deviceNames = names.c_str();
    g_DeviceRequest.payload.bleRegister.windowHandle = static_cast<int>(reinterpret_cast<intptr_t>(m_hWnd));
    g_DeviceRequest.payload.bleRegister.messageNumber = WM_BleNotify;
    DeviceWrite();
    g_DeviceRequest.payload.bleRegister.deviceNames = nullptr;
}

void CPlenkMainWnd::OnBleConnected()
{
    if (m_MsgBox) {
        ::SendMessageW(m_hWnd, WM_ShowOverlay, 0, 0);
        CloseStatusBox();
    }
    if (CControlUI* image = m_pm.FindControl(L"connect_state"))
        image->SetBkImage(L"res/Home/bluetooth.png");
    m_MousePages.LoadProfiles();
    SetDpiPopupSliderMax(m_MousePages.record.feature.dpiGearCount);
    ShowReportRateOptions(0);
    UpdateDevicePage(1);
}

void CPlenkMainWnd::ShowReportRateOptions(int show)
{
    if (show) {
        int rate = -1;
        const int profile = m_MousePages.currentProfile;
        if (profile >= 0 && profile < MouseConfigRecord::kProfiles)
            rate = m_MousePages.record.dpiProfiles[profile].rateusbvalue;
        CStdPtrArray* options = m_pm.GetOptionGroup(L"MouseUsbRate");
        if (options && rate >= 0 && rate < options->GetSize())
            static_cast<COptionUI*>(options->GetAt(rate))->Selected(true, false);
    } else if (auto* first = dynamic_cast<COptionUI*>(m_pm.FindControl(L"btn_MouseAdv_UsbRate1"))) {
        first->Selected(true, false);
    }
    // Bluetooth LE has no report-rate choice.
    SetVisible(L"MouseAdv_UsbRate", show != 0);
    for (int i = 1; i <= 4; ++i)
        SetVisible(CDuiString::Formatted(L"btn_MouseAdv_UsbRate%d", i), show != 0);
}

void CPlenkMainWnd::OpenModelPage(const CDuiString& action, const CDuiString& folder, const CDuiString& name)
{
    const CDuiString modelRoot = L"./res/MouseVand/";
    const CDuiString pageRoot = g_ResourcePath + L"/MouseVand/";
    CMouseConfigPage& pages = m_MousePages;
    if (action == L"ClickDevice"
        && (m_SkinChanged || m_ModelFolderName == L"NULL" || m_ModelFolderName != folder)) {
        if (!IsSafeModelFolder(folder))
            return; // a folder outside the program's tree is never opened
        m_ModelFolderName = folder;
        pages.modelFolder = modelRoot + folder;
        pages.deviceName = name;
        pages.LoadPositions(pageRoot + folder);
        SetVisible(L"ver_mousepage", true);
        ::SendMessageW(m_hWnd, WM_DeviceConfig, 1, m_SkinChanged ? 3 : 1);
        m_SkinChanged = 0;
        return;
    }
    if (action == L"ClickDevice" || action == L"ClickOption") {
        pages.NameMacroButtons();
        pages.ShowKeyLabels();
    }
}
