// Idle cost of the running program: the built program starts in a folder of its own with the
// simulated mouse on a desktop of the benchmark's own (an X server with a window manager and a
// notification area, where the program shows its tray icon), once on each link (cable, receiver,
// Bluetooth LE), and once start-up is over it is left alone for 60 seconds (PLENK_IDLE_SECONDS
// changes that). Printed: the processor time used in that time (the scheduler's own account, in
// nanoseconds) and wake-ups per second (context switches of all its threads), in total and per
// thread name. Goal: a tray utility that runs all day costs nothing while nothing happens.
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

#include "bench/BenchGoals.h"
#include "bench/XSession.h"
#include "common/ProgramCopy.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using plenktest::ReadText;

// Processor time of each thread of the process in nanoseconds, keyed by thread id: the time the
// scheduler ran it (the first figure of the thread's schedstat).
std::map<std::string, long long> threadCpuNs(pid_t pid)
{
    std::map<std::string, long long> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream in(ReadText(task.path() / "schedstat"));
        long long ns = 0;
        if (in >> ns)
            out[task.path().filename().string()] = ns;
    }
    return out;
}

// The processor time the process used since before (taken by threadCpuNs): what each thread
// alive now used since then, a thread started since counting whole.
long long cpuNsSince(pid_t pid, const std::map<std::string, long long>& before)
{
    long long total = 0;
    for (const auto& [tid, ns] : threadCpuNs(pid)) {
        auto it = before.find(tid);
        total += ns - (it == before.end() ? 0 : it->second);
    }
    return total;
}

long long cpuNs(pid_t pid)
{
    long long total = 0;
    for (const auto& [tid, ns] : threadCpuNs(pid))
        total += ns;
    return total;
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

struct Run {
    std::string face;
    std::string name;
    fs::path dir;
    pid_t pid = -1;
    std::map<std::string, long long> cpu0;
    std::map<std::string, ThreadCount> sw0;
};

void Stop(Run& r)
{
    if (r.pid > 0) {
        ::kill(r.pid, SIGTERM);
        ::waitpid(r.pid, nullptr, 0);
    }
    fs::remove_all(r.dir);
}

} // namespace

int main()
{
    const int seconds = std::getenv("PLENK_IDLE_SECONDS") ? std::atoi(std::getenv("PLENK_IDLE_SECONDS")) : 60;
    plenkbench::Goals goals("bench_idle");
    plenkbench::XSession desktop;
    if (!desktop.Start()) {
        goals.NotMeasured("idle cost", desktop.Why());
        return goals.Finish();
    }
    // One program on each link, side by side: each copy has its own simulated mouse.
    std::vector<Run> runs;
    for (const char* face : {"cable", "receiver", "ble"}) {
        Run r;
        r.face = face;
        r.name = "PlenkIdle" + std::string(face) + std::to_string(::getpid());
        r.dir = fs::path(PLENK_BINARY_DIR) / "bench-tmp" / r.name;
        if (!plenktest::CopyBuiltProgram(r.dir, r.name)) {
            goals.NotMeasured("idle cost", "the program is not built");
            return goals.Finish();
        }
        std::vector<std::string> env = desktop.Environment();
        env.insert(env.end(), {"XDG_CONFIG_HOME=" + (r.dir / "config").string(), "PLENK_DEVICE=sim",
                               "PLENK_SIM_FACES=" + r.face});
        r.pid = plenktest::SpawnProgram((r.dir / "plenk").string(), env, r.dir / "log.txt");
        if (r.pid < 0) {
            goals.NotMeasured("idle cost", "cannot start the program");
            return goals.Finish();
        }
        runs.push_back(r);
    }

    // Start-up is over once the autostart entry has been written and the start-up
    // synchronisation has ended; then the programs are left alone.
    for (Run& r : runs) {
        const fs::path autostart = r.dir / "config" / "autostart" / (r.name + ".desktop");
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(autostart) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(50ms);
        if (!fs::exists(autostart)) {
            std::printf("idle: the program on the %s did not finish starting\n%s\n", r.face.c_str(),
                        ReadText(r.dir / "log.txt").c_str());
            for (Run& x : runs)
                Stop(x);
            goals.NotMeasured("idle cost on the " + r.face, "the program did not finish starting");
            return goals.Finish();
        }
    }
    // The start-up synchronisation takes longer on some links (the receiver repeats its
    // writes): each program is idle once it has used under 1 ms of processor time a quarter
    // second for 4 s (at most 40 s).
    for (Run& r : runs) {
        const auto limit = std::chrono::steady_clock::now() + 40s;
        long long last = cpuNs(r.pid);
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < limit && std::chrono::steady_clock::now() - quietSince < 4s) {
            std::this_thread::sleep_for(250ms);
            const long long now = cpuNs(r.pid);
            if (now - last > 1000000)
                quietSince = std::chrono::steady_clock::now();
            last = now;
        }
    }

    for (Run& r : runs) {
        r.cpu0 = threadCpuNs(r.pid);
        r.sw0 = switches(r.pid);
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("idle over %.1f s after start-up (simulated mouse, X11 with a window manager and a notification area),"
                " one program on each link\n", elapsed);
    for (Run& r : runs) {
        const long long used = cpuNsSince(r.pid, r.cpu0);
        const auto sw1 = switches(r.pid);
        const double cpuSeconds = static_cast<double>(used) / 1e9;
        long long total = 0;
        std::map<std::string, long long> byName;
        for (const auto& [tid, c] : sw1) {
            auto before = r.sw0.find(tid);
            const long long d = c.switches - (before == r.sw0.end() ? 0 : before->second.switches);
            total += d;
            byName[c.name] += d;
        }
        std::printf("%s:\n", r.face.c_str());
        std::printf("  CPU time           %8.1f ms (%.1f ms per 60 s)\n", cpuSeconds * 1000.0,
                    cpuSeconds * 1000.0 * 60.0 / elapsed);
        std::printf("  wake-ups           %8.2f per second\n", static_cast<double>(total) / elapsed);
        for (const auto& [n, d] : byName)
            std::printf("    %-16s %8.2f per second\n", n.c_str(), static_cast<double>(d) / elapsed);
        goals.Under(r.face + ": CPU per 60 s (the 20 s status poll only)", cpuSeconds * 1000.0 * 60.0 / elapsed, 18,
                    "ms");
        goals.Under(r.face + ": wake-ups", static_cast<double>(total) / elapsed, 0.35, "per s");
    }
    for (Run& r : runs)
        Stop(r);
    desktop.Stop();
    return goals.Finish();
}
