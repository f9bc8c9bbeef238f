// ExFont.json and the fonts registered for the program's run.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/RecordFiles.h"

#include <QFontDatabase>
#include <map>

#include "dui/UIlib.h"
#include "platform/win/FontResources.h"
#include "platform/win/Utf.h"
#include "shell/Fonts.h"

namespace {

// Takes a font from a JSON list through to the skin: ReadExtraFontList fills a name-to-path map,
// RegisterExtraFonts registers what such a map names and records it in a second map, and
// RemoveExtraFonts works from that record. ApplyFontFaceTo is tested apart from these, on the font
// table of a bare paint manager. The file tests work in scratch folders, and this system font
// supplies genuine font bytes.
const char* kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

CDuiString Wide(const testfiles::fs::path& p) { return CDuiString(plenk::FromUtf8(p.string())); }

} // namespace

// The return value says whether the whole list was read, while the map keeps the entries read
// before an error. With b.ttf lacking its path, a.ttf stays and the valid c.ttf after it is not
// taken.
TEST(ExtraFontList, FirstOfANameWinsAndAnErrorKeepsWhatWasRead)
{
    testfiles::ScratchDir dir;
    struct Case {
        const char* what;
        const char* json;
        bool whole;
        std::map<CDuiString, CDuiString> list;
    } cases[] = {
        {"duplicates", R"({"Font":[{"FontName":"a.ttf","FontPath":"one"},{"FontName":"a.ttf","FontPath":"two"},
                                    {"FontName":"b.ttf","FontPath":"three"}]})",
         true, {{L"a.ttf", L"one"}, {L"b.ttf", L"three"}}},
        {"a missing FontPath", R"({"Font":[{"FontName":"a.ttf","FontPath":"one"},{"FontName":"b.ttf"},
                                            {"FontName":"c.ttf","FontPath":"three"}]})",
         false, {{L"a.ttf", L"one"}}},
        {"a number for a name", R"({"Font":[{"FontName":7,"FontPath":"one"}]})", false, {}},
        {"no list", R"({"Fonts":[]})", false, {}},
        {"a broken file", R"({"Font":[{"FontName":"a.ttf",)", false, {}},
    };
    for (const Case& c : cases) {
        testfiles::Put(dir / "ExFont.json", c.json);
        // A fresh map per case, because the file is overwritten in place and entries left from one
        // case would hide a failed read in the next.
        std::map<CDuiString, CDuiString> list;
        EXPECT_EQ(ReadExtraFontList(Wide(dir / "ExFont.json"), list), c.whole) << c.what;
        EXPECT_EQ(list, c.list) << c.what;
    }
    std::map<CDuiString, CDuiString> none;
    EXPECT_FALSE(ReadExtraFontList(Wide(dir / "absent.json"), none));
    EXPECT_TRUE(none.empty());
}

TEST(ExtraFonts, OnlyRealFontFilesRegisterForTheRunAndAreRemovedAgain)
{
    testfiles::ScratchDir dir;
    testfiles::Put(dir / "res" / "Font" / "mine.ttf", testfiles::Bytes(kSystemFont));
    testfiles::Put(dir / "res" / "Font" / "fake.ttf", "not a font");
    testfiles::fs::create_directories(dir / "res" / "Font" / "folder.ttf");
    const std::map<CDuiString, CDuiString> list = {
        {L"mine.ttf", L"res\\Font\\mine.ttf"},   // relative to the program folder
        {L"fake.ttf", L"res/Font/fake.ttf"},
        {L"folder.ttf", L"res/Font/folder.ttf"},
        {L"gone.ttf", L"res/Font/gone.ttf"},
        {L"system.ttf", CDuiString(plenk::FromUtf8(kSystemFont))},
    };
    const int familiesBefore = QFontDatabase::families().size();
    std::map<CDuiString, CDuiString> registered;
    // Two of the five count, mine.ttf and system.ttf: the others are plain text, a folder and a
    // path with nothing there.
    EXPECT_EQ(RegisterExtraFonts(list, Wide(dir.path()), registered), 2);
    EXPECT_EQ(registered.size(), 2u);
    EXPECT_EQ(registered.count(L"./res/Font/mine.ttf"), 1u);
    // The key is built from the list name, not from where the file lies, so a font under
    // /usr/share is still recorded below ./res/Font.
    EXPECT_EQ(registered.count(L"./res/Font/system.ttf"), 1u);
    // Not strictly greater, since the registered files may bring a family the database already
    // has.
    EXPECT_GE(QFontDatabase::families().size(), familiesBefore);

    RemoveExtraFonts(registered);
    EXPECT_TRUE(registered.empty());
    // Zero means there was nothing left to remove, so RemoveExtraFonts had really released the
    // font and not just emptied the map.
    EXPECT_EQ(plenk::RemoveFontResourceW(Wide(dir / "res" / "Font" / "mine.ttf").str()), 0);
    // Nothing was made under res/Font for the registration.
    int files = 0;
    // Adds one for each entry the test did not put there itself; a copied system.ttf would be
    // counted.
    for (const auto& e : testfiles::fs::directory_iterator(dir / "res" / "Font"))
        files += e.path().filename() != "mine.ttf" && e.path().filename() != "fake.ttf" &&
                 e.path().filename() != "folder.ttf";
    EXPECT_EQ(files, 0);
}

TEST(FontFace, GoesOnEveryFontOfTheSkinEvenWhenEmpty)
{
    CPaintManagerUI pm;
    pm.AddFont(0, L"DejaVu Sans", 13, false, false, false);
    pm.AddFont(3, L"DejaVu Sans", 22, true, false, false);
    ApplyFontFaceTo(pm, L"WenQuanYi Micro Hei");
    EXPECT_EQ(pm.GetFontInfo(0)->sFontName, L"WenQuanYi Micro Hei");
    EXPECT_EQ(pm.GetFontInfo(3)->sFontName, L"WenQuanYi Micro Hei");
    EXPECT_EQ(pm.GetFontInfo(3)->iSize, 22);
    // An empty name is written like another one, not taken as a request to keep the present face.
    ApplyFontFaceTo(pm, L"");
    EXPECT_EQ(pm.GetFontInfo(0)->sFontName, L"");
    EXPECT_EQ(pm.GetFontInfo(3)->sFontName, L"");
}
