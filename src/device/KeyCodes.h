#pragma once
// Key codes: scan codes (set-1 make codes, 0xE000 + make code for extended keys, 0xF0-0xF2 for
// the mouse buttons) and HID usages of the Keyboard/Keypad page (0xF1-0xF3 for the mouse
// buttons, 0xFF for none), and the keys' display names.
#include <cstdint>
#include <string>

#include "platform/win/CDuiString.h"

// The usage of a scan code, or 0xFF when the key has none.
uint8_t ScanCodeToHidUsage(uint32_t scanCode);
// The scan code of a usage, or 255 when the usage has none. The non-US # key (0x32) shares
// the scan code of the backslash key.
int HidUsageToScanCode(uint8_t usage);
// The key's display name: the unshifted character of the keyboard layout, upper-cased, or the
// key's fixed name ("Enter", "Num 7", ...), or "Unknown Key".
CDuiString KeyNameFromScanCode(uint32_t scanCode);

// The keyboard layout that names keys (XKB layout and variant names, e.g. "fr" or "us").
// Until this is called the desktop's layout is used: XKB_DEFAULT_LAYOUT / XKB_DEFAULT_VARIANT
// from the environment, else XKBLAYOUT / XKBVARIANT of /etc/default/keyboard, else "us".
// An empty layout goes back to the desktop's layout.
void SetKeyNameLayout(const std::string& layout, const std::string& variant = std::string());
