/*
 * Encodes button functions and macros into the bytes the mouse stores. Function codes map to
 * four-byte entries through a fixed table or, for keys, by arithmetic. A macro block passes
 * through three stages: its editor codes are translated, the steps are packed into an image of
 * variable length, and the image is sent in chunks. UploadMacro does the last two only, so its
 * block must already hold the device's codes. Multi-byte values in the image have their low byte
 * first.
 */
#include "device/ButtonEncoding.h"

#include <algorithm>

#include "device/DeviceProtocol.h"
#include "device/KeyCodes.h"

namespace {

// One row of the table: the function code and the first three bytes of its entry; the fourth is 0.
// Rows are not sorted by code, so lookups scan the table.
struct FixedFunction {
    int code;
    uint8_t type;
    uint8_t value;
    uint8_t extra;
};

// The fixed functions of the firmware. Codes not listed (and the built-in macro codes, which
// EncodeButtonFunction handles) are disabled.
constexpr FixedFunction kFixedFunctions[] = {
    {1, BtnFnMouse, 0x01, 0},   {2, BtnFnMouse, 0x04, 0},   {3, BtnFnMouse, 0x02, 0},
    {4, BtnFnMouse, 0x08, 0},   {5, BtnFnMouse, 0x10, 0},   {6, BtnFnDpi, 3, 0},
    {10, BtnFnReportRate, 3, 0}, {11, BtnFnDpi, 1, 0},      {12, BtnFnDpi, 2, 0},
    {16, BtnFnLight, 4, 0},     {17, BtnFnLight, 2, 0},     {20, BtnFnLight, 1, 0},
    {21, BtnFnLight, 1, 0},     {22, BtnFnProfile, 3, 0},   {23, BtnFnProfile, 4, 0},
    {24, BtnFnProfile, 4, 1},   {25, BtnFnProfile, 4, 2},   {26, BtnFnProfile, 4, 3},
    {27, BtnFn03, 1, 0},        {28, BtnFn03, 2, 0},        {52, BtnFn03, 3, 0},
    {29, BtnFnConsumer, 0x23, 0x02}, {30, BtnFnConsumer, 0x83, 0x01},
    {31, BtnFnConsumer, 0x8A, 0x01}, {32, BtnFnConsumer, 0xE9, 0x00},
    {98, BtnFnConsumer, 0xE9, 0x00}, {33, BtnFnConsumer, 0xEA, 0x00},
    {99, BtnFnConsumer, 0xEA, 0x00}, {34, BtnFnConsumer, 0xB6, 0x00},
    {35, BtnFnConsumer, 0xB5, 0x00}, {36, BtnFnConsumer, 0xE2, 0x00},
    {37, BtnFnConsumer, 0xCD, 0x00}, {38, BtnFnConsumer, 0x92, 0x01},
    {39, BtnFnConsumer, 0xB7, 0x00}, {50, BtnFnProfile, 1, 0},  {51, BtnFnProfile, 2, 0},
    {53, BtnFnLight, 3, 0},     {111, BtnFnConsumer, 0x6F, 0x00},
    {112, BtnFnConsumer, 0x70, 0x00}, {113, BtnFn0B, 0x01, 0}, {114, BtnFn0B, 0x81, 0},
    {115, BtnFn05, 0x01, 0},    {116, BtnFn05, 0x81, 0},    {117, BtnFnKey, 0x4B, 0},
    {118, BtnFnKey, 0x4E, 0},
};

// Clamped first, as a larger delay would lose its high bits and turn into a short one. 300 is
// written as 2C 01 00.
void PutDelay24(std::vector<uint8_t>& out, uint32_t delay)
{
    delay = std::min(delay, MacroDelayExtMax);
    out.push_back(static_cast<uint8_t>(delay & 0xFF));
    out.push_back(static_cast<uint8_t>((delay >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>((delay >> 16) & 0xFF));
}

void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

} // namespace

bool IsKnownFunctionCode(int code)
{
    if (code == 0 || IsBuiltinMacroCode(code) || IsLibraryMacroCode(code))
        return true;
    // The range test comes first so that the cast cannot wrap: code 512 would otherwise pass as
    // usage 0. Code 260 is usage 4; a scan code of 255 means the key tables have no such key.
    if (code >= FunctionCodeKeyFirst)
        return code - 256 < 0xFF && HidUsageToScanCode(static_cast<uint8_t>(code - 256)) != 255;
    return std::any_of(std::begin(kFixedFunctions), std::end(kFixedFunctions),
                       [code](const FixedFunction& f) { return f.code == code; });
}

ButtonEntry FixedButtonEntry(int code)
{
    // The low byte is the HID usage: 260 gives 0x04. Whether such a key exists is not tested here
    // but in IsKnownFunctionCode.
    if (code >= FunctionCodeKeyFirst)
        return {BtnFnKey, static_cast<uint8_t>(code & 0xFF), 0, 0};
    for (const FixedFunction& f : kFixedFunctions) {
        if (f.code == code)
            return {f.type, f.value, f.extra, 0};
    }
    return {BtnFnNone, 0, 0, 0};
}

// Works on its own copy, so the caller's block keeps the editor's codes. No replacement is itself
// an editor code, so a second pass changes nothing.
MacroStepData TranslateMacroStepCodes(MacroStepData block)
{
    // The step count comes from the block, so it is limited to what the arrays hold.
    const int steps = std::min<int>(block.num, kMacroMaxSteps);
    for (int i = 0; i < steps; ++i) {
        switch (block.macVal[i]) {
        case 0xF1: block.macVal[i] = 0xE8; break;
        case 0xF2: block.macVal[i] = 0xEA; break;
        case 0xF3: block.macVal[i] = 0xE9; break;
        case 0xF4: block.macVal[i] = 0xEB; break;
        case 0xF5: block.macVal[i] = 0xEC; break;
        case 0xF6: block.macVal[i] = MacroStepMove; break;
        case 0xF8: block.macVal[i] = MacroStepDpi; break;
        default: break;
        }
    }
    return block;
}

std::vector<uint8_t> PackMacroImage(const MacroStepData& block)
{
    std::vector<uint8_t> image;
    image.reserve(MacroImageMax);
    PutU16(image, block.macRpt);
    PutU16(image, 0); // length of the steps, filled in below

    const int steps = std::min<int>(block.num, kMacroMaxSteps);
    size_t previousTail = 0; // bytes the previous step took after its code byte
    for (int i = 0; i < steps; ++i) {
        const uint8_t code = block.macVal[i];
        const uint32_t delay = block.macDly[i];
        const size_t start = image.size();
        image.push_back(code);
        if (code >= MacroStepKeyFirst && code <= MacroStepKeyLast) {
            // Only state 1 is a press. Bit 7 of the delay byte marks a release: a delay of 100 is
            // 0x64 for a press and 0xE4 for a release.
            const bool release = block.macSta[i] != 1;
            if (delay <= 127) {
                image.push_back(static_cast<uint8_t>(delay | (release ? 0x80 : 0x00)));
            } else {
                // Seven bits hold at most 127, so the byte is filled and the rest follows after
                // the mark. A press with delay 300 gives 7F FF AD 00 00, as 300 - 127 is 173.
                image.push_back(release ? 0xFF : 0x7F);
                image.push_back(MacroDelayMark);
                PutDelay24(image, delay - 127);
            }
        } else if (code == MacroStepDpi) {
            image.push_back(static_cast<uint8_t>(block.extVal[i][0] & 0xFF));
            // This step has no delay byte of its own, so a delay of 0 is simply left out.
            if (delay != 0) {
                image.push_back(MacroDelayMark);
                PutDelay24(image, delay);
            }
        } else if (code == MacroStepMove) {
            uint16_t x = block.extVal[i][0];
            uint16_t y = block.extVal[i][1];
            // The state gives the signs of the distances: 3 negates both, 4 only x, 5 only y.
            // Negation is in 16-bit two's complement, so 5 becomes 0xFFFB.
            switch (block.macSta[i]) {
            case 3: x = static_cast<uint16_t>(-x); y = static_cast<uint16_t>(-y); break;
            case 4: x = static_cast<uint16_t>(-x); break;
            case 5: y = static_cast<uint16_t>(-y); break;
            default: break;
            }
            if (delay <= 255) {
                image.push_back(static_cast<uint8_t>(delay));
                PutU16(image, x);
                PutU16(image, y);
            } else {
                // The mark stands in the delay byte's place and the excess over 255 follows the
                // distances: 300 ends in FF 2D 00 00.
                image.push_back(MacroDelayMark);
                PutU16(image, x);
                PutU16(image, y);
                image.push_back(MacroDelayMark);
                PutDelay24(image, delay - 255);
            }
        } else {
            // A code of no known kind is padded with as many zeros as the step before it took
            // after its code; after a plain move that is five, and as the first step none.
            image.insert(image.end(), previousTail, 0);
        }
        previousTail = image.size() - start - 1;
    }

    // The four header bytes do not count. The length is known only now because steps differ in
    // size; 260 is stored as 04 01.
    const size_t length = image.size() - 4;
    image[2] = static_cast<uint8_t>(length & 0xFF);
    image[3] = static_cast<uint8_t>((length >> 8) & 0xFF);
    return image;
}

// The flag only narrows the range of slots; it is not sent to the mouse.
int UploadMacro(uint8_t slot, MacroStepData block, int flag)
{
    if (slot > 15 || (flag != 0 && slot > 1))
        return 0;
    const std::vector<uint8_t> image = PackMacroImage(block);
    // Tested before the first chunk, so an image that is too long leaves the slot as it was.
    if (image.size() > static_cast<size_t>(MacroImageMax))
        return -1;
    // The position is both the offset in the image and the address sent. 70 bytes go out as 32, 32
    // and 6 at 0, 32 and 64; a macro without steps still sends its four header bytes.
    for (size_t pos = 0; pos < image.size(); pos += MacroChunkBytes) {
        const int count = static_cast<int>(std::min<size_t>(MacroChunkBytes, image.size() - pos));
        // A chunk the mouse did not take leaves the slot incomplete: the upload has failed.
        if (!SendCommand(OpSetMacro, slot, static_cast<int>(pos), count, image.data() + pos))
            return 0;
    }
    return 1;
}
