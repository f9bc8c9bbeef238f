/*
 * Starts programs without a shell and finds them on PATH. OpenUrl lets a link through only after
 * IsHttpUrl, then hands it to SpawnProcess, which gives each child a detached thread that collects
 * its exit status.
 */
#include "platform/win/Spawn.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace plenk {

bool SpawnProcess(const std::string& program, const std::vector<std::string>& args, int* pid)
{
    if (program.empty())
        return false;
    std::vector<std::string> argvStore;
    argvStore.reserve(args.size() + 1);
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only once argvStore is complete; a string added later could move the
    // others and leave them dangling.
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    int rc = program.find('/') != std::string::npos
        ? posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ)
        : posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0)
        return false;
    // The waiter below collects the status, so a caller must not count on its own waitpid for this
    // pid.
    if (pid)
        *pid = child;
    // Nobody waits for a started program; a small waiter reaps it so that it leaves no zombie
    // (a process-wide SIGCHLD setting would break every other waitpid in the process).
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

namespace {

bool IsExecutableFile(const std::string& path)
{
    // Folders usually have the execute bit too, so access alone would accept them.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string FindOnPath(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return IsExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    const std::string folders = path;
    size_t from = 0;
    // The test is <= so that an empty last entry still counts: /bin: gives /bin, then the current
    // folder at from = 5.
    while (from <= folders.size()) {
        size_t end = folders.find(':', from);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > from ? folders.substr(from, end - from) : std::string(".");
        const std::string candidate = folder + "/" + name;
        if (IsExecutableFile(candidate))
            return candidate;
        from = end + 1;
    }
    return {};
}

bool IsHttpUrl(const std::string& url)
{
    auto startsWith = [&](const char* prefix) {
        size_t n = std::char_traits<char>::length(prefix);
        if (url.size() <= n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i])
                return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

bool OpenUrl(const std::string& url)
{
    if (!IsHttpUrl(url))
        return false;
    // True means that xdg-open was started, not that a page was shown.
    return SpawnProcess("xdg-open", {url});
}

} // namespace plenk
