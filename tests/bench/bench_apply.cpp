// Full synchronisation of the example model's three profiles into the simulated mouse with the
// real clock: wall time over the pauses the protocol demands, and the longest stall of the UI
// thread while the worker runs. The UI thread waits for events as the program's loop does; a
// probe thread posts a task to it every few milliseconds, and the longest delay until such a
// task runs is the longest stall. Prints figures only.
#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <time.h>

#include "bench/BenchGoals.h"
#include "device/DeviceTransport.h"
#include "macro/MacroStore.h"
#include "mouse/MouseConfigPage.h"
#include "platform/hid/Hid.h"
#include "platform/hid/SimHidBackend.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"
#include "CountingRealClock.h"
#include "platform/win/Utf.h"
#include "sim/SimMouse.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Processor time of the calling thread, in ms.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const fs::path folder = fs::temp_directory_path() / ("plenk-bench-apply-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(fs::path(PLENK_SOURCE_DIR) / "res/MouseVand/MouseA/Config", folder / "Config");

    auto backend = std::make_shared<plenk::hid::SimHidBackend>();
    plenk::hid::SetBackend(backend);
    auto mouse = plenk::sim::SimMouse::Create(backend);
    mouse->Plug(plenk::sim::Face::Receiver);
    g_LinkOpen = 1;
    g_FeatureHandle = plenk::hid::Open(mouse->CommandPath(plenk::sim::Face::Receiver), 0xFF01, 1);

    CountingRealClock clock;
    plenk::ScopedClock scoped(clock);
    CMacroStore store;
    uint8_t linkType = 2;
    double wall = 0;
    double demanded = 0;
    double sleptMs = 0;
    uint64_t sleeps = 0;
    double uiCpu = 0;
    // The probe: a task posted to the UI thread every 2 ms while a run is under way; the delay
    // until it runs is how long the UI thread could not answer.
    std::atomic<bool> probing{false};
    std::atomic<bool> probeEnd{false};
    std::atomic<long long> longestDelayUs{0};
    std::atomic<long long> probes{0};
    std::thread probe([&] {
        while (!probeEnd) {
            if (probing) {
                const auto posted = Clock::now();
                plenk::RunOnUiThread(
                    [&, posted] {
                        const long long us =
                            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted).count();
                        long long seen = longestDelayUs;
                        while (us > seen && !longestDelayUs.compare_exchange_weak(seen, us)) {
                        }
                        ++probes;
                    },
                    false);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    {
        CMouseConfigPage page;
        page.modelFolder = plenk::FromUtf8(folder.string());
        page.macroStore = &store;
        page.linkType = &linkType;
        page.LoadProfiles();
        for (int p = 0; p < 3; ++p) {
            page.currentProfile = p;
            page.record.curporfile = p;
            const uint64_t asked = clock.Demanded();
            const uint64_t sleptBefore = clock.SleptUs();
            const uint64_t sleepsBefore = clock.Sleeps();
            const auto start = Clock::now();
            const double cpuBefore = ThreadCpuMs();
            probing = true;
            page.StartApply(1);
            // The worker's messages and the probe's tasks wake the loop; between them it sleeps.
            while (page.busy.IsBusy() || page.HasDeferred())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            probing = false;
            page.WaitForWorker();
            uiCpu += ThreadCpuMs() - cpuBefore;
            wall += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            demanded += double(clock.Demanded() - asked);
            sleptMs += double(clock.SleptUs() - sleptBefore) / 1000.0;
            sleeps += clock.Sleeps() - sleepsBefore;
        }
    }
    std::printf("full synchronisation, 3 profiles, receiver (WriteTimes 4)\n");
    std::printf("  wall time            %.0f ms\n", wall);
    std::printf("  demanded pauses      %.0f ms\n", demanded);
    std::printf("  ratio                %.3f (target <= 1.02)\n", demanded > 0 ? wall / demanded : 0.0);
    std::printf("  time asleep          %.0f ms in %llu pauses (%.2f ms late per pause)\n", sleptMs,
                static_cast<unsigned long long>(sleeps), sleeps ? (sleptMs - demanded) / double(sleeps) : 0.0);
    std::printf("  awake in the run     %.0f ms (wall time less time asleep)\n", wall - sleptMs);
    // The pauses end late when the machine is busy (the scheduler wakes the thread late); the
    // run's own cost is what it adds besides.
    std::printf("  ratio without lateness %.3f (wall time less the pauses' lateness, over the demanded)\n",
                demanded > 0 ? (wall - (sleptMs - demanded)) / demanded : 0.0);
    // A stall with little processor time is the thread waiting: for the disk or a lock, or for
    // the processor when the machine is busy.
    probeEnd = true;
    probe.join();
    QApplication::processEvents();
    std::printf("  longest UI stall     %.2f ms (target < 16), over %lld probes\n",
                double(longestDelayUs.load()) / 1000.0, probes.load());
    std::printf("  UI thread processor  %.1f ms in the runs (the probes' own cost included)\n", uiCpu);
    CloseHandle(g_FeatureHandle);
    g_FeatureHandle = nullptr;
    mouse.reset();
    plenk::hid::SetBackend(nullptr);
    fs::remove_all(folder);
    plenkbench::Goals goals("bench_apply");
    goals.AtMost("wall time over the demanded pauses", demanded > 0 ? wall / demanded : 0.0, 1.02, "");
    goals.Under("longest UI-thread stall", double(longestDelayUs.load()) / 1000.0, 16, "ms");
    return goals.Finish();
}
