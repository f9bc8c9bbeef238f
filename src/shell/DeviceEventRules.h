#pragma once
// The rules of the mouse's own events (a DPI level, a DPI value, a profile, a lighting mode or a
// report rate changed with the mouse's buttons), free of the window and the device: from the
// event and the configuration shown, what the pages show and store. The window
// (MainWndPages.cpp) asks these and does the effects: the page's selection, the record's value,
// the record published for the readers and the DPI popup.
#include <map>

#include "device/records/MouseConfigRecord.h"
#include "platform/win/WinTypes.h"

namespace eventrules {

// The device an event comes from (the event's catalogue index) and the link.
struct EventSource {
    bool present = false;   // its catalogue entry is present
    bool bleLinked = false; // the mouse is reached over Bluetooth LE
    bool mouse = false;     // its catalogue entry is a mouse
    bool shown = false;     // it is the device the window shows
};

// WM_DeviceDpiLevel. A level the current profile does not have changes nothing.
struct DpiLevelChange {
    bool changes = false; // false: nothing happens, no popup either
    int profile = 0;      // the record's current profile
    int level = -1;       // counted from 0
    bool select = false;  // the page selects the level
    bool store = false;   // the profile's cruseldpi takes it
};
DpiLevelChange DpiLevelFromEvent(const MouseConfigRecord& shown, WPARAM wParam, const EventSource& from);

// WM_DeviceDpiValue: the current level takes the gear of the DPI value the reader saw. Only a
// present or Bluetooth LE device, and only a current level inside the profile's levels.
struct DpiValueChange {
    bool changes = false;
    int profile = 0;
    int level = -1;
};
DpiValueChange DpiValueFromEvent(const MouseConfigRecord& shown, const EventSource& from);

// WM_DeviceProfile: the shown mouse's page selects the profile; a linked device (present or over
// Bluetooth LE) takes it as the record's profile and synchronises the pages with the mouse.
struct ProfileChange {
    int profile = 0;
    bool select = false;
    bool synchronise = false;
};
ProfileChange ProfileFromEvent(WPARAM wParam, const EventSource& from);

// WM_DeviceLedMode: the mode whose LED map entry names the event's code (0 when none), stored as
// the current profile's mode. Only a linked mouse.
struct LedModeChange {
    bool changes = false;
    int mode = 0;
    size_t slot = 0; // the record's ledModes index of the current profile
};
LedModeChange LedModeFromEvent(const MouseConfigRecord& shown, WPARAM wParam, const std::map<int, int>& ledMap,
                               const EventSource& from);

// WM_DeviceReportRate (wParam: the button's key number << 8 | the rate code): the rate option,
// stored and selected only for a present mouse (not over Bluetooth LE), a key the key map knows,
// whose button has the report-rate switch in the current profile, and a rate the options have.
struct ReportRateChange {
    bool changes = false;
    int profile = 0;
    int option = -1;
};
ReportRateChange ReportRateFromEvent(const MouseConfigRecord& shown, WPARAM wParam, const std::map<int, int>& keyMap,
                                     const EventSource& from);

} // namespace eventrules
