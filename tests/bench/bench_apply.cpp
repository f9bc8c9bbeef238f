// Full synchronisations through the running window: the program starts as main() starts it, on
// the simulated mouse behind its receiver (WriteTimes 4), on a desktop of the benchmark's own (an
// X server with a window manager and a notification area), with the real clock; the user picks
// another profile in the window's profile list, which synchronises the whole profile. Measured:
// the wall time over the pauses the protocol demands, and the longest stall of the UI thread from
// the pick until the window is done (the run, its save and the repaints that follow), by a probe
// of the UI thread's event loop. Then the user picks Reset in the More menu: the longest stall
// from that click until the synchronisation it starts is done, measured the same way.
// Goals: wall time at most 1.02 times the demanded pauses; UI-thread stalls under 16 ms.
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bench/BenchGoals.h"
#include "bench/ThreadCpu.h"
#include "bench/CountingRealClock.h"
#include "bench/UiProbe.h"
#include "bench/XSession.h"
#include "shell/ProgramStartWindow.h"

namespace {

struct Figures {
    int runs = 0;
    double wallMs = 0;
    double demandedMs = 0;
    double sleptMs = 0;
    unsigned long long sleeps = 0;
    double uiCpuMs = 0;
    double longestStallMs = 0;
    long long probes = 0;
    double resetStallMs = -1;   // -1: not measured
    std::string failure;
};
Figures g_figures;

class ApplyBench : public plenktest::ProgramStartWindow {};

// Waits until the synchronisation the last click started has begun and ended, with nothing of
// it left waiting; false after a minute.
bool WaitRunEnds(const CMouseConfigPage& page)
{
    bool began = false;
    return plenkbench::WaitAsleep(
        [&] {
            began = began || page.busy.IsBusy();
            return began && !page.busy.IsBusy() && !page.HasDeferred();
        },
        std::chrono::seconds(60));
}

TEST_F(ApplyBench, SynchronisesAProfilePickedInTheWindow)
{
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.Unplug(plenk::sim::Face::Cable);
    mouse.Plug(plenk::sim::Face::Receiver);
    CountingRealClock clock;
    plenk::ScopedClock installed(clock);
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, std::chrono::seconds(20)));
    ASSERT_TRUE(WaitMouseQuiet());
    const CMouseConfigPage& page = wnd->MousePages();
    auto* combo = dynamic_cast<CComboUI*>(Find(L"btn_Mouse_SelProfile"));
    ASSERT_NE(combo, nullptr);
    plenkbench::UiProbe probe;
    for (int p : {1, 2, 0}) {
        // The list opens; the pick in it is what starts the run.
        Click(L"btn_Mouse_SelProfile");
        QWidget* list = QApplication::activePopupWidget();
        ASSERT_NE(list, nullptr) << "the profile list opens";
        const RECT r = combo->GetItemAt(p)->GetPos();
        const QPointF at((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
        const uint64_t asked = clock.Demanded();
        const uint64_t sleptBefore = clock.SleptUs();
        const uint64_t sleepsBefore = clock.Sleeps();
        const double cpuBefore = plenkbench::ThreadCpuMs();
        probe.Begin();
        const auto start = std::chrono::steady_clock::now();
        QMouseEvent press(QEvent::MouseButtonPress, at, list->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, list->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list, &release);
        const bool ended = WaitRunEnds(page);
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double demanded = double(clock.Demanded() - asked);
        const double slept = double(clock.SleptUs() - sleptBefore) / 1000.0;
        const uint64_t sleeps = clock.Sleeps() - sleepsBefore;
        // What the run leaves to do (its save, its repaints) is part of it.
        plenkbench::WaitAsleep([] { return false; }, std::chrono::milliseconds(500));
        g_figures.longestStallMs = std::max(g_figures.longestStallMs, probe.End());
        g_figures.probes += probe.Probes();
        g_figures.uiCpuMs += plenkbench::ThreadCpuMs() - cpuBefore;
        if (!ended || combo->GetCurSel() != p || mouse.State().activeProfile != p) {
            g_figures.failure = "the pick of profile " + std::to_string(p) + (ended ? " did not reach the mouse" : " did not end");
            return;
        }
        g_figures.wallMs += wall;
        g_figures.demandedMs += demanded;
        g_figures.sleptMs += slept;
        g_figures.sleeps += sleeps;
        ++g_figures.runs;
        ASSERT_TRUE(WaitMouseQuiet());
    }

    // Reset from the More menu, once the menu is open.
    Click(L"btn_Mouse_More");
    probe.Begin();
    ClickMenuItem(L"Reset");
    const bool ended = WaitRunEnds(page);
    plenkbench::WaitAsleep([] { return false; }, std::chrono::milliseconds(500));
    const double stall = probe.End();
    if (!ended) {
        g_figures.failure = "the synchronisation of Reset did not end";
        return;
    }
    g_figures.resetStallMs = stall;
}

} // namespace

int main(int argc, char** argv)
{
    plenkbench::Goals goals("bench_apply");
    plenkbench::XSession desktop;
    const int failed = plenkbench::RunInSession(desktop, argc, argv);
    if (failed < 0) {
        goals.NotMeasured("synchronisation through the window", desktop.Why());
        return goals.Finish();
    }
    const Figures& f = g_figures;
    if (f.runs == 0 || failed) {
        goals.NotMeasured("synchronisation through the window", f.failure.empty() ? "the window did not start" : f.failure);
        return goals.Finish();
    }
    const double ratio = f.demandedMs > 0 ? f.wallMs / f.demandedMs : 0.0;
    std::printf("full synchronisations through the window, %d profile picks, receiver (X11)\n", f.runs);
    std::printf("  wall time            %.0f ms\n", f.wallMs);
    std::printf("  demanded pauses      %.0f ms\n", f.demandedMs);
    std::printf("  ratio                %.3f\n", ratio);
    std::printf("  time asleep          %.0f ms in %llu pauses (%.2f ms late per pause)\n", f.sleptMs, f.sleeps,
                f.sleeps ? (f.sleptMs - f.demandedMs) / double(f.sleeps) : 0.0);
    // The pauses end late when the machine is busy (the scheduler wakes the thread late); the
    // run's own cost is what it adds besides.
    std::printf("  ratio without lateness %.3f (wall time less the pauses' lateness, over the demanded)\n",
                f.demandedMs > 0 ? (f.wallMs - (f.sleptMs - f.demandedMs)) / f.demandedMs : 0.0);
    std::printf("  longest UI stall     %.2f ms over %lld probes\n", f.longestStallMs, f.probes);
    std::printf("  UI thread processor  %.1f ms in the runs and what followed them\n", f.uiCpuMs);
    if (f.resetStallMs >= 0)
        std::printf("  Reset from the More menu: longest UI stall %.2f ms\n", f.resetStallMs);
    if (!f.failure.empty())
        goals.NotMeasured("every pick", f.failure);
    goals.AtMost("wall time over the demanded pauses", ratio, 1.02, "");
    goals.Under("longest UI-thread stall", f.longestStallMs, 16, "ms");
    if (f.resetStallMs >= 0)
        goals.Under("Reset click: longest UI-thread stall", f.resetStallMs, 16, "ms");
    else
        goals.NotMeasured("Reset click", f.failure.empty() ? "not reached" : f.failure);
    return goals.Finish();
}
