#pragma once
// The macro library: the groups and macros in memory, the document of macroConfig.json that
// mirrors them, the macro being edited and the recorder's state. Every change is made to both
// the groups and the document by the same indexes, and a copy of the document is then handed to
// the library's writer thread. The document holds the names and step arrays as packed arrays
// (plenk::PackUnsignedArray), written out as the arrays they stand for, so that it takes a
// fraction of the file's size and a copy of it costs little.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/records/MacroRecords.h"
#include "macro/MacroStepInfo.h"
#include "platform/win/JsonFile.h"
#include "platform/win/WinTypes.h"

struct TNotifyUI;

// What the library may hold, so that whatever the program saves, its loader takes again.
// macroConfig.json writes every macro with all 500 entries of its four step arrays, whatever its
// step count: a macro costs about 100 KB in the file and at most kMacroObjectMaxBytes (every value
// at its widest, names and GUID at their limits). The loader refuses a larger file than
// kMacroLibraryMaxBytes: the largest library of the counts below with room left for the mouse
// keys' bindings. A change that would go beyond these counts is refused (an import whole, before
// anything changes), and Save writes nothing the loader would refuse.
// - Steps: 500 a macro, the size of the step block and of the mouse's macro image (kMacroMaxSteps).
// - Macros: 1000 over all groups; far more than the mouse's buttons and profiles can use, and
//   the library of that size still loads in about a second at start-up.
// - Groups: 200; a group of the tree holds at least one macro in ordinary use.
// - Names of groups and macros: 255 UTF-16 code units, the longest file name, since an older
//   macro file's title becomes the name of its group (the page's name edit takes 30).
// - GUID texts: 64 characters (the program writes 36).
// - Nesting: the loader's JSON depth; an imported group sits two levels below the top.
inline constexpr int kMacroLibraryMaxMacros = 1000;
inline constexpr int kMacroLibraryMaxGroups = 200;
inline constexpr size_t kMacroNameMaxUnits = 255;
inline constexpr size_t kMacroGuidMaxChars = 64;
inline constexpr uint64_t kMacroObjectMaxBytes = 140u * 1024;
inline constexpr uint64_t kMacroLibraryMaxBytes = kMacroLibraryMaxMacros * kMacroObjectMaxBytes + 16u * 1024 * 1024;
inline constexpr size_t kMacroLibraryMaxDepth = plenk::kMaxJsonDepth;
inline constexpr size_t kMacroGroupDepthInLibrary = 2;

// True when text holds one whole number (signed 32-bit) between optional white space.
bool IsIntegerText(const std::string& text);
// A new GUID: 36 upper-case hexadecimal characters with dashes, no braces.
std::string NewGuidString();

struct OPENFILENAMEW;

// Virtual-key code (older macro files) to HID keyboard usage, one table per keyboard layout;
// codes a table does not list pass through unchanged.
uint8_t VkToHidUsageBase(uint8_t code);
uint8_t VkToHidUsageLang2(uint8_t code);
uint8_t VkToHidUsageLang3(uint8_t code);
uint8_t VkToHidUsageLang4(uint8_t code);
uint8_t VkToHidUsageLang5(uint8_t code);
uint8_t VkToHidUsageLang7(uint8_t code);
uint8_t VkToHidUsageLang9(uint8_t code);
uint8_t VkToHidUsageLang15(uint8_t code);
uint8_t VkToHidUsageLang16(uint8_t code);
uint8_t VkToHidUsageLang18(uint8_t code);
uint8_t VkToHidUsageLang20(uint8_t code);
uint8_t VkToHidUsageLang21(uint8_t code);
uint8_t VkToHidUsageLang22(uint8_t code);

// The groups in display order and their lock are the MacroLibraryGroups part.
class CMacroStore : public MacroLibraryGroups {
public:
    CMacroStore();
    ~CMacroStore();
    CMacroStore(const CMacroStore&) = delete;
    CMacroStore& operator=(const CMacroStore&) = delete;

    // Reads macroConfig.json into the document and rebuilds the groups (after the saves still
    // queued have been written). A read started by ReadInBackground is waited for and taken.
    void Load();
    // Starts reading and parsing macroConfig.json on a thread of its own, for the next Load to
    // take; whenRead runs on that thread once it is done. Nothing of the library changes
    // before that Load.
    void ReadInBackground(std::function<void()> whenRead);
    // Waits at most limit for a read started by ReadInBackground; true once it is done (or when
    // none was started).
    bool WaitForRead(std::chrono::milliseconds limit);
    // True from ReadInBackground until the Load that takes its read: the library in memory is
    // not the file's yet, and nothing is saved over the file meanwhile.
    bool ReadPending() const;
    // Runs on the read thread before a read started by ReadInBackground (tests hold it there).
    static void SetReadHookForTests(std::function<void()> hook);
    // Writes the document to macroConfig.json now; false when nothing was written (also when the
    // file is there but could not be read at the last load: it is never saved over, and when
    // the document would make a file larger than the loader takes). A save still queued is
    // superseded by it.
    bool Save();
    // The same on the library's writer thread: the document is copied as it is now and written
    // there, in order; a copy still queued is replaced by the newer one. False when the file is
    // not saved over (as Save). Every change of the library saves this way.
    bool SaveLater();
    // Waits until every queued save is written; false when one of the writes since the last
    // wait failed (each failure is also logged), or when limit passed first: the disk does not
    // answer (WriterHangs, logged). The destructor waits too, for a bounded time, and leaves a
    // writer that hangs to the end of the process.
    bool FlushSaves(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    bool WriterHangs() const { return m_writerHangs; }
    // handler runs on the writer thread when a write queued by SaveLater fails, once until a
    // write succeeds again, before a flush waiting for that write returns: the program tells
    // the user. It must not wait for the UI thread (post, never send). (Save's caller tells of
    // its own failure.)
    void OnSaveFailed(std::function<void()> handler);
    // Current macro := a copy of groups[g].macros[m].
    void SelectMacro(int g, int m);
    // Writes the current macro into the document at group g, macro m, and saves.
    void WriteMacroJson(int g, int m);
    // Regenerates the whole document from the groups in memory; does not save.
    void RebuildJson();
    // Replaces the library by the shipped default, keeping a backup of the present one.
    void ResetToDefault();

    // Step editing of the current macro; each ends by copying it into groups[g].macros[m]
    // and writing it to the library file (MacroStepEdit.cpp).
    MacroStepInfo GetStepInfo(int i);
    void SetCycleMode(int g, int m, const CDuiString& option, uint16_t count);
    void InsertStep(int g, int m, MacroStepInfo step, int position);
    void DeleteStep(int g, int m, int position);
    // Step position takes the step's code, action and delay (and a move's distances); the
    // per-code counters follow a change of code.
    void ChangeStep(int g, int m, int position, const MacroStepInfo& step);

    // Names (MacroNames.cpp): base, or base and the first free number, among the group names
    // or the macro names of group g, kept to kMacroNameMaxUnits (a base that leaves no room for
    // the number is shortened); renaming in memory and in the library file.
    CDuiString MakeUniqueGroupName(const CDuiString& base);
    CDuiString MakeUniqueMacroName(const CDuiString& base, int g);
    void RenameGroup(const CDuiString& name, int g);
    // Renames macro m of group g; when it is the current macro, the current macro (with its
    // unsaved edits) is written over it with the new name.
    void RenameMacro(int g, int m, const CDuiString& name);

    // Adding and deleting (MacroLibraryEdit.cpp). Indexes outside the library are refused; an
    // afterIndex outside -1..count-1 appends. The adds return the new item's index (-1 when
    // refused, also when the library holds kMacroLibraryMaxGroups groups or
    // kMacroLibraryMaxMacros macros: the notice libraryLimitText); AddMacro makes the new macro the
    // current macro.
    bool ValidGroup(int g) const;
    bool ValidMacro(int g, int m) const;
    // Macros of all groups together.
    size_t MacroCount() const;
    int AddGroup(int afterIndex, const CDuiString& name);
    void AddGroupJson(int index, const std::pair<CDuiString, CDuiString>& guidAndName);
    int AddMacro(int g, int afterIndex, const CDuiString& name);
    void AddMacroJson(int g, const MacroRecord& macro, int index);
    void DeleteMacro(int g, int m);
    void DeleteGroup(int g);

    // Macro exchange files (MacroExchange.cpp). The import asks for a file and adds its group
    // at index of the library (saved on the writer thread); false after a cancel or a refused file, which
    // changes nothing. A file is refused whole when the library with its group would break a
    // limit above (counts, names, nesting, size). The export copies group g here and writes it
    // without its key bindings on the program's writer thread (plenk::QueueFileWrite, flushed at
    // the close); false when there is no such group or after a cancel. A failed write is
    // reported through importErrorBox with exportErrText once it has ended, if the store is
    // still there.
    bool ImportGroup(int index, HWND owner);
    bool ExportGroup(int group, HWND owner);
    // Reads the step-insert lock and every macro line of an older .dat file into
    // oldFileRecords; false (and the list empty) when a line does not hold its fields.
    bool ReadDatFile(const CDuiString& path);
    // The table of the interface language (languageIndex).
    uint8_t VkToHidUsage(uint8_t code) const;
    // Shows an error of the exchange files: title, text, confirm text. The page supplies it.
    std::function<void(const CDuiString&, const CDuiString&, const CDuiString&)> importErrorBox;
    // Shows a notice of the library (title, text, confirm text), as the page's other boxes; the
    // page supplies it. Without it the system box shows the notice.
    std::function<void(const CDuiString&, const CDuiString&, const CDuiString&)> noticeBox;
    // A notice of the library under tipBoxText, with one OK button.
    void ShowNotice(const CDuiString& text);

    // Keyboard recording (MacroRecorder.cpp). notify carries the virtual key (wParam) and the
    // scan code (lParam); message is WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP. Returns
    // the key's name, "Error" (nothing recorded) or "Over" (the macro is too large).
    CDuiString RecordKeyEvent(const TNotifyUI& notify, UINT message);
    // True when the packed device image of steps is larger than 500 bytes.
    static bool ExceedsMacroBudget(MacroStepData steps);
    // Commits the recorded steps of the current macro into groups[g].macros[m], saves it and
    // removes the recording hook.
    void StopRecording(int g, int m);

    // Folder the library paths are formed from: "." (the program folder, which start-up makes
    // the current directory). Tests point it elsewhere.
    void SetRootFolder(CDuiString folder) { m_root = std::move(folder); }
    CDuiString ConfigFilePath() const;
    CDuiString BackupFilePath() const;
    CDuiString ResetFilePath() const;

    // Localised texts of the step list and of the library's own notices (set by the editor).
    CDuiString dpiRestoreText;   // a DPI step that restores the level the macro started with
    CDuiString tipBoxText;       // caption of the notices
    CDuiString stepLimitText;    // the macro holds the most steps it can
    CDuiString emptyGroupText;   // a delete in a group without macros
    CDuiString libraryLimitText; // the library holds the most groups or macros it may
    // Localised texts for the file import.
    CDuiString errorText;
    CDuiString importErrText;
    CDuiString exportErrText;
    // Names of the file types in the exchange dialogs' filters.
    CDuiString configFileText;
    CDuiString datFileText;
    CDuiString okText;
    CDuiString cancelText;
    // Path of the library file, set by Load and Save.
    CDuiString configPath;
    // The empty list of a group being added.
    std::vector<MacroRecord> scratchMacros;
    // Records read from an older macro file.
    std::vector<MacroStepData> oldFileRecords;
    int newestStepIndex = 0;
    // The macro shown and edited on the macro page (a copy of one macro of the groups).
    MacroRecord currentMacro;
    // Interface language index; selects the virtual-key table.
    int languageIndex = 0;
    // The document of macroConfig.json (names and step arrays packed); null until the first Load.
    nlohmann::json document;
    int recordedCount = 0;
    MacVkAndText vkText;
    void* recordHook = nullptr;   // recording hook handle
    void* popupHook = nullptr;    // step-popup hook handle

private:
    struct Writer;
    struct ReadResult;
    struct PendingRead;
    static ReadResult ReadLibraryFile(const std::string& nativePath);
    // The hook as set now (a copy: the test may set another while a read runs).
    static std::function<void()> ReadHook();
    // Sets configPath; false (and logged) when the file could not be read at load and so is
    // never saved over.
    bool MaySaveOverFile();
    void JoinPendingRead();
    std::unique_ptr<PendingRead> m_pendingRead;
    // Checks and writes one copy of the document; the writer thread's work and Save's.
    static bool WriteDocument(const std::string& nativePath, const nlohmann::json& doc);

    // The writer thread, started at the first need.
    Writer& TheWriter();
    std::unique_ptr<Writer> m_writer;
    bool m_writerHangs = false; // a flush gave up on the writer
    static constexpr std::chrono::seconds kWriterEndWait{10};
    CDuiString m_root = L".";
    bool m_fileUnreadable = false;
    // Held by an export's failure on its way to the UI thread: gone with the store.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
