#include "dui/UISessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win/Debug.h"
#include "platform/win/Messages.h"

namespace {

// A bus that is there answers the start of a connection within milliseconds.
constexpr std::chrono::milliseconds kAnswerLimit{2000};

enum class JoinState { NotAsked, Joining, Joined, Silent };

struct BusJoin {
    std::mutex lock;
    std::condition_variable changed;
    JoinState state = JoinState::NotAsked;
    std::vector<std::function<void()>> waiting; // for the UI thread once joined
};

// Never destroyed: the joining thread may still be in the bus library when the program ends.
BusJoin& Join()
{
    static BusJoin* join = new BusJoin;
    return *join;
}

// A value of a bus address with its %xx escapes undone.
std::string Unescaped(std::string_view v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size()) {
            const std::string hex(v.substr(i + 1, 2));
            char* end = nullptr;
            const long c = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(c);
                i += 2;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

// The socket of a "unix:path=..." or "unix:abstract=..." entry of a bus address; false for any
// other entry.
bool UnixSocketOf(std::string_view entry, sockaddr_un& addr, socklen_t& length)
{
    constexpr std::string_view kUnix = "unix:";
    if (entry.substr(0, kUnix.size()) != kUnix)
        return false;
    entry.remove_prefix(kUnix.size());
    while (!entry.empty()) {
        const size_t comma = entry.find(',');
        const std::string_view pair = entry.substr(0, comma);
        entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = pair.substr(0, eq);
        const std::string value = Unescaped(pair.substr(eq + 1));
        const bool abstract = key == "abstract";
        if ((!abstract && key != "path") || value.empty() || value.size() + 1 >= sizeof addr.sun_path)
            continue;
        std::memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + (abstract ? 1 : 0), value.data(), value.size());
        // a path with its terminating nul, an abstract name after its leading one
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + value.size() + 1);
        return true;
    }
    return false;
}

enum class Answer { Answers, Silent, NotAsked };

// Waits for events of fd until the deadline; false when none came.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// Whether the bus at the address answers: the first of its unix sockets that takes a connection
// is sent the start of the authentication, as the bus library sends it, and must say something
// (or close) within the limit. NotAsked when no entry is such a socket: the library then fails
// at once, or uses a transport not asked here.
Answer AskBus(const std::string& address, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string_view rest = address;
    while (!rest.empty()) {
        const size_t semicolon = rest.find(';');
        const std::string_view entry = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        sockaddr_un addr{};
        socklen_t length = 0;
        if (!UnixSocketOf(entry, addr, length))
            continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            continue;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
            const int error = errno;
            ::close(fd);
            // A listener whose queue is full takes nothing: it does not accept, so it is silent.
            if (error == EAGAIN)
                return Answer::Silent;
            continue; // nothing there: the next entry
        }
        std::string uid = std::to_string(::getuid());
        std::string hello(1, '\0');
        hello += "AUTH EXTERNAL ";
        for (unsigned char c : uid) {
            static const char kHex[] = "0123456789abcdef";
            hello += kHex[c >> 4];
            hello += kHex[c & 15];
        }
        hello += "\r\n";
        const bool sent = ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) >= 0;
        const bool answered = !sent || WaitFor(fd, POLLIN, deadline);
        ::close(fd);
        return answered ? Answer::Answers : Answer::Silent;
    }
    return Answer::NotAsked;
}

// The characters a bus address value may hold without an escape.
std::string EscapedAddressValue(const std::string& v)
{
    std::string out;
    for (unsigned char c : v) {
        if (std::isalnum(c) || std::strchr("-_/.\\*", c)) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02x", c);
            out += buf;
        }
    }
    return out;
}

} // namespace

void KeepSessionBusFromStarting()
{
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given && *given && std::string_view(given).rfind("autolaunch:", 0) != 0)
        return;
    // The bus library's own next choice, the user's runtime bus socket, when it is there.
    std::string address = "disabled:";
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
        const std::string socket = std::string(run) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid())
            address = "unix:path=" + EscapedAddressValue(socket);
    }
    if (address == "disabled:")
        plenk::DebugPrintf("session bus: none to join; none is started\n");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

void JoinSessionBusAhead()
{
    if (!QCoreApplication::instance())
        return;
    BusJoin& join = Join();
    {
        std::lock_guard lock(join.lock);
        if (join.state != JoinState::NotAsked)
            return;
        join.state = JoinState::Joining;
    }
    std::thread([&join] {
        const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string address = given ? given : "";
        const Answer answer = AskBus(address, kAnswerLimit);
        if (answer == Answer::Silent)
            plenk::DebugPrintf("session bus: no answer within %lld ms; the program goes on without it\n",
                               static_cast<long long>(kAnswerLimit.count()));
        else
            QDBusConnection::sessionBus(); // made (or failed) for the process
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(join.lock);
            join.state = answer == Answer::Silent ? JoinState::Silent : JoinState::Joined;
            if (join.state == JoinState::Joined)
                waiting.swap(join.waiting);
            else
                join.waiting.clear();
        }
        join.changed.notify_all();
        for (auto& fn : waiting)
            plenk::RunOnUiThread(std::move(fn), false);
    }).detach();
}

bool SessionBusJoined(std::chrono::milliseconds wait)
{
    BusJoin& join = Join();
    std::unique_lock lock(join.lock);
    join.changed.wait_for(lock, wait, [&join] { return join.state != JoinState::Joining; });
    return join.state == JoinState::Joined || join.state == JoinState::NotAsked;
}

void WhenSessionBusJoined(std::function<void()> fn)
{
    BusJoin& join = Join();
    {
        std::lock_guard lock(join.lock);
        if (join.state == JoinState::Silent)
            return;
        if (join.state == JoinState::Joining) {
            join.waiting.push_back(std::move(fn));
            return;
        }
    }
    fn();
}
