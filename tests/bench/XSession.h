#pragma once
// A desktop of the benchmark's own: an X server (Xvfb) on a free display, a window manager
// (matchbox-window-manager) and a notification area (trayer), as a user's session has them.
// The programs measured run on it with the xcb platform.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plenkbench {

class XSession {
public:
    XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession() { Stop(); }

    // Starts the server, the window manager and the notification area; false (with the reason
    // in Why) when one of them is missing or does not start.
    bool Start()
    {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/matchbox-window-manager", "/usr/bin/trayer"})
            if (::access(tool, X_OK) != 0) {
                m_why = std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
                return false;
            }
        int fds[2];
        if (::pipe(fds) != 0)
            return Fail("no pipe");
        const std::string fd = std::to_string(fds[1]);
        m_server = Spawn({"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, fds[0]);
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (m_server < 0 || number.empty())
            return Fail("Xvfb did not start");
        m_display = ":" + number;
        m_wm = Spawn({"/usr/bin/matchbox-window-manager", "-use_titlebar", "no"});
        m_tray = Spawn({"/usr/bin/trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request"});
        if (m_wm < 0 || m_tray < 0)
            return Fail("the window manager or the notification area did not start");
        // Both are ready once they answer the server: a moment is enough, they are small.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return true;
    }
    const std::string& Display() const { return m_display; }
    const std::string& Why() const { return m_why; }
    // The variables a program needs to run on this desktop.
    std::vector<std::string> Environment() const { return {"DISPLAY=" + m_display, "QT_QPA_PLATFORM=xcb"}; }
    // Makes the session's display, and the simulated mouse, this process's own: for a benchmark
    // that runs the program's window in itself.
    void UseHere() const
    {
        for (const std::string& v : Environment()) {
            const size_t eq = v.find('=');
            setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
        }
        setenv("PLENK_DEVICE", "sim", 1);
    }

    void Stop()
    {
        for (pid_t* p : {&m_tray, &m_wm, &m_server})
            if (*p > 0) {
                ::kill(*p, SIGTERM);
                ::waitpid(*p, nullptr, 0);
                *p = -1;
            }
    }

private:
    bool Fail(const char* why)
    {
        m_why = why;
        Stop();
        return false;
    }
    // Starts a tool with output to nowhere; closeInChild is a descriptor the tool must not hold.
    pid_t Spawn(const std::vector<std::string>& argv, int closeInChild = -1)
    {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        if (closeInChild >= 0)
            ::close(closeInChild);
        if (!m_display.empty())
            ::setenv("DISPLAY", m_display.c_str(), 1);
        std::FILE* null = std::fopen("/dev/null", "w");
        if (null) {
            ::dup2(::fileno(null), 1);
            ::dup2(::fileno(null), 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }

    std::string m_display;
    std::string m_why;
    pid_t m_server = -1;
    pid_t m_wm = -1;
    pid_t m_tray = -1;
};

} // namespace plenkbench
