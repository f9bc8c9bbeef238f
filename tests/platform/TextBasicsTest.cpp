/*
 * Checks the text and JSON helpers that the platform layer builds on: a wide string class,
 * conversions between UTF-8, UTF-16 and wide text, and a JSON writer with its own layout. The
 * string and conversion tests compare with fixed texts. The writer is checked against fixed bytes,
 * then against the JSON library's own output with changed line ends. The last test packs number
 * arrays inside a document and checks that only their layout changes, using the unpacked output as
 * the reference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "platform/win/CDuiString.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Utf.h"

TEST(CDuiString, FormatUsesWideConventions)
{
    plenk::InitTextLocale();
    CDuiString s;
    // In this format %s takes a wide string and %S a narrow one, as in Microsoft's wide printf;
    // standard C reads %s as narrow.
    s.Format(L"%s=%d %S %c", L"größe", 42, "narrow", L'é');
    EXPECT_EQ(s, L"größe=42 narrow é");
    CDuiString u(L"straße ä");
    u.MakeUpper();
    // Upper-casing goes character by character and keeps the length, so ß stays and does not
    // become SS.
    EXPECT_EQ(u, L"STRAßE Ä");
}

TEST(CDuiString, SlicesAndSearch)
{
    CDuiString s(L"btn_MouseKey_Click12");
    EXPECT_EQ(s.Left(3), L"btn");
    EXPECT_EQ(s.Right(2), L"12");
    EXPECT_EQ(s.Mid(4, 8), L"MouseKey");
    // A start past the end (40 in a text of 20 characters) gives an empty string.
    EXPECT_EQ(s.Mid(40), L"");
    EXPECT_EQ(s.Find(L"Click"), 13);
    EXPECT_EQ(s.ReverseFind(L'_'), 12);
    // Replace returns the number of replacements and changes s in place, so the comparison below
    // sees dots.
    EXPECT_EQ(s.Replace(L"_", L"."), 2);
    EXPECT_EQ(s.CompareNoCase(L"BTN.MOUSEKEY.CLICK12"), 0);
}

TEST(Utf, RoundTripsEveryPlane)
{
    const std::wstring text = L"a\u00e9\u4e2d\u0627\U0001F600";
    EXPECT_EQ(plenk::FromUtf8(plenk::ToUtf8(text)), text);
    auto units = plenk::ToUtf16Units(text);
    ASSERT_EQ(units.size(), 6u); // the emoji is a surrogate pair
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits are 0x3D, which gives the high surrogate
    // 0xD800 + 0x3D.
    EXPECT_EQ(units[4], 0xD83D);
    EXPECT_EQ(plenk::FromUtf16Units(units), text);
    EXPECT_EQ(plenk::FromUtf8("\xC3"), L"\uFFFD");
    // E4 announces three bytes but 41 does not continue it: the cut sequence becomes one U+FFFD
    // and the A survives.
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
    // Keys come out sorted because nlohmann::json keeps objects in key order, and no line end
    // follows the last brace.
    EXPECT_EQ(bytes, "{\r\n    \"a\": {\r\n        \"y\": \"x\",\r\n        \"z\": true\r\n    },\r\n    \"b\": 1\r\n}");
    nlohmann::json back;
    EXPECT_EQ(plenk::ReadJsonFile(path, back), plenk::JsonReadResult::Ok);
    EXPECT_EQ(back, doc);
    std::filesystem::remove_all(dir);
}

namespace {

// The library's own pretty print with the program's line ends: what SerializeJson must match.
std::string LibraryDump(const nlohmann::json& doc)
{
    // With the replace handler, invalid UTF-8 turns into U+FFFD; the default handler would throw
    // on the broken text below.
    std::string text = doc.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    for (char c : text) {
        // Line feeds inside strings are already escaped by dump, so a raw one here is a line end
        // of the layout.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

TEST(Files, JsonWriterMatchesTheLibraryByteForByte)
{
    using nlohmann::json;
    const json docs[] = {
        json(),
        json::object(),
        json::array(),
        json(0),
        json(-1),
        json(std::numeric_limits<int64_t>::min()),
        json(std::numeric_limits<uint64_t>::max()),
        json(1.5),
        json(-0.0),
        json(1e300),
        json(0.1),
        json(true),
        json("tab\t quote\" backslash\\ control\x01 \xE4\xB8\xAD emoji \xF0\x9F\x98\x80"),
        json("broken \xC3 UTF-8 \xFF"),
        json::parse(R"({"b": [], "a": {}, "c": [[], {}, [1, [2, [3]]]], "\u00e9\"key": {"z": null, "A": false}})"),
        json::parse(R"([{"x": [1, -2, 3.25, "s"]}, [[0, 65535], [7, 8]], 4294967296])"),
    };
    for (const json& doc : docs)
        EXPECT_EQ(plenk::SerializeJson(doc), LibraryDump(doc)) << doc.dump();
}

TEST(Files, PackedArraysAreWrittenAsTheArraysTheyHoldOnOneLine)
{
    using nlohmann::json;
    struct Case {
        const char* what;
        json array;
        // True if the array must pack: not empty, and either all whole numbers from 0 to
        // 4294967295 or all pairs of such numbers.
        bool packs;
    };
    // json::array stores int literals as signed numbers while json::parse stores non-negative ones
    // as unsigned; both kinds must pack.
    const Case cases[] = {
        {"bytes", json::array({0, 1, 255}), true},
        {"16-bit values", json::array({256, 0, 65535}), true},
        {"32-bit values", json::array({0, 65536, 4294967295u}), true},
        {"pairs", json::parse("[[12, 0], [65535, 3], [0, 0]]"), true},
        {"pairs of 32-bit values", json::parse("[[70000, 1], [2, 4294967295]]"), true},
        {"one entry", json::array({7}), true},
        {"empty", json::array(), false},
        {"a negative number", json::array({1, -1}), false},
        {"a fraction", json::array({1, 2.5}), false},
        {"wider than 32 bits", json::array({1, 4294967296u}), false},
        {"a boolean", json::array({1, true}), false},
        {"a text", json::array({1, "2"}), false},
        {"a pair among numbers", json::parse("[[1, 2], 3]"), false},
        {"a number among pairs", json::parse("[1, [2, 3]]"), false},
        {"an entry of three", json::parse("[[1, 2], [1, 2, 3]]"), false},
        {"a negative in a pair", json::parse("[[1, 2], [-1, 2]]"), false},
        {"deeper arrays", json::parse("[[[1], [2]]]"), false},
    };
    for (const Case& c : cases) {
        json doc = {{"k", c.array}, {"other", 1}};
        // Taken before packing, which changes doc["k"] in place.
        const std::string plain = plenk::SerializeJson(doc);
        EXPECT_EQ(plenk::PackUnsignedArray(doc["k"]), c.packs) << c.what;
        EXPECT_EQ(plenk::IsPackedArray(doc["k"]), c.packs) << c.what;
        // A refused array must be left untouched, in value and in output.
        if (!c.packs) {
            EXPECT_EQ(plenk::SerializeJson(doc), plain) << c.what;
            EXPECT_EQ(doc["k"], c.array) << c.what;
            continue;
        }
        // The same document, with the array on the line of its key.
        const std::string written = plenk::SerializeJson(doc);
        EXPECT_EQ(json::parse(written), json::parse(plain)) << c.what;
        // The key "other" sorts after "k", so a comma and line end follow the array, as in "k":
        // [0,1,255], for the bytes.
        EXPECT_NE(written.find("\"k\": " + c.array.dump() + ",\r\n"), std::string::npos) << c.what << "\n" << written;
        const json& packed = doc["k"];
        // The size counts entries, not numbers: three pairs give 3. A mismatch stops the test
        // before the loop reads by index.
        ASSERT_EQ(plenk::PackedArraySize(packed), c.array.size()) << c.what;
        // Mixed arrays do not pack, so the first entry tells the shape of all.
        const int group = c.array[0].is_array() ? 2 : 1;
        EXPECT_EQ(plenk::PackedArrayGroup(packed), group) << c.what;
        for (size_t i = 0; i < c.array.size(); ++i)
            for (size_t p = 0; p < size_t(group); ++p)
                EXPECT_EQ(plenk::PackedArrayValue(packed, i, p), (group == 1 ? c.array[i] : c.array[i][p]).get<uint64_t>())
                    << c.what << " " << i;
    }
    // Built straight from memory: the array of numbers.
    const uint16_t pairs[2][2] = {{1, 2}, {300, 0}};
    EXPECT_EQ(plenk::SerializeJson(plenk::PackedUnsignedArray(pairs, 2, 2, 2)), "[[1,2],[300,0]]");
    // A binary value that is not a packed array is written as its bytes.
    EXPECT_EQ(plenk::SerializeJson(json::binary({1, 2})), "[1,2]");
}
