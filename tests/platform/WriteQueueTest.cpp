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
#include <vector>

#include "common/RecordFiles.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/Ini.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;

namespace {

// Stands in the writer thread's way: records the file of every write as it is about to be
// renamed into place, can hold the first write there until released, and can make writes fail.
class WriterGate {
public:
    explicit WriterGate(bool holdFirst, bool fail = false) : m_hold(holdFirst), m_fail(fail)
    {
        plenk::SetAtomicWriteHookForTests([this](const std::string& temporary) { Pass(temporary); });
    }
    ~WriterGate()
    {
        Release();
        plenk::FlushFileWrites();
        plenk::SetAtomicWriteHookForTests(nullptr);
    }
    // Waits (with a long bound) until the writer is held at its first write.
    bool WaitUntilHeld()
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return m_held; });
    }
    void Release()
    {
        {
            std::lock_guard hold(m_lock);
            m_hold = false;
        }
        m_changed.notify_all();
    }
    std::vector<std::string> Written()
    {
        std::lock_guard hold(m_lock);
        return m_written;
    }

private:
    void Pass(const std::string& temporary)
    {
        // ".<name>.tmp.XXXXXX": the name of the file being written.
        std::string name = fs::path(temporary).filename().string();
        name = name.substr(1, name.rfind(".tmp.") - 1);
        if (m_fail)
            ::unlink(temporary.c_str()); // the rename then fails, as on a full or lost disk
        std::unique_lock hold(m_lock);
        m_written.push_back(name);
        if (m_hold && !m_held) {
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(hold, [&] { return !m_hold; });
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_hold;
    bool m_fail;
    bool m_held = false;
    std::vector<std::string> m_written;
};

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
