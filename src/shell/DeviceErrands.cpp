/*
 * A single worker thread, started by the first errand, takes functions off a queue that one lock
 * guards together with the stop flag. Stop sets that flag for good.
 */
#include "shell/DeviceErrands.h"

#include <pthread.h>

CDeviceErrands::~CDeviceErrands()
{
    Stop();
}

void CDeviceErrands::Run(std::function<void()> errand)
{
    {
        std::lock_guard lock(m_lock);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(errand));
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { Loop(); });
            pthread_setname_np(m_thread.native_handle(), "plenk-errands");
        }
    }
    // Woken after the lock is let go, the thread does not wake only to wait for it.
    m_wake.notify_one();
}

void CDeviceErrands::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_one();
    // A thread cannot join itself, so a Stop called from within an errand skips the join.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CDeviceErrands::Loop()
{
    for (;;) {
        std::function<void()> errand;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            errand = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Called with the lock released, so a slow errand does not hold up Run, and an errand may
        // queue another.
        errand();
    }
}
