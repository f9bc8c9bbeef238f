#pragma once
// Window timers and the time they run on, behind one seam: production uses the window layer's
// timers and the injectable clock; tests install ManualUiTimers, whose timers fire only when the
// test advances its fake clock, so 2-second hides and 30 ms frames are checked without waiting.
#include <cstdint>
#include <vector>

#include "platform/win/Clock.h"
#include "platform/win/Messages.h"

namespace plenk {

class IUiTimers {
public:
    virtual ~IUiTimers() = default;
    virtual uint64_t NowMs() = 0;
    // WM_TIMER with wParam id reaches hwnd every elapseMs; setting an id again restarts it.
    virtual void Set(HWND hwnd, UINT_PTR id, UINT elapseMs) = 0;
    virtual void Kill(HWND hwnd, UINT_PTR id) = 0;
};

// SetTimer / KillTimer of the window layer and plenk::Clock().
class WindowUiTimers final : public IUiTimers {
public:
    uint64_t NowMs() override;
    void Set(HWND hwnd, UINT_PTR id, UINT elapseMs) override;
    void Kill(HWND hwnd, UINT_PTR id) override;
};

// Timers on a fake clock. Advance moves the clock to each due time in turn and sends WM_TIMER
// there (UI thread only).
class ManualUiTimers final : public IUiTimers {
public:
    explicit ManualUiTimers(FakeClock& clock) : m_clock(clock) {}
    uint64_t NowMs() override { return m_clock.NowMs(); }
    void Set(HWND hwnd, UINT_PTR id, UINT elapseMs) override;
    void Kill(HWND hwnd, UINT_PTR id) override;

    void Advance(uint64_t ms);
    bool IsSet(HWND hwnd, UINT_PTR id) const;
    // Milliseconds until the timer fires next; -1 when it is not set.
    int64_t DueIn(HWND hwnd, UINT_PTR id) const;

private:
    struct Entry {
        HWND hwnd;
        UINT_PTR id;
        uint64_t interval;
        uint64_t due;
        uint64_t order;
    };
    FakeClock& m_clock;
    std::vector<Entry> m_entries;
    uint64_t m_nextOrder = 0;
};

IUiTimers& UiTimers();
// Installs timers (nullptr restores the window layer's). The caller keeps them alive meanwhile.
void SetUiTimers(IUiTimers* timers);

class ScopedUiTimers {
public:
    explicit ScopedUiTimers(IUiTimers& timers) { SetUiTimers(&timers); }
    ~ScopedUiTimers() { SetUiTimers(nullptr); }
    ScopedUiTimers(const ScopedUiTimers&) = delete;
    ScopedUiTimers& operator=(const ScopedUiTimers&) = delete;
};

} // namespace plenk
