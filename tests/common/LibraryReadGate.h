#pragma once
// Holds the macro library's read ahead (CMacroStore::ReadInBackground) on its thread until
// released (a minute at most), as a large library on a slow disk would.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "macro/MacroStore.h"

namespace testfiles {

class LibraryReadGate {
public:
    LibraryReadGate()
    {
        CMacroStore::SetReadHookForTests([this] {
            std::unique_lock hold(m_lock);
            m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return m_released; });
        });
    }
    ~LibraryReadGate()
    {
        Release();
        CMacroStore::SetReadHookForTests(nullptr);
    }
    LibraryReadGate(const LibraryReadGate&) = delete;
    LibraryReadGate& operator=(const LibraryReadGate&) = delete;
    void Release()
    {
        {
            std::lock_guard hold(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;
};

} // namespace testfiles
