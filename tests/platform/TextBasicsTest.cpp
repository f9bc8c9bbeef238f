#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win/CDuiString.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Utf.h"

TEST(CDuiString, FormatUsesWideConventions)
{
    plenk::InitTextLocale();
    CDuiString s;
    s.Format(L"%s=%d %S %c", L"größe", 42, "narrow", L'é');
    EXPECT_EQ(s, L"größe=42 narrow é");
    CDuiString u(L"straße ä");
    u.MakeUpper();
    EXPECT_EQ(u, L"STRAßE Ä");
}

TEST(CDuiString, SlicesAndSearch)
{
    CDuiString s(L"btn_MouseKey_Click12");
    EXPECT_EQ(s.Left(3), L"btn");
    EXPECT_EQ(s.Right(2), L"12");
    EXPECT_EQ(s.Mid(4, 8), L"MouseKey");
    EXPECT_EQ(s.Mid(40), L"");
    EXPECT_EQ(s.Find(L"Click"), 13);
    EXPECT_EQ(s.ReverseFind(L'_'), 12);
    EXPECT_EQ(s.Replace(L"_", L"."), 2);
    EXPECT_EQ(s.CompareNoCase(L"BTN.MOUSEKEY.CLICK12"), 0);
}

TEST(Utf, RoundTripsEveryPlane)
{
    const std::wstring text = L"a\u00e9\u4e2d\u0627\U0001F600";
    EXPECT_EQ(plenk::FromUtf8(plenk::ToUtf8(text)), text);
    auto units = plenk::ToUtf16Units(text);
    ASSERT_EQ(units.size(), 6u); // the emoji is a surrogate pair
    EXPECT_EQ(units[4], 0xD83D);
    EXPECT_EQ(plenk::FromUtf16Units(units), text);
    EXPECT_EQ(plenk::FromUtf8("\xC3"), L"\uFFFD");
    EXPECT_EQ(plenk::FromUtf8("\xE4\xB8\x41"), L"\uFFFD" L"A");
}

TEST(Files, JsonIsWrittenInTheProgramFormat)
{
    auto dir = std::filesystem::temp_directory_path() / "plenk-json-test";
    std::filesystem::create_directories(dir);
    auto path = (dir / "a.json").wstring();
    nlohmann::json doc = {{"b", 1}, {"a", {{"z", true}, {"y", "x"}}}};
    ASSERT_TRUE(plenk::WriteJsonFile(path, doc));
    std::string bytes;
    ASSERT_TRUE(plenk::ReadFileBytes(plenk::ToUtf8(path), bytes));
    EXPECT_EQ(bytes, "{\r\n    \"a\": {\r\n        \"y\": \"x\",\r\n        \"z\": true\r\n    },\r\n    \"b\": 1\r\n}");
    nlohmann::json back;
    EXPECT_EQ(plenk::ReadJsonFile(path, back), plenk::JsonReadResult::Ok);
    EXPECT_EQ(back, doc);
    std::filesystem::remove_all(dir);
}
