// One thread for the window's own device requests (the status query, the Bluetooth LE reads the
// window asks for): their protocol pauses are slept here, never on the UI thread. Errands run one
// at a time in the order given; a thread blocked on an empty queue costs nothing while idle.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CDeviceErrands {
public:
    CDeviceErrands() = default;
    ~CDeviceErrands();
    CDeviceErrands(const CDeviceErrands&) = delete;
    CDeviceErrands& operator=(const CDeviceErrands&) = delete;

    // Queues an errand; the thread starts with the first one. Ignored once stopped.
    void Run(std::function<void()> errand);
    // Waits for the errand under way, drops the others and ends the thread.
    void Stop();

private:
    void Loop();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};
