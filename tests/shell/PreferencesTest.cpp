// Set.ini, the autostart entry and the single-instance lock.
#include <gtest/gtest.h>

#include "common/EventLoopSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/win/Autostart.h"
#include "platform/win/Files.h"
#include "platform/win/Paths.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/Utf.h"
#include "shell/Preferences.h"

namespace fs = std::filesystem;

namespace {

using namespace plenktest;

// Gives each test a private folder: "res" holds its Set.ini, and "config" takes the place of the
// user's configuration folder through XDG_CONFIG_HOME. The autostart tests therefore write and
// delete entries without touching those of the user running them. TearDown puts the variable back
// as it was and deletes the folder.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep runs side by side apart, as in
        // plenk-prefs-4711-SetIniReadAndWritten.
        dir = fs::temp_directory_path() / ("plenk-prefs-" + std::to_string(::getpid()) + "-"
                                           + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by an interrupted run could have the same
        // name.
        fs::remove_all(dir);
        fs::create_directories(dir / "res");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv below, which may invalidate the pointer from getenv. Null cannot
        // initialise a string, so hadConfig remembers whether the variable existed at all.
        savedConfig = old ? old : "";
        hadConfig = old != nullptr;
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    void TearDown() override
    {
        // A variable that was unset is removed again, not left behind as an empty one.
        if (hadConfig)
            setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir);
    }
    // The folder with its closing slash, to which SetIniPath adds res/Set.ini.
    CDuiString Instance() const { return CDuiString(plenk::FromUtf8(dir.string() + "/")); }
    void WriteSetIni(const std::string& text)
    {
        // Writes still queued are finished first, or a late one could replace the text put here.
        plenk::FlushFileWrites();
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the helper returns.
        std::ofstream(dir / "res" / "Set.ini") << text;
    }
    fs::path dir;
    std::string savedConfig;
    bool hadConfig = false;
};

TEST_F(TempFolder, SetIniReadAndWritten)
{
    const CDuiString ini = SetIniPath(Instance());
    EXPECT_EQ(plenk::NativePath(ini.str()), dir.string() + "/res/Set.ini");

    // A new installation without Set.ini: everything 0 or empty.
    for (const wchar_t* key : {L"Language", L"AutomaticallyOpenEn", L"DpiPopEn", L"SleepTime"})
        EXPECT_EQ(ReadSetInt(ini, key), 0) << plenk::ToUtf8(key);
    EXPECT_TRUE(ReadSetString(ini, L"SoftName").IsEmpty());
    EXPECT_TRUE(ReadPublicLed(ini).empty());

    // Deliberately untidy values: the space before 4 is skipped, "12min" reads as its leading 12,
    // and "x", with no digits, reads as 0.
    WriteSetIni("[Set]\nLanguage= 4\nSleepTime=12min\nDpiPopEn=x\nSoftName=Plenk Mouse\n"
                "[PublicLed]\nA=\nB=7\nC=-3\n" + std::string("Long") + std::string(220, 'x') + "=1\n");
    EXPECT_EQ(ReadSetInt(ini, L"Language"), 4);
    // The key is written SleepTime in the file, so this also shows that case does not matter.
    EXPECT_EQ(ReadSetInt(ini, L"sleeptime"), 12);
    EXPECT_EQ(ReadSetInt(ini, L"DpiPopEn"), 0);
    EXPECT_EQ(ReadSetString(ini, L"SoftName"), CDuiString(L"Plenk Mouse"));
    const auto led = ReadPublicLed(ini);
    // Four entries, two kept: A has no value and the last has a name of 224 characters, and both
    // are left out.
    EXPECT_EQ(led.size(), 2u);
    EXPECT_EQ(led.at(L"B"), 7);
    EXPECT_EQ(led.at(L"C"), -3);

    ASSERT_TRUE(WriteSetInt(ini, L"Language", 1));
    EXPECT_EQ(ReadSetInt(ini, L"Language"), 1) << "read back at once";
    // The read above may be answered before the file is written. The disk is checked only after
    // this flush.
    EXPECT_TRUE(plenk::FlushFileWrites());
    EXPECT_NE(ReadText(dir / "res" / "Set.ini").find("Language=1"), std::string::npos);
    EXPECT_EQ(ReadSetString(ini, L"SoftName"), CDuiString(L"Plenk Mouse")) << "other keys kept";
}

TEST_F(TempFolder, AutostartEntryWrittenRewrittenAndRemoved)
{
    // The space in the path makes the quotes in the Exec line necessary.
    const CDuiString program(L"/opt/My Apps/plenk");
    const fs::path entry = dir / "config" / "autostart" / "Plenk.desktop";

    // The results seen in these tests: 1 for done, 0 for refused and -1 when there was no entry to
    // remove.
    EXPECT_EQ(SetAutoStartEntry(false, L"Plenk", false, program), -1) << "nothing to remove";
    EXPECT_FALSE(fs::exists(entry));

    ASSERT_EQ(SetAutoStartEntry(true, L"Plenk", true, program), 1);
    std::string text = ReadText(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/My Apps/plenk\" -silent\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Name=Plenk\n"), std::string::npos);
    // TryExec holds the bare path, without the quotes and the option that Exec carries.
    EXPECT_NE(text.find("TryExec=/opt/My Apps/plenk\n"), std::string::npos) << text;

    ASSERT_EQ(SetAutoStartEntry(true, L"Plenk", false, program), 1);
    text = ReadText(entry);
    // The line break right after the closing quote matters: an option left from the first write
    // would make this search fail.
    EXPECT_NE(text.find("Exec=\"/opt/My Apps/plenk\"\n"), std::string::npos) << text;

    EXPECT_EQ(SetAutoStartEntry(false, L"Plenk", false, program), 1);
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(TempFolder, AutostartNamesThatWouldLeaveTheFolderAreRefused)
{
    // Empty and dot names, both kinds of slash, and a line break, which would start a new line
    // inside the entry.
    for (const wchar_t* bad : {L"", L".", L"..", L"../evil", L"a/b", L"a\\b", L"x\ny"}) {
        EXPECT_TRUE(plenk::AutostartEntryPath(bad).empty()) << plenk::ToUtf8(bad);
        EXPECT_EQ(SetAutoStartEntry(true, bad, false, L"/bin/plenk"), 0);
    }
    EXPECT_FALSE(fs::exists(dir / "evil.desktop"));
    // Where "../evil" would end up when taken from config/autostart.
    EXPECT_FALSE(fs::exists(dir / "config" / "evil.desktop"));
}

TEST(AutostartExecLine, QuotesWhatTheShellWouldExpand)
{
    struct Case {
        const wchar_t* path;
        bool hidden;
        const char* exec;
    };
    // Inside the quotes, the double quote, dollar sign, backtick and backslash each get a
    // backslash. A percent sign is doubled because a single one starts a field code in an Exec
    // line, so 100% becomes 100%%.
    const Case cases[] = {
        {L"/usr/bin/plenk", false, "\"/usr/bin/plenk\""},
        {L"/usr/bin/plenk", true, "\"/usr/bin/plenk\" -silent"},
        {L"/a \"b\"/$HOME/`x`/c\\d/100%", false, "\"/a \\\"b\\\"/\\$HOME/\\`x\\`/c\\\\d/100%%\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plenk::AutostartExecLine(c.path, c.hidden), c.exec);
}

TEST_F(TempFolder, StartUpCleanUpAndRefreshFollowSetIni)
{
    const CDuiString ini = SetIniPath(Instance());
    const fs::path entry = dir / "config" / "autostart" / "Plenk.desktop";
    // The entry exists before Set.ini does. The steps below change only the settings and watch
    // what happens to it.
    ASSERT_EQ(SetAutoStartEntry(true, L"Plenk", false, L"/bin/plenk"), 1);

    WriteSetIni("[Set]\nAutomaticallyOpenEn=1\nSoftName=Plenk\n");
    RemoveStaleAutostart(ini);
    EXPECT_TRUE(fs::exists(entry)) << "autostart on: the entry stays";

    WriteSetIni("[Set]\nAutomaticallyOpenEn=0\nSoftName=Plenk\n");
    RemoveStaleAutostart(ini);
    EXPECT_FALSE(fs::exists(entry)) << "left behind by an earlier run, removed";

    // AutomaticallyHideEn is what adds -silent to the refreshed entry.
    WriteSetIni("[Set]\nAutomaticallyOpenEn=1\nAutomaticallyHideEn=1\nSoftName=Plenk\n");
    EXPECT_EQ(RefreshAutostart(ini, L"/bin/plenk"), 1);
    EXPECT_NE(ReadText(entry).find("Exec=\"/bin/plenk\" -silent"), std::string::npos);
}

TEST_F(TempFolder, AnotherProgramsAutostartEntryIsNeverReplacedOrRemoved)
{
    const CDuiString ini = SetIniPath(Instance());
    const fs::path entry = dir / "config" / "autostart" / "Other.desktop";
    fs::create_directories(entry.parent_path());
    // It has the file name that SoftName=Other leads to, but its Exec starts a different program.
    const std::string foreign = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n";
    std::ofstream(entry) << foreign;

    struct Case {
        const char* what;
        const char* setIni;
    };
    const Case cases[] = {
        {"clean-up with autostart off", "[Set]\nAutomaticallyOpenEn=0\nSoftName=Other\n"},
        {"refresh with autostart off", "[Set]\nAutomaticallyOpenEn=0\nSoftName=Other\n"},
        {"refresh with autostart on", "[Set]\nAutomaticallyOpenEn=1\nSoftName=Other\n"},
    };
    for (const Case& c : cases) {
        WriteSetIni(c.setIni);
        // Both calls run for every case, so the clean-up is also tried with autostart on and the
        // refresh with it off. The file must come through byte for byte.
        RemoveStaleAutostart(ini);
        EXPECT_EQ(RefreshAutostart(ini, L"/bin/plenk"), 0) << c.what;
        EXPECT_EQ(ReadText(entry), foreign) << c.what;
    }
}

TEST_F(TempFolder, EmptySoftNameUsesTheFallbackName)
{
    const CDuiString ini = SetIniPath(Instance());
    const fs::path entry = dir / "config" / "autostart" / (plenk::ToUtf8(kAutostartFallbackName) + ".desktop");
    WriteSetIni("[Set]\nAutomaticallyOpenEn=1\nSoftName=\n");
    EXPECT_EQ(RefreshAutostart(ini, L"/bin/plenk"), 1);
    EXPECT_TRUE(fs::exists(entry));
    // Here the SoftName key is missing altogether, where above it was present but empty. Both lead
    // to the fallback name.
    WriteSetIni("[Set]\nAutomaticallyOpenEn=0\n");
    RemoveStaleAutostart(ini);
    EXPECT_FALSE(fs::exists(entry));
}

TEST(SingleInstance, SecondAcquireFailsAndAsksTheFirstToRestore)
{
    // The process id keeps the name from meeting a lock of another run. The slash and the space
    // test how a name becomes a file name.
    const std::wstring name = L"PlenkTest-" + std::to_wstring(::getpid()) + L"/odd name";
    // Starts as the opposite of the expected answer, so the check shows that Acquire really wrote
    // it. The flag "again" below does the same.
    bool running = true;
    auto first = plenk::SingleInstance::Acquire(name, &running);
    ASSERT_TRUE(first);
    EXPECT_FALSE(running);
    EXPECT_EQ(plenk::SingleInstance::LockPath(name).find("/odd"), std::string::npos) << "name made safe";

    bool again = false;
    EXPECT_FALSE(plenk::SingleInstance::Acquire(name, &again));
    EXPECT_TRUE(again);
    // Holding the lock is not enough: until Listen is called, a request to restore finds nobody.
    EXPECT_FALSE(plenk::SingleInstance::AskToRestore(name)) << "nobody listens yet";

    std::atomic<int> restores{0};
    ASSERT_TRUE(first->Listen([&] { ++restores; }));
    EXPECT_TRUE(plenk::SingleInstance::AskToRestore(name));
    EXPECT_TRUE(plenk::SingleInstance::AskToRestore(name));
    // Read without waiting, so the callback must have run by the time AskToRestore returns.
    EXPECT_EQ(restores.load(), 2);
    // the socket is a file beside the lock
    const std::string socket = plenk::SingleInstance::SocketName(name);
    EXPECT_EQ(fs::path(socket).parent_path(), fs::path(plenk::SingleInstance::LockPath(name)).parent_path());
    EXPECT_TRUE(fs::exists(socket));

    // the listener ends before what it calls goes away; the lock is still held
    first->StopListening();
    EXPECT_FALSE(plenk::SingleInstance::AskToRestore(name));
    EXPECT_EQ(restores.load(), 2);
    EXPECT_FALSE(fs::exists(socket));
    // Ending the listener gives up only the socket. The lock still refuses a second holder.
    EXPECT_FALSE(plenk::SingleInstance::Acquire(name, &again));

    first.reset();
    // The flag is still true from the refused attempt, so finding it false afterwards shows that
    // this call set it.
    auto next = plenk::SingleInstance::Acquire(name, &again);
    EXPECT_TRUE(next) << "the lock ends with its holder";
    EXPECT_FALSE(again);
}

} // namespace
