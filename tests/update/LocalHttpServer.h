#pragma once
// A small HTTP server for the tests, on 127.0.0.1 only: each connection's request is read up to
// its header end (bounded in size and time) and answered from a table the test gives.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenktest {

struct HttpReply {
    std::string raw;       // the bytes sent back (status line, headers, body)
    bool hang = false;     // send nothing and keep the connection open until the server stops
    // When not 0: the head goes at once, then the body in pieces of this many bytes, one every
    // dripEveryMs, until it is sent, the client goes or the server stops.
    size_t dripBytes = 0;
    int dripEveryMs = 0;
};

inline HttpReply Reply(int status, const std::string& body, const std::string& extraHeaders = {})
{
    return {"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body,
            false};
}

// Announces length bytes but sends only the first part of body, then closes.
inline HttpReply CutReply(size_t announced, const std::string& body)
{
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n" + body,
            false};
}

class LocalHttpServer {
public:
    using Handler = std::function<HttpReply(const std::string& path)>;

    explicit LocalHttpServer(Handler handler)
        : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 8) != 0)
            return;
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LocalHttpServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<std::string> Paths() const
    {
        std::lock_guard l(m_lock);
        return m_paths;
    }

private:
    static constexpr size_t kMaxRequest = 8192;
    static constexpr int kMaxConnections = 32;

    bool WaitReadable(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    void Serve()
    {
        for (int served = 0; served < kMaxConnections && !m_stop;) {
            if (!WaitReadable(m_listen, 20))
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++served;
            Answer(fd);
            ::close(fd);
        }
    }

    void Answer(int fd)
    {
        std::string request;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest &&
               std::chrono::steady_clock::now() < deadline && !m_stop) {
            if (!WaitReadable(fd, 20))
                continue;
            char buf[1024];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, static_cast<size_t>(n));
        }
        // "GET <path> HTTP/1.1"
        const size_t a = request.find(' ');
        const size_t b = a == std::string::npos ? a : request.find(' ', a + 1);
        const std::string path = b == std::string::npos ? std::string() : request.substr(a + 1, b - a - 1);
        {
            std::lock_guard l(m_lock);
            m_paths.push_back(path);
        }
        const HttpReply reply = m_handler(path);
        if (reply.hang) {
            while (!m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        const size_t head = reply.dripBytes ? reply.raw.find("\r\n\r\n") + 4 : reply.raw.size();
        if (!SendAll(fd, reply.raw.data(), head))
            return;
        for (size_t at = head; at < reply.raw.size() && !m_stop; at += reply.dripBytes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.dripEveryMs));
            if (!SendAll(fd, reply.raw.data() + at, std::min(reply.dripBytes, reply.raw.size() - at)))
                return;
        }
        ::shutdown(fd, SHUT_WR);
        // Let the client read to the end before the socket closes.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        char sink[256];
        while (std::chrono::steady_clock::now() < end && WaitReadable(fd, 20) && ::recv(fd, sink, sizeof sink, 0) > 0) {
        }
    }

    static bool SendAll(int fd, const char* data, size_t size)
    {
        for (size_t sent = 0; sent < size;) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<std::string> m_paths;
};

// A 200 answer of body that arrives piece by piece: bytes every ms.
inline HttpReply DripReply(const std::string& body, size_t bytes, int everyMs)
{
    HttpReply reply = Reply(200, body);
    reply.dripBytes = bytes;
    reply.dripEveryMs = everyMs;
    return reply;
}

// A port on 127.0.0.1 where nothing listens (bound, then closed).
inline int RefusingPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace plenktest
