#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/win/Paths.h"
#include "platform/win/UserData.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Moves a file's modification time, as a later package version or a later edit would.
void Touch(const fs::path& p, long secondsAgo)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

class UserCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("plenk-usercopy-" + std::to_string(::getpid()));
        fs::remove_all(root);
        install = root / "install";
        user = root / "user";
        WriteFile(install / "res" / "Set.ini", "[Set]\nLanguage=1\n");
        WriteFile(install / "res" / "MouseVand" / "MouseA" / "Config" / "MouseConfig.json", "{}\n");
        WriteFile(install / "res" / "Home" / "Icons" / "Catalog.ini", "[Archive]\n");
        Touch(install / "res" / "Set.ini", 1000);
        Touch(install / "res" / "MouseVand" / "MouseA" / "Config" / "MouseConfig.json", 1000);
    }
    void TearDown() override { fs::remove_all(root); }

    plenk::UserCopyResult Sync()
    {
        return plenk::SyncUserCopy(plenk::FromUtf8(install.string()), plenk::FromUtf8(user.string()));
    }

    fs::path root, install, user;
};

} // namespace

TEST_F(UserCopy, FirstStartCopiesEverythingAndLaterStartsKeepIt)
{
    const auto first = Sync();
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.copied, 3);
    EXPECT_EQ(ReadFile(user / "res" / "Set.ini"), "[Set]\nLanguage=1\n");
    EXPECT_TRUE(fs::is_regular_file(user / "res" / "Home" / "Icons" / "Catalog.ini"));

    const auto second = Sync();
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.copied, 0);
    EXPECT_EQ(second.refreshed, 0);
    EXPECT_EQ(second.kept, 3);
    // Nothing of ours is left behind.
    for (const auto& e : fs::recursive_directory_iterator(user))
        EXPECT_EQ(e.path().string().find(".plenk-tmp"), std::string::npos) << e.path();
}

TEST_F(UserCopy, ChangedFilesAreKeptMissingOnesReturnUntouchedOnesFollowTheInstall)
{
    ASSERT_TRUE(Sync().ok);
    const fs::path userSet = user / "res" / "Set.ini";
    const fs::path userConfig = user / "res" / "MouseVand" / "MouseA" / "Config" / "MouseConfig.json";
    const fs::path userCatalog = user / "res" / "Home" / "Icons" / "Catalog.ini";

    WriteFile(userConfig, "{\"mine\": 1}\n");   // the user's own configuration
    fs::remove(userCatalog);                      // lost from the copy

    // A newer installed version of every file.
    WriteFile(install / "res" / "Set.ini", "[Set]\nLanguage=2\n");
    WriteFile(install / "res" / "MouseVand" / "MouseA" / "Config" / "MouseConfig.json", "{\"new\": 1}\n");
    Touch(install / "res" / "Set.ini", 10);
    Touch(install / "res" / "MouseVand" / "MouseA" / "Config" / "MouseConfig.json", 10);

    const auto r = Sync();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(r.refreshed, 1);
    EXPECT_EQ(r.kept, 1);
    EXPECT_EQ(ReadFile(userConfig), "{\"mine\": 1}\n");
    EXPECT_EQ(ReadFile(userSet), "[Set]\nLanguage=2\n");
    EXPECT_TRUE(fs::is_regular_file(userCatalog));

    // An edit the user makes after a refresh is kept through the next installed version too.
    WriteFile(userSet, "[Set]\nLanguage=7\n");
    WriteFile(install / "res" / "Set.ini", "[Set]\nLanguage=3\n");
    Touch(install / "res" / "Set.ini", 5);
    ASSERT_TRUE(Sync().ok);
    EXPECT_EQ(ReadFile(userSet), "[Set]\nLanguage=7\n");
}

TEST_F(UserCopy, LinksInTheInstallAreNotFollowed)
{
    WriteFile(root / "outside.txt", "secret");
    fs::create_symlink(root / "outside.txt", install / "res" / "link.txt");
    const auto r = Sync();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(user / "res" / "link.txt")));
}

TEST_F(UserCopy, AMissingInstallOrAnUnusableUserFolderIsAnError)
{
    fs::remove_all(install / "res");
    EXPECT_FALSE(Sync().ok);

    SetUp();
    WriteFile(user, "a file where the folder belongs");
    const auto r = Sync();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

TEST(UserDataFolder, FollowsTheDesktopDataHome)
{
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_DATA_HOME", "/data/here", 1);
    EXPECT_EQ(plenk::ToUtf8(plenk::UserDataFolder()), "/data/here/plenk");
    ::setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
    EXPECT_EQ(plenk::ToUtf8(plenk::UserDataFolder()), "/home/someone/.local/share/plenk");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(plenk::ToUtf8(plenk::UserDataFolder()), "/home/someone/.local/share/plenk");

    if (oldXdg)
        ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(ProgramFolderChoice, AWritableFolderBesideTheProgramStaysTheProgramFolder)
{
    const auto choice = plenk::ChooseProgramFolder();
    EXPECT_TRUE(choice.error.empty()) << choice.error;
    EXPECT_FALSE(choice.perUser);
    EXPECT_EQ(plenk::ProgramFolder(), plenk::InstallFolder());

    plenk::UseProgramFolder(L"/somewhere/else");
    EXPECT_EQ(plenk::ToUtf8(plenk::ProgramFolder()), "/somewhere/else");
    plenk::UseProgramFolder(L"");
    EXPECT_EQ(plenk::ProgramFolder(), plenk::InstallFolder());

    // Not installed with a launcher beside bin/: autostart starts the program itself.
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(plenk::ToUtf8(plenk::LauncherPath()), std::string(exe, static_cast<size_t>(n)));
}
