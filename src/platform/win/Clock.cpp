/*
 * Routes the Win32 time calls through one process-wide clock pointer, so that replacing the clock
 * changes Sleep and the tick counts together. The fake clock keeps its time, wall-clock offset and
 * sleep record under one mutex, and moves only when told to.
 */
#include "platform/win/Clock.h"

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

namespace plenk {

uint64_t RealClock::NowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealClock::SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint64_t IClock::UtcNowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

uint64_t FakeClock::UtcNowMs()
{
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<uint64_t>(static_cast<int64_t>(m_now) + m_utcOffset);
}

void FakeClock::SetUtcMs(uint64_t utcMs)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Only the distance to m_now is kept, so wall time moves with it: at m_now 1000, setting 500
    // stores -500, and advancing by 100 then reads 600.
    m_utcOffset = static_cast<int64_t>(utcMs) - static_cast<int64_t>(m_now);
}

int UtcMsOfDay()
{
    // A day has 86400000 ms, so 90061000 gives 3661000, which is 01:01:01.
    return static_cast<int>(Clock().UtcNowMs() % 86400000u);
}

uint64_t FakeClock::NowMs()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_now;
}

void FakeClock::SleepMs(uint32_t ms)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_now += ms;
        m_sleeps.push_back(ms);
    }
    // Yields after the lock is released, giving other threads a turn as a real sleep would.
    std::this_thread::yield();
}

void FakeClock::Advance(uint64_t ms)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_now += ms;
}

std::vector<uint32_t> FakeClock::Sleeps() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_sleeps;
}

uint64_t FakeClock::TotalSlept() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // The 64-bit start value makes the sum 64-bit too.
    return std::accumulate(m_sleeps.begin(), m_sleeps.end(), uint64_t{0});
}

void FakeClock::ClearSleeps()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_sleeps.clear();
}

namespace {
RealClock g_realClock;
std::atomic<IClock*> g_clock{&g_realClock};
} // namespace

IClock& Clock()
{
    return *g_clock.load(std::memory_order_acquire);
}

void SetClock(IClock* clock)
{
    // Pairs with the acquire load in Clock(), so a thread that gets the new pointer also sees the
    // object as constructed.
    g_clock.store(clock ? clock : &g_realClock, std::memory_order_release);
}

} // namespace plenk

void Sleep(DWORD ms)
{
    plenk::Clock().SleepMs(ms);
}

DWORD GetTickCount()
{
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
    return static_cast<DWORD>(plenk::Clock().NowMs());
}

ULONGLONG GetTickCount64()
{
    return plenk::Clock().NowMs();
}
