// The single-instance lock in folders that other users made: a folder that is not this user's
// own and private is never used, and the program still finds its running instance.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/OtherUser.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;

namespace {

using namespace plenktest;

const std::wstring kName = L"PlenkLockTest";

std::string Owned(const std::string& dir, uid_t uid, fs::perms mode)
{
    fs::create_directories(dir);
    if (::chown(dir.c_str(), uid, uid) != 0)
        return "cannot chown " + dir;
    fs::permissions(dir, mode);
    return {};
}

// The files a folder holds after a start left them; used to check where the lock went.
std::string Describe(const std::string& dir)
{
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return dir + " (none)";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return dir + " uid " + std::to_string(st.st_uid) + " mode " + mode;
}

class LockFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CanChangeUser())
            GTEST_SKIP() << "changing the user needs root";
        uid = SpareUid(0);
        other = SpareUid(1);
        preferred = "/tmp/plenk-" + std::to_string(uid);
        Clean();
    }
    void TearDown() override
    {
        for (int fd : held)
            ::close(fd);
        held.clear();
        Clean();
    }
    void Clean()
    {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/tmp", ec)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("plenk-" + std::to_string(uid), 0) == 0)
                fs::remove_all(e.path(), ec);
        }
    }
    // Another user holds the lock of kName in dir, as a running copy of theirs would.
    void HoldLockIn(const std::string& dir)
    {
        const std::string path = dir + "/plenk-" + plenk::ToUtf8(kName) + ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
    }

    uid_t uid = 0;
    uid_t other = 0;
    std::string preferred;
    std::vector<int> held;
};

// What a start of this user must get: the lock, in a private folder of its own, and a second start
// must find it there.
std::string ExpectPrivateLockAndOneInstance(const std::function<std::string(const std::string&)>& checkFolder)
{
    bool running = true;
    auto first = plenk::SingleInstance::Acquire(kName, &running);
    if (!first || running)
        return "the first start does not run";
    const std::string folder = first->Folder();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
        return "the lock folder is not private: " + Describe(folder);
    if (std::string f = checkFolder(folder); !f.empty())
        return f;
    if (plenk::SingleInstance::LockPath(kName).rfind(folder + "/", 0) != 0)
        return "a later start looks elsewhere: " + plenk::SingleInstance::LockPath(kName);
    bool again = false;
    if (plenk::SingleInstance::Acquire(kName, &again) || !again)
        return "a second start runs as well";
    std::atomic<int> restores {0};
    if (!first->Listen([&] { ++restores; }) || !plenk::SingleInstance::AskToRestore(kName) || restores != 1)
        return "a second start cannot reach the first";
    return {};
}

TEST_F(LockFolders, FoldersOfOtherUsersOrOpenToOthersAreRefused)
{
    const std::string target = preferred + "-target";
    struct Case {
        const char* what;
        std::function<std::string()> prepare;     // as root
        const char* runtime;                      // XDG_RUNTIME_DIR of the start, or null
        bool preferredUsed;                       // /tmp/plenk-<uid> is the lock folder
    };
    const Case cases[] = {
        {"another user's folder, open to all, with its lock held",
         [&] {
             std::string f = Owned(preferred, other, fs::perms::all);
             HoldLockIn(preferred);
             // a folder with the name of a fallback folder, made by that user, is no help either
             const std::string decoy = preferred + ".AAAAAA";
             f += Owned(decoy, other, fs::perms::all);
             HoldLockIn(decoy);
             return f;
         },
         nullptr, false},
        {"a link to a private folder of this user",
         [&] {
             std::string f = Owned(target, uid, fs::perms::owner_all);
             fs::create_directory_symlink(target, preferred);
             return f;
         },
         nullptr, false},
        {"this user's folder that others may enter", [&] { return Owned(preferred, uid, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec); },
         nullptr, false},
        {"this user's private folder", [&] { return Owned(preferred, uid, fs::perms::owner_all); }, nullptr, true},
        {"a runtime folder of another user", [&] { return Owned(target, other, fs::perms::owner_all); }, "target", true},
        {"a runtime folder open to all", [&] { return Owned(target, uid, fs::perms::all); }, "target", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        const std::string prepared = c.prepare();
        ASSERT_EQ(prepared, "");
        const std::string failure = RunAsUser(uid, [&] {
            if (c.runtime)
                ::setenv("XDG_RUNTIME_DIR", target.c_str(), 1);
            else
                ::unsetenv("XDG_RUNTIME_DIR");
            return ExpectPrivateLockAndOneInstance([&](const std::string& folder) -> std::string {
                if (c.preferredUsed != (folder == preferred))
                    return "the lock is in " + folder;
                if (folder == target || folder.rfind(preferred + ".AAAAAA", 0) == 0)
                    return "the lock is in a refused folder " + folder;
                return {};
            });
        });
        EXPECT_EQ(failure, "");
    }
}

TEST_F(LockFolders, LaterStartsMeetInTheFirstPrivateFolderOfTheirOwn)
{
    // Two private folders of this user's own making (of two earlier runs) and a refused usual one:
    // every start takes the first in name order.
    ASSERT_EQ(Owned(preferred, other, fs::perms::all), "");
    ASSERT_EQ(Owned(preferred + ".bbbbbb", uid, fs::perms::owner_all), "");
    ASSERT_EQ(Owned(preferred + ".BBBBBB", uid, fs::perms::owner_all), "");
    const std::string failure = RunAsUser(uid, [&] {
        ::unsetenv("XDG_RUNTIME_DIR");
        return ExpectPrivateLockAndOneInstance([&](const std::string& folder) -> std::string {
            return folder == preferred + ".BBBBBB" ? std::string() : "the lock is in " + folder;
        });
    });
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(fs::exists(preferred + ".bbbbbb/plenk-" + plenk::ToUtf8(kName) + ".lock"));
}

TEST_F(LockFolders, ARunningCopyIsFoundAfterTheRefusedFolderIsRemovedAndMadeAfresh)
{
    // Another user's /tmp/plenk-<uid>, open to all, sends the first start to a private folder of
    // its own. That user then removes the folder: the next start makes a fresh private one, and
    // must still find the copy that runs.
    ASSERT_EQ(Owned(preferred, other, fs::perms::all), "");
    int ready[2];
    int removed[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(removed), 0);
    // That other user, in a process of its own: the test stays single-threaded, so the copies
    // forked below may start threads of their own (the thread sanitizer refuses that otherwise).
    const pid_t remover = ::fork();
    ASSERT_GE(remover, 0);
    if (remover == 0) {
        ::close(ready[1]);
        ::close(removed[0]);
        char b = 0;
        if (::read(ready[0], &b, 1) != 1)
            ::_exit(1);
        std::error_code ec;
        fs::remove_all(preferred, ec);
        (void)!::write(removed[1], "d", 1);
        ::_exit(ec ? 1 : 0);
    }
    const std::string failure = RunAsUser(uid, [&]() -> std::string {
        ::unsetenv("XDG_RUNTIME_DIR");
        bool running = true;
        auto first = plenk::SingleInstance::Acquire(kName, &running);
        (void)!::write(ready[1], "r", 1);
        char b;
        (void)!::read(removed[0], &b, 1);
        if (!first || running)
            return "the first start does not run";
        if (first->Folder() == preferred)
            return "the first start took the refused folder";
        std::atomic<int> restores {0};
        if (!first->Listen([&] { ++restores; }))
            return "the first start does not listen";
        // Once with no folder in the usual place, once with a fresh private one there.
        for (int start = 0; start < 2; ++start) {
            if (start == 1 && ::mkdir(preferred.c_str(), 0700) != 0)
                return "no fresh folder: " + Describe(preferred);
            bool again = false;
            if (plenk::SingleInstance::Acquire(kName, &again) || !again)
                return "a later start runs as a second copy (start " + std::to_string(start) + ")";
        }
        if (plenk::SingleInstance::LockPath(kName).rfind(first->Folder() + "/", 0) != 0)
            return "a later start looks elsewhere: " + plenk::SingleInstance::LockPath(kName);
        if (!plenk::SingleInstance::AskToRestore(kName) || restores != 1)
            return "a later start cannot reach the running copy";
        return {};
    });
    for (int fd : {ready[0], ready[1], removed[0], removed[1]})
        ::close(fd);   // a copy that ended early leaves the remover reading an end of file
    int status = 0;
    ASSERT_EQ(::waitpid(remover, &status, 0), remover);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user removed the folder";
    EXPECT_EQ(failure, "");
}

} // namespace
