// Button entries of every function-code family and the packed macro image.
#include <gtest/gtest.h>

#include <vector>

#include "device/ButtonEncoding.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pairs a function code with the entry it must encode to. The fourth member of the entry is 0 in
// every row, so only the first three bytes tell the codes apart.
struct EntryCase {
    int code;
    ButtonEntry entry;
};

TEST(ButtonEntry, EveryFamilyOfFixedCodes)
{
    // Different codes may share one entry: 20 and 21 both give 0x07, 0x01, and 32 and 98 both give
    // 0x04, 0xE9, 0x00. A consumer usage is split over the second and third byte, so code 29 with
    // 0x23, 0x02 carries usage 0x0223. Codes that belong to no family, such as 7, 40 or 119, must
    // give the same all-zero entry as the disabled code 0.
    const EntryCase cases[] = {
        {0, {0x00, 0x00, 0x00, 0}},   // disabled
        {1, {0x01, 0x01, 0x00, 0}},   // left
        {2, {0x01, 0x04, 0x00, 0}},   // middle
        {3, {0x01, 0x02, 0x00, 0}},   // right
        {4, {0x01, 0x08, 0x00, 0}},   {5, {0x01, 0x10, 0x00, 0}},
        {6, {0x08, 0x03, 0x00, 0}},   {11, {0x08, 0x01, 0x00, 0}}, {12, {0x08, 0x02, 0x00, 0}},
        {10, {0x06, 0x03, 0x00, 0}},  // report rate
        {16, {0x07, 0x04, 0x00, 0}},  {17, {0x07, 0x02, 0x00, 0}}, {20, {0x07, 0x01, 0x00, 0}},
        {21, {0x07, 0x01, 0x00, 0}},  {53, {0x07, 0x03, 0x00, 0}},
        {22, {0x09, 0x03, 0x00, 0}},  {23, {0x09, 0x04, 0x00, 0}}, {26, {0x09, 0x04, 0x03, 0}},
        {50, {0x09, 0x01, 0x00, 0}},  {51, {0x09, 0x02, 0x00, 0}},
        {27, {0x03, 0x01, 0x00, 0}},  {28, {0x03, 0x02, 0x00, 0}}, {52, {0x03, 0x03, 0x00, 0}},
        {29, {0x04, 0x23, 0x02, 0}},  // consumer usage, 16 bits little-endian
        {30, {0x04, 0x83, 0x01, 0}},  {31, {0x04, 0x8A, 0x01, 0}}, {32, {0x04, 0xE9, 0x00, 0}},
        {98, {0x04, 0xE9, 0x00, 0}},  {33, {0x04, 0xEA, 0x00, 0}}, {99, {0x04, 0xEA, 0x00, 0}},
        {34, {0x04, 0xB6, 0x00, 0}},  {35, {0x04, 0xB5, 0x00, 0}}, {36, {0x04, 0xE2, 0x00, 0}},
        {37, {0x04, 0xCD, 0x00, 0}},  {38, {0x04, 0x92, 0x01, 0}}, {39, {0x04, 0xB7, 0x00, 0}},
        {111, {0x04, 0x6F, 0x00, 0}}, {112, {0x04, 0x70, 0x00, 0}},
        {113, {0x0B, 0x01, 0x00, 0}}, {114, {0x0B, 0x81, 0x00, 0}},
        {115, {0x05, 0x01, 0x00, 0}}, {116, {0x05, 0x81, 0x00, 0}},
        {117, {0x02, 0x4B, 0x00, 0}}, {118, {0x02, 0x4E, 0x00, 0}},
        {7, {0, 0, 0, 0}}, {15, {0, 0, 0, 0}}, {40, {0, 0, 0, 0}}, {97, {0, 0, 0, 0}}, {119, {0, 0, 0, 0}},
        {264, {0x02, 0x08, 0x00, 0}}, // keyboard key: usage = code - 256
        {260, {0x02, 0x04, 0x00, 0}}, {487, {0x02, 0xE7, 0x00, 0}},
    };
    for (const EntryCase& c : cases)
        EXPECT_EQ(FixedButtonEntry(c.code), c.entry) << "code " << c.code;
}

// Only some codes of the 0xF1 to 0xF8 range change: 0xF7 maps to itself, and 0x04, 0xFF and 0x00
// pass through untouched. The input has one extra code after its last counted step, which shows
// that the translation stops at num.
TEST(MacroCodes, EditorCodesBecomeDeviceCodes)
{
    MacroStepData block = EmptyMacroStepData();
    const uint8_t in[] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0x04, 0xFF, 0x00};
    const uint8_t out[] = {0xE8, 0xEA, 0xE9, 0xEB, 0xEC, 0xFE, 0xF7, 0xFD, 0x04, 0xFF, 0x00};
    block.num = sizeof in;
    for (size_t i = 0; i < sizeof in; ++i)
        block.macVal[i] = in[i];
    block.macVal[sizeof in] = 0xF1; // beyond num: left alone
    const MacroStepData t = TranslateMacroStepCodes(block);
    for (size_t i = 0; i < sizeof in; ++i)
        EXPECT_EQ(t.macVal[i], out[i]) << "step " << i;
    EXPECT_EQ(t.macVal[sizeof in], 0xF1);
}

// Shorthand for one macro step. For keys the action is 1 for press and 2 for release; for a 0xFE
// move, 3 to 6 choose the signs of x and y. The delay has 32 bits so that a case can exceed the 24
// bits an image can hold.
struct Step {
    uint8_t code;
    uint8_t action;
    uint16_t x;
    uint16_t y;
    uint32_t delay;
};

MacroStepData Block(uint16_t repeat, std::initializer_list<Step> steps)
{
    MacroStepData b = EmptyMacroStepData();
    b.macRpt = repeat;
    for (const Step& s : steps) {
        // num is both the index being filled and the final count, so it is raised only after every
        // array has received its value for this step.
        b.macVal[b.num] = s.code;
        b.macSta[b.num] = s.action;
        b.extVal[b.num][0] = s.x;
        b.extVal[b.num][1] = s.y;
        b.macDly[b.num] = s.delay;
        ++b.num;
    }
    return b;
}

// The step bytes of an image (after the 4-byte head).
Bytes Steps(const Bytes& image) { return Bytes(image.begin() + 4, image.end()); }

struct StepCase {
    const char* what;
    Step step;
    Bytes bytes;
};

TEST(MacroImage, ShortAndLongStepForms)
{
    // A key's short form puts the release flag in bit 7 and the delay in the lower seven bits. A
    // longer delay fills those bits with 127, then adds 0xFF and the rest as 24 bits, low byte
    // first: 200 - 127 = 73, or 0x49. A move has a whole byte, so 256 becomes 255 plus 1. DPI
    // steps subtract nothing: 1000 is written as 0xE8, 0x03, 0x00. Negative moves are 16-bit two's
    // complement, so -5 is 0xFB, 0xFF.
    const StepCase cases[] = {
        {"press, delay 10", {0x04, 1, 0, 0, 10}, {0x04, 0x0A}},
        {"release, delay 0", {0x04, 2, 0, 0, 0}, {0x04, 0x80}},
        {"press, delay 127 (last short)", {0x1E, 1, 0, 0, 127}, {0x1E, 0x7F}},
        {"release, delay 127 (last short)", {0x1E, 2, 0, 0, 127}, {0x1E, 0xFF}},
        {"press, delay 128 (first long)", {0x1E, 1, 0, 0, 128}, {0x1E, 0x7F, 0xFF, 0x01, 0x00, 0x00}},
        {"release, delay 200", {0x04, 2, 0, 0, 200}, {0x04, 0xFF, 0xFF, 0x49, 0x00, 0x00}},
        {"mouse button, delay 70000", {0xE8, 1, 0, 0, 70000}, {0xE8, 0x7F, 0xFF, 0xF1, 0x10, 0x01}},
        {"last key code 0xEC", {0xEC, 2, 0, 0, 1}, {0xEC, 0x81}},
        {"DPI, delay 0", {0xFD, 9, 3, 0, 0}, {0xFD, 0x03}},
        {"DPI, delay 1000", {0xFD, 9, 3, 0, 1000}, {0xFD, 0x03, 0xFF, 0xE8, 0x03, 0x00}},
        {"DPI, delay 1", {0xFD, 9, 0x0102, 0, 1}, {0xFD, 0x02, 0xFF, 0x01, 0x00, 0x00}},
        {"move left-up, delay 16", {0xFE, 3, 5, 2, 16}, {0xFE, 0x10, 0xFB, 0xFF, 0xFE, 0xFF}},
        {"move left-down", {0xFE, 4, 5, 2, 0}, {0xFE, 0x00, 0xFB, 0xFF, 0x02, 0x00}},
        {"move right-up", {0xFE, 5, 5, 2, 0}, {0xFE, 0x00, 0x05, 0x00, 0xFE, 0xFF}},
        {"move right-down, delay 255 (last short)", {0xFE, 6, 0x0105, 2, 255}, {0xFE, 0xFF, 0x05, 0x01, 0x02, 0x00}},
        {"move, delay 256 (first long)", {0xFE, 6, 5, 2, 256},
         {0xFE, 0xFF, 0x05, 0x00, 0x02, 0x00, 0xFF, 0x01, 0x00, 0x00}},
        {"delay step first in the image", {0x00, 0, 0, 0, 500}, {0x00}},
        {"delay longer than 24 bits is held at the largest", {0x04, 1, 0, 0, 0x2000000}, {0x04, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const StepCase& c : cases) {
        const Bytes image = PackMacroImage(Block(1, {c.step}));
        EXPECT_EQ(Steps(image), c.bytes) << c.what;
        // Bytes 2 and 3 of the head hold the step length, low byte first, without the four head
        // bytes themselves. A six-byte step therefore gives 6, not 10.
        const size_t length = image.size() - 4;
        EXPECT_EQ(image[2] | image[3] << 8, static_cast<int>(length)) << c.what;
    }
}

TEST(MacroImage, OtherCodesTakeThePreviousStepsWidth)
{
    // A step of another kind is its code plus as many zeros as the step before took after
    // its code; a chain of them keeps that width.
    const MacroStepData b = Block(0x0102, {
        {0x04, 1, 0, 0, 10},   // 1 byte after the code
        {0x00, 0, 0, 0, 0},    // -> 1 zero
        {0xFE, 6, 1, 1, 0},    // 5 bytes after the code
        {0xF7, 0, 0, 0, 0},    // -> 5 zeros
        {0xFA, 0, 0, 0, 0},    // -> 5 zeros again
        {0xFE, 6, 1, 1, 300},  // 9 bytes after the code
        {0xFF, 1, 0, 0, 0},    // -> 9 zeros
    });
    // The repeat count 0x0102 comes first, low byte first. The length 42 is the sum 2 + 2 + 6 + 6
    // + 6 + 10 + 10. In the long move, 300 - 255 = 45 gives the 0x2D.
    const Bytes expected = {
        0x02, 0x01, 42, 0x00,
        0x04, 0x0A,
        0x00, 0x00,
        0xFE, 0x00, 0x01, 0x00, 0x01, 0x00,
        0xF7, 0, 0, 0, 0, 0,
        0xFA, 0, 0, 0, 0, 0,
        0xFE, 0xFF, 0x01, 0x00, 0x01, 0x00, 0xFF, 0x2D, 0x00, 0x00,
        0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(PackMacroImage(b), expected);
}

TEST(MacroImage, EmptyMacroIsTheHeadAlone)
{
    // The repeat count must still be written when there are no steps; only the length is zero.
    MacroStepData b = Block(7, {});
    b.macVal[0] = 0x04; // beyond num: not packed
    EXPECT_EQ(PackMacroImage(b), (Bytes{0x07, 0x00, 0x00, 0x00}));
}

} // namespace
