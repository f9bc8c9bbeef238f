/*
 * Checks reading and writing of INI files through the profile functions and through
 * ProfileDocument, using real files in a scratch folder. A test usually puts exact bytes on disk,
 * calls the functions with a backslash path, and compares either the values read back or the raw
 * bytes of the file. The profile functions share parses kept between calls, so the tests about
 * that cache move the clock and the file times to decide when a parse may be kept. A
 * ProfileDocument instead answers from the one reading made when it was built.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Ini.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own and small helpers around it. Helpers that touch the
// disk take names relative to that folder, while Read takes the finished wide path from Path.
class IniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep runs going on at the same time out of each other's
        // folders; the removal below clears what an earlier run with the same id may have left.
        dir_ = fs::temp_directory_path() / ("plenk-ini-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        // Gives back the rights on the top folder only, so a test that locks a subfolder has to
        // unlock it itself. The error_code forms keep a failed clean-up from throwing.
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    // A path text as the program writes it (backslashes).
    std::wstring Path(const std::string& name) const
    {
        std::wstring p = plenk::FromUtf8((dir_ / name).string());
        for (auto& c : p)
            if (c == L'/')
                c = L'\\';
        return p;
    }
    void Put(const std::string& name, const std::string& bytes) const
    {
        // A failed ASSERT here leaves only Put, not the test that called it. The write replaces
        // the file through a rename, so a test that needs a change in place has to write with a
        // stream instead.
        ASSERT_TRUE(plenk::WriteFileAtomic((dir_ / name).string(), bytes));
    }
    std::string Get(const std::string& name) const
    {
        std::string out;
        plenk::ReadFileBytes((dir_ / name).string(), out);
        return out;
    }
    std::wstring Read(const wchar_t* section, const wchar_t* key, const std::wstring& file, DWORD size = MAX_PATH)
    {
        // The one extra element keeps buf[n] inside the vector even if the call returned size
        // itself. The '#' filling makes sure that a terminator found there was written by the
        // call.
        std::vector<wchar_t> buf(size + 1, L'#');
        DWORD n = GetPrivateProfileStringW(section, key, L"", buf.data(), size, file.c_str());
        EXPECT_EQ(buf[n], L'\0');
        return std::wstring(buf.data(), n);
    }

    fs::path dir_;
};

// Several tests depend on the exact text: the first section has ten key lines, "Dpi" and "dpi" are
// the same key given twice, and [base] repeats [Base]. A change here also changes the line count
// and indexes in ListsSectionsKeysAndSectionLines and the bytes expected in
// WriteKeepsEverythingElse.
const char* const kSample =
    "; settings of the mouse\r\n"
    "[Base]\r\n"
    "Name = Plenk M1 \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Dpi=800\r\n"
    "dpi=1600\r\n"
    "Blank=\r\n"
    "Lead=   -42abc\r\n"
    "Plus=+7\r\n"
    "Word=abc\r\n"
    "Big=99999999999\r\n"
    "\r\n"
    "[base]\r\n"
    "Dpi=3200\r\n"
    "Extra=1\r\n"
    "[Chip3]\r\n"
    "Lod=2\r\n";

} // namespace

TEST_F(IniTest, ReadsValuesLikeThePlatform)
{
    Put("a.ini", kSample);
    const std::wstring f = Path("a.ini");
    // The default of 5 tells two cases apart: a key that is absent or blank gives 5, while one
    // that is present but does not start with a number gives 0. A number too large for an int
    // stops at the largest int.
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* text;
        int number; // GetPrivateProfileIntW with default 5
    } cases[] = {
        {L"BASE", L"name", L"Plenk M1", 0},        // names without case, value trimmed
        {L"Base", L"Quoted", L"  spaced  ", 0},    // one pair of quotes stripped, inside kept
        {L"Base", L"Single", L"x", 0},
        {L"Base", L"DPI", L"800", 800},            // first of duplicate keys wins
        {L"base", L"Extra", L"", 5},               // first of duplicate sections wins
        {L"Base", L"Blank", L"", 5},               // empty value reads as the default number
        {L"Base", L"Lead", L"-42abc", -42},        // blanks, sign, digits, then stop
        {L"Base", L"Plus", L"+7", 7},
        {L"Base", L"Word", L"abc", 0},             // present but no number
        {L"Base", L"Big", L"99999999999", 2147483647},
        {L"Base", L"Missing", L"", 5},
        {L"Nope", L"Dpi", L"", 5},
        {L" chip3 ", L" LOD ", L"2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plenk::ToUtf8(std::wstring(c.section) + L"/" + c.key));
        EXPECT_EQ(Read(c.section, c.key, f), c.text);
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(c.section, c.key, 5, f.c_str())), c.number);
    }
    wchar_t buf[32];
    // Defaults lose their trailing blanks as well: of the ten characters given, eight come back.
    EXPECT_EQ(GetPrivateProfileStringW(L"Base", L"Missing", L"fallback  ", buf, 32, f.c_str()), 8u);
    EXPECT_STREQ(buf, L"fallback");
}

TEST_F(IniTest, ListsSectionsKeysAndSectionLines)
{
    Put("a.ini", kSample);
    const std::wstring f = Path("a.ini");
    wchar_t buf[512];
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 512, f.c_str());
    // The second [base] is not listed again, since names are compared without case and the first
    // spelling stands.
    EXPECT_EQ(plenk::SplitProfileList(buf, n), (std::vector<std::wstring>{L"Base", L"Chip3"}));
    EXPECT_EQ(buf[n], L'\0');
    n = GetPrivateProfileStringW(L"chip3", nullptr, L"", buf, 512, f.c_str());
    EXPECT_EQ(plenk::SplitProfileList(buf, n), (std::vector<std::wstring>{L"Lod"}));
    EXPECT_EQ(buf[n], L'\0');

    // Unlike a lookup, the section listing keeps both Dpi lines and the quotes around a value;
    // only the blanks around name and value go. The lines of the second [base] are not part of it.
    n = GetPrivateProfileSectionW(L"BASE", buf, 512, f.c_str());
    auto lines = plenk::SplitProfileList(buf, n);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], L"Name=Plenk M1");
    EXPECT_EQ(lines[1], L"Quoted=\"  spaced  \"");
    EXPECT_EQ(lines[4], L"dpi=1600");
    EXPECT_EQ(buf[n], L'\0');

    // Too small: the last string is cut and the list still ends in two terminators.
    wchar_t small[8];
    n = GetPrivateProfileStringW(nullptr, nullptr, L"", small, 8, f.c_str());
    // Two of the eight places are kept for the terminators, which leaves six: the four letters of
    // "Base", its terminator and the "C" of "Chip3".
    EXPECT_EQ(n, 6u);
    EXPECT_STREQ(small, L"Base");
    EXPECT_STREQ(small + 5, L"C");
    EXPECT_EQ(small[6], L'\0');
    EXPECT_EQ(small[7], L'\0');
}

// The same settings in every encoding and with every kind of line end read the same: headers
// with blanks around them or without ']', keys before any section, a second section of a name,
// a key given twice, and a last line with or without its line end.
TEST_F(IniTest, ReadsAreTheSameInEveryEncodingAndWithEveryLineEnd)
{
    const std::vector<std::wstring> lines = {
        L"Orphan=before any section", L" [ First ] ", L"A=1", L"a=2", L"; A=comment", L"B = two words ",
        L"[Unclosed", L"C=3", L"", L"[first]", L"A=9", L"D=4", L"\t[Last]", L"E=5",
    };
    // Writes the little-endian byte order mark and then each unit with its low byte first, so 'A'
    // becomes 41 00. ToUtf16Units is needed because wchar_t is wider than 16 bits on this
    // platform.
    auto utf16 = [](const std::wstring& text) {
        std::string out = "\xFF\xFE";
        for (uint16_t u : plenk::ToUtf16Units(text)) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        }
        return out;
    };
    auto join = [&](const std::wstring& eol, bool endLast) {
        std::wstring text;
        for (size_t i = 0; i < lines.size(); ++i)
            text += lines[i] + (i + 1 < lines.size() || endLast ? eol : L"");
        return text;
    };
    const struct Variant {
        const char* name;
        std::string bytes;
    } variants[] = {
        {"UTF-8, LF", plenk::ToUtf8(join(L"\n", true))},
        {"UTF-8, CR LF, no end on the last line", plenk::ToUtf8(join(L"\r\n", false))},
        {"UTF-8 with BOM, CR LF", "\xEF\xBB\xBF" + plenk::ToUtf8(join(L"\r\n", true))},
        {"UTF-16, CR LF", utf16(join(L"\r\n", true))},
        {"UTF-16, LF, no end on the last line", utf16(join(L"\n", false))},
    };
    // D stands only in the second [first], which lookups do not reach, and a line that starts with
    // a semicolon is not a key even when its whole name is asked for.
    const struct Lookup {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value; // the default "-" when absent
    } lookups[] = {
        {L"First", L"A", L"1"},        {L"FIRST", L"a", L"1"},     {L"first", L"B", L"two words"},
        {L"First", L"D", L"-"},        {L"Unclosed", L"C", L"3"},  {L"Last", L"E", L"5"},
        {L"", L"Orphan", L"-"},        {L"First", L"; A", L"-"},   {L"Missing", L"A", L"-"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        Put("v.ini", v.bytes);
        const std::wstring f = Path("v.ini");
        // Built before the write further down, and read only before it: a document would not show
        // the new key.
        const plenk::ProfileDocument doc(f.c_str());
        for (const Lookup& l : lookups) {
            SCOPED_TRACE(plenk::ToUtf8(std::wstring(l.section) + L"/" + l.key));
            // Read passes an empty default, so "-" turns into an empty text here. The document
            // gets "-" as its default below, which proves that the key is absent and not just
            // blank.
            EXPECT_EQ(Read(l.section, l.key, f), l.value == std::wstring(L"-") ? L"" : l.value);
            wchar_t buf[64];
            doc.GetString(l.section, l.key, L"-", buf, 64);
            EXPECT_EQ(std::wstring(buf), l.value);
        }
        wchar_t buf[512];
        DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 512, f.c_str());
        EXPECT_EQ(plenk::SplitProfileList(buf, n), (std::vector<std::wstring>{L"First", L"Unclosed", L"Last"}));
        n = GetPrivateProfileStringW(L"first", nullptr, L"", buf, 512, f.c_str());
        EXPECT_EQ(plenk::SplitProfileList(buf, n), (std::vector<std::wstring>{L"A", L"B"}));
        // Both A lines appear here although the key list above names A once; the comment line is
        // dropped.
        EXPECT_EQ(plenk::ReadProfileSection(L"First", f.c_str()), (std::vector<std::wstring>{L"A=1", L"a=2", L"B=two words"}));
        EXPECT_EQ(plenk::ReadProfileSection(L"Last", f.c_str()), (std::vector<std::wstring>{L"E=5"}));
        // A write keeps the file's encoding and the reads see it.
        ASSERT_TRUE(WritePrivateProfileStringW(L"Last", L"F", L"6", f.c_str()));
        EXPECT_EQ(Read(L"Last", L"F", f), L"6");
        EXPECT_EQ(Read(L"First", L"A", f), L"1");
        // Compares two yes-or-no answers: a file that began with the UTF-16 mark must still have
        // it, and one that did not must not have gained it.
        EXPECT_EQ(Get("v.ini").substr(0, 2) == "\xFF\xFE", v.bytes.substr(0, 2) == "\xFF\xFE");
    }
    // A header on the last line, without a line end, opens an empty section.
    Put("tail.ini", "[A]\nk=1\n[Tail]");
    EXPECT_EQ(plenk::ReadProfileSection(L"Tail", Path("tail.ini").c_str()), std::vector<std::wstring>{});
    wchar_t buf[64];
    const DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 64, Path("tail.ini").c_str());
    EXPECT_EQ(plenk::SplitProfileList(buf, n), (std::vector<std::wstring>{L"A", L"Tail"}));
    EXPECT_EQ(Read(L"A", L"k", Path("tail.ini")), L"1");
}

TEST_F(IniTest, ListsFitAnyBufferSize)
{
    Put("a.ini", "[Alpha]\r\nabcd=1\r\nx=2\r\nlonger=3\r\n[B]\r\n[Gamma]\r\n");
    const std::wstring f = Path("a.ini");
    const std::vector<std::wstring> sections{L"Alpha", L"B", L"Gamma"};
    const std::vector<std::wstring> lines{L"abcd=1", L"x=2", L"longer=3"};
    // The full section list needs 15 places (6 + 2 + 6 and the last terminator) and the full line
    // list 21 (7 + 4 + 9 and 1). Sizes 1 to 29 therefore cut both lists at all their positions and
    // also leave them room to spare.
    for (DWORD size = 1; size < 30; ++size) {
        SCOPED_TRACE(size);
        for (int which = 0; which < 2; ++which) {
            const auto& full = which == 0 ? sections : lines;
            // Eight guard elements follow the size told to the call; the loop below finds out
            // whether one of them was overwritten.
            std::vector<wchar_t> buf(size + 8, L'#');
            DWORD n = which == 0 ? GetPrivateProfileStringW(nullptr, nullptr, L"", buf.data(), size, f.c_str())
                                 : GetPrivateProfileSectionW(L"alpha", buf.data(), size, f.c_str());
            for (DWORD i = size; i < buf.size(); ++i)
                ASSERT_EQ(buf[i], L'#') << "written past the buffer";
            ASSERT_LT(n, size);
            // Ends in two terminators: the last string's and the list's.
            EXPECT_EQ(buf[n], L'\0');
            if (n > 0) {
                // Two endings are valid. Either n stands just behind the terminator of a string,
                // and buf[n] closes the list, or n stands on the terminator of the last string and
                // the one after it closes the list. With n at 0 there is no string to check, as
                // must happen for a size of 1.
                EXPECT_TRUE(buf[n - 1] == L'\0' || (n + 1 < size && buf[n + 1] == L'\0'));
            }
            // What fits is the start of the full list; only the last string may be cut.
            auto got = plenk::SplitProfileList(buf.data(), n);
            ASSERT_LE(got.size(), full.size());
            for (size_t i = 0; i < got.size(); ++i) {
                if (i + 1 < got.size())
                    EXPECT_EQ(got[i], full[i]);
                else
                    EXPECT_EQ(full[i].compare(0, got[i].size(), got[i]), 0);
            }
        }
    }
}

TEST_F(IniTest, MissingFileReadsEmpty)
{
    const std::wstring f = Path("none.ini");
    // The first places are filled so that the two terminators checked below must come from the
    // call: an empty list also ends in two.
    wchar_t buf[8] = {L'x', L'x', L'x'};
    EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 8, f.c_str()), 0u);
    EXPECT_EQ(buf[0], L'\0');
    EXPECT_EQ(buf[1], L'\0');
    EXPECT_EQ(GetPrivateProfileSectionW(L"A", buf, 8, f.c_str()), 0u);
    EXPECT_EQ(Read(L"A", L"B", f), L"");
    // The function returns an unsigned number, so a default of -3 comes back as 4294967293; a
    // caller has to cast it back to int.
    EXPECT_EQ(GetPrivateProfileIntW(L"A", L"B", -3, f.c_str()), static_cast<UINT>(-3));
    // Deleting from a file that does not exist succeeds without creating it.
    EXPECT_TRUE(WritePrivateProfileStringW(L"A", nullptr, nullptr, f.c_str()));
    EXPECT_FALSE(fs::exists(dir_ / "none.ini"));
}

TEST_F(IniTest, LongValueIsCutToTheBuffer)
{
    const std::wstring f = Path("long.ini");
    const std::wstring value(300, L'\u4e2d');
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"K", value.c_str(), f.c_str()));
    // Read passes MAX_PATH, which is 260, so 259 characters and the terminator fit. Sizes count
    // characters, not bytes: each of these takes three bytes in the UTF-8 file.
    EXPECT_EQ(Read(L"S", L"K", f), value.substr(0, 259));
    EXPECT_EQ(Read(L"S", L"K", f, 1024), value);
}

TEST_F(IniTest, WriteKeepsEverythingElse)
{
    Put("a.ini", kSample);
    const std::wstring f = Path("a.ini");
    // The first matching line, Dpi=800, is the one changed, and it keeps the spelling of the file
    // rather than the DPI passed here. The dpi=1600 below it stays.
    ASSERT_TRUE(WritePrivateProfileStringW(L"BASE", L"DPI", L"400", f.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Chip3", L"New", L"1", f.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Fresh", L"Key", L"v", f.c_str()));
    std::string expected = kSample;
    expected.replace(expected.find("Dpi=800"), 7, "Dpi=400");
    // New lands at the end of [Chip3], which is also the end of the file, so the new section
    // follows it directly.
    expected += "New=1\r\n[Fresh]\r\nKey=v\r\n";
    EXPECT_EQ(Get("a.ini"), expected);

    // Deleting a key removes its lines from the first section; deleting a section removes all
    // sections of that name.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Base", L"dpi", nullptr, f.c_str()));
    // Empty although [base] still holds Dpi=3200: the lookup stops at the first section of the
    // name, even when the key is gone from it.
    EXPECT_EQ(Read(L"Base", L"Dpi", f), L"");
    EXPECT_EQ(Get("a.ini").find("dpi=1600"), std::string::npos);
    EXPECT_NE(Get("a.ini").find("Dpi=3200"), std::string::npos);
    ASSERT_TRUE(WritePrivateProfileStringW(L"base", nullptr, nullptr, f.c_str()));
    EXPECT_EQ(Get("a.ini"), "; settings of the mouse\r\n[Chip3]\r\nLod=2\r\nNew=1\r\n[Fresh]\r\nKey=v\r\n");
}

TEST_F(IniTest, WriteKeepsEncodingAndLineEnds)
{
    // In mixed.ini two of the three line ends are LF, so LF is used for the new line and the CR LF
    // after A=1 is changed too. In noeol.ini the last line first gets the line end it lacked, or
    // the new key would be glued to its value.
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"lf.ini", "[S]\nA=1\n", "[S]\nA=1\nB=\xe4\xb8\xad\n"},
        {"bom.ini", "\xEF\xBB\xBF[S]\r\nA=1\r\n", "\xEF\xBB\xBF[S]\r\nA=1\r\nB=\xe4\xb8\xad\r\n"},
        {"new.ini", "", "[S]\r\nB=\xe4\xb8\xad\r\n"},
        {"mixed.ini", "[S]\nA=1\r\nC=3\n", "[S]\nA=1\nC=3\nB=\xe4\xb8\xad\n"},  // the usual line end wins
        {"noeol.ini", "[S]\r\nA=1", "[S]\r\nA=1\r\nB=\xe4\xb8\xad\r\n"},
        // A line that is not valid UTF-8 is left byte for byte.
        {"legacy.ini", "[S]\r\nOld=\xB0\xA1\r\n", "[S]\r\nOld=\xB0\xA1\r\nB=\xe4\xb8\xad\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text before means that no file is put there at all, so new.ini is created by
        // the write: UTF-8 without a mark and with CR LF.
        if (!c.before.empty())
            Put(c.name, c.before);
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"B", L"\u4e2d", Path(c.name).c_str()));
        EXPECT_EQ(Get(c.name), c.after);
        EXPECT_EQ(Read(L"s", L"b", Path(c.name)), L"\u4e2d");
    }
}

TEST_F(IniTest, Utf16FileRoundTrips)
{
    std::wstring text = L"[Lang]\r\nTitle=\u9f20\u6807\r\n";
    std::string bytes = "\xFF\xFE";
    for (uint16_t u : plenk::ToUtf16Units(text)) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    Put("u16.ini", bytes);
    const std::wstring f = Path("u16.ini");
    EXPECT_EQ(Read(L"LANG", L"title", f), L"\u9f20\u6807");
    ASSERT_TRUE(WritePrivateProfileStringW(L"Lang", L"Emoji", L"\U0001F600", f.c_str()));
    std::string after = Get("u16.ini");
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.substr(0, bytes.size()), bytes);
    // U+1F600 lies outside the 16-bit range and becomes the pair D83D DE00, stored as 3D D8 00 DE.
    // The length is given because the text holds zero bytes: six units for "Emoji=", two for the
    // pair and two for the line end make 20 bytes.
    EXPECT_EQ(after.substr(bytes.size()), std::string("E\0m\0o\0j\0i\0=\0\x3D\xD8\x00\xDE\r\0\n\0", 20));
    EXPECT_EQ(Read(L"Lang", L"Emoji", f), L"\U0001F600");
    EXPECT_EQ(Read(L"Lang", L"Title", f), L"\u9f20\u6807");
}

// The 25 bytes are 2 for the mark, 22 for eleven whole units and the single odd one. The literal
// is split before the digit 1, as \01 would be read as one octal character.
TEST_F(IniTest, Utf16FileCutAfterAnOddByteStaysAligned)
{
    // "[S]\r\nA=1\r\nB" and the first byte of a unit.
    const std::string bytes("\xFF\xFE[\0S\0]\0\r\0\n\0A\0=\0" "1\0\r\0\n\0B\0x", 25);
    Put("cut.ini", bytes);
    const std::wstring f = Path("cut.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"C", L"2", f.c_str()));
    // New text added straight after the odd byte would have the halves of its units swapped over,
    // and C could not be found again.
    EXPECT_EQ(Get("cut.ini").size() % 2, 0u);
    EXPECT_EQ(Read(L"S", L"A", f), L"1");
    EXPECT_EQ(Read(L"S", L"C", f), L"2");
}

TEST_F(IniTest, RefusesWritesThatWouldChangeTheStructure)
{
    Put("a.ini", "[S]\r\nA=1\r\n");
    const std::wstring f = Path("a.ini");
    // Written as it stands, this value would add a section of its own to the file. The key "A=B"
    // would read back as key A, and the "]" in "S]x" would end the header early.
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"A", L"1\r\n[Evil]\r\nX=2", f.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"A=B", L"1", f.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(L"S]x", L"A", L"1", f.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"A", L"1", f.c_str()));
    EXPECT_EQ(Get("a.ini"), "[S]\r\nA=1\r\n");
}

TEST_F(IniTest, ConcurrentWritersLoseNothing)
{
    // One file under three spellings shares one lock.
    fs::create_directories(dir_ / "sub");
    // The folder "sub" has to exist for the third spelling, since the system looks it up before it
    // goes back through "..".
    const std::wstring spellings[] = {Path("shared.ini"), plenk::FromUtf8((dir_ / "shared.ini").string()),
                                      Path("sub\\..\\.\\shared.ini")};
    const std::wstring f = spellings[0];
    constexpr int kThreads = 4;
    constexpr int kKeys = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::wstring key = L"T" + std::to_wstring(t) + L"K" + std::to_wstring(k);
                // A write reads the whole file, changes it and replaces it, so two that overlapped
                // without a common lock would lose one key. The index makes the threads use
                // different spellings at the same step: at k = 0 thread 0 takes the first and
                // thread 1 the second.
                WritePrivateProfileStringW(L"S", key.c_str(), std::to_wstring(t * 1000 + k).c_str(),
                                           spellings[(t + k) % 3].c_str());
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k) {
            std::wstring key = L"T" + std::to_wstring(t) + L"K" + std::to_wstring(k);
            // The values differ for all 160 keys, for example 2007 for T2K7, so a mixed-up value
            // shows as well as a lost one, which reads as -1.
            EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(L"S", key.c_str(), -1, f.c_str())), t * 1000 + k);
        }
}

TEST_F(IniTest, FailedWriteKeepsTheOldFile)
{
    const std::string old = "; keep me\r\n[S]\r\nA=1\r\n";
    // A full disk: the file-size limit stops the temporary file half-way.
    Put("full.ini", old);
    {
        // By default SIGXFSZ ends the process when a write passes the file-size limit. Ignored, it
        // lets the write fail with an error that the code under test can handle.
        struct sigaction ignore {}, before {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &before);
        struct rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit tight = saved;
        // The old file has 21 bytes and the new text would have 225, so the limit of 64 strikes in
        // the middle. Only the soft limit is lowered, because an ordinary user could not raise the
        // hard one again.
        tight.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &tight);
        const std::wstring big(200, L'x');
        BOOL ok = WritePrivateProfileStringW(L"S", L"B", big.c_str(), Path("full.ini").c_str());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::sigaction(SIGXFSZ, &before, nullptr);
        // Checked only after the limit is lifted, since the limit holds for all files this process
        // writes, including a log of the test output.
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(Get("full.ini"), old);
    // A folder that does not exist.
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"A", L"2", Path("no/such/a.ini").c_str()));
    EXPECT_FALSE(fs::exists(dir_ / "no"));
    // A read-only folder (root ignores folder permissions).
    fs::create_directories(dir_ / "ro");
    Put("ro/a.ini", old);
    if (::geteuid() != 0) {
        // Reading and entering stay allowed, so the old file can still be read and it is the
        // creation of the temporary file that fails.
        fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"A", L"2", Path("ro/a.ini").c_str()));
        EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"B", L"2", Path("ro/new.ini").c_str()));
        // Needed for the clean-up: TearDown gives back the rights of the top folder only and could
        // not empty this one.
        fs::permissions(dir_ / "ro", fs::perms::owner_all);
    }
    EXPECT_EQ(Get("ro/a.ini"), old);
    // No temporary file is left behind anywhere.
    for (const auto& e : fs::recursive_directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

namespace {

// Gives a file change times well in the past, so that the INI layer keeps its parse.
void Settle(const fs::path& p)
{
    // These are the access and modification times. The change time cannot be set this way and
    // becomes the moment of the call, so tests that need a kept parse also move the clock with
    // ClockAnHourAhead.
    struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), old, 0);
}

// A clock an hour ahead: every change made now has settled for the INI layer, which keeps the
// parse of a file whose last change lies more than a few seconds back.
struct ClockAnHourAhead {
    plenk::FakeClock clock;
    // Declared after the clock it refers to: members are destroyed in reverse order, so the scope
    // ends while the clock still exists.
    plenk::ScopedClock scope{clock};
    ClockAnHourAhead() { clock.SetUtcMs(static_cast<uint64_t>(::time(nullptr) + 3600) * 1000); }
};

TEST_F(IniTest, AKeptParseFollowsEveryChangeOfTheFile)
{
    ClockAnHourAhead ahead;
    const std::wstring f = Path("kept.ini");
    struct Change {
        const char* what;
        std::function<void()> apply;
        const wchar_t* value;
    };
    // The order matters, as each change starts from the file and the kept parse that the one
    // before it left behind.
    const Change changes[] = {
        {"first read", [] {}, L"1"},
        {"replaced through a rename", [&] { Put("kept.ini", "[S]\r\nA=2\r\n"); }, L"2"},
        {"rewritten in place, same size, old times put back",
         [&] {
             // The stream is a temporary object, closed at the end of this statement, so the bytes
             // are on their way before Settle sets the times. Size, file identity and, to within
             // moments, modification time stay as they were; a cache that compared only these
             // would still answer 2.
             std::ofstream(dir_ / "kept.ini", std::ios::binary | std::ios::trunc) << "[S]\r\nA=3\r\n";
             Settle(dir_ / "kept.ini");
         },
         L"3"},
        {"written through the INI layer", [&] { WritePrivateProfileStringW(L"S", L"A", L"4", f.c_str()); }, L"4"},
        {"removed", [&] { fs::remove(dir_ / "kept.ini"); }, L""},
    };
    Put("kept.ini", "[S]\r\nA=1\r\n");
    for (const Change& c : changes) {
        c.apply();
        if (fs::exists(dir_ / "kept.ini"))
            Settle(dir_ / "kept.ini");
        // The first read has to notice the change; the second, with the names in another case, has
        // to give the same answer when nothing has changed since.
        EXPECT_EQ(Read(L"S", L"A", f), c.value) << c.what;
        EXPECT_EQ(Read(L"s", L"a", f), c.value) << c.what << " (read again from the kept parse)";
    }
}

TEST_F(IniTest, AFileDatedInTheFutureIsParsedOnce)
{
    // Copied from a machine whose clock is ahead: its modification time lies in the future,
    // its change time (set by the copy) does not. Each of its keys read in turn must not parse
    // the whole file again.
    ClockAnHourAhead ahead;
    // With 240 characters a value, the file comes to about 740 KB, large enough for a parse at
    // every read to stand out in the time measured below.
    constexpr int kKeys = 3000;
    std::string text = "[Macros]\r\n";
    for (int i = 0; i < kKeys; ++i)
        text += std::to_string(i) + "=" + std::string(240, char('0' + i % 10)) + "\r\n";
    Put("future.ini", text);
    // Thirty days is also well ahead of the clock that was moved by an hour, so the modification
    // time is in the future for the INI layer too.
    const time_t later = ::time(nullptr) + 30 * 24 * 3600;
    struct timespec future[2] = {{later, 0}, {later, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "future.ini").c_str(), future, 0), 0);
    const std::wstring f = Path("future.ini");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kKeys; ++i)
        ASSERT_EQ(Read(L"Macros", std::to_wstring(i).c_str(), f, 300), std::wstring(240, wchar_t(L'0' + i % 10)));
    // Parsed once, not once a read (which took some 16 s here).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(IniTest, ADocumentReadsItsFileOnceAndAnswersAsTheFileReadsDo)
{
    // Written just now, so the shared cache parses it again at every read; a loader's document
    // answers every key from one reading.
    Put("doc.ini", kSample);
    const std::wstring f = Path("doc.ini");
    const plenk::ProfileDocument doc(f.c_str());
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* def;
    } cases[] = {
        {L"BASE", L"name", L""}, {L"Base", L"Quoted", L""},   {L"Base", L"DPI", L""},      {L"base", L"Extra", L"d "},
        {L"Base", L"Blank", L"d"}, {L"Base", L"Lead", L""},   {L"Base", L"Big", L""},      {L"Nope", L"Dpi", L"fallback  "},
        {L" chip3 ", L" LOD ", L""}, {L"Base", L"Missing", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plenk::ToUtf8(std::wstring(c.section) + L"/" + c.key));
        wchar_t fromFile[64];
        wchar_t fromDoc[64];
        // The profile function serves as the yardstick: the document has to return the same
        // length, text and number, with defaults trimmed alike, for example "d " to "d".
        const DWORD n = GetPrivateProfileStringW(c.section, c.key, c.def, fromFile, 64, f.c_str());
        EXPECT_EQ(doc.GetString(c.section, c.key, c.def, fromDoc, 64), n);
        EXPECT_EQ(std::wstring(fromDoc), std::wstring(fromFile));
        EXPECT_EQ(doc.GetInt(c.section, c.key, 5), GetPrivateProfileIntW(c.section, c.key, 5, f.c_str()));
    }
    wchar_t cut[4];
    // Four places hold three characters and the terminator, and the length returned is that of the
    // cut text.
    EXPECT_EQ(doc.GetString(L"Base", L"Name", L"", cut, 4), 3u);
    EXPECT_STREQ(cut, L"Ple");

    // Changed on disk after the document read it: the document keeps what it read.
    std::ofstream(dir_ / "doc.ini", std::ios::binary | std::ios::trunc) << "[Base]\r\nDpi=400\r\n";
    // Three views of one changed file: the old document still says 800, while the profile function
    // and a document built now say 400.
    EXPECT_EQ(doc.GetInt(L"Base", L"Dpi", 0), 800u);
    EXPECT_EQ(GetPrivateProfileIntW(L"Base", L"Dpi", 0, f.c_str()), 400u);
    EXPECT_EQ(plenk::ProfileDocument(f.c_str()).GetInt(L"Base", L"Dpi", 0), 400u);

    // Without a file every read gives its default.
    const plenk::ProfileDocument none(Path("missing.ini").c_str());
    wchar_t buf[16];
    EXPECT_EQ(none.GetString(L"Base", L"Dpi", L"7 ", buf, 16), 1u);
    EXPECT_STREQ(buf, L"7");
    EXPECT_EQ(none.GetInt(L"Base", L"Dpi", -3), static_cast<UINT>(-3));
}

TEST_F(IniTest, FilesThatCannotBeUsedReadEmptyAreNeverWrittenAndAreNoted)
{
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // The large file is ten bytes over the limit and has its key at the very start, so a reader
    // that merely stopped at the limit would find A=1 instead of nothing.
    const Case cases[] = {
        {"larger than the limit",
         [&] { Put("bad.ini", "[S]\r\nA=1\r\n" + std::string(plenk::kMaxIniFileBytes, ';')); }},
        // Root reads any file, so a folder stands in for one that cannot be read.
        {"a folder in place of the file", [&] { fs::create_directories(dir_ / "bad.ini"); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_ / "bad.ini");
        c.make();
        const std::string before = fs::is_regular_file(dir_ / "bad.ini") ? Get("bad.ini") : std::string();
        // Empties the list of noted problems, so that the count below belongs to this case alone.
        // Both cases use the same path.
        plenk::TakeFileProblems();
        const std::wstring f = Path("bad.ini");
        EXPECT_EQ(Read(L"S", L"A", f), L"") << c.what;
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(L"S", L"A", 7, f.c_str())), 7) << c.what;
        EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"A", L"2", f.c_str())) << c.what;
        if (!before.empty()) {
            EXPECT_EQ(Get("bad.ini"), before) << c.what;
        }
        const std::vector<std::string> problems = plenk::TakeFileProblems();
        // Two reads and a write have run into the same file by now, yet it is noted once.
        ASSERT_EQ(problems.size(), 1u) << c.what;
        EXPECT_NE(problems[0].find((dir_ / "bad.ini").string()), std::string::npos) << problems[0];
    }
}

} // namespace
