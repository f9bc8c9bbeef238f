// Start-up cost of the running program. Under X11 (an X server with a window manager and a
// notification area), where users run it, median of PLENK_BENCH_STARTS starts (5) on the cable
// with a mouse that an earlier run synchronised:
// - the longest UI-thread stall after the window maps: the most processor time the UI thread
//   used between two returns to its event loop's wait (voluntary context switches), read from
//   /proc every millisecond in the 3 s after the map; goal under 16 ms;
// - the time from exec to the final content: the last change of the window's pixels (DAMAGE
//   events, each followed by a read of the window's image); goal under 250 ms;
// - over Bluetooth LE (the mouse answers seconds later): what the DPI levels read at the first
//   paint (the program's debug log); a start counts only when they are the record's values
//   (pages not filled yet miss); goal every start;
// - the resident size 10 seconds after start on each link (cable, receiver, Bluetooth LE), with
//   the proportional size; goal under 45 MB (see kX11ResidentGoalMb).
// Then for each skin offscreen (the built program in a folder of its own, simulated mouse):
// - the time from spawn until the main window maps and until it first paints (the program's
//   PLENK_DEBUG lines "window mapped" / "window painted" carry the monotonic time), median of
//   the starts; goals mapped under 100 ms, painted under 200 ms;
// - the resident size at 10 s (anonymous and file-backed parts, the heap), a figure beside the
//   one under X11, and what the xcb platform adds to it, by mapping;
// - when heaptrack is installed, the largest owners of the heap at that moment: the memory still
//   held at 10 s, summed by the innermost function of the program on its allocation's path.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include "bench/BenchGoals.h"
#include "bench/XSession.h"
#include "bench/XWindows.h"
#include "common/ProgramCopy.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plenktest::ReadText;

namespace {

constexpr auto kSampleAfter = 10s;

double MonotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A program copy whose main window is named `name` and which draws with `skin`.
bool PrepareCopy(const fs::path& dir, const std::string& name, const std::string& skin)
{
    if (!plenktest::CopyBuiltProgram(dir, name))
        return false;
    const fs::path feature = dir / "res" / "MouseVand" / "MouseA" / "Config" / "DeviceFeature.ini";
    std::istringstream in(ReadText(feature));
    std::string text, line;
    while (std::getline(in, line)) {
        if (line.rfind("ResPath=", 0) == 0)
            line = "ResPath=res/" + skin + (line.back() == '\r' ? "\r" : "");
        text += line + "\n";
    }
    std::ofstream(feature, std::ios::trunc) << text;
    return true;
}

std::vector<std::string> Environment(const fs::path& dir)
{
    return {"XDG_CONFIG_HOME=" + (dir / "config").string(), "QT_QPA_PLATFORM=offscreen", "PLENK_DEVICE=sim",
            "PLENK_DEBUG=1"};
}

void Stop(pid_t pid, int signal = SIGTERM)
{
    ::kill(pid, signal);
    ::waitpid(pid, nullptr, 0);
}

// The monotonic time of the debug line "window <what>: <name> at <t> ms", or a negative number.
double Milestone(const std::string& log, const std::string& what, const std::string& name)
{
    const std::string head = "window " + what + ": " + name + " at ";
    const size_t at = log.find(head);
    return at == std::string::npos ? -1 : std::atof(log.c_str() + at + head.size());
}

struct StartTimes {
    double mapped = -1;
    double painted = -1;
};

// One start until the main window has painted (or 20 s passed); times from spawn.
StartTimes TimeOneStart(const fs::path& dir, const std::string& name)
{
    StartTimes t;
    const double spawned = MonotonicMs();
    const pid_t pid = plenktest::SpawnProgram((dir / "plenk").string(), Environment(dir), dir / "log.txt");
    if (pid < 0)
        return t;
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < limit) {
        const std::string log = ReadText(dir / "log.txt");
        const double painted = Milestone(log, "painted", name);
        if (painted >= 0) {
            t.mapped = Milestone(log, "mapped", name) - spawned;
            t.painted = painted - spawned;
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    Stop(pid);
    return t;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// "Key:   123 kB" fields of /proc/<pid>/status, in kB.
long StatusKb(pid_t pid, const std::string& key)
{
    std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

// Resident kB of the mappings named `name` in /proc/<pid>/smaps ("[heap]").
long SmapsKb(pid_t pid, const std::string& name)
{
    std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/smaps"));
    std::string line;
    bool inside = false;
    long kb = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16)
            inside = line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0;
        else if (inside && line.rfind("Rss:", 0) == 0)
            kb += std::atol(line.c_str() + 4);
    }
    return kb;
}

// What a running program holds: resident and proportional sizes in MB, and the resident kB of
// each mapping by name (a file's name, "[heap]", "[anonymous]", ...).
struct Resident {
    bool measured = false;
    double rss = 0, anon = 0, file = 0, heap = 0, pss = 0;
    std::map<std::string, long> byMapping;
};

Resident ReadResident(pid_t pid)
{
    Resident r;
    r.rss = StatusKb(pid, "VmRSS") / 1024.0;
    r.anon = StatusKb(pid, "RssAnon") / 1024.0;
    r.file = StatusKb(pid, "RssFile") / 1024.0;
    r.heap = SmapsKb(pid, "[heap]") / 1024.0;
    std::istringstream rollup(ReadText("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Pss:", 0) == 0)
            r.pss = std::atol(line.c_str() + 4) / 1024.0;
    std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/smaps"));
    std::string line, name;
    while (std::getline(in, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            // "start-end perms offset dev inode   path"
            std::istringstream head(line);
            std::string field;
            for (int i = 0; i < 5; ++i)
                head >> field;
            std::string path;
            std::getline(head, path);
            path.erase(0, path.find_first_not_of(' '));
            name = path.empty() ? "[anonymous]" : fs::path(path).filename().string();
            if (name.empty())
                name = path;
        } else if (line.rfind("Rss:", 0) == 0) {
            r.byMapping[name] += std::atol(line.c_str() + 4);
        }
    }
    r.measured = r.rss > 0;
    return r;
}

// Starts the program with env, reads what it holds 10 s later, and ends it.
Resident ResidentAfterStart(const fs::path& dir, const std::vector<std::string>& env)
{
    const pid_t pid = plenktest::SpawnProgram((dir / "plenk").string(), env, dir / "log.txt");
    if (pid < 0)
        return {};
    std::this_thread::sleep_for(kSampleAfter);
    Resident r = ReadResident(pid);
    Stop(pid);
    return r;
}

void PrintResidentLine(const char* what, const Resident& r)
{
    std::printf("  %-22s %6.1f MB resident (proportional %.1f MB; anonymous %.1f MB, of it the heap %.1f MB; files %.1f MB)\n",
                what, r.rss, r.pss, r.anon, r.heap, r.file);
}

// The offscreen start's resident size: a figure beside the one under X11, which holds the goal.
Resident PrintResident(const fs::path& dir, const std::string& skin)
{
    const Resident r = ResidentAfterStart(dir, Environment(dir));
    if (!r.measured)
        std::printf("  resident at 10 s: the program did not start (%s)\n", skin.c_str());
    else
        PrintResidentLine("resident at 10 s", r);
    return r;
}

// Runs argv (searched on PATH) with standard output to `out` and waits; its exit status.
int Run(const std::vector<std::string>& argv, const fs::path& out, const fs::path& cwd)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child of `parent` named `comm`, or -1.
pid_t ChildNamed(pid_t parent, const std::string& comm)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string stat = ReadText(entry.path() / "stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t ppid = -1;
        rest >> state >> ppid;
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == comm)
            return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    }
    return -1;
}

// The program's own source files by name: an allocation is charged to the innermost frame in one.
std::set<std::string> ProgramSourceNames()
{
    std::set<std::string> names;
    std::error_code ec;
    for (const char* folder : {"src", "sim"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(PLENK_SOURCE_DIR) / folder, ec))
            names.insert(entry.path().filename().string());
    return names;
}

// A frame of heaptrack's flame-graph text: "function (file.cpp)", "function" or "0xaddress".
std::string FrameFile(const std::string& frame)
{
    const size_t open = frame.rfind(" (");
    if (open == std::string::npos || frame.back() != ')')
        return {};
    return frame.substr(open + 2, frame.size() - open - 3);
}

std::string FrameFunction(const std::string& frame)
{
    const size_t open = frame.rfind(" (");
    return open == std::string::npos || frame.back() != ')' ? frame : frame.substr(0, open);
}

std::string ToolPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::istringstream in(path ? path : "");
    std::string folder;
    while (std::getline(in, folder, ':'))
        if (!folder.empty() && ::access((fs::path(folder) / tool).c_str(), X_OK) == 0)
            return (fs::path(folder) / tool).string();
    return {};
}

// Runs the program under heaptrack for 10 s, then ends it at once so that what it held is
// recorded as not freed, and prints the largest owners.
void PrintHeapOwners(const fs::path& dir)
{
    const std::string heaptrack = ToolPath("heaptrack");
    if (heaptrack.empty() || ToolPath("heaptrack_print").empty()) {
        std::printf("  heap owners: heaptrack is not installed\n");
        return;
    }
    const pid_t tracker = plenktest::SpawnProgram(heaptrack, Environment(dir), dir / "heaptrack-log.txt",
                                                  dir.c_str(), (dir / "plenk").c_str());
    if (tracker < 0) {
        std::printf("  heap owners: heaptrack cannot start\n");
        return;
    }
    std::this_thread::sleep_for(kSampleAfter);
    const pid_t program = ChildNamed(tracker, "plenk");
    if (program > 0)
        ::kill(program, SIGKILL);
    ::waitpid(tracker, nullptr, 0);

    fs::path trace;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().rfind("heaptrack.plenk.", 0) == 0)
            trace = entry.path();
    const fs::path flame = dir / "held.txt";
    if (program < 0 || trace.empty() ||
        Run({"heaptrack_print", "-f", trace.string(), "--flamegraph-cost-type", "leaked", "-F", flame.string()},
            dir / "print.txt", dir) != 0) {
        std::printf("  heap owners: no heaptrack figures\n");
        return;
    }

    struct Owner {
        long long bytes = 0;
        std::map<std::string, long long> leaves;
    };
    const std::set<std::string> sources = ProgramSourceNames();
    std::map<std::string, Owner> owners;
    long long total = 0;
    std::istringstream in(ReadText(flame));
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.rfind(' ');
        if (space == std::string::npos)
            continue;
        const long long bytes = std::atoll(line.c_str() + space + 1);
        if (bytes <= 0)
            continue;
        std::vector<std::string> frames;
        std::istringstream stack(line.substr(0, space));
        for (std::string frame; std::getline(stack, frame, ';');)
            if (!frame.empty())
                frames.push_back(frame);
        if (frames.empty())
            continue;
        std::string owner = "(no frame of the program)";
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if (sources.count(FrameFile(*it))) {
                owner = FrameFunction(*it) + " (" + FrameFile(*it) + ")";
                break;
            }
        owners[owner].bytes += bytes;
        // The allocating function: the innermost frame with a name.
        auto named = std::find_if(frames.rbegin(), frames.rend(), [](const std::string& f) { return f.rfind("0x", 0) != 0; });
        owners[owner].leaves[FrameFunction(named == frames.rend() ? frames.back() : *named)] += bytes;
        total += bytes;
    }
    std::vector<std::pair<std::string, Owner>> sorted(owners.begin(), owners.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
    std::printf("  heap held at 10 s   %7.1f MB; largest owners (innermost function of the program):\n",
                static_cast<double>(total) / (1024.0 * 1024.0));
    for (size_t i = 0; i < sorted.size() && i < 12; ++i) {
        const auto& [owner, o] = sorted[i];
        const auto leaf = std::max_element(o.leaves.begin(), o.leaves.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        std::printf("    %8.1f KB  %s\n              mostly in %s\n", static_cast<double>(o.bytes) / 1024.0,
                    owner.c_str(), leaf->first.c_str());
    }
}


// ---- The start under X11 ----

// Stamps the copy's model file and the simulated mouse share: the start finds them in sync.
constexpr const char* kSyncedStamps = "4660,4661,4662,4663";

void SetSyncedStamps(const fs::path& dir)
{
    const fs::path feature = dir / "res" / "MouseVand" / "MouseA" / "Config" / "DeviceFeature.ini";
    std::istringstream in(ReadText(feature));
    std::string text, line;
    while (std::getline(in, line)) {
        const bool cr = !line.empty() && line.back() == '\r';
        for (int i = 0; i < 4; ++i)
            if (line.rfind("Profile" + std::to_string(i) + "=", 0) == 0)
                line = "Profile" + std::to_string(i) + "=" + std::to_string(4660 + i) + (cr ? "\r" : "");
        text += line + "\n";
    }
    std::ofstream(feature, std::ios::trunc) << text;
}

struct XStart {
    double mappedMs = -1;      // from exec
    double finalMs = -1;       // from exec: the last change of the window's pixels
    double longestStallMs = -1;
    std::string stallAt;       // when the longest stall ended, from exec
    std::string firstPaintDpi; // what the DPI levels read at the first paint
    std::string failure;
};

// FNV-1a of the window's pixels, or 0 when they cannot be read.
uint64_t WindowImageHash(xcb_connection_t* c, xcb_window_t w, int width, int height)
{
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, uint16_t(width), uint16_t(height), ~0u), nullptr);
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

// What the debug log says the DPI levels read when the main window first painted.
std::string DpiAtFirstPaint(const std::string& log, const std::string& name)
{
    const size_t painted = log.find("window painted: " + name);
    const std::string head = "DPI levels shown: ";
    const size_t at = log.rfind(head, painted);
    if (painted == std::string::npos || at == std::string::npos)
        return "(none yet: the pages were not filled)";
    return log.substr(at + head.size(), log.find('\n', at) - at - head.size());
}

// True when the DPI levels of a first paint are values (each "<number>" or "<number>DPI"-like
// text with a digit, none "Null"), as the record holds them.
bool ShowsRecordValues(const std::string& levels)
{
    if (levels.empty() || levels[0] == '(' || levels.find("Null") != std::string::npos)
        return false;
    std::istringstream in(levels);
    int values = 0;
    for (std::string level; std::getline(in, level, ',');) {
        if (level.find_first_of("0123456789") == std::string::npos)
            return false;
        ++values;
    }
    return values > 0;
}

// The program's environment on the desktop (the xcb platform), the mouse on face and in sync.
std::vector<std::string> XEnvironment(const fs::path& dir, const plenkbench::XSession& desktop, const std::string& face)
{
    std::vector<std::string> env = desktop.Environment();
    for (const std::string& v : Environment(dir))
        if (v.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(v);
    env.push_back("PLENK_SIM_FACES=" + face);
    env.push_back(std::string("PLENK_SIM_STAMPS=") + kSyncedStamps);
    return env;
}

// One start on the desktop: the window is found as it maps, then watched for 3 s.
XStart TimeStartOnX(const fs::path& dir, const std::string& name, const plenkbench::XSession& desktop, const std::string& face)
{
    XStart r;
    xcb_connection_t* c = xcb_connect(desktop.Display().c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        r.failure = "no connection to the X server";
        xcb_disconnect(c);
        return r;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_query_extension_reply_t* damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExt || !damageExt->present) {
        r.failure = "the X server has no DAMAGE";
        xcb_disconnect(c);
        return r;
    }
    xcb_discard_reply(c, xcb_damage_query_version(c, 1, 1).sequence);

    const std::vector<std::string> env = XEnvironment(dir, desktop, face);
    const double exec = MonotonicMs();
    const pid_t pid = plenktest::SpawnProgram((dir / "plenk").string(), env, dir / "log.txt");
    if (pid < 0) {
        r.failure = "cannot start the program";
        xcb_disconnect(c);
        return r;
    }
    xcb_window_t w = XCB_WINDOW_NONE;
    while (w == XCB_WINDOW_NONE && MonotonicMs() - exec < 20000) {
        w = plenkbench::WindowOf(c, root, pid, 600);
        if (w == XCB_WINDOW_NONE)
            std::this_thread::sleep_for(1ms);
    }
    if (w == XCB_WINDOW_NONE) {
        r.failure = "the main window did not map";
        Stop(pid);
        xcb_disconnect(c);
        return r;
    }
    r.mappedMs = MonotonicMs() - exec;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    const int width = g ? g->width : 1, height = g ? g->height : 1;
    std::free(g);
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    xcb_damage_create(c, damage, w, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(c);

    // The pixels as they change: (time, hash) at every damage.
    std::vector<std::pair<double, uint64_t>> images{{MonotonicMs(), WindowImageHash(c, w, width, height)}};
    // The UI thread (the process's first thread) returns to its event loop's wait with a
    // voluntary context switch: the processor time it used between two such switches is one
    // piece of work that held the loop (the time the machine's load added to it not counted).
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    auto cpuMs = [&] { return std::atof(ReadText(task + "/schedstat").c_str()) / 1e6; };
    auto yields = [&] {
        const std::string status = ReadText(task + "/status");
        const size_t at = status.find("voluntary_ctxt_switches:");
        return at == std::string::npos ? -1L : std::atol(status.c_str() + at + 24);
    };
    double cpuAtYield = cpuMs();
    long lastYields = yields();
    r.longestStallMs = 0;
    const double end = MonotonicMs() + 3000;
    const int fd = xcb_get_file_descriptor(c);
    while (MonotonicMs() < end) {
        bool damaged = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7F) == damageExt->first_event + XCB_DAMAGE_NOTIFY)
                damaged = true;
            std::free(e);
        }
        if (damaged) {
            xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
            const double t = MonotonicMs();
            images.emplace_back(t, WindowImageHash(c, w, width, height));
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 1);
        const double cpu = cpuMs();
        const long y = yields();
        if (y != lastYields) {
            if (cpu - cpuAtYield > r.longestStallMs) {
                r.longestStallMs = cpu - cpuAtYield;
                char when[64];
                std::snprintf(when, sizeof when, "%.0f ms", MonotonicMs() - exec);
                r.stallAt = when;
            }
            cpuAtYield = cpu;
            lastYields = y;
        }
    }
    // The final content: from the first image of the last run of equal ones.
    size_t first = images.size() - 1;
    while (first > 0 && images[first - 1].second == images.back().second)
        --first;
    r.finalMs = images[first].first - exec;
    xcb_damage_destroy(c, damage);
    xcb_disconnect(c);
    std::this_thread::sleep_for(200ms);
    r.firstPaintDpi = DpiAtFirstPaint(ReadText(dir / "log.txt"), name);
    Stop(pid);
    return r;
}

// The goal of the resident size at 10 s, under X11 with a notification area, on every link. The
// offscreen start holds 39 MB; the xcb platform adds about 3 MB to it: the window's backing
// store becomes memory shared with the X server (990 x 690 x 4 bytes, 2.7 MB, counted whole in
// the resident size though the server holds it too; offscreen it was 2.2 MB of the process's
// own), and the xcb plugin, libX11 and the keyboard and xcb libraries are mapped (1.5 MB). The
// start under X11 holds 42-43 MB on every link; the goal leaves about 5% above that.
constexpr double kX11ResidentGoalMb = 45;
Resident g_x11Cable;
Resident g_offscreenCable;

// What the xcb platform adds: the start under X11 against the offscreen one (cable, res_black),
// in all and by mapping.
void PrintXcbShare()
{
    if (!g_x11Cable.measured || !g_offscreenCable.measured)
        return;
    std::printf("what the xcb platform adds (X11 against offscreen, cable, res_black): %+.1f MB resident, %+.1f MB "
                "proportional; %+.1f MB anonymous, %+.1f MB of files\n",
                g_x11Cable.rss - g_offscreenCable.rss, g_x11Cable.pss - g_offscreenCable.pss,
                g_x11Cable.anon - g_offscreenCable.anon, g_x11Cable.file - g_offscreenCable.file);
    std::map<std::string, long> delta;
    for (const auto& [name, kb] : g_x11Cable.byMapping)
        delta[name] += kb;
    for (const auto& [name, kb] : g_offscreenCable.byMapping)
        delta[name] -= kb;
    std::vector<std::pair<std::string, long>> sorted(delta.begin(), delta.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return std::abs(a.second) > std::abs(b.second); });
    for (size_t i = 0; i < sorted.size() && i < 10 && sorted[i].second != 0; ++i)
        std::printf("    %+8ld kB  %s\n", sorted[i].second, sorted[i].first.c_str());
}

void PrintStartUnderX11(plenkbench::Goals& goals, int starts)
{
    plenkbench::XSession desktop;
    if (!desktop.Start()) {
        goals.NotMeasured("start under X11", desktop.Why());
        return;
    }
    const std::string name = "PlenkStartX" + std::to_string(::getpid());
    const fs::path dir = fs::path(PLENK_BINARY_DIR) / "bench-tmp" / name;
    if (!PrepareCopy(dir, name, "res_black")) {
        goals.NotMeasured("start under X11", "the program is not built");
        return;
    }
    SetSyncedStamps(dir);
    std::printf("start under X11 (cable, a mouse in sync, res_black), %d starts:\n", starts);
    std::vector<double> stalls, finals, maps;
    for (int i = 0; i < starts; ++i) {
        const XStart s = TimeStartOnX(dir, name, desktop, "cable");
        if (!s.failure.empty()) {
            goals.NotMeasured("start under X11", s.failure);
            fs::remove_all(dir);
            return;
        }
        std::printf("  start %d: mapped %6.1f ms, final content %6.1f ms after exec; longest UI stall %5.1f ms (ending at %s)\n",
                    i + 1, s.mappedMs, s.finalMs, s.longestStallMs, s.stallAt.c_str());
        stalls.push_back(s.longestStallMs);
        finals.push_back(s.finalMs);
        maps.push_back(s.mappedMs);
    }
    goals.Under("X11: longest UI stall after the map, median", Median(stalls), 16, "ms");
    goals.Under("X11: final content after exec, median", Median(finals), 250, "ms");

    std::printf("start over Bluetooth LE (X11):\n");
    int missedStarts = 0;
    for (int i = 0; i < starts; ++i) {
        const XStart s = TimeStartOnX(dir, name, desktop, "ble");
        if (!s.failure.empty()) {
            goals.NotMeasured("BLE first paint", s.failure);
            fs::remove_all(dir);
            return;
        }
        // A start counts only when its first paint showed the record's values: pages not yet
        // filled (nothing read) miss as a "Null" does.
        const bool shown = ShowsRecordValues(s.firstPaintDpi);
        std::printf("  start %d: the DPI levels read at the first paint: %s%s\n", i + 1, s.firstPaintDpi.c_str(),
                    shown ? "" : "  (not the record's values)");
        if (!shown)
            ++missedStarts;
    }
    goals.AtMost("BLE: first paints without the record's DPI values", missedStarts, 0, "");

    // Where users run it: under X11, with a notification area, on each link.
    std::printf("resident at 10 s under X11 (res_black, a mouse in sync):\n");
    for (const std::string face : {"cable", "receiver", "ble"}) {
        const Resident r = ResidentAfterStart(dir, XEnvironment(dir, desktop, face));
        if (!r.measured) {
            goals.NotMeasured("X11 " + face + ": resident at 10 s", "the program did not start");
            continue;
        }
        PrintResidentLine(face.c_str(), r);
        goals.Under("X11 " + face + ": resident at 10 s", r.rss, kX11ResidentGoalMb, "MB");
        if (face == "cable")
            g_x11Cable = r;
    }
    fs::remove_all(dir);
}

} // namespace

int main()
{
    const int starts = std::getenv("PLENK_BENCH_STARTS") ? std::max(1, std::atoi(std::getenv("PLENK_BENCH_STARTS"))) : 5;
    plenkbench::Goals goals("bench_memory");
    PrintStartUnderX11(goals, starts);
    for (const std::string skin : {"res_black", "res_white"}) {
        const std::string name = "PlenkMemory" + std::to_string(::getpid());
        const fs::path dir = fs::path(PLENK_BINARY_DIR) / "bench-tmp" / name;
        if (!PrepareCopy(dir, name, skin)) {
            goals.NotMeasured("start and memory", "the program is not built");
            return goals.Finish();
        }
        std::printf("%s (simulated mouse, offscreen):\n", skin.c_str());

        std::vector<double> mapped, painted;
        for (int i = 0; i < starts; ++i) {
            const StartTimes t = TimeOneStart(dir, name);
            if (t.painted < 0) {
                std::printf("  the main window did not paint\n%s\n", ReadText(dir / "log.txt").c_str());
                fs::remove_all(dir);
                goals.NotMeasured(skin + ": window painted", "the main window did not paint");
                return goals.Finish();
            }
            mapped.push_back(t.mapped);
            painted.push_back(t.painted);
        }
        std::printf("  window mapped       %7.1f ms after spawn (median of %d; target under 100 ms)\n", Median(mapped), starts);
        std::printf("  window painted      %7.1f ms after spawn (target under 200 ms)\n", Median(painted));
        goals.Under(skin + ": window mapped after spawn, median", Median(mapped), 100, "ms");
        goals.Under(skin + ": window painted after spawn, median", Median(painted), 200, "ms");

        const Resident offscreen = PrintResident(dir, skin);
        if (skin == "res_black")
            g_offscreenCable = offscreen;
        PrintHeapOwners(dir);
        fs::remove_all(dir);
    }
    PrintXcbShare();
    return goals.Finish();
}
