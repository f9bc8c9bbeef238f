#pragma once
// Holds the macro library's read ahead (CMacroStore::ReadInBackground) on its thread until
// released (a minute at most), as a large library on a slow disk would.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "macro/MacroStore.h"

namespace testfiles {

class LibraryReadGate {
public:
    LibraryReadGate()
    {
        // The hook owns what it waits on: a read thread that took the hook may wake after the
        // gate is gone.
        CMacroStore::SetReadHookForTests([state = m_state] {
            std::unique_lock hold(state->lock);
            state->changed.wait_for(hold, std::chrono::seconds(60), [&] { return state->released; });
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
            std::lock_guard hold(m_state->lock);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace testfiles
