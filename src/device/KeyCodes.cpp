#include "device/KeyCodes.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <xkbcommon/xkbcommon.h>

#include "platform/win/Debug.h"
#include "platform/win/Utf.h"

namespace {

struct KeyEntry {
    uint32_t scan;
    uint8_t usage;
    const wchar_t* name; // fixed name, or null when the layout names the key
};

constexpr uint8_t kNoUsage = 0xFF;

// Scan codes and Keyboard/Keypad usages (the standard PS/2 to USB translation for these keys),
// with the mouse buttons' pseudo codes.
constexpr KeyEntry kKeys[] = {
    {0x01, 0x29, L"Escape"},
    {0x02, 0x1E, nullptr}, {0x03, 0x1F, nullptr}, {0x04, 0x20, nullptr}, {0x05, 0x21, nullptr},
    {0x06, 0x22, nullptr}, {0x07, 0x23, nullptr}, {0x08, 0x24, nullptr}, {0x09, 0x25, nullptr},
    {0x0A, 0x26, nullptr}, {0x0B, 0x27, nullptr},
    {0x0C, 0x2D, nullptr}, {0x0D, 0x2E, nullptr},
    {0x0E, 0x2A, L"BackSpace"},
    {0x0F, 0x2B, L"Tab"},
    {0x10, 0x14, nullptr}, {0x11, 0x1A, nullptr}, {0x12, 0x08, nullptr}, {0x13, 0x15, nullptr},
    {0x14, 0x17, nullptr}, {0x15, 0x1C, nullptr}, {0x16, 0x18, nullptr}, {0x17, 0x0C, nullptr},
    {0x18, 0x12, nullptr}, {0x19, 0x13, nullptr},
    {0x1A, 0x2F, nullptr}, {0x1B, 0x30, nullptr},
    {0x1C, 0x28, L"Enter"},
    {0x1D, 0xE0, L"L-Ctrl"},
    {0x1E, 0x04, nullptr}, {0x1F, 0x16, nullptr}, {0x20, 0x07, nullptr}, {0x21, 0x09, nullptr},
    {0x22, 0x0A, nullptr}, {0x23, 0x0B, nullptr}, {0x24, 0x0D, nullptr}, {0x25, 0x0E, nullptr},
    {0x26, 0x0F, nullptr},
    {0x27, 0x33, nullptr}, {0x28, 0x34, nullptr}, {0x29, 0x35, nullptr},
    {0x2A, 0xE1, L"L-Shift"},
    {0x2B, 0x31, nullptr},
    {0x2C, 0x1D, nullptr}, {0x2D, 0x1B, nullptr}, {0x2E, 0x06, nullptr}, {0x2F, 0x19, nullptr},
    {0x30, 0x05, nullptr}, {0x31, 0x11, nullptr}, {0x32, 0x10, nullptr},
    {0x33, 0x36, nullptr}, {0x34, 0x37, nullptr},
    {0x35, 0x38, L"/"},
    {0x37, 0x55, L"Num *"},
    {0x38, 0xE2, L"L-Alt"},
    {0x39, 0x2C, L"Space"},
    {0x3A, 0x39, L"Caps Lock"},
    {0x3B, 0x3A, L"F1"}, {0x3C, 0x3B, L"F2"}, {0x3D, 0x3C, L"F3"}, {0x3E, 0x3D, L"F4"},
    {0x3F, 0x3E, L"F5"}, {0x40, 0x3F, L"F6"}, {0x41, 0x40, L"F7"}, {0x42, 0x41, L"F8"},
    {0x43, 0x42, L"F9"}, {0x44, 0x43, L"F10"},
    {0x45, 0x48, L"Pause"},
    {0x46, 0x47, L"Scroll Lock"},
    {0x47, 0x5F, L"Num 7"}, {0x48, 0x60, L"Num 8"}, {0x49, 0x61, L"Num 9"},
    {0x4A, 0x56, L"Num -"},
    {0x4B, 0x5C, L"Num 4"}, {0x4C, 0x5D, L"Num 5"}, {0x4D, 0x5E, L"Num 6"},
    {0x4E, 0x57, L"Num +"},
    {0x4F, 0x59, L"Num 1"}, {0x50, 0x5A, L"Num 2"}, {0x51, 0x5B, L"Num 3"},
    {0x52, 0x62, L"Num 0"},
    {0x53, 0x63, L"Num ."},
    {0x56, 0x64, nullptr},
    {0x57, 0x44, L"F11"}, {0x58, 0x45, L"F12"},
    {0x73, 0x87, nullptr},
    {0x7E, 0x85, L"Num ."},
    {0xF0, 0xF1, L"Left Click"},
    {0xF1, 0xF3, L"Right Click"},
    {0xF2, 0xF2, L"Middle Click"},
    {0xE01C, 0x58, L"Num Enter"},
    {0xE01D, 0xE4, L"R-Ctrl"},
    {0xE035, 0x54, L"Num /"},
    {0xE036, 0xE5, L"R-Shift"},
    {0xE037, 0x46, L"Print Screen"},
    {0xE038, 0xE6, L"R-Alt"},
    {0xE045, 0x53, L"Num Lock"},
    {0xE047, 0x4A, L"Home"},
    {0xE048, 0x52, L"\u2191"},
    {0xE049, 0x4B, L"Page Up"},
    {0xE04B, 0x50, L"\u2190"},
    {0xE04D, 0x4F, L"\u2192"},
    {0xE04F, 0x4D, L"End"},
    {0xE050, 0x51, L"\u2193"},
    {0xE051, 0x4E, L"Page Down"},
    {0xE052, 0x49, L"Insert"},
    {0xE053, 0x4C, L"Delete"},
    {0xE05B, 0xE3, L"L-Win"},
    {0xE05C, 0xE7, L"R-Win"},
    {0xE05D, 0x65, L"App"},
};

const KeyEntry* FindScan(uint32_t scan)
{
    for (const auto& k : kKeys)
        if (k.scan == scan)
            return &k;
    return nullptr;
}

// Keys that always show their fixed name, whatever the layout gives. Keypad / and keypad comma
// are not among them: they show the layout's character, as the other keys with a character do.
bool AlwaysFixedName(uint32_t scan)
{
    switch (scan) {
    case 0x01: case 0x0E: case 0x0F: case 0x1C: case 0x37: case 0x39: case 0x46: case 0x4A: case 0x4E: case 0xE037:
        return true;
    default:
        return false;
    }
}

// The Linux input key code of a scan code (0 when there is none). The plain codes up to F12
// are the key codes themselves; 0x45 is Pause (Num Lock arrives extended, as 0xE045).
int InputKeyCode(uint32_t scan)
{
    if (scan >= 0x01 && scan <= 0x58 && scan != 0x45 && scan != 0x54 && scan != 0x55)
        return static_cast<int>(scan);
    if (scan >= 0x64 && scan <= 0x6E)
        return 183 + static_cast<int>(scan - 0x64); // F13-F23
    switch (scan) {
    case 0x45: return 119;   // Pause
    case 0x59: return 117;   // keypad =
    case 0x70: return 93;    // Katakana/Hiragana
    case 0x73: return 89;    // Ro (international 1)
    case 0x76: return 194;   // F24
    case 0x79: return 92;    // Henkan
    case 0x7B: return 94;    // Muhenkan
    case 0x7D: return 124;   // Yen
    case 0x7E: return 121;   // keypad comma
    case 0xE01C: return 96;  // keypad Enter
    case 0xE01D: return 97;  // right Ctrl
    case 0xE035: return 98;  // keypad /
    case 0xE036: return 54;  // right Shift
    case 0xE037: return 99;  // Print Screen
    case 0xE038: return 100; // right Alt
    case 0xE045: return 69;  // Num Lock
    case 0xE047: return 102; // Home
    case 0xE048: return 103; // Up
    case 0xE049: return 104; // Page Up
    case 0xE04B: return 105; // Left
    case 0xE04D: return 106; // Right
    case 0xE04F: return 107; // End
    case 0xE050: return 108; // Down
    case 0xE051: return 109; // Page Down
    case 0xE052: return 110; // Insert
    case 0xE053: return 111; // Delete
    case 0xE05B: return 125; // left Win
    case 0xE05C: return 126; // right Win
    case 0xE05D: return 127; // menu
    default: return 0;
    }
}

// The spacing character of a dead key, as a layout shows it on its own.
char32_t DeadKeyCharacter(xkb_keysym_t sym)
{
    switch (sym) {
    case XKB_KEY_dead_grave: return U'`';
    case XKB_KEY_dead_acute: return U'\u00B4';
    case XKB_KEY_dead_circumflex: return U'^';
    case XKB_KEY_dead_tilde: return U'~';
    case XKB_KEY_dead_macron: return U'\u00AF';
    case XKB_KEY_dead_breve: return U'\u02D8';
    case XKB_KEY_dead_abovedot: return U'\u02D9';
    case XKB_KEY_dead_diaeresis: return U'\u00A8';
    case XKB_KEY_dead_abovering: return U'\u02DA';
    case XKB_KEY_dead_doubleacute: return U'\u02DD';
    case XKB_KEY_dead_caron: return U'\u02C7';
    case XKB_KEY_dead_cedilla: return U'\u00B8';
    case XKB_KEY_dead_ogonek: return U'\u02DB';
    default: return 0;
    }
}

std::string Unquote(std::string v)
{
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
        v.pop_back();
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// The desktop's keyboard layout.
std::pair<std::string, std::string> DesktopLayout()
{
    const char* envLayout = std::getenv("XKB_DEFAULT_LAYOUT");
    if (envLayout && *envLayout) {
        const char* envVariant = std::getenv("XKB_DEFAULT_VARIANT");
        return {envLayout, envVariant ? envVariant : ""};
    }
    std::ifstream in("/etc/default/keyboard");
    std::string line, layout, variant;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        line.erase(0, start);
        if (line.rfind("XKBLAYOUT=", 0) == 0)
            layout = Unquote(line.substr(10));
        else if (line.rfind("XKBVARIANT=", 0) == 0)
            variant = Unquote(line.substr(11));
    }
    if (layout.empty())
        return {"us", ""};
    return {layout, variant};
}

// Compiled keymaps, one per layout, built on first use and kept for the program's life.
class KeymapCache {
public:
    ~KeymapCache()
    {
        for (auto& [name, keymap] : keymaps_)
            if (keymap)
                xkb_keymap_unref(keymap);
        if (context_)
            xkb_context_unref(context_);
    }

    std::mutex& Lock() { return mutex_; }

    void Select(const std::string& layout, const std::string& variant)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        chosen_ = !layout.empty();
        layout_ = layout;
        variant_ = variant;
    }

    // The keymap of the chosen layout; call with the lock held. Null when it cannot be built.
    xkb_keymap* Current()
    {
        if (!chosen_) {
            auto [layout, variant] = DesktopLayout();
            layout_ = layout;
            variant_ = variant;
            chosen_ = true;
        }
        const std::string key = layout_ + "(" + variant_ + ")";
        auto it = keymaps_.find(key);
        if (it != keymaps_.end())
            return it->second;
        if (!context_) {
            context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
            if (context_)
                xkb_context_set_log_level(context_, XKB_LOG_LEVEL_CRITICAL);
        }
        xkb_keymap* keymap = Compile(layout_, variant_);
        if (!keymap && layout_ != "us") {
            plenk::DebugPrintf("keyboard layout %s cannot be loaded; keys are named as on \"us\"\n", key.c_str());
            keymap = Compile("us", "");
        }
        if (!keymap)
            plenk::DebugPrintf("no keyboard layout can be loaded; keys show their fixed names\n");
        keymaps_[key] = keymap;
        return keymap;
    }

private:
    xkb_keymap* Compile(const std::string& layout, const std::string& variant)
    {
        if (!context_)
            return nullptr;
        xkb_rule_names names{};
        names.rules = "evdev";
        names.model = "pc105";
        names.layout = layout.c_str();
        names.variant = variant.c_str();
        return xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }

    std::mutex mutex_;
    xkb_context* context_ = nullptr;
    std::map<std::string, xkb_keymap*> keymaps_;
    bool chosen_ = false;
    std::string layout_;
    std::string variant_;
};

KeymapCache& Keymaps()
{
    static KeymapCache cache;
    return cache;
}

// The unshifted character the layout gives the key, with no modifier or lock down; 0 for none.
char32_t LayoutCharacter(uint32_t scan)
{
    const int code = InputKeyCode(scan);
    if (code == 0)
        return 0;
    KeymapCache& cache = Keymaps();
    std::lock_guard<std::mutex> guard(cache.Lock());
    xkb_keymap* keymap = cache.Current();
    if (!keymap)
        return 0;
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(keymap, static_cast<xkb_keycode_t>(code + 8), 0, 0, &syms);
    if (n != 1)
        return 0;
    char32_t c = xkb_keysym_to_utf32(syms[0]);
    if (c == 0)
        c = DeadKeyCharacter(syms[0]);
    // Control characters (Enter, Delete, ...) are no name.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return 0;
    return c;
}

} // namespace

uint8_t ScanCodeToHidUsage(uint32_t scanCode)
{
    const KeyEntry* k = FindScan(scanCode);
    return k ? k->usage : kNoUsage;
}

int HidUsageToScanCode(uint8_t usage)
{
    if (usage == 0x32)
        return 0x2B;
    for (const auto& k : kKeys)
        if (k.usage == usage)
            return static_cast<int>(k.scan);
    return 255;
}

CDuiString KeyNameFromScanCode(uint32_t scanCode)
{
    const KeyEntry* k = FindScan(scanCode);
    if (!AlwaysFixedName(scanCode)) {
        if (char32_t c = LayoutCharacter(scanCode)) {
            return CDuiString(plenk::UpperCase(static_cast<wchar_t>(c)));
        }
    }
    if (k && k->name)
        return CDuiString(k->name);
    return CDuiString(L"Unknown Key");
}

void SetKeyNameLayout(const std::string& layout, const std::string& variant)
{
    Keymaps().Select(layout, variant);
}
