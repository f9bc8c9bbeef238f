// The main window's message hub: every window message the control layer leaves unhandled, the
// program's own messages, the tray icon and its menu, and the status poll timer.
#include <QWidget>

#include <memory>
#include <vector>

#include "device/CustomMessages.h"
#include "device/DeviceTransport.h"
#include "dui/UIFileDialog.h"
#include "dui/UIPreparation.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/Memory.h"
#include "platform/win/Messages.h"
#include "shell/Fonts.h"
#include "shell/HubRules.h"
#include "shell/MsgWnd.h"
#include "shell/PlenkMainWnd.h"
#include "shell/Preferences.h"

namespace {

struct MenuCmdDeleter {
    void operator()(MenuCmd* cmd) const { CPaintManagerUI::DeletePtr(cmd); }
};

} // namespace

LRESULT CPlenkMainWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    if (m_MessageTap)
        m_MessageTap(uMsg, wParam, lParam);
    if (HandleMacroMessage(uMsg, wParam, lParam, bHandled) || HandlePagesMessage(uMsg, wParam, lParam, bHandled))
        return 0;
    switch (uMsg) {
    // ---- window messages
    case WM_DESTROY:
        plenk::OnFileWriteFailed(nullptr);
        m_TrayIcon.DeleteTrayIcon();
        RemoveExtraFonts(m_RegisteredFonts);
        ::PostQuitMessage(0);
        break;
    case WM_MOVE:
        CentreBoxes();
        break;
    case WM_ACTIVATE:
        if (LOWORD(static_cast<uintptr_t>(wParam)) != 0 && HIWORD(static_cast<uintptr_t>(wParam)) != 0) {
            DetectConnection(0);
            UpdateDevicePage(0);
        }
        break;
    case WM_CLOSE: {
        // Every close that is not the close button ends the program: save, then destroy.
        const bool attended = wParam != kCloseUnattended;
        std::vector<std::string> lost;
        {
            // A disk that does not answer holds the close this long at most (the apply run
            // that waits for its files included); the log names what it did not write.
            plenk::FileWriteWaitLimit limit(CloseWriteWait());
            if (m_OnClosing)
                m_OnClosing();
            SaveConfiguration();
            lost = FinishSettingsSaves();
        }
        if (!lost.empty() && attended)
            TellSettingsNotSaved(lost, true);
        FinishMacroLibrarySaves(attended);
        ::ShowWindow(m_hWnd, SW_HIDE);
        break;
    }
    case WM_MOUSEACTIVATE:
        if (m_MousePageActive == 1)
            if (CStdPtrArray* group = m_pm.GetOptionGroup(L"navigation_bar"); group && group->GetSize() > 0)
                if (auto* first = static_cast<COptionUI*>(group->GetAt(0)); first->IsSelected())
                    ReloadTexts();
        break;
    case WM_KEYDOWN:
        // Enter and Space never press the focused button of the main window.
        if (wParam == 13 || wParam == 32)
            bHandled = TRUE;
        break;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE)
            ::FlashWindow(m_hWnd, TRUE);
        break;
    case WM_TIMER:
        OnTimer(uMsg, wParam, lParam, bHandled);
        break;
    case WM_MOUSEMOVE:
        OnMouseMoveHub(lParam);
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDownHub(lParam, bHandled);
        break;
    case WM_RBUTTONUP:
        OnRButtonUpHub();
        break;
    case WM_MOUSEWHEEL:
        // No combo box or edit keeps scrolling once the wheel turns elsewhere.
        if (CControlUI* sink = m_pm.FindControl(L"TmpFocusButton"))
            sink->SetFocus();
        break;
    case WM_DEVICECHANGE:
        OnDeviceChangeMessage(wParam, lParam);
        break;
    case WM_TrayIcon:
        if (lParam == WM_RBUTTONUP)
            ShowTrayMenu();
        else if (lParam == WM_LBUTTONDBLCLK)
            RestoreFromTray(false);
        break;
    case WM_MenuClick:
        OnMenuClick(reinterpret_cast<MenuCmd*>(wParam), lParam);
        bHandled = TRUE;
        break;

    // ---- the program's own messages
    case WM_CheckUpdate:
        OnCheckUpdate(wParam);
        break;
    case WM_ChangeLanguage:
        if (wParam)
            OnChangeLanguage(reinterpret_cast<const wchar_t*>(wParam));
        break;
    case WM_SilentStart:
        if (m_CommandLine == L"-silent") {
            const CDuiString setIni = SetIniPath(CPaintManagerUI::GetInstancePath());
            if (ReadSetInt(setIni, L"AutomaticallyOpenEn") != 0 && ReadSetInt(setIni, L"AutomaticallyHideEn") != 0) {
                // Hidden in the tray: no status box may pop up over the desktop meanwhile.
                HideToTray();
                plenk::DebugPrintf("silent start: the window waits in the tray\n");
            }
        }
        break;
    case WM_SettingClosed:
        if (HWND setting = ::FindWindowW(L"setting", nullptr))
            ::DestroyWindow(setting);
        ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (IsVisibleControl(L"tranWnd_setting"))
            SetVisible(L"tranWnd_setting", false);
        ::PostMessageW(m_hWnd, WM_RefreshDevicePage, 0, 0);
        ReloadTexts();
        break;
    case WM_ShowOverlay:
        if (!m_pm.FindControl(L"tranWnd"))
            break;
        if (wParam == 1) {
            if (IsVisibleControl(L"tranWnd_setting"))
                SetVisible(L"tranWnd_setting", false);
            SetVisible(L"tranWnd", true);
        } else if (wParam == 0) {
            SetVisible(L"tranWnd", false);
        }
        break;
    case WM_HideToTray:
        CloseStatusBox();
        SaveConfiguration();
        HideToTray();
        break;
    case WM_ApplyProgress:
        if (wParam != 0) {
            m_ApplyProgressMode = static_cast<int>(lParam);
            SetVisible(L"gif_vertical", true);
            SetVisible(L"apply_progress", m_ApplyProgressMode == 0);
            SetVisible(L"ring", m_ApplyProgressMode != 0);
            SetVisible(L"text_apply", true);
        } else {
            for (const wchar_t* name : {L"gif_vertical", L"apply_progress", L"ring", L"text_apply"})
                SetVisible(name, false);
        }
        break;
    case WM_RefreshDevicePage:
        UpdateDevicePage(0);
        break;
    case WM_QueryDeviceStatus:
        OnQueryDeviceStatus(wParam, lParam);
        break;
    case WM_BleNotify: {
        // The text travels with the message (a posted payload or a text copy).
        const auto* text = reinterpret_cast<const wchar_t*>(wParam);
        OnBleNotify(text ? CDuiString(text) : CDuiString(), lParam);
        break;
    }
    case WM_DeviceDpiLevel:
        OnDeviceDpiLevel(wParam, lParam);
        break;
    case WM_DeviceDpiValue:
        OnDeviceDpiValue(wParam, lParam);
        break;
    case WM_MacroLibraryNotSaved:
        TellMacroLibraryNotSaved(false);
        break;
    case WM_SettingsNotSaved:
        // One box for the files that began to fail since the last one (their streaks).
        if (const std::vector<std::string> files = plenk::TakeFileWriteFailures(); !files.empty())
            TellSettingsNotSaved(files, false);
        break;
    case WM_MouseConfigNotSaved: TellMouseConfigNotSaved(); break;
    case WM_DeviceProfile:
        OnDeviceProfile(wParam, lParam);
        break;
    case WM_DeviceLedMode:
        OnDeviceLedMode(wParam, lParam);
        break;
    case WM_DeviceReportRate:
        OnDeviceReportRate(wParam, lParam);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CPlenkMainWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    switch (wParam) {
    case TIMER_StatusPoll:
        ::SendMessageW(m_hWnd, WM_QueryDeviceStatus, 0, 0);
        break;
    case TIMER_DeviceSettle:
        ::KillTimer(m_hWnd, TIMER_DeviceSettle);
        if (!m_DeviceChangeTails.empty()) {
            const DeviceChangeTail tail = std::move(m_DeviceChangeTails.front());
            m_DeviceChangeTails.pop_front();
            // A change that came meanwhile waits its own pause after this one.
            if (!m_DeviceChangeTails.empty())
                ::SetTimer(m_hWnd, TIMER_DeviceSettle, kDeviceSettleMs);
            ContinueDeviceChange(tail);
        }
        break;
    case TIMER_BleRetry:
        ::KillTimer(m_hWnd, TIMER_BleRetry);
        if (MouseAnswersWithoutBle())
            StopBleRetries();
        else
            ConnectBle();
        break;
    case TIMER_BleConnect:
        ::KillTimer(m_hWnd, TIMER_BleConnect);
        ConnectBle();
        break;
    case TIMER_ReleaseStartupMemory:
        ::KillTimer(m_hWnd, TIMER_ReleaseStartupMemory);
        // Start-up is over: what the first file dialog and the first drawing of each page would
        // prepare while the person waits for them is prepared now, while they do not act, and
        // then what start-up and that left free goes back to the system.
        {
            std::vector<PreparationStep> steps = FileDialogPreparation();
            for (PreparationStep& step : TextPreparation(m_pm))
                steps.push_back(std::move(step));
            steps.emplace_back([] {
                plenk::ReleaseFreeMemory();
                return false;
            });
            RunPreparation(GetWidget(), std::move(steps));
        }
        break;
    case TIMER_StatusRetry:
        ::KillTimer(m_hWnd, TIMER_StatusRetry);
        if (m_StatusRetry.pending)
            OnQueryDeviceStatus(m_StatusRetry.w, m_StatusRetry.l);
        break;
    default:
        break;
    }
    return 0;
}

void CPlenkMainWnd::RestoreFromTray(bool fromMenu)
{
    m_Hidden = 0;
    if (g_BleLinked) {
        ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    } else if (!fromMenu) {
        DetectConnection(1);
        UpdateDevicePage(0);
        ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (m_MsgBox)
            ::SetWindowPos(m_MsgBox->GetHWND(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    } else {
        DetectConnection(0);
        UpdateDevicePage(0);
        ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    }
    if (IsVisibleControl(L"tranWnd"))
        if (HWND progress = ::FindWindowW(nullptr, L"popApplyProgress")) {
            ::ShowWindow(progress, SW_RESTORE);
            SetVisible(L"ring", true);
            SetVisible(L"text_apply", true);
        }
}

bool CPlenkMainWnd::HasTrayHost()
{
    if (m_TrayHostOverride >= 0)
        return m_TrayHostOverride != 0;
    // hidden, the window comes back only through an icon that is really there (asked now: the
    // icon's own watch looks only now and then)
    m_TrayIcon.Refresh();
    return m_TrayIcon.Enabled() && CTrayIcon::IsTrayAvailable() && m_TrayIcon.IsVisible();
}

void CPlenkMainWnd::HideToTray()
{
    if (!HasTrayHost()) {
        // Hidden without a tray icon the window could only come back through a second start.
        plenk::DebugPrintf("no tray host: the window is minimised instead of hidden\n");
        ::ShowWindow(m_hWnd, SW_MINIMIZE);
        return;
    }
    m_Hidden = 1;
    ::ShowWindow(m_hWnd, SW_HIDE);
}

void CPlenkMainWnd::ReloadTexts()
{
    CResourceManager::GetInstance()->SetTextQueryInterface(this);
    CResourceManager::GetInstance()->ReloadText();
}

void CPlenkMainWnd::ShowTrayMenu()
{
    if (m_TrayMenu) {
        // A second right-click on the icon closes the menu, as a second press on a menu's button
        // does (a press that the open menu catches on the icon goes no further).
        const bool closing = m_TrayMenu->IsOpen();
        delete m_TrayMenu;
        m_TrayMenu = nullptr;
        if (closing)
            return;
    }
    POINT pt{};
    ::GetCursorPos(&pt);
    pt.y -= 50;
    m_TrayMenu = new CMenuWnd();
    m_TrayMenu->SetPopupAnchor(m_TrayIcon.GetIconRect());
    m_TrayMenu->Init(nullptr, L"tray_menu.xml", pt, &m_pm, nullptr, eMenuAlignment_Left | eMenuAlignment_Top);
    m_TrayMenu->ResizeMenu();
}

void CPlenkMainWnd::OnMenuClick(MenuCmd* raw, LPARAM lParam)
{
    // The clicked item's record is ours to release, whatever the item does.
    std::unique_ptr<MenuCmd, MenuCmdDeleter> cmd(raw);
    if (!cmd)
        return;
    const CDuiString item = cmd->szName;
    if (item == L"exit") {
        SaveConfiguration();
        Close(0);
        return;
    }
    if (item == L"show") {
        RestoreFromTray(true);
        return;
    }
    // Any other item goes to the pages, sent by a control named after the current device's kind.
    CControlUI sender;
    int devType = 0;
    {
        std::shared_lock lock(m_CatalogLock);
        if (const DeviceCatalogRecord* rec = m_Finder.CatalogRecord(static_cast<size_t>(m_DeviceIndex.load())))
            devType = rec->DevType;
    }
    static const wchar_t* const kNames[] = {L"", L"MouseDevice", L"KBDevice", L"PadDevice"};
    if (devType >= 1 && devType <= 3)
        sender.SetName(kNames[devType]);
    TNotifyUI notify;
    notify.sType = L"MyMenuClick";
    notify.pSender = &sender;
    notify.wParam = reinterpret_cast<WPARAM>(cmd.get());
    notify.lParam = lParam;
    RouteNotify(notify);
}

void CPlenkMainWnd::CentreOver(HWND box)
{
    RECT main{}, r{};
    ::GetWindowRect(m_hWnd, &main);
    ::GetWindowRect(box, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    const POINT p = hub::CentredOver(main, w, h);
    ::MoveWindow(box, p.x, p.y, w, h, TRUE);
}

void CPlenkMainWnd::CentreBoxes()
{
    if (m_MsgBox && ::IsWindow(m_MsgBox->GetHWND()))
        CentreOver(m_MsgBox->GetHWND());
    if (HWND progress = ::FindWindowW(nullptr, L"popApplyProgress"))
        CentreOver(progress);
}

void CPlenkMainWnd::SetVisible(const wchar_t* name, bool visible)
{
    if (CControlUI* c = m_pm.FindControl(name))
        c->SetVisible(visible);
}

bool CPlenkMainWnd::IsVisibleControl(const wchar_t* name)
{
    CControlUI* c = m_pm.FindControl(name);
    return c && c->IsVisible();
}

bool CPlenkMainWnd::MacroPageSelected()
{
    auto* mac = dynamic_cast<COptionUI*>(m_pm.FindControl(L"btn_Mac"));
    return mac && mac->IsSelected();
}

void CPlenkMainWnd::OnRButtonUpHub()
{
    if (!MacroPageSelected())
        return;
    auto* tree = dynamic_cast<CTreeViewUI*>(m_pm.FindControl(L"tre_Macro_GroupDisplay"));
    if (!tree || tree->GetCount() != 0)
        return;
    POINT pt{};
    ::GetCursorPos(&pt);
    POINT client = pt;
    ::ScreenToClient(m_hWnd, &client);
    const RECT r = tree->GetPos();
    if (client.x < r.left || client.x > r.right || client.y < r.top || client.y > r.bottom)
        return;
    delete m_MacroGroupMenu;
    m_MacroGroupMenu = new CMenuWnd();
    m_MacroGroupMenu->Init(nullptr, L"marco_group_menu.xml", pt, &m_pm, nullptr, eMenuAlignment_Left | eMenuAlignment_Top);
    if (CMenuUI* menu = m_MacroGroupMenu->GetMenuUI())
        for (int i : {0, 1, 3})
            if (CControlUI* item = menu->GetItemAt(i))
                item->SetVisible(false);
    m_MacroGroupMenu->ResizeMenu();
}
