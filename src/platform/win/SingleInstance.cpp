#include "platform/win/SingleInstance.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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

// A folder of this user's alone: the user's runtime folder, else /tmp/plenk-<uid> when it is a
// real folder that the user owns and nobody else may enter.
std::string LockFolder()
{
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        struct stat st {};
        if (::stat(run, &st) == 0 && S_ISDIR(st.st_mode) && ::access(run, W_OK) == 0)
            return run;
    }
    std::string dir = "/tmp/plenk-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        DebugPrintf("single instance: %s is not a private folder of this user\n", dir.c_str());
    return dir;
}

// The socket is a file beside the lock: whoever may take the lock may reach the socket.
bool SocketAddress(std::wstring_view name, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string path = SingleInstance::SocketName(name);
    if (path.size() >= sizeof addr.sun_path) {
        DebugPrintf("single instance: socket path too long: %s\n", path.c_str());
        return false;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

} // namespace

struct SingleInstance::Impl {
    std::wstring name;
    int lockFd = -1;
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
            ::unlink(SingleInstance::SocketName(name).c_str());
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
    return LockFolder() + "/plenk-" + SafeName(name) + ".lock";
}

std::string SingleInstance::SocketName(std::wstring_view name)
{
    const std::string folder = LockFolder();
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

std::unique_ptr<SingleInstance> SingleInstance::Acquire(std::wstring_view name, bool* alreadyRunning)
{
    if (alreadyRunning)
        *alreadyRunning = false;
    auto impl = std::make_unique<Impl>();
    impl->name = name;
    const std::string path = LockPath(name);
    impl->lockFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (impl->lockFd < 0) {
        DebugPrintf("single instance: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
    }
    if (::flock(impl->lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            if (alreadyRunning)
                *alreadyRunning = true;
            return nullptr;
        }
        DebugPrintf("single instance: cannot lock %s: %s\n", path.c_str(), std::strerror(errno));
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

bool SingleInstance::Listen(std::function<void()> onRestore)
{
    Impl& d = *m_impl;
    if (d.listener.joinable())
        return true;
    d.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d.listenFd < 0)
        return false;
    sockaddr_un addr;
    if (!SocketAddress(d.name, addr)) {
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
            if (ok) {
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
    bool ok = SocketAddress(name, addr) && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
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
