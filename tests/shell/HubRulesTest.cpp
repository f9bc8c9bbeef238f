// The hub's decisions as tables: notification routing, the apply guard, the power and sensor
// messages, the status answer and the mouse's own button events.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "device/CustomMessages.h"
#include "shell/HubRules.h"

namespace {

using hub::NotifyTarget;

// Passes plain values to the hub's decision functions and compares what comes back with expected
// values, mostly held in tables beside the inputs. No window or device is started, and the tests
// share no state, so they can run in any order. The message decoders get packed numbers, as the
// hub's messages carry them, and the rows sit at the edges of the accepted ranges.
struct RouteCase {
    const char* what;
    bool macroPage;
    bool hasSender;
    const wchar_t* sender;
    const wchar_t* type;
    const wchar_t* menuItem;
    NotifyTarget target;
};

// The selected page sets the default. On the device page a notification needs a sender, except
// WM_RecordKey, which goes to the mouse pages without one. On the macro page the editor takes
// everything listed but the profile combo, the More button and the menu items Import, Export and
// Reset, which still belong to the mouse pages. A menu item counts only when the type is
// MyMenuClick, so Reset carried by a click stays with the editor.
TEST(HubRules, RouteNotifyTakesExactlyOneController)
{
    const RouteCase cases[] = {
        {"device page, control click", false, true, L"btn_MouseKey_Click3", L"click", L"", NotifyTarget::MousePages},
        {"device page, no sender", false, false, L"", L"timer", L"", NotifyTarget::None},
        {"device page, key recorded", false, false, L"", L"WM_RecordKey", L"", NotifyTarget::MousePages},
        {"device page, menu without sender", false, false, L"", L"MyMenuClick", L"Import", NotifyTarget::None},
        {"macro page, control click", true, true, L"btn_Macro_Record", L"click", L"", NotifyTarget::MacroEditor},
        {"macro page, no sender", true, false, L"", L"macsetclose", L"", NotifyTarget::MacroEditor},
        {"macro page, profile combo", true, true, L"btn_Mouse_SelProfile", L"itemselect", L"", NotifyTarget::MousePages},
        {"macro page, More button", true, true, L"btn_Mouse_More", L"click", L"", NotifyTarget::MousePages},
        {"macro page, menu Import", true, true, L"MouseDevice", L"MyMenuClick", L"Import", NotifyTarget::MousePages},
        {"macro page, menu Export", true, true, L"MouseDevice", L"MyMenuClick", L"Export", NotifyTarget::MousePages},
        {"macro page, menu Reset", true, false, L"", L"MyMenuClick", L"Reset", NotifyTarget::MousePages},
        {"macro page, other menu item", true, true, L"MouseDevice", L"MyMenuClick", L"Rename", NotifyTarget::MacroEditor},
        {"macro page, menu names compare exactly", true, true, L"MouseDevice", L"MyMenuClick", L"reset", NotifyTarget::MacroEditor},
        {"macro page, Reset as another type", true, true, L"x", L"click", L"Reset", NotifyTarget::MacroEditor},
    };
    for (const RouteCase& c : cases) {
        hub::RouteInput in;
        in.macroPageSelected = c.macroPage;
        in.hasSender = c.hasSender;
        in.senderName = c.sender;
        in.type = c.type;
        in.menuItem = c.menuItem;
        EXPECT_EQ(hub::RouteTarget(in), c.target) << c.what;
    }
}

// The inputs are the busy state, the device's presence and the two message parameters; the rest is
// the expected decision. In w the low seven bits are the kind and bit 7 is the mode, so 0x82 gives
// kind 2 and mode 1. In rows that do not start, kind and mode are mere filler.
struct ApplyCase {
    bool busy;
    int present;
    WPARAM w;
    LPARAM l;
    bool start;
    int kind;
    int mode;
};

TEST(HubRules, ApplySettingStartsOnlyWithADeviceAndNoRun)
{
    const ApplyCase cases[] = {
        {false, 1, 6, 1, true, 6, 0},
        {false, 1, 0x82, 2, true, 2, 1},      // bit 7: full synchronisation
        {false, 1, 0xFF, 0, true, 0x7F, 1},
        {true, 1, 6, 1, false, 0, 0},         // a run or a self-made selection is under way
        {false, 0, 6, 1, false, 0, 0},        // no device
        {true, 0, 0x82, 0, false, 0, 0},
    };
    for (const ApplyCase& c : cases) {
        const hub::ApplyDecision d = hub::DecideApply(c.busy, c.present, c.w, c.l);
        const std::string what = "busy " + std::to_string(c.busy) + " present " + std::to_string(c.present)
                                 + " w " + std::to_string(c.w);
        EXPECT_EQ(d.start, c.start) << what;
        // A refused request has no kind, mode or profile worth comparing.
        if (!c.start)
            continue;
        EXPECT_EQ(d.kind, c.kind) << what;
        EXPECT_EQ(d.mode, c.mode) << what;
        // The profile is l unchanged, whatever the mode bit in w says.
        EXPECT_EQ(d.profile, static_cast<int>(c.l)) << what;
    }
}

TEST(HubRules, PowerAndSensorMessagesRaiseTheirFlagAndKind)
{
    struct Case {
        UINT msg;
        hub::PendingFlag flag;
        int kind;
    };
    // Four of the messages share kind 2, so their flag is what tells them apart; the power saving
    // message has a kind of its own and raises no flag.
    const Case cases[] = {
        {WM_SavePowerChanged, hub::PendingFlag::None, 9},
        {WM_SleepTimeChanged, hub::PendingFlag::SleepTime, 2},
        {WM_SensorOptionChanged, hub::PendingFlag::SensorOptions, 2},
        {WM_LodHeightChanged, hub::PendingFlag::LodHeight, 2},
        {WM_PdTimeChanged, hub::PendingFlag::PdTime, 2},
        {WM_MoveWakeChanged, hub::PendingFlag::MoveWake, 10},
    };
    for (const Case& c : cases) {
        const hub::SettingChange s = hub::SettingChangeFor(c.msg);
        EXPECT_TRUE(s.known) << std::hex << c.msg;
        EXPECT_EQ(s.flag, c.flag) << std::hex << c.msg;
        EXPECT_EQ(s.kind, c.kind) << std::hex << c.msg;
    }
    // A message that is no setting change must show in known, because flag None is also a valid
    // answer, as for WM_SavePowerChanged.
    EXPECT_FALSE(hub::SettingChangeFor(WM_ApplySetting).known);
}

// The battery byte holds the charging state in bit 7 and the percentage below it, capped at 100:
// 0xE5 is the bit plus 101, shown as charging at 100. Link 1, the cable, overrides both the online
// value and the charging bit. The charge mark needs charging and online together, so an offline
// mouse reports charging without the mark. The low colour starts at 25 inclusive.
TEST(HubRules, StatusAnswerDecoding)
{
    struct Case {
        const char* what;
        int link, online, batteryByte;
        int shownOnline, charging, battery;
        bool low, chargeMark;
    };
    const Case cases[] = {
        {"receiver, charging, over 100", 2, 1, 0xE5, 1, 1, 100, false, true},
        {"receiver, 25 is low", 2, 1, 25, 1, 0, 25, true, false},
        {"receiver, 26 is normal", 2, 1, 26, 1, 0, 26, false, false},
        {"receiver, offline hides the mark", 2, 0, 0x80 | 50, 0, 1, 50, false, false},
        {"receiver, empty", 2, 1, 0, 1, 0, 0, true, false},
        {"cable is online and charging whatever the answer", 1, 0, 40, 1, 1, 40, false, true},
        {"cable, 0x7F caps at 100", 1, 0, 0x7F, 1, 1, 100, false, true},
    };
    for (const Case& c : cases) {
        const hub::StatusShown s = hub::DecodeStatus(c.link, c.online, c.batteryByte);
        EXPECT_EQ(s.online, c.shownOnline) << c.what;
        EXPECT_EQ(s.charging, c.charging) << c.what;
        EXPECT_EQ(s.battery, c.battery) << c.what;
        EXPECT_EQ(s.lowColour, c.low) << c.what;
        EXPECT_EQ(s.chargeMark, c.chargeMark) << c.what;
    }
}

// Only the low byte of an event names the level or profile; the high byte is ignored, so 7 * 256 +
// 8 is read as 8.
TEST(HubRules, DeviceEventsNameOnlyWhatExists)
{
    struct LevelCase {
        WPARAM w;
        int count;
        int level;
    };
    // Levels count from 1 in the event and from 0 in the result, so 8 of 8 gives 7. Zero or a
    // level above the count gives -1: 5 is refused when there are 4.
    const LevelCase levels[] = {
        {7 * 256 + 1, 8, 0}, {7 * 256 + 8, 8, 7}, {3, 8, 2},
        {7 * 256 + 0, 8, -1},   // level byte 0 names no level
        {9, 8, -1}, {0xFF, 8, -1}, {5, 4, -1},
    };
    for (const LevelCase& c : levels)
        EXPECT_EQ(hub::DpiLevelFromEvent(c.w, c.count), c.level) << c.w;

    // Unlike a level, a profile outside 0 to 2 falls back to 0, so the caller gets a usable index
    // and no error sign.
    const std::pair<WPARAM, int> profiles[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {5, 0}, {4 * 256 + 2, 2}, {0xFF, 0}};
    for (const auto& [w, p] : profiles)
        EXPECT_EQ(hub::ProfileFromEvent(w), p) << w;

    // The codes are single bits and the options run the opposite way, 1 giving option 3 and 8
    // giving option 0. Other values, such as the mixed bits of 3, give -1.
    const std::pair<int, int> rates[] = {{1, 3}, {2, 2}, {4, 1}, {8, 0}, {0, -1}, {3, -1}, {16, -1}, {255, -1}};
    for (const auto& [code, option] : rates)
        EXPECT_EQ(hub::RateOptionFromCode(code), option) << code;
}

TEST(HubRules, BoxesCentreOverTheWindow)
{
    // The window does not start at the origin, so a result that left out its position would fail.
    // It is 990 by 690, which puts the box at x = 100 + 295 = 395 and y = 50 + 245 = 295.
    const RECT main{100, 50, 1090, 740};
    const POINT p = hub::CentredOver(main, 400, 200);
    EXPECT_EQ(p.x, 100 + (990 - 400) / 2);
    EXPECT_EQ(p.y, 50 + (690 - 200) / 2);
}

} // namespace
