/*
 * Checks the translation of scan codes into HID usages and back, and the text shown for a key. A
 * full sweep and two lists of edge values cover the codes. The name tests choose a keyboard layout
 * with SetKeyNameLayout and then ask KeyNameFromScanCode, so these calls must come in that order.
 * The chosen layout is shared by the whole process, threads included, which is why the fixture
 * puts it back to US after a test.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "device/KeyCodes.h"
#include "platform/win/Utf.h"

namespace {

// Scan codes that have no usage: 0x00, 0x36, 0x54, 0x55, 0x59-0x72, 0x74-0x7D, 0x7F-0xEF.
// Extended keys: keypad Enter and /, the right-hand modifiers, Print Screen, Num Lock, the
// navigation block and the Windows and menu keys.
bool CodeHasUsage(uint32_t scan)
{
    // The prefix is part of the value, so 0x1C and 0xE01C are different keys. A prefixed code
    // missing here, such as 0xE02A, must have no usage.
    static const uint32_t extended[] = {0xE01C, 0xE01D, 0xE035, 0xE036, 0xE037, 0xE038, 0xE045, 0xE047, 0xE048, 0xE049,
                                        0xE04B, 0xE04D, 0xE04F, 0xE050, 0xE051, 0xE052, 0xE053, 0xE05B, 0xE05C, 0xE05D};
    for (uint32_t e : extended)
        if (scan == e)
            return true;
    // The holes lie inside the range: 0x36 fails here, while 0xE036 passed above. 0xF0 to 0xF2
    // stand for mouse buttons, which share the number space with the keys.
    return (scan >= 0x01 && scan <= 0x58 && scan != 0x36 && scan != 0x54 && scan != 0x55) || scan == 0x73 ||
           scan == 0x7E || (scan >= 0xF0 && scan <= 0xF2);
}

class KeyNames : public ::testing::Test {
protected:
    void TearDown() override { SetKeyNameLayout("us"); }
};

} // namespace

TEST(KeyCodes, EveryScanCodeWithAUsageMapsBack)
{
    // Going past 0xFFFF catches a lookup that cuts the code to 16 bits: 0x1E045 would then pass
    // for 0xE045.
    for (uint32_t scan = 0; scan <= 0x1FFFF; ++scan) {
        const uint8_t usage = ScanCodeToHidUsage(scan);
        EXPECT_EQ(usage != 0xFF, CodeHasUsage(scan)) << std::hex << scan;
        if (usage != 0xFF) {
            EXPECT_EQ(HidUsageToScanCode(usage), static_cast<int>(scan)) << std::hex << scan;
        }
    }
    // And every usage that has a scan code comes back to itself (0x32 shares 0x2B).
    for (int usage = 0; usage < 256; ++usage) {
        // The result is an int because prefixed codes such as 0xE01C don't fit a byte; 255 means
        // no scan code. Usage 0x32 is left out below because it gives 0x2B, which leads back to
        // 0x31.
        const int scan = HidUsageToScanCode(static_cast<uint8_t>(usage));
        if (scan != 255 && usage != 0x32) {
            EXPECT_EQ(ScanCodeToHidUsage(static_cast<uint32_t>(scan)), usage) << std::hex << usage;
        }
    }
}

TEST(KeyCodes, TranslationEdges)
{
    // 0x45 and 0xE045 differ by the prefix alone, and 0xF3 lies just past the mouse buttons. Those
    // buttons follow no fixed offset: 0xF1 pairs with usage 0xF3, but 0xF2 with itself.
    struct ScanCase {
        uint32_t scan;
        uint8_t usage;
    } scans[] = {
        {0x36, 0xFF}, {0xE036, 0xE5}, {0x45, 0x48}, {0xE045, 0x53}, {0x00, 0xFF}, {0xF3, 0xFF},
        {0xE01B, 0xFF}, {0xE05E, 0xFF}, {0xE02A, 0xFF}, {0x10, 0x14}, {0x2C, 0x1D}, {0x32, 0x10},
        {0x56, 0x64}, {0x73, 0x87}, {0x7E, 0x85}, {0x53, 0x63}, {0xE05D, 0x65}, {0xF0, 0xF1},
        {0xF1, 0xF3}, {0xF2, 0xF2}, {0x1E045, 0xFF}, {0xE0000045, 0xFF},
    };
    for (const auto& c : scans)
        EXPECT_EQ(ScanCodeToHidUsage(c.scan), c.usage) << std::hex << c.scan;

    struct UsageCase {
        uint8_t usage;
        int scan;
    } usages[] = {
        {0x32, 0x2B}, {0x31, 0x2B}, {0xF1, 0xF0}, {0xF2, 0xF2}, {0xF3, 0xF1}, {0xF0, 255}, {0x00, 255},
        {0x01, 255}, {0x02, 255}, {0x03, 255}, {0x04, 0x1E}, {0x58, 0xE01C}, {0xE7, 0xE05C}, {0x68, 255},
        {0xFF, 255},
    };
    for (const auto& c : usages)
        EXPECT_EQ(HidUsageToScanCode(c.usage), c.scan) << std::hex << int(c.usage);
}

TEST_F(KeyNames, FromTheLayout)
{
    struct Case {
        const char* layout;
        uint32_t scan;
        const wchar_t* name;
    } cases[] = {
        {"us", 0x1E, L"A"},
        {"us", 0x10, L"Q"},
        {"us", 0x02, L"1"},
        {"us", 0x29, L"`"},
        {"us", 0x35, L"/"},
        {"us", 0x39, L"Space"},          // the layout's blank is not a name
        {"us", 0x0E, L"BackSpace"},
        {"us", 0x1C, L"Enter"},
        {"us", 0x37, L"Num *"},          // fixed although the layout gives '*'
        {"us", 0x4A, L"Num -"},
        {"us", 0xE037, L"Print Screen"},
        {"us", 0xE01C, L"Num Enter"},    // the layout's carriage return is not a name
        {"us", 0xE035, L"/"},            // keypad / shows the layout's character
        {"us", 0x7E, L"."},              // keypad comma: the layout's character
        {"us", 0xE053, L"Delete"},
        {"us", 0x47, L"Num 7"},
        {"us", 0x53, L"Num ."},
        {"us", 0xE048, L"\u2191"},
        {"us", 0xE04B, L"\u2190"},
        {"us", 0x3B, L"F1"},
        {"us", 0x58, L"F12"},
        {"us", 0x45, L"Pause"},
        {"us", 0xE045, L"Num Lock"},
        {"us", 0xE036, L"R-Shift"},
        {"us", 0x1D, L"L-Ctrl"},
        {"us", 0xF0, L"Left Click"},
        {"us", 0xF2, L"Middle Click"},
        {"us", 0x70, L"Unknown Key"},
        {"us", 0x36, L"Unknown Key"},
        {"us", 0x00, L"Unknown Key"},
        {"us", 0xE010, L"Unknown Key"},
        {"fr", 0x10, L"A"},
        {"fr", 0x1E, L"Q"},
        {"fr", 0x03, L"\u00c9"},         // é, upper-cased
        {"fr", 0x1A, L"^"},              // a dead key shows its spacing character
        {"fr", 0x39, L"Space"},
        {"de", 0x15, L"Z"},
        {"de", 0x0D, L"\u00b4"},
        {"de", 0xE035, L"/"},
        {"ru", 0x10, L"\u0419"},         // й, upper-cased
    };
    for (const auto& c : cases) {
        // The trace prints the scan code in decimal, so a failure at 0x1E reads as "us 30".
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.scan));
        SetKeyNameLayout(c.layout);
        EXPECT_EQ(KeyNameFromScanCode(c.scan), c.name);
    }
}

TEST_F(KeyNames, UpperCaseWhateverTheProcessLocale)
{
    // The program's locale may be the plain C locale, where towupper knows only ASCII.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    // The old name was copied into a std::string because a later setlocale call, such as this one,
    // may overwrite the buffer that the first call returned.
    std::setlocale(LC_CTYPE, "C");
    SetKeyNameLayout("fr");
    EXPECT_EQ(KeyNameFromScanCode(0x03), L"\u00c9");
    SetKeyNameLayout("ru");
    EXPECT_EQ(KeyNameFromScanCode(0x10), L"\u0419");
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(KeyNames, DesktopLayoutFromTheEnvironment)
{
    setenv("XKB_DEFAULT_LAYOUT", "fr", 1);
    // An empty name hands the choice to the environment. Scan code 0x10 tells the layouts apart:
    // it is A in French and Q in US.
    SetKeyNameLayout("");
    EXPECT_EQ(KeyNameFromScanCode(0x10), L"A");
    unsetenv("XKB_DEFAULT_LAYOUT");
}

TEST_F(KeyNames, UnknownLayoutNamesKeysAsUs)
{
    // French comes first, so the Q below proves that an unknown name falls back to US and doesn't
    // keep the layout set before it.
    SetKeyNameLayout("fr");
    EXPECT_EQ(KeyNameFromScanCode(0x10), L"A");
    SetKeyNameLayout("no-such-layout");
    EXPECT_EQ(KeyNameFromScanCode(0x10), L"Q");
    EXPECT_EQ(KeyNameFromScanCode(0x39), L"Space");
}

TEST_F(KeyNames, ManyThreadsGetTheSameNames)
{
    SetKeyNameLayout("us");
    std::vector<std::wstring> expected;
    for (uint32_t scan = 0; scan < 0x80; ++scan)
        expected.push_back(KeyNameFromScanCode(scan).str());
    std::vector<std::thread> threads;
    // One counter per thread keeps the threads from writing to the same int; they just read
    // expected, which is complete before they start.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (uint32_t scan = 0; scan < 0x80; ++scan)
                    if (KeyNameFromScanCode(scan).str() != expected[scan])
                        ++mismatches[t];
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
