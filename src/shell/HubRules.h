#pragma once
// The decisions of the main window's message hub that depend on values only: where a
// notification goes, whether an apply request starts a run, what the power and sensor messages
// ask for, how the status answer and the mouse's own button events are read. The handlers in
// MainWndHub.cpp and DeviceStatusHandlers.cpp apply them to the pages and controls.
#include <cstdint>

#include "platform/win/CDuiString.h"
#include "platform/win/WinTypes.h"

namespace hub {

// RouteNotify: the one page controller a notification goes to.
enum class NotifyTarget { None, MousePages, MacroEditor };

struct RouteInput {
    bool macroPageSelected = false;   // the option "btn_Mac" is selected
    bool hasSender = false;
    CDuiString senderName;
    CDuiString type;
    CDuiString menuItem;              // for "MyMenuClick": the clicked item's name
};
NotifyTarget RouteTarget(const RouteInput& in);

// WM_ApplySetting: a run starts only with a device and no run or self-made selection under way.
struct ApplyDecision {
    bool start = false;
    int profile = 0;   // the pages' currentProfile
    int kind = 0;      // the pages' settingKind (bit 7 removed)
    int mode = 0;      // StartApply's mode: 1 full synchronisation
};
ApplyDecision DecideApply(bool busy, int devicePresent, WPARAM wParam, LPARAM lParam);

// The power and sensor messages: which pending flag they raise and the apply kind they send.
enum class PendingFlag { None, SleepTime, PdTime, SensorOptions, LodHeight, MoveWake };
struct SettingChange {
    bool known = false;
    PendingFlag flag = PendingFlag::None;
    int kind = 0;
};
SettingChange SettingChangeFor(UINT message);

// The status answer as the page shows it.
struct StatusShown {
    int online = 0;
    int charging = 0;
    int battery = 0;        // 0..100
    bool lowColour = false; // the bar takes the low-battery colour
    bool chargeMark = false;
};
inline constexpr int kStatusLowBattery = 25;   // status answer: 25 and below is low
inline constexpr int kBleLowBattery = 20;      // bridge battery notice: 20 and below is low
// linkType 1 cable (always online, always charging), 2 receiver (the answer says).
StatusShown DecodeStatus(int linkType, int onlineByte, int batteryByte);

// Device events. Each returns -1 when the event names nothing the pages can show.
// WM_DeviceDpiLevel: the device counts levels from 1; levelCount is the profile's levels.
int DpiLevelFromEvent(WPARAM wParam, int levelCount);
// WM_DeviceProfile: profiles above 2 are taken as 0.
int ProfileFromEvent(WPARAM wParam);
// WM_DeviceReportRate: rate codes 1, 2, 4, 8 are options 3, 2, 1, 0.
int RateOptionFromCode(int code);

// Where a box of size w x h sits centred over a rectangle.
POINT CentredOver(const RECT& over, int w, int h);

} // namespace hub
