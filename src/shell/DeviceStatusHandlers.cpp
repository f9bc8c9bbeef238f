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
    m_StatusRetry = statusrules::KeepForRetry(m_StatusRetry, wParam, lParam);
    ::SetTimer(m_hWnd, TIMER_StatusRetry, kStatusRetryMs);
}

void CPlenkMainWnd::OnQueryDeviceStatus(WPARAM wParam, LPARAM lParam)
{
    // One read at a time; a run or a selection of the pages under way may change the link, so
    // the query is asked again once they are done.
    if (statusrules::QueryWaits(m_StatusQueryOut, m_MousePages.busy.IsBusy())) {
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
    const std::optional<statusrules::ReadAhead> ahead = std::exchange(m_StatusReadAhead, std::nullopt);
    if (ahead
        && statusrules::ReadAheadStands(*ahead, asked.viaBridge, m_StatusReadAheadVoid, g_FeatureHandle.load(),
                                        g_InputHandle.load(), std::chrono::steady_clock::now(),
                                        kStatusReadAheadFresh)) {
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
    statusrules::AnswerFacts facts;
    facts.answerDecision = answer.linkDecision;
    facts.currentDecision = m_LinkDecision;
    facts.asked = answer.asked;
    facts.viaBridge = answer.viaBridge;
    facts.ok = answer.ok;
    facts.status = answer.status;
    facts.wParam = wParam;
    facts.lParam = lParam;
    facts.pagesBusy = m_MousePages.busy.IsBusy();
    facts.retryPending = m_StatusRetry.pending;
    facts.linkType = m_LinkType;
    facts.bleLinked = g_BleLinked;
    facts.devicePresent = m_DevicePresent;
    const statusrules::AnswerPlan plan = statusrules::PlanAnswer(facts);
    if (plan.askAgain)
        RetryStatusQuery(wParam, lParam);
    else if (plan.resumeRetry)
        ::SetTimer(m_hWnd, TIMER_StatusRetry, kStatusRetryMs);
    if (!plan.holdPages)
        return;
    if (!HoldPagesForStatus()) {
        RetryStatusQuery(wParam, lParam);
        return;
    }
    if (plan.use == statusrules::AnswerUse::Read) {
        const hub::StatusShown& s = plan.shown;
        g_MouseOnline = s.online;
        ShowBatteryLevel(s.battery, s.lowColour);
        SetVisible(L"in_charge", s.chargeMark);
        m_ShownChargeMark = s.chargeMark;
        if (plan.takeSensorType)
            TakeSensorType(answer.status.sensorType);
        // The cable or the receiver answers for the mouse: a Bluetooth LE connect that its
        // absence started has nothing left to do.
        if (plan.stopBleRetries)
            StopBleRetries();
    } else if (plan.clearOnline) {
        g_MouseOnline = 0;
    }
    const int online = g_MouseOnline;
    const statusrules::FollowUp next =
        statusrules::FollowUpFor(online, m_LastOnline, wParam, lParam, AdoptDeviceProfilePending());
    if (next.updateDevicePage) {
        ReleasePagesForStatus();
        UpdateDevicePage(1);
    }
    if (next.refreshDpiPage)
        RefreshDpiPageAfterStatus();
    m_LastOnline = online;
    if (!next.updateDevicePage)
        ReleasePagesForStatus();
    // A query asked while this one was out runs now that it is done.
    if (m_StatusRetry.pending)
        ::SetTimer(m_hWnd, TIMER_StatusRetry, kStatusRetryMs);
    if (m_ConnectBleAfterStatus) {
        m_ConnectBleAfterStatus = false;
        if (statusrules::ConnectBleAfterAnswer(g_MouseOnline, m_BleConnecting, g_BleLinked))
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
