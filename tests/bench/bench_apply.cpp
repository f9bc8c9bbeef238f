// Full synchronisation of the example model's three profiles into the simulated mouse with the
// real clock: wall time over the pauses the protocol demands, and the longest stall of the UI
// thread while the worker runs. Prints figures only.
#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <time.h>

#include "device/DeviceTransport.h"
#include "macro/MacroStore.h"
#include "mouse/MouseConfigPage.h"
#include "platform/hid/Hid.h"
#include "platform/hid/SimHidBackend.h"
#include "platform/win/Clock.h"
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
    double longestStall = 0;
    double longestStallCpu = 0;
    double longestWork = 0;
    double sleptMs = 0;
    uint64_t sleeps = 0;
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
            page.StartApply(1);
            auto last = Clock::now();
            double lastCpu = ThreadCpuMs();
            while (page.busy.IsBusy() || page.HasDeferred()) {
                QApplication::processEvents(QEventLoop::AllEvents, 5);
                const auto now = Clock::now();
                const double cpu = ThreadCpuMs();
                const double stall = std::chrono::duration<double, std::milli>(now - last).count();
                longestWork = std::max(longestWork, cpu - lastCpu);
                if (stall > longestStall) {
                    longestStall = stall;
                    longestStallCpu = cpu - lastCpu;
                }
                last = now;
                lastCpu = cpu;
            }
            page.WaitForWorker();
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
    std::printf("  longest UI stall     %.2f ms (target < 16), of it %.2f ms on the processor\n", longestStall,
                longestStallCpu);
    std::printf("  longest UI work      %.2f ms on the processor in one pass of the event loop\n", longestWork);
    CloseHandle(g_FeatureHandle);
    g_FeatureHandle = nullptr;
    mouse.reset();
    plenk::hid::SetBackend(nullptr);
    fs::remove_all(folder);
    return 0;
}
