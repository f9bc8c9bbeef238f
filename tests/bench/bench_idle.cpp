// Idle cost of the running program: the built program starts in a folder of its own with the
// simulated mouse and the offscreen platform, and once start-up is over it is left alone for
// 30 seconds (PLENK_IDLE_SECONDS changes that). Printed: CPU seconds used in that time and
// wake-ups per second (context switches of all its threads), in total and per thread name.
// Target: a tray utility that runs all day costs nothing while nothing happens.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/ProgramCopy.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using plenktest::ReadText;

// CPU ticks (user + system) of the whole process.
long long cpuTicks(pid_t pid)
{
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    return utime + stime;
}

// Context switches per thread (a switch is a wake-up of that thread), keyed by thread id.
struct ThreadCount {
    std::string name;
    long long switches = 0;
};
std::map<std::string, ThreadCount> switches(pid_t pid)
{
    std::map<std::string, ThreadCount> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream in(ReadText(task.path() / "status"));
        std::string line;
        ThreadCount c;
        while (std::getline(in, line)) {
            if (line.rfind("Name:", 0) == 0)
                c.name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                c.switches += std::stoll(line.substr(line.find(':') + 1));
        }
        out[task.path().filename().string()] = c;
    }
    return out;
}

} // namespace

int main()
{
    const int seconds = std::getenv("PLENK_IDLE_SECONDS") ? std::atoi(std::getenv("PLENK_IDLE_SECONDS")) : 30;
    const std::string name = "PlenkIdle" + std::to_string(::getpid());
    const fs::path dir = fs::path(PLENK_BINARY_DIR) / "bench-tmp" / name;
    if (!plenktest::CopyBuiltProgram(dir, name)) {
        std::printf("idle: the program is not built\n");
        return 1;
    }
    const pid_t pid = plenktest::SpawnProgram((dir / "plenk").string(),
                                              {"XDG_CONFIG_HOME=" + (dir / "config").string(), "QT_QPA_PLATFORM=offscreen",
                                               "PLENK_DEVICE=sim"},
                                              dir / "log.txt");
    if (pid < 0) {
        std::printf("idle: cannot start the program\n");
        return 1;
    }

    // Start-up is over once the autostart entry has been written; then let it settle.
    const fs::path autostart = dir / "config" / "autostart" / (name + ".desktop");
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(autostart) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(50ms);
    if (!fs::exists(autostart)) {
        std::printf("idle: the program did not finish starting\n%s\n", ReadText(dir / "log.txt").c_str());
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return 1;
    }
    std::this_thread::sleep_for(2s);

    const long long cpu0 = cpuTicks(pid);
    const auto sw0 = switches(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long cpu1 = cpuTicks(pid);
    const auto sw1 = switches(pid);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    const double cpuSeconds = static_cast<double>(cpu1 - cpu0) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    long long total = 0;
    std::map<std::string, long long> byName;
    for (const auto& [tid, c] : sw1) {
        auto before = sw0.find(tid);
        const long long d = c.switches - (before == sw0.end() ? 0 : before->second.switches);
        total += d;
        byName[c.name] += d;
    }
    std::printf("idle over %.1f s (simulated mouse, offscreen):\n", elapsed);
    std::printf("  CPU time           %8.3f s (%.3f%% of one core)\n", cpuSeconds, 100.0 * cpuSeconds / elapsed);
    std::printf("  wake-ups           %8.1f per second\n", static_cast<double>(total) / elapsed);
    for (const auto& [n, d] : byName)
        std::printf("    %-16s %8.1f per second\n", n.c_str(), static_cast<double>(d) / elapsed);

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove_all(dir);
    return 0;
}
