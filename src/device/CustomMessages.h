#pragma once
// The program's own window messages (WM_USER + 1001 to WM_USER + 1061), shared by the main
// window's message hub, the popups, the settings window, the keyboard hooks, the device event
// dispatcher and the Bluetooth LE bridge; plus the tray and menu messages of the window layer.
// Values not listed here are unused and pass through the hub.
#include "platform/win/WinTypes.h"

enum : UINT {
    WM_TrayIcon = WM_USER + 1,  // 0x401: tray icon events (lParam: mouse message)
    WM_MenuClick = WM_USER + 3, // 0x403: menu item clicked (wParam: item name)

    WM_PopColorOk = WM_USER + 1001,           // 0x7E9
    WM_MacSetClose = WM_USER + 1003,          // 0x7EB
    WM_PopSetValue = WM_USER + 1004,          // 0x7EC
    WM_RecordTabKey = WM_USER + 1005,         // 0x7ED
    WM_DeviceDpiLevel = WM_USER + 1007,       // 0x7EF: wParam key index * 256 + level (from 1), lParam device
    WM_DeviceProfile = WM_USER + 1008,        // 0x7F0: wParam key index * 256 + profile, lParam device
    WM_DeviceConfig = WM_USER + 1010,         // 0x7F2
    WM_MacSetCancel = WM_USER + 1011,         // 0x7F3
    WM_CheckUpdate = WM_USER + 1013,          // 0x7F5
    WM_ChangeLanguage = WM_USER + 1015,       // 0x7F7
    WM_DeviceLedMode = WM_USER + 1016,        // 0x7F8: wParam key index * 256 + mode code, lParam device
    WM_DeviceReportRate = WM_USER + 1017,     // 0x7F9: wParam key index * 256 + rate code, lParam device
    WM_SilentStart = WM_USER + 1018,          // 0x7FA
    WM_MaxDataWarn = WM_USER + 1021,          // 0x7FD
    WM_MacroStoreChanged = WM_USER + 1023,    // 0x7FF
    WM_ApplySetting = WM_USER + 1027,         // 0x803
    WM_QueryDeviceStatus = WM_USER + 1029,    // 0x805
    WM_MacrosChanged = WM_USER + 1030,        // 0x806
    WM_SettingClosed = WM_USER + 1032,        // 0x808
    WM_ShowOverlay = WM_USER + 1033,          // 0x809
    WM_HideToTray = WM_USER + 1034,           // 0x80A
    WM_ApplyProgress = WM_USER + 1035,        // 0x80B
    WM_SavePowerChanged = WM_USER + 1036,     // 0x80C
    WM_SleepTimeChanged = WM_USER + 1037,     // 0x80D
    WM_SensorOptionChanged = WM_USER + 1038,  // 0x80E
    WM_LodHeightChanged = WM_USER + 1039,     // 0x80F
    WM_RefreshDevicePage = WM_USER + 1040,    // 0x810
    WM_BleNotify = WM_USER + 1041,            // 0x811: wParam hex text, lParam event code
    WM_PdTimeChanged = WM_USER + 1042,        // 0x812
    WM_RecordKey = WM_USER + 1043,            // 0x813
    WM_MoveWakeChanged = WM_USER + 1044,      // 0x814
    WM_DeviceDpiValue = WM_USER + 1045,       // 0x815: lParam device
    WM_MouseConfigNotSaved = WM_USER + 1059,  // 0x823: a run's save of MouseConfig.json failed
    WM_MacroLibraryNotSaved = WM_USER + 1060, // 0x824: a save of the macro library failed
    WM_SettingsNotSaved = WM_USER + 1061,     // 0x825: a save of a settings file failed
};

// WM_CLOSE's wParam when nobody is at the window (a stop signal, the end of the session): the
// close tells in the log, not in a box that waits, what it could not save.
inline constexpr WPARAM kCloseUnattended = 1;

static_assert(WM_DeviceDpiLevel == 0x7EF && WM_ApplySetting == 0x803 && WM_DeviceDpiValue == 0x815);
