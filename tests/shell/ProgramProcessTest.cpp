// The program as a real process in a temporary program folder: one instance, the working
// directory, the close path on SIGTERM, and a defective skin.
#include <gtest/gtest.h>

#include "common/EventLoopSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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
        const fs::path bin = fs::path(PLENK_BINARY_DIR) / "bin";
        if (!fs::exists(bin / "plenk"))
            GTEST_SKIP() << "the program is not built";
        name = "PlenkProc" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = fs::path(PLENK_BINARY_DIR) / "test-tmp" / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::error_code ec;
        fs::create_hard_link(bin / "plenk", dir / "plenk", ec);
        if (ec)
            fs::copy_file(bin / "plenk", dir / "plenk");
        fs::copy(bin / "res", dir / "res", fs::copy_options::recursive);
        ReplaceInFile(Feature(), "MutexName=PlenkM1ConfigTool", "MutexName=" + name);
        std::ofstream(dir / "res" / "Set.ini", std::ios::trunc)
            << "[Set]\nLanguage=1\nAutomaticallyOpenEn=1\nAutomaticallyHideEn=0\nSoftName=" << name << "\n";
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
    }
    fs::path Feature() const { return dir / "res" / "MouseVand" / "MouseA" / "Config" / "DeviceFeature.ini"; }

    // Starts the program with the working directory "/" (not its own folder).
    pid_t Start(const std::string& log, const char* argument = nullptr)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("XDG_CONFIG_HOME=", 0) && v.rfind("PLENK_DEBUG=", 0) && v.rfind("QT_QPA_PLATFORM=", 0))
                env.push_back(v);
        }
        env.push_back("XDG_CONFIG_HOME=" + config.string());
        env.push_back("PLENK_DEBUG=1");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("PLENK_DEVICE=sim");
        std::vector<char*> envp;
        for (auto& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, (dir / log).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&fa, "/");
        const std::string program = (dir / "plenk").string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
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
    EXPECT_TRUE(WaitFor([&] { return ReadText(dir / "first.log").find("restored for a later start") != std::string::npos; }, 10s))
        << ReadText(dir / "first.log");
    EXPECT_EQ(WaitExit(first, 200ms), -1) << "the first instance keeps running";

    // SIGTERM closes the window through its close path: the configuration is written.
    const fs::path config = dir / "res" / "MouseVand" / "MouseA" / "Config" / "MouseConfig.json";
    fs::remove(config);
    ::kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first, 20s), 0) << ReadText(dir / "first.log");
    EXPECT_TRUE(fs::exists(config));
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

} // namespace
