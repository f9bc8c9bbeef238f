// Handing over to the updater with fake process, window and start layers, and the /proc scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "update/UpdaterLaunch.h"

namespace fs = std::filesystem;

namespace {

// Drives LaunchUpdater through three fakes that replay a fixed process list, answer window lookups
// by call count and record what is started, so no real updater or window is needed. Each table row
// sets up the fakes, then compares the returned action and the recorded calls with what it
// expects. The process scan is tested apart from that: ProcProcessList reads a directory tree laid
// out like /proc, then a root that does not exist, then the real table.
struct FakeProcesses : plenk::IProcessList {
    bool ok = true;
    std::vector<plenk::ProcessEntry> list;
    bool Snapshot(std::vector<plenk::ProcessEntry>& out) override
    {
        // Filled even when ok is false: the failed-snapshot row still hands over a matching entry,
        // so its Started shows that the return value decides, not the list.
        out = list;
        return ok;
    }
};

struct FakeWindows : plenk::IWindowFinder {
    int windowOnCall = 0;   // the Find call (from 1) that finds the window; 0 never
    bool minimised = false;
    int finds = 0;
    int lastPid = 0;
    std::string lastTitle;
    std::vector<std::string> calls;
    Window Find(int pid, const std::string& title) override
    {
        ++finds;
        lastPid = pid;
        lastTitle = title;
        // With windowOnCall 2, the first call has finds at 1 and gives 0 (no window); the second
        // gives 77, which then appears in calls as "show 77".
        return windowOnCall != 0 && finds >= windowOnCall ? 77 : 0;
    }
    bool IsMinimised(Window) override { return minimised; }
    void Restore(Window w) override { calls.push_back("restore " + std::to_string(w)); }
    void ShowNormal(Window w) override { calls.push_back("show " + std::to_string(w)); }
};

struct FakeStarter : plenk::IProgramStarter {
    bool result = true;
    std::vector<std::string> started;
    bool Start(const std::string& path) override
    {
        started.push_back(path);
        return result;
    }
};

TEST(LaunchUpdater, RunningOrNot)
{
    using A = plenk::UpdaterAction;
    struct Case {
        const char* what;
        bool snapshotOk;
        std::vector<plenk::ProcessEntry> processes;
        int windowOnCall;
        bool minimised;
        A action;
        std::vector<std::string> windowCalls;
        // Expected Find calls: 0 when no process matches, 1 when the first look succeeds, 2
        // otherwise, even if the second look fails too.
        int finds;
        bool started;
    };
    const Case cases[] = {
        {"not running", true, {{10, "bash"}}, 1, false, A::Started, {}, 0, true},
        {"snapshot fails", false, {{42, "AutoUpdate"}}, 1, false, A::Started, {}, 0, true},
        {"running, minimised", true, {{10, "bash"}, {42, "AutoUpdate"}}, 1, true, A::Restored, {"restore 77"}, 1, false},
        {"running, shown", true, {{42, "AutoUpdate"}}, 1, false, A::ShownNormal, {"show 77"}, 1, false},
        {"window found on the second look", true, {{42, "AutoUpdate"}}, 2, false, A::ShownNormal, {"show 77"}, 2, false},
        {"running without a window", true, {{42, "AutoUpdate"}}, 0, false, A::RunningWithoutWindow, {}, 2, false},
        {"other case does not count", true, {{42, "autoupdate"}}, 1, false, A::Started, {}, 0, true},
        {"longer name does not count", true, {{42, "AutoUpdate.sh"}}, 1, false, A::Started, {}, 0, true},
        {"process id 0 does not count", true, {{0, "AutoUpdate"}}, 1, false, A::Started, {}, 0, true},
    };
    for (const Case& c : cases) {
        // New fakes for each row, because finds, calls and started only grow.
        FakeProcesses processes;
        processes.ok = c.snapshotOk;
        processes.list = c.processes;
        FakeWindows windows;
        windows.windowOnCall = c.windowOnCall;
        windows.minimised = c.minimised;
        FakeStarter starter;
        EXPECT_EQ(plenk::LaunchUpdater(processes, windows, starter), c.action) << c.what;
        EXPECT_EQ(windows.calls, c.windowCalls) << c.what;
        EXPECT_EQ(windows.finds, c.finds) << c.what;
        // Without a Find call lastPid and lastTitle keep their initial values, so there is nothing
        // to compare.
        if (c.finds) {
            EXPECT_EQ(windows.lastPid, 42) << c.what;
            EXPECT_EQ(windows.lastTitle, "AutoUpdate") << c.what;
        }
        EXPECT_EQ(starter.started, c.started ? std::vector<std::string>{"AutoUpdate/AutoUpdate"} : std::vector<std::string>{})
            << c.what;
    }
    // An empty process list leads straight to the starter, whose false must come back as
    // StartFailed rather than Started.
    FakeProcesses none;
    FakeWindows windows;
    FakeStarter failing;
    failing.result = false;
    EXPECT_EQ(plenk::LaunchUpdater(none, windows, failing), A::StartFailed);
}

TEST(ProcProcessList, NamesComeFromTheExecutable)
{
    // The process id keeps parallel runs apart; the removal clears what an earlier run with the
    // same id may have left.
    const fs::path root = fs::temp_directory_path() / ("plenk-proc-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto process = [&](const char* pid) {
        fs::create_directories(root / pid);
        return root / pid;
    };
    // The link targets need not exist: the name is taken from the link's text.
    fs::create_symlink("/opt/updater/AutoUpdate", process("101") / "exe");
    // At 35 characters, longer than the 15 the kernel keeps in a process's short name, so a
    // truncated name would fail here.
    fs::create_symlink("/opt/a/VeryLongExecutableNameBeyondFifteen", process("102") / "exe");
    // Linux adds " (deleted)" to this link once the running executable is unlinked; the suffix
    // must not become part of the name.
    fs::create_symlink("/opt/updater/AutoUpdate (deleted)", process("103") / "exe");
    // The length is explicit because the text holds NULs: 19 for the path, 1, 7 for the option, 1,
    // together 28. Without it the string would end at the first NUL.
    std::ofstream(process("104") / "cmdline", std::ios::binary) << std::string("/usr/bin/AutoUpdate\0--quiet\0", 28);
    process("105");   // a kernel thread: neither link nor command line
    // Entries of /proc that are not process ids must be skipped.
    fs::create_directories(root / "self");
    fs::create_directories(root / "net");

    plenk::ProcProcessList list(root.string());
    std::vector<plenk::ProcessEntry> out;
    ASSERT_TRUE(list.Snapshot(out));
    // Keyed by process id, as directory order is unspecified.
    std::map<int, std::string> byPid;
    for (const auto& e : out)
        byPid[e.pid] = e.name;
    const std::map<int, std::string> expected = {
        {101, "AutoUpdate"}, {102, "VeryLongExecutableNameBeyondFifteen"}, {103, "AutoUpdate"}, {104, "AutoUpdate"}};
    EXPECT_EQ(byPid, expected);
    fs::remove_all(root);

    EXPECT_FALSE(plenk::ProcProcessList("/nonexistent-proc").Snapshot(out));

    // The real table holds this test program under its own name.
    ASSERT_TRUE(plenk::ProcProcessList().Snapshot(out));
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    bool found = false;
    for (const auto& e : out)
        found = found || (e.pid == ::getpid() && e.name == self);
    EXPECT_TRUE(found) << self;
}

} // namespace
