/*
 * Works out what a mouse event changes, as plain functions that keep no state and touch neither
 * record nor device. Each fills a small result from the event, the link flags and, except for a
 * profile event, the shown record. Where the result has a changes flag, it is set only after the
 * last check, so an early return means that nothing happens.
 */
#include "shell/DeviceEventRules.h"

#include "shell/HubRules.h"

namespace eventrules {

namespace {

// The record's current profile, or -1 when it names none.
int CurrentProfile(const MouseConfigRecord& r)
{
    const int p = r.curporfile;
    return p >= 0 && p < MouseConfigRecord::kProfiles ? p : -1;
}

bool Linked(const EventSource& from)
{
    return from.present || from.bleLinked;
}

} // namespace

DpiLevelChange DpiLevelFromEvent(const MouseConfigRecord& shown, WPARAM wParam, const EventSource& from)
{
    DpiLevelChange c;
    const int p = CurrentProfile(shown);
    if (p < 0)
        return c;
    // A level byte of 0 or beyond the profile's levels names no level.
    c.level = hub::DpiLevelFromEvent(wParam, static_cast<int>(shown.dpiProfiles[p].levels.size()));
    if (c.level < 0)
        return c;
    c.changes = true;
    c.profile = p;
    // Over Bluetooth LE the level is selected even when the source is not flagged as the shown
    // mouse.
    c.select = (from.shown && from.mouse) || from.bleLinked;
    c.store = Linked(from);
    return c;
}

DpiValueChange DpiValueFromEvent(const MouseConfigRecord& shown, const EventSource& from)
{
    DpiValueChange c;
    const int p = CurrentProfile(shown);
    if (!Linked(from) || p < 0)
        return c;
    // The event's DPI value is not needed here: the result only names the current level that takes
    // it.
    const int level = shown.dpiProfiles[p].cruseldpi;
    if (level < 0 || static_cast<size_t>(level) >= shown.dpiProfiles[p].levels.size())
        return c;
    c.changes = true;
    c.profile = p;
    c.level = level;
    return c;
}

ProfileChange ProfileFromEvent(WPARAM wParam, const EventSource& from)
{
    ProfileChange c;
    c.profile = hub::ProfileFromEvent(wParam);
    c.select = from.shown && from.mouse;
    c.synchronise = Linked(from);
    return c;
}

LedModeChange LedModeFromEvent(const MouseConfigRecord& shown, WPARAM wParam, const std::map<int, int>& ledMap,
                               const EventSource& from)
{
    LedModeChange c;
    if (!Linked(from) || !from.mouse)
        return c;
    const int p = CurrentProfile(shown);
    if (p < 0)
        return c;
    // The map is searched by value, in ascending key order, so the lowest key wins among
    // duplicates. Without a match the mode stays 0 and the change still goes through.
    for (const auto& [key, value] : ledMap)
        if (value == static_cast<int>(wParam & 0xFF)) {
            c.mode = key;
            break;
        }
    c.changes = true;
    // Each profile owns a block of kLedModesPerProfile entries, and this is the block's first: 0
    // for profile 0, kLedModesPerProfile for profile 1.
    c.slot = static_cast<size_t>(p) * MouseConfigRecord::kLedModesPerProfile;
    return c;
}

ReportRateChange ReportRateFromEvent(const MouseConfigRecord& shown, WPARAM wParam, const std::map<int, int>& keyMap,
                                     const EventSource& from)
{
    ReportRateChange c;
    if (!from.present || !from.mouse)
        return c;
    const int option = hub::RateOptionFromCode(static_cast<int>(wParam & 0xFF));
    if (option < 0)
        return c; // a rate code the options do not have
    // With wParam 0x0302 the rate code is 2 and the key is 3, so the button looked up below is
    // btn_MouseKey_Click3.
    const int k = static_cast<int>(wParam >> 8);
    if (keyMap.find(k) == keyMap.end())
        return c;
    const int p = CurrentProfile(shown);
    if (p < 0 || static_cast<size_t>(p) >= shown.buttonMaps.size())
        return c;
    const auto& map = shown.buttonMaps[static_cast<size_t>(p)];
    const auto it = map.find(CDuiString::Formatted(L"btn_MouseKey_Click%d", k));
    if (it == map.end() || it->second.code != 10)
        return c; // only the report-rate switch changes the rate
    c.changes = true;
    c.profile = p;
    c.option = option;
    return c;
}

} // namespace eventrules
