#pragma once
// Handing over to the updater, a separate program in the AutoUpdate folder of the program folder:
// a running updater's window is brought back, otherwise the updater is started.
#include <string>
#include <vector>

namespace plenk {

inline constexpr const char* kUpdaterName = "AutoUpdate";
inline constexpr const char* kUpdaterPath = "AutoUpdate/AutoUpdate";   // below the installed program's folder
inline constexpr const char* kUpdaterWindowTitle = "AutoUpdate";

struct ProcessEntry {
    int pid = 0;
    std::string name;   // base name of the executable
};

// The running processes.
class IProcessList {
public:
    virtual ~IProcessList() = default;
    // False when the list cannot be taken.
    virtual bool Snapshot(std::vector<ProcessEntry>& out) = 0;
};

// Top-level windows of other programs.
class IWindowFinder {
public:
    virtual ~IWindowFinder() = default;
    using Window = unsigned long;   // 0: none
    // The window of process pid with the given title, or 0.
    virtual Window Find(int pid, const std::string& title) = 0;
    virtual bool IsMinimised(Window window) = 0;
    // Shows the window: restored from the minimised state, or shown normally; never activated.
    virtual void Restore(Window window) = 0;
    virtual void ShowNormal(Window window) = 0;
};

class IProgramStarter {
public:
    virtual ~IProgramStarter() = default;
    virtual bool Start(const std::string& path) = 0;
};

// /proc: every numeric entry whose executable can be named. The name is the base name of the
// executable (/proc/<pid>/exe), or of the first command-line argument when the link cannot be
// read (a process of another user); never the 15-character command name.
class ProcProcessList : public IProcessList {
public:
    explicit ProcProcessList(std::string procRoot = "/proc") : m_root(std::move(procRoot)) {}
    bool Snapshot(std::vector<ProcessEntry>& out) override;

private:
    std::string m_root;
};

// No desktop window list is read: another program's window is never found, so a running updater
// is left to show itself.
class NoWindowFinder : public IWindowFinder {
public:
    Window Find(int, const std::string&) override { return 0; }
    bool IsMinimised(Window) override { return false; }
    void Restore(Window) override {}
    void ShowNormal(Window) override {}
};

// posix_spawn through the platform's process start.
class SpawnStarter : public IProgramStarter {
public:
    bool Start(const std::string& path) override;
};

enum class UpdaterAction { Started, StartFailed, Restored, ShownNormal, RunningWithoutWindow };

// Finds a process named exactly "AutoUpdate" (case counts) with a pid above 0. When one runs, its
// window is looked up (twice) and restored or shown; a running updater without a window is left
// alone. Otherwise the updater at updaterPath is started (a relative path from the current folder).
UpdaterAction LaunchUpdater(IProcessList& processes, IWindowFinder& windows, IProgramStarter& starter,
                            const std::string& updaterPath = kUpdaterPath);

} // namespace plenk
