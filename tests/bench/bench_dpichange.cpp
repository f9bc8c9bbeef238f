// The work of one change in the running window: the program starts as main() starts it, on the
// simulated mouse (cable), on a desktop of the benchmark's own (an X server with a window manager
// and a notification area), and the DPI level is changed through its buttons, one click after
// the other, each waited for until the mouse has it and the window is done with it. Measured:
// the UI thread's processor time per change and what the window repainted per change (in whole
// windows). PLENK_BENCH_CHANGES sets the number of changes (1000).
// Goal: under 8 ms of the UI thread's processor time per change.
#include <QPaintEvent>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bench/BenchGoals.h"
#include "bench/ThreadCpu.h"
#include "bench/UiProbe.h"
#include "bench/XSession.h"
#include "shell/ProgramStartWindow.h"

namespace {

struct Figures {
    int changes = 0;
    double uiCpuMs = 0;
    double paintedArea = 0; // in pixels
    double windowArea = 1;
    int paints = 0;
    bool done = false;
    std::string failure;
};
Figures g_figures;

// The wait's look at the window's state: slow, so that the figure is the window's own.
constexpr std::chrono::milliseconds kLook(250);

class PaintCounter : public QObject {
public:
    double area = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
                area += double(r.width()) * double(r.height());
            ++paints;
        }
        return false;
    }
};

class DpiChangeBench : public plenktest::ProgramStartWindow {};

TEST_F(DpiChangeBench, ChangesTheDpiLevelThroughTheWindow)
{
    const int changes = std::getenv("PLENK_BENCH_CHANGES") ? std::max(1, std::atoi(std::getenv("PLENK_BENCH_CHANGES"))) : 1000;
    Start();
    ASSERT_TRUE(WaitMouseQuiet());
    QWidget* widget = wnd->GetWidget();
    ASSERT_NE(widget, nullptr);
    PaintCounter counter;
    widget->installEventFilter(&counter);
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    CControlUI* panel = Find(L"gif_vertical");
    ASSERT_NE(panel, nullptr);
    const double cpu0 = plenkbench::ThreadCpuMs();
    for (int i = 0; i < changes; ++i) {
        const int level = i % 2 == 0 ? 1 : 2;
        CControlUI* button = Find(L"chk_MouseAdv_SelDPI" + std::to_wstring(level));
        ASSERT_NE(button, nullptr);
        const RECT r = button->GetPos();
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
        ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
        // Done once the mouse has it and the window has put its progress away again.
        if (!plenkbench::WaitAsleep([&] { return !panel->IsVisible() && mouse.State().DpiLevel(0) == level + 1; },
                                    std::chrono::seconds(20), kLook)) {
            g_figures.failure = "change " + std::to_string(i) + " did not end (the mouse's level " +
                                std::to_string(mouse.State().DpiLevel(0)) + ", the progress " +
                                (panel->IsVisible() ? "still shown" : "put away") + ")";
            break;
        }
        g_figures.changes = i + 1;
        // A user's next click comes a moment later: the window's answers to the mouse's own
        // report of the change arrive in between.
        plenkbench::WaitAsleep([] { return false; }, std::chrono::milliseconds(300), kLook);
    }
    // What the last change left to do (its save, its repaint) is part of it.
    plenkbench::WaitAsleep([] { return false; }, std::chrono::milliseconds(500), kLook);
    g_figures.uiCpuMs = plenkbench::ThreadCpuMs() - cpu0;
    g_figures.paintedArea = counter.area;
    g_figures.paints = counter.paints;
    g_figures.windowArea = double(widget->width()) * double(widget->height());
    g_figures.done = g_figures.failure.empty();
    widget->removeEventFilter(&counter);
}

} // namespace

int main(int argc, char** argv)
{
    plenkbench::Goals goals("bench_dpichange");
    plenkbench::XSession desktop;
    const int failed = plenkbench::RunInSession(desktop, argc, argv);
    if (failed < 0) {
        goals.NotMeasured("work per DPI change", desktop.Why());
        return goals.Finish();
    }
    const Figures& f = g_figures;
    if (f.changes == 0 || failed) {
        goals.NotMeasured("work per DPI change", f.failure.empty() ? "the window did not start" : f.failure);
        return goals.Finish();
    }
    std::printf("DPI changes through the window (cable, X11): %d%s\n", f.changes,
                f.done ? "" : (" (stopped: " + f.failure + ")").c_str());
    std::printf("  UI thread processor  %.2f ms per change\n", f.uiCpuMs / f.changes);
    std::printf("  repainted            %.2f windows per change in %.1f paints\n", f.paintedArea / f.windowArea / f.changes,
                double(f.paints) / f.changes);
    if (!f.done)
        goals.NotMeasured("all changes", f.failure);
    goals.Under("UI thread processor per DPI change", f.uiCpuMs / f.changes, 8, "ms");
    return goals.Finish();
}
