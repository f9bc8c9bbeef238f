#include "macro/MacroStore.h"

#include <condition_variable>
#include <filesystem>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <thread>

#include "macro/MacroJson.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/KeepCopy.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

using nlohmann::json;

namespace {

const wchar_t kConfigFile[] = L"res/MacroVand/MacroData/macroConfig.json";
const wchar_t kBackupFile[] = L"res/MacroVand/MacroData/macroConfig.json.bak";
const wchar_t kResetFile[] = L"res/MacroVand/MacroDataReset/macroConfigReset.json";

bool OnlyBlanks(const std::string& bytes)
{
    return bytes.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Copies a file through a temporary file, so the target is always whole.
bool CopyWhole(const std::wstring& from, const std::wstring& to)
{
    std::string bytes;
    if (!plenk::ReadFileBytes(plenk::NativePath(from), bytes))
        return false;
    return plenk::WriteFileAtomic(plenk::NativePath(to), bytes);
}

} // namespace

// One thread writes the library file: it takes the newest queued copy of the document,
// writes it, and sleeps until the next. The UI thread only copies the document, whose step
// arrays are packed, so handing a save over costs little.
struct CMacroStore::Writer {
    struct Job {
        std::string nativePath;
        json doc;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::optional<Job> queued;
    bool writing = false;
    bool stopping = false;
    bool failed = false;   // a write since the last FlushSaves failed
    bool told = false;     // the last write failed and onFailure has run for it
    std::function<void()> onFailure;
    std::thread thread;

    Writer() : thread([this] { Run(); }) {}
    ~Writer()
    {
        {
            std::lock_guard hold(lock);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

    void Run()
    {
        std::unique_lock hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return queued || stopping; });
            if (!queued)
                return; // stopping, and nothing is left to write
            Job job = std::move(*queued);
            queued.reset();
            writing = true;
            hold.unlock();
            const bool ok = WriteDocument(job.nativePath, job.doc);
            job.doc = json();
            hold.lock();
            failed = failed || !ok;
            // The program hears of a failure before a flush that waits for this write returns.
            if (std::function<void()> tell = Outcome(ok)) {
                hold.unlock();
                tell();
                hold.lock();
            }
            writing = false;
            changed.notify_all();
        }
    }

    // Notes a write's outcome (with lock held); the handler to run (without it) when the user
    // is to hear of a failure.
    std::function<void()> Outcome(bool ok)
    {
        if (ok) {
            told = false;
            return {};
        }
        if (told)
            return {};
        told = true;
        return onFailure;
    }

    // Waits until nothing is queued or being written (with lock held), at most limit when given;
    // false when the writes were not done by then.
    bool WaitIdle(std::unique_lock<std::mutex>& hold, std::optional<std::chrono::milliseconds> limit = std::nullopt)
    {
        if (!limit) {
            changed.wait(hold, [&] { return !queued && !writing; });
            return true;
        }
        return changed.wait_for(hold, *limit, [&] { return !queued && !writing; });
    }
};

CMacroStore::CMacroStore() = default;

CMacroStore::~CMacroStore()
{
    JoinPendingRead();
    // Pending saves reach the disk before the library goes away (the program's exit included).
    // A writer that hangs on a disk that does not answer is left to the end of the process.
    if (m_writerHangs || !FlushSaves(kWriterEndWait)) {
        (void)m_writer.release();
        return;
    }
    m_writer.reset();
}

CDuiString CMacroStore::ConfigFilePath() const { return CDuiString(plenk::JoinPath(m_root.str(), kConfigFile)); }
CDuiString CMacroStore::BackupFilePath() const { return CDuiString(plenk::JoinPath(m_root.str(), kBackupFile)); }
CDuiString CMacroStore::ResetFilePath() const { return CDuiString(plenk::JoinPath(m_root.str(), kResetFile)); }

// What a read of the library file found: the document and groups to take, or nothing (the
// library stays as it is), and whether the file must never be saved over.
struct CMacroStore::ReadResult {
    bool take = false;
    bool fileUnreadable = false;
    json document;
    std::vector<MacroGroupRecord> groups;
};

// A read of the library file on a thread of its own, started before the load that takes it.
struct CMacroStore::PendingRead {
    std::string native;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    ReadResult result;
    std::thread thread;
};

CMacroStore::ReadResult CMacroStore::ReadLibraryFile(const std::string& native)
{
    ReadResult r;
    std::string bytes;
    std::string why;
    // The library stays as it was. A file that is there but does not load is set aside, so
    // the next save cannot write over what the user had; one that cannot be moved is never
    // saved over.
    auto setAside = [&](const std::string& reason) {
        std::string kept = plenk::KeepUnreadableFile(native);
        if (kept.empty())
            r.fileUnreadable = true;
        plenk::NoteFileProblem(native, "does not parse (" + reason + "); " +
                                           (kept.empty() ? std::string("the macro library is not saved over it")
                                                         : "the file was kept as " + kept));
    };
    switch (plenk::ReadFileLimited(native, bytes, kMacroLibraryMaxBytes, &why)) {
    case plenk::FileReadStatus::Ok:
        break;
    case plenk::FileReadStatus::Missing:
        plenk::DebugPrintf("macroConfig.json cannot be opened (%s); the library stays as it is\n", why.c_str());
        return r;
    case plenk::FileReadStatus::Failed:
        // There, but not readable now: nothing is saved over it until it loads.
        r.fileUnreadable = true;
        plenk::NoteFileProblem(native, why + "; the macro library is not saved over it");
        return r;
    case plenk::FileReadStatus::TooLarge:
        setAside(why);
        return r;
    }

    // The step arrays and names of each macro are packed as soon as they are read: held as
    // nodes, they would take several times the file's size, and every save copies them.
    const json::parser_callback_t packSteps = [](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_end)
            PackLibraryArrays(parsed);
        return true;
    };
    json parsed;
    std::string message;
    if (!plenk::ParseJsonText(bytes, parsed, &message, kMacroLibraryMaxDepth, packSteps)) {
        if (OnlyBlanks(bytes))
            plenk::DebugPrintf("macroConfig.json is empty: %s\n", message.c_str());
        else
            setAside(message);
        return r;
    }
    std::string().swap(bytes);

    r.take = true;
    r.document = std::move(parsed);
    if (!r.document.is_object() || !r.document.contains("MacroGrpInfo"))
        return r;
    try {
        const json& list = r.document.at("MacroGrpInfo");
        if (!list.is_array())
            throw json::type_error::create(302, "\"MacroGrpInfo\" must be an array", &list);
        for (const json& g : list) {
            if (!g.is_object())
                throw json::type_error::create(302, "a group must be an object", &g);
            CDuiString name;
            if (auto it = g.find("GrpName"); it != g.end())
                name = NameFromJsonUnits(*it);
            CDuiString guid = TextFromJson(g.at("GrpGuid"));
            std::vector<MacroRecord> macros;
            if (auto it = g.find("MacroInfo"); it != g.end()) {
                if (!it->is_array())
                    throw json::type_error::create(302, "\"MacroInfo\" must be an array", &*it);
                for (const json& m : *it)
                    macros.push_back(MacroRecordFromJson(m));
            }
            r.groups.emplace_back(std::make_pair(guid, name), std::move(macros));
        }
    } catch (const json::exception& e) {
        // The groups before the faulty one stay; the document keeps the whole file. A later
        // rebuild from memory would drop the groups that did not load, so a copy of the file
        // is kept aside first.
        std::string kept = plenk::KeepCopyOfFile(native);
        if (kept.empty())
            r.fileUnreadable = true; // no copy: a rebuild from memory must not replace the file
        plenk::DebugPrintf("macroConfig.json: group %zu does not load (%s); %zu groups loaded; a copy of the file "
                           "was kept as %s\n",
                           r.groups.size(), e.what(), r.groups.size(), kept.empty() ? "(could not write)" : kept.c_str());
    }
    return r;
}

void CMacroStore::ReadInBackground(std::function<void()> whenRead)
{
    auto lock = Lock();
    FlushSaves();
    JoinPendingRead();
    auto pending = std::make_unique<PendingRead>();
    pending->native = plenk::NativePath(ConfigFilePath().str());
    PendingRead* p = pending.get();
    p->thread = std::thread([p, whenRead = std::move(whenRead)] {
        if (const auto hook = ReadHook())
            hook();
        ReadResult r = ReadLibraryFile(p->native);
        {
            std::lock_guard hold(p->lock);
            p->result = std::move(r);
            p->finished = true;
        }
        p->done.notify_all();
        if (whenRead)
            whenRead();
    });
    m_pendingRead = std::move(pending);
}

namespace {
std::mutex g_readHookLock;
std::function<void()> g_readHook;
} // namespace

std::function<void()> CMacroStore::ReadHook()
{
    std::lock_guard hold(g_readHookLock);
    return g_readHook;
}

void CMacroStore::SetReadHookForTests(std::function<void()> hook)
{
    std::lock_guard hold(g_readHookLock);
    g_readHook = std::move(hook);
}

bool CMacroStore::ReadPending() const { return m_pendingRead != nullptr; }

bool CMacroStore::WaitForRead(std::chrono::milliseconds limit)
{
    PendingRead* p = m_pendingRead.get();
    if (!p)
        return true;
    std::unique_lock hold(p->lock);
    return p->done.wait_for(hold, limit, [p] { return p->finished; });
}

void CMacroStore::JoinPendingRead()
{
    if (m_pendingRead && m_pendingRead->thread.joinable())
        m_pendingRead->thread.join();
}

void CMacroStore::Load()
{
    auto lock = Lock();
    FlushSaves();
    configPath = ConfigFilePath();
    const std::string native = plenk::NativePath(configPath.str());
    JoinPendingRead();
    // A read ahead of this file is taken as it found it (nothing has saved meanwhile).
    ReadResult r = m_pendingRead && m_pendingRead->native == native ? std::move(m_pendingRead->result)
                                                                     : ReadLibraryFile(native);
    m_pendingRead.reset();
    m_fileUnreadable = r.fileUnreadable;
    if (!r.take)
        return;
    document = std::move(r.document);
    groups = std::move(r.groups);
}

bool CMacroStore::WriteDocument(const std::string& nativePath, const json& doc)
{
    bool ok = false;
    {
        // The limits of the library keep it far below this; a file the loader would set aside
        // at the next start is not written. (Its nesting needs no check here: the document's
        // own members are a few levels deep and an import is held to the loader's depth.)
        std::error_code ec;
        const uintmax_t lastSize = std::filesystem::file_size(nativePath, ec);
        const size_t hint = ec ? 0 : size_t(std::min<uintmax_t>(lastSize + lastSize / 8 + 4096, kMacroLibraryMaxBytes + 1));
        const std::string text = plenk::SerializeJson(doc, hint);
        if (text.size() > kMacroLibraryMaxBytes) {
            plenk::DebugPrintf("macroConfig.json would hold %zu bytes, more than the %llu it may; not saved\n",
                               text.size(), static_cast<unsigned long long>(kMacroLibraryMaxBytes));
        } else if (!plenk::WriteFileAtomic(nativePath, text)) {
            plenk::DebugPrintf("macroConfig.json: %s could not be written\n", nativePath.c_str());
        } else {
            ok = true;
        }
    }
    // The text is about the file's size; what it took goes back to the system rather than
    // staying with the process until the next save.
    ::malloc_trim(0);
    return ok;
}

bool CMacroStore::MaySaveOverFile()
{
    configPath = ConfigFilePath();
    if (m_pendingRead) {
        // The file is still being read: what is in memory is not the library yet.
        plenk::DebugPrintf("macroConfig.json is still being read; not saved over\n");
        return false;
    }
    if (m_fileUnreadable)
        plenk::DebugPrintf("macroConfig.json could not be read at load; not saved over\n");
    return !m_fileUnreadable;
}

bool CMacroStore::Save()
{
    auto lock = Lock();
    if (!MaySaveOverFile())
        return false;
    if (m_writer) {
        // This write holds the newest state: a queued copy is dropped, one being written ends
        // first, so that two writers never meet.
        std::unique_lock hold(m_writer->lock);
        m_writer->queued.reset();
        m_writer->WaitIdle(hold);
    }
    const bool ok = WriteDocument(plenk::NativePath(configPath.str()), document);
    if (ok && m_writer) {
        // The caller tells of its own failure; a success ends one the user was told of.
        std::lock_guard hold(m_writer->lock);
        m_writer->Outcome(true);
    }
    return ok;
}

CMacroStore::Writer& CMacroStore::TheWriter()
{
    if (!m_writer)
        m_writer = std::make_unique<Writer>();
    return *m_writer;
}

void CMacroStore::OnSaveFailed(std::function<void()> handler)
{
    Writer& w = TheWriter();
    std::lock_guard hold(w.lock);
    w.onFailure = std::move(handler);
}

bool CMacroStore::SaveLater()
{
    auto lock = Lock();
    if (!MaySaveOverFile())
        return false;
    Writer::Job job{plenk::NativePath(configPath.str()), document};
    TheWriter();
    {
        std::lock_guard hold(m_writer->lock);
        m_writer->queued = std::move(job);
    }
    m_writer->changed.notify_all();
    return true;
}

bool CMacroStore::FlushSaves(std::optional<std::chrono::milliseconds> limit)
{
    auto lock = Lock();
    if (!m_writer)
        return true;
    std::unique_lock hold(m_writer->lock);
    if (!m_writer->WaitIdle(hold, limit)) {
        plenk::DebugPrintf("gave up waiting for the disk; not written: %s\n",
                           plenk::ToUtf8(ConfigFilePath().str()).c_str());
        m_writerHangs = true;
        return false;
    }
    m_writerHangs = false;
    const bool ok = !m_writer->failed;
    m_writer->failed = false;
    return ok;
}

void CMacroStore::SelectMacro(int g, int m)
{
    auto lock = Lock();
    if (g < 0 || size_t(g) >= groups.size() || m < 0 || size_t(m) >= groups[size_t(g)].macros.size()) {
        plenk::DebugPrintf("SelectMacro: no macro %d of group %d\n", m, g);
        return;
    }
    currentMacro = groups[size_t(g)].macros[size_t(m)];
}

void CMacroStore::WriteMacroJson(int g, int m)
{
    auto lock = Lock();
    // Only a macro of the library is written: an index past the document's arrays would
    // otherwise grow them with empty entries that stop every later load.
    if (!ValidMacro(g, m)) {
        plenk::DebugPrintf("WriteMacroJson: no macro %d of group %d\n", m, g);
        return;
    }
    try {
        json& node = document.at("MacroGrpInfo").at(size_t(g)).at("MacroInfo").at(size_t(m));
        if (!node.is_object())
            throw json::type_error::create(302, "a macro must be an object", &node);
        node["MacroName"] = NameToPackedJsonUnits(currentMacro.MacroName);
        node["MacroGuid"] = TextToJson(currentMacro.MacroGuid);
        node["macData"] = MacroStepDataToPackedJson(currentMacro.steps);
    } catch (const json::exception& e) {
        plenk::DebugPrintf("WriteMacroJson(%d, %d): %s\n", g, m, e.what());
    }
    SaveLater();
}

void CMacroStore::RebuildJson()
{
    auto lock = Lock();
    document = json::object();
    try {
        for (size_t g = 0; g < groups.size(); ++g) {
            const MacroGroupRecord& grp = groups[g];
            json& node = document["MacroGrpInfo"][g];
            node["GrpName"] = NameToPackedJsonUnits(grp.GrpName);
            node["GrpGuid"] = TextToJson(grp.GrpGuid);
            for (size_t m = 0; m < grp.macros.size(); ++m)
                node["MacroInfo"][m] = MacroRecordToJson(grp.macros[m], true);
        }
    } catch (const json::exception& e) {
        plenk::DebugPrintf("RebuildJson: %s\n", e.what());
    }
}

void CMacroStore::ResetToDefault()
{
    auto lock = Lock();
    FlushSaves(); // the backup takes the newest library
    const std::wstring resetPath = ResetFilePath().str();
    const std::wstring backupPath = BackupFilePath().str();
    std::string probe;
    if (plenk::ReadFileBytes(plenk::NativePath(resetPath), probe)) {
        CopyWhole(ConfigFilePath().str(), backupPath);
        CopyWhole(resetPath, ConfigFilePath().str());
    } else {
        plenk::WriteJsonFile(backupPath, document);
        if (document.is_object())
            document.erase("MacroGrpInfo");
        Save();
    }
    Load();
}
