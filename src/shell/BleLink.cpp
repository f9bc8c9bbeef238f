// The Bluetooth LE link on the main window: the bridge's input reports and answers, decoded on
// the UI thread against the requests they answer, and the lighting read's second step.
#include <algorithm>
#include <iterator>

#include "device/BleComponent.h"
#include "device/BleDecode.h"
#include "device/CustomMessages.h"
#include "device/DeviceRequest.h"
#include "device/MouseCommandEncoder.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"
#include "shell/ConnectionRules.h"
#include "shell/PlenkMainWnd.h"
#include "shell/Preferences.h"

int CPlenkMainWnd::RegisterBleComponent()
{
    return ::RegisterBleComponent();
}

bool CPlenkMainWnd::MouseAnswersWithoutBle() const
{
    return ::MouseAnswersWithoutBle(g_BleLinked, m_DevicePresent, g_MouseOnline);
}

void CPlenkMainWnd::StopBleRetries()
{
    ::KillTimer(m_hWnd, TIMER_BleRetry);
    ::KillTimer(m_hWnd, TIMER_BleConnect);
    m_BleRetries = 0;
}

UINT CPlenkMainWnd::BleRetryPeriodMs() const
{
    const int ms = static_cast<int>(
        GetPrivateProfileIntW(L"Link", L"BleRetryMs", 0, SetIniPath(CPaintManagerUI::GetInstancePath()).GetData()));
    return ms > 0 ? static_cast<UINT>(std::clamp(ms, 10, 60000)) : kBleRetryMs;
}

void CPlenkMainWnd::OnBleBridgeMessage(const CDuiString& hexText, LPARAM code)
{
    if (code == BleStatusRequery) {
        {
            // The query's result is not looked at; the UI thread never waits for the link.
            DeviceLinkLock link(std::try_to_lock);
            if (link.OwnsLock())
                CMouseCommandEncoder().QueryBleBridge();
        }
        m_BleConnecting = 0;
        ConnectBle();
        return;
    }
    if ((code & ~LPARAM{0xFF}) == BleInputReportBase)
        OnBleInputReport(hexText);
    else if ((code & ~LPARAM{0xFF}) == BleResponseBase)
        OnBleResponse(hexText, static_cast<int>(code & 0xFF));
}

void CPlenkMainWnd::OnBleInputReport(const CDuiString& text)
{
    // Bluetooth LE events refer to catalogue record 0.
    CDuiString folder;
    {
        std::shared_lock lock(m_CatalogLock);
        const DeviceCatalogRecord* cable = m_Finder.CatalogRecord(0);
        if (!cable)
            return;
        folder = cable->DevFolder;
    }
    if (!IsSafeModelFolder(folder))
        return;
    DecodeBleInputReportText(text.str(), folder, *this);
}

void CPlenkMainWnd::OnBleResponse(const CDuiString& text, int op)
{
    // Answers land in the pages' record, which only the UI thread touches (the worker reads it
    // through the UI thread); the reader threads see it once it is published again.
    CMouseConfigPage& pages = m_MousePages;
    BleAnswerEffect effect;
    {
        // The values the read dispatcher keeps in the request record are stored only while the
        // link is free; the UI thread never waits for it.
        DeviceLinkLock link(std::try_to_lock);
        BleAnswerTarget target{&pages.record, pages.currentProfile, pages.currentLedMode,
                               link.OwnsLock() ? &g_DeviceRequest : nullptr};
        if (!DecodeBleAnswerText(text.str(), op, target, &effect))
            return; // not hex pairs, or nobody asked for it
    }
    switch (effect.kind) {
    case BleAnswerEffect::Status:
        SetVisible(L"in_charge", (effect.battery & 0x80) != 0);
        if (m_BleConnectedSeen) {
            const int level = std::min(effect.battery & 0x7F, 100);
            ShowBatteryLevel(level, level <= 20);
            m_BleConnectedSeen = 0;
        }
        TakeSensorType(effect.sensorType); // also shows the sensor options
        RefreshDpiPageAfterStatus();
        PublishPagesRecord();
        break;
    case BleAnswerEffect::DeviceStamps:
        std::copy(std::begin(effect.stamps), std::end(effect.stamps), std::begin(pages.deviceStamps));
        break;
    case BleAnswerEffect::ActiveProfile:
        pages.currentProfile = effect.profile;
        break;
    case BleAnswerEffect::LightingHeader: {
        const int profile = pages.currentProfile;
        if (effect.ledMode >= 0 && effect.ledMode < MouseConfigRecord::kLedModesPerProfile) {
            pages.currentLedMode = effect.ledMode;
            if (profile >= 0 && profile < MouseConfigRecord::kProfiles)
                pages.record.ledModes[profile * MouseConfigRecord::kLedModesPerProfile].curselmode = effect.ledMode;
        }
        m_BleBlockHeader = effect.header;
        RequestBleLightingBlock();
        break;
    }
    case BleAnswerEffect::RecordChanged:
        // DPI table (6), DPI colours (7) and the lighting block (9) are on show; the power and
        // sensor values are kept in the record for the next run.
        if (op == 6 || op == 7)
            pages.RefreshDpiPage();
        else if (op == 9)
            pages.RefreshLedPage();
        PublishPagesRecord();
        break;
    default:
        break;
    }
}

void CPlenkMainWnd::RequestBleLightingBlock()
{
    if (!g_BleLinked)
        return;
    // The request and its pauses go to the errand thread, which waits for a request under way;
    // the answer comes back through the bridge's notices.
    const uint8_t header = m_BleBlockHeader;
    m_Errands.Run([header] {
        DeviceLinkLock link;
        if (!g_BleLinked)
            return;
        ClearDeviceRequest();
        g_DeviceRequest.op = OpSetLighting;
        g_DeviceRequest.bleStep = 2;
        g_DeviceRequest.payload.lighting.header = header;
        DeviceRead();
    });
}
