/*
 * Turns Qt key codes into Windows virtual keys and builds the lParam that goes with a key message.
 * QtKeyToVirtualKey yields the virtual key, which KeyMessageLParam takes together with the native
 * key code. KeyMessageLParam starts from the table scan code that VirtualKeyToScanCode finds and
 * replaces it when the native code identifies the physical key. The keyboard hook filter calls the
 * two in that order and reads the scan code and extended bit back out of the result. The tables
 * are constant, so no state is kept between calls.
 */
#include "dui/UIKeys.h"

#include <QGuiApplication>

namespace {
struct KeyRow {
    int qt;
    UINT vk;
};

// Both characters of a US-layout key share one virtual key, since Qt reports the shifted character
// as a key of its own: ';' and ':' both give 0xBA.
const KeyRow kKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09}, {Qt::Key_Backtab, 0x09}, {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D},
    {Qt::Key_Shift, 0x10}, {Qt::Key_Control, 0x11}, {Qt::Key_Alt, 0x12}, {Qt::Key_Pause, 0x13}, {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Escape, 0x1B}, {Qt::Key_Space, 0x20}, {Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24}, {Qt::Key_Left, 0x25}, {Qt::Key_Up, 0x26}, {Qt::Key_Right, 0x27}, {Qt::Key_Down, 0x28},
    {Qt::Key_Print, 0x2C}, {Qt::Key_Insert, 0x2D}, {Qt::Key_Delete, 0x2E}, {Qt::Key_Meta, 0x5B}, {Qt::Key_Menu, 0x5D},
    {Qt::Key_NumLock, 0x90}, {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA}, {Qt::Key_Equal, 0xBB}, {Qt::Key_Plus, 0xBB}, {Qt::Key_Comma, 0xBC},
    {Qt::Key_Less, 0xBC}, {Qt::Key_Minus, 0xBD}, {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE}, {Qt::Key_Greater, 0xBE},
    {Qt::Key_Slash, 0xBF}, {Qt::Key_Question, 0xBF}, {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0},
    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_QuoteDbl, 0xDE},
    {Qt::Key_VolumeMute, 0xAD}, {Qt::Key_VolumeDown, 0xAE}, {Qt::Key_VolumeUp, 0xAF}, {Qt::Key_MediaNext, 0xB0},
    {Qt::Key_MediaPrevious, 0xB1}, {Qt::Key_MediaStop, 0xB2}, {Qt::Key_MediaPlay, 0xB3}, {Qt::Key_MediaTogglePlayPause, 0xB3},
};

// The index is the digit whose US-layout key types the character with Shift: '*' is at index 8, so
// it becomes 0x38.
const char kShiftedDigits[] = ")!@#$%^&*(";

struct ScanRow {
    UINT vk;
    UINT scan;
    bool extended;
};

// Fallback scan codes by virtual key. The extended flag separates keys that share a code: Page Up
// and keypad 9 are both 0x49, and only Page Up is extended.
const ScanRow kScan[] = {
    {0x08, 0x0E, false}, {0x09, 0x0F, false}, {0x0D, 0x1C, false}, {0x10, 0x2A, false}, {0x11, 0x1D, false},
    {0x12, 0x38, false}, {0x13, 0x45, false}, {0x14, 0x3A, false}, {0x1B, 0x01, false}, {0x20, 0x39, false},
    {0x21, 0x49, true}, {0x22, 0x51, true}, {0x23, 0x4F, true}, {0x24, 0x47, true}, {0x25, 0x4B, true},
    {0x26, 0x48, true}, {0x27, 0x4D, true}, {0x28, 0x50, true}, {0x2C, 0x37, true}, {0x2D, 0x52, true},
    {0x2E, 0x53, true}, {0x5B, 0x5B, true}, {0x5D, 0x5D, true}, {0x90, 0x45, true}, {0x91, 0x46, false},
    {0xBA, 0x27, false}, {0xBB, 0x0D, false}, {0xBC, 0x33, false}, {0xBD, 0x0C, false}, {0xBE, 0x34, false},
    {0xBF, 0x35, false}, {0xC0, 0x29, false}, {0xDB, 0x1A, false}, {0xDC, 0x2B, false}, {0xDD, 0x1B, false},
    {0xDE, 0x28, false},
    // digits 0-9
    {0x30, 0x0B, false}, {0x31, 0x02, false}, {0x32, 0x03, false}, {0x33, 0x04, false}, {0x34, 0x05, false},
    {0x35, 0x06, false}, {0x36, 0x07, false}, {0x37, 0x08, false}, {0x38, 0x09, false}, {0x39, 0x0A, false},
    // letters
    {'A', 0x1E, false}, {'B', 0x30, false}, {'C', 0x2E, false}, {'D', 0x20, false}, {'E', 0x12, false},
    {'F', 0x21, false}, {'G', 0x22, false}, {'H', 0x23, false}, {'I', 0x17, false}, {'J', 0x24, false},
    {'K', 0x25, false}, {'L', 0x26, false}, {'M', 0x32, false}, {'N', 0x31, false}, {'O', 0x18, false},
    {'P', 0x19, false}, {'Q', 0x10, false}, {'R', 0x13, false}, {'S', 0x1F, false}, {'T', 0x14, false},
    {'U', 0x16, false}, {'V', 0x2F, false}, {'W', 0x11, false}, {'X', 0x2D, false}, {'Y', 0x15, false},
    {'Z', 0x2C, false},
    // F1-F12
    {0x70, 0x3B, false}, {0x71, 0x3C, false}, {0x72, 0x3D, false}, {0x73, 0x3E, false}, {0x74, 0x3F, false},
    {0x75, 0x40, false}, {0x76, 0x41, false}, {0x77, 0x42, false}, {0x78, 0x43, false}, {0x79, 0x44, false},
    {0x7A, 0x57, false}, {0x7B, 0x58, false},
    // numeric keypad
    {0x60, 0x52, false}, {0x61, 0x4F, false}, {0x62, 0x50, false}, {0x63, 0x51, false}, {0x64, 0x4B, false},
    {0x65, 0x4C, false}, {0x66, 0x4D, false}, {0x67, 0x47, false}, {0x68, 0x48, false}, {0x69, 0x49, false},
    {0x6A, 0x37, false}, {0x6B, 0x4E, false}, {0x6D, 0x4A, false}, {0x6E, 0x53, false}, {0x6F, 0x35, true},
};
} // namespace

// The native virtual key is ignored. Returns 0 for a key with no mapping, and the hook filter then
// passes the event on without calling any hook.
UINT QtKeyToVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers, quint32)
{
    bool keypad = modifiers & Qt::KeypadModifier;
    // Must run before the general tests, because Qt uses the same key codes for both blocks: Key_5
    // gives 0x65 here but 0x35 below, and '*' would otherwise end up as the digit 8. Keypad keys
    // not handled here, such as Enter or Home, fall through to the tables.
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return 0x60 + (qtKey - Qt::Key_0);
        switch (qtKey) {
        case Qt::Key_Asterisk: return 0x6A;
        case Qt::Key_Plus: return 0x6B;
        case Qt::Key_Minus: return 0x6D;
        case Qt::Key_Period: return 0x6E;
        case Qt::Key_Slash: return 0x6F;
        default: break;
        }
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 0x30 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    // Stops at ten so that the string's terminating zero is never compared.
    for (int i = 0; i < 10; ++i)
        if (qtKey == kShiftedDigits[i])
            return 0x30 + i;
    for (const KeyRow& r : kKeys)
        if (r.qt == qtKey)
            return r.vk;
    return 0;
}

namespace {

// The low byte of the E0-prefixed set-1 code of an evdev key, or 0.
UINT ExtendedScanOfEvdev(quint32 evdev)
{
    static const struct {
        quint32 evdev;
        UINT scan;
    } kExtended[] = {
        {96, 0x1C},  {97, 0x1D},  {98, 0x35},  {99, 0x37},  {100, 0x38}, {102, 0x47}, {103, 0x48},
        {104, 0x49}, {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50}, {109, 0x51}, {110, 0x52},
        {111, 0x53}, {125, 0x5B}, {126, 0x5C}, {127, 0x5D},
    };
    for (const auto& r : kExtended)
        if (r.evdev == evdev)
            return r.scan;
    return 0;
}

} // namespace

// The extended pointer may be null. An unlisted key, such as F13 or a media key, gives 0 and not
// extended.
UINT VirtualKeyToScanCode(UINT vk, bool* extended)
{
    for (const ScanRow& r : kScan) {
        if (r.vk == vk) {
            if (extended)
                *extended = r.extended;
            return r.scan;
        }
    }
    if (extended)
        *extended = false;
    return 0;
}

// An Up arrow press with native code 111 is evdev 103, which maps to extended 0x48 and gives
// 0x01480001; its release gives 0xC1480001.
LPARAM KeyMessageLParam(UINT vk, quint32 nativeScanCode, bool keyUp, bool autoRepeat, bool alt)
{
    bool extended = false;
    UINT scan = VirtualKeyToScanCode(vk, &extended);
    // XKB key codes (X11 and Wayland) are evdev codes + 8. In the main block the evdev codes equal
    // the set-1 codes; the keys that set 1 reaches with an E0 prefix have codes of their own.
    if (nativeScanCode > 8) {
        // The check for more than 8 keeps this unsigned subtraction from wrapping and leaves the
        // table's scan code in place when there is no native code.
        const quint32 evdev = nativeScanCode - 8;
        if (evdev < 0x59) {
            scan = evdev;
            // Overrides the table's flag: keypad 7 with Num Lock off arrives as Home, which the
            // table marks extended, but its evdev code 71 (0x47) is the plain keypad key.
            extended = false;
        } else if (const UINT e0 = ExtendedScanOfEvdev(evdev)) {
            scan = e0;
            extended = true;
        }
    }
    // Bits 0-15 hold a repeat count of 1 and bits 16-23 the scan code.
    uint32_t l = 1u | ((scan & 0xFF) << 16);
    if (extended)
        l |= 1u << 24;
    if (alt)
        l |= 1u << 29;
    // Bit 30 says the key was already down, which holds for every release and for repeated
    // presses; bit 31 marks the release.
    if (keyUp)
        l |= (1u << 30) | (1u << 31);
    else if (autoRepeat)
        l |= 1u << 30;
    return static_cast<LPARAM>(l);
}
