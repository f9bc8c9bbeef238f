// The mouse pages' side of the main window: start-up, routing, navigation, the status query's
// hold of the pages and the mouse's own button events.
#include "device/CustomMessages.h"
#include "shell/MsgWnd.h"
#include "shell/PlenkMainWnd.h"

void CPlenkMainWnd::RouteToMousePages(TNotifyUI&) {}
void CPlenkMainWnd::InitPageControllers() {}
void CPlenkMainWnd::AdoptDeviceProfileOnce() {}
void CPlenkMainWnd::InitKeyPopupOrShowDevicePage() { SetVisible(L"btn_Null", true); }
bool CPlenkMainWnd::MacrosChangedPending() { return false; }
void CPlenkMainWnd::OnMacroNavigation()
{
    m_MousePageActive = 0;
    m_NavButton = L"btn_Mac";
    m_MacroPageOpened = 1;
}
void CPlenkMainWnd::OnDeviceNavigation() {}
void CPlenkMainWnd::SetPagesLoading(int) {}
void CPlenkMainWnd::SetPagesResourceRoot(const CDuiString&) {}
bool CPlenkMainWnd::HoldPagesForStatus() { return true; }
void CPlenkMainWnd::ReleasePagesForStatus() {}
void CPlenkMainWnd::TakeSensorType(int) {}
bool CPlenkMainWnd::AdoptDeviceProfilePending() { return false; }
void CPlenkMainWnd::RefreshDpiPageAfterStatus() {}
void CPlenkMainWnd::ShowBleFailedBox() {}
void CPlenkMainWnd::OnDeviceDpiLevel(WPARAM, LPARAM) {}
void CPlenkMainWnd::OnDeviceDpiValue(WPARAM, LPARAM) {}
void CPlenkMainWnd::OnDeviceProfile(WPARAM, LPARAM) {}
void CPlenkMainWnd::OnDeviceLedMode(WPARAM, LPARAM) {}
void CPlenkMainWnd::OnDeviceReportRate(WPARAM, LPARAM) {}
void CPlenkMainWnd::OnMouseMoveHub(LPARAM) {}
void CPlenkMainWnd::OnLButtonDownHub(LPARAM, BOOL&) {}
bool CPlenkMainWnd::HandlePagesMessage(UINT, WPARAM, LPARAM, BOOL&) { return false; }
void CPlenkMainWnd::OnChangeLanguage(const CDuiString& tag) { SwitchLanguageByTag(tag); ReloadTexts(); }
