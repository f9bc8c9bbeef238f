/*
 * Decides whether to start the updater or bring back its window, by matching process names read
 * from a proc-style directory. LaunchUpdater takes one snapshot and keeps the first matching pid;
 * without one it calls the starter, otherwise it turns to the window finder. No state is kept
 * between calls, so the choice reflects only the moment of the snapshot.
 */
#include "update/UpdaterLaunch.h"

#include <dirent.h>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "platform/win/Spawn.h"

namespace plenk {

namespace {

std::string BaseName(std::string path)
{
    const std::string deleted = " (deleted)";
    // Linux appends this suffix to the link target once the running file is unlinked or replaced:
    // "/opt/AutoUpdate (deleted)" must still give "AutoUpdate".
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExecutableName(const std::string& procDir)
{
    char link[4096];
    // readlink writes no terminating zero, so the string is built from n.
    const ssize_t n = ::readlink((procDir + "/exe").c_str(), link, sizeof link - 1);
    if (n > 0)
        return BaseName(std::string(link, static_cast<size_t>(n)));
    // argv[0] up to its terminating zero; a kernel thread has none.
    std::ifstream cmdline(procDir + "/cmdline", std::ios::binary);
    std::string first;
    if (!cmdline || !std::getline(cmdline, first, '\0'))
        return {};
    if (first.size() > 4096)
        first.resize(4096);
    return BaseName(first);
}

} // namespace

bool ProcProcessList::Snapshot(std::vector<ProcessEntry>& out)
{
    out.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(m_root.c_str()), ::closedir);
    if (!dir)
        return false;
    while (dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        // At most nine digits keeps the value within int, so stoi cannot throw.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9)
            continue;
        ProcessEntry entry;
        entry.pid = std::stoi(name);
        entry.name = ExecutableName(m_root + "/" + name);
        // A process that ends during the scan can yield no name; it is dropped like a kernel
        // thread.
        if (!entry.name.empty())
            out.push_back(std::move(entry));
    }
    return true;
}

bool SpawnStarter::Start(const std::string& path)
{
    return SpawnProcess(path, {});
}

UpdaterAction LaunchUpdater(IProcessList& processes, IWindowFinder& windows, IProgramStarter& starter,
                            const std::string& updaterPath)
{
    std::vector<ProcessEntry> list;
    int pid = 0;
    // A failed snapshot leaves pid at 0, which counts as not running and leads to a start.
    if (processes.Snapshot(list))
        for (const ProcessEntry& p : list)
            if (p.name == kUpdaterName) {
                pid = p.pid;
                break;
            }
    if (pid <= 0) {
        return starter.Start(updaterPath) ? UpdaterAction::Started : UpdaterAction::StartFailed;
    }
    IWindowFinder::Window window = windows.Find(pid, kUpdaterWindowTitle);
    if (!window)
        window = windows.Find(pid, kUpdaterWindowTitle);
    if (!window)
        return UpdaterAction::RunningWithoutWindow;
    if (windows.IsMinimised(window)) {
        windows.Restore(window);
        return UpdaterAction::Restored;
    }
    windows.ShowNormal(window);
    return UpdaterAction::ShownNormal;
}

} // namespace plenk
