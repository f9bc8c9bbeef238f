// Device arrival and removal, the status query and the Bluetooth LE bridge's notices.
#include <algorithm>
#include <memory>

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
    if (changed)
        ++m_LinkDecision;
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

void CPlenkMainWnd::RetryStatusQuery(WPARAM wParam, LPARAM lParam)
{
    const bool changed = wParam != 0 || (m_StatusRetry.pending && m_StatusRetry.w != 0);
    const LPARAM l = lParam != 0 || (m_StatusRetry.pending && m_StatusRetry.l != 0) ? 1 : 0;
    m_StatusRetry = {changed ? WPARAM(1) : WPARAM(0), l, true};
    ::SetTimer(m_hWnd, TIMER_StatusRetry, kStatusRetryMs);
}

void CPlenkMainWnd::OnQueryDeviceStatus(WPARAM wParam, LPARAM lParam)
{
    // One read at a time; a run or a selection of the pages under way may change the link, so
    // the query is asked again once they are done.
    if (m_StatusQueryOut || m_MousePages.busy.IsBusy()) {
        RetryStatusQuery(wParam, lParam);
        return;
    }
    m_StatusRetry.pending = false;
    ::KillTimer(m_hWnd, TIMER_StatusRetry);
    // The read, with the protocol's pauses, runs on the errand thread; its answer comes back to
    // the UI thread (FinishStatusQuery decides what a read that found the link taken does).
    m_StatusQueryOut = true;
    StatusAnswer asked;
    asked.linkDecision = m_LinkDecision;
    asked.wParam = wParam;
    asked.lParam = lParam;
    const std::shared_ptr<bool> alive = m_alive;
    m_Errands.Run([this, alive, asked]() mutable {
        {
            DeviceLinkLock link(std::try_to_lock);
            if (link.OwnsLock())
                ReadStatusOnLink(asked);
        }
        plenk::RunOnUiThread(
            [this, alive, asked] {
                if (*alive)
                    FinishStatusQuery(asked);
            },
            false);
    });
}

void CPlenkMainWnd::ReadStatusOnLink(StatusAnswer& asked)
{
    asked.asked = true;
    asked.viaBridge = g_BleLinked != 0;
    const std::optional<StatusReadAhead> ahead = std::exchange(m_StatusReadAhead, std::nullopt);
    if (ahead && !asked.viaBridge && !m_StatusReadAheadVoid && ahead->feature == g_FeatureHandle.load() && ahead->input == g_InputHandle.load()
        && std::chrono::steady_clock::now() - ahead->at <= kStatusReadAheadFresh) {
        asked.ok = ahead->ok;
        asked.status = ahead->status;
        return;
    }
    asked.ok = ReadStatusFromMouse(asked.status);
}

int CPlenkMainWnd::ReadStatusFromMouse(StatusView& status)
{
    g_DeviceRequest.op = 1;
    const int ok = DeviceRead();
    status = g_DeviceRequest.payload.status;
    return ok;
}

void CPlenkMainWnd::FinishStatusQuery(const StatusAnswer& answer)
{
    m_StatusQueryOut = false;
    if (m_Stopping)
        return;
    const WPARAM wParam = answer.wParam;
    const LPARAM lParam = answer.lParam;
    if (answer.linkDecision != m_LinkDecision || (answer.asked && !HoldPagesForStatus())) {
        // The link was decided again while the mouse was asked, or a run started meanwhile: the
        // answer may describe a link that is no longer the one shown, so it is asked again.
        RetryStatusQuery(wParam, lParam);
        return;
    }
    if (!answer.asked) {
        // Another request held the link (a device search after a change, say). A query that
        // follows a link decision is asked again; the periodic poll waits for its next turn.
        if (wParam != 0 || lParam != 0)
            RetryStatusQuery(wParam, lParam);
        else if (m_StatusRetry.pending)
            ::SetTimer(m_hWnd, TIMER_StatusRetry, kStatusRetryMs);
        return;
    }
    if (answer.viaBridge) {
        // Over Bluetooth LE the request only went out: the answer comes as the bridge's notice.
    } else if (answer.ok) {
        const hub::StatusShown s = hub::DecodeStatus(m_LinkType, answer.status.online, answer.status.battery);
        g_MouseOnline = s.online;
        ShowBatteryLevel(s.battery, s.lowColour);
        SetVisible(L"in_charge", s.chargeMark);
        m_ShownChargeMark = s.chargeMark;
        if (s.online && lParam == 1)
            TakeSensorType(answer.status.sensorType);
        // The cable or the receiver answers for the mouse: a Bluetooth LE connect that its
        // absence started has nothing left to do.
        if (MouseAnswersWithoutBle())
            StopBleRetries();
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
    // The DPI page follows the sensor type and the link; a periodic answer that changed neither
    // leaves it as it is shown (its redraw would wake the painting threads every poll).
    if (workerStarted || lParam == 1)
        RefreshDpiPageAfterStatus();
    m_LastOnline = online;
    if (!workerStarted)
        ReleasePagesForStatus();
    // A query asked while this one was out runs now that it is done.
    if (m_StatusRetry.pending)
        ::SetTimer(m_hWnd, TIMER_StatusRetry, kStatusRetryMs);
    if (m_ConnectBleAfterStatus) {
        m_ConnectBleAfterStatus = false;
        if (g_MouseOnline == 0 && m_BleConnecting == 0 && g_BleLinked == 0)
            ConnectBle();
    }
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
        if (g_BleLinked == 0)
            ++m_LinkDecision;
        g_BleLinked = 1;
        m_BleConnectedSeen = 1;
        StopBleRetries(); // the failures are no longer in a row
        break;
    case 2:
        ++m_LinkDecision;
        g_BleLinked = 0;
        m_BleConnecting = 0;
        m_DevicePresent = 0;
        DetectConnection(1);
        UpdateDevicePage(1);
        break;
    case 3:
        m_BleConnecting = 0;
        if (MouseAnswersWithoutBle()) {
            // The cable or the receiver came back meanwhile: nothing to retry, nothing failed.
            StopBleRetries();
        } else if (m_BleRetries < 5) {
            ++m_BleRetries;
            ::SetTimer(m_hWnd, TIMER_BleRetry, BleRetryPeriodMs());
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
