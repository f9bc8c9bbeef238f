// Device arrival and removal, the status query and the Bluetooth LE bridge's notices.
#include <algorithm>

#include "device/BleDecode.h"
#include "device/CustomMessages.h"
#include "device/DeviceRequest.h"
#include "device/DeviceTransport.h"
#include "device/InputReportReader.h"
#include "platform/win/Debug.h"
#include "platform/win/Messages.h"
#include "shell/HubRules.h"
#include "shell/MsgWnd.h"
#include "shell/PlenkMainWnd.h"

bool CPlenkMainWnd::CatalogPresent(size_t index) const
{
    std::shared_lock lock(m_CatalogLock);
    const DeviceCatalogRecord* rec = m_Finder.CatalogRecord(index);
    return rec && rec->Present != 0;
}

void CPlenkMainWnd::OnDeviceChangeMessage(WPARAM event, LPARAM lParam)
{
    if (!lParam)
        return;
    DeviceChangeTail tail;
    {
        std::shared_lock lock(m_CatalogLock);
        tail.snapshot = m_Finder.m_Catalog;
    }
    m_CatalogSnapshot = tail.snapshot;
    int changed;
    {
        std::unique_lock lock(m_CatalogLock);
        changed = m_Finder.OnDeviceChange(event, lParam);
    }
    if (!changed) {
        // Another USB device: only a reader whose device has none yet is started.
        StartReaderThreads();
        return;
    }
    ReloadDeviceConfigs();
    tail.removal = m_Finder.m_LastChangeWasRemoval != 0;
    // The device settles for a moment before the link is decided again; the window keeps
    // answering meanwhile.
    m_DeviceChangeTails.push_back(std::move(tail));
    if (m_DeviceChangeTails.size() == 1)
        ::SetTimer(m_hWnd, TIMER_DeviceSettle, kDeviceSettleMs);
}

void CPlenkMainWnd::ContinueDeviceChange(const DeviceChangeTail& tail)
{
    const bool cableNow = CatalogPresent(0);
    if (!tail.removal) {
        if (cableNow) {
            g_BleLinked = 0;
            ShowReportRateOptions(1);
        } else if (g_BleLinked == 0) {
            ShowReportRateOptions(1);
        }
        const bool cableBefore = !tail.snapshot.empty() && tail.snapshot[0].Present != 0;
        if (cableBefore && cableNow) {
            g_BleLinked = 0;
        } else if (!cableNow && g_BleLinked) {
            return;   // the Bluetooth LE link stays
        } else if (cableNow) {
            g_BleLinked = 0;
        }
        DetectConnection(0);
        StartReaderThreads();
        return;
    }
    AbortMacroRecording();
    if (!cableNow && g_BleLinked)
        return;
    DetectConnection(0);
    if (m_DevicePresent == 0 && m_BleConnecting == 0)
        ConnectBle();
    StartReaderThreads();
}

void CPlenkMainWnd::OnQueryDeviceStatus(WPARAM wParam, LPARAM lParam)
{
    // The query holds its own part of the pages' busy flag: a running worker keeps its own.
    if (!HoldPagesForStatus()) {
        // A run or a selection of the pages is under way: the link may have changed meanwhile,
        // so the query is asked again once they are done (a changed link is kept as changed).
        const bool changed = wParam != 0 || (m_StatusRetry.pending && m_StatusRetry.w != 0);
        m_StatusRetry = {changed ? WPARAM(1) : WPARAM(0), lParam, true};
        ::SetTimer(m_hWnd, TIMER_StatusRetry, kStatusRetryMs);
        return;
    }
    m_StatusRetry.pending = false;
    ::KillTimer(m_hWnd, TIMER_StatusRetry);
    int ok = 0;
    StatusView answer{};
    {
        // The UI thread never waits for the link: a request under way ends this query.
        DeviceLinkLock link(std::try_to_lock);
        if (!link.OwnsLock()) {
            ReleasePagesForStatus();
            return;
        }
        g_DeviceRequest.op = 1;
        ok = DeviceRead();
        answer = g_DeviceRequest.payload.status;
    }
    if (ok) {
        const hub::StatusShown s = hub::DecodeStatus(m_LinkType, answer.online, answer.battery);
        g_MouseOnline = s.online;
        ShowBatteryLevel(s.battery, s.lowColour);
        SetVisible(L"in_charge", s.chargeMark);
        m_ShownChargeMark = s.chargeMark;
        if (s.online && lParam == 1)
            TakeSensorType(answer.sensorType);
    } else if (m_LinkType == 2 && lParam == 1) {
        g_MouseOnline = 0;
    }
    const int online = g_MouseOnline;
    bool workerStarted = false;
    if (online != m_LastOnline || wParam != 0 || AdoptDeviceProfilePending()) {
        ReleasePagesForStatus();
        workerStarted = true;
        UpdateDevicePage(1);
    }
    m_LastOnline = online;
    RefreshDpiPageAfterStatus();
    if (!workerStarted)
        ReleasePagesForStatus();
}

void CPlenkMainWnd::ShowBatteryLevel(int battery, bool low)
{
    m_ShownBattery = battery;
    m_ShownBatteryLow = low;
    auto* bar = dynamic_cast<CProgressUI*>(m_pm.FindControl(L"battery_progress"));
    CControlUI* colours = m_pm.FindControl(L"battery_progress2");
    if (bar) {
        if (colours)
            bar->SetForeColor(low ? colours->GetForeColor() : colours->GetBkColor());
        bar->SetValue(battery);
    }
    if (CControlUI* text = m_pm.FindControl(L"battery_Text"))
        text->SetText(CDuiString::Formatted(L"%d", battery));
}

void CPlenkMainWnd::OnBleNotify(const CDuiString& hexText, LPARAM code)
{
    switch (code) {
    case 1:
        g_BleLinked = 1;
        m_BleConnectedSeen = 1;
        break;
    case 2:
        g_BleLinked = 0;
        m_BleConnecting = 0;
        m_DevicePresent = 0;
        DetectConnection(1);
        UpdateDevicePage(1);
        break;
    case 3:
        m_BleConnecting = 0;
        if (m_BleRetries < 5) {
            ++m_BleRetries;
            ::SetTimer(m_hWnd, TIMER_BleRetry, kBleRetryMs);
        } else {
            m_BleRetries = 0;
            ShowBleFailedBox();
        }
        break;
    case 4:
        if (m_BleConnecting == 0)
            ConnectBle();
        break;
    case 0x10: {
        // The bridge's battery notice: two hex digits, shown as they come.
        BYTE level = 0;
        if (HexTextToBytes(hexText.str(), &level, BleBatteryCapacity) == 1) {
            const int percent = std::min<int>(level, 100);
            ShowBatteryLevel(percent, percent <= hub::kBleLowBattery);
        }
        break;
    }
    default:
        if ((code & ~0xFF) == 0x500 || (code & ~0xFF) == 0x600 || code == 0x11)
            OnBleBridgeMessage(hexText, code);
        break;
    }
    if (g_BleLinked && m_DevicePresent == 0) {
        m_DevicePresent = 1;
        OnBleConnected();
    }
}
