// Whole-file reads that tell "missing" from "cannot be read", JSON nesting limits, and the
// temporary files of interrupted writes.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/RecordFiles.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;

namespace {

// The depth counts array levels only, since the inner text adds none: Nested(2) gives "[[1]]".
// Nested(kMaxJsonDepth + 1) is therefore exactly one level past the limit.
std::string Nested(size_t depth, const std::string& inner = "1")
{
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(Files, ReadsTellMissingFromUnreadable)
{
    testfiles::ScratchDir scratch;
    const fs::path dir = scratch.path();
    testfiles::Put(dir / "ok.txt", "hello");
    testfiles::Put(dir / "big.txt", std::string(100, 'x'));
    fs::create_directories(dir / "folder.txt"); // root reads any file: a folder cannot be read
    // Nothing in this test opens the writing end, so a read that opened the pipe the blocking way
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0644), 0); // opening it for reading would wait for a writer
    struct Case {
        const char* name;
        plenk::FileReadStatus status;
        const char* bytes;
    };
    const Case cases[] = {
        {"ok.txt", plenk::FileReadStatus::Ok, "hello"},
        {"none.txt", plenk::FileReadStatus::Missing, ""},
        {"folder.txt", plenk::FileReadStatus::Failed, ""},
        {"fifo.txt", plenk::FileReadStatus::Failed, ""},
        {"big.txt", plenk::FileReadStatus::TooLarge, ""},
    };
    // With the limit of 50 bytes passed below, the 5 bytes of "hello" fit and the 100 of big.txt
    // do not.
    for (const Case& c : cases) {
        // Filled beforehand, so that the empty text expected in the failing cases shows that the
        // read cleared the output and did not merely leave it alone.
        std::string bytes = "stale";
        std::string why;
        EXPECT_EQ(plenk::ReadFileLimited((dir / c.name).string(), bytes, 50, &why), c.status) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
        if (c.status != plenk::FileReadStatus::Ok) {
            EXPECT_NE(why.find(c.name), std::string::npos) << "the reason names the file: " << why;
        }
    }
}

TEST(Files, JsonDeeperThanTheLimitIsRefusedBeforeParsing)
{
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    };
    // The string case is only one level deep: an array holding one string, whose thousand
    // brackets, escaped quote and brace are plain characters. A depth count that ignored quotes
    // would refuse it.
    const Case cases[] = {
        {"at the limit", Nested(plenk::kMaxJsonDepth), true},
        {"one level deeper", Nested(plenk::kMaxJsonDepth + 1), false},
        {"100,000 nested arrays", Nested(100000), false},
        {"objects count as levels", std::string(65, '{') + std::string(65, '}'), false},
        {"brackets inside strings do not count", "[\"" + std::string(1000, '[') + "\\\"{\"]", true},
        {"byte order mark in front", "\xEF\xBB\xBF{\"a\":[1]}", true},
        {"a syntax error", "{\"a\":", false},
    };
    for (const Case& c : cases) {
        nlohmann::json doc;
        std::string message;
        EXPECT_EQ(plenk::ParseJsonText(c.text, doc, &message), c.parses) << c.what << ": " << message;
    }
}

TEST(Files, JsonFileResults)
{
    testfiles::ScratchDir scratch;
    const fs::path dir = scratch.path();
    testfiles::Put(dir / "ok.json", "{\"a\":1}");
    testfiles::Put(dir / "deep.json", Nested(100000));
    testfiles::Put(dir / "broken.json", "{\"a\":");
    fs::create_directories(dir / "folder.json");
    struct Case {
        const char* name;
        plenk::JsonReadResult result;
    };
    // CannotRead means that the bytes could not be had at all; Unreadable means that they were
    // read but refused, either for their nesting (deep.json) or for their syntax (broken.json).
    const Case cases[] = {
        {"ok.json", plenk::JsonReadResult::Ok},
        {"none.json", plenk::JsonReadResult::Missing},
        {"folder.json", plenk::JsonReadResult::CannotRead},
        {"deep.json", plenk::JsonReadResult::Unreadable},
        {"broken.json", plenk::JsonReadResult::Unreadable},
    };
    for (const Case& c : cases) {
        nlohmann::json doc;
        EXPECT_EQ(plenk::ReadJsonFile(plenk::FromUtf8((dir / c.name).string()), doc), c.result) << c.name;
    }
}

// A name up to the 255 bytes a folder entry holds is written, though its temporary file's name
// would be longer; the temporary file stays recognised as ours.
TEST(Files, NamesOfUpTo255BytesAreWritten)
{
    testfiles::ScratchDir scratch;
    std::string threeByte, twoByte;
    for (int i = 0; i < 85; ++i)
        threeByte += "\xE2\x82\xAC";   // 255 bytes of euro signs
    for (int i = 0; i < 127; ++i)
        twoByte += "\xC3\xA9";          // 254 bytes
    // A temporary name adds a dot in front, ".tmp." and six characters, 12 bytes in all. 200 bytes
    // become 212 and fit, while 244 become 256, the first length past 255. The names of two-byte
    // and three-byte characters put character boundaries at different offsets, in case the name
    // has to be shortened.
    const std::string names[] = {std::string(200, 'n'), std::string(244, 'n'), std::string(255, 'n'), threeByte,
                                 twoByte};
    for (const std::string& name : names) {
        const fs::path target = scratch.path() / name;
        EXPECT_TRUE(plenk::WriteFileAtomic(target.string(), "settings")) << name.size() << " bytes";
        EXPECT_EQ(testfiles::Bytes(target), "settings") << name.size() << " bytes";
        EXPECT_EQ(testfiles::CountFiles(scratch.path(), ".tmp."), 0) << "no temporary file stays";
    }
    // Set inside the hook and checked at the end: without it the test would pass even if the hook,
    // and the expectations in it, had not run.
    bool hooked = false;
    // The hook captures a local variable by reference, so it has to be taken out again before the
    // test returns; a later write would otherwise call into a dead stack frame.
    plenk::SetAtomicWriteHookForTests([&](const std::string& temporary) {
        hooked = true;
        const std::string name = fs::path(temporary).filename().string();
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(plenk::IsOurTemporaryFileName(name)) << name;
    });
    plenk::WriteFileAtomic((scratch.path() / threeByte).string(), "again");
    plenk::SetAtomicWriteHookForTests(nullptr);
    EXPECT_TRUE(hooked);
}

TEST(Files, OurTemporaryFileNames)
{
    struct Case {
        const char* name;
        bool ours;
    };
    // Two shapes are accepted: a dot, a name that is not empty, ".tmp." or ".part." and six
    // letters or digits; or ".download-" and six such characters with nothing after them. The
    // refused entries each break one part of this.
    const Case cases[] = {
        {".MouseConfig.json.tmp.a1B2c3", true},
        {".Ndevice.json.part.Zz9yY8", true},
        {"MouseConfig.json.tmp.a1B2c3", false}, // no leading dot
        {".MouseConfig.json.tmp.a1B2c", false},  // five characters
        {".MouseConfig.json.tmp.a1B2c!", false},
        {".tmp.a1B2c3", false},                  // no name
        {"notes.tmp", false},
        {".hidden", false},
        {".x.bak.a1B2c3", false},
        {".download-Qw3rT9", true},
        {".download-Qw3rT", false},               // five characters
        {".download-Qw3rT9.exe", false},
        {"x.download-Qw3rT9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plenk::IsOurTemporaryFileName(c.name), c.ours) << c.name;
}

TEST(Files, AWriteKilledBeforeItsRenameLeavesTheFileWholeAndItsTemporaryFileGoesAtTheNextStart)
{
    testfiles::ScratchDir scratch;
    const fs::path dir = scratch.path() / "res";
    const fs::path target = dir / "MouseVand" / "MouseA" / "Config" / "MouseConfig.json";
    testfiles::Put(target, "old settings");
    // Files of the user's that merely look alike stay.
    const char* const userFiles[] = {"notes.tmp", ".hidden", "MouseConfig.json.tmp.a1B2c3", ".x.bak.a1B2c3"};
    for (const char* name : userFiles)
        testfiles::Put(dir / "MouseVand" / name, "user");

    // The write runs in a child process, so that the kill ends only the child and the hook set
    // there does not exist in the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL cannot be caught, so no destructor or clean-up code of the child runs, just as
        // in a real crash.
        plenk::SetAtomicWriteHookForTests([](const std::string&) { ::raise(SIGKILL); });
        plenk::WriteFileAtomic(target.string(), "new settings");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // This also proves that the hook was reached: a child whose write went through would leave by
    // _exit(0) and not by a signal.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(testfiles::Bytes(target), "old settings");
    EXPECT_EQ(testfiles::CountFiles(target.parent_path(), ".tmp."), 1) << "the killed write left its file";

    // The leftover lies three folders below dir, so the sweep has to go down into subfolders. The
    // count of 1 also shows that none of the four look-alikes in MouseVand was taken.
    EXPECT_EQ(plenk::RemoveStaleTemporaryFiles(dir.string(), true), 1u);
    EXPECT_EQ(testfiles::CountFiles(target.parent_path(), ".tmp."), 0);
    EXPECT_EQ(testfiles::Bytes(target), "old settings");
    for (const char* name : userFiles)
        EXPECT_TRUE(fs::exists(dir / "MouseVand" / name)) << name;
}

// The sweep at start-up runs while this run already writes (the catalogue's unpacking, the
// writer's first saves): a temporary file of this run's stays, under any spelling of its path.
TEST(Files, TheStartUpSweepLeavesTheTemporaryFilesThisRunIsWriting)
{
    testfiles::ScratchDir scratch;
    const fs::path dir = scratch.path() / "res" / "Home";
    testfiles::Put(dir / "keep.txt", "user");
    std::string tmpl = (dir / ".Icon.png.part.XXXXXX").string();
    // The call replaces the XXXXXX in tmpl by the characters it chose, so from here on tmpl names
    // the real file. The descriptor is closed at once: what protects the file from the sweep is
    // not an open handle but the record that ForgetTemporaryFile drops.
    const int fd = plenk::CreateTemporaryFile(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // This path leads to the same "res" folder but is spelled differently from the one the file
    // was created under, so comparing the raw texts would miss the match and delete the file.
    EXPECT_EQ(plenk::RemoveStaleTemporaryFiles((scratch.path() / "res" / "." / "Home" / "..").string(), true), 0u);
    EXPECT_TRUE(fs::exists(tmpl)) << "a file still being written was removed";

    // Forgotten (as after a write that ended), a file of that name is a leftover like any other.
    plenk::ForgetTemporaryFile(tmpl);
    EXPECT_EQ(plenk::RemoveStaleTemporaryFiles((scratch.path() / "res").string(), true), 1u);
    EXPECT_FALSE(fs::exists(tmpl));
    EXPECT_TRUE(fs::exists(dir / "keep.txt"));
}

} // namespace
