// The rules of the mouse's own events as tables: which device's event changes what, and that a
// value from the mouse that names nothing the record has changes nothing.
#include <gtest/gtest.h>

#include "shell/DeviceEventRules.h"

namespace {

using eventrules::EventSource;

// A record with the given levels in each profile, profile 1 current and level 2 selected in it,
// and button 3 carrying the report-rate switch in profile 1.
MouseConfigRecord Shown(size_t levels = 4)
{
    // Each call builds a new record, so a row can change its own copy without affecting the
    // others. Profile 1 is current rather than 0, so a result that falls back to the first profile
    // fails the checks on the profile and on the LED slot.
    MouseConfigRecord r;
    // Only the number of levels matters to the rules, so the entries keep their default values.
    // Passing 0 gives profiles in which no level index is valid.
    for (DpiProfileInfo& p : r.dpiProfiles)
        p.levels.resize(levels);
    r.curporfile = 1;
    // Level 2 is not the expected level of any row in the level test, so a result that just
    // repeats the current selection cannot pass there.
    r.dpiProfiles[1].cruseldpi = 2;
    r.buttonMaps.resize(4);
    // Code 10 is the report-rate switch the rate rule looks for. The next two entries are near
    // misses: button 4 is in the current profile with another code, and button 5 has the right
    // code but in profile 0.
    r.buttonMaps[1][L"btn_MouseKey_Click3"].code = 10;
    r.buttonMaps[1][L"btn_MouseKey_Click4"].code = 1;
    r.buttonMaps[0][L"btn_MouseKey_Click5"].code = 10;
    return r;
}

// The flags are, in order: present, over Bluetooth LE, is a mouse, is the one shown. The sources
// below differ from this one in as few flags as possible, so a changed result points to the flag
// behind it. The order matters, because four plain bools can be swapped without a compile error.
const EventSource kShownCable{true, false, true, true};    // the shown mouse, present
const EventSource kOtherPresent{true, false, true, false}; // another present mouse
const EventSource kAbsent{false, false, true, true};       // its entry went meanwhile
const EventSource kBle{false, true, true, true};           // over Bluetooth LE
const EventSource kNotAMouse{true, false, false, true};

// Selecting needs a mouse that is also the shown one, while storing needs a device that is present
// or on Bluetooth LE. The two are decided separately, so one event can do either without the
// other. The level is the low byte less one: 7 * 256 + 2 has low byte 2, which gives index 1.
TEST(DeviceEventRules, DpiLevelSelectsAndStoresOnlyWhatTheProfileHas)
{
    struct Case {
        const char* what;
        MouseConfigRecord shown;
        WPARAM w;
        EventSource from;
        bool changes;
        int level;
        bool select, store;
    };
    // Profiles 3 and -1 lie just outside the record at either end. Both must be refused before the
    // profile is used as an index.
    MouseConfigRecord badProfile = Shown();
    badProfile.curporfile = 3;
    MouseConfigRecord negativeProfile = Shown();
    negativeProfile.curporfile = -1;
    const Case cases[] = {
        {"shown mouse, level 1", Shown(), 1, kShownCable, true, 0, true, true},
        {"shown mouse, last level", Shown(), 4, kShownCable, true, 3, true, true},
        {"the key number byte is not the level", Shown(), 7 * 256 + 2, kShownCable, true, 1, true, true},
        {"another present mouse: stored, not selected", Shown(), 2, kOtherPresent, true, 1, false, true},
        {"entry gone: selected, not stored", Shown(), 2, kAbsent, true, 1, true, false},
        {"Bluetooth LE: selected and stored", Shown(), 2, kBle, true, 1, true, true},
        {"not a mouse: stored, not selected", Shown(), 2, kNotAMouse, true, 1, false, true},
        {"level byte 0 names no level", Shown(), 0, kShownCable, false, -1, false, false},
        {"beyond the profile's levels", Shown(), 5, kShownCable, false, -1, false, false},
        {"a profile without levels yet", Shown(0), 1, kShownCable, false, -1, false, false},
        {"a profile the record does not have", badProfile, 1, kShownCable, false, -1, false, false},
        {"a negative profile", negativeProfile, 1, kShownCable, false, -1, false, false},
    };
    for (const Case& c : cases) {
        const eventrules::DpiLevelChange d = eventrules::DpiLevelFromEvent(c.shown, c.w, c.from);
        EXPECT_EQ(d.changes, c.changes) << c.what;
        // Without a change the other fields carry no promise, so the -1 and false in those rows
        // are fillers that are not compared.
        if (!c.changes)
            continue;
        EXPECT_EQ(d.profile, 1) << c.what;
        EXPECT_EQ(d.level, c.level) << c.what;
        EXPECT_EQ(d.select, c.select) << c.what;
        EXPECT_EQ(d.store, c.store) << c.what;
    }
}

// The event's value is not passed in: the level comes from the record's current profile, and the
// source only has to be present or on Bluetooth LE. With 4 levels, index 3 is the last valid one,
// while 4 and -1 change nothing.
TEST(DeviceEventRules, DpiValueChangesTheCurrentLevelOfALinkedDevice)
{
    struct Case {
        const char* what;
        int cruseldpi;
        size_t levels;
        EventSource from;
        bool changes;
    };
    const Case cases[] = {
        {"present mouse", 2, 4, kShownCable, true},
        {"another present device", 2, 4, kOtherPresent, true},
        {"Bluetooth LE", 2, 4, kBle, true},
        {"entry gone, no Bluetooth LE", 2, 4, kAbsent, false},
        {"current level is the last", 3, 4, kShownCable, true},
        {"current level beyond the levels", 4, 4, kShownCable, false},
        {"current level negative", -1, 4, kShownCable, false},
        {"no levels loaded", 0, 0, kShownCable, false},
    };
    for (const Case& c : cases) {
        MouseConfigRecord r = Shown(c.levels);
        // This replaces the level 2 set by Shown, so each row picks its own current level,
        // including ones outside the list.
        r.dpiProfiles[1].cruseldpi = c.cruseldpi;
        const eventrules::DpiValueChange d = eventrules::DpiValueFromEvent(r, c.from);
        EXPECT_EQ(d.changes, c.changes) << c.what;
        if (c.changes) {
            EXPECT_EQ(d.profile, 1) << c.what;
            EXPECT_EQ(d.level, c.cruseldpi) << c.what;
        }
    }
    MouseConfigRecord noProfile = Shown();
    noProfile.curporfile = 5;
    EXPECT_FALSE(eventrules::DpiValueFromEvent(noProfile, kShownCable).changes);
}

// There is no refusal here: a profile number outside the range becomes 0, as 3 and 5 show, and the
// source decides only the two flags. In 4 * 256 + 1 the low byte is 1, so profile 1 results.
TEST(DeviceEventRules, ProfileIsSelectedOnTheShownMouseAndSynchronisedWhenLinked)
{
    struct Case {
        const char* what;
        WPARAM w;
        EventSource from;
        int profile;
        bool select, synchronise;
    };
    const Case cases[] = {
        {"shown mouse, profile 2", 2, kShownCable, 2, true, true},
        {"profile 3 is taken as 0", 3, kShownCable, 0, true, true},
        {"profile 5 is taken as 0", 5, kShownCable, 0, true, true},
        {"only the low byte counts", 4 * 256 + 1, kShownCable, 1, true, true},
        {"another present mouse: synchronised only", 1, kOtherPresent, 1, false, true},
        {"entry gone: selected, nothing to synchronise with", 1, kAbsent, 1, true, false},
        {"Bluetooth LE", 1, kBle, 1, true, true},
        {"not a mouse", 1, kNotAMouse, 1, false, true},
    };
    for (const Case& c : cases) {
        const eventrules::ProfileChange d = eventrules::ProfileFromEvent(c.w, c.from);
        EXPECT_EQ(d.profile, c.profile) << c.what;
        EXPECT_EQ(d.select, c.select) << c.what;
        EXPECT_EQ(d.synchronise, c.synchronise) << c.what;
    }
}

// An event whose code is looked up in one of the model's maps, and the value it gives.
struct MappedCase {
    // Shown as the failure message, so a failing row can be told from the others in the same loop.
    const char* what;
    WPARAM w;
    EventSource from;
    bool changes;
    // The LED mode or the report-rate option, depending on the test; compared only when changes is
    // true.
    int value;
};

TEST(DeviceEventRules, LedModeIsTheMapKeyOfTheMouseCode)
{
    // The map goes from mode to code, so the rule has to search it by value. Code 3 belongs to
    // modes 1 and 5, and the lower key wins. An unknown code such as 42 still counts as a change,
    // to mode 0.
    const std::map<int, int> ledMap{{0, 7}, {1, 3}, {2, 9}, {5, 3}};
    const MappedCase cases[] = {
        {"code 9 is mode 2", 9, kShownCable, true, 2},
        {"code 7 is mode 0", 7, kShownCable, true, 0},
        {"two modes with the code: the first", 3, kShownCable, true, 1},
        {"a code no mode has: mode 0", 42, kShownCable, true, 0},
        {"only the low byte counts", 0x100 | 9, kShownCable, true, 2},
        {"another present mouse", 9, kOtherPresent, true, 2},
        {"Bluetooth LE", 9, kBle, true, 2},
        {"entry gone", 9, kAbsent, false, 0},
        {"not a mouse", 9, kNotAMouse, false, 0},
    };
    for (const MappedCase& c : cases) {
        const eventrules::LedModeChange d = eventrules::LedModeFromEvent(Shown(), c.w, ledMap, c.from);
        EXPECT_EQ(d.changes, c.changes) << c.what;
        if (!c.changes)
            continue;
        EXPECT_EQ(d.mode, c.value) << c.what;
        // The slot is the first one of profile 1 in a list that holds kLedModesPerProfile entries
        // for each profile. The size_t factor keeps the comparison unsigned.
        EXPECT_EQ(d.slot, size_t{1} * MouseConfigRecord::kLedModesPerProfile) << c.what;
    }
    MouseConfigRecord noProfile = Shown();
    noProfile.curporfile = 3;
    EXPECT_FALSE(eventrules::LedModeFromEvent(noProfile, 9, ledMap, kShownCable).changes);
}

// The high byte is the key and the low byte the rate code: 3 << 8 | 1 is key 3 with code 1. Codes
// 8, 4, 2 and 1 give options 0 to 3, and other codes change nothing. Unlike the LED rule, a
// Bluetooth LE link is not enough here.
TEST(DeviceEventRules, ReportRateNeedsThePresentMouseAndItsRateSwitch)
{
    // Key 9 is in this map although Shown has no button for it, which separates an unknown key
    // from a known key without a button.
    const std::map<int, int> keyMap{{3, 2}, {4, 3}, {5, 4}, {9, 8}};
    const MappedCase cases[] = {
        {"rate code 8 is option 0", 3 << 8 | 8, kShownCable, true, 0},
        {"rate code 1 is option 3", 3 << 8 | 1, kShownCable, true, 3},
        {"rate code 2 is option 2", 3 << 8 | 2, kShownCable, true, 2},
        {"another present mouse", 3 << 8 | 4, kOtherPresent, true, 1},
        {"a rate code the options do not have", 3 << 8 | 3, kShownCable, false, -1},
        {"rate code 0", 3 << 8 | 0, kShownCable, false, -1},
        {"a key the key map does not know", 7 << 8 | 8, kShownCable, false, -1},
        {"a key known, but no button in the profile", 9 << 8 | 8, kShownCable, false, -1},
        {"a button with another function", 4 << 8 | 8, kShownCable, false, -1},
        {"the switch is in another profile only", 5 << 8 | 8, kShownCable, false, -1},
        {"Bluetooth LE does not count", 3 << 8 | 8, kBle, false, -1},
        {"entry gone", 3 << 8 | 8, kAbsent, false, -1},
        {"not a mouse", 3 << 8 | 8, kNotAMouse, false, -1},
    };
    for (const MappedCase& c : cases) {
        const eventrules::ReportRateChange d = eventrules::ReportRateFromEvent(Shown(), c.w, keyMap, c.from);
        EXPECT_EQ(d.changes, c.changes) << c.what;
        if (!c.changes)
            continue;
        EXPECT_EQ(d.profile, 1) << c.what;
        EXPECT_EQ(d.option, c.value) << c.what;
    }
    MouseConfigRecord unloaded = Shown();
    // Profile 1 is still valid here, but there is no button map to index with it, so the size of
    // this list needs its own check.
    unloaded.buttonMaps.clear();
    EXPECT_FALSE(eventrules::ReportRateFromEvent(unloaded, 3 << 8 | 8, keyMap, kShownCable).changes)
        << "no button maps loaded";
    MouseConfigRecord noProfile = Shown();
    noProfile.curporfile = -2;
    EXPECT_FALSE(eventrules::ReportRateFromEvent(noProfile, 3 << 8 | 8, keyMap, kShownCable).changes);
}

} // namespace
