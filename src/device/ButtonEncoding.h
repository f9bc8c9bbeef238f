#pragma once
// Button entries and the device macro image: how a button's function code becomes the four
// bytes the mouse stores for the button, and how a macro's step block is packed into the
// image that write operation 8 sends in 32-byte chunks.
#include <array>
#include <cstdint>
#include <vector>

#include "device/records/MacroRecords.h"

// Entry types (byte 0 of a button entry).
enum ButtonFunctionType : uint8_t {
    BtnFnNone = 0x00,
    BtnFnMouse = 0x01,
    BtnFnKey = 0x02,
    BtnFn03 = 0x03,
    BtnFnConsumer = 0x04,
    BtnFn05 = 0x05,
    BtnFnReportRate = 0x06,
    BtnFnLight = 0x07,
    BtnFnDpi = 0x08,
    BtnFnProfile = 0x09,
    BtnFnMacro = 0x0A,
    BtnFn0B = 0x0B,
};

// Function codes: below 120 fixed functions (100 to 110 carried out by built-in macros),
// 120 to 259 macros of the library, 260 and above keyboard keys (HID usage + 256).
inline constexpr int FunctionCodeBuiltinMacroFirst = 100;
inline constexpr int FunctionCodeFire = 102;
inline constexpr int FunctionCodeShortcutFirst = 103;
inline constexpr int FunctionCodeBuiltinMacroLast = 110;
inline constexpr int FunctionCodeMacroFirst = 120;
inline constexpr int FunctionCodeMacroLast = 259;
inline constexpr int FunctionCodeKeyFirst = 260;

inline bool IsLibraryMacroCode(int code) { return code >= FunctionCodeMacroFirst && code <= FunctionCodeMacroLast; }
inline bool IsBuiltinMacroCode(int code) { return code >= FunctionCodeBuiltinMacroFirst && code <= FunctionCodeBuiltinMacroLast; }

// Whether the program knows the function of a code: 0 (disabled), a fixed function of the
// firmware, a built-in macro, a library macro, or a key of the key tables.
bool IsKnownFunctionCode(int code);

using ButtonEntry = std::array<uint8_t, 4>;

// The entry of a function that needs no macro: the fixed functions (codes below 120 other
// than 100 to 110) and the keyboard keys (260 and above). Codes without a function, and the
// macro codes, give the disabled entry.
ButtonEntry FixedButtonEntry(int code);

// Device step codes of the macro image.
inline constexpr uint8_t MacroDelayMark = 0xFF;
inline constexpr uint8_t MacroStepDpi = 0xFD;
inline constexpr uint8_t MacroStepMove = 0xFE;
inline constexpr uint8_t MacroStepKeyFirst = 0x04;
inline constexpr uint8_t MacroStepKeyLast = 0xEC;
inline constexpr int MacroImageMax = 512;
inline constexpr int MacroChunkBytes = 32;
inline constexpr uint32_t MacroDelayExtMax = 0xFFFFFF;

// The copy of a library block with the editor's mouse-button, move and DPI codes replaced
// by the device's own codes.
MacroStepData TranslateMacroStepCodes(MacroStepData block);

// The device macro image of a block whose codes are already the device's: repeat count,
// length of the steps, then the steps. The result may be longer than MacroImageMax; the
// caller decides what to do with such an image.
std::vector<uint8_t> PackMacroImage(const MacroStepData& block);

// Packs and sends a macro image into a macro slot (0 to 15; 0 or 1 when flag is non-zero).
// Returns 1 when every chunk was sent, 0 when the slot is out of range or a chunk failed,
// and -1 (sending nothing) when the image is longer than MacroImageMax.
int UploadMacro(uint8_t slot, MacroStepData block, int flag);
