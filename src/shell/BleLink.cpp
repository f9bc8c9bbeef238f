// The Bluetooth LE link on the main window: the bridge's input reports and answers, decoded on
// the UI thread against the requests they answer, and the lighting read's second step.
#include <algorithm>

#include "device/BleComponent.h"
#include "device/BleDecode.h"
#include "device/CustomMessages.h"
#include "device/DeviceRequest.h"
#include "device/MouseCommandEncoder.h"
#include "platform/win/Messages.h"
#include "shell/ConnectionRules.h"
#include "shell/PlenkMainWnd.h"

int CPlenkMainWnd::RegisterBleComponent()
{
    return ::RegisterBleComponent();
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
    BleAnswerEffect effect;
    {
        std::unique_lock records(m_RecordLock);
        if (m_ModelConfigs.empty())
            return;
        MouseConfigRecord& record = m_ModelConfigs[0];
        const int profile = record.curporfile;
        const bool profileValid = profile >= 0 && profile < MouseConfigRecord::kProfiles;
        const int ledMode = profileValid ? record.ledModes[profile * MouseConfigRecord::kLedModesPerProfile].curselmode : 0;
        // The values the read dispatcher keeps in the request record are stored only while the
        // link is free; the UI thread never waits for it.
        DeviceLinkLock link(std::try_to_lock);
        BleAnswerTarget target{&record, profile, ledMode, link.OwnsLock() ? &g_DeviceRequest : nullptr};
        if (!DecodeBleAnswerText(text.str(), op, target, &effect))
            return; // not hex pairs, or nobody asked for it
        if (effect.kind == BleAnswerEffect::LightingHeader && effect.ledMode >= 0 && profileValid)
            record.ledModes[profile * MouseConfigRecord::kLedModesPerProfile].curselmode = effect.ledMode;
    }
    switch (effect.kind) {
    case BleAnswerEffect::Status:
        TakeSensorType(effect.sensorType);
        RefreshDpiPageAfterStatus();
        SetVisible(L"in_charge", (effect.battery & 0x80) != 0);
        if (m_BleConnectedSeen) {
            const int level = std::min(effect.battery & 0x7F, 100);
            ShowBatteryLevel(level, level <= 20);
            m_BleConnectedSeen = 0;
        }
        break;
    case BleAnswerEffect::LightingHeader:
        m_BleBlockHeader = effect.header;
        RequestBleLightingBlock();
        break;
    default:
        break;
    }
}

void CPlenkMainWnd::RequestBleLightingBlock()
{
    DeviceLinkLock link(std::try_to_lock);
    if (!link.OwnsLock()) {
        // Another request is under way: ask again shortly, never waiting on the UI thread.
        ::SetTimer(m_hWnd, TIMER_BleLightingBlock, kBleLinkBusyRetryMs);
        return;
    }
    ::KillTimer(m_hWnd, TIMER_BleLightingBlock);
    if (!g_BleLinked)
        return;
    ClearDeviceRequest();
    g_DeviceRequest.op = OpSetLighting;
    g_DeviceRequest.bleStep = 2;
    g_DeviceRequest.payload.lighting.header = m_BleBlockHeader;
    DeviceRead();
}
