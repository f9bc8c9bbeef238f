// The macro library at its largest: 200 groups holding 1000 macros with every value at its
// widest (names of 255 code units, 64-character GUIDs, every step field at its maximum), and
// 200 groups of 5 ordinary macros. Each case runs in a fresh process and prints the time of the
// load, the resident memory it leaves, and the longest the calling (UI) thread waits for a
// change of the library ("New macro" and a delete), against the time the writer thread spends.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <string>
#include <type_traits>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchGoals.h"
#include "macro/MacroJson.h"
#include "macro/MacroStore.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A field of /proc/self/status in MB.
double StatusMb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + std::string(field).size(), nullptr) / 1024.0;
    return 0;
}

std::wstring Name(const std::wstring& stem, size_t units, int n)
{
    std::wstring name = stem + std::to_wstring(n);
    if (name.size() < units)
        name.append(units - name.size(), L'\u9FA5'); // five decimal digits a unit in the file
    return name;
}

MacroRecord Macro(int n, bool widest)
{
    MacroRecord m;
    MacroStepData& d = m.steps;
    if (widest) {
        m.MacroGuid = CDuiString(std::wstring(kMacroGuidMaxChars, L'F'));
        m.MacroName = CDuiString(Name(L"Macro ", kMacroNameMaxUnits, n));
        d.num = kMacroMaxSteps;
        d.macRpt = 65535;
        for (int i = 0; i < kMacroMaxSteps; ++i) {
            d.macSta[i] = 255;
            d.macVal[i] = 255;
            d.extVal[i][0] = d.extVal[i][1] = 65535;
            d.macDly[i] = 4294967295u;
        }
    } else {
        m.MacroGuid = CDuiString(plenk::FromUtf8(NewGuidString()));
        m.MacroName = CDuiString(L"Macro " + std::to_wstring(n));
        d.num = 12;
        d.macRpt = 1;
        for (int i = 0; i < d.num; ++i) {
            d.macSta[i] = uint8_t(1 + i % 2);
            d.macVal[i] = uint8_t(4 + i / 2);
            d.macDly[i] = 30;
        }
    }
    return m;
}

void WriteLibrary(const fs::path& root, int groupCount, int macrosPerGroup, bool widest)
{
    json doc = json::object();
    json& list = doc["MacroGrpInfo"];
    int n = 0;
    for (int g = 0; g < groupCount; ++g) {
        json group = json::object();
        group["GrpGuid"] = widest ? std::string(kMacroGuidMaxChars, 'E') : NewGuidString();
        group["GrpName"] = NameToJsonUnits(CDuiString(widest ? Name(L"Group ", kMacroNameMaxUnits, g) : L"Group " + std::to_wstring(g)));
        for (int m = 0; m < macrosPerGroup; ++m)
            group["MacroInfo"].push_back(MacroRecordToJson(Macro(n++, widest)));
        list.push_back(std::move(group));
    }
    const fs::path file = root / "res/MacroVand/MacroData/macroConfig.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << plenk::SerializeJson(doc);
}

// True when the UI thread's share of every step stays within a frame.
bool Measure(const fs::path& root, const char* what)
{
    const double fileMb = double(fs::file_size(root / "res/MacroVand/MacroData/macroConfig.json")) / (1024.0 * 1024.0);
    const double baseMb = StatusMb("VmRSS:");
    CMacroStore store;
    store.SetRootFolder(CDuiString(plenk::FromUtf8(root.string())));
    // As start-up loads it: the read runs on a thread of its own and the calling (UI) thread
    // only starts it, waits at most 10 ms, and takes the result once it is told the read is done.
    auto start = std::chrono::steady_clock::now();
    const clock_t cpu = std::clock();
    std::mutex readLock;
    std::condition_variable readDone;
    bool finished = false;
    store.ReadInBackground([&] {
        std::lock_guard hold(readLock);
        finished = true;
        readDone.notify_all();
    });
    store.WaitForRead(std::chrono::milliseconds(10));
    double uiLoadMs = MsSince(start);
    {
        std::unique_lock hold(readLock);
        readDone.wait(hold, [&] { return finished; });
    }
    const double loadMs = MsSince(start);
    const auto take = std::chrono::steady_clock::now();
    store.Load();
    uiLoadMs += MsSince(take);
    const double loadCpuMs = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
    const double rssMb = StatusMb("VmRSS:") - baseMb;

    // A change as the page makes it: the calling thread's share, then the writer's.
    auto change = [&](const char* name, auto&& act) {
        start = std::chrono::steady_clock::now();
        act();
        const double uiMs = MsSince(start);
        start = std::chrono::steady_clock::now();
        const bool ok = store.FlushSaves();
        std::printf("    %-16s UI thread %5.1f ms, then written in %6.1f ms, RSS +%.1f MB%s\n", name, uiMs,
                    MsSince(start), StatusMb("VmRSS:") - baseMb, ok ? "" : " (FAILED)");
        return uiMs;
    };
    std::printf("  %s: %zu groups, %zu macros, file %.1f MB\n", what, store.groups.size(), store.MacroCount(), fileMb);
    std::printf("    load %.0f ms on the reading thread (%.0f ms CPU), UI thread %.1f ms; RSS after load +%.1f MB\n",
                loadMs, loadCpuMs, uiLoadMs, rssMb);
    double longest = 0;
    longest = std::max(longest, change("delete a macro", [&] { store.DeleteMacro(0, 0); }));
    longest = std::max(longest, change("New macro", [&] { store.AddMacro(0, -1, L"New macro"); }));
    longest = std::max(longest, change("rename a group", [&] { store.RenameGroup(L"Renamed", 1); }));
    start = std::chrono::steady_clock::now();
    store.Save();
    const double syncMs = MsSince(start);
    std::printf("    longest UI-thread stall %.1f ms (a whole save on the calling thread: %.0f ms)\n", longest, syncMs);
    std::printf("    RSS now +%.1f MB, peak %.1f MB\n", StatusMb("VmRSS:") - baseMb, StatusMb("VmHWM:"));
    plenkbench::Goals goals(what);
    goals.Under("UI thread's share of the load", uiLoadMs, 16, "ms");
    goals.Under("longest UI-thread stall of a change", longest, 16, "ms");
    return goals.Met();
}

// Runs work in a child process and waits for it.
// Runs work in a child process and waits for it; false when it failed (work returning false).
template <typename Work>
bool InChild(Work&& work)
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        bool ok = true;
        if constexpr (std::is_same_v<decltype(work()), bool>)
            ok = work();
        else
            work();
        std::fflush(stdout);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One case: the library is made by one process and measured by a fresh one, whose heap holds
// nothing of the making.
void Case(int groups, int macros, bool widest, const char* what, plenkbench::Goals& goals)
{
    const fs::path root = fs::temp_directory_path() / ("plenk-bench-macro-" + std::to_string(::getpid()));
    fs::remove_all(root);
    InChild([&] { WriteLibrary(root, groups, macros, widest); });
    if (!InChild([&] { return Measure(root, what); }))
        goals.MissedElsewhere(std::string(what) + " (see above)");
    // For comparison: the same file held as a plain document, nothing packed.
    InChild([&] {
        const double before = StatusMb("VmRSS:");
        std::string bytes;
        std::ifstream in(root / "res/MacroVand/MacroData/macroConfig.json", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        json plain;
        const auto start = std::chrono::steady_clock::now();
        plenk::ParseJsonText(bytes, plain, nullptr, kMacroLibraryMaxDepth);
        const double parseMs = MsSince(start);
        std::string().swap(bytes);
        ::malloc_trim(0);
        std::printf("    (the same file as a plain document: parsed in %.0f ms, RSS +%.1f MB)\n", parseMs,
                    StatusMb("VmRSS:") - before);
    });
    fs::remove_all(root);
}

} // namespace

int main()
{
    std::printf("Macro library (CMacroStore), each case in a fresh process:\n");
    plenkbench::Goals goals("bench_macrolibrary");
    Case(kMacroLibraryMaxGroups, kMacroLibraryMaxMacros / kMacroLibraryMaxGroups, true, "largest allowed (widest values)", goals);
    Case(kMacroLibraryMaxGroups, 5, false, "200 x 5 ordinary macros", goals);
    return goals.Finish();
}
