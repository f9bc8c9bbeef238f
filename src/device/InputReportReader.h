#pragma once
// The input-report reader: one thread per open device reads input report 5 of the mouse (or its
// receiver), follows the online state, and queues a device event when a button whose function
// changes a setting on the mouse is released.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/DeviceEvents.h"
#include "device/DeviceTransport.h"
#include "platform/win/CDuiString.h"


// Function codes of a button that change a setting on the mouse itself.
bool IsDpiLevelFunction(int code);     // 6, 11, 12
bool IsProfileFunction(int code);      // 22..26
bool IsLedModeFunction(int code);      // 16, 21
bool IsReportRateFunction(int code);   // 10

// Shared state of all readers and the Bluetooth LE input decoder.
extern std::array<std::atomic<int>, 20> g_ButtonStates;
extern std::atomic<int> g_MouseOnline;
// g_BleLinked: device/DeviceTransport.h

// What a reader needs of the main window and the catalogue.
class IInputReportHost {
public:
    virtual ~IInputReportHost() = default;
    virtual DeviceEventQueue& EventQueue() = 0;
    // Rebuilds the key and lighting maps from the model folder's DeviceFeature.ini.
    virtual void LoadKeyAndLedMaps(const CDuiString& modelFolder) = 0;
    virtual bool LookupKeyMap(int deviceButtonPlusOne, int* uiButton) = 0;
    // The function code assigned to "btn_MouseKey_Click<uiButton>" in the current profile of
    // the shown model; false when there is no entry.
    virtual bool KeyFunction(int uiButton, int* code) = 0;
    // True when DPI level (counted from 0) is enabled in the current profile.
    virtual bool DpiLevelEnabled(int level) = 0;
    // Sends WM_QueryDeviceStatus (waits for the UI thread).
    virtual void SendStatusQuery(WPARAM wParam, LPARAM lParam) = 0;
    // Asks for a Bluetooth LE connect when none is running (handed to the UI thread).
    virtual void RequestBleConnect() = 0;
    // The last input values (byte 10, DPI value, bytes 13-14) and their previous ones.
    virtual void StoreInputValues(int byte10, int dpiValue, int bytes1314) = 0;
    virtual int PreviousDpiValue() = 0;
};

// The facts of one catalogue record that the reader uses.
struct ReaderDeviceInfo {
    int index = 0;           // catalogue record index
    int devType = 1;         // 1 mouse
    bool isUsb = true;       // cable (true) or receiver
    CDuiString devFolder;    // model folder name
};

// Interprets one input report (steps 3 to 5 of the reader loop) for a read that succeeded.
void HandleInputReport(const uint8_t* report, size_t len, const ReaderDeviceInfo& dev, IInputReportHost& host);

// Reads reports of one device until it is no longer present.
struct ReportSource {
    // Reads one report into buf (up to len bytes, report id first); returns the byte count,
    // 0 on a time-out, -1 when the device is gone or the read failed.
    std::function<int(uint8_t* buf, size_t len, int timeoutMs)> read;
    std::function<bool()> present;   // the record's present flag
    // Makes a waiting read return 0, so that the reader looks at its stop flag. A source with
    // it is read without a time limit; one without is read in half-second waits.
    std::function<void()> wake;
    size_t reportLength = 0;         // input report length of the collection
};

// The reader thread's loop; returns when the device is no longer present or stop is set.
int DeviceReportReaderThread(const ReaderDeviceInfo& dev, ReportSource source, IInputReportHost& host,
                             const std::atomic<bool>& stop);

// Owns the reader threads of the main window: at most one per catalogue record index.
class ReaderThreadSet {
public:
    ~ReaderThreadSet() { StopAll(); }
    // Starts a reader for dev unless one still runs for the same record. Returns true when
    // a new thread was started.
    bool Start(const ReaderDeviceInfo& dev, ReportSource source, IInputReportHost& host);
    bool IsRunning(int index);
    void StopAll();

private:
    struct Reader {
        int index = 0;
        std::shared_ptr<std::atomic<bool>> done;
        std::shared_ptr<std::atomic<bool>> stop;
        std::function<void()> wake;
        std::thread thread;
    };
    void Reap();
    std::mutex m_lock;
    std::vector<Reader> m_readers;
};
