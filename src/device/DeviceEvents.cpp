/*
 * Carries device events from producer threads to a window through a queue drained by one
 * dispatcher thread. Run copies the front record, DispatchDeviceEvent turns it into a window
 * message, and only afterwards is the record removed, so it still counts towards the queue's size
 * while being handled. One global mutex guards the records and the shutdown flag, and m_changed
 * wakes both producers waiting for room and the consumer waiting for records.
 */
#include "device/DeviceEvents.h"

#include <chrono>
#include <pthread.h>

#include "device/CustomMessages.h"
#include "platform/win/Debug.h"

std::mutex g_EventQueueMutex;

// Blocks while kBound or more records are queued. A shutdown also ends the wait, and the record is
// then appended even if there is no room.
void DeviceEventQueue::Push(const DeviceEventRecord& ev)
{
    std::unique_lock lock(g_EventQueueMutex);
    m_changed.wait(lock, [&] { return m_events.size() < kBound || m_shutdown; });
    m_events.push_back(ev);
    m_changed.notify_all();
}

// Never waits for room, so the queue can grow past kBound; Push then blocks until it has dropped
// below the bound again.
void DeviceEventQueue::PushNoWait(const DeviceEventRecord& ev)
{
    std::lock_guard lock(g_EventQueueMutex);
    m_events.push_back(ev);
    m_changed.notify_all();
}

// A negative timeout waits without limit. The record stays queued until PopFront, and after a
// shutdown the remaining records are still delivered before false is returned.
bool DeviceEventQueue::WaitFront(DeviceEventRecord& out, int timeoutMs)
{
    std::unique_lock lock(g_EventQueueMutex);
    auto ready = [&] { return !m_events.empty() || m_shutdown; };
    if (timeoutMs < 0)
        m_changed.wait(lock, ready);
    else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (m_events.empty())
        return false;
    out = m_events.front();
    return true;
}

void DeviceEventQueue::PopFront()
{
    std::lock_guard lock(g_EventQueueMutex);
    // Clear may have emptied the queue while the front record was being dispatched.
    if (!m_events.empty())
        m_events.pop_front();
    m_changed.notify_all();
}

size_t DeviceEventQueue::Size() const
{
    std::lock_guard lock(g_EventQueueMutex);
    return m_events.size();
}

void DeviceEventQueue::Clear()
{
    std::lock_guard lock(g_EventQueueMutex);
    m_events.clear();
    m_changed.notify_all();
}

void DeviceEventQueue::Shutdown()
{
    std::lock_guard lock(g_EventQueueMutex);
    m_shutdown = true;
    m_changed.notify_all();
}

bool DeviceEventQueue::IsShutDown() const
{
    std::lock_guard lock(g_EventQueueMutex);
    return m_shutdown;
}

// Records left from before the shutdown are kept.
void DeviceEventQueue::Reopen()
{
    std::lock_guard lock(g_EventQueueMutex);
    m_shutdown = false;
}

bool DispatchDeviceEvent(const DeviceEventRecord& ev, IDeviceEventTarget& target)
{
    plenk::DebugPrintf("msg.devid===%d\n", ev.deviceIndex);
    const LPARAM device = ev.deviceIndex;
    if (ev.kind == DeviceEventDpiValue) {
        target.PostToWindow(WM_DeviceDpiValue, 0, device);
        return true;
    }
    if (ev.button < 0 || ev.button > 19)
        return false;
    int u = 0;
    // Buttons 0 to 19 are looked up as keys 1 to 20.
    if (!target.LookupKeyMap(ev.button + 1, &u))
        return false;
    // The mapped number sits above the low byte, which carries the value: u = 3 and value 2 give 3
    // * 256 + 2 = 770.
    const WPARAM key = static_cast<WPARAM>(u) * 256;
    switch (ev.kind) {
    case DeviceEventDpiLevel:
        if (ev.value == 0)
            return false;
        target.PostToWindow(WM_DeviceDpiLevel, key + static_cast<WPARAM>(ev.value & 0xFF), device);
        return true;
    case DeviceEventProfile:
        target.PostToWindow(WM_DeviceProfile, key + static_cast<WPARAM>(ev.value & 0xFF), device);
        return true;
    case DeviceEventLedMode:
        if (!target.IsMouseDevice(ev.deviceIndex))
            return false;
        // The mask 0xBF drops bit 6, so 0x41 is sent as 0x01.
        target.SendToWindow(WM_DeviceLedMode, key + static_cast<WPARAM>(ev.value & 0xBF), device);
        return true;
    case DeviceEventReportRate:
        if (!target.IsMouseDevice(ev.deviceIndex))
            return false;
        target.SendToWindow(WM_DeviceReportRate, key + static_cast<WPARAM>(ev.value & 0xFF), device);
        return true;
    default:
        return false;
    }
}

void DeviceEventDispatcher::Start()
{
    if (m_thread.joinable())
        return;
    // Both flags are reset before the thread exists, or Run could exit at once.
    m_stop = false;
    m_queue.Reopen();
    m_thread = std::thread([this] { Run(); });
    pthread_setname_np(m_thread.native_handle(), "plenk-events");
}

void DeviceEventDispatcher::Stop()
{
    if (!m_thread.joinable())
        return;
    // Set before the wake-up, so Run ends after the current record instead of draining the rest.
    m_stop = true;
    m_queue.Shutdown();
    m_thread.join();
}

void DeviceEventDispatcher::Run()
{
    // Unlike a fixed poll that stops taking events once the queue is full, the dispatcher takes
    // every queued event, so the flow never stalls; the producers wait for room instead. It
    // sleeps on the queue while nothing happens: an idle program costs no wake-ups here.
    while (!m_stop) {
        DeviceEventRecord ev;
        if (!m_queue.WaitFront(ev, -1)) {
            if (m_queue.IsShutDown())
                break;   // Stop follows; nothing more will come
            continue;
        }
        DispatchDeviceEvent(ev, m_target);
        m_queue.PopFront();
    }
}
