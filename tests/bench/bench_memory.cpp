// Start-up cost of the running program, for each skin: the built program starts in a folder of
// its own with the simulated mouse and the offscreen platform. Printed:
// - the time from spawn until the main window maps and until it first paints (the program's
//   PLENK_DEBUG lines "window mapped" / "window painted" carry the monotonic time), median of
//   PLENK_BENCH_STARTS starts (5);
// - the resident size 10 seconds after start (anonymous and file-backed parts, the heap);
// - when heaptrack is installed, the largest owners of the heap at that moment: the memory still
//   held at 10 s, summed by the innermost function of the program on its allocation's path.
// Targets: under 40 MB resident at 10 s; mapped under 100 ms, painted under 200 ms.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

#include "bench/BenchGoals.h"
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

void PrintResident(const fs::path& dir, plenkbench::Goals& goals, const std::string& skin)
{
    const pid_t pid = plenktest::SpawnProgram((dir / "plenk").string(), Environment(dir), dir / "log.txt");
    if (pid < 0) {
        goals.NotMeasured(skin + ": resident at 10 s", "cannot start the program");
        return;
    }
    std::this_thread::sleep_for(kSampleAfter);
    goals.Under(skin + ": resident at 10 s", StatusKb(pid, "VmRSS") / 1024.0, 40, "MB");
    std::printf("  resident at 10 s    %7.1f MB (target under 40 MB; anonymous %.1f MB, of it the heap %.1f MB; files %.1f MB)\n",
                StatusKb(pid, "VmRSS") / 1024.0, StatusKb(pid, "RssAnon") / 1024.0, SmapsKb(pid, "[heap]") / 1024.0,
                StatusKb(pid, "RssFile") / 1024.0);
    Stop(pid);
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

} // namespace

int main()
{
    const int starts = std::getenv("PLENK_BENCH_STARTS") ? std::max(1, std::atoi(std::getenv("PLENK_BENCH_STARTS"))) : 5;
    plenkbench::Goals goals("bench_memory");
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

        PrintResident(dir, goals, skin);
        PrintHeapOwners(dir);
        fs::remove_all(dir);
    }
    return goals.Finish();
}
