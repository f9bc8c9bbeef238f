#pragma once
// The main window: owner of the device finder, the mouse pages, the macro editor, the home
// layout, the tray icon, the device event queue, the DPI popup and the connection state.
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "device/DeviceCatalog.h"
#include "device/DeviceEvents.h"
#include "device/DeviceRequest.h"
#include "device/InputReportReader.h"
#include "device/records/LanguageTypes.h"
#include "device/records/MouseConfigRecord.h"
#include "dui/UIlib.h"
#include "macro/MacroEditor.h"
#include "mouse/MouseConfigPage.h"
#include "mouse/MousePageHelper.h"
#include "platform/hid/DeviceNotify.h"
#include "shell/ConnectionRules.h"
#include "shell/DeviceErrands.h"
#include "shell/DeviceEventRules.h"
#include "shell/StatusRules.h"
#include "uiext/HomeLayoutLoader.h"
#include "update/UpdateQuery.h"

class CMsgWnd;
class CPopPush;

// The resource root ("./" + [Config] ResPath) and the window class name ([Init] MutexName).
extern CDuiString g_ResourcePath;
extern wchar_t g_MainWndClassName[260];

// The pause after a device change and between Bluetooth LE connect retries: the handler goes on
// when the timer fires, so the window keeps answering meanwhile.
inline constexpr UINT_PTR TIMER_DeviceSettle = 3;
inline constexpr UINT_PTR TIMER_BleRetry = 4;
// The Bluetooth LE connect, when the device link was busy.
inline constexpr UINT_PTR TIMER_BleConnect = 5;
// A status query that found the pages busy (a run under way) asks again after it.
inline constexpr UINT_PTR TIMER_StatusRetry = 7;
inline constexpr UINT kStatusRetryMs = 300;
// Once start-up is over, the file dialogs are prepared and the free memory start-up's temporary
// buffers left is handed back.
inline constexpr UINT_PTR TIMER_ReleaseStartupMemory = 20;
inline constexpr UINT kReleaseStartupMemoryMs = 6000;
inline constexpr UINT kBleLinkBusyRetryMs = 100;
inline constexpr UINT kDeviceSettleMs = 1000;
inline constexpr UINT kBleRetryMs = 10000;
inline constexpr UINT kStatusPollMs = 20000;
// How long start-up waits for the macro library's read before it lets the window be drawn.
inline constexpr std::chrono::milliseconds kLibraryReadWaitMs{10};
// How long a status read ahead at start-up stands for the mouse's answer to start-up's query: no
// longer than the periodic poll lets a shown status stand (a slow start, with a large macro
// library to read, asks the mouse again).
inline constexpr std::chrono::milliseconds kStatusReadAheadFresh{kStatusPollMs};

// A status read as the errand thread made it, with what the query was asked with.
struct StatusAnswer {
    bool asked = false;   // false: another request held the link, nothing was read
    bool viaBridge = false;   // asked over Bluetooth LE: the answer comes as a bridge notice
    int ok = 0;
    StatusView status{};
    uint64_t linkDecision = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct DpiPopupInfo {
    int level = 0;
    CDuiString valueText;
    CDuiString deviceName;
    int sliderValue = 0;
};

// How long the close of the program waits for a disk that does not answer (5 seconds); tests
// that stall the disk shorten it.
std::chrono::milliseconds CloseWriteWait();
void SetCloseWriteWaitForTests(std::chrono::milliseconds wait);

class CPlenkMainWnd : public WindowImplBase, private IDeviceEventTarget, private IInputReportHost {
public:
    // True while start-up's read of the macro library goes on (the device page shows the mouse
    // meanwhile; the macro page and the macro names wait for it).
    bool MacroLibraryLoading() const { return m_MacroLibraryLoading; }
    // True once start-up has run and the macro library is read.
    bool StartupHasLibrary() const { return m_StartupRan && !m_MacroLibraryLoading; }
    // True while a status query is out on the errand thread or waits to be asked again.
    bool StatusQueryUnderWay() const { return m_StatusQueryOut || m_StatusRetry.pending; }
    CPlenkMainWnd();

    // What the window holds, read-only: for the pieces that show it and for tests that compare
    // the window with the mouse. Changes go through the controls and messages.
    const CMouseConfigPage& MousePages() const { return m_MousePages; }
    const CMacroEditor& MacroEditor() const { return m_MacroEditor; }
    // The status box shown over the window (no device, Bluetooth LE failed...), or null.
    CMsgWnd* StatusBox() const { return m_MsgBox; }
    CPopPush* DpiPopup() const { return m_DpiPopup; }
    int DevicePresent() const { return m_DevicePresent; }
    uint8_t LinkType() const { return m_LinkType; }
    // True while the window is hidden in the tray (or minimised without a tray host).
    bool HiddenInTray() const { return m_Hidden != 0; }
    // Bluetooth LE connect retries since the last connect or the last link that answered.
    int BleRetries() const { return m_BleRetries; }
    const CDuiString& LanguageFile() const { return m_LanguageFile; }
    const CTrayIcon& TrayIcon() const { return m_TrayIcon; }
    // The [OthersUI] texts of the current language, for the popups' own windows.
    std::vector<LanguageTextPair> OthersTexts() const;
    // True while an input-report reader runs for catalogue record index.
    bool IsReaderRunning(int index) { return m_Readers.IsRunning(index); }

    // What start-up hands the window before it is created: the program's arguments ("-silent"
    // starts it in the tray) and the per-user folder that could not be written, or empty.
    void SetStartArguments(const CDuiString& commandLine, const CDuiString& unwritableFolder);
    // Runs when a close of the program begins.
    void SetOnClosing(std::function<void()> onClosing) { m_OnClosing = std::move(onClosing); }

    // Start-up, before the window is created: the device catalogue is loaded and the mouse asked
    // for its status on the errand thread while the window is built and shown, so that the
    // answer is there when start-up reaches its status query (the protocol's pauses make a read
    // take 130 ms). Without this call start-up loads the catalogue and asks the mouse itself.
    void StartFindingMouse();
    // Restores the window for a later start of the program (UI thread).
    void RestoreForSecondStart();

    // Controls the program cannot run without; the skin is defective when one is missing.
    static const std::vector<const wchar_t*>& RequiredControls();
    // Names of required controls (and files) the built skin lacks; empty when it is complete.
    const std::vector<CDuiString>& SkinDefects() const { return m_SkinDefects; }

    LPCTSTR GetWindowClassName() const override;
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override { return L"MainWnd.xml"; }
    LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    // The text of a language key for the controls (the window is their text source).
    LPCTSTR QueryControlText(LPCTSTR key, LPCTSTR type) override;

    // The index of one of the 23 language tags (letter case ignored); false, index untouched, for
    // any other text.
    static bool LanguageIndexFromName(const CDuiString& tag, int& index);
    // Whether the desktop shows our tray icon can be ruled for tests (1 yes, 0 no, -1 ask it).
    void SetTrayHostForTest(int available) { m_TrayHostOverride = available; }

    // Sees every message the hub receives, before its handling (diagnostics and tests).
    void SetMessageTap(std::function<void(UINT, WPARAM, LPARAM)> tap) { m_MessageTap = std::move(tap); }

private:
    // Rebuilds the key and lighting maps from folder + "/Config/DeviceFeature.ini".
    void LoadKeyAndLedMaps(const CDuiString& modelFolder) override;
    int GetDpiLevelValue(int deviceIndex, int level);
    // Makes box the status box (m_MsgBox); the pointer is cleared when the box deletes itself.
    void KeepStatusBox(CMsgWnd* box);
    // Closes the status box, if any, and forgets it.
    void CloseStatusBox();
    // Saves the shown model's configuration (the close paths).
    void SaveConfiguration();

    // Start-up and clicks (MainWndStartup.cpp).
    // Hands a notification to the one page controller it belongs to (or to none).
    void RouteNotify(TNotifyUI& msg);
    // Opens ("ClickDevice") or refreshes ("ClickOption") the page of a catalogue mouse.
    void OpenDevicePage(int deviceIndex, const CDuiString& action);
    // Switches between the two skins of [Config] PreResPath1/2 and re-applies it to the live controls.
    void ChangeSkin();

    // The message hub (MainWndHub.cpp).
    LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // Restores the window from the tray: the double click (fromMenu false) or the menu's "show".
    void RestoreFromTray(bool fromMenu);
    // Makes this window the text source and reloads every control's language text.
    void ReloadTexts();

    // Languages (Languages.cpp). Loads and applies a language: texts, window name and tray
    // tooltip, widths, font face.
    void SwitchLanguage(int index);
    void LoadLanguageTexts(const CDuiString& file);
    // Hides the window in the tray; without a tray host it is minimised instead, so that it can
    // always be brought back.
    void HideToTray();
    // Whether the desktop shows our tray icon (tests may rule it out).
    bool HasTrayHost();

    // Device status and the mouse's own events (DeviceStatusHandlers.cpp).
    void OnQueryDeviceStatus(WPARAM wParam, LPARAM lParam);
    // The status answer, back on the UI thread from the errand thread that read it.
    void FinishStatusQuery(const StatusAnswer& answer);
    // The status query's read on the link held by the calling thread (the errand thread); an
    // answer read ahead at start-up on the same link is taken instead, once, while it is fresh.
    void ReadStatusOnLink(StatusAnswer& asked);
    // Asks the mouse for its status on the link held by the calling thread; the read's result.
    static int ReadStatusFromMouse(StatusView& status);
    void OnDeviceDpiLevel(WPARAM wParam, LPARAM lParam);
    void OnDeviceDpiValue(WPARAM wParam, LPARAM lParam);
    void OnDeviceProfile(WPARAM wParam, LPARAM lParam);
    void OnDeviceLedMode(WPARAM wParam, LPARAM lParam);
    void OnDeviceReportRate(WPARAM wParam, LPARAM lParam);
    void OnBleNotify(const CDuiString& hexText, LPARAM code);

    // Connection state and device pages: the link from the catalogue, the device page for the
    // present or absent state, the Bluetooth LE connect. The connection-state work fills these.
    void DetectConnection(int noQuery);
    // The link the catalogue gives from the state (linkType, deviceIndex, online), and the handles
    // of its entry when the link takes them from there. The caller holds the catalogue lock.
    struct CatalogLink {
        LinkDecision decision;
        bool entryHandles = false;
        HANDLE feature = nullptr;
        HANDLE input = nullptr;
    };
    CatalogLink DecideLinkFromCatalog(uint8_t linkType, int deviceIndex, int online) const;
    void UpdateDevicePage(int startWorker);
    void ConnectBle();
    void OnBleConnected();
    void ShowReportRateOptions(int show);
    void OpenModelPage(const CDuiString& action, const CDuiString& folder, const CDuiString& name);
    // The bridge's input reports and answers, decoded on the UI thread (BleLink.cpp).
    void OnBleInputReport(const CDuiString& text);
    void OnBleResponse(const CDuiString& text, int op);
    void RequestBleLightingBlock();
    // The DPI popup (MainWndPopup.cpp): created at start-up and again after a skin change,
    // released with the window; its slider maximum; shown with m_DpiPopupInfo and two labels.
    void RecreateDpiPopup();
    void ReleaseDpiPopup();
    void SetDpiPopupSliderMax(int max);
    void ShowDpiChangePopup(const CDuiString& firstLabel, const CDuiString& secondLabel);
    // A DPI level (counted from 1) and its gear on device d: the popup, when [Set] DpiPopEn is on.
    void ShowDpiPopupFor(int level, int gear, int deviceIndex);
    // The mouse pages' popups (MainWndPagePopups.cpp): the colour picker hook and the hidden tip
    // window, made with the window and released with it.
    void AttachPagePopups();
    void ReleasePagePopups();
    // The settings window ("btn_set") and the version window ("modal_popwnd_btn"), run modally.
    void OpenSettingWindow();
    void OpenVersionWindow();
    // Brings a running updater's window back, or starts the updater.
    void LaunchUpdater();
    // Starts the update query off the UI thread; an update found comes back as WM_CheckUpdate(1).
    void CheckForUpdate();

    // Members, in their fixed order (ARCHITECTURE.md, Naming); all start at zero unless stated.
    std::array<std::atomic<int>, 6> m_ReaderState;  // byte 10, DPI value, bytes 13-14; their previous values (-1)
    CMsgWnd* m_MsgBox = nullptr;
    COptionGroupHelper m_OptionHelper;
    DpiPopupInfo m_DpiPopupInfo;
    RECT m_SavedRect{};
    int m_MacroPageOpened = 0;
    uint8_t m_LinkType = 2;
    int m_AboutRedPoint = 0;
    int m_Centred = 0;
    int m_ApplyProgressMode = 0;
    CDuiString m_ProgramFolder;
    CDuiString m_FixedFeatureIni;
    CDuiString m_PreResPath1;
    CDuiString m_PreResPath2;
    int m_SkinChanged = 0;
    CHomeLayoutLoader m_HomeLayout;
    CDuiString m_LanguageFile;
    CDuiString m_WindowName;
    CDuiString m_FontFaceName;
    std::map<CDuiString, CDuiString> m_FontList;
    std::map<CDuiString, CDuiString> m_RegisteredFonts;
    std::vector<LanguageTextPair> m_PadUI, m_PublicLedUI, m_OthersUI, m_MacroUI, m_MouseUI, m_KeyboardUI;
    std::vector<ControlWidthInfo> m_ControlWidths;
    CTrayIcon m_TrayIcon;
    CMenuWnd* m_TrayMenu = nullptr;
    // The box that says how to stop a recording shows: the recording goes on behind it.
    bool m_RecordingBoxUp = false;
    int m_LanguageIndex = 0;
    std::vector<DeviceCatalogRecord> m_CatalogSnapshot;
    int m_AppliedLanguageIndex = 0;
    std::map<CDuiString, int> m_PublicLed;
    int m_BleConnectedSeen = 0;
    int m_BleRegistered = 0;
    std::map<int, int> m_KeyMap;   // guarded by m_MapLock
    std::map<int, int> m_LedMap;   // guarded by m_MapLock
    std::atomic<int> m_MousePageActive{0};
    CDuiString m_ModelFolderName = L"NULL";
    CDuiString m_NavButton = L"NULL";
    FindDev m_Finder;              // its catalogue is guarded by m_CatalogLock against the readers
    int m_DevicePresent = 0;
    std::atomic<int> m_DeviceIndex{0};
    CDuiString m_CommandLine;
    std::function<void()> m_OnClosing;   // start-up's: runs when a close of the program begins
    CDuiString m_UnwritableFolder;       // the per-user folder that could not be written, or empty
    int m_Hidden = 0;
    int m_LastOnline = 0;
    std::atomic<int> m_BleConnecting{0};
    uint8_t m_BleRetries = 0;
    DeviceEventQueue m_EventQueue;
    CPopPush* m_DpiPopup = nullptr;
    std::vector<MouseConfigRecord> m_ModelConfigs;
    CMouseConfigPage m_MousePages; // the mouse pages of the open model
    CMacroEditor m_MacroEditor;

    ~CPlenkMainWnd() override;   // deletes itself in OnFinalMessage

    // One reader per present catalogue record (none for a record whose reader still runs).
    void StartReaderThreads();
    // Loads every catalogue record's MouseConfig.json into m_ModelConfigs.
    void ReloadDeviceConfigs();
    // Shows, in one modeless box, the files noted as present but unusable.
    void ShowFileProblems();
    void ShowFolderProblem();
    // A save of the macro library failed: a box names the file's place (at the close, a box
    // that waits for the user, since the changes are then lost).
    void TellMacroLibraryNotSaved(bool atClose);
    // At the close: the queued library saves are written, a failed one is tried again; one
    // that fails again is told in a box when someone is at the window (attended), else logged.
    void FinishMacroLibrarySaves(bool attended = true);
    // A save of settings files (Set.ini, DeviceFeature.ini, MouseConfig.json, PopColor.ini...)
    // failed: a box names them (at the close, a box that waits for the user, since the changes
    // are then lost).
    void TellSettingsNotSaved(const std::vector<std::string>& files, bool atClose);
    // At the close: the queued saves are written and those that failed are tried again, for the
    // time the close allows; the files not written are logged and returned.
    std::vector<std::string> FinishSettingsSaves();
    // A change reached the mouse but MouseConfig.json could not be written.
    void TellMouseConfigNotSaved();
    // WM_DEVICECHANGE: a catalogue device came or went; its readers follow.
    void OnDeviceChangeMessage(WPARAM event, LPARAM lParam);
    void StopDeviceThreads();

    void OnWindowInit();
    // Start-up from the page controllers on; the macro library may still be being read.
    void ContinueWindowInit();
    // The macro page shows that the library is being read instead of its panels, or its panels.
    void ShowMacroPageLoading(bool loading);
    // The macro library's read has ended: the macro page starts and the mouse pages take it.
    void TakeMacroLibrary();
    // The macro page: its editor started, and the key messages and page changes it follows.
    void InitMacroPage();
    bool RouteMacroKeyMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void EndMacroRecording();
    void OnMacroKeyboardLayoutChange();
    bool CheckSkin();
    void RegisterHidNotification();
    // A click on the title bar or the navigation; false when it is ignored (a changed macro
    // still has to reach the mouse), so that the base's handling is skipped too.
    bool OnMainClick(const CDuiString& name);

    // The mouse pages' side of start-up, routing, navigation and status (MainWndPages.cpp).
    void RouteToMousePages(TNotifyUI& msg);
    void InitPageControllers();
    void AdoptDeviceProfileOnce();
    void InitKeyPopupOrShowDevicePage();
    bool MacrosChangedPending();
    void OnMacroNavigation();
    void OnDeviceNavigation();
    void SetPagesLoading(int loading);
    void SetPagesResourceRoot(const CDuiString& root);
    // The status query's own hold of the pages' busy flag; false while a run or a selection of
    // the pages holds it.
    bool HoldPagesForStatus();
    void ReleasePagesForStatus();
    void TakeSensorType(int sensorType);
    bool AdoptDeviceProfilePending();
    void RefreshDpiPageAfterStatus();
    void ShowBleFailedBox();
    // A cable or receiver link to the mouse answers: a Bluetooth LE connect is not needed.
    bool MouseAnswersWithoutBle() const;
    // Ends the Bluetooth LE connect retries and starts their count again.
    void StopBleRetries();
    // The pause before a Bluetooth LE connect retry: [Link] BleRetryMs of Set.ini, 10 s unless
    // it names another (10 ms to 60 s).
    UINT BleRetryPeriodMs() const;
    // The hub's messages for the mouse pages (apply requests, setting changes, popups, the
    // configuration page); false for a message that is not theirs.
    bool HandlePagesMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    void OnChangeLanguage(const CDuiString& tag);
    bool m_StatusHold = false;   // the status query holds the pages' busy flag
    // The last status query refused while the pages were busy, asked again by TIMER_StatusRetry.
    statusrules::PendingQuery m_StatusRetry;
    // Asks the status query again shortly (a changed link is kept as changed).
    void RetryStatusQuery(WPARAM wParam, LPARAM lParam);
    bool m_StatusQueryOut = false;
    bool m_MacroLibraryLoading = false;
    bool m_StartupRan = false;
    // Start-up found the receiver: whether the mouse behind it is on, and so whether Bluetooth
    // LE is tried, is known from the status query's answer.
    bool m_ConnectBleAfterStatus = false;   // a status read is under way on the errand thread
    // Renewed whenever the link is decided differently or the catalogue changes: an answer read
    // under an earlier decision belongs to a link that is no longer the one shown.
    uint64_t m_LinkDecision = 0;
    CDeviceErrands m_Errands;
    // The catalogue load StartFindingMouse put on the errand thread (true: it was loaded), and
    // the status it read ahead (the errand thread's alone).
    std::future<bool> m_CatalogLoadedAhead;
    std::optional<statusrules::ReadAhead> m_StatusReadAhead;
    // Plugs and unplugs from before that load until the window's own device notices begin.
    std::unique_ptr<plenk::hid::HidChangeWatch> m_ChangesWhileFinding;
    std::shared_ptr<std::atomic<bool>> m_DeviceChangedWhileFinding = std::make_shared<std::atomic<bool>>(false);
    // Set when that watch saw a change: the status read ahead may be of a device that went.
    std::atomic<bool> m_StatusReadAheadVoid{false};

    // Pieces that come with the macro editor, the Bluetooth LE bridge, the DPI popup, the
    // settings and version windows and the private fonts (MainWndPending.cpp).
    void RouteToMacroEditor(TNotifyUI& msg);
    void InitMacroEditor();
    // The macro editor's window messages (recording keys, store changes, keyboard layout);
    // false for a message that is not its.
    bool HandleMacroMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    bool MacroRecording();
    // WM_MacroStoreChanged (wParam: the binding lists changed): a changed library is saved, and
    // the macro page shows its selected macro again; unchanged lists change nothing.
    void OnMacroStoreChanged(bool bindingsChanged);
    // A button release while a macro records, anywhere but on the record button: the "MacroRecord"
    // box is shown and the release goes no further (true).
    bool RecordingClickRefused(LPARAM lParam);
    void OnMacroPageClick(POINT pt, CControlUI* control);
    void ClearBoundMacroChanged();
    void InitKeyPopup();
    void SwitchLanguageByTag(const CDuiString& tag);
    void OnCheckUpdate(WPARAM wParam);
    void ReloadMacroEditorSkin();
    void AbortMacroRecording();
    void StopMacroRecording();
    int RegisterBleComponent();
    void OnBleBridgeMessage(const CDuiString& hexText, LPARAM code);
    void ShowSettingWindow();
    void ShowVersionWindow();
    void ApplyFontFace();
    // Registers the fonts ExFont.json lists for the program's run (removed on WM_DESTROY).
    void LoadExtraFonts(const CDuiString& path);

    // IDeviceEventTarget (dispatcher thread)
    bool LookupKeyMap(int deviceButtonPlusOne, int* uiButton) override;
    bool IsMouseDevice(int deviceIndex) override;
    void PostToWindow(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void SendToWindow(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // IInputReportHost (reader threads)
    DeviceEventQueue& EventQueue() override { return m_EventQueue; }
    bool KeyFunction(int uiButton, int* code) override;
    bool DpiLevelEnabled(int level) override;
    void SendStatusQuery(WPARAM wParam, LPARAM lParam) override;
    void RequestBleConnect() override;
    void StoreInputValues(int byte10, int dpiValue, int bytes1314) override;
    int PreviousDpiValue() override { return m_ReaderState[4]; }

    // A message sent from a worker thread: waits for the UI thread's handling, or until the
    // window goes away (a thread is never left waiting for a window that no longer handles).
    void SendFromWorker(UINT msg, WPARAM wParam, LPARAM lParam);
    // The configuration of the device shown: the mouse pages' record as last published, or
    // the catalogue record's file before the pages loaded one; callers hold m_RecordLock.
    const MouseConfigRecord* ShownRecord() const;
    // Copies the mouse pages' record (UI thread) to where the reader threads read it.
    void PublishPagesRecord();
    MouseConfigRecord m_PublishedRecord;     // guarded by m_RecordLock
    bool m_PublishedValid = false;           // guarded by m_RecordLock

    // The second half of a device change, run when TIMER_DeviceSettle fires (in arrival order).
    struct DeviceChangeTail {
        bool removal = false;
        std::vector<DeviceCatalogRecord> snapshot;
    };
    void ContinueDeviceChange(const DeviceChangeTail& tail);
    bool CatalogPresent(size_t index) const;
    // The device of a device event (its catalogue index) as the event rules see it.
    eventrules::EventSource EventSourceOf(int deviceIndex);
    // Hub pieces that use the windows and controls only.
    void CentreOver(HWND box);
    void CentreBoxes();
    void ShowTrayMenu();
    void OnMenuClick(MenuCmd* cmd, LPARAM lParam);
    void SetVisible(const wchar_t* name, bool visible);
    bool IsVisibleControl(const wchar_t* name);
    bool MacroPageSelected();
    void OnLButtonDownHub(LPARAM lParam, BOOL& bHandled);
    void OnMouseMoveHub(LPARAM lParam);
    void OnRButtonUpHub();
    void ShowBatteryLevel(int battery, bool low);

    std::deque<DeviceChangeTail> m_DeviceChangeTails;
    // The lighting header whose block is still to be asked for over Bluetooth LE.
    uint8_t m_BleBlockHeader = 0;
    // Texts of the device page's status boxes ([Mouse] of the language file).
    struct DevicePageTexts {
        CDuiString tip, noDevice, wireless[4], bleUnavailable, bleFailed;
    };
    DevicePageTexts LoadDevicePageTexts() const;
    // The battery as last shown (-1: never), shown again after a skin switch.
    int m_ShownBattery = -1;
    bool m_ShownBatteryLow = false;
    bool m_ShownChargeMark = false;
    int m_TrayHostOverride = -1;
    CMenuWnd* m_MacroGroupMenu = nullptr;
    std::vector<CDuiString> m_SkinDefects;
    std::function<void(UINT, WPARAM, LPARAM)> m_MessageTap;
    // Lock order (DeviceTransport.h): the device link, m_CatalogLock, the macro store,
    // m_RecordLock, the event queue; m_MapLock is taken alone.
    std::shared_mutex m_MapLock;
    std::shared_mutex m_RecordLock;         // m_ModelConfigs, read by the readers
    mutable std::shared_mutex m_CatalogLock;
    std::atomic<bool> m_Stopping{false};
    DeviceEventDispatcher m_Dispatcher{m_EventQueue, *this};
    plenk::UpdateQueryRunner m_UpdateQuery;
    ReaderThreadSet m_Readers;
};
