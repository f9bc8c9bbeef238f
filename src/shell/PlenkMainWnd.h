#pragma once
// The main window: owner of the device finder, the mouse pages, the macro editor, the home
// layout, the tray icon, the device event queue, the DPI popup and the connection state.
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <shared_mutex>
#include <vector>

#include "device/DeviceCatalog.h"
#include "device/DeviceEvents.h"
#include "device/InputReportReader.h"
#include "dui/UIlib.h"
#include "macro/MacroEditor.h"
#include "mouse/MouseConfigPage.h"
#include "mouse/MouseConfigRecord.h"
#include "mouse/MousePageHelper.h"
#include "shell/LanguageTypes.h"
#include "uiext/HomeLayoutLoader.h"
#include "update/UpdateQuery.h"

class CMsgWnd;
class CPopPush;

// The resource root ("./" + [Config] ResPath) and the window class name ([Init] MutexName).
extern CDuiString g_ResourcePath;
extern wchar_t g_MainWndClassName[260];


struct DpiPopupInfo {
    int level = 0;
    CDuiString valueText;
    CDuiString deviceName;
    int sliderValue = 0;
};

class CPlenkMainWnd : public WindowImplBase, private IDeviceEventTarget, private IInputReportHost {
public:
    CPlenkMainWnd();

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
    // Hands a notification to the page controller it belongs to (the macro page's to
    // m_MacroEditor while "btn_Mac" is selected).
    void RouteNotify(TNotifyUI& msg);

    // Rebuilds the key and lighting maps from folder + "/Config/DeviceFeature.ini".
    void LoadKeyAndLedMaps(const CDuiString& modelFolder) override;
    int GetDpiLevelValue(int deviceIndex, int level);
    // Makes box the status box (m_MsgBox); the pointer is cleared when the box deletes itself.
    void KeepStatusBox(CMsgWnd* box);
    // Closes the status box, if any, and forgets it.
    void CloseStatusBox();
    // Saves the shown model's configuration (the close paths).
    void SaveConfiguration();
    // Restores the window for a later start of the program (UI thread).
    void RestoreForSecondStart();

    // True while an input-report reader runs for catalogue record index.
    bool IsReaderRunning(int index) { return m_Readers.IsRunning(index); }

    // The settings window ("btn_set") and the version window ("modal_popwnd_btn"), run modally.
    void OpenSettingWindow();
    void OpenVersionWindow();
    // Brings a running updater's window back, or starts the updater.
    void LaunchUpdater();
    // Starts the update query off the UI thread; an update found comes back as WM_CheckUpdate(1).
    void CheckForUpdate();

    // Sees every message the hub receives, before its handling (diagnostics and tests).
    void SetMessageTap(std::function<void(UINT, WPARAM, LPARAM)> tap) { m_MessageTap = std::move(tap); }

    // Members, in the order of the design; all start at zero unless stated.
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
    int m_Hidden = 0;
    int m_LastOnline = 0;
    std::atomic<int> m_BleConnecting{0};
    uint8_t m_BleRetries = 0;
    DeviceEventQueue m_EventQueue;
    CPopPush* m_DpiPopup = nullptr;
    std::vector<MouseConfigRecord> m_ModelConfigs;
    CMouseConfigPage m_MousePages; // the mouse pages of the open model
    CMacroEditor m_MacroEditor;

protected:
    ~CPlenkMainWnd() override;   // deletes itself in OnFinalMessage

    // One reader per present catalogue record (none for a record whose reader still runs).
    void StartReaderThreads();
    // Loads every catalogue record's MouseConfig.json into m_ModelConfigs.
    void ReloadDeviceConfigs();
    // WM_DEVICECHANGE: a catalogue device came or went; its readers follow.
    void OnDeviceChangeMessage(WPARAM event, LPARAM lParam);
    void StopDeviceThreads();

private:
    void OnWindowInit();
    // The macro page: its editor started, and the key messages and page changes it follows.
    void InitMacroPage();
    bool RouteMacroKeyMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void EndMacroRecording();
    void OnMacroKeyboardLayoutChange();
    bool CheckSkin();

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
    // The configuration of the device shown (m_DeviceIndex); callers hold m_RecordLock.
    const MouseConfigRecord* ShownRecord() const;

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
