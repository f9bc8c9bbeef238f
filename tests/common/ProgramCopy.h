#pragma once
// The built program as a process of its own: a copy of it and its resource tree in a folder
// (with its own single-instance name and autostart entry), started with a chosen environment.
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/EventLoopSupport.h"
#include "platform/win/Files.h"
#include "platform/win/Paths.h"
#include "platform/win/UserData.h"
#include "platform/win/Utf.h"

extern char** environ;

namespace plenktest {

inline std::filesystem::path BuiltProgramFolder() { return std::filesystem::path(PLENK_BINARY_DIR) / "bin"; }

// A program folder of the test's own: the built resource tree copied into a fresh temporary
// folder that becomes the working directory, so that what a window writes (the model's
// configuration, Set.ini) never reaches the build tree or a test running beside it.
inline std::filesystem::path EnterResourceCopy(const std::string& tag)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("plenk-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(BuiltProgramFolder() / "res", dir / "res", fs::copy_options::recursive);
    plenk::SetCurrentDirectory(plenk::FromUtf8(dir.string()));
    plenk::UseProgramFolder(plenk::FromUtf8(dir.string()));
    return dir;
}

// Ends EnterResourceCopy: the program folder is the executable's again and the copy goes.
inline void LeaveResourceCopy(const std::filesystem::path& dir)
{
    plenk::UseProgramFolder(L"");
    plenk::FlushFileWrites(); // the queued saves land before their folder goes
    if (!dir.empty())
        std::filesystem::remove_all(dir);
}

// Copies the built program (a hard link where possible) and its resource tree into dir; the
// copy's single-instance name and autostart entry are name. False when the program is not built.
inline bool CopyBuiltProgram(const std::filesystem::path& dir, const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path bin = BuiltProgramFolder();
    if (!fs::exists(bin / "plenk"))
        return false;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::error_code ec;
    fs::create_hard_link(bin / "plenk", dir / "plenk", ec);
    if (ec)
        fs::copy_file(bin / "plenk", dir / "plenk");
    fs::copy(bin / "res", dir / "res", fs::copy_options::recursive);
    const fs::path feature = dir / "res" / "MouseVand" / "MouseA" / "Config" / "DeviceFeature.ini";
    std::string text = ReadText(feature);
    const std::string from = "MutexName=PlenkM1ConfigTool";
    if (const size_t at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), "MutexName=" + name);
    std::ofstream(feature, std::ios::trunc) << text;
    std::ofstream(dir / "res" / "Set.ini", std::ios::trunc)
        << "[Set]\nLanguage=1\nAutomaticallyOpenEn=1\nAutomaticallyHideEn=0\nSoftName=" << name << "\n";
    return true;
}

// This process's environment, where the variables of extra (NAME=value) replace those of the
// same name and the variables named in without are left out.
inline std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra,
                                                  const std::vector<std::string>& without = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || v.rfind(x.substr(0, x.find('=') + 1), 0) == 0;
        for (const std::string& name : without)
            replaced = replaced || v.rfind(name + "=", 0) == 0;
        if (!replaced)
            env.push_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The null-ended list of pointers execve and posix_spawn take for arguments or an environment,
// into strings (which outlive it).
inline std::vector<char*> NullEndedPointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& v : strings)
        pointers.push_back(v.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts program with this process's environment, where the variables of extra (NAME=value)
// replace those of the same name; standard output goes nowhere, standard error to log; cwd
// (when not empty) is its working directory. Returns the process id, or -1.
inline pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& extra,
                          const std::filesystem::path& log, const char* cwd = nullptr,
                          const char* argument = nullptr)
{
    std::vector<std::string> env = MergedEnvironment(extra);
    std::vector<char*> envp = NullEndedPointers(env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (cwd)
        posix_spawn_file_actions_addchdir_np(&fa, cwd);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// SpawnProgram as another user (uid, and the group of the same number): for root only. The log
// is made by the caller's user and opened before the user changes.
inline pid_t SpawnProgramAs(uid_t uid, const std::string& program, const std::vector<std::string>& extra,
                            const std::filesystem::path& log, const char* cwd)
{
    std::vector<std::string> env = MergedEnvironment(extra);
    std::vector<char*> envp = NullEndedPointers(env);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (logFd < 0 || nullFd < 0)
        return -1;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // only async-signal-safe calls from here on
        if (::dup2(logFd, 2) < 0 || ::dup2(nullFd, 1) < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0
            || ::setuid(uid) != 0 || (cwd && ::chdir(cwd) != 0))
            ::_exit(127);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(logFd);
    ::close(nullFd);
    return pid;
}

} // namespace plenktest
