#include "device/InputReportReader.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

#include "device/CustomMessages.h"
#include "platform/win/Clock.h"
#include "platform/win/Debug.h"

bool IsDpiLevelFunction(int code) { return code == 6 || code == 11 || code == 12; }
bool IsProfileFunction(int code) { return code >= 22 && code <= 26; }
bool IsLedModeFunction(int code) { return code == 16 || code == 21; }
bool IsReportRateFunction(int code) { return code == 10; }

namespace {

void QueueEvent(IInputReportHost& host, int device, int kind, int button, int value)
{
    host.EventQueue().Push(DeviceEventRecord{device, kind, button, value});
}

// A released button: queue the event its function stands for.
void OnButtonReleased(int bit, const uint8_t* r, const ReaderDeviceInfo& dev, IInputReportHost& host)
{
    host.LoadKeyAndLedMaps(CDuiString(L"./res/MouseVand/") + dev.devFolder);
    int ui = bit;
    if (!host.LookupKeyMap(bit + 1, &ui))
        ui = bit;
    int code = 0;
    if (!host.KeyFunction(ui, &code))
        return;
    if (IsDpiLevelFunction(code)) {
        // The level byte counts from 1; a level outside 1..8 names no level and is not queued.
        const int levelByte = r[8];
        const int level = levelByte == 0 ? 0 : levelByte - 1;
        if (levelByte < 1 || levelByte > 8 || !host.DpiLevelEnabled(level))
            return;
        plenk::DebugPrintf("***Devrespon****\n msg.devenent >>> %d\n msg.devid >>> %d\n msg.eventvalue1 >>> %d\n",
                           DeviceEventDpiLevel, dev.index, bit);
        QueueEvent(host, dev.index, DeviceEventDpiLevel, bit, levelByte);
    } else if (IsProfileFunction(code)) {
        QueueEvent(host, dev.index, DeviceEventProfile, bit, r[6]);
    } else if (IsLedModeFunction(code)) {
        QueueEvent(host, dev.index, DeviceEventLedMode, bit, r[9]);
    } else if (IsReportRateFunction(code)) {
        QueueEvent(host, dev.index, DeviceEventReportRate, bit, r[7]);
    }
}

} // namespace

void HandleInputReport(const uint8_t* r, size_t len, const ReaderDeviceInfo& dev, IInputReportHost& host)
{
    if (dev.devType != 1 || len < 2)
        return;
    g_BleLinked = 0;
    // The cable and receiver readers share the online flag and the button states: every
    // check-then-set below is one atomic step, so only the reader that makes a change acts on it.
    if (dev.isUsb) {
        int offline = 0;
        if (g_MouseOnline.compare_exchange_strong(offline, 1))
            host.SendStatusQuery(1, 0);
    } else {
        const int online = r[1];
        if (g_MouseOnline.exchange(online) != online) {
            host.SendStatusQuery(1, 1);
            if (online == 0)
                host.RequestBleConnect();
        }
    }
    // Report 5 carries 15 bytes; a shorter one is not interpreted.
    if (r[0] != ReportIdInput || g_MouseOnline == 0 || len < 15)
        return;
    for (int n = 0; n < 20; ++n) {
        const int pressed = n < 8 ? (r[2] >> n) & 1 : n < 16 ? (r[3] >> (n - 8)) & 1 : 0;
        if (pressed) {
            g_ButtonStates[n] = 1;
            continue;
        }
        int down = 1;
        if (g_ButtonStates[n].compare_exchange_strong(down, 0))
            OnButtonReleased(n, r, dev, host);
    }
    const int byte10 = r[10];
    const int dpi = r[11] | (r[12] << 8);
    const int b1314 = r[13] | (r[14] << 8);
    int previous;
    {
        // the comparison with the previous report and the store are one step for all readers
        static std::mutex valuesLock;
        std::lock_guard lock(valuesLock);
        previous = host.PreviousDpiValue();
        host.StoreInputValues(byte10, dpi, b1314);
    }
    if (previous != -1 && previous != dpi) {
        plenk::DebugPrintf("%d", dpi);
        QueueEvent(host, dev.index, DeviceEventDpiValue, 0, 0);
    }
}

int DeviceReportReaderThread(const ReaderDeviceInfo& dev, ReportSource source, IInputReportHost& host,
                             const std::atomic<bool>& stop)
{
    std::vector<uint8_t> buf(std::max<size_t>(source.reportLength, 64));
    while (!stop && source.present && source.present()) {
        // A quiet mouse sends nothing: the read sleeps until a report comes or the reader is
        // woken to stop (without a way to wake it, the flags are looked at twice a second).
        const int n = source.read ? source.read(buf.data(), buf.size(), source.wake ? -1 : 500) : -1;
        if (n > 0)
            HandleInputReport(buf.data(), static_cast<size_t>(n), dev, host);
        else if (n < 0)
            plenk::Clock().SleepMs(2);   // a failed read (device going away): look at the flag again
        if (n > 0)
            plenk::Clock().SleepMs(2);
    }
    return 0;
}

void ReaderThreadSet::Reap()
{
    for (auto it = m_readers.begin(); it != m_readers.end();) {
        if (*it->done) {
            it->thread.join();
            it = m_readers.erase(it);
        } else {
            ++it;
        }
    }
}

bool ReaderThreadSet::Start(const ReaderDeviceInfo& dev, ReportSource source, IInputReportHost& host)
{
    std::lock_guard lock(m_lock);
    Reap();
    for (const auto& r : m_readers)
        if (r.index == dev.index)
            return false;
    Reader r;
    r.index = dev.index;
    r.done = std::make_shared<std::atomic<bool>>(false);
    r.stop = std::make_shared<std::atomic<bool>>(false);
    r.wake = source.wake;
    plenk::DebugPrintf("reader thread for device %d\n", dev.index);
    r.thread = std::thread([dev, source = std::move(source), &host, done = r.done, stop = r.stop] {
        DeviceReportReaderThread(dev, source, host, *stop);
        *done = true;
    });
    pthread_setname_np(r.thread.native_handle(), "plenk-reader");
    m_readers.push_back(std::move(r));
    return true;
}

bool ReaderThreadSet::IsRunning(int index)
{
    std::lock_guard lock(m_lock);
    Reap();
    return std::any_of(m_readers.begin(), m_readers.end(), [&](const Reader& r) { return r.index == index; });
}

void ReaderThreadSet::StopAll()
{
    std::lock_guard lock(m_lock);
    for (auto& r : m_readers) {
        *r.stop = true;
        if (r.wake)
            r.wake();
    }
    for (auto& r : m_readers)
        r.thread.join();
    m_readers.clear();
}
