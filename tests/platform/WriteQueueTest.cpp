// The queued writes of the file layer: what the reads see while a write waits, the order and
// coalescing of the writes, the flush, and a write that fails.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/RecordFiles.h"
#include "common/WriterGate.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/Ini.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;
using testfiles::WriterGate;

namespace {

std::string ReadNow(const fs::path& p)
{
    std::string out;
    plenk::ReadFileLimited(p.string(), out, 1u << 20);
    return out;
}

std::string OnDisk(const fs::path& p)
{
    std::string out;
    plenk::ReadDiskFileLimited(p.string(), out, 1u << 20);
    return out;
}

std::wstring IniValue(const fs::path& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t buf[64];
    GetPrivateProfileStringW(section, key, L"", buf, 64, plenk::FromUtf8(file.string()).c_str());
    return buf;
}

} // namespace

TEST(WriteQueue, ReadsSeeAQueuedWriteAtOnceWritesKeepTheirOrderAndTheNewestWholeFileWins)
{
    testfiles::ScratchDir scratch;
    const fs::path a = scratch.path() / "a.json";
    const fs::path b = scratch.path() / "b.json";
    const fs::path ini = scratch.path() / "c.ini";
    testfiles::Put(a, "old a");
    testfiles::Put(b, "old b");
    testfiles::Put(ini, "[Set]\r\nDpi=400\r\n");
    {
        WriterGate gate(true);
        plenk::QueueFileWrite(a.string(), "a1");
        ASSERT_TRUE(gate.WaitUntilHeld());
        // The writer is held at a1: everything below waits in the queue.
        plenk::QueueFileWrite(a.string(), "a2");
        plenk::QueueFileWrite(b.string(), "b1");
        plenk::QueueFileWrite((scratch.path() / "." / "a.json").string(), "a3"); // another spelling of a
        ASSERT_TRUE(plenk::QueueProfileString(L"Set", L"Dpi", L"800", plenk::FromUtf8(ini.string()).c_str()));
        ASSERT_TRUE(plenk::QueueProfileString(L"Set", L"Sleep", L"5", plenk::FromUtf8(ini.string()).c_str()));

        EXPECT_EQ(ReadNow(a), "a3");
        EXPECT_EQ(ReadNow(b), "b1");
        EXPECT_EQ(OnDisk(a), "old a") << "the writer is still held";
        EXPECT_EQ(OnDisk(b), "old b");
        EXPECT_EQ(IniValue(ini, L"Set", L"Dpi"), L"800");
        EXPECT_EQ(IniValue(ini, L"set", L"SLEEP"), L"5");
        EXPECT_EQ(plenk::ProfileDocument(plenk::FromUtf8(ini.string()).c_str()).GetInt(L"Set", L"Dpi", 0), 800u);
        EXPECT_EQ(OnDisk(ini), "[Set]\r\nDpi=400\r\n");

        gate.Release();
        EXPECT_TRUE(plenk::FlushFileWrites());
        // a1 was under way; a2 gave way to a3, which kept a's place before b; both edits of the
        // INI file went out as one file.
        EXPECT_EQ(gate.Written(), (std::vector<std::string>{"a.json", "a.json", "b.json", "c.ini"}));
    }
    EXPECT_EQ(testfiles::Bytes(a), "a3");
    EXPECT_EQ(testfiles::Bytes(b), "b1");
    EXPECT_EQ(testfiles::Bytes(ini), "[Set]\r\nDpi=800\r\nSleep=5\r\n");
    EXPECT_EQ(IniValue(ini, L"Set", L"Dpi"), L"800");
    EXPECT_EQ(testfiles::CountFiles(scratch.path(), ".tmp."), 0);

    // A write in order with the queue waits for the writes before it and tells its outcome.
    EXPECT_TRUE(plenk::WriteFileInOrder(a.string(), "a4"));
    EXPECT_EQ(testfiles::Bytes(a), "a4");
}

TEST(WriteQueue, AFailedWriteLeavesTheOldFileWholeAndIsReported)
{
    testfiles::ScratchDir scratch;
    const fs::path ini = scratch.path() / "Set.ini";
    const fs::path json = scratch.path() / "MouseConfig.json";
    const std::string oldIni = "; kept\r\n[Set]\r\nDpi=400\r\n";
    testfiles::Put(ini, oldIni);
    testfiles::Put(json, "{}");
    const std::wstring iniPath = plenk::FromUtf8(ini.string());
    {
        plenk::DebugCapture log;
        WriterGate gate(false, true);
        ASSERT_TRUE(plenk::QueueProfileString(L"Set", L"Dpi", L"800", iniPath.c_str()));
        plenk::QueueFileWrite(json.string(), "{\"new\":1}");
        EXPECT_FALSE(plenk::FlushFileWrites()) << "the flush tells of the failed writes";
        EXPECT_TRUE(log.Contains(ini.string() + " could not be written")) << log.Text();
        EXPECT_TRUE(log.Contains(json.string() + " could not be written")) << log.Text();
        // The writes that wait for their outcome get it.
        EXPECT_FALSE(WritePrivateProfileStringW(L"Set", L"Dpi", L"1600", iniPath.c_str()));
        EXPECT_FALSE(plenk::WriteFileInOrder(json.string(), "{}"));
    }
    // The files on disk are whole, and the reads see them again.
    EXPECT_EQ(testfiles::Bytes(ini), oldIni);
    EXPECT_EQ(testfiles::Bytes(json), "{}");
    EXPECT_EQ(IniValue(ini, L"Set", L"Dpi"), L"400");
    EXPECT_EQ(ReadNow(json), "{}");
    EXPECT_EQ(testfiles::CountFiles(scratch.path(), ".tmp."), 0);
    // The failure was told once: the next flush without failures is clean.
    EXPECT_TRUE(plenk::FlushFileWrites());
    EXPECT_TRUE(WritePrivateProfileStringW(L"Set", L"Dpi", L"1600", iniPath.c_str()));
    EXPECT_EQ(IniValue(ini, L"Set", L"Dpi"), L"1600");
}

// A write whose bytes are made off the queuing thread: made once, when first needed (by a read
// that comes before its turn, else by the writer thread); in order with the other writes; a
// newer one replaces it before it begins; its outcome goes to its done before a wait returns.
TEST(WriteQueue, AWriteMadeLaterIsMadeOnceInItsTurnOrForAReadAndToldItsOutcome)
{
    testfiles::ScratchDir scratch;
    const fs::path a = scratch.path() / "export.json";
    const fs::path b = scratch.path() / "save.json";
    testfiles::Put(a, "old a");
    testfiles::Put(b, "old b");
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex lock;
    std::vector<std::string> events;
    auto note = [&](const std::string& e) {
        std::lock_guard hold(lock);
        events.push_back(e + (std::this_thread::get_id() == caller ? " here" : " elsewhere"));
    };
    auto make = [&](const std::string& tag) {
        return [&note, tag](std::string& bytes) {
            note("make " + tag);
            bytes = tag;
            return true;
        };
    };
    auto done = [&](const std::string& tag) { return [&note, tag](bool ok) { note("done " + tag + (ok ? " ok" : " failed")); }; };
    auto taken = [&] {
        std::lock_guard hold(lock);
        return std::exchange(events, {});
    };
    {
        WriterGate gate(true);
        plenk::QueueFileWrite(b.string(), "b1");
        ASSERT_TRUE(gate.WaitUntilHeld());
        plenk::QueueFileWrite(a.string(), make("x1"), done("x1"));
        plenk::QueueFileWrite(a.string(), make("x2"), done("x2"));
        plenk::QueueFileWrite(b.string(), "b2");
        EXPECT_TRUE(taken().empty()) << "nothing is made before it is needed";
        EXPECT_EQ(ReadNow(a), "x2") << "a read sees the newest write";
        EXPECT_EQ(ReadNow(a), "x2");
        EXPECT_EQ(OnDisk(a), "old a");
        EXPECT_EQ(taken(), std::vector<std::string>{"make x2 here"}) << "made once, for the read; x1 never";

        gate.Release();
        EXPECT_TRUE(plenk::WaitForFileWrites(a.string()));
        EXPECT_EQ(taken(), std::vector<std::string>{"done x2 ok elsewhere"}) << "told before the wait returned";
        EXPECT_TRUE(plenk::FlushFileWrites());
        // x2 kept x1's place before b2.
        EXPECT_EQ(gate.Written(), (std::vector<std::string>{"save.json", "export.json", "save.json"}));

        // Nobody reads it: the writer thread makes it.
        plenk::QueueFileWrite(a.string(), make("x3"), done("x3"));
        EXPECT_TRUE(plenk::WaitForFileWrites(a.string()));
        EXPECT_EQ(taken(), (std::vector<std::string>{"make x3 elsewhere", "done x3 ok elsewhere"}));
    }
    EXPECT_EQ(testfiles::Bytes(a), "x3");
    EXPECT_EQ(testfiles::Bytes(b), "b2");
}

// A write made later that fails, or whose maker has nothing to write, leaves the file whole and
// is told to its done alone: the flush does not tell it again.
TEST(WriteQueue, AWriteMadeLaterThatFailsOrMakesNothingIsToldToItsDoneAlone)
{
    struct Case {
        const char* what;
        bool fail;     // the write fails on disk
        bool makes;    // the maker has something to write
    } cases[] = {
        {"a write that fails", true, true},
        {"a maker with nothing to write", false, false},
    };
    for (const Case& c : cases) {
        testfiles::ScratchDir scratch;
        const fs::path file = scratch.path() / "out.json";
        testfiles::Put(file, "old");
        std::vector<bool> outcomes;
        {
            plenk::DebugCapture log;
            WriterGate gate(false, c.fail);
            plenk::QueueFileWrite(
                file.string(),
                [&](std::string& bytes) {
                    bytes = "new";
                    return c.makes;
                },
                [&](bool ok) { outcomes.push_back(ok); });
            EXPECT_TRUE(plenk::FlushFileWrites()) << c.what << ": the failure is not told twice";
        }
        EXPECT_EQ(outcomes, std::vector<bool>{false}) << c.what;
        EXPECT_EQ(testfiles::Bytes(file), "old") << c.what;
        EXPECT_EQ(ReadNow(file), "old") << c.what;
        EXPECT_EQ(testfiles::CountFiles(scratch.path(), ".tmp."), 0) << c.what;
    }
}
