// The work of one change in the running window: the program starts as main() starts it, on the
// simulated mouse (cable), on a desktop of the benchmark's own (an X server with a window manager
// and a notification area), and the DPI level is changed through its buttons, one click after
// the other, each waited for until the mouse has it and the window is done with it. Measured:
// the UI thread's processor time per change and what the window repainted per change (in whole
// windows), the processor time per change of the UI thread and of the whole process (the UI
// thread, the apply worker, the file writer, the toolkit's X reader; the simulated mouse runs in
// the process too and answers on the worker's thread, so its share, which a real mouse costs
// nothing, is in the figure). PLENK_BENCH_CHANGES sets the number of changes (1000).
// Goals: under 8 ms of the UI thread's and under 12 ms of the whole process's processor time
// per change (measured 3.9 and 9.0 ms on two cores of a quiet machine, 5.0-5.3 and 10.2-11.0 ms
// on two cores of a loaded one).
// Then the same changes as a user makes them: the built program started as a process of its own
// on the same desktop, its DPI buttons clicked through the X server (XTEST) where the window
// above drew them, each waited for until the program's configuration file holds the level (it is
// saved once the mouse has it) and the window's progress panel is gone again (its pixels read
// through the X server); the processor times come from /proc. The two runs' figures are
// printed side by side; the goals hold for both. PLENK_BENCH_X_CHANGES sets the number (200);
// PLENK_BENCH_DEBUG=1 prints where the clicks go and, when one is not taken, the program's log.
#include <QPaintEvent>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "bench/BenchGoals.h"
#include "bench/ThreadCpu.h"
#include "bench/UiProbe.h"
#include "bench/XSession.h"
#include "bench/XWindows.h"
#include "common/ProgramCopy.h"
#include "shell/ProgramStartWindow.h"

namespace {

struct Figures {
    int changes = 0;
    double uiCpuMs = 0;
    double processCpuMs = 0;
    double paintedArea = 0; // in pixels
    double windowArea = 1;
    int paints = 0;
    bool done = false;
    std::string failure;
    // Where the window drew what the clicks aim at (window coordinates), and its size.
    POINT levelCentre[3] = {};
    RECT panel = {};   // the progress panel a change shows
    int width = 0, height = 0;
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
    g_figures.width = widget->width();
    g_figures.height = widget->height();
    for (int level : {1, 2}) {
        CControlUI* button = Find(L"chk_MouseAdv_SelDPI" + std::to_wstring(level));
        ASSERT_NE(button, nullptr);
        const RECT r = button->GetPos();
        g_figures.levelCentre[level] = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    g_figures.panel = panel->GetPos();
    const double cpu0 = plenkbench::ThreadCpuMs();
    const double process0 = plenkbench::ProcessCpuMs();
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
    g_figures.processCpuMs = plenkbench::ProcessCpuMs() - process0;
    g_figures.paintedArea = counter.area;
    g_figures.paints = counter.paints;
    g_figures.windowArea = double(widget->width()) * double(widget->height());
    g_figures.done = g_figures.failure.empty();
    widget->removeEventFilter(&counter);
}

// ---- The program as its own process, clicked through the X server ----

namespace fs = std::filesystem;

struct ProcessFigures {
    int changes = 0;
    double uiCpuMs = 0;
    double processCpuMs = 0;
    std::string failure;
};

// Processor time in ms from a /proc stat line: utime + stime (fields 14 and 15).
double StatCpuMs(const std::string& path)
{
    const std::string stat = plenktest::ReadText(path);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// The UI thread's processor time in ms (the scheduler's nanoseconds: finer than the ticks).
double ThreadRunMs(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
    return std::atof(plenktest::ReadText(path).c_str()) / 1e6;
}

// The DPI level the configuration file holds for profile 0, or -1.
int SavedLevel(const fs::path& config)
{
    try {
        const nlohmann::json doc = nlohmann::json::parse(plenktest::ReadText(config));
        return doc.at("mouseconfig").at("mouseadv").at(0).at("cruseldpi").get<int>();
    } catch (const nlohmann::json::exception&) {
        return -1;   // caught between the writer's rename and the read, or not there
    }
}

// FNV-1a of the pixels of a rectangle of the window, or 0 when they cannot be read.
uint64_t ImageHash(xcb_connection_t* c, xcb_window_t w, const RECT& r)
{
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(r.left), int16_t(r.top), uint16_t(r.right - r.left),
                         uint16_t(r.bottom - r.top), ~0u),
        nullptr);
    if (!img)
        return 0;
    const uint8_t* d = xcb_get_image_data(img);
    const int n = xcb_get_image_data_length(img);
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < n; ++i)
        h = (h ^ d[i]) * 1099511628211ull;
    std::free(img);
    return h;
}

void Click(xcb_connection_t* c, xcb_window_t root, int x, int y)
{
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

ProcessFigures ClickThroughX(const plenkbench::XSession& desktop, int changes)
{
    ProcessFigures f;
    const std::string name = "PlenkDpiX" + std::to_string(::getpid());
    const fs::path dir = fs::path(PLENK_BINARY_DIR) / "bench-tmp" / name;
    if (!plenktest::CopyBuiltProgram(dir, name)) {
        f.failure = "the program is not built";
        return f;
    }
    // The skin and language the window above had, and a mouse that an earlier run synchronised
    // (it holds the stamps of the model's file): start-up writes nothing, and the window is
    // ready for clicks once it has painted and gone quiet.
    const fs::path feature = dir / "res" / "MouseVand" / "MouseA" / "Config" / "DeviceFeature.ini";
    {
        std::istringstream in(plenktest::ReadText(feature));
        std::string text, line;
        while (std::getline(in, line)) {
            const std::string cr = !line.empty() && line.back() == '\r' ? "\r" : "";
            if (line.rfind("ResPath=", 0) == 0)
                line = "ResPath=res/res_black" + cr;
            for (int i = 0; i < 4; ++i)
                if (line.rfind("Profile" + std::to_string(i) + "=", 0) == 0)
                    line = "Profile" + std::to_string(i) + "=" + std::to_string(4660 + i) + cr;
            text += line + "\n";
        }
        std::ofstream(feature, std::ios::trunc) << text;
        fs::copy_file(plenktest::BuiltProgramFolder() / "res" / "Set.ini", dir / "res" / "Set.ini",
                      fs::copy_options::overwrite_existing);
    }
    const fs::path config = dir / "res" / "MouseVand" / "MouseA" / "Config" / "MouseConfig.json";
    xcb_connection_t* c = xcb_connect(desktop.Display().c_str(), nullptr);
    auto finish = [&](const std::string& failure, pid_t pid) {
        f.failure = failure;
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        xcb_disconnect(c);
        fs::remove_all(dir);
        return f;
    };
    if (xcb_connection_has_error(c))
        return finish("no connection to the X server", -1);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (!xtest || !xtest->present)
        return finish("the X server has no XTEST", -1);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    std::vector<std::string> env = desktop.Environment();
    env.push_back("PLENK_DEVICE=sim");
    env.push_back("PLENK_SIM_FACES=cable");
    env.push_back("PLENK_SIM_STAMPS=4660,4661,4662,4663");
    env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    if (std::getenv("PLENK_BENCH_DEBUG"))
        env.push_back("PLENK_DEBUG=1");
    const pid_t pid = plenktest::SpawnProgram((dir / "plenk").string(), env, dir / "log.txt");
    if (pid < 0)
        return finish("cannot start the program", -1);
    xcb_window_t w = XCB_WINDOW_NONE;
    for (int i = 0; i < 20000 && w == XCB_WINDOW_NONE; ++i) {
        w = plenkbench::WindowOf(c, root, pid, 600);
        if (w == XCB_WINDOW_NONE)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (w == XCB_WINDOW_NONE)
        return finish("the main window did not map", pid);
    // Start-up's synchronisation is over once the program has used no processor for a second.
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    const auto mapped = std::chrono::steady_clock::now();
    double lastCpu = StatCpuMs(stat);
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - mapped < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double cpu = StatCpuMs(stat);
        if (cpu - lastCpu > 10.0)
            quietSince = std::chrono::steady_clock::now();
        lastCpu = cpu;
        if (std::chrono::steady_clock::now() - mapped > std::chrono::seconds(3)
            && std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(1))
            break;
    }
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    const int width = g ? g->width : 0, height = g ? g->height : 0;
    std::free(g);
    if (width != g_figures.width || height != g_figures.height)
        return finish("the window is " + std::to_string(width) + " x " + std::to_string(height) + ", not " +
                          std::to_string(g_figures.width) + " x " + std::to_string(g_figures.height) + " as above",
                      pid);
    xcb_translate_coordinates_reply_t* at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    const int originX = at ? at->dst_x : 0, originY = at ? at->dst_y : 0;
    std::free(at);

    if (std::getenv("PLENK_BENCH_DEBUG"))
        std::printf("window 0x%x at %d,%d, %d x %d; level 1 at %ld,%ld, level 2 at %ld,%ld\n", w, originX, originY, width,
                    height, g_figures.levelCentre[1].x, g_figures.levelCentre[1].y, g_figures.levelCentre[2].x,
                    g_figures.levelCentre[2].y);
    // Where a change shows its progress, as it looks with none under way.
    const RECT panel = g_figures.panel;
    const bool watchPanel = panel.right > panel.left && panel.bottom > panel.top;
    const uint64_t idlePanel = watchPanel ? ImageHash(c, w, panel) : 0;
    const double ui0 = ThreadRunMs(pid), process0 = StatCpuMs(stat);
    for (int i = 0; i < changes; ++i) {
        const int level = i % 2 == 0 ? 1 : 2;
        const POINT p = g_figures.levelCentre[level];
        Click(c, root, originX + p.x, originY + p.y);
        const auto clicked = std::chrono::steady_clock::now();
        // Done once the file holds the level (the mouse has it) and the progress is put away (a
        // click while a change is written is not taken).
        while (SavedLevel(config) != level || (watchPanel && ImageHash(c, w, panel) != idlePanel)) {
            if (std::chrono::steady_clock::now() - clicked > std::chrono::seconds(20)) {
                if (std::getenv("PLENK_BENCH_DEBUG"))
                    std::printf("the program's log:\n%s\n", plenktest::ReadText(dir / "log.txt").c_str());
                return finish("change " + std::to_string(i) + " did not end (the level not in the configuration file, or the "
                              "progress still shown)", pid);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        f.changes = i + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    f.uiCpuMs = ThreadRunMs(pid) - ui0;
    f.processCpuMs = StatCpuMs(stat) - process0;
    return finish("", pid);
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
    std::printf("  process processor    %.2f ms per change (the other threads %.2f ms)\n", f.processCpuMs / f.changes,
                (f.processCpuMs - f.uiCpuMs) / f.changes);
    std::printf("  repainted            %.2f windows per change in %.1f paints\n", f.paintedArea / f.windowArea / f.changes,
                double(f.paints) / f.changes);
    if (!f.done)
        goals.NotMeasured("all changes", f.failure);
    goals.Under("UI thread processor per DPI change", f.uiCpuMs / f.changes, 8, "ms");
    goals.Under("process processor per DPI change", f.processCpuMs / f.changes, 12, "ms");

    const int xChanges = std::getenv("PLENK_BENCH_X_CHANGES") ? std::max(1, std::atoi(std::getenv("PLENK_BENCH_X_CHANGES"))) : 200;
    const ProcessFigures x = ClickThroughX(desktop, xChanges);
    if (x.changes == 0 || !x.failure.empty()) {
        goals.NotMeasured("clicks through the X server", x.failure);
        return goals.Finish();
    }
    std::printf("DPI changes clicked through the X server (XTEST), the program as its own process: %d\n", x.changes);
    std::printf("  UI thread processor  %.2f ms per change (in this process above: %.2f; ratio %.2f)\n",
                x.uiCpuMs / x.changes, f.uiCpuMs / f.changes, (x.uiCpuMs / x.changes) / (f.uiCpuMs / f.changes));
    std::printf("  process processor    %.2f ms per change (in this process above: %.2f; ratio %.2f)\n",
                x.processCpuMs / x.changes, f.processCpuMs / f.changes,
                (x.processCpuMs / x.changes) / (f.processCpuMs / f.changes));
    goals.Under("XTEST: UI thread processor per DPI change", x.uiCpuMs / x.changes, 8, "ms");
    goals.Under("XTEST: process processor per DPI change", x.processCpuMs / x.changes, 12, "ms");
    return goals.Finish();
}
