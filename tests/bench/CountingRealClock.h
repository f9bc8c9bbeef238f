#pragma once
// The real clock, counting what the protocol asks to sleep (benchmarks compare the wall time
// with it).
#include <atomic>
#include <cstdint>

#include "platform/win/Clock.h"

class CountingRealClock final : public plenk::IClock {
public:
    uint64_t NowMs() override { return m_real.NowMs(); }
    void SleepMs(uint32_t ms) override
    {
        m_demanded += ms;
        m_real.SleepMs(ms);
    }
    uint64_t Demanded() const { return m_demanded; }

private:
    plenk::RealClock m_real;
    std::atomic<uint64_t> m_demanded{0};
};
