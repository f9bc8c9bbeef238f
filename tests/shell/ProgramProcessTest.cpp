// The program as a real process in a temporary program folder: one instance, the working
// directory, the close path on SIGTERM, and a defective skin.
#include <gtest/gtest.h>

#include "common/EventLoopSupport.h"
#include "common/OtherUser.h"
#include "common/ProgramCopy.h"
#include "dui/UIDialogFolders.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace plenktest;

void ReplaceInFile(const fs::path& p, const std::string& from, const std::string& to)
{
    std::string text = ReadText(p);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(p, std::ios::trunc) << text;
}

// A copy of the built program and its resource tree in a folder of its own.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        name = "PlenkProc" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = fs::path(PLENK_BINARY_DIR) / "test-tmp" / name;
        if (!CopyBuiltProgram(dir, name))
            GTEST_SKIP() << "the program is not built";
        config = dir / "config";
    }
    void TearDown() override
    {
        for (pid_t p : running) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        if (!HasFailure())
            fs::remove_all(dir);
        if (!runtime.empty())
            fs::remove_all(runtime);
        runtime.clear();
    }
    fs::path Feature() const { return dir / "res" / "MouseVand" / "MouseA" / "Config" / "DeviceFeature.ini"; }

    // Starts the program with the working directory "/" (not its own folder).
    pid_t Start(const std::string& log, const char* argument = nullptr, std::vector<std::string> extra = {})
    {
        // the single-instance lock and socket of these runs stay among them (a short folder:
        // a socket path has room for about 100 bytes)
        if (runtime.empty()) {
            char tmpl[] = "/tmp/plenkrunXXXXXX";
            if (::mkdtemp(tmpl))
                runtime = tmpl;
        }
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + config.string(),
                                     "PLENK_DEBUG=1", "QT_QPA_PLATFORM=offscreen", "PLENK_DEVICE=sim"};
        env.insert(env.end(), extra.begin(), extra.end());
        const pid_t pid = SpawnProgram((dir / "plenk").string(), env, dir / log, "/", argument);
        EXPECT_GT(pid, 0);
        running.push_back(pid);
        return pid;
    }
    // The exit code, or -1 when the process did not end within the time.
    int WaitExit(pid_t pid, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(running, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (ready())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return ready();
    }

    std::string name;
    fs::path dir;
    fs::path config;
    std::string runtime;
    std::vector<pid_t> running;
};

TEST_F(ProgramFolder, SecondStartRestoresTheFirstAndBothEndCleanly)
{
    const fs::path autostart = config / "autostart" / (name + ".desktop");
    const pid_t first = Start("first.log");
    // Start-up is complete once the autostart entry has been refreshed.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(autostart); }, 30s)) << ReadText(dir / "first.log");
    EXPECT_NE(ReadText(autostart).find("Exec=\"" + (dir / "plenk").string() + "\""), std::string::npos);

    // The working directory is the program folder, whatever the start's was.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(first) + "/cwd"), fs::canonical(dir));

    const pid_t second = Start("second.log");
    EXPECT_EQ(WaitExit(second, 20s), 0) << ReadText(dir / "second.log");
    EXPECT_TRUE(WaitFor([&] { return ReadText(dir / "first.log").find("restored for a later start") != std::string::npos; }, 30s))
        << ReadText(dir / "first.log");
    EXPECT_EQ(WaitExit(first, 200ms), -1) << "the first instance keeps running";

    // SIGTERM closes the window through its close path: the configuration is written.
    const fs::path config = dir / "res" / "MouseVand" / "MouseA" / "Config" / "MouseConfig.json";
    fs::remove(config);
    ::kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first, 20s), 0) << ReadText(dir / "first.log");
    EXPECT_TRUE(fs::exists(config));

    // PLENK_DEBUG's lines are English, each ending its line.
    const std::string log = ReadText(dir / "first.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    for (size_t i = 0; i + 2 < log.size(); ++i) {
        const auto lead = static_cast<unsigned char>(log[i]);
        ASSERT_FALSE(lead >= 0xE3 && lead <= 0xE9 && (static_cast<unsigned char>(log[i + 1]) & 0xC0) == 0x80)
            << "a CJK character in: " << log.substr(log.rfind('\n', i) + 1, 80);
    }
}

TEST_F(ProgramFolder, SilentStartWaitsInTheTrayAndEndsOnSigterm)
{
    std::ofstream(dir / "res" / "Set.ini", std::ios::trunc)
        << "[Set]\nLanguage=1\nAutomaticallyOpenEn=1\nAutomaticallyHideEn=1\nSoftName=" << name << "\n";
    const pid_t pid = Start("silent.log", "-silent");
    ASSERT_TRUE(WaitFor([&] { return ReadText(dir / "silent.log").find("waits in the tray") != std::string::npos; }, 30s))
        << ReadText(dir / "silent.log");
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 20s), 0) << ReadText(dir / "silent.log");
}

TEST_F(ProgramFolder, SkinWithoutARequiredControlEndsWithAClearError)
{
    ReplaceInFile(dir / "res" / "res_black" / "MainWnd.xml", "name=\"tab_main\"", "name=\"tab_renamed\"");
    const pid_t pid = Start("defect.log");
    EXPECT_EQ(WaitExit(pid, 30s), 2);
    const std::string log = ReadText(dir / "defect.log");
    EXPECT_NE(log.find("tab_main"), std::string::npos) << log;
}

TEST_F(ProgramFolder, MissingSkinFileEndsWithAClearError)
{
    fs::remove(dir / "res" / "res_black" / "MainWnd.xml");
    const pid_t pid = Start("noskin.log");
    EXPECT_EQ(WaitExit(pid, 30s), 2);
    EXPECT_NE(ReadText(dir / "noskin.log").find("MainWnd.xml"), std::string::npos);
}

TEST_F(ProgramFolder, SignalWhileTheStartUpMessageBoxIsOpenEndsCleanly)
{
    // Without Home.json the window's start-up shows a message box (a nested loop); SIGTERM then
    // closes the window inside that loop. The start-up code must not go on with a destroyed
    // window (no device threads started on it) and the program ends with 0.
    fs::remove(dir / "res" / "res_black" / "Home" / "Home.json");
    const pid_t pid = Start("nohome.log");
    ASSERT_TRUE(WaitFor([&] { return ReadText(dir / "nohome.log").find("message box:") != std::string::npos; }, 30s))
        << ReadText(dir / "nohome.log");
    // The box is logged as it opens, from the window's loop: the signal's close is handled by
    // the box's loop, the first to run after it.
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 20s), 0) << ReadText(dir / "nohome.log");
    const std::string log = ReadText(dir / "nohome.log");
    EXPECT_EQ(log.find("reader thread"), std::string::npos) << "no reader started after the close\n" << log;
    EXPECT_EQ(log.find("ERROR: AddressSanitizer"), std::string::npos) << log;
}

TEST_F(ProgramFolder, StartUpFailuresNameTheFileAndTheReason)
{
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::vector<std::string> expected;   // in the message, in any order
    };
    const fs::path skin = dir / "res" / "res_black";
    const Case cases[] = {
        {"capability file missing", [&] { fs::remove(Feature()); },
         {"DeviceFeature.ini does not exist", "MainWnd.xml: the file does not exist"}},
        {"capability file without a skin folder", [&] { std::ofstream(Feature(), std::ios::trunc) << "[Init]\nMutexName=x\n"; },
         {"DeviceFeature.ini has no [Config] ResPath", "MainWnd.xml"}},
        {"message box file missing", [&] { fs::remove(skin / "msg2.xml"); }, {"it lacks msg2.xml"}},
        {"skin nested too deep", [&] {
             std::ofstream f(skin / "MainWnd.xml", std::ios::trunc);
             f << "<Window>";
             for (int i = 0; i < 40000; ++i)
                 f << "<VerticalLayout>";
             for (int i = 0; i < 40000; ++i)
                 f << "</VerticalLayout>";
             f << "</Window>";
         }, {"MainWnd.xml", "nested deeper than"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.damage();
        const pid_t pid = Start("fail.log");
        EXPECT_EQ(WaitExit(pid, 30s), 2);
        const std::string log = ReadText(dir / "fail.log");
        for (const std::string& e : c.expected)
            EXPECT_NE(log.find(e), std::string::npos) << e << "\n" << log;
    }
}

TEST_F(ProgramFolder, AStartJustAfterTheLastCopyClosesRuns)
{
    // Each round closes the running copy with SIGTERM and starts the next one at once or a
    // moment later: the closing copy restores nothing, and the new one runs once it has ended.
    const fs::path autostart = config / "autostart" / (name + ".desktop");
    pid_t current = Start("run0.log");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(autostart); }, 30s)) << ReadText(dir / "run0.log");
    const std::chrono::milliseconds delays[] = {0ms, 0ms, 100ms, 400ms};
    int round = 0;
    for (const auto delay : delays) {
        ++round;
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string log = "run" + std::to_string(round) + ".log";
        ::kill(current, SIGTERM);
        std::this_thread::sleep_for(delay);
        const pid_t next = Start(log);
        EXPECT_EQ(WaitExit(current, 20s), 0);
        // The new copy runs with its window (its reader of the mouse is started): a later start
        // restores it and ends.
        ASSERT_TRUE(WaitFor([&] { return ReadText(dir / log).find("reader thread for device") != std::string::npos; }, 30s))
            << ReadText(dir / log);
        const pid_t probe = Start("probe.log");
        EXPECT_EQ(WaitExit(probe, 40s), 0) << ReadText(dir / "probe.log");
        EXPECT_TRUE(WaitFor([&] { return ReadText(dir / log).find("restored for a later start") != std::string::npos; }, 30s))
            << ReadText(dir / log);
        ASSERT_EQ(WaitExit(next, 0ms), -1) << "the new copy keeps running\n" << ReadText(dir / log);
        current = next;
    }
    ::kill(current, SIGTERM);
    EXPECT_EQ(WaitExit(current, 20s), 0);
}

TEST_F(ProgramFolder, AFifoInPlaceOfAResourceFileNeverHoldsTheStart)
{
    struct Case {
        const char* what;
        fs::path file;
        int exitCode;        // -1: the program runs
        std::string expected; // in the log
    };
    const Case cases[] = {
        {"language file", dir / "res" / "Language" / "lan_en.ini", -1, "lan_en.ini cannot be read: it is not a regular file"},
        {"skin image", dir / "res" / "res_black" / "Home" / "home_bk.png", -1, ""},
        {"fixed capability file", Feature(), 2, "DeviceFeature.ini cannot be read: it is not a regular file"},
        {"main skin file", dir / "res" / "res_black" / "MainWnd.xml", 2, "MainWnd.xml"},
    };
    const fs::path autostart = config / "autostart" / (name + ".desktop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        fs::remove(c.file);
        ASSERT_EQ(::mkfifo(c.file.c_str(), 0644), 0) << c.file;
        const pid_t pid = Start("fifo.log");
        if (c.exitCode < 0) {
            ASSERT_TRUE(WaitFor([&] { return fs::exists(autostart); }, 30s)) << "the start is not held\n" << ReadText(dir / "fifo.log");
            ::kill(pid, SIGTERM);
            EXPECT_EQ(WaitExit(pid, 20s), 0);
        } else {
            EXPECT_EQ(WaitExit(pid, 30s), c.exitCode);
        }
        const std::string log = ReadText(dir / "fifo.log");
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
        struct stat st {};
        EXPECT_TRUE(::lstat(c.file.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "taken as unreadable, never as missing: left as it is";
    }
}

TEST_F(ProgramFolder, InstalledWithAReadOnlyHomeFindsTheMouseAndSaysWhereNothingIsSaved)
{
    if (!CanChangeUser())
        GTEST_SKIP() << "changing the user needs root";
    // The program folder and the home folder belong to root: the user can write neither.
    const uid_t uid = SpareUid(2);
    const fs::path home = dir / "home";
    fs::create_directories(home);
    char tmpl[] = "/tmp/plenkroXXXXXX"; // a short folder: a socket path has room for about 100 bytes
    ASSERT_TRUE(::mkdtemp(tmpl));
    runtime = tmpl;   // removed with the fixture
    ASSERT_EQ(::chown(runtime.c_str(), uid, uid), 0);
    fs::remove_all(dir / "res" / "Home" / "Icons" / "Ndevice.json"); // nothing unpacked by an earlier run
    const pid_t pid = SpawnProgramAs(uid, (dir / "plenk").string(),
                                     {"HOME=" + home.string(), "XDG_DATA_HOME=", "XDG_CONFIG_HOME=",
                                      "XDG_RUNTIME_DIR=" + runtime, "PLENK_DEBUG=1",
                                      "QT_QPA_PLATFORM=offscreen", "PLENK_DEVICE=sim"},
                                     dir / "readonly.log", "/");
    ASSERT_GT(pid, 0);
    running.push_back(pid);
    const std::string userFolder = (home / ".local" / "share" / "plenk").string();
    EXPECT_TRUE(WaitFor([&] { return ReadText(dir / "readonly.log").find("folder message: ") != std::string::npos; }, 30s))
        << ReadText(dir / "readonly.log");
    // the mouse is found: its reader runs
    EXPECT_TRUE(WaitFor([&] { return ReadText(dir / "readonly.log").find("reader thread for device") != std::string::npos; }, 20s))
        << ReadText(dir / "readonly.log");
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 20s), 0);
    const std::string log = ReadText(dir / "readonly.log");
    const size_t at = log.find("folder message: ");
    ASSERT_NE(at, std::string::npos);
    const std::string shown = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(shown.find("The folder for your settings, " + userFolder + ", cannot be written"), std::string::npos) << shown;
    EXPECT_FALSE(fs::exists(dir / "res" / "Home" / "Icons" / "Ndevice.json"));
}

} // namespace

// A session bus that takes the connection and never answers (a stopped bus daemon), on a machine
// of one processor, where the toolkit's thread pool has one thread: the window comes up and
// answers a later start all the same. Without a bus, none is started.
TEST_F(ProgramFolder, ASilentOrMissingSessionBusNeverHoldsTheWindow)
{
    const fs::path socketPath = dir / "silent-bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 16), 0); // connections wait in the queue, never taken

    // The program inherits the spawning thread's processors: one.
    cpu_set_t before, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &before)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const std::vector<std::string> bus{"DBUS_SESSION_BUS_ADDRESS=unix:path=" + socketPath.string()};
    const pid_t first = Start("first.log", nullptr, bus);
    ::sched_setaffinity(0, sizeof before, &before);

    EXPECT_TRUE(WaitFor([&] { return ReadText(dir / "first.log").find("window mapped") != std::string::npos; }, 30s))
        << ReadText(dir / "first.log");
    const pid_t second = Start("second.log", nullptr, bus);
    EXPECT_EQ(WaitExit(second, 20s), 0) << ReadText(dir / "second.log");
    EXPECT_TRUE(WaitFor(
        [&] { return ReadText(dir / "first.log").find("restored for a later start") != std::string::npos; }, 30s))
        << ReadText(dir / "first.log");
    EXPECT_TRUE(
        WaitFor([&] { return ReadText(dir / "first.log").find("session bus: no answer") != std::string::npos; }, 30s))
        << ReadText(dir / "first.log");
    EXPECT_TRUE(fs::exists(config / "autostart" / (name + ".desktop")));
    ::kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first, 20s), 0) << ReadText(dir / "first.log");
    ::close(listener);

    // No bus at all, and a display the bus library could start one for: none is started.
    // (Start-up is complete once the autostart entry has been refreshed.)
    const fs::path autostart = config / "autostart" / (name + ".desktop");
    fs::remove(autostart);
    const pid_t alone = Start("nobus.log", nullptr, {"DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=:97"});
    EXPECT_TRUE(WaitFor([&] { return fs::exists(autostart); }, 30s)) << ReadText(dir / "nobus.log");
    EXPECT_NE(ReadText(dir / "nobus.log").find("window mapped"), std::string::npos) << ReadText(dir / "nobus.log");
    EXPECT_NE(ReadText(dir / "nobus.log").find("session bus: none to join; none is started"), std::string::npos)
        << ReadText(dir / "nobus.log");
    ::kill(alone, SIGTERM);
    EXPECT_EQ(WaitExit(alone, 20s), 0) << ReadText(dir / "nobus.log");
}

// Folders of the file dialogs left in memory by a run that was killed go at the next start; those
// of a program still running and other users' folders stay.
TEST_F(ProgramFolder, AStartRemovesItsUsersStaleDialogFolders)
{
    // the runtime folder of the runs
    char tmpl[] = "/tmp/plenkrunXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    runtime = tmpl;
    const fs::path run = runtime;
    fs::create_directories(run / "plenk-dialog-kill01");
    std::ofstream(run / "plenk-dialog-kill01" / "owner"); // its program is gone
    std::ofstream(run / "plenk-dialog-kill01" / "QtProject.conf") << "[FileDialog]\n";
    fs::create_directories(run / "plenk-dialog-older2"); // made before the lock was held
    fs::create_directories(run / "not-a-dialog");
    // A program still running: this one, with a folder made as the file dialogs make theirs.
    std::unique_ptr<DialogFolder> live = DialogFolder::Make(runtime);
    ASSERT_NE(live, nullptr);
    // The shared memory folder holds every user's: this user's stale one goes, another user's stays.
    const fs::path shm = "/dev/shm";
    const fs::path mineShm = shm / ("plenk-dialog-t" + std::to_string(::getpid()));
    const fs::path otherShm = shm / ("plenk-dialog-u" + std::to_string(::getpid()));
    ASSERT_TRUE(fs::create_directories(mineShm));
    const bool otherUser = CanChangeUser();
    if (otherUser) {
        fs::create_directories(otherShm);
        ASSERT_EQ(::chown(otherShm.c_str(), SpareUid(), SpareUid()), 0);
    }
    // A folder that is a link to this user's is no folder of the program's.
    fs::create_directory_symlink(run / "not-a-dialog", run / "plenk-dialog-link");

    const pid_t pid = Start("stale.log");
    const fs::path autostart = config / "autostart" / (name + ".desktop");
    EXPECT_TRUE(WaitFor([&] { return fs::exists(autostart); }, 30s)) << ReadText(dir / "stale.log");
    EXPECT_FALSE(fs::exists(run / "plenk-dialog-kill01"));
    EXPECT_FALSE(fs::exists(run / "plenk-dialog-older2"));
    EXPECT_FALSE(fs::exists(mineShm));
    EXPECT_TRUE(fs::exists(live->Path()));
    EXPECT_TRUE(fs::exists(fs::path(live->Path()) / "owner"));
    EXPECT_TRUE(fs::exists(run / "not-a-dialog"));
    EXPECT_TRUE(fs::is_symlink(run / "plenk-dialog-link"));
    if (otherUser)
        EXPECT_TRUE(fs::exists(otherShm));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 20s), 0) << ReadText(dir / "stale.log");

    // The folder goes with the program that made it.
    const std::string livePath = live->Path();
    live.reset();
    EXPECT_FALSE(fs::exists(livePath));
    std::error_code ec;
    fs::remove_all(otherShm, ec);
    fs::remove_all(mineShm, ec);
}
