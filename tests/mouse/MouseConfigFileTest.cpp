/*
 * Checks how a MouseConfigRecord travels between memory and MouseConfig.json. Most tests start
 * from a shipped example document or a small hand-written one, load it through FromJson or
 * LoadMouseConfig, then look at the record's fields, at the saved bytes, or at both.
 * LoadMouseConfig takes a model folder and reads Config/MouseConfig.json below it, while
 * SaveMouseConfig takes the path of the file itself. A record has to be filled by a load before
 * its maps may be indexed or it may be saved. Debug captures are set up ahead of the load whose
 * messages they check.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/RecordFiles.h"
#include "device/records/MouseConfigRecord.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"

using nlohmann::json;
using testfiles::Bytes;
using testfiles::Put;
using testfiles::ScratchDir;

namespace {

// The shape the pages and the encoder index without checks.
void ExpectFullShape(const MouseConfigRecord& r)
{
    // A failed ASSERT leaves just this helper; the calling test goes on to its own indexing.
    ASSERT_EQ(r.buttonMaps.size(), 4u);
    for (const auto& map : r.buttonMaps) {
        // The size and the 20 names together rule out a stray key: one unknown button name would
        // make 21 entries or push out an expected one.
        EXPECT_EQ(map.size(), 20u);
        for (int n = 0; n < 20; ++n)
            EXPECT_TRUE(map.count(MouseConfigRecord::ButtonKeyName(n)));
    }
    // cruseldpi is an index into levels, so it is held to 0..7, the bounds of the eight entries.
    for (const auto& p : r.dpiProfiles) {
        EXPECT_EQ(p.levels.size(), 8u);
        EXPECT_GE(p.cruseldpi, 0);
        EXPECT_LT(p.cruseldpi, 8);
    }
    // The LED entries lie in one flat array of 3 profiles by 14 modes; mode m of profile p is
    // entry p * 14 + m.
    for (int i = 0; i < 42; ++i)
        EXPECT_EQ(r.ledModes[i].colours.size(), 7u) << "entry " << i;
    // A profile's current mode is kept in its first entry, so just entries 0, 14 and 28 are
    // checked for curselmode.
    for (int p = 0; p < 3; ++p) {
        EXPECT_GE(r.ledModes[p * 14].curselmode, 0);
        EXPECT_LT(r.ledModes[p * 14].curselmode, 14);
    }
    // Three profiles can be current although there are four button maps: the fourth map has no
    // profile number of its own here.
    EXPECT_GE(r.curporfile, 0);
    EXPECT_LE(r.curporfile, 2);
}

// Parses the example anew at each call, so a test may change its document without touching
// another's. EXPECT is used because a fatal ASSERT cannot stand in a function that returns a
// value.
json ExampleDoc()
{
    json doc;
    EXPECT_EQ(plenk::ReadJsonFile(testfiles::Example("MouseVand/MouseA/Config/MouseConfig.json").wstring(), doc),
              plenk::JsonReadResult::Ok);
    return doc;
}

} // namespace

// Compares bytes instead of parsed values, so key order, spacing and line ends of the shipped
// files are held fixed as well.
TEST(MouseConfigFile, ExampleFilesLoadAndSaveToTheSameBytes)
{
    ScratchDir root;
    std::vector<std::filesystem::path> written;
    for (const char* name : {"MouseConfig.json", "ResetMouseConfig.json"}) {
        // Each example gets a model folder named after it and is stored there as
        // Config/MouseConfig.json, because the loader takes the folder and not a file name.
        const auto dir = root / name;
        const std::string original = Bytes(testfiles::Example(std::string("MouseVand/MouseA/Config/") + name));
        // An empty original would make the later byte comparison say nothing about the format.
        ASSERT_FALSE(original.empty()) << name;
        Put(dir / "Config/MouseConfig.json", original);

        MouseConfigRecord r;
        plenk::DebugCapture debug;
        r.LoadMouseConfig(dir.wstring());
        EXPECT_FALSE(debug.Contains("ended early")) << debug.Text();
        ExpectFullShape(r);
        EXPECT_EQ(r.buttonMaps[0].at(L"btn_MouseKey_Click1").code, 3) << name;
        EXPECT_EQ(r.dpiProfiles[1].levels[4].gear, 32) << name;
        // Entry 14 is 1 * 14 + 0, the first of profile 1, which holds that profile's current mode.
        EXPECT_EQ(r.ledModes[14].curselmode, 3) << name;
        // A value fitted into range on load would be written back changed, so the list has to be
        // empty for the bytes to match.
        EXPECT_TRUE(r.valuesOutOfRange.empty()) << name << ": " << testing::PrintToString(r.valuesOutOfRange);

        ASSERT_TRUE(r.SaveMouseConfig((dir / "out.json").wstring()));
        EXPECT_EQ(Bytes(dir / "out.json"), original) << name;
        written.push_back(dir / "out.json");
    }
    EXPECT_TRUE(testfiles::PythonParses(written));
}

TEST(MouseConfigFile, SaveThenLoadKeepsTheSettings)
{
    ScratchDir dir;
    MouseConfigRecord a;
    // Loading an empty object builds the four button maps, which a new record lacks, and makes the
    // record one that may be saved.
    a.FromJson(json::object()); // template maps and defaults
    // The fields in order are defaultCode 11, code 130, text, macGuid and grpGuid. The default
    // code and the text do not survive the file: they come back as 0 and "InitNull".
    a.buttonMaps[2][L"btn_MouseKey_Click7"] = KeyAssignInfo{11, 130, L"M:Hello", L"MAC-GUID", L"GRP-GUID"};
    // 300 does not fit in a byte; cut to eight bits it would come back as 44.
    a.buttonMaps[3][L"btn_MouseKey_Click19"].code = 300;
    // Gear 0 tests the lower bound of what is written. The colour 0xFF112233 is 4279312947 in
    // decimal, the text searched for in the file at the end.
    a.dpiProfiles[1].levels[3] = DpiLevelInfo{1, 0, 0xFF112233u};
    // The top bit is set, so a colour passed through a signed 32-bit number would turn negative on
    // the way.
    a.dpiProfiles[2].levels[7] = DpiLevelInfo{1, 97, 0x80000001u};
    a.dpiProfiles[2].firevalue = 35;
    a.dpiProfiles[2].rateusbvalue = 1;
    a.dpiProfiles[2].cruseldpi = 7;
    // Entry 29 is 2 * 14 + 1, mode 1 of profile 2. Its curselmode is stored too, although it is
    // not the profile's first entry.
    a.ledModes[29] = LedModeInfo{9, 5, 2, 1, std::vector<LedColorInfo>(7, LedColorInfo{1, 0xFFABCDEFu})};
    a.ver = 7;
    a.curporfile = 2;
    std::filesystem::create_directories(dir / "Config");
    ASSERT_TRUE(a.SaveMouseConfig((dir / "Config/MouseConfig.json").wstring()));
    EXPECT_TRUE(testfiles::PythonParses(dir / "Config/MouseConfig.json"));

    // A second record is used so that the values can come from nowhere but the file.
    MouseConfigRecord b;
    b.LoadMouseConfig(dir.wide());
    const KeyAssignInfo& k = b.buttonMaps[2].at(L"btn_MouseKey_Click7");
    EXPECT_EQ(k.code, 130);
    EXPECT_EQ(k.defaultCode, 0); // not stored
    EXPECT_EQ(k.text, L"InitNull");
    EXPECT_EQ(k.macGuid, L"MAC-GUID");
    EXPECT_EQ(k.grpGuid, L"GRP-GUID");
    EXPECT_EQ(b.buttonMaps[3].at(L"btn_MouseKey_Click19").code, 300);
    EXPECT_EQ(b.dpiProfiles[1].levels[3].gear, 1); // 0 is written as 1
    EXPECT_EQ(b.dpiProfiles[1].levels[3].colour, 0xFF112233u);
    EXPECT_EQ(b.dpiProfiles[2].levels[7].gear, 97);
    EXPECT_EQ(b.dpiProfiles[2].levels[7].colour, 0x80000001u);
    EXPECT_EQ(b.dpiProfiles[2].firevalue, 35);
    EXPECT_EQ(b.dpiProfiles[2].rateusbvalue, 1);
    EXPECT_EQ(b.dpiProfiles[2].cruseldpi, 7);
    EXPECT_EQ(b.ledModes[29].curselmode, 9);
    EXPECT_EQ(b.ledModes[29].brightnessvalue, 5);
    EXPECT_EQ(b.ledModes[29].frequencyvalue, 2);
    EXPECT_EQ(b.ledModes[29].directionsel, 1);
    EXPECT_EQ(b.ledModes[29].colours[6].colour, 0xFFABCDEFu);
    EXPECT_EQ(b.ver, 7);
    EXPECT_EQ(b.curporfile, 2);

    // An opaque colour is written as an unsigned number above 2^31 - 1.
    EXPECT_NE(Bytes(dir / "Config/MouseConfig.json").find("4279312947"), std::string::npos);
}

TEST(MouseConfigFile, WrittenDocumentOrder)
{
    MouseConfigRecord r;
    r.FromJson(ExampleDoc());
    json doc;
    r.ToJson(doc);
    const std::string text = plenk::SerializeJson(doc);
    // find gives the first occurrence, or npos, the largest size_t, for a missing name, which
    // fails a comparison where it stands on the left. The closing quote in each name keeps
    // "mousekey" from matching inside "mousekeyMacro".
    auto at = [&](const char* s) { return text.find(s); };
    EXPECT_LT(at("\"mouseadv\""), at("\"mousekey\""));
    EXPECT_LT(at("\"mousekey\""), at("\"mousekeyMacro\""));
    EXPECT_LT(at("\"mousekeyMacro\""), at("\"mouseled\""));
    EXPECT_LT(at("\"mouseled\""), at("\"mousemain\""));
    EXPECT_LT(at("\"cruseldpi\""), at("\"ctrl_MouseAdv_Dpi0\""));
    EXPECT_LT(at("\"ctrl_MouseAdv_Dpi7\""), at("\"firevalue\""));
    // Keys are ordered as text and not by number, so Click10 to Click19 stand between Click1 and
    // Click2.
    EXPECT_LT(at("\"btn_MouseKey_Click1\""), at("\"btn_MouseKey_Click10\""));
    EXPECT_LT(at("\"btn_MouseKey_Click19\""), at("\"btn_MouseKey_Click2\""));
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            ++lf;
            // Adds 1 when the line feed follows a carriage return; the test for i > 0 keeps text[i
            // - 1] inside the string at the first character.
            crlf += i > 0 && text[i - 1] == '\r';
        }
    // Makes sure the text really has many lines; otherwise the equality below would also hold for
    // 0 and 0.
    EXPECT_GT(lf, 100u);
    EXPECT_EQ(lf, crlf);
}

TEST(MouseConfigFile, DocumentCases)
{
    struct Case {
        const char* name;
        const char* mouseconfig; // the value of "mouseconfig"
        int codes[4];            // slots 0..3 of btn_MouseKey_Click3
        int curporfile;          // expected; the record starts with 1
    };
    // Numbers are cut, not rounded: 2.9 gives 2, 260.5 gives 260 and 1.7 gives 1, while true
    // counts as 1. An element of the wrong type gives 0 but keeps its place, so in [5,"x",6] the 6
    // still lands in slot 2. Slots beyond the fourth are dropped, and missing ones are 0.
    const Case cases[] = {
        {"mixed array",
         R"({"mousekey":{"btn_MouseKey_Click3":[5,"x",6]},"mousemain":{"ver":1,"curporfile":0}})",
         {5, 0, 6, 0},
         0},
        {"number instead of array",
         R"({"mousekey":{"btn_MouseKey_Click3":9},"mousemain":{"ver":1,"curporfile":2}})",
         {0, 0, 0, 0},
         2},
        {"unknown key ignored",
         R"({"mousekey":{"btn_MouseKey_Click25":[4,4,4,4]},"mousemain":{"ver":1,"curporfile":1}})",
         {0, 0, 0, 0},
         1},
        {"curporfile too big", R"({"mousemain":{"ver":1,"curporfile":5}})", {0, 0, 0, 0}, 0},
        {"curporfile from array", R"({"mousemain":{"ver":1,"curporfile":[1,2]}})", {0, 0, 0, 0}, 2},
        {"six slots",
         R"({"mousekey":{"btn_MouseKey_Click3":[1,2,3,4,5,6]},"mousemain":{"ver":1,"curporfile":0}})",
         {1, 2, 3, 4},
         0},
        {"floats and booleans",
         R"({"mousekey":{"btn_MouseKey_Click3":[2.9,true,false,260.5]},"mousemain":{"ver":1,"curporfile":1.7}})",
         {2, 1, 0, 260},
         1},
        {"missing mousemain keeps the profile", R"({"mousekey":{"btn_MouseKey_Click3":[6]}})", {6, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        MouseConfigRecord r;
        // Starts away from 0, so that a profile kept from before can be told from one reset to 0.
        r.curporfile = 1;
        r.FromJson(json{{"mouseconfig", json::parse(c.mouseconfig)}});
        ExpectFullShape(r);
        // Slot i of a button's array belongs to button map i, so one JSON array is spread over the
        // four maps.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.buttonMaps[i].at(L"btn_MouseKey_Click3").code, c.codes[i]) << c.name << " slot " << i;
        EXPECT_EQ(r.curporfile, c.curporfile) << c.name;
    }
}

TEST(MouseConfigFile, MouseconfigArrayGivesTemplateMapsOnly)
{
    MouseConfigRecord r;
    r.FromJson(ExampleDoc());
    // Both marks differ from what a load would leave: 77 must vanish when the maps are rebuilt,
    // and 99 must stay if the rest is left alone.
    r.buttonMaps[0][L"btn_MouseKey_Click0"].code = 77;
    r.dpiProfiles[0].firevalue = 99;
    // Starts after the good load, so the captured text belongs to the refused document.
    plenk::DebugCapture debug;
    EXPECT_FALSE(r.FromJson(json{{"mouseconfig", json::array({1, 2})}}));
    EXPECT_FALSE(debug.Text().empty());
    // The maps are rebuilt from the template even though the load fails, which is why the code is
    // 0 and neither 77 nor the example's 1.
    EXPECT_EQ(r.buttonMaps[0].at(L"btn_MouseKey_Click0").code, 0);
    EXPECT_EQ(r.dpiProfiles[0].firevalue, 99); // nothing else loaded
}

TEST(MouseConfigFile, ImportedNameIsIgnoredAndDropped)
{
    ScratchDir dir;
    json doc = ExampleDoc();
    // Stands at the root, beside "mouseconfig", where the loader has to pass over it.
    doc["MouseName"] = json::array({77, 49});
    Put(dir / "Config/MouseConfig.json", plenk::SerializeJson(doc));
    MouseConfigRecord r;
    r.LoadMouseConfig(dir.wide());
    // Code 1 comes from the example, so the extra key did not stop the rest from loading.
    EXPECT_EQ(r.buttonMaps[0].at(L"btn_MouseKey_Click0").code, 1);
    ASSERT_TRUE(r.SaveMouseConfig((dir / "Config/MouseConfig.json").wstring()));
    EXPECT_EQ(Bytes(dir / "Config/MouseConfig.json").find("MouseName"), std::string::npos);
}

TEST(MouseConfigFile, SurplusEntriesAndBadIndexesStayInside)
{
    json doc = ExampleDoc();
    // A reference into doc: the changes made through config are what FromJson reads below.
    json& config = doc["mouseconfig"];
    for (int extra = 0; extra < 3; ++extra) {
        // Appends copies past the entries the record has room for; the shape check then shows that
        // they neither grow the record nor spill over.
        config["mouseadv"].push_back(config["mouseadv"][0]);
        config["mouseled"].push_back(config["mouseled"][0]);
        config["mousekeyMacro"]["btn_MouseKey_Click0"].push_back(config["mousekeyMacro"]["btn_MouseKey_Click0"][0]);
    }
    // A bad index falls back to 0 and not to the nearest valid one: 9 becomes level 0, not 7. In
    // the same way mode 40 in the first entry of profile 2, ledModes[28], becomes 0.
    config["mouseadv"][1]["cruseldpi"] = 9;
    config["mouseled"][2][0]["curselmode"] = 40;
    MouseConfigRecord r;
    // Surplus entries and bad indexes still count as a complete load; a missing level, as in the
    // next test, does not.
    EXPECT_TRUE(r.FromJson(doc));
    ExpectFullShape(r);
    EXPECT_EQ(r.dpiProfiles[1].cruseldpi, 0);
    EXPECT_EQ(r.ledModes[28].curselmode, 0);
}

TEST(MouseConfigFile, PartialProfilesAreFilledToEightLevelsAndSevenColours)
{
    json doc = ExampleDoc();
    // Reading ends at the missing level, so what came before it keeps its stored values: profile 0
    // and levels 0 to 4 of profile 1. The rest is filled so that pages can still index eight
    // levels.
    doc["mouseconfig"]["mouseadv"][1].erase("ctrl_MouseAdv_Dpi5");
    MouseConfigRecord r;
    plenk::DebugCapture debug;
    EXPECT_FALSE(r.FromJson(doc));
    EXPECT_TRUE(debug.Contains("ctrl_MouseAdv_Dpi5")) << debug.Text();
    ExpectFullShape(r);
    EXPECT_EQ(r.dpiProfiles[1].levels[4].gear, 32); // read before the fault
    EXPECT_EQ(r.dpiProfiles[0].levels[2].gear, 16);

    json led = ExampleDoc();
    // The same for colours: mode 3 of profile 0 lacks one, and the record must still hold seven in
    // each entry.
    led["mouseconfig"]["mouseled"][0][3].erase("ctrl_MouseLed_Col4");
    MouseConfigRecord s;
    EXPECT_FALSE(s.FromJson(led));
    ExpectFullShape(s);
}

TEST(MouseConfigFile, UnusableFilesGiveDefaultsAndLoseNothing)
{
    const std::string example = Bytes(testfiles::Example("MouseVand/MouseA/Config/MouseConfig.json"));
    json wrongTyped = json::parse(example);
    // This document parses, but a text stands where a number belongs, so the load gets only part
    // of the way.
    wrongTyped["mouseconfig"]["mouseadv"][2]["firevalue"] = "fast";
    struct Case {
        const char* name;
        bool present;
        std::string bytes;
        bool keptAside; // a copy or the file itself is kept as "*.unreadable"
        const char* message;
    };
    // A missing or empty file holds no settings to lose, so nothing is kept aside for it. The
    // nested case is balanced brackets, reported as not parsing because of its depth.
    const Case cases[] = {
        {"missing", false, "", false, "cannot open"},
        {"empty", true, "", false, "empty"},
        {"truncated", true, example.substr(0, example.size() / 2), true, "does not parse"},
        {"not json", true, "mouseconfig = yes\r\n", true, "does not parse"},
        {"wrong type", true, plenk::SerializeJson(wrongTyped), true, "loaded only in part"},
        {"nested 100,000 deep", true, std::string(100000, '[') + std::string(100000, ']'), true, "does not parse"},
    };
    ScratchDir root;
    std::vector<std::filesystem::path> written;
    for (const Case& c : cases) {
        // Case names double as folder names, so they have to be unique and valid in a path.
        const auto dir = root / c.name;
        const auto file = dir / "Config/MouseConfig.json";
        // The folder is made even for the missing file, because the files in it are counted and
        // the save below writes into it.
        std::filesystem::create_directories(file.parent_path());
        if (c.present)
            Put(file, c.bytes);

        MouseConfigRecord r;
        plenk::DebugCapture debug;
        r.LoadMouseConfig(dir.wstring());
        EXPECT_TRUE(debug.Contains(c.message)) << c.name << ": " << debug.Text();
        ExpectFullShape(r);
        // Loading the same file again (several devices share a model folder) keeps no second copy.
        MouseConfigRecord other;
        other.LoadMouseConfig(dir.wstring());
        EXPECT_EQ(testfiles::CountFiles(dir / "Config", "unreadable"), c.keptAside ? 1 : 0) << c.name;

        // Saving over the bad file is allowed here because its bytes have been kept aside or it
        // held none; a file that could not be read at all is refused, as the next test shows.
        ASSERT_TRUE(r.SaveMouseConfig(file.wstring())) << c.name;
        written.push_back(file);

        const auto kept = dir / "Config/MouseConfig.json.unreadable";
        EXPECT_EQ(std::filesystem::exists(kept), c.keptAside) << c.name;
        if (c.keptAside) {
            // The kept copy must hold the user's bytes unchanged, compared after the save so that
            // the save cannot have touched it.
            EXPECT_EQ(Bytes(kept), c.bytes) << c.name;
        }
    }
    EXPECT_TRUE(testfiles::PythonParses(written));
}

TEST(MouseConfigFile, AFileThatCannotBeReadIsNeverSavedOver)
{
    // Root reads any file: a folder in place of the file cannot be read by anyone.
    ScratchDir dir;
    const auto file = dir / "Config/MouseConfig.json";
    // Makes MouseConfig.json itself a folder. The entry inside it shows afterwards that the folder
    // was neither removed nor replaced.
    std::filesystem::create_directories(file / "inside");
    // Takes out problems left by earlier tests, so that the count of one below covers this load
    // and save alone.
    plenk::TakeFileProblems();
    MouseConfigRecord r;
    r.LoadMouseConfig(dir.wide());
    ExpectFullShape(r);
    EXPECT_FALSE(r.SaveMouseConfig(file.wstring()));
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
    const std::vector<std::string> problems = plenk::TakeFileProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(file.string()), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("not saved over"), std::string::npos) << problems[0];
}

TEST(MouseConfigFile, ProfilesWithoutAnEnabledLevelLoadAndSaveAsStored)
{
    json doc = ExampleDoc();
    // Element 0 of a level's array is its enabled flag; with all eight at 0 the profile has no
    // usable level, and the loader must not switch one on.
    for (int j = 0; j < 8; ++j)
        doc["mouseconfig"]["mouseadv"][1]["ctrl_MouseAdv_Dpi" + std::to_string(j)][0] = 0;
    MouseConfigRecord r;
    ASSERT_TRUE(r.FromJson(doc));
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(r.dpiProfiles[1].levels[j].enabled, 0) << "level " << j;
    json out;
    r.ToJson(out);
    // Compares the written profiles with the input document, so a level enabled or changed on the
    // way out would show as well.
    EXPECT_EQ(out["mouseconfig"]["mouseadv"], doc["mouseconfig"]["mouseadv"]);
}

TEST(MouseConfigFile, RecordThatNeverLoadedIsNotSaved)
{
    ScratchDir dir;
    Put(dir / "MouseConfig.json", "keep me");
    // Never loaded, so it has no maps and no settings worth writing; saving it would replace a
    // user's file with nothing of use.
    MouseConfigRecord r;
    plenk::DebugCapture debug;
    EXPECT_FALSE(r.SaveMouseConfig((dir / "MouseConfig.json").wstring()));
    EXPECT_TRUE(debug.Contains("nothing loaded"));
    EXPECT_EQ(Bytes(dir / "MouseConfig.json"), "keep me");
}

// A save taken on one thread and written on another: the later save of a file wins whichever
// write comes last, so a stale snapshot never lands over a newer one.
TEST(MouseConfigFile, TheLaterSaveOfAFileWins)
{
    ScratchDir dir;
    const std::wstring path = (dir / "MouseConfig.json").wstring();
    MouseConfigRecord r;
    // Any load makes the record savable; without it TakeSave would have nothing to hand out.
    r.FromJson(json::object());
    auto savedLevel = [&] {
        json doc;
        EXPECT_TRUE(plenk::ParseJsonText(Bytes(dir / "MouseConfig.json"), doc));
        return doc["mouseconfig"]["mouseadv"][0]["cruseldpi"].get<int>();
    };
    // Runs both write orders on one thread; the order of the calls stands in for two threads
    // racing.
    for (const bool olderWrittenFirst : {true, false}) {
        r.dpiProfiles[0].cruseldpi = 1;
        // Taken while the level is 1; the change to 2 that follows belongs to the newer save.
        const auto older = r.TakeSave(path);
        r.dpiProfiles[0].cruseldpi = 2;
        const auto newer = r.TakeSave(path);
        ASSERT_TRUE(older && newer);
        if (olderWrittenFirst) {
            EXPECT_TRUE(MouseConfigRecord::WriteSave(*older));
            EXPECT_TRUE(MouseConfigRecord::WriteSave(*newer));
        } else {
            // Both writes report success, the dropped one too: being overtaken by a newer save is
            // no failure to the caller.
            EXPECT_TRUE(MouseConfigRecord::WriteSave(*newer));
            EXPECT_TRUE(MouseConfigRecord::WriteSave(*older)); // dropped: a newer one was taken
        }
        EXPECT_EQ(savedLevel(), 2) << "older written first: " << olderWrittenFirst;
    }
}

TEST(MouseConfigRecord, NewRecordAndDeepCopy)
{
    // The fixed arrays exist from the start, but levels, colours and button maps are empty until a
    // load fills them, so indexing them before that would run past the end.
    MouseConfigRecord fresh;
    for (const auto& p : fresh.dpiProfiles)
        EXPECT_TRUE(p.levels.empty());
    for (const auto& m : fresh.ledModes)
        EXPECT_TRUE(m.colours.empty());
    EXPECT_TRUE(fresh.buttonMaps.empty());

    MouseConfigRecord a;
    a.FromJson(ExampleDoc());
    MouseConfigRecord b = a;
    // Entry 15 is mode 1 of profile 1. Changes go to the nested vectors and maps of the copy,
    // where shared storage would show up in the source record.
    b.ledModes[15].colours[2].colour = 1;
    b.buttonMaps[1][L"btn_MouseKey_Click0"].code = 99;
    EXPECT_EQ(a.ledModes[15].colours[2].colour, 0xFFFFFF00u);
    EXPECT_EQ(a.buttonMaps[1].at(L"btn_MouseKey_Click0").code, 1);
    EXPECT_EQ(a.ledModes[14].curselmode, 3); // profile 1's current LED mode
}

// Values of the user's own file that the pages do not offer, or functions the key tables do not
// know, are brought into range as the file loads (each noted), so that the pages show what the
// mouse is sent; the next save writes them so.
TEST(MouseConfigFile, ValuesOutOfRangeAreFittedOnLoad)
{
    ScratchDir dir;
    Put(dir / "Config/DeviceFeature.ini", Bytes(testfiles::Example("MouseVand/MouseA/Config/DeviceFeature.ini")));
    struct Case {
        const char* where; // JSON pointer below "mouseconfig"
        json value;
        std::function<int(const MouseConfigRecord&)> field;
        int expected;
    };
    // Builds a reader for one button's code. It captures by value because profile and button are
    // gone once this outer function has returned.
    auto code = [](int profile, int button) {
        return [=](const MouseConfigRecord& r) {
            return r.buttonMaps[size_t(profile)].at(MouseConfigRecord::ButtonKeyName(button)).code;
        };
    };
    // Plain amounts go to the nearest bound: rate -7 to 0, gear 100000 to 120, fire value 0 to 2.
    // Indexes such as cruseldpi 8 go to 0 instead, and an unknown function code gives way to one
    // belonging to its button, such as 3 for button 1. 4294967298 is 2^32 + 2: cut to 32 bits it
    // would pass as a valid 2, so 255 proves the range is judged before narrowing.
    const Case cases[] = {
        {"/mouseadv/0/rateusbvalue", -7, [](auto& r) { return r.dpiProfiles[0].rateusbvalue; }, 0},
        {"/mouseadv/2/rateusbvalue", 4, [](auto& r) { return r.dpiProfiles[2].rateusbvalue; }, 3},
        {"/mouseadv/0/firevalue", 2147483647, [](auto& r) { return r.dpiProfiles[0].firevalue; }, 255},
        {"/mouseadv/1/firevalue", json(4294967298u), [](auto& r) { return r.dpiProfiles[1].firevalue; }, 255},
        {"/mouseadv/1/firevalue", 0, [](auto& r) { return r.dpiProfiles[1].firevalue; }, 2},
        {"/mouseadv/0/cruseldpi", 8, [](auto& r) { return r.dpiProfiles[0].cruseldpi; }, 0},
        {"/mouseadv/0/ctrl_MouseAdv_Dpi0/1", 100000, [](auto& r) { return r.dpiProfiles[0].levels[0].gear; }, 120},
        {"/mouseadv/0/ctrl_MouseAdv_Dpi1/1", -3, [](auto& r) { return r.dpiProfiles[0].levels[1].gear; }, 1},
        {"/mouseadv/0/ctrl_MouseAdv_Dpi2/0", 5, [](auto& r) { return r.dpiProfiles[0].levels[2].enabled; }, 1},
        {"/mousekey/btn_MouseKey_Click0/0", 2147483647, code(0, 0), 1},
        {"/mousekey/btn_MouseKey_Click1/1", 9999, code(1, 1), 3},
        {"/mousekey/btn_MouseKey_Click2/2", 7, code(2, 2), 2},
        {"/mousekey/btn_MouseKey_Click3/0", -1, code(0, 3), 4},
        {"/mousekey/btn_MouseKey_Click4/0", 511, code(0, 4), 5},
        {"/mousekey/btn_MouseKey_Click15/0", 77, code(0, 15), 0},
        {"/mouseled/0/2/brightnessvalue", 0, [](auto& r) { return r.ledModes[2].brightnessvalue; }, 1},
        {"/mouseled/1/2/frequencyvalue", 9, [](auto& r) { return r.ledModes[16].frequencyvalue; }, 5},
        {"/mouseled/2/4/directionsel", 4, [](auto& r) { return r.ledModes[32].directionsel; }, 3},
        {"/mouseled/0/0/curselmode", 14, [](auto& r) { return r.ledModes[0].curselmode; }, 0},
        {"/mouseled/0/1/ctrl_MouseLed_Col3/0", -1, [](auto& r) { return r.ledModes[1].colours[3].enabled; }, 0},
        {"/mousemain/curporfile", 3, [](auto& r) { return r.curporfile; }, 0},
    };
    for (const Case& c : cases) {
        // A fresh example each round, so exactly one value is out of range at a time.
        json doc = ExampleDoc();
        doc["mouseconfig"][json::json_pointer(c.where)] = c.value;
        Put(dir / "Config/MouseConfig.json", plenk::SerializeJson(doc));
        MouseConfigRecord r;
        // Sensor type and features are set before the configuration is loaded, because the values
        // are fitted during that load.
        r.sensorType = 3;
        r.LoadDeviceFeature(dir.wide());
        plenk::DebugCapture debug;
        r.LoadMouseConfig(dir.wide());
        EXPECT_EQ(c.field(r), c.expected) << c.where;
        // Fatal, since the next check reads element 0.
        ASSERT_EQ(r.valuesOutOfRange.size(), 1u) << c.where << ": " << testing::PrintToString(r.valuesOutOfRange);
        // The note has to begin with the field's path; c.where + 1 skips the leading slash, and
        // rfind with position 0 matches at the start alone.
        EXPECT_EQ(r.valuesOutOfRange[0].rfind(c.where + 1, 0), 0u) << r.valuesOutOfRange[0];
        EXPECT_TRUE(debug.Contains("out of range")) << c.where;

        // Saved as loaded, and in range from then on.
        ASSERT_TRUE(r.SaveMouseConfig((dir / "Config/MouseConfig.json").wstring()));
        // Reads the raw JSON, so the fitted value is seen in the file itself and not through a
        // loader that would fit it again.
        const json saved = json::parse(Bytes(dir / "Config/MouseConfig.json"));
        EXPECT_EQ(saved["mouseconfig"][json::json_pointer(c.where)], c.expected) << c.where;
        // A second load under the same sensor type and features finds nothing left to fit.
        MouseConfigRecord again;
        again.sensorType = 3;
        again.LoadDeviceFeature(dir.wide());
        again.LoadMouseConfig(dir.wide());
        EXPECT_TRUE(again.valuesOutOfRange.empty()) << c.where;
    }
}
