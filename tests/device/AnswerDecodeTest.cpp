// Answers decoded into the request record, straight from answer frames as the mouse would
// send them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "device/DeviceProtocol.h"

namespace {

// Builds a 41-byte frame with the length in byte 8 and the data from byte 9, so at most 32 data
// bytes fit and the copy does not check this. A negative length means the real data size; an
// explicit one lets a test declare fewer bytes than it supplies. Operation and sub are not written
// into the frame, because DecodeAnswer takes them as arguments.
std::vector<uint8_t> Answer(std::vector<uint8_t> data, int length = -1)
{
    std::vector<uint8_t> a(41, 0);
    a[0] = 6;
    a[8] = static_cast<uint8_t>(length < 0 ? data.size() : length);
    std::copy(data.begin(), data.end(), a.begin() + 9);
    return a;
}

TEST(AnswerDecode, FieldsComeFromTheirBytes)
{
    // One answer and the check of the fields it should fill. The op and sub of a row choose the
    // decoding; the frame does not carry them.
    struct Case {
        const char* name;
        uint8_t op, sub;
        std::vector<uint8_t> answer;
        std::function<void(const DeviceRequestRecord&)> check;
    };
    // Byte i holds i + 1, so an expected value shows the offsets it was read from: 3 + 4 * 256 can
    // only come from data bytes 2 and 3, low byte first.
    std::vector<uint8_t> dpi(20);
    for (int i = 0; i < 20; ++i)
        dpi[i] = static_cast<uint8_t>(i + 1);
    // In the colour row green 0x22, red 0x11 and blue 0x33 become 0x332211, with red in the lowest
    // byte. In the short block row the length is 3 although seven data bytes are present, and 1,
    // 2, 3 still arrive, so the length counts from data byte 4.
    const Case cases[] = {
        {"status", 1, 0, Answer({1, 0xE4, 3}),
         [](auto& r) { EXPECT_EQ(std::make_tuple(r.payload.status.online, r.payload.status.battery, r.payload.status.sensorType), std::make_tuple(1, 0xE4, 3)); }},
        {"stamps are big-endian", 2, 1, Answer({0x12, 0x34, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00}),
         [](auto& r) {
             const auto& s = r.payload.profileSetting.stamps;
             EXPECT_EQ(std::vector<int>(s, s + 4), (std::vector<int>{0x1234, 0x0001, 0xFFFF, 0x0000}));
         }},
        {"sleep time is little-endian", 2, 3, Answer({0x58, 0x02}), [](auto& r) { EXPECT_EQ(r.payload.profileSetting.sleepTime, 600); }},
        {"power-down time", 2, 4, Answer({0x08, 0x07}), [](auto& r) { EXPECT_EQ(r.payload.profileSetting.powerDownTime, 0x0708); }},
        {"DPI table", 6, 0, Answer(dpi),
         [](auto& r) {
             EXPECT_EQ(r.payload.dpiTable.enabledMask, 1);
             EXPECT_EQ(r.payload.dpiTable.currentLevel, 2);
             EXPECT_EQ(r.payload.dpiTable.dpiValues[0], 3 + 4 * 256);
             // Value 7 sits at data bytes 2 + 2 * 7 = 16 and 17, directly before the level codes
             // at 18 and 19.
             EXPECT_EQ(r.payload.dpiTable.dpiValues[7], 17 + 18 * 256);
             EXPECT_EQ(r.payload.dpiTable.levelCodes, 19 + 20 * 256);
         }},
        {"colours travel green, red, blue", 7, 0, Answer({0x22, 0x11, 0x33}),
         [](auto& r) { EXPECT_EQ(r.payload.dpiColors.colours[0], 0x332211); }},
        {"block 0x70 starts at data byte 4", 0x70, 1, Answer({9, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE}),
         [](auto& r) { EXPECT_EQ(std::vector<uint8_t>(r.payload.block70.first, r.payload.block70.first + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})); }},
        {"a short block answer copies only its bytes", 0x71, 1, Answer({9, 9, 9, 9, 1, 2, 3}, 3),
         [](auto& r) { EXPECT_EQ(std::vector<uint8_t>(r.payload.block70.first, r.payload.block70.first + 4), (std::vector<uint8_t>{1, 2, 3, 0})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new value-initialised record for each row, so that nothing decoded by one row can
        // satisfy the check of the next.
        DeviceRequestRecord r{};
        // The pointer is to the start of the frame, not to its data; the decoder needs byte 8 for
        // the length.
        DecodeAnswer(c.op, c.sub, c.answer.data(), r);
        c.check(r);
    }
}

// The header holds the repeat count in byte 0 and the length of the steps in byte 2: 2 + 6 + 6 + 6
// + 10 + 10 = 40. In a key step the top bit of the delay byte marks a release, so 0xFF is a
// release with 127, and the following 0xFF, 0x49 adds 73.
TEST(AnswerDecode, MacroImagesDecodeAsTheUploadPackedThem)
{
    // Repeat 2; a press with delay 10; a release with delay 200 (127 + 73); DPI 3 with delay
    // 1000; a move with delay 16 and x -5, y -2; a move with delay 300 (255 + 45); an LED
    // step, padded like the long move before it.
    const std::vector<uint8_t> image = {2, 0, 40, 0,
                                        0x04, 0x0A,
                                        0x04, 0xFF, 0xFF, 0x49, 0x00, 0x00,
                                        0xFD, 0x03, 0xFF, 0xE8, 0x03, 0x00,
                                        0xFE, 0x10, 0xFB, 0xFF, 0xFE, 0xFF,
                                        0xFE, 0xFF, 0x01, 0x00, 0x02, 0x00, 0xFF, 0x2D, 0x00, 0x00,
                                        0xF9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    MacroStepData m = DecodeMacroImage(image.data(), image.size());
    EXPECT_EQ(m.macRpt, 2);
    // Five, not six: the LED step is passed over without being counted. The assertion stops the
    // test before the arrays are compared on a wrong count.
    ASSERT_EQ(m.num, 5);
    EXPECT_EQ(m.numXY, 2);
    EXPECT_EQ(m.numCpi, 1);
    EXPECT_EQ(std::vector<uint8_t>(m.macVal, m.macVal + 5), (std::vector<uint8_t>{0x04, 0x04, 0xFD, 0xFE, 0xFE}));
    // Only the first two steps are keys, so only their states are compared: 1 for a press, 2 for a
    // release.
    EXPECT_EQ(std::vector<uint8_t>(m.macSta, m.macSta + 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(std::vector<uint32_t>(m.macDly, m.macDly + 5), (std::vector<uint32_t>{10, 200, 1000, 16, 300}));
    EXPECT_EQ(m.extVal[2][0], 3);
    // Moves are kept as raw 16-bit patterns: FB FF reads as 0xFFFB, the two's complement form of
    // -5, and is not sign-extended.
    EXPECT_EQ(m.extVal[3][0], 0xFFFB);
    EXPECT_EQ(m.extVal[3][1], 0xFFFE);

    // The length field bounds the steps; a cut step ends the decoding.
    std::vector<uint8_t> cut = {1, 0, 3, 0, 0x04, 0x0A, 0xFE, 0x10};
    // The length 3 covers the key step and only the code of the move, so the 0x10 behind it does
    // not count and one step remains.
    MacroStepData c = DecodeMacroImage(cut.data(), cut.size());
    EXPECT_EQ(c.num, 1);
    // Three bytes are less than the four-byte header, so no step is decoded.
    EXPECT_EQ(DecodeMacroImage(image.data(), 3).num, 0);
}

TEST(AnswerDecode, StepsOfOtherKindsAreSkippedByTheirPackedWidth)
{
    // A step the mouse does not read back (delay, wheel, LED, media, a key without a usage)
    // is its code and as many zeros as the step before it took after its code: none when it
    // is the first step. The steps after it must come out whole.
    struct Decoded {
        uint8_t code;
        uint8_t action;
        uint32_t delay;
        // Lets EXPECT_EQ compare whole vectors of steps, order and count included.
        bool operator==(const Decoded&) const = default;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> steps;
        std::vector<Decoded> decoded;
    };
    // After the key 0x04, 0x0A, which has one byte behind its code, a skipped step is two bytes
    // long, so 0x05, 0x8A is read as a release with delay 10. After the move of delay 255, reading
    // 0xFF, 0, 0, 0 as more delay would leave two zeros in front of 0x04, 0x05 and lose the
    // alignment.
    const Case cases[] = {
        {"a delay step first is its code alone", {0x00, 0x04, 0x0A, 0x04, 0x8B}, {{0x04, 1, 10}, {0x04, 2, 11}}},
        {"two steps of another kind first", {0x00, 0xF7, 0x05, 0x0C}, {{0x05, 1, 12}}},
        {"a delay step after a short key", {0x04, 0x0A, 0x00, 0x00, 0x05, 0x8A}, {{0x04, 1, 10}, {0x05, 2, 10}}},
        {"a key without a usage after a short key is no delay mark", {0x04, 0x0A, 0xFF, 0x00, 0x05, 0x0B},
         {{0x04, 1, 10}, {0x05, 1, 11}}},
        {"a key without a usage after a key of delay 127, then a delay step",
         {0x04, 0x7F, 0xFF, 0x00, 0x00, 0x00, 0x05, 0x01}, {{0x04, 1, 127}, {0x05, 1, 1}}},
        {"a wheel step after a short move takes five zeros",
         {0xFE, 0x10, 0x01, 0x00, 0x02, 0x00, 0xF7, 0, 0, 0, 0, 0, 0x04, 0x05}, {{0xFE, 0, 16}, {0x04, 1, 5}}},
        {"a key without a usage after a move of delay 255",
         {0xFE, 0xFF, 0x01, 0x00, 0x02, 0x00, 0xFF, 0, 0, 0, 0, 0, 0x04, 0x05}, {{0xFE, 0, 255}, {0x04, 1, 5}}},
        {"a chain after a long key keeps its five zeros",
         {0x04, 0xFF, 0xFF, 0x49, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0xFA, 0, 0, 0, 0, 0, 0x05, 0x01},
         {{0x04, 2, 200}, {0x05, 1, 1}}},
        {"after a long move, nine",
         {0xFE, 0xFF, 0x01, 0x00, 0x02, 0x00, 0xFF, 0x2D, 0x00, 0x00, 0xFB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFD, 0x02},
         {{0xFE, 0, 300}, {0xFD, 0, 0}}},
        {"a padded step cut short by the end of the image", {0xFE, 0x10, 0x01, 0x00, 0x02, 0x00, 0xF7, 0x00},
         {{0xFE, 0, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Repeat 1 and the length in one byte, so the steps of a row must stay below 256 bytes.
        std::vector<uint8_t> image = {1, 0, static_cast<uint8_t>(c.steps.size()), 0};
        image.insert(image.end(), c.steps.begin(), c.steps.end());
        const MacroStepData m = DecodeMacroImage(image.data(), image.size());
        std::vector<Decoded> got;
        // The state is compared for keys only; for moves and DPI steps a 0 is put in its place, so
        // the test demands nothing of macSta there.
        for (int i = 0; i < m.num; ++i)
            got.push_back({m.macVal[i], m.macVal[i] == 0xFE || m.macVal[i] == 0xFD ? uint8_t{0} : m.macSta[i], m.macDly[i]});
        EXPECT_EQ(got, c.decoded);
    }
}

} // namespace
