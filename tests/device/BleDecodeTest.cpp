// What the Bluetooth LE bridge hands back: hex texts, the table of pending requests, answers
// decoded against their own request, and input reports turned into device events.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "device/BleDecode.h"
#include "device/records/MouseConfigRecord.h"
#include "platform/win/Clock.h"

namespace {

using Bytes = std::vector<BYTE>;

// Pairs are separated by exactly one blank, and one blank may follow the last pair. The result is
// the number of bytes written, so empty text gives 0, while malformed text gives -1.
TEST(BleHexText, DecodesPairsOfEitherCaseAndRefusesAnythingElse)
{
    struct Case {
        const wchar_t* text;
        int capacity;
        int result;
        Bytes bytes;
    };
    const Case cases[] = {
        {L"06 00 1F", 64, 3, {0x06, 0x00, 0x1F}},
        {L"06 00 1f ", 64, 3, {0x06, 0x00, 0x1F}}, // lower case and a trailing blank
        {L"AB", 64, 1, {0xAB}},
        {L"", 64, 0, {}},
        {L"01 02 03 04", 2, 2, {0x01, 0x02}},      // cut at the capacity
        {L"01 02 zz", 2, 2, {0x01, 0x02}},         // beyond the capacity nothing is looked at
        {L"01 0G", 64, -1, {}},                    // not a hex digit
        {L"01 123", 64, -1, {}},                   // three digits
        {L"01 2", 64, -1, {}},                     // one digit
        {L"01  02", 64, -1, {}},                   // two blanks: an empty token
        {L" 01", 64, -1, {}},
    };
    for (const auto& c : cases) {
        BYTE out[64] = {};
        const int n = HexTextToBytes(c.text, out, c.capacity);
        EXPECT_EQ(n, c.result) << "text \"" << std::string(c.text, c.text + std::wcslen(c.text)) << '"';
        // The bytes are compared only after a positive result; with -1 the range out to out + n
        // would run backwards.
        if (n > 0) {
            EXPECT_EQ(Bytes(out, out + n), c.bytes);
        }
    }
}

// An answer frame as the mouse sends it: header (op, sub, address) repeated, data from byte 9.
Bytes Answer(BYTE op, BYTE sub, uint16_t address, Bytes data, bool echo = true)
{
    // The 64-byte frame leaves room for 55 data bytes behind the nine-byte header.
    Bytes a(64, 0);
    a[0] = 6;
    // Without echo, bytes 3 to 7 stay zero, as from a mouse that does not repeat the request
    // header.
    if (echo) {
        a[3] = op;
        a[5] = sub;
        // The address goes low byte first: 75 gives 75 in byte 6 and 0 in byte 7.
        a[6] = static_cast<BYTE>(address & 0xFF);
        a[7] = static_cast<BYTE>(address >> 8);
    }
    a[8] = static_cast<BYTE>(data.size());
    std::copy(data.begin(), data.end(), a.begin() + 9);
    return a;
}

TEST(BlePendingRequests, AnAnswerFindsItsOwnRequestOrNone)
{
    // Requests expire by the clock, so a fake one lets the test step past their lifetime without
    // waiting.
    plenk::FakeClock clock;
    plenk::ScopedClock scoped(clock);
    BlePendingRequests table;
    table.Add(0x82, 3, 0, 0);  // sleep time
    table.Add(0x82, 4, 0, 0);  // power-down time
    table.Add(0x89, 0, 1, 0);  // lighting header
    table.Add(0x89, 0, 2, 75); // lighting block of mode 3

    BlePendingRequest r;
    // The power-down answer comes first: the table hands out its own request.
    ASSERT_TRUE(table.Take(0x82, Answer(0x82, 4, 0, {1, 2}).data(), &r));
    // Sub 3 was added first, so getting 4 shows that the repeated header decides, not the order of
    // adding.
    EXPECT_EQ(r.sub, 4);
    // The block before the header.
    ASSERT_TRUE(table.Take(0x89, Answer(0x89, 0, 75, {3}).data(), &r));
    // Both lighting requests have sub 0; only address 75 in the frame tells the block from the
    // header.
    EXPECT_EQ(r.step, 2);
    // A mouse that does not repeat the header: the oldest request of the operation.
    ASSERT_TRUE(table.Take(0x89, Answer(0x89, 0, 0, {0x81}, false).data(), &r));
    // The block request has already been taken, so step 1 is the one request of 0x89 still in the
    // table.
    EXPECT_EQ(r.step, 1);
    // Nobody asked for these.
    EXPECT_FALSE(table.Take(0x82, Answer(0x82, 4, 0, {1, 2}).data(), &r));
    // The answer before this one repeats sub 4, whose request is gone. Sub 3 of the same operation
    // is still waiting and must not be handed out in its place.
    EXPECT_FALSE(table.Take(0x86, Answer(0x86, 0, 0, {1}).data(), &r));
    // A bridge that names only the low four bits of the operation.
    ASSERT_TRUE(table.Take(0x02, Answer(0x82, 3, 0, {60, 0}).data(), &r));
    EXPECT_EQ(r.sub, 3);
    // Four requests were added and four taken: a successful Take removes its request.
    EXPECT_EQ(table.Size(), 0u);

    // A request whose answer never came is forgotten after a while.
    table.Add(0x81, 0, 0, 0);
    clock.Advance(BlePendingRequests::kLifetimeMs + 1);
    EXPECT_FALSE(table.Take(0x81, Answer(0x81, 0, 0, {1, 80, 3}).data(), &r));
    // A failed send leaves nothing behind.
    table.Add(0x86, 0, 0, 0);
    table.Forget(0x86, 0, 0);
    // The expired 0x81 request must not count any more either, or the size would be 1.
    EXPECT_EQ(table.Size(), 0u);
}

class BleAnswerDecode : public ::testing::Test {
protected:
    // The tests index the DPI profiles and lighting modes directly, so the record gets its full
    // shape first. Gears 2 and 3 share 800 and code 1 on purpose, which makes the lookup by value
    // and code ambiguous.
    void SetUp() override
    {
        record.EnsureFullShape();
        record.curporfile = 1;
        record.feature.gearValue = {{1, 400}, {2, 800}, {3, 800}, {4, 1600}};
        record.feature.gearCode = {{1, 0}, {2, 1}, {3, 1}, {4, 2}};
        record.feature.ledCodes = {{0, 0x81}, {1, 0x82}, {2, 0x83}};
    }
    // Builds the answer and a request that matches it, so the pending table plays no part. The
    // step tells the lighting header (1) from the lighting block (2), which have the same op and
    // sub. Results appear in three places: the returned effect, the mouse record and the request
    // record.
    BleAnswerEffect Decode(BYTE op, BYTE sub, BYTE step, Bytes data)
    {
        const Bytes a = Answer(op, sub, 0, std::move(data));
        return DecodeBleAnswer(BlePendingRequest{op, sub, step, 0, 0}, a.data(), target);
    }
    MouseConfigRecord record;
    DeviceRequestRecord request{};
    // Current profile 1 and lighting mode 2, pointing at the fixture's own records, so the tests
    // can inspect what decoding changed.
    BleAnswerTarget target{&record, 1, 2, &request};
};

TEST_F(BleAnswerDecode, ProfileSettingAnswersByTheirOwnSub)
{
    // In the expected values -1 means that the answer must leave the field alone or, for profile,
    // that no profile effect is checked.
    struct Case {
        BYTE sub;
        Bytes data;
        int sleep, profile, straight, ripple, lod;
        const char* name;
    };
    // Sleep time arrives as little-endian seconds and is stored in minutes: 0x84, 0x03 is 0x0384 =
    // 900 seconds, stored as 15. Both 30 and 7200 seconds end up as 1. In the sub 5 row 0x02 sets
    // ripple control and also stores a 0 for straight-line correction, instead of leaving its -1.
    const Case cases[] = {
        {3, {30, 0}, 1, -1, -1, -1, -1, "30 seconds store a minute"},
        {3, {0x20, 0x1C}, 1, -1, -1, -1, -1, "7200 seconds store a minute"},
        {3, {0x84, 0x03}, 15, -1, -1, -1, -1, "900 seconds"},
        {2, {3}, -1, 0, -1, -1, -1, "profile 3 selects profile 0"},
        {2, {2}, -1, 2, -1, -1, -1, "profile 2"},
        {5, {0x02}, -1, -1, 0, 1, -1, "ripple control only"},
        {6, {7}, -1, -1, -1, -1, 7, "lift-off distance"},
    };
    for (const auto& c : cases) {
        // Reset for each row, so a value left by the row before cannot pass for one this answer
        // wrote.
        record.SleepTime = -1;
        record.StraightLineCorrectEn = record.RippleCtrlEn = record.LODHeight = -1;
        const BleAnswerEffect e = Decode(0x82, c.sub, 0, c.data);
        EXPECT_EQ(record.SleepTime, c.sleep) << c.name;
        // The active profile is reported through the effect, not looked for in the record.
        if (c.profile >= 0) {
            EXPECT_EQ(e.kind, BleAnswerEffect::ActiveProfile) << c.name;
            EXPECT_EQ(e.profile, c.profile) << c.name;
        }
        EXPECT_EQ(record.StraightLineCorrectEn, c.straight) << c.name;
        EXPECT_EQ(record.RippleCtrlEn, c.ripple) << c.name;
        EXPECT_EQ(record.LODHeight, c.lod) << c.name;
    }
    const BleAnswerEffect stamps = Decode(0x82, 1, 0, {0x12, 0x34, 0, 1, 0xFF, 0xFE, 0, 0});
    ASSERT_EQ(stamps.kind, BleAnswerEffect::DeviceStamps);
    EXPECT_EQ(stamps.stamps[0], 0x1234); // big-endian
    EXPECT_EQ(stamps.stamps[1], 1);
    EXPECT_EQ(stamps.stamps[2], 0xFFFE);
    Decode(0x82, 4, 0, {0x10, 0x0E});
    // 0x0E10 is 3600: the power-down time stays in seconds and goes to the request record, unlike
    // the sleep time.
    EXPECT_EQ(request.payload.profileSetting.powerDownTime, 3600);
}

TEST_F(BleAnswerDecode, StatusAndEntries)
{
    const BleAnswerEffect s = Decode(0x81, 0, 0, {1, 0xE4, 5});
    ASSERT_EQ(s.kind, BleAnswerEffect::Status);
    EXPECT_EQ(s.battery, 0xE4);
    EXPECT_EQ(s.sensorType, 5);
    const BleAnswerEffect e = Decode(0x84, 0, 0, {1, 2, 3, 4});
    ASSERT_EQ(e.kind, BleAnswerEffect::ReadBackEntry);
    EXPECT_EQ(Bytes(e.entry, e.entry + 4), (Bytes{1, 2, 3, 4}));
    // Operation 0x85 puts its four bytes into the request record, where 0x84 returns them in the
    // effect.
    Decode(0x85, 0, 0, {9, 8, 7, 6});
    EXPECT_EQ(Bytes(request.payload.button.entry, request.payload.button.entry + 4), (Bytes{9, 8, 7, 6}));
    Decode(0x8A, 5, 0, {0x33});
    EXPECT_EQ(request.payload.misc.sub5Value, 0x33);
    // Block reads share the low four bits with the status and profile answers; they change nothing.
    EXPECT_EQ(Decode(0xF1, 1, 0, {1, 0xE4, 5}).kind, BleAnswerEffect::None);
    EXPECT_EQ(Decode(0xF0, 2, 0, {1, 2, 3}).kind, BleAnswerEffect::None);
}

TEST_F(BleAnswerDecode, DpiTableTakesTheGearOfValueAndCodeAndKeepsALevelItCannotName)
{
    // Levels 0 and 2 enabled; level byte 2; level 0 800/code 1 (gears 2 and 3: the last wins),
    // level 1 1600/code 2, level 2 a value no gear has.
    Bytes d(20, 0);
    // Bits 0 and 2 are set, so level 1 counts as disabled although it still carries a value and
    // gets a gear.
    d[0] = 0x05;
    // The level byte counts from 1, so 2 must give the index 1.
    d[1] = 2;
    d[2] = 800 & 0xFF, d[3] = 800 >> 8;
    d[4] = 1600 & 0xFF, d[5] = 1600 >> 8;
    d[6] = 999 & 0xFF, d[7] = 999 >> 8;
    // Two bits for each level, lowest first: 0x01 | 0x02 << 2 is 0x09, code 1 for level 0, code 2
    // for level 1 and code 0 for level 2.
    d[18] = 0x01 | 0x02 << 2;
    auto& p = record.dpiProfiles[1];
    // Set beforehand so that the check can see the gear of level 2 survive; 999 matches no gear
    // value.
    p.levels[2].gear = 4;
    Decode(0x86, 0, 0, d);
    EXPECT_EQ(p.cruseldpi, 1);
    EXPECT_EQ(p.levels[0].enabled, 1);
    EXPECT_EQ(p.levels[1].enabled, 0);
    EXPECT_EQ(p.levels[0].gear, 3);
    EXPECT_EQ(p.levels[1].gear, 4);
    EXPECT_EQ(p.levels[2].gear, 4);
    // None of these bytes names a level: 0 would become index -1 and 9 index 8. The index from the
    // first decoding must stay.
    for (BYTE level : {BYTE{0}, BYTE{9}, BYTE{0xFF}}) {
        d[1] = level;
        Decode(0x86, 0, 0, d);
        EXPECT_EQ(p.cruseldpi, 1) << "level byte " << int(level);
    }
    Bytes colours(24, 0);
    colours[0] = 0x10, colours[1] = 0x20, colours[2] = 0x30; // green, red, blue
    Decode(0x87, 0, 0, colours);
    // Red 0x20, green 0x10, blue 0x30 under a full 0xFF top byte: the order of the answer is
    // changed and the top byte added.
    EXPECT_EQ(p.levels[0].colour, 0xFF201030u);
}

TEST_F(BleAnswerDecode, LightingHeaderAndBlockCheckTheirIndexes)
{
    struct Header {
        BYTE h;
        BYTE stored;
        int mode;
    };
    // 0xC3 loses bit 0x40 and is stored as 0x83, which ledCodes lists under mode 2. 0x8F and 0x10
    // are kept as they are but match no code, so their mode is -1.
    for (const Header c : {Header{0xC3, 0x83, 2}, Header{0x81, 0x81, 0}, Header{0x83, 0x83, 2}, Header{0x8F, 0x8F, -1},
                           Header{0x10, 0x10, -1}}) {
        const BleAnswerEffect e = Decode(0x89, 0, 1, {c.h, 0x07, 0x00});
        ASSERT_EQ(e.kind, BleAnswerEffect::LightingHeader);
        EXPECT_EQ(e.header, c.stored) << int(c.h);
        EXPECT_EQ(request.payload.lighting.header, c.stored) << int(c.h);
        EXPECT_EQ(e.ledMode, c.mode) << int(c.h);
    }

    const Bytes block = {5, 1, 2, 0x03, 0x10, 0x20, 0x30};
    // The modes of the profiles lie one after another in a flat list; this is mode 2 of profile 1,
    // the pair the target names. Being a reference, it shows the values written by the decoding
    // below.
    const LedModeInfo& shown = record.ledModes[1 * MouseConfigRecord::kLedModesPerProfile + 2];
    EXPECT_EQ(Decode(0x89, 0, 2, block).kind, BleAnswerEffect::RecordChanged);
    EXPECT_EQ(shown.frequencyvalue, 5);
    // No byte of the block is 4, so the brightness is converted on its way into the record and not
    // copied.
    EXPECT_EQ(shown.brightnessvalue, 4);
    EXPECT_EQ(shown.colours[1].enabled, 1);
    EXPECT_EQ(shown.colours[0].colour, 0xFF201030u);

    struct Bad {
        int profile, mode;
        BYTE speed;
    };
    // One value is wrong in each row: a profile or mode index too high or negative, or a speed of
    // 0 or 8. The indexes come from the target, not from the answer, and would otherwise select an
    // entry outside the mode list.
    for (const Bad c : {Bad{3, 0, 5}, Bad{-1, 0, 5}, Bad{0, 14, 5}, Bad{0, -1, 5}, Bad{0, 0, 0}, Bad{0, 0, 8}}) {
        // The target need not be restored, since the framework builds a new fixture for each test.
        target.currentProfile = c.profile;
        target.currentLedMode = c.mode;
        EXPECT_EQ(Decode(0x89, 0, 2, {c.speed, 1, 2, 3}).kind, BleAnswerEffect::None)
            << c.profile << '/' << c.mode << '/' << int(c.speed);
    }
}

// Stands in for the program around the report decoder. Tests set the button functions and the
// enabled levels and then read the queue; the remaining calls do nothing or return a fixed value.
class BleInputHost : public IInputReportHost {
public:
    DeviceEventQueue queue;
    std::map<int, int> functions; // UI button -> function code
    std::array<bool, 8> enabled{true, true, true, true, true, true, true, true};

    DeviceEventQueue& EventQueue() override { return queue; }
    void LoadKeyAndLedMaps(const CDuiString&) override {}
    bool LookupKeyMap(int, int*) override { return false; }
    // A button without an entry gives false and leaves code untouched.
    bool KeyFunction(int ui, int* code) override
    {
        auto it = functions.find(ui);
        if (it == functions.end())
            return false;
        *code = it->second;
        return true;
    }
    // The range is checked before the array is indexed, so an out-of-range level counts as
    // disabled.
    bool DpiLevelEnabled(int level) override { return level >= 0 && level < 8 && enabled[static_cast<size_t>(level)]; }
    void SendStatusQuery(WPARAM, LPARAM) override {}
    void RequestBleConnect() override {}
    void StoreInputValues(int, int, int) override {}
    int PreviousDpiValue() override { return -1; }

    // Empties the queue, so a second call returns only events queued since. WaitFront leaves the
    // event at the front; without PopFront the loop would not end. The wait of 0 makes an empty
    // queue end it at once.
    std::vector<DeviceEventRecord> Events()
    {
        std::vector<DeviceEventRecord> out;
        DeviceEventRecord e;
        while (queue.WaitFront(e, 0)) {
            out.push_back(e);
            queue.PopFront();
        }
        return out;
    }
};

TEST(BleInputReport, AReleasedButtonQueuesTheEventOfItsFunction)
{
    struct Case {
        int code;
        BYTE levelByte;
        int kind;  // 0: no event
        int value;
        const char* name;
    };
    // The event carries the level byte itself, so 3 gives the value 3. The profile and lighting
    // rows expect 2 and 0x84, which the report below holds in bytes 6 and 9.
    const Case cases[] = {
        {6, 3, DeviceEventDpiLevel, 3, "DPI function, level 3"},
        {11, 0, DeviceEventDpiLevel, 0, "level byte 0 names level 0"},
        {12, 9, 0, 0, "a level byte above 8 gives no event"},
        {6, 0xFF, 0, 0, "nor does 255"},
        {22, 3, DeviceEventProfile, 2, "profile function: byte 6"},
        {16, 3, DeviceEventLedMode, 0x84, "lighting function: byte 9"},
        {10, 3, 0, 0, "report rate has no event over Bluetooth LE"},
        {1, 3, 0, 0, "left click"},
    };
    for (const auto& c : cases) {
        BleInputHost host;
        host.functions[0] = c.code;
        // The button states are global and outlive the host, so a button left down by an earlier
        // row would falsify the press and release seen here.
        for (auto& s : g_ButtonStates)
            s = 0;
        // Byte 2 holds the button bits, and bit 0 is button 0. The report starts with that button
        // down.
        BYTE report[64] = {5, 1, 0x01, 0, 0, 0, 2, 1, c.levelByte, 0x84};
        DecodeBleInputReport(report, L"MouseA", host);
        EXPECT_EQ(g_ButtonStates[0], 1) << c.name;
        EXPECT_TRUE(host.Events().empty()) << c.name << ": a press queues nothing";
        // The same report with the bit cleared: the event comes from the change from down to up,
        // so both reports are needed, in this order.
        report[2] = 0;
        DecodeBleInputReport(report, L"MouseA", host);
        EXPECT_EQ(g_ButtonStates[0], 0) << c.name;
        // Kept in a variable because reading the events removes them from the queue.
        const auto events = host.Events();
        if (c.kind == 0) {
            EXPECT_TRUE(events.empty()) << c.name;
            continue;
        }
        // Stops the test before events[0] is read from an empty list.
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0].deviceIndex, 0) << c.name;
        EXPECT_EQ(events[0].kind, c.kind) << c.name;
        EXPECT_EQ(events[0].button, 0) << c.name;
        EXPECT_EQ(events[0].value, c.value) << c.name;
    }
    // A disabled level gives no event.
    BleInputHost host;
    // Button 9 is bit 1 of byte 3, since byte 2 covers buttons 0 to 7. Function 6 did give a DPI
    // event above, so only the disabled level can hold it back here.
    host.functions[9] = 6;
    // Level byte 2 is checked against index 1: the byte counts from 1, the array from 0.
    host.enabled[1] = false;
    BYTE press[64] = {5, 1, 0, 0x02, 0, 0, 0, 0, 2};
    DecodeBleInputReport(press, L"MouseA", host);
    press[3] = 0;
    DecodeBleInputReport(press, L"MouseA", host);
    EXPECT_TRUE(host.Events().empty());
    // Leaves the global states clear for tests that run later in the same process.
    for (auto& s : g_ButtonStates)
        s = 0;
}

} // namespace
