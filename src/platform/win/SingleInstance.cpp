#include "platform/win/SingleInstance.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/win/Debug.h"
#include "platform/win/Utf.h"

namespace plenk {

namespace {

constexpr char kRequest[] = "restore\n";

// The name as a file-name-safe text: letters, digits, '.', '-' and '_' stay, every other byte of
// its UTF-8 form becomes %XX. Long names are cut and keep a hash, so distinct names stay distinct.
std::string SafeName(std::wstring_view name)
{
    std::string utf8 = ToUtf8(name.empty() ? std::wstring_view(L"PlenkSingleInstance") : name);
    std::string out;
    for (unsigned char c : utf8) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    if (out.size() > 60) {
        unsigned long long h = 1469598103934665603ULL;
        for (unsigned char c : utf8)
            h = (h ^ c) * 1099511628211ULL;
        char tail[20];
        std::snprintf(tail, sizeof tail, "~%016llx", h);
        out = out.substr(0, 40) + tail;
    }
    return out;
}

// A real folder (not a link) of this user that nobody else may enter; else false and *why.
bool IsPrivateFolder(const std::string& dir, std::string* why)
{
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        *why = dir + " cannot be used: " + std::strerror(errno);
        return false;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (S_ISLNK(st.st_mode))
        *why = dir + " is a symbolic link";
    else if (!S_ISDIR(st.st_mode))
        *why = dir + " is not a folder";
    else if (st.st_uid != ::geteuid())
        *why = dir + " belongs to user " + std::to_string(st.st_uid);
    else if ((st.st_mode & 07777) != 0700)
        *why = dir + " is not private (mode " + mode + ")";
    else
        return true;
    return false;
}

std::string TempRoot() { return "/tmp"; }

// The fallback folders are made by mkdtemp as <prefix>XXXXXX.
std::string FallbackPrefix() { return "plenk-" + std::to_string(::geteuid()) + "."; }

// The folder of the lock: the user's runtime folder, else /tmp/plenk-<uid>, each only when it is a
// real folder of this user that nobody else may enter. Empty when neither is; *why says why.
std::string PreferredFolder(std::string* why)
{
    std::string reasons;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
        std::string w;
        if (IsPrivateFolder(run, &w) && ::access(run, W_OK | X_OK) == 0)
            return run;
        reasons = w.empty() ? std::string(run) + " cannot be written" : w;
    }
    const std::string dir = TempRoot() + "/plenk-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);
    std::string w;
    if (IsPrivateFolder(dir, &w))
        return dir;
    *why = (reasons.empty() ? std::string() : reasons + "; ") + w;
    return {};
}

// The private folders of this user made when the preferred one was refused, in name order. A
// later start finds the running instance in the first of them: every start takes the first one,
// so all starts meet there (see Acquire for two starts at the same moment).
std::vector<std::string> FallbackFolders()
{
    std::vector<std::string> out;
    const std::string prefix = FallbackPrefix();
    if (DIR* d = ::opendir(TempRoot().c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            std::string why;
            if (n.size() == prefix.size() + 6 && n.compare(0, prefix.size(), prefix) == 0
                && IsPrivateFolder(TempRoot() + "/" + n, &why))
                out.push_back(TempRoot() + "/" + n);
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The folder a start uses: the preferred one, else the first fallback folder (empty when there is none yet).
std::string LockFolder(std::string* why = nullptr)
{
    std::string w;
    std::string dir = PreferredFolder(&w);
    if (why)
        *why = w;
    if (!dir.empty())
        return dir;
    const std::vector<std::string> fallbacks = FallbackFolders();
    return fallbacks.empty() ? std::string() : fallbacks.front();
}

std::string LockFileIn(const std::string& folder, std::wstring_view name)
{
    return folder + "/plenk-" + SafeName(name) + ".lock";
}

// True when name's lock file in folder is this user's and held by a running instance. Nothing is
// made: a folder without the file holds no lock.
bool LockHeldIn(const std::string& folder, std::wstring_view name)
{
    const std::string path = LockFileIn(folder, name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool held = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK; // shared: two looks never meet
    ::close(fd);
    return held;
}

// The folder in which a running instance of this user holds name's lock, or empty. Every folder
// a lock may lie in is asked: which one a start takes depends on what it finds (a usual folder
// refused at one start may be gone, or made afresh, at the next), and one user's instances must
// meet wherever the first one went.
std::string HeldLockFolder(std::wstring_view name)
{
    std::vector<std::string> folders;
    std::string why;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/' && IsPrivateFolder(run, &why))
        folders.push_back(run);
    if (const std::string dir = TempRoot() + "/plenk-" + std::to_string(::geteuid()); IsPrivateFolder(dir, &why))
        folders.push_back(dir);
    for (std::string& f : FallbackFolders())
        folders.push_back(std::move(f));
    for (const std::string& f : folders)
        if (LockHeldIn(f, name))
            return f;
    return {};
}

// The folder a later start looks in for name: where the running instance holds the lock, else
// where a start would take it.
std::string FolderFor(std::wstring_view name)
{
    const std::string held = HeldLockFolder(name);
    return held.empty() ? LockFolder() : held;
}

std::string SocketFileIn(const std::string& folder, std::wstring_view name)
{
    std::string path = folder + "/plenk-" + SafeName(name) + ".sock";
    if (path.size() < sizeof(sockaddr_un::sun_path))
        return path;
    // a socket path has room for about a hundred bytes: a long name is shortened to its hash
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : ToUtf8(name))
        h = (h ^ c) * 1099511628211ULL;
    char tail[24];
    std::snprintf(tail, sizeof tail, "%016llx", h);
    return folder + "/plenk-" + tail + ".sock";
}

// The socket is a file beside the lock: whoever may take the lock may reach the socket.
bool SocketAddress(const std::string& folder, std::wstring_view name, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string path = SocketFileIn(folder, name);
    if (folder.empty() || path.size() >= sizeof addr.sun_path) {
        DebugPrintf("single instance: no socket path for %s\n", path.c_str());
        return false;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

enum class LockResult { Taken, Held, Failed };

// Opens and locks name's lock file in folder. The file is never reached through a link.
LockResult TakeLock(const std::string& folder, std::wstring_view name, int* fd)
{
    const std::string path = LockFileIn(folder, name);
    *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (*fd < 0) {
        DebugPrintf("single instance: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return LockResult::Failed;
    }
    struct stat st {};
    if (::fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        DebugPrintf("single instance: %s is not a lock file of this user\n", path.c_str());
        ::close(*fd);
        *fd = -1;
        return LockResult::Failed;
    }
    if (::flock(*fd, LOCK_EX | LOCK_NB) == 0)
        return LockResult::Taken;
    const int e = errno;
    ::close(*fd);
    *fd = -1;
    if (e == EWOULDBLOCK)
        return LockResult::Held;
    DebugPrintf("single instance: cannot lock %s: %s\n", path.c_str(), std::strerror(e));
    return LockResult::Failed;
}

} // namespace

struct SingleInstance::Impl {
    std::wstring name;
    std::string folder;
    int lockFd = -1;
    std::atomic<bool> closing {false};
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    std::thread listener;

    ~Impl()
    {
        StopListening();
        if (lockFd >= 0)
            ::close(lockFd);
    }

    void StopListening()
    {
        if (listener.joinable()) {
            if (stopPipe[1] >= 0) {
                const char b = 1;
                (void)!::write(stopPipe[1], &b, 1);
            }
            listener.join();
        }
        if (listenFd >= 0)
            ::unlink(SocketFileIn(folder, name).c_str());
        for (int* fd : {&listenFd, &stopPipe[0], &stopPipe[1]}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }
};

void SingleInstance::StopListening() { m_impl->StopListening(); }

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SingleInstance::~SingleInstance() = default;

std::string SingleInstance::LockPath(std::wstring_view name)
{
    const std::string folder = FolderFor(name);
    return folder.empty() ? std::string() : LockFileIn(folder, name);
}

std::string SingleInstance::SocketName(std::wstring_view name)
{
    const std::string folder = FolderFor(name);
    return folder.empty() ? std::string() : SocketFileIn(folder, name);
}

std::string SingleInstance::Folder() const { return m_impl->folder; }

std::unique_ptr<SingleInstance> SingleInstance::Acquire(std::wstring_view name, bool* alreadyRunning)
{
    if (alreadyRunning)
        *alreadyRunning = false;
    auto impl = std::make_unique<Impl>();
    impl->name = name;
    auto held = [&] {
        if (alreadyRunning)
            *alreadyRunning = true;
        return nullptr;
    };
    // A lock that cannot be taken for another reason (no folder can be written) lets the
    // program run as the first instance.
    auto first = [&] { return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl))); };

    // An instance that took its lock in another of the folders (the usual one was refused then,
    // and is gone or made afresh now) is running all the same.
    if (!HeldLockFolder(name).empty())
        return held();

    std::string why;
    impl->folder = PreferredFolder(&why);
    if (!impl->folder.empty()) {
        const LockResult r = TakeLock(impl->folder, name, &impl->lockFd);
        if (r == LockResult::Held)
            return held();
        return first();
    }

    // The usual folders are refused (another user may have made them to catch this lock): the
    // lock goes to a private folder of this user's own making. Every start takes the first of
    // these folders in name order, so a later start meets the running instance there.
    DebugPrintf("single instance: %s; the lock goes to a private folder of its own\n", why.c_str());
    const std::vector<std::string> fallbacks = FallbackFolders();
    if (!fallbacks.empty()) {
        impl->folder = fallbacks.front();
        const LockResult r = TakeLock(impl->folder, name, &impl->lockFd);
        if (r == LockResult::Held)
            return held();
        if (r == LockResult::Taken)
            return first();
    }
    std::string made = TempRoot() + "/" + FallbackPrefix() + "XXXXXX";
    if (!::mkdtemp(made.data())) {
        DebugPrintf("single instance: cannot make a private folder in %s: %s\n", TempRoot().c_str(),
                    std::strerror(errno));
        impl->folder.clear();
        return first();
    }
    impl->folder = made;
    if (TakeLock(made, name, &impl->lockFd) != LockResult::Taken)
        return first();
    // Two starts at the same moment may each have made a folder: the one whose folder comes
    // first in name order runs, the other gives way as a later start.
    for (const std::string& other : FallbackFolders()) {
        if (other >= made)
            break;
        int fd = -1;
        const LockResult r = TakeLock(other, name, &fd);
        if (fd >= 0)
            ::close(fd);
        if (r == LockResult::Held) {
            ::close(impl->lockFd);
            impl->lockFd = -1;
            ::unlink(LockFileIn(made, name).c_str());
            ::rmdir(made.c_str());
            return held();
        }
    }
    DebugPrintf("single instance: lock folder %s\n", made.c_str());
    return first();
}

void SingleInstance::StopAnswering() { m_impl->closing = true; }

bool SingleInstance::Listen(std::function<void()> onRestore)
{
    Impl& d = *m_impl;
    if (d.listener.joinable())
        return true;
    d.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d.listenFd < 0)
        return false;
    sockaddr_un addr;
    if (!SocketAddress(d.folder, d.name, addr)) {
        ::close(d.listenFd);
        d.listenFd = -1;
        return false;
    }
    // This process holds the lock, so a socket file left there is a dead instance's.
    ::unlink(addr.sun_path);
    const mode_t mask = ::umask(077);
    const bool bound = ::bind(d.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(mask);
    if (!bound || ::listen(d.listenFd, 4) != 0) {
        DebugPrintf("single instance: cannot listen on %s: %s\n", addr.sun_path, std::strerror(errno));
        ::close(d.listenFd);
        d.listenFd = -1;
        return false;
    }
    if (::pipe2(d.stopPipe, O_CLOEXEC) != 0)
        return false;
    d.listener = std::thread([&d, onRestore = std::move(onRestore)] {
        pthread_setname_np(pthread_self(), "plenk-instance");
        for (;;) {
            pollfd fds[2] = {{d.listenFd, POLLIN, 0}, {d.stopPipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            const int c = ::accept4(d.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            // Only a peer of the same user may ask, and only for a restore.
            ucred cred {};
            socklen_t cl = sizeof cred;
            char buf[16] = {};
            bool ok = ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &cl) == 0 && cred.uid == ::getuid();
            if (ok) {
                pollfd pc {c, POLLIN, 0};
                ok = ::poll(&pc, 1, 2000) > 0 && ::read(c, buf, sizeof buf - 1) > 0
                     && std::strcmp(buf, kRequest) == 0;
            }
            // A closing instance restores nothing: the later start waits for the lock instead.
            if (ok && d.closing) {
                (void)!::write(c, "closing\n", 8);
            } else if (ok) {
                if (onRestore)
                    onRestore();
                (void)!::write(c, "ok\n", 3);
            }
            ::close(c);
        }
    });
    return true;
}

bool SingleInstance::AskToRestore(std::wstring_view name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr;
    bool ok = SocketAddress(FolderFor(name), name, addr) && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
              && ::write(fd, kRequest, sizeof kRequest - 1) == static_cast<ssize_t>(sizeof kRequest - 1);
    if (ok) {
        pollfd p {fd, POLLIN, 0};
        char buf[8] = {};
        ok = ::poll(&p, 1, 2000) > 0 && ::read(fd, buf, sizeof buf - 1) > 0 && std::strncmp(buf, "ok", 2) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace plenk
