/*
 * Supplies two timer sources and the atomic pointer that decides which one UiTimers() returns.
 * WindowUiTimers passes calls on to the window layer, while ManualUiTimers keeps its own list and
 * sends WM_TIMER itself as Advance moves the fake clock. The sources know nothing of each other's
 * timers, so a timer has to be killed on the source it was set on.
 */
#include "uiext/UiTimers.h"

#include <algorithm>
#include <atomic>

namespace plenk {

uint64_t WindowUiTimers::NowMs() { return Clock().NowMs(); }

void WindowUiTimers::Set(HWND hwnd, UINT_PTR id, UINT elapseMs) { ::SetTimer(hwnd, id, elapseMs); }

void WindowUiTimers::Kill(HWND hwnd, UINT_PTR id) { ::KillTimer(hwnd, id); }

void ManualUiTimers::Set(HWND hwnd, UINT_PTR id, UINT elapseMs)
{
    // Removing the old entry first keeps one entry per window and id, and restarts the interval
    // from now.
    Kill(hwnd, id);
    if (!::IsWindow(hwnd))
        return;
    // An interval of 0 would never move the due time forward, and Advance would loop forever.
    const uint64_t interval = std::max<uint64_t>(elapseMs, 1);
    m_entries.push_back(Entry{hwnd, id, interval, m_clock.NowMs() + interval, m_nextOrder++});
}

void ManualUiTimers::Kill(HWND hwnd, UINT_PTR id)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& e) { return e.hwnd == hwnd && e.id == id; }),
                    m_entries.end());
}

void ManualUiTimers::Advance(uint64_t ms)
{
    const uint64_t target = m_clock.NowMs() + ms;
    for (;;) {
        // The earliest due time wins; among equals, the entry scheduled first.
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == m_entries.end() || next->due > target)
            break;
        const uint64_t now = m_clock.NowMs();
        if (next->due > now)
            m_clock.Advance(next->due - now);
        const HWND hwnd = next->hwnd;
        const UINT_PTR id = next->id;
        // Rescheduled before the message goes out, so a handler that kills or resets the timer has
        // the last word. With a 30 ms timer set at 0, Advance(100) sends at 30, 60 and 90 and
        // leaves it due at 120. The new order number puts it behind others due at the same time.
        next->due += next->interval;
        next->order = m_nextOrder++;
        if (!::IsWindow(hwnd)) {
            Kill(hwnd, id);
            continue;
        }
        // the handler may set or kill timers: nothing of the list is held across the call
        ::SendMessageW(hwnd, WM_TIMER, id, 0);
    }
    // Read again because a handler may have moved the clock itself; only the rest up to the target
    // is added.
    const uint64_t now = m_clock.NowMs();
    if (target > now)
        m_clock.Advance(target - now);
}

bool ManualUiTimers::IsSet(HWND hwnd, UINT_PTR id) const { return DueIn(hwnd, id) >= 0; }

int64_t ManualUiTimers::DueIn(HWND hwnd, UINT_PTR id) const
{
    for (const Entry& e : m_entries)
        if (e.hwnd == hwnd && e.id == id)
            return static_cast<int64_t>(e.due) - static_cast<int64_t>(m_clock.NowMs());
    return -1;
}

namespace {
WindowUiTimers g_windowTimers;
std::atomic<IUiTimers*> g_timers{&g_windowTimers};
} // namespace

IUiTimers& UiTimers() { return *g_timers.load(std::memory_order_acquire); }

void SetUiTimers(IUiTimers* timers) { g_timers.store(timers ? timers : &g_windowTimers, std::memory_order_release); }

} // namespace plenk
