#pragma once
// The real clock, counting what the protocol asks to sleep and how long the sleeps really took
// (benchmarks compare the wall time with both).
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/win/Clock.h"

class CountingRealClock final : public plenk::IClock {
public:
    uint64_t NowMs() override { return m_real.NowMs(); }
    void SleepMs(uint32_t ms) override
    {
        m_demanded += ms;
        const auto start = std::chrono::steady_clock::now();
        m_real.SleepMs(ms);
        m_sleptUs += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
        ++m_sleeps;
    }
    uint64_t Demanded() const { return m_demanded; }
    // Microseconds really spent in the sleeps, and their number.
    uint64_t SleptUs() const { return m_sleptUs; }
    uint64_t Sleeps() const { return m_sleeps; }

private:
    plenk::RealClock m_real;
    std::atomic<uint64_t> m_demanded{0};
    std::atomic<uint64_t> m_sleptUs{0};
    std::atomic<uint64_t> m_sleeps{0};
};
