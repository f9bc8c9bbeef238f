#pragma once
// Device events: what the input-report readers learn from the mouse (a button changed the DPI
// level, profile, lighting mode or report rate on the mouse itself, or the DPI value moved),
// queued for the one dispatcher thread, which turns each into a message to the main window.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/win/WinTypes.h"

enum DeviceEventKind : int {
    DeviceEventDpiLevel = 1,
    DeviceEventProfile = 2,
    DeviceEventLedMode = 3,
    DeviceEventReportRate = 4,
    DeviceEventDpiValue = 5,
};

struct DeviceEventRecord {
    int deviceIndex = 0; // catalogue record index (0 for Bluetooth LE)
    int kind = 0;        // DeviceEventKind
    int button = 0;      // device button bit 0..19 (0 for DPI value events)
    int value = 0;       // the report byte of the kind (0 for DPI value events)
};
static_assert(sizeof(DeviceEventRecord) == 16);

// Guards every push to and removal from a DeviceEventQueue. The last lock of the order that
// DeviceTransport.h gives: nothing else is taken while it is held.
extern std::mutex g_EventQueueMutex;

// First-in first-out queue of device events. Producers on worker threads wait while kBound
// events are queued (the dispatcher always drains, so they never wait for good); a producer on
// the UI thread must not wait (the dispatcher may be sending to the UI thread) and appends anyway.
class DeviceEventQueue {
public:
    static constexpr size_t kBound = 100;

    void Push(const DeviceEventRecord& ev);         // may wait for room
    void PushNoWait(const DeviceEventRecord& ev);   // never waits
    // Waits up to timeoutMs (negative: until an event comes or Shutdown) for an event and copies
    // the front; false when none came.
    bool WaitFront(DeviceEventRecord& out, int timeoutMs);
    void PopFront();
    size_t Size() const;
    void Clear();
    // Wakes every waiter (used when the program stops); Reopen undoes it.
    void Shutdown();
    void Reopen();
    bool IsShutDown() const;

private:
    std::deque<DeviceEventRecord> m_events;
    std::condition_variable m_changed;
    bool m_shutdown = false;
};

// What the dispatcher needs of the main window.
class IDeviceEventTarget {
public:
    virtual ~IDeviceEventTarget() = default;
    // The key map: device button number + 1 -> UI button number. False when absent.
    virtual bool LookupKeyMap(int deviceButtonPlusOne, int* uiButton) = 0;
    // True when catalogue record index is a mouse (DevType 1).
    virtual bool IsMouseDevice(int deviceIndex) = 0;
    virtual void PostToWindow(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual void SendToWindow(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// Turns one event into its message (posted or sent). Returns false when the event is dropped.
bool DispatchDeviceEvent(const DeviceEventRecord& ev, IDeviceEventTarget& target);

// The dispatcher thread: takes events in order and dispatches each; runs until Stop.
class DeviceEventDispatcher {
public:
    DeviceEventDispatcher(DeviceEventQueue& queue, IDeviceEventTarget& target) : m_queue(queue), m_target(target) {}
    ~DeviceEventDispatcher() { Stop(); }
    void Start();
    void Stop();
    bool Running() const { return m_thread.joinable(); }

private:
    void Run();
    DeviceEventQueue& m_queue;
    IDeviceEventTarget& m_target;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
