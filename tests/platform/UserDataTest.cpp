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

#include "platform/win/Ini.h"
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

namespace {

// Gives a file the size and time another one has, as a reproducible build gives every file the
// same time.
void SameStamp(const fs::path& p, const fs::path& like)
{
    struct stat st {};
    ASSERT_EQ(::stat(like.c_str(), &st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

const char* const kFeatureRel = "MouseVand/MouseA/Config/DeviceFeature.ini";

} // namespace

// A newer installed version built with the same time on every file, and of the same size: only
// the content tells it apart.
TEST_F(UserCopy, ANewerInstallOfTheSameSizeAndTimeReachesUntouchedCopies)
{
    const fs::path installed = install / "res" / "Home" / "Icons" / "Catalog.ini";
    Touch(installed, 1000);
    ASSERT_TRUE(Sync().ok);
    const fs::path before = root / "before";
    fs::copy_file(installed, before);
    WriteFile(installed, "[Archiv]\n");   // same size
    SameStamp(installed, before);

    const auto r = Sync();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.refreshed, 1);
    EXPECT_EQ(ReadFile(user / "res" / "Home" / "Icons" / "Catalog.ini"), "[Archiv]\n");
}

// Files that both the program and the package change: the keys the program writes keep the user's
// values, every other key follows the newer installed file, and a user's whole edit of another
// file stays.
TEST_F(UserCopy, FilesTheProgramWritesAreMergedKeyByKey)
{
    const fs::path setIni = install / "res" / "Set.ini";
    const fs::path feature = install / "res" / kFeatureRel;
    WriteFile(setIni, "[Set]\nLanguage=1\nSleepTime=10\nSoftName=Plenk\nlink_website=https://old.example/\n"
                      "[Update]\nInstallerUrl=https://old.example/get\n");
    WriteFile(feature, "[Config]\nResPath=res/res_black\nRemoteFirmWareVersion=V1.0.3\n"
                       "[ChipReset3]\nprofile0=1,2\nprofile_reset0=1,2\n"
                       "[RANDOM]\nProfile0=0\nProfile1=0\n[MacUsed]\n0=0\n1=0\n");
    ASSERT_TRUE(Sync().ok);

    // What the program and the user did with the copy.
    const fs::path userSet = user / "res" / "Set.ini";
    const fs::path userFeature = user / "res" / kFeatureRel;
    WriteFile(userSet, "[Set]\nLanguage=4\nSleepTime=25\nSoftName=Renamed\nlink_website=https://old.example/\n"
                       "[Update]\nInstallerUrl=https://old.example/get\n");
    WriteFile(userFeature, "[Config]\nResPath=res/res_white\nRemoteFirmWareVersion=V1.0.3\n"
                           "[ChipReset3]\nprofile0=3,4\nprofile_reset0=1,2\n"
                           "[RANDOM]\nProfile0=513\nProfile1=77\nProfile3=9\n[MacUsed]\n1=0\n");

    // The newer version, stamped as reproducible builds stamp it.
    const fs::path oldSet = root / "oldSet";
    fs::copy_file(setIni, oldSet);
    WriteFile(setIni, "[Set]\nLanguage=1\nSleepTime=10\nSoftName=Plenk\nlink_website=https://new.example/\n"
                      "link_manual=https://new.example/manual\n"
                      "[Update]\nInstallerUrl=https://new.example/get\n");
    WriteFile(feature, "[Config]\nResPath=res/res_black\nRemoteFirmWareVersion=V1.0.4\n"
                       "[ChipReset3]\nprofile0=1,2\nprofile_reset0=5,6\n"
                       "[RANDOM]\nProfile0=0\nProfile1=0\n[MacUsed]\n0=0\n1=0\n");
    SameStamp(setIni, oldSet);
    SameStamp(feature, oldSet);

    const auto r = Sync();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.merged, 2);
    EXPECT_EQ(ReadFile(userSet), "[Set]\nLanguage=4\nSleepTime=25\nSoftName=Plenk\nlink_website=https://new.example/\n"
                                 "link_manual=https://new.example/manual\n"
                                 "[Update]\nInstallerUrl=https://new.example/get\n");
    EXPECT_EQ(ReadFile(userFeature), "[Config]\nResPath=res/res_white\nRemoteFirmWareVersion=V1.0.4\n"
                                     "[ChipReset3]\nprofile0=3,4\nprofile_reset0=5,6\n"
                                     "[RANDOM]\nProfile0=513\nProfile1=77\nProfile3=9\n[MacUsed]\n1=0\n");

    // The merged copy counts as taken from this version: later starts leave it, and the user's
    // next change is merged into the version after.
    const auto again = Sync();
    EXPECT_EQ(again.merged, 0);
    EXPECT_EQ(again.refreshed, 0);
    WriteFile(setIni, "[Set]\nLanguage=1\nSleepTime=10\nSoftName=Plenk\nlink_website=https://newer.example/\n");
    ASSERT_TRUE(Sync().ok);
    EXPECT_EQ(ReadFile(userSet), "[Set]\nLanguage=4\nSleepTime=25\nSoftName=Plenk\nlink_website=https://newer.example/\n");
}

// Records written by earlier versions held size and time: an untouched copy still follows the
// install, a changed one is merged or kept, and the record is rewritten with content hashes.
TEST_F(UserCopy, RecordsOfEarlierVersionsAreRead)
{
    ASSERT_TRUE(Sync().ok);
    const fs::path userConfig = user / "res" / "MouseVand" / "MouseA" / "Config" / "MouseConfig.json";
    const fs::path userCatalog = user / "res" / "Home" / "Icons" / "Catalog.ini";
    const fs::path userSet = user / "res" / "Set.ini";
    WriteFile(userConfig, "{\"mine\": 1}\n");
    WriteFile(userSet, "[Set]\nLanguage=6\n");
    std::string record;
    for (const fs::path& p : {userConfig, userCatalog, userSet}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        // The copies the user changed were recorded with another time.
        const long long recorded = p == userCatalog ? mtime : mtime - 5000000000LL;
        record += std::to_string(st.st_size) + " " + std::to_string(recorded) + " " +
                  fs::relative(p, user / "res").generic_string() + "\n";
    }
    WriteFile(user / "res" / ".plenk-copy", record);

    WriteFile(install / "res" / "Home" / "Icons" / "Catalog.ini", "[Archive]\nPassword=x\n");
    WriteFile(install / "res" / "MouseVand" / "MouseA" / "Config" / "MouseConfig.json", "{\"new\": 1}\n");
    WriteFile(install / "res" / "Set.ini", "[Set]\nLanguage=1\n[Update]\nInstallerUrl=https://new.example/\n");

    const auto r = Sync();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ReadFile(userCatalog), "[Archive]\nPassword=x\n");
    EXPECT_EQ(ReadFile(userConfig), "{\"mine\": 1}\n");
    EXPECT_EQ(ReadFile(userSet), "[Set]\nLanguage=6\n[Update]\nInstallerUrl=https://new.example/\n");
    EXPECT_NE(ReadFile(user / "res" / ".plenk-copy").find("fnv64:"), std::string::npos);
}

// The folder of an installed program is never the program folder, even for a user who can write
// it (root): the per-user copy is used, and the installed folder stays as it was.
TEST_F(UserCopy, AnInstalledProgramFolderIsNeverWrittenEvenWhenWritable)
{
    WriteFile(install / "installed", "installed\n");
    ASSERT_TRUE(plenk::FolderWritable(plenk::FromUtf8(install.string())));
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    plenk::UseInstallFolder(plenk::FromUtf8(install.string()));

    const auto choice = plenk::ChooseProgramFolder();
    EXPECT_TRUE(choice.error.empty()) << choice.error;
    EXPECT_TRUE(choice.perUser);
    EXPECT_EQ(plenk::ToUtf8(plenk::ProgramFolder()), (root / "data" / "plenk").string());
    EXPECT_TRUE(fs::is_regular_file(root / "data" / "plenk" / "res" / "Set.ini"));
    EXPECT_FALSE(fs::exists(install / "res" / ".plenk-copy"));

    plenk::UseInstallFolder(L"");
    plenk::UseProgramFolder(L"");
    if (oldXdg)
        ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// A changed copy the settings reader cannot take whole is kept as it is rather than merged, which
// would read its keys as missing and drop the user's values.
TEST_F(UserCopy, ACopyTooLargeToReadIsKeptNotMerged)
{
    ASSERT_TRUE(Sync().ok);
    const fs::path userSet = user / "res" / "Set.ini";
    const std::string large = "[Set]\nLanguage=5\n;" + std::string(plenk::kMaxIniFileBytes, 'x') + "\n";
    WriteFile(userSet, large);
    WriteFile(install / "res" / "Set.ini", "[Set]\nLanguage=1\n[Update]\nInstallerUrl=https://new.example/\n");

    const auto r = Sync();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.merged, 0);
    EXPECT_EQ(ReadFile(userSet), large);
}

// Files an earlier installed version had and the installed one no longer has: the untouched copies
// leave the per-user copy (with a folder they leave empty), the user's changed copy stays as the
// user's own file, and a file the user made there is never looked at.
TEST_F(UserCopy, FilesTheInstallNoLongerHasLeaveTheCopyUnlessTheUserChangedThem)
{
    const fs::path dropped = install / "res" / "Language" / "lan_xx.ini";
    const fs::path changed = install / "res" / "Language" / "lan_yy.ini";
    const fs::path skinFile = install / "res" / "res_old" / "Main" / "main.xml";
    WriteFile(dropped, "[Text]\nDevice=Device\n");
    WriteFile(changed, "[Text]\nDevice=Device\n");
    WriteFile(skinFile, "<Window/>\n");
    WriteFile(install / "res" / "Language" / "lan_en.ini", "[Text]\nDevice=Device\n");
    ASSERT_TRUE(Sync().ok);
    WriteFile(user / "res" / "Language" / "lan_yy.ini", "[Text]\nDevice=Mine\n");
    WriteFile(user / "res" / "Language" / "notes.txt", "the user's own\n");

    fs::remove(dropped);
    fs::remove(changed);
    fs::remove_all(install / "res" / "res_old");
    const auto r = Sync();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.removed, 2);
    EXPECT_FALSE(fs::exists(user / "res" / "Language" / "lan_xx.ini"));
    EXPECT_FALSE(fs::exists(user / "res" / "res_old"));
    EXPECT_EQ(ReadFile(user / "res" / "Language" / "lan_yy.ini"), "[Text]\nDevice=Mine\n");
    EXPECT_EQ(ReadFile(user / "res" / "Language" / "notes.txt"), "the user's own\n");
    EXPECT_TRUE(fs::is_regular_file(user / "res" / "Language" / "lan_en.ini"));
    const std::string record = ReadFile(user / "res" / ".plenk-copy");
    EXPECT_EQ(record.find("lan_xx.ini"), std::string::npos);
    EXPECT_EQ(record.find("lan_yy.ini"), std::string::npos);
    EXPECT_NE(record.find("lan_en.ini"), std::string::npos);

    // The kept file is the user's now: a later version that ships it again does not replace it.
    WriteFile(changed, "[Text]\nDevice=Again\n");
    const auto again = Sync();
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.removed, 0);
    EXPECT_EQ(ReadFile(user / "res" / "Language" / "lan_yy.ini"), "[Text]\nDevice=Mine\n");
}

// An installation that keeps its data apart from the program names the data's folder in its
// "installed" file: the per-user copy is made from there, and without a home folder the program
// reads the shipped files where they lie.
TEST_F(UserCopy, AnInstallationNamesWhereItsDataLies)
{
    const fs::path program = root / "usr" / "lib" / "plenk";
    const fs::path shared = root / "usr" / "share" / "plenk";
    fs::create_directories(shared);
    fs::rename(install / "res", shared / "res");
    WriteFile(program / "installed", "an installed program folder\ndata=../../share/plenk\n");
    EXPECT_EQ(plenk::ToUtf8(plenk::InstalledDataFolder(plenk::FromUtf8(program.string()))), shared.string());
    EXPECT_EQ(plenk::ToUtf8(plenk::InstalledDataFolder(plenk::FromUtf8(install.string()))), install.string());

    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    plenk::UseInstallFolder(plenk::FromUtf8(program.string()));

    const auto choice = plenk::ChooseProgramFolder();
    EXPECT_TRUE(choice.error.empty()) << choice.error;
    EXPECT_TRUE(choice.perUser);
    EXPECT_EQ(plenk::ToUtf8(plenk::ProgramFolder()), (root / "data" / "plenk").string());
    EXPECT_EQ(ReadFile(root / "data" / "plenk" / "res" / "Set.ini"), "[Set]\nLanguage=1\n");
    EXPECT_FALSE(fs::exists(program / "res"));

    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    const auto homeless = plenk::ChooseProgramFolder();
    EXPECT_FALSE(homeless.error.empty());
    EXPECT_FALSE(homeless.perUser);
    EXPECT_EQ(plenk::ToUtf8(plenk::ProgramFolder()), shared.string());

    plenk::UseInstallFolder(L"");
    plenk::UseProgramFolder(L"");
    if (oldXdg)
        ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
}
