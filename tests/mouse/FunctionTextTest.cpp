/*
 * Checks the table that turns function codes into button labels. LoadFunctionText fills it from
 * the "MouseFunctionText" object of a JSON document, the two getters look codes up in it, and
 * RefreshFunctionNames writes the results into the button maps. The table therefore has to be
 * loaded before the refresh.
 */
#include <gtest/gtest.h>

#include "common/RecordFiles.h"
#include "device/records/MouseConfigRecord.h"
#include "platform/win/JsonFile.h"

using nlohmann::json;

TEST(FunctionText, ExampleFileNamesEveryFunctionCode)
{
    json doc;
    ASSERT_EQ(plenk::ReadJsonFile(testfiles::Example("MouseVand/Language/LanguageText.json").wstring(), doc),
              plenk::JsonReadResult::Ok);
    MouseConfigRecord r;
    // The loader reports a malformed table on standard output, so capturing around the call and
    // finding nothing shows the example was accepted whole.
    testing::internal::CaptureStdout();
    r.LoadFunctionText(doc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Every code with a function of its own: the fixed functions, the built-in macros, the keys.
    const int codes[] = {0,  1,  2,  3,  4,  5,  6,  10, 11, 12, 16,  17,  20,  21,  22,  23,  24,  25,  26,
                         27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,  38,  39,  50,  51,  52,  53,  98,  99,
                         100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118};
    for (int code : codes) {
        EXPECT_NE(r.GetFunctionText(code), L"Unknown Key") << code;
        EXPECT_NE(r.GetFunctionText2(code), L"Unknown Key") << code;
    }
    EXPECT_EQ(r.GetFunctionText(1), L"Left Click");
    // Code 7 has no entry and gets the fallback text, which is what the loop above relies on to
    // detect a gap.
    EXPECT_EQ(r.GetFunctionText(7), L"Unknown Key");
}

TEST(FunctionText, LoadingCases)
{
    MouseConfigRecord r;
    // "2" has only three texts: the load ends there, after "1" and "10" (key order).
    json doc = json::parse(R"({"Other": 1, "MouseFunctionText": {
        "1": ["a", "Left", "b", "L"], "10": ["a", "Rate", "b", "R"], "2": ["a", "Mid", "b"],
        "3": ["a", "Right", "b", "Rt"]}})");
    testing::internal::CaptureStdout();
    r.LoadFunctionText(doc);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(r.GetFunctionText(1), L"Left");
    // Each entry holds four texts: GetFunctionText returns the second and GetFunctionText2 the
    // fourth.
    EXPECT_EQ(r.GetFunctionText2(1), L"L");
    EXPECT_EQ(r.GetFunctionText2(10), L"R");
    EXPECT_EQ(r.GetFunctionText(2), L"Unknown Key");
    // Entry "3" is complete but sorts after the broken "2", so it is not reached.
    EXPECT_EQ(r.GetFunctionText(3), L"Unknown Key");

    // "01" comes before "1" in key order and keeps its entry; non-ASCII texts survive.
    r.LoadFunctionText(json::parse(R"({"MouseFunctionText": {"01": ["", "左键", "", "左"], "1": ["", "x", "", "y"]}})"));
    EXPECT_EQ(r.GetFunctionText(1), L"左键");
    // A single entry also shows that a new load replaces the table: code 10 from the first load is
    // gone.
    EXPECT_EQ(r.functionTexts.size(), 1u);

    // No table, or a table of the wrong type, leaves none.
    r.LoadFunctionText(json::object());
    EXPECT_TRUE(r.functionTexts.empty());
    testing::internal::CaptureStdout();
    r.LoadFunctionText(json::parse(R"({"MouseFunctionText": [1, 2]})"));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r.functionTexts.empty());
}

TEST(FunctionText, RefreshGivesDefaultsAndLabels)
{
    MouseConfigRecord r;
    r.FromJson(json::object());
    r.LoadFunctionText(json::parse(R"({"MouseFunctionText": {"1": ["", "Left Click", "", "Left"]}})"));
    for (int n = 0; n < 20; ++n)
        r.keyDefault[n] = 200 + n;
    r.buttonMaps[0][L"btn_MouseKey_Click0"].code = 1;
    r.buttonMaps[1][L"btn_MouseKey_Click4"].code = 130;
    r.buttonMaps[1][L"btn_MouseKey_Click4"].text = L"M:Hello";
    r.buttonMaps[3][L"btn_MouseKey_Click12"].code = 9;
    r.RefreshFunctionNames();
    EXPECT_EQ(r.buttonMaps[0].at(L"btn_MouseKey_Click0").text, L"Left");
    EXPECT_EQ(r.buttonMaps[1].at(L"btn_MouseKey_Click4").text, L"M:Hello");
    // Code 130 keeps the text it already had, whereas code 9, equally without an entry, is
    // relabelled "Unknown Key". Defaults follow the button number in every profile: 200 + 4 = 204.
    EXPECT_EQ(r.buttonMaps[1].at(L"btn_MouseKey_Click4").defaultCode, 204);
    EXPECT_EQ(r.buttonMaps[3].at(L"btn_MouseKey_Click12").text, L"Unknown Key");
    EXPECT_EQ(r.buttonMaps[3].at(L"btn_MouseKey_Click12").defaultCode, 212);
}
