#pragma once
// CMouseConfigPage: the controller of the main window's mouse pages (buttons, DPI and report
// rate, lighting, power and sensor options). It holds the open model's configuration, loads
// the model's files into it, shows it on the controls of the main window's paint manager and
// hands changes to the apply worker, which writes them to the mouse from its own thread.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "device/MouseCommandEncoder.h"
#include "device/records/LanguageTypes.h"
#include "device/records/MouseConfigRecord.h"
#include "dui/UIlib.h"
#include "mouse/MouseKeyPopup.h"
#include "mouse/MousePageHelper.h"

class CMacroStore;
class CPopTipWnd;

// The main window's status poll, stopped while a run writes and armed again at its end.
inline constexpr UINT_PTR TIMER_StatusPoll = 2;

// A profile change stamp: uniform in 1 to 65535, from a freshly seeded generator.
uint16_t RandomStamp();

// The page's busy state. A worker run holds `workerRunning` from before its thread starts to
// its last step (only the worker clears it); the UI thread nests `uiDepth` while it changes
// selections itself (loading, selectors, enable rules, the status query). The page is busy
// while either holds.
struct PageBusyState {
    std::atomic<bool> workerRunning{false};
    std::atomic<int> uiDepth{0};
    bool IsBusy() const { return workerRunning.load() || uiDepth.load() > 0; }
    explicit operator bool() const { return IsBusy(); }
};

class CMouseConfigPage {
public:
    CMouseConfigPage();
    ~CMouseConfigPage();
    CMouseConfigPage(const CMouseConfigPage&) = delete;
    CMouseConfigPage& operator=(const CMouseConfigPage&) = delete;

    // Holds the UI-side busy count for a scope (UI thread).
    class BusyScope {
    public:
        explicit BusyScope(CMouseConfigPage& page);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CMouseConfigPage& m_page;
    };

    // ---- Loading (UI thread) ----
    void LoadMessageTexts();
    // Starts reading the fixed macro lists of the button assignments (two large files) on a
    // thread of their own, relative to the working directory; Init takes them. Without this
    // call Init reads them itself.
    void StartReadingMacroLists();
    std::vector<CDuiString> Init(CPaintManagerUI* paintManager, HWND mainWnd);
    void LoadProfiles();
    std::vector<CDuiString> LoadPositions(CDuiString layoutFolder);
    void LoadLedEnableTable();
    void WriteChipReset();
    void ReadChipReset(CDuiString keyPrefix);
    void LoadPowerOptions();
    void ShowSensorOptions();

    // ---- Views ----
    void ReloadProfileView();
    void RefreshLedModeList();
    // Rebuilds each macro's list of the buttons bound to it (for this model); true when a list
    // differs from what the library held.
    bool BuildMacroProfileLists();
    void NameLargeCodes();
    void NameMacroButtons();
    CDuiString FindMacroText(CDuiString groupId, CDuiString macroId);
    void SelectDpiLevel(int level);
    void SelectProfile(int profile);
    void SelectLedMode(int mode);
    void SelectUsbRate(int rateIndex);
    void ShowKeyLabels();
    void ShowDpiEdit(int level);
    void RefreshDpiPage();
    void RefreshLedPage();
    CDuiString GetDpiText(int gear);

    // ---- Apply worker ----
    // Starts a run (0 one setting, 1 full synchronisation) unless one is running; a request
    // refused because the page is busy is remembered and run when the page is free again.
    void StartApply(int mode);
    // The main window's handling of an apply request: kind (bit 7: full synchronisation) and
    // profile. While the page is busy the request is remembered instead of dropped.
    void RequestApply(int kindAndFlag, int profile);
    // A change of the user's that a run or a pending profile switch keeps from being written
    // now is remembered (the write of kind, for the current profile) and written when the run
    // ends; true when it was kept, false when the caller asks for the write itself.
    bool DeferWhileBusy(int kind);
    // Starts the remembered requests once the page is free (after a hold of the page ends).
    void RunDeferredIfFree() { RunDeferred(); }
    // Writes the whole profile (full) or the kinds of the run; 1 when every write arrived.
    int SendPending(int full);
    void ShowApplyProgress(int mode, int show);
    void OnDpiLevelEnable(CDuiString name);
    void OnLedColourEnable(CDuiString name);
    // Waits for a running worker to finish (UI thread; serves the worker's hand-overs meanwhile).
    void WaitForWorker();
    // The macro library has been read (start-up reads it on a thread of its own): the buttons
    // bound to macros show their names, and the runs that waited for it go.
    void MacroLibraryRead();

    // ---- Handlers ----
    void OnNotify(TNotifyUI& msg);
    void OnClick(TNotifyUI& msg);
    void OnItemSelect(TNotifyUI& msg);
    void OnSelectChanged(TNotifyUI& msg);
    void OnKeyClick(CControlUI* control, CDuiString name);
    void OnValueChanged(CControlUI* sender, TNotifyUI& msg);
    void OnEditCommit(TNotifyUI& msg);
    void OnPopupResult(TNotifyUI& msg);
    // The write kind of UI button key's assignment: the device's buttons 18 and 19 (by the
    // capability file's key map) have a write of their own.
    int ButtonWriteKind(int key) const;
    void OnMenuCommand(CControlUI* sender, TNotifyUI& msg);
    void SaveAndRefresh();
    void RestoreKeyHighlight(CDuiString name);
    int DpiIndexFromText(CDuiString text);
    // Ends a key recording of the assignment panel (the window hides, the page changes).
    void EndKeyCapture();
    // CMouseKeyPopup::Init for the selected button with the page's record and texts.
    void InitKeyPopup();

    // Members, in their fixed order (ARCHITECTURE.md, Naming).
    std::map<int, std::vector<CDuiString>> ledEnableTable;
    std::vector<CDuiString> positionNames;
    std::vector<CDuiString> keySelNames;
    int applyMode = 0;
    CMenuWnd* moreMenu = nullptr;
    CDuiString resourceRoot = L"./res_black";
    CPopTipWnd* tipWnd = nullptr;
    uint8_t* linkType = nullptr;
    int onlyOnePage = 0;
    int suppressNextEvent = 0;
    uint8_t pagesLoading = 0;
    MouseConfigRecord record;
    CMousePageHelper pageHelper;
    CMacroStore* macroStore = nullptr;
    CMouseKeyPopup keyPopup;
    uint16_t deviceStamps[4] = {};
    int macrosChanged = 0;
    int forceFullUpload = 0;
    int pendingSleepTime = 0;
    int pendingPdTime = 0;
    int pendingSensorOptions = 0;
    int pendingMoveWake = 0;
    int pendingLodHeight = 0;
    CMouseCommandEncoder encoder;
    int settingKind = 0;
    int currentProfile = 0;
    int currentLedMode = 0;
    uint32_t selectedTextColour = 0;
    std::vector<CDuiString> markImages;
    int selectedKeyIndex = 0;
    std::vector<LanguageTextPair> textPairs;
    CControlUI* selectedKey = nullptr;
    CDuiString colourButtonName;
    CDuiString modelFolder;
    CDuiString deviceName;
    CDuiString setIniPath;
    CDuiString jsonWarnText, tipText, onlyOneKeyText, messageOkText, messageCancelText, noDeviceText,
        closeWarnText, wirelessTipText, wirelessTip1Text, wirelessTip2Text, wirelessTip3Text,
        updateSoftwareText;
    HWND hwnd = nullptr;
    CPaintManagerUI* pm = nullptr;
    PageBusyState busy;
    int profileSwitchPending = 0;
    int adoptDeviceProfile = 0;
    // The next full synchronisation also brings the mouse's power and sensor settings (sleep
    // and power-down times, sensor options, lift-off, move to wake) in line with the
    // preferences: set after a start and every reconnection, since those settings live in
    // Set.ini and no profile stamp covers them.
    int settingsSyncPending = 0;
    // The fire value changed while a run was under way: the run kept for after it writes it.
    int fireValueDeferred = 0;
    int statusTimerArmed = 0;
    int ledModeGuard = 0;
    int profileComboGuard = 0;
    int repeatCount = 4;
    int lastSensorType = -1;
    // The mouse reported its sensor type in this run (a status answer or a Bluetooth LE notice).
    bool sensorTypeReported = false;
    int sensorTypeChanged = 0;
    int chipResetFromFactory = 0;
    // Set by the main window while start-up still reads the macro library: a button bound to a
    // macro keeps its binding and shows macroLoadingText, and the runs that write buttons or
    // macros wait for the library (they would write its macros as missing); UI thread.
    bool macroLibraryLoading = false;
    CDuiString macroLoadingText;
    // A synchronisation found the mouse out of step while the library was read: it writes the
    // whole profile once the library is there, and the runs asked for meanwhile wait for it.
    bool syncWaitsForLibrary = false;

    // What the last run left undone: setting kinds (bit k: kind k) and a full synchronisation
    // that were refused or displaced while a run was busy; the next run takes them.
    struct DeferredApply {
        uint32_t kinds = 0;
        bool full = false;
        int profile = -1;
    };
    DeferredApply TakeDeferred();
    bool HasDeferred() const;
    // Whether a run (a synchronisation, or setting kinds bit by bit) waits until start-up has
    // read the macro library.
    bool RunWaitsForLibrary(bool full, uint32_t kinds) const;
    // Shows a message box (title, text) for the loading operations; set by the main window.
    std::function<void(const CDuiString&, const CDuiString&)> messageBox;
    // Called on the UI thread after the record was loaded, saved or changed by a run: the main
    // window publishes it to the threads that read the mouse's buttons.
    std::function<void()> recordChanged;
    void NotifyRecordChanged()
    {
        if (recordChanged)
            recordChanged();
    }
    // The popups of the window that holds the pages, set by it (null: no popup). The colour
    // picker opens over the main window for a colour being edited (0xAARRGGBB) and returns when
    // it closes (the main window may be gone by then); the choice comes back as "popcolor_ok".
    // The tip window (tipWnd) is made with the pages and hidden by hideTipWindow.
    std::function<void(DWORD colour)> openColourPicker;
    std::function<void()> hideTipWindow;
    // Outcome of the last finished run (tests and diagnostics): every write arrived.
    std::atomic<int> lastRunOk{0};
    // Buttons written disabled on purpose in the last run (their macros could not go).
    std::atomic<int> lastRunDisabledButtons{0};
    // Runs finished since construction.
    std::atomic<int> m_runsFinished{0};

private:
    // The macro lists StartReadingMacroLists reads, shortcut and special (the future waits
    // for the thread when it goes unused).
    std::future<std::pair<std::vector<MacroRecord>, std::vector<MacroRecord>>> m_macroLists;
    friend void ApplyWorkerThread(CMouseConfigPage* page);

    // Work handed from the worker to the UI thread, served in order.
    struct HandOver {
        struct Item {
            std::function<void()> fn;
            std::shared_ptr<bool> done;
        };
        std::mutex m;
        std::condition_variable cv;
        std::deque<Item> queue;
        bool stopping = false;
    };
    static void DrainHandOver(const std::shared_ptr<HandOver>& hub);
    void QueueOnUi(std::function<void()> fn, std::shared_ptr<bool> done);
    // Runs fn on the UI thread and waits for it (a direct call on the UI thread).
    void OnUiThread(const std::function<void()>& fn);
    // The bar of a single change's progress box, from the worker.
    void ShowRunProgress(int percent);

    void Defer(int kind, bool full, int profile);
    void RunWorker();
    void RunFullSync(int& p, bool& wrote, bool& ok);
    void RunOneSetting(int p, bool& wrote, bool& ok);
    void RunBle(int& p, int mode, bool& wrote, bool& ok);
    // The power and sensor settings of the preferences to the mouse: read back and written
    // where they differ (cable and receiver), or written (Bluetooth LE answers come later).
    void SyncPowerOptions(int p, bool readBack, bool& ok);
    void FinishRun(bool wrote, bool ok, int p);
    // The full synchronisation's flags as the run found them; a run clears only what it took.
    struct RunFlags {
        bool force = false, macros = false, profileSwitch = false, adopt = false, settings = false;
    };
    RunFlags m_runFlags;
    // A failed save of the configuration has been told; the next one that succeeds clears it.
    std::atomic<bool> m_configNotSavedTold{false};
    // From the worker: the synchronisation's progress shows once it writes.
    void ShowWriteProgress();
    void LoadEncoder();
    // Sends a setting (type, sub-kind) of profile p as often as the link needs; true when one arrived.
    bool SendKind(int kind, int p, int sub = 0);
    // Starts the deferred requests as one more run, if the page is free.
    void RunDeferred();

    // Handlers' helpers.
    // The page's boxes (the panel's refusal, the import and export errors) go to messageBox.
    void ConfigureMessageBoxes();
    // A control of the assignment panel: listed by its layout file, or placed inside it.
    bool IsKeySelControl(CControlUI* sender) const;
    // A notification caused by the page's own selection of a control (a selector or a load
    // holds the page meanwhile): it asks for no write.
    bool SelfMadeChange() const { return busy.uiDepth.load() > 0; }
    // Posts WM_ApplySetting(kind, currentProfile); while a run or a profile switch is pending
    // the request is kept for after it.
    void PostApply(int kind);
    void WriteSetValue(const wchar_t* key, int value);
    void RenewAllStamps();
    // The macro library's binding lists from the record, the library written, and the macro
    // page told (WM_MacroStoreChanged).
    void RebuildMacroLibrary();
    // The full synchronisation of Import and Reset: everything is written, even in step.
    void StartFullUpload();
    void OpenColourPicker(CControlUI* sender);
    void HideTipWindow();

    CDuiString FeatureIniPath() const;
    CDuiString ConfigJsonPath() const;
    bool ModelLoaded() const;
    bool LinkIsBle() const;
    void SelectProfileCombo(int profile);
    // The DPI levels the model offers ([Config] UI_DPI_GEAR_NUM, 1 to 8), and the record held to
    // them in every profile.
    int OfferedDpiLevels() const;
    void DisableLevelsAboveUiCount();
    // Stamp of slot into the record and the capability file's [RANDOM] section.
    void WriteStamp(int slot, uint16_t stamp);

    // The model's files as they stand: taken from the record on the UI thread, queued for the
    // writer thread by any thread, so the UI thread never waits for the disk.
    struct IniWrite {
        CDuiString section, key, value;
    };
    struct FileWrites {
        std::optional<MouseConfigRecord::PendingSave> config; // MouseConfig.json
        CDuiString iniPath;                                   // DeviceFeature.ini
        std::vector<IniWrite> ini;
    };
    // MouseConfig.json (config) and the [ChipReset] rows of the DPI levels (chipReset).
    FileWrites TakeFileWrites(bool config, bool chipReset);
    // Sets the stamp of slot in the record and adds its [RANDOM] line to writes.
    void TakeStamp(int slot, uint16_t stamp, FileWrites& writes);
    // Queues the writes (plenk::QueueFileWrite): every later read sees them at once, the disk
    // gets them from the program's writer thread.
    static void WriteFiles(const FileWrites& writes);
    // Waits until the files of writes are on disk; false when one of them could not be written.
    static bool WaitForFiles(const FileWrites& writes);
    // The macro half of SaveAndRefresh (UI thread).
    void RefreshMacroLists();
    // What the running run has to write (worker thread); written as the run ends.
    FileWrites m_runFiles;
    // Label text of a function code: its function text, or the key name of a keyboard code.
    CDuiString KeyLabelText(int code) const;

    std::shared_ptr<HandOver> m_handOver;
    mutable std::mutex m_deferLock;
    std::recursive_mutex m_startLock; // starts may come from any thread
    DeferredApply m_deferred;
    std::thread m_worker;
    int m_runMode = 0;
    int m_runProfile = 0;
    uint32_t m_runKinds = 0;
};

// The thread procedure of one apply run.
void ApplyWorkerThread(CMouseConfigPage* page);
