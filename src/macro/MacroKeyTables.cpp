// Virtual-key codes of the older macro files to HID keyboard usages. The US table is the base;
// the tables of the other layouts differ from it in a few rows.
#include <array>
#include <initializer_list>
#include <utility>

#include "macro/MacroStore.h"

namespace {

using Row = std::pair<uint8_t, uint8_t>;
using Table = std::array<uint8_t, 256>;

// Every code first maps to itself, so a code without a row passes through unchanged. That fill has
// to come first, because the rows and runs overwrite it; the rows and runs themselves share no
// code.
Table MakeBase()
{
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = static_cast<uint8_t>(i);
    // Maps consecutive codes to consecutive usages, both ends included: run(65, 90, 4) gives code
    // 67, the letter C, the usage 4 + (67 - 65) = 6.
    auto run = [&t](int firstCode, int lastCode, int firstUsage) {
        for (int c = firstCode; c <= lastCode; ++c)
            t[size_t(c)] = static_cast<uint8_t>(firstUsage + (c - firstCode));
    };
    const Row rows[] = {
        {8, 42},    {9, 43},    {12, 156},  {13, 40},   {19, 72},   {20, 57},   {27, 41},   {32, 44},
        {33, 75},   {34, 78},   {35, 77},   {36, 74},   {37, 80},   {38, 82},   {39, 79},   {40, 81},
        {41, 119},  {43, 116},  {44, 70},   {45, 73},   {46, 76},   {47, 117},  {48, 39},   {91, 227},
        {92, 231},  {93, 101},  {96, 98},   {106, 85},  {107, 87},  {108, 159}, {109, 86},  {110, 99},
        {111, 84},  {144, 83},  {145, 71},  {160, 225}, {161, 229}, {162, 224}, {163, 228}, {164, 226},
        {165, 230}, {186, 51},  {187, 46},  {188, 54},  {189, 45},  {190, 55},  {191, 56},  {192, 53},
        {219, 47},  {220, 49},  {221, 48},  {222, 52},  {240, 241}, {241, 243}, {242, 242},
    };
    for (const Row& r : rows)
        t[r.first] = r.second;
    run(49, 57, 30);    // 1 to 9
    run(65, 90, 4);     // A to Z
    run(97, 105, 89);   // keypad 1 to 9
    run(112, 123, 58);  // F1 to F12
    run(124, 135, 104); // F13 to F24
    return t;
}

// Built on the first call and kept from then on. C++ guarantees that a local static is initialized
// once even when threads race, and the variant tables can rely on it whatever the order of their
// own first use.
const Table& Base()
{
    static const Table base = MakeBase();
    return base;
}

// Works on a copy, so the base table is never altered and a layout needs to list only its
// differences. A code named twice would keep the later row.
Table Variant(std::initializer_list<Row> rows)
{
    Table t = Base();
    for (const Row& r : rows)
        t[r.first] = r.second;
    return t;
}

} // namespace

// A uint8_t index cannot leave the 256 entries, so neither this lookup nor those of the layouts
// needs a range check.
uint8_t VkToHidUsageBase(uint8_t code) { return Base()[code]; }

// A usage names a key position, not a letter. The base has A at 4 and Q at 20; here code 65 gives
// 20 and 81 gives 4, so the two trade places, as do W and Z (87 and 90).
uint8_t VkToHidUsageLang2(uint8_t code)
{
    static const Table t = Variant({{65, 20}, {77, 51}, {81, 4}, {87, 29}, {90, 26}, {186, 48}, {188, 16}, {190, 54},
                                    {191, 55}, {192, 52}, {219, 45}, {220, 50}, {221, 47}, {222, 53}, {223, 56}});
    return t[code];
}

uint8_t VkToHidUsageLang3(uint8_t code)
{
    static const Table t = Variant({{65, 20}, {77, 51}, {81, 4}, {87, 29}, {90, 26}, {186, 48}, {187, 56}, {188, 16},
                                    {189, 46}, {190, 54}, {191, 55}, {192, 52}, {219, 45}, {221, 47}, {222, 53}});
    return t[code];
}

uint8_t VkToHidUsageLang20(uint8_t code)
{
    static const Table t = Variant({{65, 20}, {81, 4}, {87, 29}, {90, 26}, {186, 48}, {187, 56}, {188, 16}, {189, 46},
                                    {190, 54}, {191, 55}, {192, 52}, {219, 45}, {221, 47}, {222, 53}});
    return t[code];
}

// Y and Z trade places against the base: code 89 gives 29 and code 90 gives 28.
uint8_t VkToHidUsageLang4(uint8_t code)
{
    static const Table t = Variant({{89, 29}, {90, 28}, {186, 47}, {187, 48}, {189, 56}, {191, 49}, {192, 51},
                                    {219, 45}, {220, 53}, {221, 46}});
    return t[code];
}

// The punctuation rows equal those of VkToHidUsageLang4; only its exchange of Y and Z is absent,
// so codes 89 and 90 keep the base usages.
uint8_t VkToHidUsageLang5(uint8_t code)
{
    static const Table t =
        Variant({{186, 47}, {187, 48}, {189, 56}, {191, 49}, {192, 51}, {219, 45}, {220, 53}, {221, 46}});
    return t[code];
}

uint8_t VkToHidUsageLang15(uint8_t code)
{
    static const Table t = Variant({{89, 29}, {90, 28}, {187, 45}, {189, 56}, {191, 46}});
    return t[code];
}

uint8_t VkToHidUsageLang9(uint8_t code)
{
    static const Table t =
        Variant({{186, 48}, {187, 47}, {189, 56}, {191, 49}, {192, 51}, {219, 45}, {220, 53}, {221, 46}, {223, 85}});
    return t[code];
}

uint8_t VkToHidUsageLang16(uint8_t code)
{
    static const Table t =
        Variant({{186, 48}, {187, 45}, {189, 56}, {191, 49}, {192, 51}, {219, 46}, {220, 53}, {221, 47}});
    return t[code];
}

// Has no rows of its own, so any edit to the table of VkToHidUsageLang16 changes this layout as
// well.
uint8_t VkToHidUsageLang21(uint8_t code) { return VkToHidUsageLang16(code); }

uint8_t VkToHidUsageLang7(uint8_t code)
{
    static const Table t = Variant({{189, 86}, {223, 46}});
    return t[code];
}

uint8_t VkToHidUsageLang18(uint8_t code)
{
    static const Table t = Variant({{223, 85}});
    return t[code];
}

uint8_t VkToHidUsageLang22(uint8_t code)
{
    static const Table t = Variant({{189, 56}, {191, 45}, {223, 46}});
    return t[code];
}

// The layout is chosen anew on each call, so a change of languageIndex takes effect at the next
// lookup. The cases cover 0 to 22.
uint8_t CMacroStore::VkToHidUsage(uint8_t code) const
{
    switch (languageIndex) {
    case 0: case 1: case 10: case 11: case 12: case 13: case 14: case 17: case 19:
    case 8:   // no layout table of its own: the base table
        return VkToHidUsageBase(code);
    case 2: return VkToHidUsageLang2(code);
    case 3: return VkToHidUsageLang3(code);
    case 4: return VkToHidUsageLang4(code);
    case 5: case 6: return VkToHidUsageLang5(code);
    case 7: return VkToHidUsageLang7(code);
    case 9: return VkToHidUsageLang9(code);
    case 15: return VkToHidUsageLang15(code);
    case 16: return VkToHidUsageLang16(code);
    case 18: return VkToHidUsageLang18(code);
    case 20: return VkToHidUsageLang20(code);
    case 21: return VkToHidUsageLang21(code);
    case 22: return VkToHidUsageLang22(code);
    // An index outside 0 to 22 does not fall back to the base table: code 65 stays 65 instead of
    // becoming 4.
    default: return code;
    }
}
