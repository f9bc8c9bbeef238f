// The link to the mouse as the catalogue shows it, and the device page that follows it.
#include "device/CustomMessages.h"
#include "device/DeviceTransport.h"
#include "device/InputReportReader.h"
#include "platform/win/Debug.h"
#include "platform/win/Messages.h"
#include "shell/PlenkMainWnd.h"

void CPlenkMainWnd::DetectConnection(int noQuery)
{
    m_DevicePresent = 0;
    bool changed = true;
    std::shared_lock lock(m_CatalogLock);
    const DeviceCatalogRecord* cable = m_Finder.CatalogRecord(0);
    const DeviceCatalogRecord* receiver = m_Finder.CatalogRecord(1);
    if (cable && cable->Present) {
        m_DeviceIndex = 0;
        m_DevicePresent = 1;
        g_MouseOnline = 1;
        g_FeatureHandle = cable->FeatureHandle.Get();
        g_InputHandle = cable->InputHandle.Get();
        changed = m_LinkType != 1;
        m_LinkType = 1;
    } else if (receiver && receiver->Present) {
        m_DeviceIndex = 1;
        m_DevicePresent = 1;
        g_FeatureHandle = receiver->FeatureHandle.Get();
        g_InputHandle = receiver->InputHandle.Get();
        changed = m_LinkType != 2;
        m_LinkType = 2;
    } else {
        m_LinkType = 1;
        g_MouseOnline = 0;
    }
    lock.unlock();
    if (!noQuery)
        ::SendMessageW(m_hWnd, WM_QueryDeviceStatus, changed ? 1 : 0, 1);
}

// The device page of the present and absent states and the Bluetooth LE connect come with the
// connection-state work.
void CPlenkMainWnd::UpdateDevicePage(int) {}
void CPlenkMainWnd::ConnectBle() {}
void CPlenkMainWnd::OnBleConnected() {}
void CPlenkMainWnd::ShowReportRateOptions(int) {}
void CPlenkMainWnd::OpenModelPage(const CDuiString&, const CDuiString&, const CDuiString&) {}
