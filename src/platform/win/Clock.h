#pragma once
// The injectable clock. Production uses the real one; tests install a FakeClock, whose
// sleeps advance its time at once and are recorded, so fixed pauses are checked without waiting.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/win/WinTypes.h"

namespace plenk {

class IClock {
public:
    virtual ~IClock() = default;
    virtual uint64_t NowMs() = 0;          // monotonic milliseconds
    virtual void SleepMs(uint32_t ms) = 0;
    // Wall-clock time: milliseconds since 1970-01-01 UTC (may jump when the system clock is set).
    virtual uint64_t UtcNowMs();
};

class RealClock final : public IClock {
public:
    uint64_t NowMs() override;
    void SleepMs(uint32_t ms) override;
};

class FakeClock final : public IClock {
public:
    uint64_t NowMs() override;
    void SleepMs(uint32_t ms) override;
    void Advance(uint64_t ms);
    std::vector<uint32_t> Sleeps() const;  // every sleep, in order
    uint64_t TotalSlept() const;
    void ClearSleeps();
    // Wall-clock time: follows Advance and sleeps; SetUtcMs sets it (backwards too).
    uint64_t UtcNowMs() override;
    void SetUtcMs(uint64_t utcMs);

private:
    mutable std::mutex m_lock;
    uint64_t m_now = 1000;
    int64_t m_utcOffset = 0;
    std::vector<uint32_t> m_sleeps;
};

IClock& Clock();
// Installs a clock (nullptr restores the real one). The caller keeps it alive while installed.
void SetClock(IClock* clock);

// Installs a clock for one scope.
class ScopedClock {
public:
    explicit ScopedClock(IClock& clock) { SetClock(&clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// Milliseconds since midnight UTC of the installed clock's wall time.
int UtcMsOfDay();

} // namespace plenk

// The Win32 names, through the injectable clock.
void Sleep(DWORD ms);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
