// The command encoder against the simulated mouse: record values -> exact command frames.
#include <functional>

#include "device/MouseCommandEncoder.h"
#include "EncoderTestSupport.h"
#include "macro/MacroStore.h"

using namespace encodertest;

namespace {

// Loads the model record into an encoder and captures what reaches the simulated mouse. A test
// changes record and then calls Send, which goes through LoadFromConfig and SendSetting. Tests
// that need a CMacroStore make these calls themselves, because Send passes no store.
class EncoderFrames : public SimLinkTest {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        record = MakeModelRecord();
        encoder.repeatCount = 1;
    }

    std::vector<Frame> Send(int type, int profile, int kind, int* result = nullptr)
    {
        encoder.LoadFromConfig(record, nullptr);
        // Empties the mouse's log, so the frames returned below come from SendSetting alone.
        TakeFrames();
        const int r = encoder.SendSetting(type, static_cast<uint8_t>(profile), kind);
        if (result)
            *result = r;
        return TakeFrames();
    }

    MouseConfigRecord record;
    CMouseCommandEncoder encoder;
};

struct SettingCase {
    const char* what;
    // May be null, for a case that uses the model record as it is. Calling an empty std::function
    // would throw, hence the check in the loop.
    std::function<void(MouseConfigRecord&)> change;
    int type;
    int profile;
    int kind;
    std::vector<Frame> frames;
};

TEST_F(EncoderFrames, RecordValuesBecomeExactFrames)
{
    static constexpr int gearsOfOne[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // In these rows the operation byte equals type. Times are stored in minutes and sent in
    // seconds: 10 x 60 = 600 = 0x0258, which travels as 58 02, and 30 x 60 = 1800 = 0x0708 as 08
    // 07. The stamp is the exception to the low byte first order.
    const SettingCase cases[] = {
        {"active profile", nullptr, 2, 1, 2, {{2, 2, 0, {0x01}}}},
        {"stamp of profile 2 travels big-endian at 2 x profile",
         [](MouseConfigRecord& r) { r.profileStamps[2] = 0x1234; }, 2, 2, 1, {{2, 1, 4, {0x12, 0x34}}}},
        {"sleep time 10 minutes is 600 seconds, little-endian",
         [](MouseConfigRecord& r) { r.SleepTime = 10; }, 2, 0, 3, {{2, 3, 0, {0x58, 0x02}}}},
        {"power-down time 30 minutes is 1800 seconds",
         [](MouseConfigRecord& r) { r.PDTime = 30; }, 2, 0, 4, {{2, 4, 0, {0x08, 0x07}}}},
        {"sensor flags: straight line bit 0, ripple bit 1, smooth line bit 7",
         [](MouseConfigRecord& r) { r.StraightLineCorrectEn = 1; r.SmoothLineEn = 1; }, 2, 0, 5, {{2, 5, 0, {0x81}}}},
        {"lift-off: sensor 7, height 0 gives code 2",
         [](MouseConfigRecord& r) { r.sensorType = 7; r.LODHeight = 0; }, 2, 0, 6, {{2, 6, 0, {0x02}}}},
        {"lift-off: sensor 7, height 1 gives code 3",
         [](MouseConfigRecord& r) { r.sensorType = 7; r.LODHeight = 1; }, 2, 0, 6, {{2, 6, 0, {0x03}}}},
        {"lift-off: sensor 6, height 1 gives code 2",
         [](MouseConfigRecord& r) { r.sensorType = 6; r.LODHeight = 1; }, 2, 0, 6, {{2, 6, 0, {0x02}}}},
        {"lift-off: sensor 3 always gives 0",
         [](MouseConfigRecord& r) { r.sensorType = 3; r.LODHeight = 1; }, 2, 0, 6, {{2, 6, 0, {0x00}}}},
        {"report rate option 3 is interval 1", nullptr, 3, 0, 0, {{3, 0, 0, {0x01}}}},
        {"report rate option 0 is interval 8",
         [](MouseConfigRecord& r) { r.dpiProfiles[1].rateusbvalue = 0; }, 3, 1, 0, {{3, 0, 0, {0x08}}}},
        {"report rate option 1 is interval 4",
         [](MouseConfigRecord& r) { r.dpiProfiles[1].rateusbvalue = 1; }, 3, 1, 0, {{3, 0, 0, {0x04}}}},
        {"move-to-wake", [](MouseConfigRecord& r) { r.MoveWakeEn = 1; }, 10, 0, 6, {{10, 6, 0, {0x01}}}},
        {"DPI table: mask, level from 1, values little-endian, 2-bit codes",
         [](MouseConfigRecord& r) {
             // Worked through: with level 2 off the mask is 0xFF - 0x04 = 0xFB, and cruseldpi 4
             // counts from 0, so it goes out as 05. Gear 1 is 400 = 0x0190, sent as 90 01, and the
             // unknown gear 9 falls back to that value too. The 2-bit codes fill a byte from its
             // low end: 0 + 1 x 4 + 2 x 16 + 3 x 64 = 0xE4, then 3 + 2 x 4 = 0x0B.
             auto& levels = r.dpiProfiles[0].levels;
             const int gears[8] = {1, 2, 3, 4, 4, 3, 0, 9}; // 0 counts as gear 1; 9 is unknown
             for (int j = 0; j < 8; ++j) {
                 levels[j].gear = gears[j];
                 levels[j].enabled = j != 2;
             }
             r.dpiProfiles[0].cruseldpi = 4;
         },
         6, 0, 0,
         {{6, 0, 0, {0xFB, 0x05, 0x90, 0x01, 0x20, 0x03, 0x40, 0x06, 0x80, 0x0C, 0x80, 0x0C, 0x40, 0x06,
                     0x90, 0x01, 0x90, 0x01,
                     // codes 0,1,2,3,3,2,0,0 -> bits: 00 01 10 11 | 11 10 00 00
                     0xE4, 0x0B}}}},
        {"DPI table of a profile stored without a level in use: level 1 goes out in use",
         [](MouseConfigRecord& r) {
             // The stored levels would give a mask of 0, yet the frame carries mask 01 and level
             // 01. All eight levels use gear 1, whose code is 0, so both code bytes are 0.
             auto& levels = r.dpiProfiles[0].levels;
             for (int j = 0; j < 8; ++j) {
                 levels[j].gear = gearsOfOne[j];
                 levels[j].enabled = 0;
             }
             r.dpiProfiles[0].cruseldpi = 0;
         },
         6, 0, 0,
         {{6, 0, 0, {0x01, 0x01, 0x90, 0x01, 0x90, 0x01, 0x90, 0x01, 0x90, 0x01, 0x90, 0x01, 0x90, 0x01,
                     0x90, 0x01, 0x90, 0x01, 0x00, 0x00}}}},
        {"DPI colours travel green, red, blue",
         [](MouseConfigRecord& r) {
             for (int j = 0; j < 8; ++j)
                 r.dpiProfiles[2].levels[j].colour = 0xFF000000u;
             r.dpiProfiles[2].levels[0].colour = 0xFF112233u; // red 11, green 22, blue 33
             r.dpiProfiles[2].levels[7].colour = 0x80A0B0C0u; // alpha is dropped
         },
         7, 2, 0,
         {{7, 0, 0, {0x22, 0x11, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0xA0, 0xC0}}}},
    };
    for (const SettingCase& c : cases) {
        record = MakeModelRecord();
        if (c.change)
            c.change(record);
        int result = 0;
        EXPECT_EQ(Send(c.type, c.profile, c.kind, &result), c.frames) << c.what;
        EXPECT_NE(result, 0) << c.what;
    }
}

TEST_F(EncoderFrames, LightingHeaderAndBlockWithAndWithoutPowerSaving)
{
    auto lighting = [&](int savePower) {
        record = MakeModelRecord();
        record.SavePowerSelect = savePower;
        // ledModes holds 14 entries per profile, so profile 1 begins at 14. The selected mode is
        // kept in the profile's first entry, while the values of mode 1 are in entry 14 + 1.
        record.ledModes[14].curselmode = 1; // profile 1, mode 1 (code 0x83)
        LedModeInfo& led = record.ledModes[14 + 1];
        led.brightnessvalue = 4;
        led.frequencyvalue = 3;
        led.directionsel = 1;
        // Colours 0, 2, 4 and 6 are on, which gives the mask byte 1 + 4 + 16 + 64 = 0x55 in the
        // block.
        for (int j = 0; j < 7; ++j)
            led.colours[j] = {j % 2 == 0, 0xFF000000u};
        led.colours[0].colour = 0xFF112233u;
        led.colours[6].colour = 0xFFFF8000u;
        return Send(9, 1, 0);
    };
    Bytes header(25, 0);
    header[1] = 0x05; // mode mask, little-endian
    Bytes block(25, 0);
    const uint8_t head[] = {3, 1, 2, 0x55, 0x22, 0x11, 0x33};
    std::copy(std::begin(head), std::end(head), block.begin());
    // Colours start at byte 4 and take three bytes, so colour 6 is at 4 + 6 x 3 = 22. Its blue
    // byte, 24, is 0 already.
    block[4 + 18] = 0x80; // colour 6: green 80, red FF, blue 00
    block[4 + 19] = 0xFF;

    header[0] = 0x83;
    // The block's address follows from the mode's code: 0x83 names block 3, and 3 x 25 bytes = 75.
    EXPECT_EQ(lighting(0), (std::vector<Frame>{{9, 0, 0, header}, {9, 0, 75, block}}));
    header[0] = 0xC3; // power saving sets bit 6; the block is still the one of mode 3
    EXPECT_EQ(lighting(1), (std::vector<Frame>{{9, 0, 0, header}, {9, 0, 75, block}}));
}

TEST_F(EncoderFrames, SettingsWithoutAWriteSendNothing)
{
    // Pairs of type and kind. The result starts at -1 in the loop, so the 0 expected there must
    // have come from SendSetting.
    const int calls[][2] = {{2, 0}, {2, 7}, {10, 3}, {10, 1}, {8, 0}, {11, 0}};
    for (const auto& c : calls) {
        int result = -1;
        EXPECT_TRUE(Send(c[0], 0, c[1], &result).empty()) << c[0] << "/" << c[1];
        EXPECT_EQ(result, 0);
    }
}

TEST_F(EncoderFrames, KeyMapNamesTheDeviceButton)
{
    record.KeyNum = 13;
    // keyMap holds the device button plus one, with 0 for none. The one-to-one mapping is laid
    // down first, and the special entries then replace parts of it.
    for (int i = 0; i < 13; ++i)
        record.keyMap[i] = i + 1;
    record.keyMap[0] = 5;  // UI button 0 sits on device button 4
    record.keyMap[4] = 0;  // absent or 0: the button is nowhere
    record.keyMap[5] = 21; // beyond the device's buttons
    record.keyMap[12] = 20; // extra button 1
    // 264 is 256 + 8, the keyboard key with usage 8, and it leaves as 02 08 00 00.
    record.buttonMaps[0][MouseConfigRecord::ButtonKeyName(0)].code = 264;
    record.buttonMaps[0][MouseConfigRecord::ButtonKeyName(12)].code = 3;
    encoder.LoadFromConfig(record, nullptr);
    // buttonCodes is indexed by profile and device button, buttonOfKey by UI button; -1 means that
    // the button has no place on the device.
    EXPECT_EQ(encoder.buttonCodes[0][4], 264);
    EXPECT_EQ(encoder.buttonOfKey[0], 4);
    EXPECT_EQ(encoder.buttonOfKey[4], -1);
    EXPECT_EQ(encoder.buttonOfKey[5], -1);

    encoder.buttonsOnly = 1;
    TakeFrames();
    EXPECT_EQ(encoder.InitApply(), 1);
    std::vector<Frame> frames = TakeFrames();
    std::vector<Frame> expected;
    for (int i = 0; i < 13; ++i) {
        if (i == 4 || i == 5)
            continue;
        // Back from the stored value to the device button: UI button 0 holds 5, so m is 4 and the
        // address 4 x 4 = 16. Device button 19 is the second extra one and gets operation 5 at (19
        // - 18) x 4 = 4.
        const int m = record.keyMap[i] - 1;
        if (m == 19)
            expected.push_back({5, 0, 4, {0x01, 0x02, 0x00, 0x00}});
        else if (i == 0)
            expected.push_back({4, 0, 16, {0x02, 0x08, 0x00, 0x00}});
        else
            expected.push_back({4, 0, 4 * m, {}});
    }
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].op, expected[k].op) << k;
        EXPECT_EQ(frames[k].address, expected[k].address) << k;
        if (!expected[k].data.empty()) {
            EXPECT_EQ(frames[k].data, expected[k].data) << k;
        }
    }
}

TEST_F(EncoderFrames, ButtonWritesByDeviceButton)
{
    struct Case {
        int type;
        int button;
        std::vector<Frame> frames;
    };
    // An entry takes four bytes: button 12 is at 12 x 4 = 48 and button 15 at 60. Operation 5
    // counts from button 18, so 19 is at 4. A type that doesn't fit the button sends nothing.
    const Case cases[] = {
        {4, 0, {{4, 0, 0, {0x08, 0x03, 0x00, 0x00}}}},
        {4, 12, {{4, 0, 48, {0x08, 0x03, 0x00, 0x00}}}},
        {4, 15, {{4, 0, 60, {0x08, 0x03, 0x00, 0x00}}}},
        {4, 16, {}},                                     // no operation carries buttons 16, 17
        {5, 18, {{5, 0, 0, {0x08, 0x03, 0x00, 0x00}}}},
        {5, 19, {{5, 0, 4, {0x08, 0x03, 0x00, 0x00}}}},
        {5, 7, {}},                                      // not an extra button
    };
    for (const Case& c : cases) {
        record.KeyNum = 1;
        record.keyMap[0] = c.button + 1;
        record.buttonMaps[1][MouseConfigRecord::ButtonKeyName(0)].code = 6; // DPI function 3
        encoder.currentKey = 0;
        record.curporfile = 1;
        EXPECT_EQ(Send(c.type, 1, 0), c.frames) << "type " << c.type << " button " << c.button;
    }
}

// A macro on an extra button goes into a slot of its own: the highest one that no plain button
// of the model takes (a plain button's slot is its own number) and the other extra button does
// not take either. Its entry names that slot.
TEST_F(EncoderFrames, ExtraButtonMacrosTakeSlotsNoOtherButtonUses)
{
    // Bytes 2 and 3 give the length of the steps that follow, low byte first. One key press takes
    // two bytes, its code and its delay.
    const Bytes image = {0x01, 0x00, 0x02, 0x00, 0x04, 0x05}; // one key press, delay 5
    struct Case {
        const char* what;
        std::vector<int> deviceButtons; // of UI buttons 0, 1, ...
        int key;                        // the UI button that gets the macro
        std::vector<Frame> frames;
    };
    std::vector<int> sixteen;
    for (int m = 0; m < 16; ++m)
        sixteen.push_back(m);
    std::vector<int> sixteenAndExtra = sixteen;
    sixteenAndExtra.push_back(18);
    // A slot is reserved by an extra button's presence, not by what it does: in the third row
    // extra button 0 has the plain code 1, yet extra button 1 gets slot 14 and not 15. The slot is
    // the third byte of the button's entry.
    const Case cases[] = {
        {"plain buttons 0 to 11, extra button 0",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 18},
         12,
         {{8, 15, 0, image}, {5, 0, 0, {0x0A, 0x00, 0x0F, 0x00}}}},
        {"both extra buttons: extra button 0 first",
         {0, 1, 2, 18, 19},
         3,
         {{8, 15, 0, image}, {5, 0, 0, {0x0A, 0x00, 0x0F, 0x00}}}},
        {"both extra buttons: extra button 1 the next",
         {0, 1, 2, 18, 19},
         4,
         {{8, 14, 0, image}, {5, 0, 4, {0x0A, 0x00, 0x0E, 0x00}}}},
        {"plain button 15 keeps its slot", {0, 15, 18}, 2, {{8, 14, 0, image}, {5, 0, 0, {0x0A, 0x00, 0x0E, 0x00}}}},
        {"only extra button 1", {0, 19}, 1, {{8, 15, 0, image}, {5, 0, 4, {0x0A, 0x00, 0x0F, 0x00}}}},
        {"plain button 0 keeps slot 0", {0, 1, 2, 18}, 0, {{8, 0, 0, image}, {4, 0, 0, {0x0A, 0x00, 0x00, 0x00}}}},
        // every slot is a plain button's: the extra button is written as disabled
        {"no slot left", sixteenAndExtra, 16, {{5, 0, 0, {0x00, 0x00, 0x00, 0x00}}}},
    };
    MacroRecord copy;
    copy.steps = KeySteps(1);
    encoder.shortcutMacros = {copy};
    for (const Case& c : cases) {
        record.KeyNum = static_cast<int>(c.deviceButtons.size());
        for (int i = 0; i < record.KeyNum; ++i) {
            record.keyMap[i] = c.deviceButtons[i] + 1;
            record.buttonMaps[0][MouseConfigRecord::ButtonKeyName(i)].code = 1;
        }
        record.buttonMaps[0][MouseConfigRecord::ButtonKeyName(c.key)].code = FunctionCodeShortcutFirst; // Copy
        record.curporfile = 0;
        encoder.currentKey = c.key;
        const int device = c.deviceButtons[static_cast<size_t>(c.key)];
        EXPECT_EQ(Send(device >= 18 ? 5 : 4, 0, 0), c.frames) << c.what;
    }
}

TEST_F(EncoderFrames, ImageColoursAreBlueGreenRed)
{
    record.dpiProfiles[0].levels[3].colour = 0xFF112233u;
    encoder.LoadFromConfig(record, nullptr);
    // The level index comes first, then the profile. Red ends up in the low byte, so 0xFF112233
    // becomes 0x332211, and alpha is dropped.
    EXPECT_EQ(encoder.dpiColour[3][0], 0x332211);
    EXPECT_EQ(ImageColourFromArgb(0x80A0B0C0u), 0xC0B0A0);
}

TEST_F(EncoderFrames, FullSynchronisationOrderAndRepeats)
{
    record.profileStamps[1] = 0xBEEF;
    record.curporfile = 1;
    encoder.LoadFromConfig(record, nullptr);
    for (int n : {1, 3}) {
        encoder.repeatCount = n;
        TakeFrames();
        EXPECT_EQ(encoder.InitApply(), 1);
        const std::vector<Frame> frames = TakeFrames();
        // Active profile, rate, six buttons, DPI table, DPI colours, lighting header and block,
        // sleep, power-down, sensor flags, lift-off, move-to-wake, and the stamp last.
        const int ops[][2] = {{2, 2}, {3, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {6, 0}, {7, 0},
                              {9, 0}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {10, 6}, {2, 1}};
        std::vector<std::pair<int, int>> got;
        for (const Frame& f : frames)
            got.emplace_back(f.op, f.sub);
        std::vector<std::pair<int, int>> ordered;
        for (const auto& o : ops) {
            for (int r = 0; r < n; ++r) {
                // A repeat follows its own command directly; the whole sequence isn't run again.
                // The 17 entries make 18 frames for n = 1, since lighting counts twice, and 54 for
                // n = 3.
                ordered.emplace_back(o[0], o[1]);
                if (o[0] == 9) // the lighting block follows its header each time
                    ordered.emplace_back(9, 0);
            }
        }
        EXPECT_EQ(got, ordered) << "repeat " << n;
        EXPECT_EQ(frames.back(), (Frame{2, 1, 2, {0xBE, 0xEF}}));
    }
}

TEST_F(EncoderFrames, ReadBackOfModeLevelAndRate)
{
    encoder.LoadFromConfig(record, nullptr);
    struct Case {
        uint8_t header;
        uint8_t level;
        uint8_t rate;
        int mode, dpiLevel, rateIndex;
    };
    // Levels count from 1 on the device and from 0 in the result. Intervals 8, 4, 2 and 1 map to
    // options 0 to 3. 0xC1 without bit 6 is 0x81, the code of mode 0. The model marks absent modes
    // with code 0, and a header of 0 must not match one of those.
    const Case cases[] = {
        {0x83, 3, 1, 1, 2, 3},
        {0xC1, 8, 8, 0, 7, 0},   // power saving bit ignored
        {0x81, 1, 4, 0, 0, 1},
        {0x85, 0, 2, -1, -1, 2}, // a code the model lacks, a level 0
        {0x00, 9, 3, -1, -1, -1}, // header 0 matches no mode; level and rate out of range
    };
    for (const Case& c : cases) {
        mouse->Mutate([&](plenk::sim::MouseState& s) {
            auto& prof = s.Active();
            prof.lighting[0] = c.header;
            prof.dpi[1] = c.level;
            prof.rate = c.rate;
        });
        // The same encoder reads case after case, so an expected -1 also shows that the value read
        // before it was cleared.
        encoder.ReadDeviceState();
        EXPECT_EQ(encoder.readLedMode, c.mode) << std::hex << int(c.header);
        EXPECT_EQ(encoder.readDpiLevel, c.dpiLevel) << int(c.level);
        EXPECT_EQ(encoder.readRateIndex, c.rateIndex) << int(c.rate);
    }
}

TEST_F(EncoderFrames, ReadBackWithoutAnswersLeavesEverythingUnknown)
{
    encoder.LoadFromConfig(record, nullptr);
    // An earlier request left a lighting header of a known mode in the request record.
    encoder.SendSetting(9, 0, 0);
    TakeFrames();
    plenk::sim::Faults faults;
    faults.neverAnswer = true;
    mouse->SetFaults(faults);
    // Without an answer, the header left in the request record could be mistaken for a reply and
    // reported as mode 0.
    encoder.ReadDeviceState();
    EXPECT_EQ(encoder.readLedMode, -1);
    EXPECT_EQ(encoder.readDpiLevel, -1);
    EXPECT_EQ(encoder.readRateIndex, -1);
    // Nothing but read requests went out.
    EXPECT_TRUE(TakeFrames().empty());
}

} // namespace

namespace {

TEST_F(EncoderFrames, MacroImagesGoOutIn32ByteChunks)
{
    struct Case {
        const char* what;
        MacroStepData block;
        int result;
        std::vector<int> chunkAddresses;
        int lastLength;
    };
    std::vector<int> sixteen;
    for (int k = 0; k < 16; ++k)
        sixteen.push_back(32 * k);
    // An image is a 4-byte head plus two bytes per key press: 18 presses make 40 bytes, sent as 32
    // + 8, and 254 make 512, with the last chunk at address 480. The leading step of another kind
    // adds one byte, and the 513 bytes are refused with -1 before a chunk leaves.
    const Case cases[] = {
        {"40 bytes", KeySteps(18), 1, {0, 32}, 8},
        {"exactly 512 bytes", KeySteps(254), 1, sixteen, 32},
        {"513 bytes are not sent", KeySteps(254, 5, true), -1, {}, 0},
        {"empty macro: the 4-byte head", KeySteps(0), 1, {0}, 4},
    };
    for (const Case& c : cases) {
        TakeFrames();
        EXPECT_EQ(UploadMacro(9, c.block, 0), c.result) << c.what;
        const std::vector<Frame> frames = TakeFrames();
        std::vector<int> addresses;
        for (const Frame& f : frames) {
            EXPECT_EQ(f.op, OpSetMacro) << c.what;
            EXPECT_EQ(f.sub, 9) << c.what; // the slot travels in the sub byte
            addresses.push_back(f.address);
        }
        EXPECT_EQ(addresses, c.chunkAddresses) << c.what;
        if (!frames.empty()) {
            EXPECT_EQ(static_cast<int>(frames.back().data.size()), c.lastLength) << c.what;
        }
    }
    // Slots end at 15, and a third argument of 1 is turned down as well. Both calls give 0, unlike
    // the -1 for a macro that is too long.
    EXPECT_EQ(UploadMacro(16, KeySteps(1), 0), 0);
    EXPECT_EQ(UploadMacro(2, KeySteps(1), 1), 0);
    EXPECT_TRUE(TakeFrames().empty());
}

TEST_F(EncoderFrames, BuiltinMacrosAndTheFireValue)
{
    CMouseCommandEncoder& e = encoder;
    for (int k = 0; k < 3; ++k) {
        MacroRecord m;
        m.steps = KeySteps(2);
        m.steps.macVal[0] = 0xF1; // left click in the library's code
        e.specialMacros.push_back(m);
    }
    record.buttonMaps[1][MouseConfigRecord::ButtonKeyName(2)].code = FunctionCodeFire;
    record.buttonMaps[1][MouseConfigRecord::ButtonKeyName(3)].code = 100;
    record.buttonMaps[1][MouseConfigRecord::ButtonKeyName(4)].code = 105; // shortcut list is empty
    record.dpiProfiles[1].firevalue = 20;
    record.curporfile = 1;
    struct Case {
        int key;
        int result;
        std::vector<Frame> frames;
    };
    // In the fire row the delay is 5 + 20 = 25 = 0x19 for both steps. In the special row 0xF1 is
    // packed as a single byte, so the step length is 1 + 2 = 3 and not 4.
    const Case cases[] = {
        // fire: translated codes, fire value added to every delay, repeat mode 1
        {2, 1, {{8, 2, 0, {0x01, 0x00, 0x04, 0x00, 0xE8, 0x19, 0x04, 0x19}}, {4, 0, 8, {0x0A, 0x01, 0x02, 0x00}}}},
        // special macro 0 goes out as stored, without translation (0xF1 is then no key step)
        {3, 1, {{8, 3, 0, {0x01, 0x00, 0x03, 0x00, 0xF1, 0x04, 0x05}}, {4, 0, 12, {0x0A, 0x00, 0x03, 0x00}}}},
        // a list without the entry: the button is written as disabled
        {4, 0, {{4, 0, 16, {0x00, 0x00, 0x00, 0x00}}}},
    };
    for (const Case& c : cases) {
        e.currentKey = c.key;
        // Set again for each case. The last one, key 4, isn't a fire button and leaves the flag at
        // 1; sending the fire button after the loop then clears it.
        e.fireChanged = 1;
        int result = -1;
        EXPECT_EQ(Send(4, 1, 0, &result), c.frames) << "key " << c.key;
        EXPECT_EQ(result, c.result) << "key " << c.key;
    }
    EXPECT_EQ(e.fireChanged, 1);
    e.currentKey = 2;
    Send(4, 1, 0);
    EXPECT_EQ(e.fireChanged, 0);
}

TEST_F(EncoderFrames, LibraryMacroFoundByItsIdentifiers)
{
    CMacroStore store;
    MacroRecord a;
    a.MacroGuid = L"m-1";
    a.steps = KeySteps(1);
    a.steps.rptType = 2; // repeat until clicked again
    MacroRecord empty;
    empty.MacroGuid = L"m-empty";
    empty.steps = EmptyMacroStepData();
    store.groups.push_back(MacroGroupRecord({L"g-1", L"one"}, {a, empty}));
    struct Case {
        const wchar_t* group;
        const wchar_t* macro;
        int result;
        std::vector<Frame> frames;
    };
    // Both identifiers must match: m-1 under g-gone isn't found although g-1 holds it. UI button 1
    // is device button 1 here, so the macro goes to slot 1 and the entry to address 4.
    const Case cases[] = {
        {L"g-1", L"m-1", 1, {{8, 1, 0, {0x01, 0x00, 0x02, 0x00, 0x04, 0x05}}, {4, 0, 4, {0x0A, 0x02, 0x01, 0x00}}}},
        // a macro without steps leaves the button disabled, as asked; a macro that is gone
        // too: the disabled entry is all the button can hold, so its arrival counts as written
        {L"g-1", L"m-empty", 1, {{4, 0, 4, {0, 0, 0, 0}}}},
        {L"g-1", L"m-gone", 1, {{4, 0, 4, {0, 0, 0, 0}}}},
        {L"g-gone", L"m-1", 1, {{4, 0, 4, {0, 0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        KeyAssignInfo& k = record.buttonMaps[0][MouseConfigRecord::ButtonKeyName(1)];
        k.code = 130;
        k.grpGuid = c.group;
        k.macGuid = c.macro;
        encoder.currentKey = 1;
        encoder.LoadFromConfig(record, &store);
        TakeFrames();
        EXPECT_EQ(encoder.SendSetting(4, 0, 0), c.result);
        EXPECT_EQ(TakeFrames(), c.frames);
    }
}

TEST_F(EncoderFrames, MacroEntryRepeatByteFromTheLowTwoBits)
{
    struct Case {
        int rptType;
        uint8_t repeatByte;
    };
    // Worked through: 5 has the low bits 01 and gives 1, and 6 has 10 and gives 2. 3 and 7 both
    // have 11, which goes out as 0.
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 0},
        // bit 2 (the cycle mode's "times" flag) does not take part
        {4, 0}, {5, 1}, {6, 2}, {7, 0},
    };
    for (const Case& c : cases) {
        CMacroStore store;
        MacroRecord m;
        m.MacroGuid = L"m-1";
        m.steps = KeySteps(1);
        m.steps.rptType = c.rptType;
        store.groups.push_back(MacroGroupRecord({L"g-1", L"one"}, {m}));
        KeyAssignInfo& k = record.buttonMaps[0][MouseConfigRecord::ButtonKeyName(1)];
        k.code = 130;
        k.grpGuid = L"g-1";
        k.macGuid = L"m-1";
        encoder.currentKey = 1;
        encoder.LoadFromConfig(record, &store);
        TakeFrames();
        EXPECT_EQ(encoder.SendSetting(4, 0, 0), 1) << "rptType " << c.rptType;
        const std::vector<Frame> frames = TakeFrames();
        ASSERT_FALSE(frames.empty()) << "rptType " << c.rptType;
        // The macro image is sent before the entry that names its slot, so the entry is the last
        // frame; its second byte is the repeat mode.
        EXPECT_EQ(frames.back().data.at(1), c.repeatByte) << "rptType " << c.rptType;
    }
}

// Frames handed to the Bluetooth LE bridge, passed on to the simulated mouse.
class RecordingBridge final : public IBleBridge {
public:
    explicit RecordingBridge(plenk::sim::SimMouse& mouse) : m_mouse(mouse) {}
    HRESULT Register(const std::wstring&, long, long) override { return S_OK; }
    HRESULT Query(int16_t* result) override
    {
        *result = 1;
        ++queries;
        return S_OK;
    }
    HRESULT Send(const std::wstring& hex, int16_t* result) override
    {
        Bytes report;
        // The text has two hex digits and a separator per byte, so the index moves by three.
        // Testing k + 1 accepts a last byte without a separator: "0A 1F" has length 5 and gives
        // two bytes.
        for (size_t k = 0; k + 1 < hex.size(); k += 3)
            report.push_back(static_cast<uint8_t>(std::stoi(std::wstring(hex.substr(k, 2)), nullptr, 16)));
        frames.push_back(FrameOfReport(report));
        m_mouse.Exchange(plenk::sim::Face::Ble, report.data(), report.size());
        *result = 1;
        return S_OK;
    }
    std::vector<Frame> frames;
    int queries = 0;

private:
    plenk::sim::SimMouse& m_mouse;
};

class EncoderOverBle : public EncoderFrames {
protected:
    void SetUp() override
    {
        // The base clears g_BleLinked and creates the mouse, so the Bluetooth state can be set
        // only after it.
        EncoderFrames::SetUp();
        mouse->Plug(plenk::sim::Face::Ble);
        bridge = std::make_unique<RecordingBridge>(*mouse);
        // A plain pointer: the fixture owns the bridge, and TearDown must clear the global before
        // the bridge is destroyed along with the fixture.
        g_BleBridge = bridge.get();
        g_BleBridgeResult = S_OK;
        g_BleLinked = 1;
    }
    void TearDown() override
    {
        g_BleLinked = 0;
        g_BleBridge = nullptr;
        g_BleBridgeResult = REGDB_E_CLASSNOTREG;
        EncoderFrames::TearDown();
    }
    std::unique_ptr<RecordingBridge> bridge;
};

TEST_F(EncoderOverBle, NoRateAndNoMacroButtons)
{
    CMacroStore store;
    store.groups.push_back(OneMacroGroup(L"g-1", L"m-1", KeySteps(1)));
    KeyAssignInfo& k = record.buttonMaps[0][MouseConfigRecord::ButtonKeyName(1)];
    // This library macro exists in the store, so the missing write for device button 1 comes from
    // the Bluetooth link and not from a failed lookup.
    k.code = 130;
    k.grpGuid = L"g-1";
    k.macGuid = L"m-1";
    record.curporfile = 0;
    encoder.LoadFromConfig(record, &store);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(encoder.rateCode[p], 8);
    EXPECT_EQ(encoder.InitApply(), 1);
    std::vector<std::pair<int, int>> ops;
    for (const Frame& f : bridge->frames)
        ops.emplace_back(f.op, f.address);
    // These pairs are operation and address, not operation and sub as in the full synchronisation
    // test. There is no operation 3 and no button entry at address 4. LED mode 0 has code 0x81, so
    // its block is at 1 x 25.
    const std::vector<std::pair<int, int>> want = {
        {2, 0}, {4, 0}, {4, 8}, {4, 12}, {4, 16}, {4, 20}, {6, 0}, {7, 0}, {9, 0}, {9, 25},
        {2, 0}, {2, 0}, {2, 0}, {2, 0}, {10, 0}, {2, 0}};
    EXPECT_EQ(ops, want);
    for (const plenk::sim::LoggedFrame& f : mouse->Log()) // nothing went over the cable
        EXPECT_EQ(f.face, plenk::sim::Face::Ble);

    // The read-back cannot wait for answers here: nothing is claimed, nothing is sent.
    bridge->frames.clear();
    encoder.ReadDeviceState();
    EXPECT_EQ(encoder.readLedMode, -1);
    EXPECT_EQ(encoder.readDpiLevel, -1);
    EXPECT_EQ(encoder.readRateIndex, -1);
    EXPECT_TRUE(bridge->frames.empty());

    EXPECT_EQ(encoder.QueryBleBridge(), 1);
    EXPECT_EQ(bridge->queries, 1);
}

TEST_F(EncoderOverBle, MacroResetPutsButtonsBackToTheirDefaults)
{
    record.functionTexts[3] = {L"Right", L"Right button"};
    // The text follows from the default code: 3 has a function text, 50 has none and shows Unknown
    // Key, and 256 + 4 is the key with usage 4, which the layout names A.
    const struct {
        int key;
        int defaultCode;
        const wchar_t* text;
    } cases[] = {{1, 3, L"Right button"}, {2, 50, L"Unknown Key"}, {3, 256 + 0x04, L"A"}};
    for (const auto& c : cases) {
        KeyAssignInfo& k = record.buttonMaps[2][MouseConfigRecord::ButtonKeyName(c.key)];
        k.code = 140;
        k.defaultCode = c.defaultCode;
        k.text = L"my macro";
    }
    // A macro in another profile, on a button whose default isn't set here; the reset reaches it
    // too and leaves code 0.
    record.buttonMaps[0][MouseConfigRecord::ButtonKeyName(1)].code = 141;
    // With the flag at 0 a load leaves the macro codes alone. With it at 1 LoadFromConfig rewrites
    // the caller's record and clears the flag, so one request gives one reset.
    encoder.LoadFromConfig(record, nullptr);
    EXPECT_EQ(record.buttonMaps[2][MouseConfigRecord::ButtonKeyName(1)].code, 140); // not asked for

    encoder.bleMacroReset = 1;
    encoder.LoadFromConfig(record, nullptr);
    EXPECT_EQ(encoder.bleMacroReset, 0);
    for (const auto& c : cases) {
        const KeyAssignInfo& k = record.buttonMaps[2][MouseConfigRecord::ButtonKeyName(c.key)];
        EXPECT_EQ(k.code, c.defaultCode);
        EXPECT_EQ(k.text, c.text);
        // The UI button number works as a device button index because the model maps the two one
        // to one.
        EXPECT_EQ(encoder.buttonCodes[2][c.key], c.defaultCode);
    }
    EXPECT_EQ(record.buttonMaps[0][MouseConfigRecord::ButtonKeyName(1)].code, 0);
}

} // namespace

namespace {

TEST_F(EncoderFrames, LightingModesOutsideTheTablesWriteNoBlock)
{
    struct Case {
        const char* what;
        int mode;
        int code; // code of LED mode 1
        size_t frames;
        uint8_t header;
    };
    // The result is 0 in these four cases, even where a header goes out. Code 0x8A names block 10,
    // past the eight, so the header is written and the block is skipped. The code column belongs
    // to LED mode 1; mode 3 keeps the model's 0.
    const Case cases[] = {
        // a mode outside the 14 sends nothing at all
        {"mode index beyond the 14 modes", 20, 0x83, 0, 0x00},
        {"negative mode index", -1, 0x83, 0, 0x00},
        {"mode the model lacks (code 0)", 3, 0x83, 1, 0x00},
        {"code naming a block beyond the eight", 1, 0x8A, 1, 0x8A},
    };
    for (const Case& c : cases) {
        record = MakeModelRecord();
        record.ledModes[0].curselmode = c.mode;
        record.feature.ledCodes[1] = c.code;
        int result = -1;
        const std::vector<Frame> frames = Send(9, 0, 0, &result);
        ASSERT_EQ(frames.size(), c.frames) << c.what;
        if (!frames.empty()) {
            EXPECT_EQ(frames[0].data[0], c.header) << c.what;
        }
        EXPECT_EQ(result, 0) << c.what;
    }
}

} // namespace
