/*
 * Checks the basic platform helpers against the real system: path conversion and file tests, GUID
 * texts, starting programs, searching PATH and refusing URLs. The tests that need files build a
 * folder under the temp directory, named with the process id so that runs side by side do not
 * meet, and remove it at the end. The PATH test also changes the environment of the whole process,
 * so it puts the old value back before it finishes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include "common/EventLoopSupport.h"
#include "platform/win/Guid.h"
#include "platform/win/Paths.h"
#include "platform/win/Spawn.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;

TEST(Paths, ProgramPathTexts)
{
    EXPECT_EQ(plenk::NativePath(L".\\res\\MouseVand\\MouseA\\Config\\DeviceFeature.ini"),
              "./res/MouseVand/MouseA/Config/DeviceFeature.ini");
    // The backslash becomes a slash, and each of the two characters becomes three UTF-8 bytes.
    EXPECT_EQ(plenk::NativePath(L"res\\\u9f20\u6807"), "res/\xe9\xbc\xa0\xe6\xa0\x87");
    // Separators on both sides of the seam shrink to one, and a missing one is added.
    EXPECT_EQ(plenk::JoinPath(L"a\\", L"\\b"), L"a/b");
    EXPECT_EQ(plenk::JoinPath(L"a", L"b"), L"a/b");

    // The program folder is the folder of the running executable.
    char exe[4096];
    // readlink writes no terminating zero, so n is the only measure of the text's length and the
    // string below is built from it.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(plenk::ToUtf8(plenk::ProgramFolder()), fs::path(std::string(exe, static_cast<size_t>(n))).parent_path().string());

    const fs::path dir = fs::temp_directory_path() / ("plenk-paths-" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub");
    { std::ofstream(dir / "sub" / "f.txt") << "x"; }
    std::wstring wdir = plenk::FromUtf8(dir.string());
    EXPECT_TRUE(plenk::DirectoryExists(wdir + L"\\sub"));
    EXPECT_TRUE(plenk::FileExists(wdir + L"\\sub\\f.txt"));
    // The two tests exclude each other: a folder is not a file, and a file is not a folder.
    EXPECT_FALSE(plenk::FileExists(wdir + L"\\sub"));
    EXPECT_FALSE(plenk::DirectoryExists(wdir + L"\\sub\\f.txt"));
    EXPECT_FALSE(plenk::FileExists(wdir + L"\\none"));
    fs::remove_all(dir);
}

TEST(Guid, FormatAndUniqueness)
{
    // Upper-case hex in braces, with the fixed 4 and the 8, 9, A or B that mark a random UUID.
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string g = plenk::NewGuidText();
        ASSERT_TRUE(std::regex_match(g, form)) << g;
        // The set swallows duplicates, so 1000 entries at the end mean that no text came twice.
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Spawn, RunsProgramsWithoutAShell)
{
    int pid = 0;
    EXPECT_TRUE(plenk::SpawnProcess("/bin/true", {}, &pid));
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(plenk::SpawnProcess("true", {}));  // looked up on PATH

    // Shell characters reach the program as they stand, as one argument.
    const fs::path dir = fs::temp_directory_path() / ("plenk-spawn-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A shell would split this name at the space and the semicolon and run the part in brackets.
    // Only a program started directly creates a file with exactly this name.
    const fs::path target = dir / "a b;touch x$(id)";
    ASSERT_TRUE(plenk::SpawnProcess("/usr/bin/touch", {target.string()}));
    // A successful spawn says that the program started, not that it has finished, so the file has
    // to be waited for.
    EXPECT_TRUE(plenktest::PumpUntil([&] { return fs::exists(target); }, std::chrono::seconds(20)));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);

    // A program that cannot be started is reported, not ignored.
    EXPECT_FALSE(plenk::SpawnProcess("/no/such/program", {}));
    EXPECT_FALSE(plenk::SpawnProcess("no-such-program-plenk", {}));
    EXPECT_FALSE(plenk::SpawnProcess("", {}));
}

// A program is found as posix_spawnp finds it: the first executable file of its name along
// PATH; folders, files without the execute bit and missing names are none.
TEST(Spawn, FindsProgramsOnThePath)
{
    const fs::path dir = fs::temp_directory_path() / ("plenk-path-" + std::to_string(::getpid()));
    fs::create_directories(dir / "a" / "tool-dir");
    fs::create_directories(dir / "b");
    // The stream is a temporary that closes at the end of its statement, so the content is written
    // before the permissions change.
    auto put = [](const fs::path& file, fs::perms perms) {
        std::ofstream(file) << "#!/bin/sh\n";
        fs::permissions(file, perms);
    };
    put(dir / "a" / "plain", fs::perms::owner_read | fs::perms::owner_write);
    put(dir / "b" / "plain", fs::perms::owner_all);
    put(dir / "b" / "tool-dir", fs::perms::owner_all);
    put(dir / "a" / "first", fs::perms::owner_all);
    put(dir / "b" / "first", fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // PATH now holds just these two folders, a before b, so a name present in both is taken from a
    // unless the entry there does not qualify.
    setenv("PATH", ((dir / "a").string() + ":" + (dir / "b").string()).c_str(), 1);
    struct Case {
        std::string name;
        std::string found;
    } cases[] = {
        {"first", (dir / "a" / "first").string()},
        {"plain", (dir / "b" / "plain").string()},       // not executable in a: b's
        {"tool-dir", (dir / "b" / "tool-dir").string()}, // a folder is no program
        {"missing", ""},
        {"", ""},
        {(dir / "a" / "first").string(), (dir / "a" / "first").string()}, // a path stands as it is
        {(dir / "a" / "plain").string(), ""},
    };
    // An empty result means not found. The last case shows that a full path skips the search but
    // still needs the execute bit.
    for (const Case& c : cases)
        EXPECT_EQ(plenk::FindOnPath(c.name), c.found) << c.name;
    setenv("PATH", saved.c_str(), 1);
    fs::remove_all(dir);
}

TEST(Spawn, OpenUrlRefusesOtherSchemes)
{
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "", "http://",
                            "--help", "mailto:a@b.c", " http://example.com", "xhttp://example.com"})
        EXPECT_FALSE(plenk::OpenUrl(url)) << url;
}
