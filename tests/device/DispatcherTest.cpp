// The write and read dispatchers against the simulated mouse: every operation goes out through
// the real transport, lands in the mouse's firmware model and comes back through the read
// dispatcher; the frames, the pauses of the polling rule and the failure results.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "ProtocolFixture.h"

using namespace plenk;
using plenk::testing::ProtocolTest;
using plenk::testing::RecordingBleBridge;

namespace {

using Shape = std::array<int, 4>; // op, sub, address, length

// Cuts each raw frame down to what the tests compare: byte 3 is the op, byte 5 the sub, bytes 6
// and 7 the address with the low byte first, byte 8 the length. Address bytes 0x4B 0x00 thus give
// 75. Byte 4, the sequence number, is left out because it differs from frame to frame.
std::vector<Shape> Shapes(const std::vector<std::vector<uint8_t>>& commands)
{
    std::vector<Shape> out;
    for (const auto& c : commands)
        out.push_back({c[3], c[5], c[6] | c[7] << 8, c[8]});
    return out;
}

// Builds five steps that cover a key press and release, a DPI step and two moves, with short and
// long delays mixed, so one upload runs through several encodings. It takes a single 32-byte
// frame.
MacroStepData SampleMacro()
{
    MacroStepData m = EmptyMacroStepData();
    m.macRpt = 3;
    // Fills one index of the three parallel arrays. It touches neither the extra values nor the
    // counters, so those have to be set by hand for each step that needs them.
    auto key = [&](int i, uint8_t code, uint8_t sta, uint32_t delay) {
        m.macVal[i] = code;
        m.macSta[i] = sta;
        m.macDly[i] = delay;
    };
    key(0, 0x04, 1, 10);   // press, short delay
    key(1, 0x04, 2, 200);  // release, long delay
    key(2, 0xFD, 0, 1000); // DPI step
    m.extVal[2][0] = 3;
    key(3, 0xFE, 6, 16);   // move right and down
    // Action 6 leaves both offsets positive, so the values come back as they were written and the
    // check can compare them without working out a sign.
    m.extVal[3][0] = 5;
    m.extVal[3][1] = 2;
    key(4, 0xFE, 6, 300);
    m.extVal[4][0] = 7;
    m.extVal[4][1] = 1;
    // The counters must agree with the steps above: five in all, of which two are 0xFE moves and
    // one is the 0xFD step. The check after the read expects the same three numbers.
    m.num = 5;
    m.numXY = 2;
    m.numCpi = 1;
    return m;
}

// One row of the table: a write, the frames it must start with, and the read that has to bring the
// same values back. select stays null where op and sub alone name what to read, as for the DPI
// table; a button or a macro also needs its index or slot.
struct RoundTrip {
    const char* name;
    uint8_t op, sub;
    std::function<void(DeviceRequestRecord&)> fill;   // the write request
    std::vector<Shape> frames;                        // what the write sends
    std::function<void(DeviceRequestRecord&)> select; // the read request (besides op, sub)
    std::function<void(const DeviceRequestRecord& written, const DeviceRequestRecord& read)> check;
};

TEST_F(ProtocolTest, EveryOperationRoundTripsThroughTheMouse)
{
    // Eight different values, so a swapped order or swapped bytes show up. The DPI row sends all
    // of them as three bytes each, 8 x 3 = 24; the lighting row uses the first seven.
    const int colours[8] = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0x0000FF, 0x00FF00, 0xFF0000, 0x010203};
    // The order of the rows matters: the active profile row has to stay ahead of those that write
    // per-profile data, or the checks after the loop look at the wrong profile. Addresses follow
    // from the index: the stamp of profile 2 lies at 2 x 2 = 4, button 7 at 7 x 4 = 28.
    const std::vector<RoundTrip> rows = {
        {"stamp of profile 2 (big-endian)", 2, 1, [](auto& r) { r.payload.profileSetting.profile = 2; r.payload.profileSetting.stamps[2] = 0x1234; },
         {{2, 1, 4, 2}}, nullptr,
         [](auto&, auto& rd) { EXPECT_EQ(rd.payload.profileSetting.stamps[2], 0x1234); }},
        {"active profile", 2, 2, [](auto& r) { r.payload.profileSetting.profile = 1; }, {{2, 2, 0, 1}}, nullptr,
         [](auto&, auto& rd) { EXPECT_EQ(rd.payload.profileSetting.profile, 1); }},
        {"sleep time", 2, 3, [](auto& r) { r.payload.profileSetting.sleepTime = 600; }, {{2, 3, 0, 2}}, nullptr,
         [](auto&, auto& rd) { EXPECT_EQ(rd.payload.profileSetting.sleepTime, 600); }},
        {"power-down time", 2, 4, [](auto& r) { r.payload.profileSetting.powerDownTime = 0x1C20; }, {{2, 4, 0, 2}}, nullptr,
         [](auto&, auto& rd) { EXPECT_EQ(rd.payload.profileSetting.powerDownTime, 0x1C20); }},
        {"sensor flags", 2, 5, [](auto& r) { r.payload.profileSetting.sensorFlags = 0x83; }, {{2, 5, 0, 1}}, nullptr,
         [](auto&, auto& rd) { EXPECT_EQ(rd.payload.profileSetting.sensorFlags, 0x83); }},
        {"lift-off code", 2, 6, [](auto& r) { r.payload.profileSetting.lodCode = 2; }, {{2, 6, 0, 1}}, nullptr,
         [](auto&, auto& rd) { EXPECT_EQ(rd.payload.profileSetting.lodCode, 2); }},
        {"report rate", 3, 0, [](auto& r) { r.payload.rate.rateCode = 2; }, {{3, 0, 0, 1}}, nullptr,
         [](auto&, auto& rd) { EXPECT_EQ(rd.payload.rate.rateCode, 2); }},
        {"button 7", 4, 0, [](auto& r) { r.payload.button = {7, {0x0A, 0x01, 0x07, 0}, 0}; }, {{4, 0, 28, 4}},
         [](auto& r) { r.payload.button.index = 7; },
         [](auto& w, auto& rd) { EXPECT_EQ(0, std::memcmp(w.payload.button.entry, rd.payload.button.entry, 4)); }},
        {"extra button 1", 5, 0, [](auto& r) { r.payload.button = {1, {0x04, 0xE9, 0x00, 0}, 1}; }, {{5, 0, 4, 4}},
         [](auto& r) { r.payload.button.index = 1; },
         [](auto& w, auto& rd) { EXPECT_EQ(0, std::memcmp(w.payload.button.entry, rd.payload.button.entry, 4)); }},
        {"DPI table", 6, 0,
         [](auto& r) {
             auto& v = r.payload.dpiTable;
             // 0x5B is 01011011 in binary, so levels 0, 1, 3, 4 and 6 are on. The mixed pattern
             // would reveal a mask that came back shifted or inverted.
             v.enabledMask = 0x5B;
             v.currentLevel = 4;
             // The values run from 0x3064 to 0x3320, all different and with both bytes non-zero,
             // so a lost high byte or two exchanged levels cannot go unnoticed. Mask, current
             // level, eight words and the level codes make up the 20 bytes of the frame.
             for (int i = 0; i < 8; ++i)
                 v.dpiValues[i] = 100 * (i + 1) + 0x3000;
             // Two bits per level, level 0 lowest: 0x1B gives levels 0 to 3 the codes 3, 2, 1, 0
             // and 0xE4 gives levels 4 to 7 the codes 0, 1, 2, 3.
             v.levelCodes = 0xE41B;
         },
         {{6, 0, 0, 20}}, nullptr,
         [](auto& w, auto& rd) {
             EXPECT_EQ(rd.payload.dpiTable.enabledMask, 0x5B);
             EXPECT_EQ(rd.payload.dpiTable.currentLevel, 4);
             EXPECT_EQ(rd.payload.dpiTable.levelCodes, 0xE41B);
             for (int i = 0; i < 8; ++i)
                 EXPECT_EQ(rd.payload.dpiTable.dpiValues[i], w.payload.dpiTable.dpiValues[i]);
         }},
        {"DPI colours", 7, 0, [&](auto& r) { std::memcpy(r.payload.dpiColors.colours, colours, sizeof colours); }, {{7, 0, 0, 24}}, nullptr,
         [](auto& w, auto& rd) {
             for (int i = 0; i < 8; ++i)
                 EXPECT_EQ(rd.payload.dpiColors.colours[i], w.payload.dpiColors.colours[i]) << i;
         }},
        {"lighting of mode 3 with power saving", 9, 0,
         [&](auto& r) {
             auto& v = r.payload.lighting;
             // 0xC3 is 0x80 with the power-saving bit 0x40 and mode 3. The mode decides where the
             // second frame goes: address 75, which is 3 x 25. The power-saving bit must not
             // disturb that choice.
             v.header = 0xC3;
             v.modeMask = 0x01FE;
             v.speed = 4;
             v.direction = 1;
             v.invBrightness = 2;
             // Bits 0, 2, 4 and 6 are set, so four of the seven colours are on. All seven are
             // still compared, because the colours of switched-off entries must survive the trip
             // too.
             v.colourMask = 0x55;
             std::memcpy(v.colours, colours, sizeof v.colours);
         },
         {{9, 0, 0, 25}, {9, 0, 75, 25}}, nullptr,
         [](auto& w, auto& rd) {
             const auto& a = w.payload.lighting;
             const auto& b = rd.payload.lighting;
             EXPECT_EQ(b.header, 0xC3);
             EXPECT_EQ(b.modeMask, 0x01FE);
             EXPECT_EQ(std::tie(b.speed, b.direction, b.invBrightness, b.colourMask), std::tie(a.speed, a.direction, a.invBrightness, a.colourMask));
             for (int i = 0; i < 7; ++i)
                 EXPECT_EQ(b.colours[i], a.colours[i]) << i;
         }},
        {"misc value 1", 10, 1, [](auto& r) { r.payload.misc.sub1Value = 9; }, {{10, 1, 0, 1}}, nullptr,
         [](auto&, auto& rd) { EXPECT_EQ(rd.payload.misc.sub1Value, 9); }},
        {"misc value 5", 10, 5, [](auto& r) { r.payload.misc.sub5Value = 0x42; }, {{10, 5, 0, 1}}, nullptr,
         [](auto&, auto& rd) { EXPECT_EQ(rd.payload.misc.sub5Value, 0x42); }},
        {"block 0x70 first", 0x70, 1, [](auto& r) { for (int i = 0; i < 8; ++i) r.payload.block70.first[i] = static_cast<uint8_t>(0x10 + i); },
         {{0x70, 1, 0, 8}}, nullptr,
         [](auto& w, auto& rd) { EXPECT_EQ(0, std::memcmp(w.payload.block70.first, rd.payload.block70.first, 8)); }},
        {"block 0x70 second", 0x70, 2, [](auto& r) { for (int i = 0; i < 16; ++i) r.payload.block70.second[i] = static_cast<uint8_t>(0x80 + i); },
         {{0x70, 2, 0, 16}}, nullptr,
         [](auto& w, auto& rd) { EXPECT_EQ(0, std::memcmp(w.payload.block70.second, rd.payload.block70.second, 16)); }},
        {"block 0x71", 0x71, 2, [](auto& r) { for (int i = 0; i < 8; ++i) r.payload.block70.first[i] = static_cast<uint8_t>(0xC0 + i); },
         {{0x71, 1, 0, 8}}, nullptr,
         [](auto& w, auto& rd) { EXPECT_EQ(0, std::memcmp(w.payload.block70.first, rd.payload.block70.first, 8)); }},
        {"macro in slot 5", 8, 0, [](auto& r) { r.payload.macro.slot = 5; r.payload.macro.steps = SampleMacro(); r.payload.macro.slotFlag = 0; },
         {{8, 5, 0, 32}}, [](auto& r) { r.payload.macro.slot = 5; },
         [](auto& w, auto& rd) {
             const auto& a = w.payload.macro.steps;
             const auto& b = rd.payload.macro.steps;
             EXPECT_EQ(b.macRpt, 3);
             // A failed ASSERT leaves only this lambda. It keeps the loop below from comparing
             // steps under a wrong count, while the remaining rows of the table still run.
             ASSERT_EQ(b.num, a.num);
             EXPECT_EQ(b.numXY, 2);
             EXPECT_EQ(b.numCpi, 1);
             for (int i = 0; i < a.num; ++i) {
                 SCOPED_TRACE(i);
                 EXPECT_EQ(b.macVal[i], a.macVal[i]);
                 EXPECT_EQ(b.macDly[i], a.macDly[i]);
                 // Below 0xFD the action is compared as written. From 0xFD up it is the pair of
                 // extra values that carries the content of the step, so those are compared
                 // instead.
                 if (a.macVal[i] < 0xFD)
                     EXPECT_EQ(b.macSta[i], a.macSta[i]);
                 else
                     EXPECT_EQ(std::make_pair(b.extVal[i][0], b.extVal[i][1]), std::make_pair(a.extVal[i][0], a.extVal[i][1]));
             }
         }},
        {"macro with steps the mouse does not read back", 8, 0,
         [](auto& r) {
             // A delay step first, a key without a usage after a short press, a wheel step
             // after a move: each is its code and zeros, and the steps after it come back whole.
             MacroStepData m = EmptyMacroStepData();
             // The three arrays are read in parallel, one column per step. Steps 0, 2 and 5 (codes
             // 0x00, 0xFF and 0xF7) are the ones that do not come back; steps 1, 3, 4 and 6 do.
             const uint8_t codes[] = {0x00, 0x04, 0xFF, 0x04, 0xFE, 0xF7, 0x05};
             const uint8_t actions[] = {0, 1, 1, 2, 6, 0, 1};
             const uint32_t delays[] = {50, 10, 0, 127, 20, 0, 300};
             for (int i = 0; i < 7; ++i) {
                 m.macVal[i] = codes[i];
                 m.macSta[i] = actions[i];
                 m.macDly[i] = delays[i];
             }
             // The offset belongs to the move at index 4. Two steps before it are dropped on the
             // way back, so the check finds it at index 2.
             m.extVal[4][0] = 9;
             m.num = 7;
             r.payload.macro.slot = 6;
             r.payload.macro.steps = m;
         },
         {{8, 6, 0, 29}}, [](auto& r) { r.payload.macro.slot = 6; },
         [](auto&, auto& rd) {
             const auto& b = rd.payload.macro.steps;
             // Seven steps less the three dropped ones. The ASSERT has to come first, since the
             // vectors below are built from exactly four elements.
             ASSERT_EQ(b.num, 4);
             EXPECT_EQ(std::vector<uint8_t>(b.macVal, b.macVal + 4), (std::vector<uint8_t>{0x04, 0x04, 0xFE, 0x05}));
             EXPECT_EQ(std::vector<uint32_t>(b.macDly, b.macDly + 4), (std::vector<uint32_t>{10, 127, 20, 300}));
             EXPECT_EQ(b.extVal[2][0], 9);
         }},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Commands() and Log() below must hold the frames of this row alone, so the log is emptied
        // before the write.
        mouse->ClearLog();
        {
            // The request record is one global shared by all users of the link, so clearing,
            // filling and sending it happen under a single hold of the lock. The inner block
            // releases it again before the frames are examined.
            DeviceLinkLock link;
            ClearDeviceRequest();
            g_DeviceRequest.op = row.op;
            g_DeviceRequest.sub = row.sub;
            row.fill(g_DeviceRequest);
            EXPECT_NE(DeviceWrite(), 0);
        }
        // The copy has to be taken here: the record is cleared for the read and then filled with
        // the answer, and the check needs both sides.
        DeviceRequestRecord written = g_DeviceRequest;
        auto shapes = Shapes(mouse->Commands());
        // Further frames behind the listed ones are tolerated, since the list is cut to the length
        // of row.frames. It only ever shrinks, so a write that sent too few frames still fails the
        // comparison.
        shapes.resize(std::min(shapes.size(), row.frames.size()));
        EXPECT_EQ(shapes, row.frames);
        // Runs over the whole log, so the frames cut from the comparison above must have been
        // accepted as well.
        for (const auto& f : mouse->Log())
            EXPECT_TRUE(f.accepted) << "the mouse did not take a frame of op " << int(f.bytes[3]);

        DeviceLinkLock link;
        ClearDeviceRequest();
        g_DeviceRequest.op = row.op;
        g_DeviceRequest.sub = row.sub;
        if (row.select)
            row.select(g_DeviceRequest);
        // The record holds only op, sub and the selection at this point, so whatever the check
        // finds in the payload came from the mouse and is not left over from the write.
        ASSERT_EQ(DeviceRead(), 1);
        row.check(written, g_DeviceRequest);
    }
    // Per profile: everything above went to profile 1, which the second row made active.
    auto state = mouse->State();
    // The rate row wrote code 2. Finding it in profile 1 while profile 0 still has its factory
    // rate shows that the write went to the active profile alone.
    EXPECT_EQ(state.activeProfile, 1);
    EXPECT_EQ(state.profiles[1].rate, 2);
    EXPECT_EQ(state.profiles[0].rate, sim::FactoryState().profiles[0].rate);
}

TEST_F(ProtocolTest, ReadOnlyAnswersComeFromTheMouse)
{
    // Changes the state of the mouse directly, without a frame, because these values have no write
    // operation in the tests. The sensor type 3 expected below is not set here; it is what the
    // model reports by itself.
    mouse->Mutate([](sim::MouseState& s) {
        s.battery = 0xE4;
        s.chargeCount = 37;
    });
    g_DeviceRequest.op = ReqStatus;
    ASSERT_EQ(DeviceRead(), 1);
    EXPECT_EQ(g_DeviceRequest.payload.status.online, 1);
    EXPECT_EQ(g_DeviceRequest.payload.status.battery, 0xE4);
    EXPECT_EQ(g_DeviceRequest.payload.status.sensorType, 3);

    g_DeviceRequest.op = OpSetProfileSetting;
    g_DeviceRequest.sub = SubChargeCount;
    ASSERT_EQ(DeviceRead(), 1);
    EXPECT_EQ(g_DeviceRequest.payload.profileSetting.chargeCount, 37);

    // Move-to-wake can be written but has no read.
    g_DeviceRequest.op = OpSetMisc;
    g_DeviceRequest.sub = 6;
    g_DeviceRequest.payload.misc.moveWake = 1;
    EXPECT_EQ(DeviceWrite(), 1);
    EXPECT_EQ(mouse->State().moveWake, 1);
    // Drops the frame of the write, so the empty log below proves that the read was refused before
    // anything went out.
    mouse->ClearLog();
    EXPECT_EQ(DeviceRead(), 0);
    EXPECT_TRUE(mouse->Log().empty());
}

TEST_F(ProtocolTest, WritesThatSendNothingOrSomethingElse)
{
    // failSetAt counts frames from 1, and 0 means that none is lost. A case can therefore leave it
    // out.
    struct Case {
        const char* name;
        uint8_t op, sub;
        std::function<void(DeviceRequestRecord&)> fill;
        std::vector<Shape> frames;
        int result;        // -1: non-zero
        int failSetAt = 0; // the n-th frame does not reach the mouse
    };
    // The extra flag in the payload picks the button table, not the op: op 5 with extra 0 goes out
    // as op 4 at address 3 x 4 = 12. Index 2 is refused for extra buttons and 16 for ordinary
    // ones. For lighting, the header frame leaves first, so a header without a block still shows
    // one frame although the result is 0.
    const Case cases[] = {
        {"op 5 with extra 0 sends op 4", 5, 0, [](auto& r) { r.payload.button = {3, {1, 1, 0, 0}, 0}; }, {{4, 0, 12, 4}}, -1},
        {"op 4 with extra 1 and index 2", 4, 0, [](auto& r) { r.payload.button = {2, {1, 1, 0, 0}, 1}; }, {}, 0},
        {"op 4 with index 16", 4, 0, [](auto& r) { r.payload.button = {16, {1, 1, 0, 0}, 0}; }, {}, 0},
        {"lighting header 0xC0 has no block", 9, 0, [](auto& r) { r.payload.lighting.header = 0xC0; }, {{9, 0, 0, 25}}, 0},
        {"lighting mode 9 has no block", 9, 0, [](auto& r) { r.payload.lighting.header = 0x89; }, {{9, 0, 0, 25}}, 0},
        {"a lost lighting header fails the write, and its block stays home", 9, 0,
         [](auto& r) { r.payload.lighting.header = 0x83; }, {{9, 0, 0, 25}}, 0, 1},
        {"op 0x71 ignores sub", 0x71, 2, nullptr, {{0x71, 1, 0, 8}}, -1},
        {"op 10 sub 3", 10, 3, nullptr, {}, 0},
        {"op 0x70 sub 3", 0x70, 3, nullptr, {}, 0},
        {"op 2 sub 0", 2, 0, nullptr, {}, 0},
        {"op 2 sub 7 is read only", 2, 7, nullptr, {}, 0},
        {"stamp of profile 4 is out of range", 2, 1, [](auto& r) { r.payload.profileSetting.profile = 4; }, {}, 0},
        {"unknown op", 0x42, 0, nullptr, {}, 0},
        {"macro slot 16", 8, 0, [](auto& r) { r.payload.macro.slot = 16; }, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mouse->ClearLog();
        // Set anew for every case, which replaces the faults of the case before and starts the
        // count of frames again. Without that, failSetAt 1 would not mean the first frame of its
        // own case.
        mouse->SetFaults(sim::Faults{.failSetAt = c.failSetAt});
        ClearDeviceRequest();
        g_DeviceRequest.op = c.op;
        g_DeviceRequest.sub = c.sub;
        // Rows without a fill send the cleared record, as only op and sub decide their outcome.
        if (c.fill)
            c.fill(g_DeviceRequest);
        int result = DeviceWrite();
        if (c.result < 0)
            EXPECT_NE(result, 0);
        else
            EXPECT_EQ(result, c.result);
        // A lost frame is listed among the commands too. The case with the lost lighting header
        // therefore expects one frame, and a second one would mean that the block went out after
        // the failure.
        EXPECT_EQ(Shapes(mouse->Commands()), c.frames);
    }
}

// What the mouse sees of polled reads: every request, then its read 130 ms later (50 after the
// frame, 80 before the read), 110 ms between an unanswered read and the next request (80 after
// it, 30 before the frame), 240 ms after a request that failed before the next one.
void ExpectPollPauses(const std::vector<plenk::testing::LinkGap>& gaps)
{
    using Kind = sim::LoggedFrame::Kind;
    // The pauses are lower bounds, so longer ones pass. An empty list passes as well, which means
    // that this check says nothing about how many polls took place.
    for (size_t i = 0; i < gaps.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& g = gaps[i];
        if (g.before == Kind::Set && g.after == Kind::Get)
            EXPECT_GE(g.ms, 130u);
        else if (g.before == Kind::Get && g.after == Kind::Set)
            EXPECT_GE(g.ms, 110u);
        else if (g.before == Kind::Set && g.after == Kind::Set)
            EXPECT_GE(g.ms, 240u);
        else
            ADD_FAILURE() << "two reads in a row";
    }
}

TEST_F(ProtocolTest, AStatusReadOnAQuietLinkSleepsOnce)
{
    const uint64_t start = clock.NowMs();
    g_DeviceRequest.op = ReqStatus;
    ASSERT_EQ(DeviceRead(), 1);
    // The request goes at once, the pauses after it and before the read are one sleep.
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{130}));
    // Two entries are the request and the read of its answer. The first one carries the time taken
    // at the start, which shows that no pause was made before it.
    const auto log = mouse->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].atMs, start);
    ExpectPollPauses(Gaps());
}

TEST_F(ProtocolTest, PollingTakesTheAnswerOfTheThirdPoll)
{
    mouse->SetFaults(sim::Faults{.answerOnPoll = 3});
    g_DeviceRequest.op = OpSetDpiTable;
    ASSERT_EQ(DeviceRead(), 1);
    EXPECT_EQ(g_DeviceRequest.payload.dpiTable.dpiValues[0], 400);
    // Every poll sends its request again before it reads, so an answer on the third poll means
    // three commands.
    EXPECT_EQ(mouse->Commands().size(), 3u);
    ExpectPollPauses(Gaps());
}

TEST_F(ProtocolTest, AnAnswerThatNeverComesFailsAfterFivePolls)
{
    struct Case {
        const char* name;
        uint8_t op, sub;
    };
    const Case cases[] = {{"status", 1, 0}, {"stamps", 2, 1}, {"report rate", 3, 0}, {"DPI table", 6, 0},
                          {"colours", 7, 0}, {"lighting header", 9, 0}, {"button", 4, 0}, {"macro", 8, 0}};
    mouse->SetFaults(sim::Faults{.neverAnswer = true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearDeviceRequest();
        g_DeviceRequest.op = c.op;
        g_DeviceRequest.sub = c.sub;
        // A marker that can be told from a cleared field. The report rate is the one operation
        // here whose failed read sets its value to 0, and the marker makes that visible.
        if (c.op == OpSetReportRate)
            g_DeviceRequest.payload.rate.rateCode = 0x77;
        // Taken after the marker and the op are set, so the comparison below covers exactly what
        // DeviceRead was given.
        DeviceRequestRecord before = g_DeviceRequest;
        mouse->ClearLog();
        clock.ClearSleeps();
        EXPECT_EQ(DeviceRead(), 0);
        EXPECT_EQ(mouse->Commands().size(), 5u);
        ExpectPollPauses(Gaps());
        // Three outcomes: the report rate is zeroed, the macro record is left unchecked, and for
        // all other cases the record must be the same byte for byte.
        if (c.op == OpSetReportRate) {
            EXPECT_EQ(g_DeviceRequest.payload.rate.rateCode, 0);
        } else if (c.op != OpSetMacro) {
            EXPECT_EQ(0, std::memcmp(&before, &g_DeviceRequest, sizeof before)); // record unchanged
        }
    }
}

TEST_F(ProtocolTest, ALightingBlockIsNotReadForAStaleHeader)
{
    // The header poll fails; the header left in the record must not pick the block.
    mouse->SetFaults(sim::Faults{.neverAnswer = true});
    g_DeviceRequest.op = OpSetLighting;
    g_DeviceRequest.payload.lighting.header = 0x83;
    EXPECT_EQ(DeviceRead(), 0);
    // 0x89 is op 9 with the top bit that marks a read. Address 0 is the header; a request for the
    // block of mode 3 would show address 75 instead.
    for (const auto& shape : Shapes(mouse->Commands()))
        EXPECT_EQ(shape, (Shape{0x89, 0, 0, 25}));
}

TEST_F(ProtocolTest, AnAnswerLeftFromAnEarlierRequestIsNeverTaken)
{
    g_DeviceRequest.op = OpSetDpiTable;
    ASSERT_EQ(DeviceRead(), 1); // the mouse now holds the DPI answer
    // The next request does not reach the mouse, and the mouse answers nothing after it.
    mouse->SetFaults(sim::Faults{.failSetAt = 1, .neverAnswer = true});
    g_DeviceRequest.op = OpSetReportRate;
    EXPECT_EQ(DeviceRead(), 0);
    // A failed rate read leaves 0. Any other value here would mean that bytes of the DPI answer
    // still held by the mouse were taken for the rate.
    EXPECT_EQ(g_DeviceRequest.payload.rate.rateCode, 0);
}

TEST_F(ProtocolTest, AFailedReadCallStoresNothing)
{
    mouse->SetFaults(sim::Faults{.failGetAt = 1});
    g_DeviceRequest.op = OpSetDpiTable;
    // A marker that differs from the level the mouse holds, which is 2. If the second attempt did
    // not store its answer, the 9 would still be there.
    g_DeviceRequest.payload.dpiTable.currentLevel = 9;
    // The first get fails (no answer shows), the second attempt reads the answer.
    ASSERT_EQ(DeviceRead(), 1);
    EXPECT_EQ(g_DeviceRequest.payload.dpiTable.currentLevel, 2);
    ExpectPollPauses(Gaps());
}

TEST_F(ProtocolTest, AnswerLengthZeroIsNoAnswerAndLongLengthsAreBounded)
{
    // Here 0 is a real fault, an answer that claims to hold no bytes. The read treats it like a
    // missing answer and fails.
    mouse->SetFaults(sim::Faults{.corruptLength = 0});
    g_DeviceRequest.op = ReqStatus;
    EXPECT_EQ(DeviceRead(), 0);

    // A pattern the check can recognise in all 16 bytes of the block. The answer then claims 255
    // bytes, and the read must still succeed with no more than the field can take.
    mouse->Mutate([](sim::MouseState& s) { s.block70Second.fill(0x5A); });
    mouse->SetFaults(sim::Faults{.corruptLength = 0xFF});
    ClearDeviceRequest();
    g_DeviceRequest.op = OpSetBlock70;
    g_DeviceRequest.sub = 2;
    ASSERT_EQ(DeviceRead(), 1);
    for (uint8_t b : g_DeviceRequest.payload.block70.second)
        EXPECT_EQ(b, 0x5A);

    // A macro image whose length names more than 16 chunks is not read.
    mouse->SetFaults({});
    // Bytes 2 and 3 of the image are its length, so this one claims 65535 bytes, while a slot
    // holds 512. The read must give up before it asks for the chunks.
    mouse->Mutate([](sim::MouseState& s) {
        s.Active().macros[2][2] = 0xFF;
        s.Active().macros[2][3] = 0xFF;
    });
    ClearDeviceRequest();
    g_DeviceRequest.op = OpSetMacro;
    g_DeviceRequest.payload.macro.slot = 2;
    EXPECT_EQ(DeviceRead(), 0);
    EXPECT_EQ(g_DeviceRequest.payload.macro.steps.num, 0);
}

TEST_F(ProtocolTest, OverBleReadsOnlySendTheirRequest)
{
    // The global refers to this local object, so it has to outlive every DeviceRead in the test.
    RecordingBleBridge bridge;
    g_BleBridge = &bridge;
    g_BleBridgeResult = S_OK;
    g_BleLinked = 1;
    struct Case {
        const char* name;
        uint8_t op, sub, bleStep;
        std::vector<uint32_t> sleeps;
        const wchar_t* head; // start of the text sent
    };
    // Over the bridge a read returns 1 once its request is sent, without an answer in the record.
    // That is why lighting takes two steps: bleStep 1 asks for the header and bleStep 2 for the
    // block. In the text, the fourth byte is the op with the read bit, 0x81 for op 1.
    const Case cases[] = {
        // The pause after the frame and the wait for the answer are one sleep.
        {"status", 1, 0, 0, {130}, L"06 00 00 81 "},
        {"stamps wait longer", 2, 1, 0, {210}, L"06 00 00 82 "},
        {"lighting header", 9, 0, 1, {130}, L"06 00 00 89 "},
        {"lighting block of mode 3", 9, 0, 2, {130}, L"06 00 00 89 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.sent.clear();
        // Without this the pause owed to the request before would appear as a further sleep and
        // the lists would not match. The sleeps are cleared after it, so that only those of the
        // read remain.
        clock.Advance(1000); // a quiet link: the request goes at once
        clock.ClearSleeps();
        ClearDeviceRequest();
        g_DeviceRequest.op = c.op;
        g_DeviceRequest.sub = c.sub;
        g_DeviceRequest.bleStep = c.bleStep;
        // Only the block step needs the header, to find mode 3. The other cases must not be
        // affected by it.
        g_DeviceRequest.payload.lighting.header = 0x83;
        EXPECT_EQ(DeviceRead(), 1);
        ASSERT_EQ(bridge.sent.size(), 1u);
        EXPECT_EQ(bridge.sent[0].rfind(c.head, 0), 0u);
        EXPECT_EQ(clock.Sleeps(), c.sleeps);
    }
    // Each byte takes three characters, two digits and a space, so position 18 is byte 6, the low
    // byte of the address. The list is cleared in every pass, which leaves the block request of
    // the last case here.
    EXPECT_EQ(bridge.sent[0].substr(18, 6), L"4b 00 "); // address 75
    // The report rate has no bridge path: its request goes through the bridge, and the
    // answer is polled on the feature handle.
    bridge.sent.clear();
    ClearDeviceRequest();
    g_DeviceRequest.op = OpSetReportRate;
    EXPECT_EQ(DeviceRead(), 0);
    // One request for each of the five polls. None gets an answer on the feature handle, hence the
    // 0, and the simulated mouse sees no command at all.
    EXPECT_EQ(bridge.sent.size(), 5u);
    EXPECT_TRUE(mouse->Commands().empty());
}

TEST_F(ProtocolTest, TwoThreadsNeverInterleaveTheirRequests)
{
    constexpr int kRounds = 60;
    // Gives all eight levels the value 0x03E8, which is 1000, low byte first. A read that comes
    // before the first write then also finds a table of equal values.
    mouse->Mutate([](sim::MouseState& s) {
        for (int j = 0; j < 8; ++j) {
            s.Active().dpi[2 + 2 * j] = 0xE8;
            s.Active().dpi[3 + 2 * j] = 0x03;
        }
    });
    // Holds the three threads, two writers and one reader, until all have been created, so that
    // their rounds overlap.
    std::atomic<bool> go{false};
    auto writer = [&] {
        while (!go) {}
        for (int i = 0; i < kRounds; ++i) {
            // Held for one whole round. Were it released between filling the record and sending
            // it, another thread could clear or refill the shared record in between.
            DeviceLinkLock link;
            ClearDeviceRequest();
            g_DeviceRequest.op = OpSetDpiTable;
            auto& v = g_DeviceRequest.payload.dpiTable;
            v.enabledMask = 0xFF;
            v.currentLevel = static_cast<BYTE>(1 + i % 8);
            // All eight levels get the same number within a round, so a table put together from
            // two different rounds shows unequal values.
            for (int j = 0; j < 8; ++j)
                v.dpiValues[j] = 1000 + i;
            DeviceWrite();
        }
    };
    auto reader = [&] {
        while (!go) {}
        for (int i = 0; i < kRounds; ++i) {
            DeviceLinkLock link;
            ClearDeviceRequest();
            g_DeviceRequest.op = OpSetDpiTable;
            ASSERT_EQ(DeviceRead(), 1);
            // A whole table, never a mix of two writes.
            for (int j = 1; j < 8; ++j)
                ASSERT_EQ(g_DeviceRequest.payload.dpiTable.dpiValues[j], g_DeviceRequest.payload.dpiTable.dpiValues[0]);
        }
    };
    std::thread a(writer), b(reader), c(writer);
    go = true;
    a.join();
    b.join();
    c.join();

    // The log shows whole requests: every read request is followed by its own answer, and the
    // sequence numbers run without a gap.
    auto log = mouse->Log();
    uint8_t expected = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind != sim::LoggedFrame::Set)
            continue;
        // The cast lets the sequence number wrap from 255 to 0. Two requests sent at the same time
        // would show up here as a repeated or skipped number.
        EXPECT_EQ(log[i].bytes[4], static_cast<uint8_t>(expected + 1));
        expected = log[i].bytes[4];
        // 0x86 is the read request for the DPI table, op 6 with the read bit. The entry right
        // behind it must be its own read, with no write of another thread in between.
        if (log[i].bytes[3] == 0x86) {
            ASSERT_LT(i + 1, log.size());
            EXPECT_EQ(log[i + 1].kind, sim::LoggedFrame::Get);
            EXPECT_EQ(log[i + 1].bytes[3], 0x86);
        }
    }
    // Two writers and one reader with 60 rounds each give 180 commands. A read that had to poll a
    // second time would raise the number.
    EXPECT_EQ(mouse->Commands().size(), 3u * kRounds);
}

} // namespace
