/*
 * Checks the helpers that split, trim and convert text, using tables of inputs and expected
 * results. Pieces are first turned into standard strings so that whole lists can be compared. The
 * conversion test goes from wide text to UTF-8, on to the ANSI form and back, and expects nothing
 * to be lost on the way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/TextHelpers.h"
#include "platform/win/Utf.h"

namespace {
// Keeps the order and the empty pieces, so one comparison covers count, order and content.
std::vector<std::wstring> Pieces(const CDuiString& text, const CDuiString& sep)
{
    std::vector<std::wstring> out;
    for (const auto& p : SplitString(text, sep))
        out.push_back(p.str());
    return out;
}
} // namespace

TEST(TextHelpers, SplitString)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* sep;
        // One piece more than there are separators: L"a,,b" has two commas and gives three pieces,
        // the middle one empty, and empty text still gives one empty piece.
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"a,b", L",", {L"a", L"b"}},
        {L"a,", L",", {L"a", L""}},
        {L",a", L",", {L"", L"a"}},
        {L"a,,b", L",", {L"a", L"", L"b"}},
        {L"", L",", {L""}},
        {L"abc", L",", {L"abc"}},
        {L" a , b ", L",", {L" a ", L" b "}},                  // pieces are not trimmed
        {L"a;;b;;;c", L";;", {L"a", L"b", L";c"}},             // both characters consumed
        {L"xAyaz", L"a", {L"xAy", L"z"}},                      // case-sensitive
        {L"\u9f20\u6807,\u0645\u0627\u0648\u0633,\U0001F5B1", L",", {L"\u9f20\u6807", L"\u0645\u0627\u0648\u0633", L"\U0001F5B1"}},
        {L"a,b", L"", {L"a,b"}},                               // an empty separator cannot loop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plenk::ToUtf8(c.text));
        EXPECT_EQ(Pieces(c.text, c.sep), c.pieces);
    }
}

TEST(TextHelpers, TrimOnlySpaces)
{
    // Only the ends are trimmed: "  a b  " becomes "a b" with its inner blank kept.
    struct Case {
        const wchar_t* text;
        const wchar_t* left;
        const wchar_t* right;
        const wchar_t* both;
    } cases[] = {
        {L"   ", L"", L"", L""},
        {L"", L"", L"", L""},
        {L"\tx", L"\tx", L"\tx", L"\tx"},                      // only U+0020 is a blank
        {L"  a b  ", L"a b  ", L"  a b", L"a b"},
        {L" \u3000x\u3000 ", L"\u3000x\u3000 ", L" \u3000x\u3000", L"\u3000x\u3000"},
        // Text outside any single-byte code page survives untouched, also in the middle.
        {L"  \u5b8f \u0627\u0644\u0641\u0623\u0631\u0629 \U0001F600  ", L"\u5b8f \u0627\u0644\u0641\u0623\u0631\u0629 \U0001F600  ",
         L"  \u5b8f \u0627\u0644\u0641\u0623\u0631\u0629 \U0001F600", L"\u5b8f \u0627\u0644\u0641\u0623\u0631\u0629 \U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plenk::ToUtf8(c.text));
        EXPECT_EQ(TrimLeftSpaces(c.text), c.left);
        EXPECT_EQ(TrimRightSpaces(c.text), c.right);
        EXPECT_EQ(TrimSpaces(c.text), c.both);
    }
}

TEST(TextHelpers, ConversionsAreLossless)
{
    // The samples need one to four bytes per character in UTF-8, so a conversion that handles only
    // short sequences shows up.
    const std::wstring texts[] = {L"", L"plain", L"\u00e9t\u00e9", L"\u9f20\u6807\u5b8f", L"\u0645\u0627\u0648\u0633",
                                  L"\U0001F600\U0001F5B1"};
    for (const auto& t : texts) {
        SCOPED_TRACE(plenk::ToUtf8(t));
        const std::string utf8 = WideToUtf8(t.c_str());
        EXPECT_EQ(plenk::FromUtf8(utf8), t);
        const std::string ansi = Utf8ToAnsi(utf8.c_str());
        EXPECT_EQ(AnsiToUtf8(ansi.c_str()), utf8);
        // The ANSI form is expected to be UTF-8 as well, so the bytes must be equal and not merely
        // survive the way back.
        EXPECT_EQ(ansi, utf8);
    }
    EXPECT_EQ(Utf8ToAnsi("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(WideToUtf8(L""), "");
    // A null pointer counts as empty text.
    EXPECT_EQ(WideToUtf8(nullptr), "");
    EXPECT_EQ(Utf8ToAnsi(nullptr), "");
    // Malformed UTF-8 (a lone continuation byte, a cut sequence) becomes U+FFFD.
    EXPECT_EQ(Utf8ToAnsi("a\x80" "b\xE4\xB8"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(AnsiToUtf8("\xFF"), "\xEF\xBF\xBD");
}
