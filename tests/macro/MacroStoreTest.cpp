/*
 * Exercises the macro library on its way from file to memory and back. Load parses the file into
 * the document and fills the groups from it; RebuildJson goes the other way, and a save writes the
 * document. A change made directly in groups therefore needs RebuildJson before Save, while
 * RenameGroup saves in the background and needs FlushSaves before the file is looked at. Further
 * tests cover damaged, missing, unreadable, linked and full libraries, failed writes and the order
 * of writes. Files are made in scratch folders, and hooks and handlers installed here are removed
 * again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "common/LibraryReadGate.h"
#include "common/RecordFiles.h"
#include "dui/UIBase.h"
#include "macro/MacroJson.h"
#include "macro/MacroListFile.h"
#include "macro/MacroStore.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Utf.h"
#include "macro/MacroLibraryFile.h"

using nlohmann::json;
using testfiles::Bytes;
using testfiles::Put;
using testfiles::ScratchDir;

namespace {

using macrotest::kLibrary;
const char kReset[] = "res/MacroVand/MacroDataReset/macroConfigReset.json";
const char kBackup[] = "res/MacroVand/MacroData/macroConfig.json.bak";

// A store whose files live in the scratch folder; the library file gets the given bytes.
void Prepare(CMacroStore& store, const ScratchDir& dir, const std::string* bytes)
{
    std::filesystem::create_directories(dir / "res/MacroVand/MacroData");
    // A null pointer writes no file. Tests use that for a missing library and to open a second
    // store on a file that the first one wrote.
    if (bytes)
        Put(dir / kLibrary, *bytes);
    store.SetRootFolder(dir.wide());
}

json SmallMacro(const std::string& guid, const std::u16string& name)
{
    MacroRecord m;
    m.MacroGuid = CDuiString(plenk::FromUtf8(guid));
    m.MacroName = CDuiString(plenk::FromUtf16Units(reinterpret_cast<const uint16_t*>(name.data()), name.size()));
    // Two steps with the same code: action 1 with a delay of 30, then action 2.
    m.steps.num = 2;
    m.steps.macVal[0] = m.steps.macVal[1] = 4;
    m.steps.macSta[0] = 1;
    m.steps.macSta[1] = 2;
    m.steps.macDly[0] = 30;
    json o = MacroRecordToJson(m);
    // Without this member a load has to supply the count 0 by itself, which the name test checks.
    o.erase("BindKeys");
    return o;
}

std::string ExampleLibrary() { return Bytes(testfiles::Example("MacroVand/MacroData/macroConfig.json")); }

} // namespace

TEST(MacroStore, ExampleLibraryLoadsAndSavesToTheSameBytes)
{
    ScratchDir dir;
    const std::string original = ExampleLibrary();
    CMacroStore store;
    Prepare(store, dir, &original);
    // Collects the debug output from here on; a library without faults must load without a word.
    plenk::DebugCapture debug;
    store.Load();
    EXPECT_TRUE(debug.Text().empty()) << debug.Text();
    ASSERT_EQ(store.groups.size(), 3u);
    EXPECT_EQ(store.groups[0].GrpName, L"Office");
    EXPECT_EQ(store.groups[1].macros[1].MacroName, L"Strafe");
    EXPECT_EQ(store.groups[1].macros[1].steps.numXY, 2);
    EXPECT_EQ(store.groups[1].macros[1].steps.numCpi, 2);
    EXPECT_TRUE(store.groups[2].macros.empty());
    EXPECT_EQ(store.configPath.str(), (dir.path() / kLibrary).wstring());

    // The GUID texts are kept as they stand: 36 characters, upper-case hexadecimal.
    const std::wregex guid(L"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    for (const auto& g : store.groups) {
        EXPECT_TRUE(std::regex_match(g.GrpGuid.str(), guid)) << plenk::ToUtf8(g.GrpGuid.str());
        for (const auto& m : g.macros)
            EXPECT_TRUE(std::regex_match(m.MacroGuid.str(), guid)) << plenk::ToUtf8(m.MacroGuid.str());
    }
    EXPECT_EQ(store.groups[0].macros[0].MacroGuid, L"7C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5");

    // This save writes the document just as it was loaded. The second one below writes a document
    // rebuilt from the groups, so equal bytes there show that the groups lose nothing of the file.
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(Bytes(dir / kLibrary), original);
    store.RebuildJson();
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(Bytes(dir / kLibrary), original);
    EXPECT_TRUE(testfiles::PythonParses(dir / kLibrary));

    // The shipped copies agree with the library.
    EXPECT_EQ(Bytes(testfiles::Example("MacroVand/MacroDataReset/macroConfigReset.json")), original);
}

TEST(MacroStore, EmptyLibraries)
{
    struct Case {
        const char* bytes;
        bool documentHasGroups;
    };
    // An empty file, an empty object and an empty list are all valid empty libraries.
    const Case cases[] = {{"", false}, {"{}", false}, {"{\"MacroGrpInfo\": []}", true}};
    for (const Case& c : cases) {
        ScratchDir dir;
        std::string bytes = c.bytes;
        CMacroStore store;
        Prepare(store, dir, &bytes);
        store.Load();
        EXPECT_TRUE(store.groups.empty()) << c.bytes;
        EXPECT_EQ(store.document.contains("MacroGrpInfo"), c.documentHasGroups) << c.bytes;
        // None of them may be treated as damaged, so no copy is put aside.
        EXPECT_EQ(testfiles::CountFiles(dir / "res/MacroVand/MacroData", "unreadable"), 0) << c.bytes;
    }
}

TEST(MacroStore, NamesAreUtf16UnitsThatRoundTrip)
{
    ScratchDir dir;
    const std::u16string cjk = u"宏组一";
    const std::u16string emoji = u"Fire 🔥 連射";
    // Names are stored as lists of UTF-16 unit numbers: 72 and 105 are "Hi". The second group has
    // no MacroInfo at all, which loads as a group without macros.
    json doc = {{"MacroGrpInfo",
                 json::array({json{{"GrpGuid", "G1"}, {"GrpName", json::array({72, 105})},
                                   {"MacroInfo", json::array({SmallMacro("M1", emoji)})}},
                              json{{"GrpGuid", "G2"}, {"GrpName", NameToJsonUnits(CDuiString(plenk::FromUtf16Units(
                                                                       reinterpret_cast<const uint16_t*>(cjk.data()),
                                                                       cjk.size())))}}})}};
    std::string bytes = plenk::SerializeJson(doc);
    CMacroStore store;
    Prepare(store, dir, &bytes);
    store.Load();
    ASSERT_EQ(store.groups.size(), 2u);
    EXPECT_EQ(store.groups[0].GrpName, L"Hi");
    EXPECT_EQ(store.groups[1].GrpName, L"宏组一");
    EXPECT_EQ(store.groups[0].macros[0].MacroName, L"Fire 🔥 連射");
    EXPECT_EQ(store.groups[0].macros[0].BindKeys, 0);

    store.RebuildJson();
    ASSERT_TRUE(store.Save());
    const json written = json::parse(Bytes(dir / kLibrary));
    const json& name = written["MacroGrpInfo"][0]["MacroInfo"][0]["MacroName"];
    EXPECT_EQ(name[5], 0xD83D); // the emoji as a surrogate pair
    EXPECT_EQ(name[6], 0xDD25);
    // The count was missing in the file that was read; the rebuild writes it as 0.
    EXPECT_EQ(written["MacroGrpInfo"][0]["MacroInfo"][0]["BindKeys"], 0);
    // An empty set of bindings and an empty macro list are left out of the file instead of being
    // written as empty members.
    EXPECT_FALSE(written["MacroGrpInfo"][0]["MacroInfo"][0].contains("BindKeysInfo"));
    EXPECT_FALSE(written["MacroGrpInfo"][1].contains("MacroInfo"));

    // A fresh store reads what the first one wrote, so the names are checked through the file and
    // not just in memory.
    CMacroStore again;
    again.SetRootFolder(dir.wide());
    again.Load();
    EXPECT_EQ(again.groups[1].GrpName, L"宏组一");
    EXPECT_EQ(again.groups[0].macros[0].MacroName, L"Fire 🔥 連射");
}

TEST(MacroStore, BindingsLoadAndWrite)
{
    ScratchDir dir;
    json macro = SmallMacro("M1", u"Hello");
    macro["BindKeys"] = 3;
    // The first two entries spell the same device name, "Plenk M1", and the third is "A" with null
    // in place of a key list. Two devices are expected: the repeated entry is ignored and the null
    // becomes an empty list.
    macro["BindKeysInfo"] = json::parse(R"([
        {"BindDeviceName": [80, 108, 101, 110, 107, 32, 77, 49], "BindKeysData": [
            {"Config": "MouseProfile1", "KeyName": "Left"}, {"Config": "MouseProfile3", "KeyName": "Forward"}]},
        {"BindDeviceName": [80, 108, 101, 110, 107, 32, 77, 49], "BindKeysData": [
            {"Config": "MouseProfile2", "KeyName": "Ignored"}]},
        {"BindDeviceName": [65], "BindKeysData": null}])");
    std::string bytes = plenk::SerializeJson({{"MacroGrpInfo", json::array({{{"GrpGuid", "G"}, {"MacroInfo", json::array({macro})}}})}});
    CMacroStore store;
    Prepare(store, dir, &bytes);
    store.Load();
    ASSERT_EQ(store.groups.size(), 1u);
    const MacroRecord& m = store.groups[0].macros[0];
    EXPECT_EQ(m.BindKeys, 3);
    ASSERT_EQ(m.BindKeysInfo.size(), 2u);
    const auto& keys = m.BindKeysInfo.at(L"Plenk M1");
    ASSERT_EQ(keys.size(), 2u); // the first list wins
    EXPECT_EQ(keys[1].Config, L"MouseProfile3");
    EXPECT_EQ(keys[1].KeyName, L"Forward");
    EXPECT_TRUE(m.BindKeysInfo.at(L"A").empty());

    store.RebuildJson();
    const json& info = store.document["MacroGrpInfo"][0]["MacroInfo"][0]["BindKeysInfo"];
    ASSERT_EQ(info.size(), 2u);
    // The bindings come out in name order and not in the order of the file, so "A" now stands
    // first.
    EXPECT_EQ(info[0]["BindDeviceName"], json::array({65}));
    // An empty key list is written back as null, the form it was loaded from.
    EXPECT_TRUE(info[0]["BindKeysData"].is_null());
    EXPECT_EQ(info[1]["BindKeysData"][0]["KeyName"], "Left");
}

TEST(MacroStore, NumbersAreCutToTheFieldWidths)
{
    json macData = MacroStepDataToJson(EmptyMacroStepData());
    // Numbers outside a field's range keep their low bits, so 65537 becomes 1 in 16 bits and -1
    // becomes 0xFFFF. Fractions are cut off, so 3.9 becomes 3, and true counts as 1.
    macData["macRpt"] = 65537;
    macData["rptType"] = true;
    macData["num"] = 3.9;
    macData["numXY"] = -1;
    macData["macDly"][0] = -1;
    macData["extVal"][1] = json::array({70000, 2.5});
    // A value far beyond any integer type; it is read as 0.
    macData["macVal"][2] = 1e300;
    MacroStepData d = EmptyMacroStepData();
    MacroStepDataFromJson(macData, d);
    EXPECT_EQ(d.macRpt, 1);
    EXPECT_EQ(d.rptType, 1);
    EXPECT_EQ(d.num, 3);
    EXPECT_EQ(d.numXY, 0xFFFF);
    EXPECT_EQ(d.macDly[0], 0xFFFFFFFFu);
    // 70000 - 65536 = 4464.
    EXPECT_EQ(d.extVal[1][0], 70000 & 0xFFFF);
    EXPECT_EQ(d.extVal[1][1], 2);
    EXPECT_EQ(d.macVal[2], 0);

    // Counts that index the fixed arrays are cut to their sizes.
    macData["num"] = 600;
    // The table has five entries, so 9 comes out as 5. Like a step count of 600, it would
    // otherwise lead loops past the end of a fixed array.
    macData["numLed"] = 9;
    plenk::DebugCapture debug;
    MacroStepDataFromJson(macData, d);
    EXPECT_EQ(d.num, 500);
    EXPECT_EQ(d.numLed, 5);
    EXPECT_TRUE(debug.Contains("step count 600"));

    // Faults that end a load.
    const std::vector<std::function<void(json&)>> faults = {
        [](json& o) { o.erase("numWhl"); },
        [](json& o) { o["macDly"].erase(o["macDly"].size() - 1); },
        [](json& o) { o["macSta"][7] = "x"; },
        [](json& o) { o["extVal"][3] = 5; },
        [](json& o) { o["extVal"][3] = json::array({1}); },
        [](json& o) { o["YStep"] = nullptr; },
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        // Each fault is applied to a fresh valid block, so one fault cannot hide behind another.
        json broken = MacroStepDataToJson(EmptyMacroStepData());
        faults[i](broken);
        // A missing member, a short array or a value of the wrong type throws and is not replaced
        // by a default; the caller ends the load there.
        EXPECT_THROW(MacroStepDataFromJson(broken, d), json::exception) << "fault " << i;
    }
}

TEST(MacroStore, AFaultyGroupStopsTheLoadAndTheFileIsKept)
{
    ScratchDir dir;
    json lib = json::parse(ExampleLibrary());
    // Leaves 499 delays where 500 are required, in the first macro of the middle group.
    lib["MacroGrpInfo"][1]["MacroInfo"][0]["macData"]["macDly"].erase(499);
    const std::string original = macrotest::LibraryBytes(lib);
    CMacroStore store;
    Prepare(store, dir, &original);
    plenk::DebugCapture debug;
    store.Load();
    EXPECT_TRUE(debug.Contains("group 1")) << debug.Text();
    // Only the group before the fault is loaded. The third group has no fault, yet it is not taken
    // either, because the load stops at the first one.
    ASSERT_EQ(store.groups.size(), 1u);
    EXPECT_EQ(store.groups[0].GrpName, L"Office");
    EXPECT_EQ(plenk::SerializeJson(store.document), original); // the document holds the whole file
    EXPECT_EQ(Bytes(dir / kLibrary), original);

    // A rebuild from memory drops what did not load, but the file was kept aside first.
    store.RebuildJson();
    ASSERT_TRUE(store.Save());
    // The rebuilt file lacks two groups; the copy put aside still has every byte of the file as it
    // was read.
    EXPECT_EQ(Bytes(dir / (std::string(kLibrary) + ".unreadable")), original);
}

TEST(MacroStore, AFileThatDoesNotParseIsSetAside)
{
    const std::string example = ExampleLibrary();
    const std::vector<std::string> broken = {example.substr(0, example.size() / 3), "{\"MacroGrpInfo\": [}",
                                             "\xEF\xBB\xBF nonsense",
                                             // nested too deeply to be written back without running out of stack
                                             std::string(100000, '[') + std::string(100000, ']'),
                                             "{\"MacroGrpInfo\": [], \"x\": " + std::string(100, '{') + std::string(100, '}') + "}"};
    // One folder for all cases, each in a subfolder of its own, so that the files written can be
    // checked together after the loop.
    ScratchDir root;
    std::vector<std::filesystem::path> written;
    for (size_t i = 0; i < broken.size(); ++i) {
        ScratchDir& dir = root;
        const std::string sub = "case" + std::to_string(i) + "/";
        std::filesystem::create_directories(dir / (sub + "res/MacroVand/MacroData"));
        Put(dir / (sub + kLibrary), broken[i]);
        CMacroStore store;
        store.SetRootFolder((dir / sub).wstring());
        plenk::DebugCapture debug;
        store.Load();
        EXPECT_TRUE(debug.Contains("does not parse")) << i;
        EXPECT_TRUE(store.groups.empty());
        // The document stays null and holds no partly parsed content.
        EXPECT_TRUE(store.document.is_null());
        EXPECT_EQ(Bytes(dir / (sub + kLibrary + ".unreadable")), broken[i]);

        // The next change writes a new file; the kept one stays.
        store.document["MacroGrpInfo"][0]["GrpGuid"] = "G";
        ASSERT_TRUE(store.Save());
        written.push_back(dir / (sub + kLibrary));
        EXPECT_EQ(Bytes(dir / (sub + kLibrary + ".unreadable")), broken[i]);
    }
    EXPECT_TRUE(testfiles::PythonParses(written));
}

TEST(MacroStore, AFileThatCannotBeReadIsNeverSavedOver)
{
    // Root reads any file: a folder in place of the file cannot be read by anyone.
    ScratchDir dir;
    CMacroStore store;
    Prepare(store, dir, nullptr);
    // The folder has something in it, so that a save replacing it would be noticed below.
    std::filesystem::create_directories(dir / kLibrary / "inside");
    // Empties the list of file problems, so the count checked below covers this test alone.
    plenk::TakeFileProblems();
    store.Load();
    // Puts a change in memory, so the save has something to write and is still refused.
    store.document["MacroGrpInfo"][0]["GrpGuid"] = "G";
    EXPECT_FALSE(store.Save());
    EXPECT_TRUE(std::filesystem::is_directory(dir / kLibrary / "inside"));
    const std::vector<std::string> problems = plenk::TakeFileProblems();
    // The failed load and the refused save together leave a single message.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("macroConfig.json"), std::string::npos) << problems[0];

    // Once it can be read again, saving works again.
    std::filesystem::remove_all(dir / kLibrary);
    Put(dir / kLibrary, "{}");
    // Saving is allowed again by a successful load, not by the mere presence of a readable file.
    store.Load();
    EXPECT_TRUE(store.Save());
}

// While a read started ahead is not yet taken, what is in memory is not the library: neither
// save writes over the file; once the read is loaded, saves go on.
TEST(MacroStore, NothingIsSavedOverAFileStillBeingRead)
{
    ScratchDir dir;
    const std::string original = ExampleLibrary();
    CMacroStore store;
    Prepare(store, dir, &original);
    // Holds the background read until the gate is destroyed, so the pending state can be checked
    // without a race.
    auto gate = std::make_unique<testfiles::LibraryReadGate>();
    store.ReadInBackground(nullptr);
    EXPECT_TRUE(store.ReadPending());
    EXPECT_FALSE(store.WaitForRead(std::chrono::milliseconds(20))) << "the read is held";
    // An empty library in memory: if either save went through, the file would lose its three
    // groups.
    store.document = json{{"MacroGrpInfo", json::array()}};
    EXPECT_FALSE(store.SaveLater());
    EXPECT_FALSE(store.Save());
    gate.reset();
    // Both saves were refused and not queued, so there is nothing to write and the flush succeeds.
    EXPECT_TRUE(store.FlushSaves());
    EXPECT_EQ(Bytes(dir / kLibrary), original) << "the file was not saved over";

    // Load takes over the finished background read, which ends the pending state and replaces the
    // empty document set above.
    store.Load();
    EXPECT_FALSE(store.ReadPending());
    ASSERT_EQ(store.groups.size(), 3u) << "the read ahead is what the load took";
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(Bytes(dir / kLibrary), original);
}

TEST(MacroStore, MissingFileAndWrongTypes)
{
    ScratchDir dir;
    CMacroStore store;
    Prepare(store, dir, nullptr);
    plenk::DebugCapture debug;
    store.Load();
    EXPECT_TRUE(debug.Contains("cannot be opened"));
    EXPECT_TRUE(store.groups.empty());

    // Each text has one valid group followed by a faulty one: a number as GUID, no GUID, an
    // incomplete macro, a name given as text, and an element that is no object. The valid group
    // must survive each time.
    const char* faulty[] = {
        R"({"MacroGrpInfo": [{"GrpGuid": "A"}, {"GrpGuid": 5}]})",
        R"({"MacroGrpInfo": [{"GrpGuid": "A"}, {"GrpName": [66]}]})",
        R"({"MacroGrpInfo": [{"GrpGuid": "A"}, {"GrpGuid": "B", "MacroInfo": [{"MacroName": [1]}]}]})",
        R"({"MacroGrpInfo": [{"GrpGuid": "A"}, {"GrpGuid": "B", "GrpName": "text"}]})",
        R"({"MacroGrpInfo": [{"GrpGuid": "A"}, 7]})",
    };
    for (const char* text : faulty) {
        std::string bytes = text;
        Put(dir / kLibrary, bytes);
        plenk::DebugCapture d;
        // The same store loads again and again, so a count of 1 also shows that a load replaces
        // the groups and does not add to them.
        store.Load();
        EXPECT_EQ(store.groups.size(), 1u) << text;
        EXPECT_FALSE(d.Text().empty()) << text;
    }
    // An object where the list should be gives no groups.
    const json odd = json::parse(R"({"MacroGrpInfo": {"a": 1}})");
    Put(dir / kLibrary, odd.dump());
    store.Load();
    EXPECT_TRUE(store.groups.empty());
}

TEST(MacroStore, OtherTopLevelKeysSurviveUntilARebuild)
{
    ScratchDir dir;
    json lib = json::parse(ExampleLibrary());
    lib["Extra"] = "kept";
    std::string bytes = plenk::SerializeJson(lib);
    CMacroStore store;
    Prepare(store, dir, &bytes);
    store.Load();
    // The file once every save made so far is written.
    auto file = [&] {
        store.FlushSaves();
        return json::parse(Bytes(dir / kLibrary));
    };
    store.Save();
    EXPECT_EQ(file()["Extra"], "kept");

    store.SelectMacro(1, 0);
    EXPECT_EQ(store.currentMacro.MacroName, L"Rapid Fire");
    store.currentMacro.MacroName = L"Rapid Fire 2";
    store.currentMacro.steps.macDly[0] = 99;
    // Writes the current macro into its own place in the document and leaves the rest alone, so
    // members such as Extra, which the groups do not hold, stay in the file.
    store.WriteMacroJson(1, 0);
    json written = file();
    EXPECT_EQ(written["Extra"], "kept");
    EXPECT_EQ(written["MacroGrpInfo"][1]["MacroInfo"][0]["macData"]["macDly"][0], 99);
    EXPECT_EQ(written["MacroGrpInfo"][1]["MacroInfo"][0]["BindKeys"], 0); // other members stay

    // A macro past the end of the library is refused: no padded arrays that would stop the
    // next load.
    store.WriteMacroJson(4, 2);
    EXPECT_EQ(file(), written);

    // Bad indexes change nothing but still save.
    store.SelectMacro(9, 9);
    store.WriteMacroJson(-1, 0);
    EXPECT_EQ(file(), written);

    // The document is now built from the groups alone, and they know nothing of Extra.
    store.RebuildJson();
    store.Save();
    EXPECT_FALSE(file().contains("Extra"));
}

TEST(MacroStore, ResetToDefault)
{
    ScratchDir dir;
    json mine = {{"MacroGrpInfo", json::array({{{"GrpGuid", "MINE"}, {"GrpName", json::array({77})}}})}};
    std::string bytes = plenk::SerializeJson(mine);
    const std::string shipped = ExampleLibrary();
    CMacroStore store;
    Prepare(store, dir, &bytes);
    Put(dir / kReset, shipped);
    store.Load();

    // First backs up the present library, then puts the shipped one in its place and loads it.
    store.ResetToDefault();
    EXPECT_EQ(Bytes(dir / kBackup), bytes);
    EXPECT_EQ(Bytes(dir / kLibrary), shipped);
    EXPECT_EQ(store.groups.size(), 3u);

    // There is one backup file, so this reset replaces the user's library in it with the default
    // one.
    store.ResetToDefault(); // the second backup holds the default library
    EXPECT_EQ(Bytes(dir / kBackup), shipped);

    // Without a reset file the backup is written from memory and the library emptied.
    std::filesystem::remove(dir / kReset);
    store.ResetToDefault();
    // Compared as parsed JSON, since a backup written from memory need not match the shipped file
    // byte for byte.
    EXPECT_EQ(json::parse(Bytes(dir / kBackup)), json::parse(shipped));
    EXPECT_TRUE(store.groups.empty());
    // The emptied library is still a valid document, just without the group list.
    EXPECT_FALSE(json::parse(Bytes(dir / kLibrary)).contains("MacroGrpInfo"));
    EXPECT_TRUE(testfiles::PythonParses(std::vector<std::filesystem::path>{dir / kLibrary, dir / kBackup}));
}

TEST(MacroListFile, ExampleListsAndFaults)
{
    auto shortcuts = LoadMacroListFile(testfiles::Example("MouseVand/ShortCutMac.json").wstring());
    auto special = LoadMacroListFile(testfiles::Example("MouseVand/OtherKeyMac.json").wstring());
    ASSERT_EQ(shortcuts.size(), 8u);
    ASSERT_EQ(special.size(), 3u);
    EXPECT_EQ(shortcuts[0].MacroName, L"Copy");
    EXPECT_EQ(shortcuts[0].steps.num, 4); // Ctrl down, C down, C up, Ctrl up
    EXPECT_EQ(special[0].steps.macVal[0], 0xE8); // sent untranslated: the device's left button
    EXPECT_EQ(special[2].steps.macVal[0], 241);

    ScratchDir dir;
    json nine = json::parse(Bytes(testfiles::Example("MouseVand/ShortCutMac.json")));
    // A ninth entry after the eight shipped ones, so the list is not tied to the shipped count.
    nine["MacroInfo"].push_back(nine["MacroInfo"][0]);
    nine["MacroInfo"][8]["MacroName"] = NameToJsonUnits(L"复制 📋");
    nine["MacroInfo"][8]["BindKeys"] = 4;
    // A text here would be a fault if bindings were read. The entry still loads, and its count
    // comes out as 0 although the file says 4.
    nine["MacroInfo"][8]["BindKeysInfo"] = "not read";
    Put(dir / "nine.json", nine.dump());
    auto list = LoadMacroListFile((dir / "nine.json").wstring());
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[8].MacroName, L"复制 📋");
    EXPECT_EQ(list[8].BindKeys, 0);

    json gap = nine;
    // Entry 5 loses its steps. As with the library, the entries before the fault, 0 to 4, are kept
    // and the rest is dropped.
    gap["MacroInfo"][5].erase("macData");
    Put(dir / "gap.json", gap.dump());
    plenk::DebugCapture debug;
    EXPECT_EQ(LoadMacroListFile((dir / "gap.json").wstring()).size(), 5u);
    EXPECT_TRUE(debug.Contains("entry 5"));

    EXPECT_TRUE(LoadMacroListFile((dir / "missing.json").wstring()).empty());
    // Broken JSON, like a missing file or one without MacroInfo, gives an empty list and no
    // exception.
    Put(dir / "bad.json", "{\"MacroInfo\": [");
    EXPECT_TRUE(LoadMacroListFile((dir / "bad.json").wstring()).empty());
    Put(dir / "none.json", "{\"Other\": 1}");
    EXPECT_TRUE(LoadMacroListFile((dir / "none.json").wstring()).empty());
}

TEST(MacroStore, TheLargestLibraryAllowedSavesAndLoadsAgain)
{
    // Every group and macro at its limits and every value at its widest: the most bytes a
    // library of the allowed counts can take in the file.
    auto longName = [](wchar_t c) { return CDuiString(std::wstring(kMacroNameMaxUnits, c)); };
    MacroRecord widest;
    // This character is unit 65533. Names are written as numbers, so five digits are the most a
    // unit can take.
    widest.MacroName = longName(L'\uFFFD');
    widest.MacroGuid = CDuiString(std::wstring(kMacroGuidMaxChars, L'F'));
    // With its sign this is the longest 32-bit number in decimal, eleven characters.
    widest.BindKeys = INT32_MIN;
    MacroStepData& d = widest.steps;
    d.rptType = d.YStepEn = d.YStep = 255;
    d.numLed = kMacroLedEntries;
    d.num = kMacroMaxSteps;
    d.macRpt = d.numXY = d.numWhl = d.numCpi = d.numMedia = 65535;
    for (int i = 0; i < kMacroMaxSteps; ++i) {
        d.macSta[i] = d.macVal[i] = 255;
        d.extVal[i][0] = d.extVal[i][1] = 65535;
        d.macDly[i] = 4294967295u;
    }
    ScratchDir dir;
    CMacroStore store;
    Prepare(store, dir, nullptr);
    const int perGroup = kMacroLibraryMaxMacros / kMacroLibraryMaxGroups;
    // The macros have to divide evenly among the groups; otherwise the library would stay below
    // the allowed count and not be the largest one.
    static_assert(kMacroLibraryMaxMacros % kMacroLibraryMaxGroups == 0);
    for (int g = 0; g < kMacroLibraryMaxGroups; ++g)
        store.groups.emplace_back(std::make_pair(CDuiString(std::wstring(kMacroGuidMaxChars, L'E')), longName(L'\u4E2D')),
                                  std::vector<MacroRecord>(size_t(perGroup), widest));
    store.RebuildJson();
    ASSERT_TRUE(store.Save());
    const uint64_t bytes = std::filesystem::file_size(dir / kLibrary);
    EXPECT_LE(bytes, kMacroLibraryMaxBytes);
    // The whole file shared out among the macros, so the group names and GUIDs count in this
    // average too.
    EXPECT_LE(bytes / kMacroLibraryMaxMacros, kMacroObjectMaxBytes);

    CMacroStore again;
    Prepare(again, dir, nullptr);
    plenk::DebugCapture debug;
    again.Load();
    EXPECT_TRUE(debug.Text().empty()) << debug.Text();
    ASSERT_EQ(again.groups.size(), size_t(kMacroLibraryMaxGroups));
    EXPECT_EQ(again.MacroCount(), size_t(kMacroLibraryMaxMacros));
    const MacroRecord& last = again.groups.back().macros.back();
    EXPECT_EQ(last.MacroName, widest.MacroName);
    EXPECT_EQ(last.steps.num, kMacroMaxSteps);
    EXPECT_EQ(last.steps.macDly[kMacroMaxSteps - 1], 4294967295u);
    EXPECT_EQ(last.steps.extVal[kMacroMaxSteps - 1][1], 65535);

    // Full: a further group or macro is refused with the limit notice of the language in use
    // (the editor sets the store's texts from the language file) and the file stays.
    again.tipBoxText = L"提示框";
    again.libraryLimitText = L" More than limit!";
    again.okText = L"确定";
    std::vector<CDuiString> texts;
    SetMessageBoxHandler([&](HWND, const CDuiString&, const CDuiString&, UINT) {
        texts.push_back(L"the system box");
        return IDOK;
    });
    // With this callback set, the notice has to go here and not to the system box. The handler
    // above is there to show up in the list if it is called all the same.
    again.noticeBox = [&](const CDuiString& title, const CDuiString& text, const CDuiString& ok) {
        texts.push_back(title + L"|" + text + L"|" + ok);
    };
    const auto written = std::filesystem::last_write_time(dir / kLibrary);
    // Both calls return -1 where a successful one returns the new index.
    EXPECT_EQ(again.AddGroup(0, L"one more"), -1);
    EXPECT_EQ(again.AddMacro(0, 0, L"one more"), -1);
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(texts, std::vector<CDuiString>(2, L"提示框| More than limit!|确定"));
    EXPECT_EQ(again.groups.size(), size_t(kMacroLibraryMaxGroups));
    EXPECT_EQ(again.MacroCount(), size_t(kMacroLibraryMaxMacros));
    // An unchanged write time shows that the refused calls did not save either.
    EXPECT_EQ(std::filesystem::last_write_time(dir / kLibrary), written);
}

TEST(MacroStore, ADocumentTheLoaderWouldRefuseIsNotSaved)
{
    ScratchDir dir;
    CMacroStore store;
    Prepare(store, dir, nullptr);
    store.document = json::object();
    store.document["MacroGrpInfo"] = json::array();
    ASSERT_TRUE(store.Save());
    const std::string before = Bytes(dir / kLibrary);
    // The filler alone is as long as the whole limit, so the document with its other text is over
    // it.
    store.document["Filler"] = std::string(kMacroLibraryMaxBytes, 'x');
    EXPECT_FALSE(store.Save());
    // The refusal comes before anything is written, so the last good library stays in place.
    EXPECT_EQ(Bytes(dir / kLibrary), before);
}

TEST(MacroStore, SavesReachTheDiskInOrderAndTheLastOneWins)
{
    ScratchDir dir;
    const std::string original = ExampleLibrary();
    // Held by pointer so that the test can destroy the store in the middle of a write.
    std::unique_ptr<CMacroStore> store = std::make_unique<CMacroStore>();
    Prepare(*store, dir, &original);
    store->Load();

    // Each write is held before its rename until the test lets it go; what it wrote is noted.
    std::mutex lock;
    std::condition_variable changed;
    bool held = true;
    int writing = 0;
    int mostAtOnce = 0;
    std::vector<CDuiString> written; // the first group's name in each write, in order
    // The hook runs after the temporary file is written and before it is renamed over the library.
    // It reads the group name from that file, reports the write as started and then blocks until
    // released, which lets the test decide how long a write lasts.
    plenk::SetAtomicWriteHookForTests([&](const std::string& temporary) {
        std::string bytes;
        plenk::ReadFileBytes(temporary, bytes);
        std::unique_lock hold(lock);
        // If two writes ever overlapped, this would reach 2.
        mostAtOnce = std::max(mostAtOnce, ++writing);
        written.push_back(NameFromJsonUnits(json::parse(bytes).at("MacroGrpInfo").at(0).at("GrpName")));
        changed.notify_all();
        changed.wait(hold, [&] { return !held; });
        --writing;
    });
    auto waitWriting = [&] {
        std::unique_lock hold(lock);
        // Gives up after ten seconds, so a write that does not start fails the test and does not
        // hang it.
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return writing == 1; });
    };
    auto release = [&] {
        std::lock_guard hold(lock);
        held = false;
        changed.notify_all();
    };

    // A save under way, four more behind it: the newest of those is written next, the others
    // never.
    store->RenameGroup(L"1", 0);
    // The first write has to be under way before more changes are made; otherwise a later name
    // could take its place before it was written.
    ASSERT_TRUE(waitWriting());
    for (const wchar_t* name : {L"2", L"3", L"4", L"5"})
        store->RenameGroup(name, 0);
    release();
    EXPECT_TRUE(store->FlushSaves());
    // The names 2 to 4 were replaced while they waited, so two writes are enough for five changes.
    EXPECT_EQ(written, (std::vector<CDuiString>{L"1", L"5"}));
    EXPECT_EQ(mostAtOnce, 1) << "one writer at a time";
    EXPECT_EQ(NameFromJsonUnits(json::parse(Bytes(dir / kLibrary)).at("MacroGrpInfo").at(0).at("GrpName")), L"5");

    // The same while the library goes away (the program's exit): the last change still lands.
    {
        // The hook uses the same variables, so they are reset under the lock. Setting held again
        // makes the next write wait like the first.
        std::lock_guard hold(lock);
        held = true;
        written.clear();
    }
    store->RenameGroup(L"6", 0);
    ASSERT_TRUE(waitWriting());
    store->RenameGroup(L"7", 0);
    // The disk answers a moment after the exit began: a stall of the held write that the test
    // makes on purpose (the store's destructor gives no sign that it is waiting, so the release
    // cannot wait for one).
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release();
    });
    // The destructor waits for the held write and for the change queued behind it. It blocks this
    // thread, which is why the release comes from another one.
    store.reset();
    releaser.join();
    // The hook refers to locals of this test and must be gone before they are.
    plenk::SetAtomicWriteHookForTests(nullptr);
    EXPECT_EQ(written, (std::vector<CDuiString>{L"6", L"7"}));
    EXPECT_EQ(NameFromJsonUnits(json::parse(Bytes(dir / kLibrary)).at("MacroGrpInfo").at(0).at("GrpName")), L"7");
}

TEST(MacroStore, AFailedWriteIsReported)
{
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "saved in the background" : "saved at once");
        ScratchDir dir;
        const std::string original = ExampleLibrary();
        CMacroStore store;
        Prepare(store, dir, &original);
        store.Load();
        // The library's folder is gone: no temporary file can be made beside the library.
        std::filesystem::remove_all(dir / "res/MacroVand/MacroData");
        plenk::DebugCapture debug;
        if (background) {
            store.RenameGroup(L"X", 0);
            // A background save has no caller to return its result to, so the failure is handed
            // over by the next flush. Reporting it also clears it, and a second flush succeeds.
            EXPECT_FALSE(store.FlushSaves());
            EXPECT_TRUE(store.FlushSaves()) << "each failure is reported once";
        } else {
            EXPECT_FALSE(store.Save());
        }
        EXPECT_TRUE(debug.Contains("could not be written")) << debug.Text();
        // Once the folder is back the next save writes the whole library, the change included.
        std::filesystem::create_directories(dir / "res/MacroVand/MacroData");
        // The rename starts a save of the full document, so nothing of the failed save has to be
        // repeated by hand.
        store.RenameGroup(L"Y", 0);
        EXPECT_TRUE(store.FlushSaves());
        EXPECT_EQ(NameFromJsonUnits(json::parse(Bytes(dir / kLibrary)).at("MacroGrpInfo").at(0).at("GrpName")), L"Y");
    }
}

// The program hears of a failed background save once for each run of failures, and the
// library in memory reaches the file with the first save that succeeds.
TEST(MacroStore, FailedSavesAreToldOnceUntilASaveSucceeds)
{
    ScratchDir dir;
    const std::string original = ExampleLibrary();
    CMacroStore store;
    Prepare(store, dir, &original);
    store.Load();
    // Atomic because the callback may run on the thread that writes.
    std::atomic<int> told {0};
    store.OnSaveFailed([&] { ++told; });
    const auto folder = dir / "res/MacroVand/MacroData";
    struct Step {
        const wchar_t* name;
        bool folderThere;
        int toldAfter;
    };
    // B fails and is told; C fails in the same run and is not. D succeeds and ends the run, so the
    // failure of E is told again and the count becomes 2.
    const Step steps[] = {
        {L"A", true, 0}, {L"B", false, 1}, {L"C", false, 1}, {L"D", true, 1}, {L"E", false, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(plenk::ToUtf8(s.name));
        if (s.folderThere)
            std::filesystem::create_directories(folder);
        else
            std::filesystem::remove_all(folder);
        store.RenameGroup(s.name, 0);
        // The flush also waits for the save, so the count is checked after its outcome is known.
        EXPECT_EQ(store.FlushSaves(), s.folderThere);
        EXPECT_EQ(told, s.toldAfter);
        if (s.folderThere) {
            EXPECT_EQ(NameFromJsonUnits(json::parse(Bytes(dir / kLibrary)).at("MacroGrpInfo").at(0).at("GrpName")), s.name);
        }
    }
    // A save at once (the close's retry) that succeeds writes the whole library.
    std::filesystem::create_directories(folder);
    // E did not reach the disk. No new change is needed: the document in memory still holds it,
    // and this save writes it.
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(NameFromJsonUnits(json::parse(Bytes(dir / kLibrary)).at("MacroGrpInfo").at(0).at("GrpName")), L"E");
    // The counter is declared after the store and destroyed before it, so the callback must not
    // stay registered until then.
    store.OnSaveFailed(nullptr);
}

// A library that is a link (into a synchronised folder) stays a link: its target gets the saves.
TEST(MacroStore, ALinkedLibraryFileSavesIntoItsTarget)
{
    ScratchDir dir;
    const std::string original = ExampleLibrary();
    CMacroStore store;
    Prepare(store, dir, &original);
    const auto link = dir / kLibrary;
    const auto synced = dir / "synced";
    std::filesystem::create_directories(synced);
    std::filesystem::rename(link, synced / "macros.json");
    // A relative target counts from the link's own folder, here three levels below the scratch
    // folder. Resolving it against the working directory would miss the file.
    std::filesystem::create_symlink("../../../synced/macros.json", link); // a relative link
    store.Load();
    ASSERT_FALSE(store.groups.empty());
    for (const bool background : {true, false}) {
        const wchar_t* name = background ? L"Later" : L"AtOnce";
        if (background) {
            store.RenameGroup(name, 0);
            ASSERT_TRUE(store.FlushSaves());
        } else {
            // The immediate save is checked with a change made directly in the groups, which needs
            // the rebuild to get into the document.
            store.groups[0].GrpName = name;
            store.RebuildJson();
            ASSERT_TRUE(store.Save());
        }
        // Renaming a temporary file over the link itself would replace it with a plain file and
        // leave the target out of date.
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays";
        EXPECT_EQ(NameFromJsonUnits(json::parse(Bytes(synced / "macros.json")).at("MacroGrpInfo").at(0).at("GrpName")), name);
    }
    for (const auto& e : std::filesystem::directory_iterator(synced))
        EXPECT_EQ(e.path().filename(), "macros.json") << "no temporary file is left";
    // The link's folder is checked as well, because a temporary file could have been made on
    // either side.
    for (const auto& e : std::filesystem::directory_iterator(link.parent_path()))
        EXPECT_FALSE(plenk::IsOurTemporaryFileName(e.path().filename().string()));
}

// Values the program would not write itself (fractions, booleans, numbers wider than a step
// field) are not packed: they go back to the file as they came.
TEST(MacroStore, StepArraysTheProgramWouldNotWriteKeepTheirBytes)
{
    ScratchDir dir;
    json lib = json::parse(ExampleLibrary());
    json& odd = lib["MacroGrpInfo"][1]["MacroInfo"][0]["macData"];
    odd["macDly"][1] = 2.5;
    odd["macSta"][0] = true;
    odd["macVal"][3] = 70000;
    odd["extVal"][2] = json::array({1, -4});
    const std::string original = macrotest::LibraryBytes(lib);
    CMacroStore store;
    Prepare(store, dir, &original);
    store.Load();
    ASSERT_EQ(store.groups.size(), 3u);
    // In memory the values are cut to the field: 2.5 becomes 2, and 70000 becomes 112 in a byte.
    EXPECT_EQ(store.groups[1].macros[0].steps.macDly[1], 2u);
    EXPECT_EQ(store.groups[1].macros[0].steps.macVal[3], uint8_t(70000 & 0xFF));
    // No RebuildJson before this save, so the document is written with the values as they were
    // read and not as the steps hold them.
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(Bytes(dir / kLibrary), original);
}

// A new macro holds 500 empty steps: the file takes them as one short line per step array
// (each of its 500 entries a line of its own would make an empty macro about 116 KB), and the
// file reads back to the same library.
TEST(MacroStore, AnEmptyMacroKeepsTheFileSmall)
{
    ScratchDir dir;
    const std::string original = ExampleLibrary();
    CMacroStore store;
    Prepare(store, dir, &original);
    store.Load();
    ASSERT_EQ(store.groups.size(), 3u);
    // The third group is empty, so the new macro gets index 0.
    ASSERT_EQ(store.AddMacro(2, -1, L"Empty one"), 0);
    ASSERT_TRUE(store.Save());
    const std::string written = Bytes(dir / kLibrary);
    // Written without blanks, 500 zeros take about 1000 bytes and 500 pairs of zeros about 3000.
    // Three plain arrays and one of pairs make some 6000, which leaves about 1000 for the other
    // members.
    EXPECT_LT(written.size(), original.size() + 7000)
        << "an empty macro adds " << written.size() - original.size() << " bytes";
    EXPECT_TRUE(testfiles::PythonParses(dir / kLibrary));

    CMacroStore again;
    Prepare(again, dir, nullptr);
    again.Load();
    ASSERT_EQ(again.groups.size(), 3u);
    ASSERT_EQ(again.groups[2].macros.size(), 1u);
    EXPECT_EQ(again.groups[2].macros[0].MacroName, L"Empty one");
    EXPECT_EQ(again.groups[2].macros[0].steps.num, 0);
    EXPECT_EQ(again.groups[1].macros[1].steps.numXY, store.groups[1].macros[1].steps.numXY);
    // Opening the library in a second store has not changed what the file says.
    EXPECT_EQ(json::parse(written), json::parse(Bytes(dir / kLibrary)));
}
