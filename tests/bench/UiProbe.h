#pragma once
// A probe of the UI thread's event loop: a thread of its own posts a task to the UI thread, waits
// until it has run, and posts the next a moment later. The delay until a task runs is how long
// the UI thread could not answer; the longest delay of a section (Begin to End) is that
// section's longest stall. The tasks go through the program's own message layer, so that a
// nested loop (a modal window, a file dialog) serves them as it serves the program's messages.
#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "bench/XSession.h"
#include "platform/win/Messages.h"
#include "platform/win/Utf.h"

namespace plenkbench {

class UiProbe {
public:
    UiProbe()
        : m_state(std::make_shared<State>())
    {
        m_thread = std::thread([state = m_state] { Run(state); });
    }
    UiProbe(const UiProbe&) = delete;
    UiProbe& operator=(const UiProbe&) = delete;
    ~UiProbe()
    {
        m_state->end = true;
        m_thread.join();
    }

    // Starts a section: the longest delay so far is forgotten.
    void Begin()
    {
        m_state->longestUs = 0;
        m_state->probes = 0;
        m_state->probing = true;
    }
    // Ends the section; its longest stall in ms. A task still waiting counts with its delay so far.
    double End()
    {
        m_state->probing = false;
        const long long posted = m_state->pendingSinceUs.load();
        if (posted > 0)
            Note(*m_state, NowUs() - posted);
        return double(m_state->longestUs.load()) / 1000.0;
    }
    long long Probes() const { return m_state->probes.load(); }

private:
    struct State {
        std::atomic<bool> end{false};
        std::atomic<bool> probing{false};
        std::atomic<long long> longestUs{0};
        std::atomic<long long> probes{0};
        std::atomic<long long> pendingSinceUs{0};   // 0: no task waiting
    };

    static long long NowUs()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static void Note(State& s, long long us)
    {
        long long seen = s.longestUs;
        while (us > seen && !s.longestUs.compare_exchange_weak(seen, us)) {
        }
    }
    // The state outlives a task still queued when the probe goes: the task holds it too.
    static void Run(const std::shared_ptr<State>& state)
    {
        State& s = *state;
        while (!s.end) {
            if (s.probing && s.pendingSinceUs == 0) {
                const long long posted = NowUs();
                s.pendingSinceUs = posted;
                plenk::RunOnUiThread(
                    [state, posted] {
                        State& s = *state;
                        if (s.probing)
                            Note(s, NowUs() - posted);
                        ++s.probes;
                        s.pendingSinceUs = 0;
                    },
                    false);
            }
            // A task not yet run is waited for: the next is posted 2 ms after it ran.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// Runs the UI thread's loop as the program's own loop does (asleep until something happens)
// until done holds, looked at after each wake-up of the loop. When what done waits for is the
// window's own doing, the loop wakes for it and a slow look timer (every `look`) is only the
// fallback; one timer ends the wait at limit. A benchmark that counts the window's wake-ups
// passes a long look, so that it adds next to none of its own. False after limit.
inline bool WaitAsleep(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       std::chrono::milliseconds look = std::chrono::milliseconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    QTimer lookTimer;
    lookTimer.start(look);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(limit);
    while (!done() && std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Runs the benchmark's window tests in this process on a desktop session of its own, with the
// simulated mouse. -1 when the session cannot start (desktop.Why() says why), else the number
// of tests that failed.
inline int RunInSession(XSession& desktop, int& argc, char** argv)
{
    if (!desktop.Start())
        return -1;
    desktop.UseHere();
    QApplication app(argc, argv);
    plenk::InitTextLocale();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace plenkbench
