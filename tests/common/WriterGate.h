#pragma once
// Stands in the file writer's way (the atomic-write hook): records the file and the thread of
// every write as it is about to be renamed into place, can hold the first write until released
// (for a minute at most), and can make writes fail (from the start or for a while). `only`, when
// given, picks the writes held or failed: those whose file name contains it. At its end the
// writes are let through and flushed, so that saves kept after a failure land in their folder.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/win/Files.h"

namespace testfiles {

class WriterGate {
public:
    explicit WriterGate(bool holdFirst, bool fail = false, std::string only = {})
        : m_hold(holdFirst), m_fail(fail), m_only(std::move(only))
    {
        plenk::SetAtomicWriteHookForTests([this](const std::string& temporary) { Pass(temporary); });
    }
    ~WriterGate()
    {
        Release();
        SetFailing(false);
        plenk::FlushFileWrites();
        plenk::SetAtomicWriteHookForTests(nullptr);
    }
    WriterGate(const WriterGate&) = delete;
    WriterGate& operator=(const WriterGate&) = delete;

    // Waits (with a long bound) until the writer is held at its first write.
    bool WaitUntilHeld()
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return m_held; });
    }
    // Whether the writer has been held at its first write. A test on the UI thread waits for it
    // with plenktest::PumpUntil: a write that comes after work handed to that thread (a run's
    // save) never comes while WaitUntilHeld blocks the thread.
    bool Held()
    {
        std::lock_guard hold(m_lock);
        return m_held;
    }
    void Release()
    {
        {
            std::lock_guard hold(m_lock);
            m_hold = false;
        }
        m_changed.notify_all();
    }
    // From now on the picked writes fail (true) or reach the disk (false).
    void SetFailing(bool fail)
    {
        std::lock_guard hold(m_lock);
        m_fail = fail;
    }
    // The files written, in order.
    std::vector<std::string> Written()
    {
        std::lock_guard hold(m_lock);
        return m_written;
    }
    // The files written on one thread.
    std::vector<std::string> WrittenOn(std::thread::id thread)
    {
        std::lock_guard hold(m_lock);
        std::vector<std::string> names;
        for (size_t i = 0; i < m_written.size(); ++i)
            if (m_threads[i] == thread)
                names.push_back(m_written[i]);
        return names;
    }

private:
    void Pass(const std::string& temporary)
    {
        // ".<name>.tmp.XXXXXX": the name of the file being written.
        std::string name = std::filesystem::path(temporary).filename().string();
        name = name.substr(1, name.rfind(".tmp.") - 1);
        const bool picked = m_only.empty() || name.find(m_only) != std::string::npos;
        std::unique_lock hold(m_lock);
        if (m_fail && picked)
            ::unlink(temporary.c_str()); // the rename then fails, as on a full or lost disk
        m_written.push_back(name);
        m_threads.push_back(std::this_thread::get_id());
        if (m_hold && !m_held && picked) {
            m_held = true;
            m_changed.notify_all();
            // Bounded: a write held on the thread that was to release it lets the test go on
            // (and fail) instead of hanging.
            m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return !m_hold; });
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_hold;
    bool m_fail;
    std::string m_only;
    bool m_held = false;
    std::vector<std::string> m_written;
    std::vector<std::thread::id> m_threads;
};

} // namespace testfiles
