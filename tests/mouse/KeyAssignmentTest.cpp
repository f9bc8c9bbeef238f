// The button-assignment panel's tables (function code -> tab and list, item names -> codes) and
// the typed DPI value's gear.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "mouse/MouseConfigPage.h"
#include "platform/win/Utf.h"

namespace {

TEST(KeyAssignmentTable, CodesOpenTheirTabAndList)
{
    struct Case {
        int code;
        int tab;
        const wchar_t* list; // null: the macro and key tab
    };
    const Case cases[] = {
        {0, 0, L"list_MouseKey_Mouse"},     {1, 0, L"list_MouseKey_Mouse"},      {5, 0, L"list_MouseKey_Mouse"},
        {101, 0, L"list_MouseKey_Mouse"},   {102, 0, L"list_MouseKey_Mouse"},    {100, 1, L"list_MouseKey_ShortCut"},
        {103, 1, L"list_MouseKey_ShortCut"}, {110, 1, L"list_MouseKey_ShortCut"}, {120, 2, nullptr},
        {259, 2, nullptr},                  {260, 2, nullptr},                   {270, 2, nullptr},
        {29, 3, L"list_MouseKey_Media"},    {39, 3, L"list_MouseKey_Media"},     {6, 4, L"list_MouseKey_DPI"},
        {11, 4, L"list_MouseKey_DPI"},      {12, 4, L"list_MouseKey_DPI"},       {22, 5, L"list_MouseKey_Mode"},
        {26, 5, L"list_MouseKey_Mode"},     {50, 5, L"list_MouseKey_Mode"},      {51, 5, L"list_MouseKey_Mode"},
        {16, 6, L"list_MouseKey_Led"},      {21, 6, L"list_MouseKey_Led"},
        // Any other code shows on the mouse tab.
        {10, 0, L"list_MouseKey_Mouse"},    {17, 0, L"list_MouseKey_Mouse"},     {40, 0, L"list_MouseKey_Mouse"},
        {111, 0, L"list_MouseKey_Mouse"},   {-3, 0, L"list_MouseKey_Mouse"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMouseKeyPopup::OptionIndexForCode(c.code), c.tab) << "code " << c.code;
        const wchar_t* list = CMouseKeyPopup::ListForCode(c.code);
        if (c.list)
            EXPECT_EQ(CDuiString(list ? list : L"(none)"), CDuiString(c.list)) << "code " << c.code;
        else
            EXPECT_EQ(list, nullptr) << "code " << c.code;
    }
}

TEST(KeyAssignmentTable, ItemNamesGiveTheirCodesOnly)
{
    struct Case {
        const wchar_t* name;
        int code;
    };
    const Case cases[] = {
        {L"ItemValue29_Home", 29},     {L"ItemValue10_ReportRate", 10}, {L"ItemValue0_Disable", 0},
        {L"ItemValue110_Switch", 110}, {L"ItemValue7", 7},
        // Not an item of a function: never read as code 0, which would disable the button.
        {L"ItemValue_Home", -1},       {L"ItemValue", -1},              {L"ItemValueX2_Home", -1},
        {L"ItemValue2x_Home", -1},     {L"Itemvalue2_Home", -1},        {L"mac_list_items", -1},
        {L"", -1},                     {L"ItemValue99999999_Big", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMouseKeyPopup::CodeFromItemName(c.name), c.code) << plenk::ToUtf8(c.name);
}

TEST(KeyAssignmentTable, MarksStandForTheirLabels)
{
    EXPECT_EQ(CMouseKeyPopup::ButtonNameOf(L"btn_MouseKey_Mark4"), L"btn_MouseKey_Click4");
    EXPECT_EQ(CMouseKeyPopup::ButtonNameOf(L"btn_MouseKey_Mark12"), L"btn_MouseKey_Click12");
    EXPECT_EQ(CMouseKeyPopup::ButtonNameOf(L"btn_MouseKey_Click3"), L"btn_MouseKey_Click3");
}

TEST(DpiIndexFromText, TypedValuesChooseTheirGear)
{
    CMouseConfigPage page;
    // Gears 1..6 of 400, 800, 1200, 1600, 3200 and 6400 DPI.
    const int values[] = {400, 800, 1200, 1600, 3200, 6400};
    page.record.feature.dpiGearCount = 6;
    for (int g = 1; g <= 6; ++g)
        page.record.feature.gearText[g] = std::to_wstring(values[g - 1]);
    page.record.feature.gearText[5] = L"3200 DPI";

    struct Case {
        const wchar_t* text;
        int gear;
    };
    const Case cases[] = {
        {L"3200 DPI", 5},  // the exact text of a gear
        {L"1200", 3},      // a gear's value
        {L"1450", 4},      // nearer to 1600
        {L"1400", 4},      // the midpoint goes to the higher gear
        {L"1399", 3},
        {L"1300", 3},
        {L"100000", 6},    // above the last gear
        {L"100", 1},       // below the first
        {L"-5", 1},
        {L"abc", 1},       // no number: value 0, the first gear
        {L"", 1},
        {L"4800", 6},      // midpoint of 3200 and 6400
        {L"4799", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page.DpiIndexFromText(c.text), c.gear) << "\"" << plenk::ToUtf8(c.text) << "\"";

    // Without a gear table the current level keeps its gear (or 1 when it has none).
    page.record.feature.gearText.clear();
    page.record.feature.dpiGearCount = 0;
    page.record.dpiProfiles[0].cruseldpi = 2;
    page.record.dpiProfiles[0].levels[2].gear = 7;
    EXPECT_EQ(page.DpiIndexFromText(L"1600"), 7);
    page.record.dpiProfiles[0].levels[2].gear = 0;
    EXPECT_EQ(page.DpiIndexFromText(L"1600"), 1);
}

TEST(ConfiguredProgram, StartsWithItsArgumentsAndNoShell)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("plenk-configured-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_FALSE(StartConfiguredProgram(L""));
    EXPECT_FALSE(StartConfiguredProgram(L"   "));
    EXPECT_FALSE(StartConfiguredProgram(L"plenk-no-such-program-here"));
    // Quotes keep a blank inside an argument; a semicolon is only a character of a name.
    const std::string line = "touch \"" + (dir / "a b").string() + "\" " + (dir / "c;touch").string() + " " + (dir / "$HOME").string();
    ASSERT_TRUE(StartConfiguredProgram(plenk::FromUtf8(line)));
    EXPECT_TRUE(plenktest::PumpUntil(
        [&] { return fs::exists(dir / "a b") && fs::exists(dir / "c;touch") && fs::exists(dir / "$HOME"); },
        std::chrono::seconds(20)));
    EXPECT_TRUE(fs::exists(dir / "a b"));
    EXPECT_TRUE(fs::exists(dir / "c;touch"));
    EXPECT_TRUE(fs::exists(dir / "$HOME"));
    EXPECT_FALSE(fs::exists(dir / "a"));
    fs::remove_all(dir);
}

} // namespace
