// The queued writes of the file layer: what the reads see while a write waits, the order and
// coalescing of the writes, the flush, and a write that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

// The program's saves on a disk that refuses them for a while (full, or gone): the file on disk
// stays whole, the saves are kept and are what the reads (and so the next edit) see, the
// program hears of the failure once per streak, and the kept content reaches the disk with the
// next write that succeeds, of this file or of another.
TEST(WriteQueue, SavesThatFailAreKeptSeenByTheNextEditAndWrittenOnceTheDiskTakesWritesAgain)
{
    testfiles::ScratchDir scratch;
    const fs::path ini = scratch.path() / "Set.ini";
    const fs::path json = scratch.path() / "MouseConfig.json";
    const fs::path other = scratch.path() / "PopColor.ini";
    const std::string oldIni = "; kept\r\n[Set]\r\nDpi=400\r\n";
    testfiles::Put(ini, oldIni);
    testfiles::Put(json, "{}");
    const std::wstring iniPath = plenk::FromUtf8(ini.string());
    std::atomic<int> told{0};
    plenk::OnFileWriteFailed([&] { ++told; });
    {
        plenk::DebugCapture log;
        WriterGate gate(false, true);
        ASSERT_TRUE(plenk::QueueProfileString(L"Set", L"DpiPopEn", L"0", iniPath.c_str()));
        plenk::QueueFileWrite(json.string(), "{\"new\":1}");
        EXPECT_FALSE(plenk::WaitForFileWrites(ini.string()));
        EXPECT_FALSE(plenk::FlushFileWrites()) << "the flush tries them again and tells they are not on disk";
        EXPECT_TRUE(log.Contains(ini.string() + " could not be written")) << log.Text();
        EXPECT_TRUE(log.Contains(json.string() + " could not be written")) << log.Text();
        EXPECT_EQ(told.load(), 2) << "one streak of each file begins";
        std::vector<std::string> failed = plenk::TakeFileWriteFailures();
        std::sort(failed.begin(), failed.end());
        EXPECT_EQ(failed, (std::vector<std::string>{json.string(), ini.string()}));

        // The disk is untouched; the reads, and the next edit, see the saves.
        EXPECT_EQ(testfiles::Bytes(ini), oldIni);
        EXPECT_EQ(testfiles::Bytes(json), "{}");
        EXPECT_EQ(IniValue(ini, L"Set", L"DpiPopEn"), L"0");
        EXPECT_EQ(ReadNow(json), "{\"new\":1}");
        ASSERT_TRUE(plenk::QueueProfileString(L"Set", L"SleepTime", L"7", iniPath.c_str()));
        EXPECT_FALSE(plenk::WaitForFileWrites(ini.string()));
        EXPECT_EQ(told.load(), 2) << "a failure in a streak is not told again";
        EXPECT_TRUE(plenk::TakeFileWriteFailures().empty());
        EXPECT_EQ(IniValue(ini, L"Set", L"DpiPopEn"), L"0");
        EXPECT_EQ(IniValue(ini, L"Set", L"SleepTime"), L"7");
        // A write whose caller waits for it is made from the kept save, and carries it.
        EXPECT_FALSE(WritePrivateProfileStringW(L"Set", L"Language", L"1", iniPath.c_str()));
        EXPECT_EQ(IniValue(ini, L"Set", L"DpiPopEn"), L"0");
        EXPECT_EQ(IniValue(ini, L"Set", L"Language"), L"1");
        EXPECT_EQ(plenk::UnwrittenFiles().size(), 2u);
        EXPECT_EQ(testfiles::CountFiles(scratch.path(), ".tmp."), 0);

        // The disk takes writes again: the first write that succeeds (of another file) brings
        // the kept saves along.
        gate.SetFailing(false);
        plenk::QueueFileWrite(other.string(), "[SelfDefine]\r\n");
        EXPECT_TRUE(plenk::WaitForFileWrites(other.string()));
        EXPECT_TRUE(plenk::WaitForFileWrites(ini.string()));
        EXPECT_TRUE(plenk::WaitForFileWrites(json.string()));
        EXPECT_TRUE(plenk::UnwrittenFiles().empty());
        EXPECT_EQ(testfiles::Bytes(ini), "; kept\r\n[Set]\r\nDpi=400\r\nDpiPopEn=0\r\nSleepTime=7\r\nLanguage=1\r\n");
        EXPECT_EQ(testfiles::Bytes(json), "{\"new\":1}");
        EXPECT_TRUE(plenk::FlushFileWrites());

        // A new failure begins a new streak, told again.
        gate.SetFailing(true);
        ASSERT_TRUE(plenk::QueueProfileString(L"Set", L"DpiPopEn", L"1", iniPath.c_str()));
        EXPECT_FALSE(plenk::WaitForFileWrites(ini.string()));
        EXPECT_EQ(told.load(), 3);
        EXPECT_EQ(plenk::TakeFileWriteFailures(), std::vector<std::string>{ini.string()});
        // The close's flush finds the disk back: the kept save lands.
        gate.SetFailing(false);
        EXPECT_TRUE(plenk::FlushFileWrites());
        EXPECT_EQ(IniValue(ini, L"Set", L"DpiPopEn"), L"1");
        EXPECT_NE(testfiles::Bytes(ini).find("DpiPopEn=1"), std::string::npos);
    }
    plenk::OnFileWriteFailed(nullptr);
}

// Writes whose caller waits for the outcome deal with a failure themselves: they are not kept,
// and the reads see the file on disk again.
TEST(WriteQueue, AFailedWriteItsCallerWaitsForIsNotKept)
{
    testfiles::ScratchDir scratch;
    const fs::path ini = scratch.path() / "merge.ini";
    const fs::path json = scratch.path() / "import.json";
    testfiles::Put(ini, "[Set]\r\nDpi=400\r\n");
    testfiles::Put(json, "{}");
    const std::wstring iniPath = plenk::FromUtf8(ini.string());
    {
        WriterGate gate(false, true);
        EXPECT_FALSE(WritePrivateProfileStringW(L"Set", L"Dpi", L"1600", iniPath.c_str()));
        EXPECT_FALSE(plenk::WriteFileInOrder(json.string(), "{\"new\":1}"));
        EXPECT_EQ(IniValue(ini, L"Set", L"Dpi"), L"400");
        EXPECT_EQ(ReadNow(json), "{}");
        EXPECT_TRUE(plenk::UnwrittenFiles().empty());
        EXPECT_TRUE(plenk::FlushFileWrites()) << "nothing is kept";
        EXPECT_TRUE(plenk::TakeFileWriteFailures().empty());
    }
    EXPECT_EQ(testfiles::Bytes(ini), "[Set]\r\nDpi=400\r\n");
    EXPECT_EQ(testfiles::Bytes(json), "{}");
    EXPECT_TRUE(WritePrivateProfileStringW(L"Set", L"Dpi", L"1600", iniPath.c_str()));
    EXPECT_EQ(IniValue(ini, L"Set", L"Dpi"), L"1600");
}

// A disk that does not answer: a bounded flush and the waits under a wait limit (those already
// waiting too) end in time and say which files were not written; once the disk answers, the
// writes land.
TEST(WriteQueue, WaitsForADiskThatDoesNotAnswerEndAtTheirLimit)
{
    testfiles::ScratchDir scratch;
    const fs::path ini = scratch.path() / "Set.ini";
    const fs::path json = scratch.path() / "MouseConfig.json";
    {
        plenk::DebugCapture log;
        WriterGate gate(true, false, "Set.ini");
        plenk::QueueFileWrite(ini.string(), "[Set]\r\nDpiPopEn=0\r\n");
        ASSERT_TRUE(gate.WaitUntilHeld());
        plenk::QueueFileWrite(json.string(), "{}");

        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(plenk::FlushFileWrites(std::chrono::milliseconds(100)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_TRUE(log.Contains("not written: " + ini.string() + ", " + json.string())) << log.Text();

        // A wait that began before the limit ends at it.
        std::atomic<int> waited{-1};
        std::thread worker([&] { waited = plenk::WaitForFileWrites(json.string()) ? 1 : 0; });
        {
            plenk::FileWriteWaitLimit limit(std::chrono::milliseconds(100));
            worker.join();
            EXPECT_FALSE(plenk::FlushFileWrites());
        }
        EXPECT_EQ(waited.load(), 0);
        EXPECT_EQ(plenk::UnwrittenFiles(), (std::vector<std::string>{ini.string(), json.string()}));

        gate.Release();
        EXPECT_TRUE(plenk::FlushFileWrites());
    }
    EXPECT_EQ(testfiles::Bytes(ini), "[Set]\r\nDpiPopEn=0\r\n");
    EXPECT_EQ(testfiles::Bytes(json), "{}");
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
