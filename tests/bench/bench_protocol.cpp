// Figures of the device protocol through the whole stack into the simulated mouse:
// - with the real clock, the wall time of 50 write requests against the pauses the link really
//   asked to sleep (counted by the clock: the link keeps 30 ms before a frame and 50 ms after
//   one, but the first frame finds the link quiet and the last one's 50 ms are still owed when
//   the run ends); target at most 1.02, so that 2% of overhead shows;
// - with the fake clock (pauses cost nothing), the CPU time per frame; target under 20 us.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "bench/BenchGoals.h"
#include "bench/CountingRealClock.h"
#include "device/DeviceProtocol.h"
#include "platform/win/Clock.h"
#include "sim/SimMouse.h"

namespace {

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void WriteDpiTable(int i)
{
    DeviceLinkLock link;
    ClearDeviceRequest();
    g_DeviceRequest.op = OpSetDpiTable;
    auto& v = g_DeviceRequest.payload.dpiTable;
    v.enabledMask = 0xFF;
    v.currentLevel = static_cast<BYTE>(1 + i % 8);
    for (int j = 0; j < 8; ++j)
        v.dpiValues[j] = 400 * (j + 1);
    DeviceWrite();
}

} // namespace

int main()
{
    using namespace plenk;
    auto backend = std::make_shared<hid::SimHidBackend>();
    auto mouse = sim::SimMouse::Create(backend);
    hid::SetBackend(backend);
    mouse->Plug(sim::Face::Cable);
    g_FeatureHandle = hid::Open(mouse->CommandPath(sim::Face::Cable), 0xFF01, 1);

    // Real clock: the pauses dominate; whatever else a request costs shows in the ratio.
    constexpr int kRequests = 50;
    CountingRealClock counting;
    double wall = 0;
    {
        ScopedClock scoped(counting);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRequests; ++i)
            WriteDpiTable(i);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double demanded = double(counting.Demanded()) / 1000.0;
    const double nominal = kRequests * (PauseBeforeFrameMs + PauseAfterSendMs) / 1000.0;
    std::printf("write requests, real clock: %d requests in %.3f s; the link asked to sleep %.3f s in %llu pauses "
                "(%.3f s slept; %d x %u ms would be %.3f s), ratio %.4f (target <= 1.02)\n",
                kRequests, wall, demanded, static_cast<unsigned long long>(counting.Sleeps()),
                double(counting.SleptUs()) / 1e6, kRequests, unsigned(PauseBeforeFrameMs + PauseAfterSendMs), nominal,
                demanded > 0 ? wall / demanded : 0.0);
    std::printf("  of the overhead, the sleeps' own lateness %.1f ms, the rest of the stack %.1f ms\n",
                (double(counting.SleptUs()) / 1e3 - demanded * 1e3), (wall - double(counting.SleptUs()) / 1e6) * 1e3);

    plenkbench::Goals goals("bench_protocol");
    if (demanded <= 0)
        goals.NotMeasured("write requests: wall time over the pauses", "the link asked for no pause");
    else
        goals.AtMost("write requests: wall time over the pauses", wall / demanded, 1.02, "");

    // Fake clock: the cost of the stack itself.
    FakeClock fake;
    {
        ScopedClock scoped(fake);
        constexpr int kFrames = 20000;
        mouse->ClearLog();
        double cpu0 = ThreadCpuSeconds();
        for (int i = 0; i < kFrames; ++i) {
            WriteDpiTable(i);
            if (i % 1000 == 999)
                mouse->ClearLog(); // the log would otherwise grow with the run
        }
        double cpu = ThreadCpuSeconds() - cpu0;
        std::printf("frames, fake clock: %d frames, %.2f us CPU per frame (target < 20 us)\n", kFrames, cpu * 1e6 / kFrames);
        goals.Under("CPU per frame, fake clock", cpu * 1e6 / kFrames, 20, "us");
    }

    CloseHandle(g_FeatureHandle.exchange(nullptr));
    hid::SetBackend(nullptr);
    return goals.Finish();
}
