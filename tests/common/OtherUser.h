#pragma once
// Code run as an unprivileged user of no account, in a child process: for what another user's
// folders and unwritable folders do to the program. Root runs everything anywhere, so only a
// process that is root can change its user; tests skip elsewhere.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace plenktest {

inline bool CanChangeUser() { return ::geteuid() == 0; }

// A user id of no account, distinct per test process so that tests running beside each other
// never share a user; k picks one of a few.
inline uid_t SpareUid(int k = 0) { return static_cast<uid_t>(40000 + (::getpid() % 5000) * 4 + k); }

// Runs body in a forked child as uid (with the group of the same number and no other groups).
// Returns body's failure text: empty when it passed.
inline std::string RunAsUser(uid_t uid, const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "no child process";
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string failure;
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            failure = "the user cannot be changed";
        else
            failure = body();
        (void)!::write(pipeFds[1], failure.data(), failure.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string failure;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        failure.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failure += " (the child process ended abnormally)";
    return failure;
}

} // namespace plenktest
