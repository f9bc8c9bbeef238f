// The library's groups and macros: unique names, GUIDs, insert positions, renames, deletes,
// step changes with their counters, the virtual-key tables of older macro files, and group
// export and import (JSON and .dat), refused files included.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "common/EventLoopSupport.h"
#include "common/RecordFiles.h"
#include "common/WriterGate.h"
#include "dui/UIBase.h"
#include "dui/UIFileDialog.h"
#include "macro/MacroJson.h"
#include "macro/MacroStore.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Utf.h"
#include "macro/MacroLibraryFile.h"
#include <thread>

using nlohmann::json;
using testfiles::Bytes;
using testfiles::Put;
using testfiles::ScratchDir;

namespace {

using macrotest::kLibrary;

// Builds a test macro whose steps are presses with codes counting up from 4 and a delay of 20, so
// three steps give 4, 5, 6. Nothing checks the count here: it must fit the step arrays. The
// distinct codes and counts let a test tell one macro's steps from another's.
MacroRecord Macro(const wchar_t* guid, const wchar_t* name, int steps)
{
    MacroRecord m;
    m.MacroGuid = guid;
    m.MacroName = name;
    for (int i = 0; i < steps; ++i) {
        m.steps.macVal[i] = static_cast<uint8_t>(4 + i);
        m.steps.macSta[i] = 1;
        m.steps.macDly[i] = 20;
    }
    m.steps.num = static_cast<uint16_t>(steps);
    return m;
}

// Macro "one" whose steps have these codes, each a press.
MacroRecord MacroOfCodes(std::initializer_list<uint8_t> codes)
{
    // Starting with no steps lets num serve as the write index and end up as the step count. Codes
    // 246, 248, 249 and 251 have counters of their own (numXY, numCpi, numLed, numCode251), which
    // stay untouched here, so a test using those codes must set them itself.
    MacroRecord m = Macro(L"a1", L"one", 0);
    for (uint8_t code : codes) {
        m.steps.macVal[m.steps.num] = code;
        m.steps.macSta[m.steps.num] = 1;
        ++m.steps.num;
    }
    return m;
}

// A library file of groups (name, macros) and a store that has loaded it.
struct Library {
    // Declared before the store, so the folder exists before the store does and is destroyed after
    // it.
    ScratchDir dir;
    CMacroStore store;
    std::vector<std::pair<CDuiString, CDuiString>> boxes;   // title, text

    // Writes the groups out and reads them back, so a test starts from what a load of the file
    // yields and not from the records it passed in. Whatever the file does not hold is gone
    // afterwards; tests that need such data put the record back into store.groups themselves.
    explicit Library(const std::vector<MacroGroupRecord>& groups)
    {
        std::filesystem::create_directories(dir / "res/MacroVand/MacroData");
        store.SetRootFolder(dir.wide());
        store.groups = groups;
        // The groups were assigned directly, past the store's own methods, so its JSON has to be
        // rebuilt from them before the save.
        store.RebuildJson();
        // EXPECT and not ASSERT: a fatal assertion returns from its function with a statement that
        // a constructor cannot use. The test therefore goes on after a failed save and fails
        // further down as well.
        EXPECT_TRUE(store.Save());
        store.Load();
        // The callback captures this, so a Library has to stay at the address where it was built;
        // a copy or a move would leave the store pointing at the old object.
        store.importErrorBox = [this](const CDuiString& title, const CDuiString& text, const CDuiString&) {
            boxes.push_back({title, text});
        };
        // Short, distinct texts, so a test can tell from a box alone which message was chosen,
        // without depending on any interface language.
        store.errorText = L"Error";
        store.importErrText = L"ImportErr";
        store.exportErrText = L"ExportErr";
    }
    // The library's notices are kept with the error boxes.
    void CatchNotices()
    {
        // Notices go into the same list as the errors, so a check for exactly one box also fails
        // when a notice and an error appear together. Tests tell the two apart by title: "Tip" or
        // "Error".
        store.noticeBox = [this](const CDuiString& title, const CDuiString& text, const CDuiString&) {
            boxes.push_back({title, text});
        };
        store.tipBoxText = L"Tip";
        store.libraryLimitText = L"LibraryLimit";
    }
    std::string FileBytes()
    {
        // Saves may still be waiting when a store method returns. Without the flush the bytes
        // could be those from before the last change, and a "nothing changed" comparison would
        // pass for the wrong reason.
        store.FlushSaves();
        return Bytes(dir / kLibrary);
    }
    // A file that is not valid JSON makes parse throw, which fails the test that asked for it.
    json File() { return json::parse(FileBytes()); }
    // The error boxes shown by now (a failed export tells the UI thread once its write ended).
    std::vector<std::pair<CDuiString, CDuiString>> Boxes()
    {
        // The wait ends with the first box or after 30 seconds. After a timeout the list is still
        // empty, so the caller's size check reports the missing box. A test that expects no box
        // reads the boxes member directly, as this call would sit out the whole limit.
        plenktest::PumpUntil([&] { return !boxes.empty(); }, std::chrono::seconds(30));
        return boxes;
    }
    std::vector<CDuiString> GroupNames()
    {
        std::vector<CDuiString> names;
        for (const auto& g : store.groups)
            names.push_back(g.GrpName);
        return names;
    }
    // The group names as the file holds them and as a fresh load reads them.
    void ExpectFileAgrees()
    {
        // Has to come first: File() flushes the pending saves, and the second store below reads
        // the same file from disk.
        const json file = File();
        // The size checks are fatal because the loops below index both sides with the same
        // numbers. A fatal failure leaves only this helper; the calling test carries on.
        ASSERT_EQ(file.at("MacroGrpInfo").size(), store.groups.size());
        // A separate store with nothing in memory, so what it holds after the load can only come
        // from the file. Names, GUIDs and counts are compared, steps are not: a test that cares
        // about steps has to check them itself.
        CMacroStore again;
        again.SetRootFolder(dir.wide());
        again.Load();
        ASSERT_EQ(again.groups.size(), store.groups.size());
        for (size_t g = 0; g < store.groups.size(); ++g) {
            EXPECT_EQ(again.groups[g].GrpName, store.groups[g].GrpName) << g;
            EXPECT_EQ(again.groups[g].GrpGuid, store.groups[g].GrpGuid) << g;
            ASSERT_EQ(again.groups[g].macros.size(), store.groups[g].macros.size()) << g;
            for (size_t m = 0; m < store.groups[g].macros.size(); ++m) {
                EXPECT_EQ(again.groups[g].macros[m].MacroGuid, store.groups[g].macros[m].MacroGuid);
                EXPECT_EQ(again.groups[g].macros[m].MacroName, store.groups[g].macros[m].MacroName);
            }
        }
    }
};

// The GUID comes first and the name second. Both are wide strings, so swapped arguments would
// still compile.
MacroGroupRecord Group(const wchar_t* guid, const wchar_t* name, std::vector<MacroRecord> macros = {})
{
    return MacroGroupRecord({guid, name}, macros);
}

// The file dialogs answer with this path (empty: cancel) and note what they were asked.
struct DialogStub {
    // Read anew at each dialog, so a test can change it between two calls and one stub serves an
    // export and the import after it.
    std::wstring answer;
    std::vector<FileDialogRequest> asked;
    DialogStub()
    {
        // The handler is global and captures this, so one stub at a time: a second one would take
        // over the answers, and whichever is destroyed first removes the handler for both.
        SetFileDialogHandler([this](const FileDialogRequest& r) {
            asked.push_back(r);
            return CDuiString(answer);
        });
    }
    // Without the reset the global handler would keep a pointer to a destroyed stub, and a dialog
    // in a later test would use it.
    ~DialogStub() { SetFileDialogHandler(nullptr); }
};

// A group's export to the file the dialog answers with, until its write has ended.
bool Export(Library& lib, int group, const DialogStub& dialogs)
{
    // The result tells that the export was started, not that the file was written. A write that
    // fails later still gives true here and shows up as an error box, so tests of failures go on
    // to Lib.Boxes(). The wait's own result is not used.
    const bool started = lib.store.ExportGroup(group, nullptr);
    plenk::WaitForFileWrites(plenk::ToUtf8(dialogs.answer));
    return started;
}

} // namespace

TEST(MacroNames, IsIntegerText)
{
    struct Case {
        const char* text;
        bool integer;
    };
    // The bounds are those of a 32-bit int: 2147483647 passes and 2147483648, one more, does not.
    // Blanks around a number are accepted, but blanks alone or a sign alone are no number. The
    // 20-digit text is too large even for 64 bits.
    const Case cases[] = {
        {"12", true}, {"  7 ", true}, {"+3", true}, {"-3", true}, {"2147483647", true}, {"-2147483648", true},
        {"", false}, {"12a", false}, {"1.5", false}, {"0x10", false}, {"2147483648", false}, {"-", false}, {" ", false},
        {"99999999999999999999", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsIntegerText(c.text), c.integer) << '"' << c.text << '"';
}

TEST(MacroNames, UniqueGroupNamesFollowTheFreeNumber)
{
    struct Case {
        std::vector<const wchar_t*> existing;
        const wchar_t* result;
    };
    // A free base name is used as it is; otherwise a number from 0 up is appended. What follows
    // the base counts as taken when it reads as an integer, whatever its spelling: "New Group 1"
    // takes 1, so with 0 also taken the result is 2, and "New Group05" takes 5, so with 0 to 4
    // taken the result is 6. "New Group7x" takes nothing.
    const Case cases[] = {
        {{}, L"New Group"},
        {{L"New Group"}, L"New Group0"},
        {{L"New Group", L"New Group0"}, L"New Group1"},
        {{L"New Group", L"New Group1"}, L"New Group0"},
        {{L"New Group0"}, L"New Group"},
        {{L"New Group", L"New Group"}, L"New Group0"},
        {{L"New GroupA"}, L"New Group"},
        {{L"New Group", L"New Group0", L"New Group 1"}, L"New Group2"},
        {{L"New Group", L"New Group05", L"New Group0", L"New Group1", L"New Group2", L"New Group3", L"New Group4"},
         L"New Group6"},
        {{L"New Group", L"New Group7x"}, L"New Group0"},
        {{L"New Group", L"New Group-3"}, L"New Group"},
        {{L"New Grou"}, L"New Group"},
    };
    // The records are put straight into memory, with no root folder and no load, because the name
    // is worked out from store.groups alone. All groups can share the GUID "G" for the same
    // reason.
    for (const Case& c : cases) {
        CMacroStore store;
        for (const wchar_t* n : c.existing)
            store.groups.push_back(Group(L"G", n));
        EXPECT_EQ(store.MakeUniqueGroupName(L"New Group"), c.result) << c.existing.size();
    }
    // Macro names count within their own group only.
    CMacroStore store;
    // The second argument of MakeUniqueMacroName is a group index. "New Macro" is taken in group 0
    // and free in group 1, so the same base gives two different results.
    store.groups = {Group(L"A", L"a", {Macro(L"1", L"New Macro", 0)}), Group(L"B", L"b")};
    EXPECT_EQ(store.MakeUniqueMacroName(L"New Macro", 0), L"New Macro0");
    EXPECT_EQ(store.MakeUniqueMacroName(L"New Macro", 1), L"New Macro");
}

TEST(MacroNames, NewGuidStringsAreUpperCaseAndDistinct)
{
    // Groups of 8, 4, 4, 4 and 12 digits with four hyphens make 36 characters and no braces; the
    // import tests rely on that length to recognise a newly made GUID.
    const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    const std::string a = NewGuidString();
    const std::string b = NewGuidString();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_TRUE(std::regex_match(b, form)) << b;
    EXPECT_NE(a, b);
}

TEST(MacroLibrary, RepeatedAddsAndDeletesReuseTheFreeName)
{
    Library lib({});
    // AddGroup inserts behind the given index, so size - 1 appends. For the empty library that is
    // -1, which means the front, and so the first group works without a special case.
    for (int i = 0; i < 4; ++i)
        lib.store.AddGroup(static_cast<int>(lib.store.groups.size()) - 1, lib.store.MakeUniqueGroupName(L"New Group"));
    EXPECT_EQ(lib.GroupNames(), (std::vector<CDuiString>{L"New Group", L"New Group0", L"New Group1", L"New Group2"}));
    // Removes "New Group0" from the middle while 1 and 2 stay, so the next name has to fill the
    // gap and not continue with 3.
    lib.store.DeleteGroup(1);
    EXPECT_EQ(lib.store.MakeUniqueGroupName(L"New Group"), L"New Group0");
    // RenameGroup takes the name first and the index second, while RenameMacro takes its indexes
    // first. Group 0 held the plain base name, which is free again after this.
    lib.store.RenameGroup(L"Other", 0);
    EXPECT_EQ(lib.store.MakeUniqueGroupName(L"New Group"), L"New Group");
    // A new group has no "MacroInfo" until its first macro, and loads as a group without macros.
    EXPECT_FALSE(lib.File().at("MacroGrpInfo").at(0).contains("MacroInfo"));
    // The adds, the delete and the rename each had to reach the file as well as the memory; this
    // compares the sum of them.
    lib.ExpectFileAgrees();
}

TEST(MacroLibrary, InsertPositionsAgreeInMemoryAndFile)
{
    struct Case {
        int afterIndex;
        int expected;
    };
    // Groups A, B, C: the new group lands after afterIndex; outside -1..2 it is appended.
    for (const Case c : {Case{-1, 0}, Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 3}, Case{9, 3}, Case{-5, 3}}) {
        // A new library for each case, so every index is tried against exactly three groups.
        // Behind 1 means position 2; 3, 9 and -5 name no group and give position 3, the end.
        Library lib({Group(L"A", L"A"), Group(L"B", L"B"), Group(L"C", L"C")});
        EXPECT_EQ(lib.store.AddGroup(c.afterIndex, L"N"), c.expected) << c.afterIndex;
        ASSERT_EQ(lib.store.groups.size(), 4u);
        EXPECT_EQ(lib.store.groups[size_t(c.expected)].GrpName, L"N") << c.afterIndex;
        // Looks at the raw file at the expected index: the JSON must have received the group at
        // the same place as the vector, or indexes used later would address different groups in
        // the two. Names are stored as code units, hence the conversion.
        EXPECT_EQ(NameFromJsonUnits(lib.File().at("MacroGrpInfo").at(c.expected).at("GrpName")), L"N");
        lib.ExpectFileAgrees();
    }
    // Macros of a group of two; the new macro becomes the current macro.
    for (const Case c : {Case{-1, 0}, Case{0, 1}, Case{1, 2}, Case{2, 2}, Case{-2, 2}}) {
        Library lib({Group(L"A", L"A", {Macro(L"a1", L"one", 2), Macro(L"a2", L"two", 1)})});
        // With "one" selected, the add has to replace the current macro. The checks below then
        // show both halves: the current macro is the new one with no steps, and "one" still has
        // its 2 steps and was not overwritten with the new macro's empty ones.
        lib.store.SelectMacro(0, 0);
        EXPECT_EQ(lib.store.AddMacro(0, c.afterIndex, L"N"), c.expected) << c.afterIndex;
        EXPECT_EQ(lib.store.currentMacro.MacroName, L"N");
        EXPECT_EQ(lib.store.currentMacro.steps.num, 0);
        EXPECT_EQ(lib.store.groups[0].macros[size_t(c.expected)].MacroName, L"N");
        // After an insert at the front, macro 0 is the new, empty one; in the other cases it is
        // still "one" with its 2 steps.
        EXPECT_EQ(lib.store.groups[0].macros[0].steps.num, c.expected == 0 ? 0 : 2) << "the macro before is kept";
        lib.ExpectFileAgrees();
    }
    // An empty group takes the macro as its only one; a group that is not there takes nothing.
    Library lib({Group(L"A", L"A")});
    // Behind index 5 is nowhere in an empty group, so the macro is appended, which here is
    // position 0.
    EXPECT_EQ(lib.store.AddMacro(0, 5, L"N"), 0);
    // Taken after the successful add, so the comparison below covers only the two refused calls.
    // Those report -1, which cannot be mistaken for a position.
    const std::string before = lib.FileBytes();
    EXPECT_EQ(lib.store.AddMacro(1, 0, L"X"), -1);
    EXPECT_EQ(lib.store.AddMacro(-1, 0, L"X"), -1);
    EXPECT_EQ(lib.FileBytes(), before);
}

TEST(MacroLibrary, RenamingAnotherMacroLeavesTheCurrentOneAlone)
{
    Library lib({Group(L"A", L"A", {Macro(L"a1", L"one", 2), Macro(L"a2", L"two", 3)})});
    // Selecting fills currentMacro, a working copy apart from the record in groups. The next line
    // edits only that copy, so for a while the two disagree: 1 step in the copy, 2 in the record.
    lib.store.SelectMacro(0, 0);
    lib.store.currentMacro.steps.num = 1;   // an edit of the shown macro, not yet saved
    lib.store.RenameMacro(0, 1, L"second");
    EXPECT_EQ(lib.store.groups[0].macros[1].MacroName, L"second");
    // Still 3 steps and its own GUID: a rename that stored currentMacro under the given indexes
    // would have put the shown macro's 1 step here.
    EXPECT_EQ(lib.store.groups[0].macros[1].steps.num, 3);
    EXPECT_EQ(lib.store.groups[0].macros[1].MacroGuid, L"a2");
    EXPECT_EQ(lib.store.currentMacro.MacroName, L"one");
    // The unsaved edit stays unsaved while another macro is renamed, so the record keeps its 2
    // steps.
    EXPECT_EQ(lib.store.groups[0].macros[0].steps.num, 2);
    lib.ExpectFileAgrees();
    // The shown macro renamed: its edits go with the new name.
    lib.store.RenameMacro(0, 0, L"first");
    // Now 1 and no longer 2: renaming the shown macro stores the working copy, pending edits
    // included.
    EXPECT_EQ(lib.store.groups[0].macros[0].steps.num, 1);
    EXPECT_EQ(lib.store.currentMacro.MacroName, L"first");
    // Indexes outside the library change nothing.
    const std::string before = lib.FileBytes();
    // Index 2 is one past the two macros and group 1 one past the only group; -1 is tried for
    // both. The step and cycle calls get the same pairs, so each has to check both indexes before
    // it touches a record.
    for (auto [g, m] : {std::pair{0, 2}, std::pair{0, -1}, std::pair{1, 0}, std::pair{-1, 0}}) {
        lib.store.RenameMacro(g, m, L"x");
        // For the pairs with g = 0 the group itself exists, and these calls would rightly change
        // it. They are given group 1 instead, so that the index is outside the library in every
        // round.
        lib.store.RenameGroup(L"x", g == 0 ? 1 : g);
        lib.store.DeleteMacro(g, m);
        lib.store.DeleteGroup(g == 0 ? 1 : g);
        lib.store.SetCycleMode(g, m, L"opt_Macro_CycleTimes", 3);
        lib.store.DeleteStep(g, m, 0);
        lib.store.ChangeStep(g, m, 0, MacroStepInfo{5, L"B", 1, 10});
    }
    EXPECT_EQ(lib.FileBytes(), before);
}

TEST(MacroLibrary, DeletingFromAnEmptyGroupSaysSoAndChangesNothing)
{
    Library lib({Group(L"A", L"A")});
    std::vector<CDuiString> texts;
    // This message goes through the program's global message box handler and not through the
    // store's importErrorBox, so it is caught here. The lambda refers to texts by reference, so
    // the handler has to be removed before the test ends.
    SetMessageBoxHandler([&](HWND, const CDuiString& text, const CDuiString&, UINT) {
        texts.push_back(text);
        return IDOK;
    });
    // The store shows whatever text it holds here, so a test that expects a message sets the text
    // first.
    lib.store.emptyGroupText = L"The group holds no macro to delete.";
    const std::string before = lib.FileBytes();
    lib.store.DeleteMacro(0, 0);
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(texts, std::vector<CDuiString>{L"The group holds no macro to delete."});
    EXPECT_EQ(lib.FileBytes(), before);
}

TEST(MacroLibrary, ChangingAStepsCodeMovesItsCounters)
{
    // Code 246 is a move, 248 a DPI step, 249 an LED step and 4 a plain key. MacroOfCodes sets no
    // counters, so they are set below to match: one move, one DPI step, two LED steps.
    MacroRecord m = MacroOfCodes({246, 4, 249, 249, 248});
    MacroStepData& d = m.steps;
    d.numXY = 1;
    d.numCpi = 1;
    d.numLed = 2;
    // What extVal means depends on the step's code. For the move at 0 it holds a distance, 7; for
    // the LED steps at 2 and 3 it is the index of their entry in ledTable, 0 and 1. The first
    // bytes 0xA0 and 0xB1 mark the two entries so that a shift can be seen.
    d.extVal[0][0] = 7;
    d.extVal[2][0] = 0;
    d.extVal[3][0] = 1;
    d.ledTable[0][0] = 0xA0;
    d.ledTable[1][0] = 0xB1;
    Library lib({Group(L"A", L"A", {m})});
    lib.store.groups[0].macros[0] = m;   // the LED table lives in memory only
    // Selected after the full record is put back, so the working copy is not taken from the loaded
    // record, which lacks the LED table.
    lib.store.SelectMacro(0, 0);
    struct Case {
        const char* name;
        int position;
        MacroStepInfo step;
        uint16_t numXY, numCpi;
        uint8_t numLed;
    };
    // The cases run in this order on one macro, so each row's counters build on the row before:
    // moves, DPI and LED steps go from 1, 1, 2 to 0, 1, 2, then 1, 1, 2, then 1, 1, 1. The last
    // row keeps code 248 and changes the delay only, which must not count the step twice or drop
    // it. Adding or moving a row changes what the later ones have to expect.
    const Case cases[] = {
        {"a move becomes a key", 0, {5, L"B", 2, 30}, 0, 1, 2},
        {"a key becomes a move", 1, {246, L"[→]:120,[↑]:35", 5, 10}, 1, 1, 2},
        {"the first LED step becomes a key", 2, {6, L"C", 1, 10}, 1, 1, 1},
        {"a delay-only change keeps the DPI step", 4, {248, L"", 1, 99}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        lib.store.ChangeStep(0, 0, c.position, c.step);
        const MacroStepData& s = lib.store.groups[0].macros[0].steps;
        EXPECT_EQ(s.macVal[c.position], c.step.code) << c.name;
        EXPECT_EQ(s.macDly[c.position], uint32_t(c.step.delay)) << c.name;
        EXPECT_EQ(s.numXY, c.numXY) << c.name;
        EXPECT_EQ(s.numCpi, c.numCpi) << c.name;
        EXPECT_EQ(s.numLed, c.numLed) << c.name;
    }
    const MacroStepData& s = lib.store.groups[0].macros[0].steps;
    // The two distances come out of the step's text: "[→]:120,[↑]:35" gives 120 for the first
    // value and 35 for the second.
    EXPECT_EQ(s.extVal[1][0], 120);
    EXPECT_EQ(s.extVal[1][1], 35);
    EXPECT_EQ(s.extVal[3][0], 0) << "the remaining LED step names the first entry";
    // The LED table has no gaps. When step 2 became a key, entry 0 was dropped, the entry marked
    // 0xB1 moved from 1 to 0, its old place was cleared, and step 3's index went from 1 to 0 with
    // it. Without the last part step 3 would name an empty entry.
    EXPECT_EQ(s.ledTable[0][0], 0xB1);
    EXPECT_EQ(s.ledTable[1][0], 0);
    // A position past the steps is refused.
    const std::string before = lib.FileBytes();
    // Five steps have the positions 0 to 4, so 5 is the first one refused.
    lib.store.ChangeStep(0, 0, 5, MacroStepInfo{4, L"A", 1, 10});
    EXPECT_EQ(lib.FileBytes(), before);
}

TEST(MacroKeyTables, LayoutTablesDifferFromTheBaseInTheirRows)
{
    using Fn = uint8_t (*)(uint8_t);
    struct Case {
        const char* table;
        Fn fn;
        uint8_t code, usage;
    };
    // Rows pair a Windows virtual key with a HID usage: 65, the A key, is usage 4 in the base
    // table, and the French table swaps A and Q, so 65 gives 20 and 81 gives 4. A layout's rows
    // stand on top of the common ones: French 66 still gives 5, the usual usage of B. Codes such
    // as 223 in the base table come back unchanged.
    const Case cases[] = {
        {"base", VkToHidUsageBase, 8, 42},     {"base", VkToHidUsageBase, 13, 40},    {"base", VkToHidUsageBase, 48, 39},
        {"base", VkToHidUsageBase, 49, 30},    {"base", VkToHidUsageBase, 57, 38},    {"base", VkToHidUsageBase, 65, 4},
        {"base", VkToHidUsageBase, 90, 29},    {"base", VkToHidUsageBase, 96, 98},    {"base", VkToHidUsageBase, 105, 97},
        {"base", VkToHidUsageBase, 112, 58},   {"base", VkToHidUsageBase, 135, 115},  {"base", VkToHidUsageBase, 163, 228},
        {"base", VkToHidUsageBase, 186, 51},   {"base", VkToHidUsageBase, 222, 52},   {"base", VkToHidUsageBase, 240, 241},
        {"base", VkToHidUsageBase, 241, 243},  {"base", VkToHidUsageBase, 242, 242},  {"base", VkToHidUsageBase, 0, 0},
        {"base", VkToHidUsageBase, 246, 246},  {"base", VkToHidUsageBase, 248, 248},  {"base", VkToHidUsageBase, 223, 223},
        {"fr", VkToHidUsageLang2, 65, 20},     {"fr", VkToHidUsageLang2, 81, 4},      {"fr", VkToHidUsageLang2, 77, 51},
        {"fr", VkToHidUsageLang2, 223, 56},    {"fr", VkToHidUsageLang2, 66, 5},      {"be", VkToHidUsageLang3, 187, 56},
        {"be", VkToHidUsageLang3, 220, 49},    {"nlbe", VkToHidUsageLang20, 77, 16},  {"nlbe", VkToHidUsageLang20, 65, 20},
        {"de", VkToHidUsageLang4, 89, 29},     {"de", VkToHidUsageLang4, 90, 28},     {"de", VkToHidUsageLang4, 221, 46},
        {"es", VkToHidUsageLang5, 89, 28},     {"es", VkToHidUsageLang5, 186, 47},    {"cz", VkToHidUsageLang15, 187, 45},
        {"cz", VkToHidUsageLang15, 186, 51},   {"pt", VkToHidUsageLang9, 223, 85},    {"se", VkToHidUsageLang16, 219, 46},
        {"da", VkToHidUsageLang21, 219, 46},   {"ru", VkToHidUsageLang7, 189, 86},    {"ru", VkToHidUsageLang7, 223, 46},
        {"br", VkToHidUsageLang18, 223, 85},   {"br", VkToHidUsageLang18, 189, 45},   {"sl", VkToHidUsageLang22, 191, 45},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(c.code), c.usage) << c.table << " code " << int(c.code);
    // Codes 0, 246, 248 pass and 240 is the left button in every table.
    for (Fn fn : {VkToHidUsageLang2, VkToHidUsageLang3, VkToHidUsageLang4, VkToHidUsageLang5, VkToHidUsageLang7,
                  VkToHidUsageLang9, VkToHidUsageLang15, VkToHidUsageLang16, VkToHidUsageLang18, VkToHidUsageLang20,
                  VkToHidUsageLang21, VkToHidUsageLang22}) {
        EXPECT_EQ(fn(0), 0);
        // 246 and 248 are step codes of the macro itself and no keys. A layout table that
        // translated them would turn a move or a DPI step into a key press.
        EXPECT_EQ(fn(246), 246);
        EXPECT_EQ(fn(248), 248);
        EXPECT_EQ(fn(240), 241);
    }
}

TEST(MacroKeyTables, TheInterfaceLanguageChoosesTheTable)
{
    struct Case {
        int language;
        uint8_t code, usage;
    };
    // Index 8 shows the fallback to the base table, where A is 4. An index outside the languages,
    // 23 or -1, does no conversion: even 240 stays 240, while each of the tables turns it into
    // 241.
    const Case cases[] = {
        {2, 65, 20}, {2, 81, 4}, {1, 65, 4}, {1, 81, 20}, {4, 89, 29}, {4, 90, 28}, {6, 186, 47},
        {8, 65, 4},      // no table of its own: the base table, never 0
        {23, 65, 65}, {-1, 65, 65}, {23, 240, 240},
    };
    for (const Case& c : cases) {
        CMacroStore store;
        // The store picks the table from this index at each call, so setting the member is enough;
        // no load is needed.
        store.languageIndex = c.language;
        EXPECT_EQ(store.VkToHidUsage(c.code), c.usage) << "language " << c.language << " code " << int(c.code);
    }
}

namespace {

// One .dat macro line from its fields (3 decimal digits each).
std::string DatLine(const std::vector<int>& fields)
{
    std::string line;
    char buf[8];
    for (int v : fields) {
        // Fields have no separator, so field n is found at character 3 * n and each value must
        // print as exactly three digits, 0 to 999. A longer one would shift all the fields behind
        // it. The reader's limit is lower: the refused files below include a field of 256.
        std::snprintf(buf, sizeof buf, "%03d", v);
        line += buf;
    }
    return line;
}

// A macro "Go": A down, A up after 10000 ms, an LED step; repeat until release, count 3.
std::vector<int> GoFields()
{
    // The length follows from the layout: 81 header fields, 500 steps of 8 fields (4000) and 5 LED
    // entries of 68 (340) make 4421. The name takes two fields for each character, low byte first,
    // which puts 'G' at 0 and 'o' at 2.
    std::vector<int> f(4421, 0);
    f[0] = 'G';
    f[2] = 'o';
    f[60] = 1;    // rptType
    f[61] = 3;    // macRpt
    // The low byte of the step count; field 64 is the high byte. A 2 there makes 3 + 2 * 256 = 515
    // steps, which one of the refused files below uses to go past 500.
    f[63] = 3;    // num
    f[73] = 1;    // numLed
    // Writes step k into its 8 fields from 81 + 8 * k on: state, code, then x and the delay as two
    // bytes each, low byte first. The two fields between x and the delay stay 0.
    auto step = [&f](int k, int sta, int vk, int x, int delay) {
        const int b = 81 + 8 * k;
        f[size_t(b)] = sta;
        f[size_t(b) + 1] = vk;
        f[size_t(b) + 2] = x & 0xFF;
        f[size_t(b) + 3] = x >> 8;
        f[size_t(b) + 6] = delay & 0xFF;
        f[size_t(b) + 7] = delay >> 8;
    };
    // 16 + 39 * 256 is 10000, so both delay bytes are in use and a reader that dropped or swapped
    // them would give another delay.
    step(0, 1, 65, 0, 16 + 39 * 256);
    step(1, 2, 65, 0, 20);
    // x is 0 here, the index of the step's LED entry, which is filled in below.
    step(2, 13, 249, 0, 30);
    // The first LED entry begins right behind the 500 steps, at 81 + 4000 = 4081. Multiples of 7
    // taken modulo 256 do not repeat within 68 values, so an entry read from a shifted position or
    // cut short does not compare equal.
    for (int i = 0; i < 68; ++i)
        f[size_t(4081 + i)] = (i * 7) % 256;
    return f;
}

// A file nested depth levels deep: a group object with a member of nested arrays.
std::string GroupNestedTo(size_t depth)
{
    // The object is the first level and the arrays add depth - 1 more: a depth of 3 gives "Deep":
    // [[]]. The depth has to be at least 2, since the name's own array already makes a second
    // level and depth - 1 would wrap around for 0.
    return "{\"GrpName\": [87], \"Deep\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// A .dat macro line without steps: its header only.
std::string EmptyDatLine() { return DatLine(std::vector<int>(81, 0)); }

std::string DatFile(int version, const std::vector<std::string>& lines, bool locked = false)
{
    std::string s = "[Init]\r\nDAT_VER=" + std::to_string(version) + "\r\n";
    // This line belongs to the [Init] section, so it has to come before [Macros]. An import that
    // finds it sets the store's vkText.stepInsertLock.
    if (locked)
        s += "MacMd5=MacMd5\r\n";
    // The count is taken from the lines, so the two agree in every file made here; a file that
    // announces more macros than it holds is written out by hand in its test.
    s += "[Macros]\r\nmacroNum=" + std::to_string(lines.size()) + "\r\n";
    for (size_t i = 0; i < lines.size(); ++i)
        s += std::to_string(i) + "=" + lines[i] + "\r\n";
    return s;
}

} // namespace

TEST(MacroExchange, ExportThenImportGivesNewGuidsToMacrosTheLibraryHoldsMakesTheNameUniqueAndDropsBindings)
{
    MacroRecord bound = Macro(L"11111111-1111-1111-1111-111111111111", L"Burst", 3);
    // The binding is set in both places a macro records it, the list and the BindKeys mark,
    // because the export has to clear both.
    bound.BindKeysInfo[L"MouseA"] = {{L"MouseProfile1", L"Key 4"}};
    bound.BindKeys = 1;
    Library lib({Group(L"GGGGGGGG-0000-0000-0000-000000000001", L"Work",
                       {bound, Macro(L"22222222-2222-2222-2222-222222222222", L"Calm", 1)})});
    DialogStub dialogs;
    dialogs.answer = (lib.dir / "work.Macro.Config").wstring();
    ASSERT_TRUE(Export(lib, 0, dialogs));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(dialogs.asked[0].save);
    EXPECT_TRUE(dialogs.asked[0].overwritePrompt);
    // The group's name is proposed, and a typed name without an extension gets the group files' one.
    EXPECT_EQ(dialogs.asked[0].defaultExtension, L"Macro.Config");
    EXPECT_EQ(dialogs.asked[0].initialName, L"Work.Macro.Config");
    // Export() has waited for the writer, so the file is complete when it is read here.
    const json exported = json::parse(Bytes(lib.dir / "work.Macro.Config"));
    for (const json& m : exported.at("MacroInfo")) {
        EXPECT_EQ(m.at("BindKeys"), 0);
        EXPECT_FALSE(m.contains("BindKeysInfo"));
    }
    EXPECT_FALSE(lib.store.groups[0].macros[0].BindKeysInfo.empty()) << "the library keeps its bindings";

    // ImportGroup takes the position the new group will have, unlike AddGroup, which takes the
    // index it goes behind: 1 puts it second here, and 0 would put it in front of "Work". The
    // dialog still answers with the exported file.
    ASSERT_TRUE(lib.store.ImportGroup(1, nullptr));
    ASSERT_EQ(lib.store.groups.size(), 2u);
    const MacroGroupRecord& imported = lib.store.groups[1];
    EXPECT_EQ(imported.GrpName, L"Work0");
    EXPECT_NE(imported.GrpGuid, lib.store.groups[0].GrpGuid);
    ASSERT_EQ(imported.macros.size(), 2u);
    // The library holds these GUIDs already: the copies get their own.
    EXPECT_NE(imported.macros[0].MacroGuid, L"11111111-1111-1111-1111-111111111111");
    EXPECT_NE(imported.macros[1].MacroGuid, L"22222222-2222-2222-2222-222222222222");
    EXPECT_EQ(imported.macros[0].MacroGuid.GetLength(), 36);
    EXPECT_EQ(imported.macros[0].MacroName, L"Burst");
    EXPECT_EQ(imported.macros[0].steps.num, 3);
    EXPECT_TRUE(imported.macros[0].BindKeysInfo.empty());
    EXPECT_EQ(lib.File().at("MacroGrpInfo").at(1).at("bEncrypt"), 0);
    EXPECT_TRUE(lib.boxes.empty());
    lib.ExpectFileAgrees();

    // Cancelled dialogs: nothing written, nothing imported, no message.
    dialogs.answer.clear();
    // An empty answer stands for a cancelled dialog. Both calls return false for it, the same as
    // for a refused import, so the check that no box appeared is what tells the two apart.
    const std::string before = lib.FileBytes();
    EXPECT_FALSE(lib.store.ExportGroup(0, nullptr));
    EXPECT_FALSE(lib.store.ImportGroup(0, nullptr));
    EXPECT_EQ(lib.FileBytes(), before);
    EXPECT_TRUE(lib.boxes.empty());
    // An export that cannot be written is reported once its write has failed, and leaves what
    // was on disk whole.
    struct Failure {
        const char* what;
        std::filesystem::path to;
        bool failRename;   // the write fails at its rename, as on a full or lost disk
    } failures[] = {
        {"a folder that does not exist", lib.dir / "no-such-folder" / "x.Macro.Config", false},
        {"a write that fails over a file kept", lib.dir / "kept.Macro.Config", true},
    };
    // The file that the second case exports over. Its old content has to survive, since that case
    // fails at the rename, the step that would replace it.
    Put(lib.dir / "kept.Macro.Config", "the export of another day");
    for (const Failure& f : failures) {
        const bool existed = std::filesystem::exists(f.to);
        const std::string old = existed ? Bytes(f.to) : std::string();
        // Boxes() returns as soon as the list holds anything, so a box left from the case before
        // would be taken for this one's.
        lib.boxes.clear();
        dialogs.answer = f.to.wstring();
        {
            // The gate does not hold the writer here; it makes the rename fail for files whose
            // name contains "Macro.Config" when the case asks for it. It has to live until the
            // write has ended, which Export() waits for inside this block.
            testfiles::WriterGate gate(false, f.failRename, "Macro.Config");
            // True even though the write fails: the export was started, and the failure is known
            // only later, on the writer's side.
            EXPECT_TRUE(Export(lib, 0, dialogs)) << f.what;
        }
        const auto boxes = lib.Boxes();
        ASSERT_EQ(boxes.size(), 1u) << f.what;
        EXPECT_EQ(boxes[0].second, L"ExportErr") << f.what;
        EXPECT_EQ(std::filesystem::exists(f.to), existed) << f.what;
        if (existed) {
            EXPECT_EQ(Bytes(f.to), old) << f.what;
        }
        // A failed write must also clean up after itself: no temporary file may stay beside the
        // target.
        EXPECT_EQ(testfiles::CountFiles(lib.dir.path(), ".tmp."), 0) << f.what;
    }
}

// The group goes out as it was when its file was chosen, made and written off the calling (UI)
// thread: the export returns while the writer is busy, and a change of the group after it is
// not in the file.
TEST(MacroExchange, TheExportWritesTheGroupAsChosenOffTheCallingThread)
{
    MacroRecord bound = Macro(L"11111111-1111-1111-1111-111111111111", L"Burst", 3);
    bound.BindKeysInfo[L"MouseA"] = {{L"MouseProfile1", L"Key 4"}};
    bound.BindKeys = 1;
    Library lib({Group(L"GGGGGGGG-0000-0000-0000-000000000001", L"Work", {bound})});
    DialogStub dialogs;
    const auto file = lib.dir / "work.Macro.Config";
    dialogs.answer = file.wstring();
    // Taken before the rename further down, so it still holds the name "Work". The two changes
    // below are what an export does to a macro: the BindKeys mark goes to 0 and the binding list
    // is removed.
    json expected = lib.File().at("MacroGrpInfo").at(0);
    expected["MacroInfo"][0]["BindKeys"] = 0;
    expected["MacroInfo"][0].erase("BindKeysInfo");
    {
        testfiles::WriterGate gate(true, false, "busy");
        plenk::QueueFileWrite((lib.dir / "busy.json").string(), "{}");   // the disk is busy with it
        // The export may be queued only once the writer is really stuck in busy.json. Without this
        // wait the writer could still be free, and the check that no file exists would depend on
        // timing.
        ASSERT_TRUE(gate.WaitUntilHeld());
        // Called directly and not through Export(), which waits for the write to end; with the
        // gate still held that wait could not finish.
        ASSERT_TRUE(lib.store.ExportGroup(0, nullptr));
        // Changes the group while its export is still queued. The file must hold "Work", so the
        // export has to work on its own copy and not on the live group.
        lib.store.RenameGroup(L"Renamed", 0);
        EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written while the writer is busy";
        // From here on the writer may go on; the wait below then covers the export that was queued
        // behind busy.json.
        gate.Release();
        EXPECT_TRUE(plenk::WaitForFileWrites(file.string()));
        EXPECT_TRUE(gate.WrittenOn(std::this_thread::get_id()).empty())
            << "written on the calling thread: " << testing::PrintToString(gate.WrittenOn(std::this_thread::get_id()));
    }
    // Compared byte for byte, so the layout of the written file is checked together with its
    // content.
    EXPECT_EQ(Bytes(file), macrotest::LibraryBytes(expected));
    EXPECT_EQ(lib.store.groups[0].GrpName, L"Renamed");
    EXPECT_TRUE(lib.boxes.empty());
}

// Every macro of an imported group can be found by its GUID: one that the file repeats or the
// library already holds gets a new one, one that is new keeps its own; the group exports and
// imports again.
TEST(MacroExchange, AnImportLeavesNoTwoMacrosWithOneGuid)
{
    Library lib({Group(L"G0", L"Home", {Macro(L"HELD", L"held", 1)})});
    DialogStub dialogs;
    // In order: a GUID that the file repeats, one that the library's "Home" group holds, two empty
    // ones and one that is new everywhere. Only the first "DUP" and "OWN" may stay; the other four
    // macros need new GUIDs.
    const wchar_t* const guids[] = {L"DUP", L"DUP", L"HELD", L"", L"", L"OWN"};
    json group = {{"GrpName", NameToJsonUnits(L"Twins")}, {"GrpGuid", "X"}, {"MacroInfo", json::array()}};
    // Macro k gets k + 1 steps, so its step count identifies it even after its GUID has been
    // replaced.
    for (int k = 0; k < 6; ++k)
        group["MacroInfo"].push_back(MacroRecordToJson(Macro(guids[k], (L"m" + std::to_wstring(k)).c_str(), k + 1)));
    Put(lib.dir / "twins.Macro.Config", group.dump());
    dialogs.answer = (lib.dir / "twins.Macro.Config").wstring();
    ASSERT_TRUE(lib.store.ImportGroup(1, nullptr));

    auto expectEachMacroReachable = [&](const char* when) {
        SCOPED_TRACE(when);
        // One set for all groups, since a GUID must be unique in the whole library and not just
        // within its group.
        std::set<std::wstring> seen;
        for (const MacroGroupRecord& g : lib.store.groups)
            for (const MacroRecord& m : g.macros) {
                EXPECT_FALSE(m.MacroGuid.IsEmpty()) << plenk::ToUtf8(m.MacroName.str());
                EXPECT_TRUE(seen.insert(m.MacroGuid.str()).second) << "GUID of " << plenk::ToUtf8(m.MacroName.str()) << " repeats";
            }
        // Each macro found by its GUID is the macro of that name and step count.
        for (size_t g = 0; g < lib.store.groups.size(); ++g)
            for (size_t m = 0; m < lib.store.groups[g].macros.size(); ++m) {
                const MacroRecord& macro = lib.store.groups[g].macros[m];
                // If two macros shared a GUID, a lookup by it would show one in place of the
                // other. Name and step count of the current macro reveal that, as they differ
                // between the macros of a group.
                lib.store.SelectMacro(int(g), int(m));
                EXPECT_EQ(lib.store.currentMacro.MacroName, macro.MacroName);
                EXPECT_EQ(lib.store.currentMacro.steps.num, macro.steps.num);
            }
        lib.ExpectFileAgrees();
    };
    ASSERT_EQ(lib.store.groups.size(), 2u);
    const MacroGroupRecord& imported = lib.store.groups[1];
    ASSERT_EQ(imported.macros.size(), 6u);
    EXPECT_EQ(imported.macros[0].MacroGuid, L"DUP") << "the first of a repeated GUID keeps it";
    EXPECT_EQ(imported.macros[5].MacroGuid, L"OWN") << "a GUID nobody holds is kept";
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(imported.macros[size_t(k)].steps.num, k + 1) << "the steps stay with macro " << k;
    expectEachMacroReachable("after the import");

    // The imported group goes out and comes in again: still no GUID twice.
    dialogs.answer = (lib.dir / "again.Macro.Config").wstring();
    // This time the library holds each GUID in the file, "DUP" and "OWN" included, so the import
    // has to replace all six.
    ASSERT_TRUE(Export(lib, 1, dialogs));
    ASSERT_TRUE(lib.store.ImportGroup(2, nullptr));
    ASSERT_EQ(lib.store.groups.size(), 3u);
    EXPECT_EQ(lib.store.groups[2].GrpName, L"Twins0");
    expectEachMacroReachable("after the second import");
    EXPECT_TRUE(lib.boxes.empty());
}

// A unique name never grows past the longest name the library takes: the base gives up room for
// the number, and the group so named exports and imports again.
TEST(MacroNames, AUniqueNameKeepsToTheLongestName)
{
    const std::wstring longest(kMacroNameMaxUnits, L'W');
    // With 16-bit wchar_t the emoji takes two units, so this name is exactly as long as the
    // longest one and cutting one unit off would leave half a character.
    const std::wstring pairEnd = std::wstring(kMacroNameMaxUnits - 2, L'W') + L"\U0001F600"; // ends in a surrogate pair
    struct Case {
        const char* what;
        std::vector<std::wstring> existing;
        std::wstring base;
        std::wstring result;
    };
    const std::wstring cut = longest.substr(0, kMacroNameMaxUnits - 1);
    // The longest name plus all ten names with one digit behind the shortened base, so no single
    // digit is free any more.
    const std::vector<std::wstring> full = [&] {
        std::vector<std::wstring> names{longest, cut + L"0"};
        for (int k = 1; k <= 9; ++k)
            names.push_back(cut + std::to_wstring(k));
        return names;
    }();
    // A number takes its room from the base. One digit cuts one unit off. With 0 to 9 taken a
    // second digit is needed, the base loses two units, and for that shorter base 0 is free, so
    // the result is one unit below the limit. For the name ending in a pair, one unit off would
    // split the pair, so both its units go.
    const Case cases[] = {
        {"a free longest name stays", {}, longest, longest},
        {"a taken longest name gives way to a number", {longest}, longest, cut + L"0"},
        {"the next free number", {longest, cut + L"0"}, longest, cut + L"1"},
        {"a number of two digits shortens the base once more", full, longest, longest.substr(0, kMacroNameMaxUnits - 2) + L"0"},
        {"a surrogate pair is never split", {pairEnd}, pairEnd, std::wstring(kMacroNameMaxUnits - 2, L'W') + L"0"},
    };
    for (const Case& c : cases) {
        // The names as group names, and as the macro names of one group.
        CMacroStore store;
        // Group 0 holds the macros under test. Its own name differs from the names in the cases,
        // so it does not disturb the group names tested in the same store.
        store.groups.push_back(Group(L"M", L"macros"));
        for (const std::wstring& n : c.existing) {
            store.groups.push_back(Group(L"G", n.c_str()));
            store.groups[0].macros.push_back(Macro(L"m", n.c_str(), 0));
        }
        EXPECT_EQ(store.MakeUniqueGroupName(c.base.c_str()).str(), c.result) << c.what;
        EXPECT_EQ(store.MakeUniqueMacroName(c.base.c_str(), 0).str(), c.result) << c.what;
    }

    // The same name imported twice, then the second copy exported and imported again.
    Library lib({Group(L"A", L"A", {Macro(L"a1", L"one", 2)})});
    DialogStub dialogs;
    json group = {{"GrpName", NameToJsonUnits(longest)}, {"GrpGuid", "X"}, {"MacroInfo", json::array({MacroRecordToJson(Macro(L"m1", L"x", 1))})}};
    Put(lib.dir / "long.Macro.Config", group.dump());
    dialogs.answer = (lib.dir / "long.Macro.Config").wstring();
    ASSERT_TRUE(lib.store.ImportGroup(1, nullptr));
    ASSERT_TRUE(lib.store.ImportGroup(2, nullptr));
    ASSERT_EQ(lib.store.groups.size(), 3u);
    EXPECT_EQ(lib.store.groups[1].GrpName.str(), longest);
    EXPECT_EQ(lib.store.groups[2].GrpName.str(), cut + L"0");
    dialogs.answer = (lib.dir / "second.Macro.Config").wstring();
    ASSERT_TRUE(Export(lib, 2, dialogs));
    ASSERT_TRUE(lib.store.ImportGroup(3, nullptr)) << "the export of the renamed group imports";
    ASSERT_EQ(lib.store.groups.size(), 4u);
    // The exported name, cut + "0", is now taken itself. It is already at the full length, so its
    // last unit makes room for the number: that leads back to the same base, where 0 is taken and
    // 1 is free.
    EXPECT_EQ(lib.store.groups[3].GrpName.str(), cut + L"1");
    EXPECT_TRUE(lib.boxes.empty());
    lib.ExpectFileAgrees();
}

TEST(MacroExchange, AnOlderDatFileImportsWithItsStepsLoopModeAndLedTable)
{
    Library lib({Group(L"A", L"keys")});
    // Has to be set before the import: the virtual keys are converted while the file is read, and
    // the macro keeps the resulting usages.
    lib.store.languageIndex = 2;   // AZERTY: virtual key A is the key at usage 20
    // The second line has room for one step but a step count of 0, so it must import as a macro
    // without steps. The last argument adds the MacMd5 line.
    Put(lib.dir / "keys.dat", DatFile(3, {DatLine(GoFields()), DatLine(std::vector<int>(81 + 8, 0))}, true));
    DialogStub dialogs;
    dialogs.answer = (lib.dir / "keys.dat").wstring();
    ASSERT_TRUE(lib.store.ImportGroup(0, nullptr));
    ASSERT_EQ(lib.store.groups.size(), 2u);
    const MacroGroupRecord& g = lib.store.groups[0];
    // A .dat file carries no group name, so the file's own name is used. "keys" is taken by the
    // existing group, which gives "keys0".
    EXPECT_EQ(g.GrpName, L"keys0");
    ASSERT_EQ(g.macros.size(), 2u);
    const MacroRecord& go = g.macros[0];
    EXPECT_EQ(go.MacroName, L"Go");
    EXPECT_EQ(go.MacroGuid.GetLength(), 36);
    EXPECT_NE(go.MacroGuid, g.macros[1].MacroGuid);
    const MacroStepData& d = go.steps;
    EXPECT_EQ(d.rptType, 1);
    EXPECT_EQ(d.macRpt, 3);
    ASSERT_EQ(d.num, 3);
    EXPECT_EQ(d.macVal[0], 20);
    EXPECT_EQ(d.macSta[0], 1);
    EXPECT_EQ(d.macDly[0], 10000u);
    EXPECT_EQ(d.macSta[1], 2);
    // The LED code 249 comes through the key conversion unchanged, while the A key beside it
    // became 20.
    EXPECT_EQ(d.macVal[2], 249);
    EXPECT_EQ(d.numLed, 1);
    // The LED table is read whole; the library file does not hold it.
    ASSERT_EQ(lib.store.oldFileRecords.size(), 2u);
    for (int i = 0; i < 68; ++i)
        EXPECT_EQ(lib.store.oldFileRecords[0].ledTable[0][i], (i * 7) % 256) << i;
    EXPECT_EQ(g.macros[1].steps.num, 0);
    EXPECT_TRUE(lib.store.vkText.stepInsertLock);
    lib.ExpectFileAgrees();
}

TEST(MacroExchange, BrokenFilesAreRefusedWithoutChanges)
{
    // Changes one field of a line that is otherwise good, so the refusal can only come from that
    // field. The groupWith helper below does the same for JSON, on a copy, so the cases do not
    // affect each other.
    auto withField = [](int field, int value) {
        std::vector<int> f = GoFields();
        f[size_t(field)] = value;
        return DatLine(f);
    };
    const std::string good = DatLine(GoFields());
    json group = {{"GrpName", NameToJsonUnits(L"W")}, {"GrpGuid", "X"}, {"MacroInfo", json::array()}};
    group["MacroInfo"].push_back(MacroRecordToJson(Macro(L"m", L"m", 2)));
    auto groupWith = [&group](const std::function<void(json&)>& change) {
        json g = group;
        change(g);
        return g.dump();
    };
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        // The box the user gets: the import error, or the notice of a full library.
        const wchar_t* title = L"Error";
        const wchar_t* text = L"ImportErr";
    };
    // Each file breaks one rule. The cut lines show the sizes: 3 * (81 + 8 * 2) characters hold
    // the header and two of three announced steps, and 3 * 4100 characters end inside the first
    // LED entry, which covers fields 4081 to 4148. 6 is one more than the LED table's five
    // entries.
    const Case cases[] = {
        {"DAT_VER 2", "a.dat", DatFile(2, {good})},
        {"no DAT_VER", "a.dat", "[Macros]\r\nmacroNum=1\r\n0=" + good + "\r\n"},
        {"over 500 steps", "a.dat", DatFile(3, {withField(64, 2)})},
        {"LED count over its table", "a.dat", DatFile(3, {withField(73, 6)})},
        {"code-251 count over its table", "a.dat", DatFile(3, {withField(74, 7)})},
        {"a line shorter than its steps", "a.dat", DatFile(3, {good.substr(0, 3 * (81 + 8 * 2))})},
        {"a line shorter than its LED table", "a.dat", DatFile(3, {good.substr(0, 3 * 4100)})},
        {"a line without its header", "a.dat", DatFile(3, {"001002"})},
        {"a field that is not a number", "a.dat", DatFile(3, {"0x1" + good.substr(3)})},
        {"a field above 255", "a.dat", DatFile(3, {"256" + good.substr(3)})},
        {"a missing line", "a.dat", "[Init]\r\nDAT_VER=3\r\n[Macros]\r\nmacroNum=2\r\n0=" + good + "\r\n"},
        {"JSON without GrpName", "a.Macro.Config", groupWith([](json& g) { g.erase("GrpName"); })},
        {"JSON that does not parse", "a.Macro.Config", "{\"GrpName\": [87,"},
        {"JSON that is not an object", "a.Macro.Config", "[1, 2]"},
        {"JSON with 600 steps", "a.Macro.Config", groupWith([](json& g) { g["MacroInfo"][0]["macData"]["num"] = 600; })},
        {"JSON with 6 LED steps", "a.Macro.Config", groupWith([](json& g) { g["MacroInfo"][0]["macData"]["numLed"] = 6; })},
        {"JSON macro without macData", "a.Macro.Config", groupWith([](json& g) { g["MacroInfo"][0].erase("macData"); })},
        {"JSON macro arrays too short", "a.Macro.Config",
         groupWith([](json& g) { g["MacroInfo"][0]["macData"]["macVal"] = json::array({1, 2}); })},
        {"JSON MacroInfo not an array", "a.Macro.Config", groupWith([](json& g) { g["MacroInfo"] = 5; })},
        {"JSON name not code units", "a.Macro.Config", groupWith([](json& g) { g["GrpName"] = "W"; })},
        // What the library cannot take after the insert: the group sits two levels deeper in
        // the library than in its file, and the library holds one macro already.
        {"a member nested one level too deep for the library", "a.Macro.Config",
         GroupNestedTo(kMacroLibraryMaxDepth - kMacroGroupDepthInLibrary + 1)},
        {"more macros than the library has room for", "a.Macro.Config",
         groupWith([](json& g) {
             g["MacroInfo"] = json::array();
             // Exactly the largest number a library may hold. The file alone would fit, but the
             // library already has one macro, so the user is told about the limit and not about a
             // broken file.
             for (int i = 0; i < kMacroLibraryMaxMacros; ++i)
                 g["MacroInfo"].push_back(MacroRecordToJson(Macro(L"m", L"m", 1)));
         }), L"Tip", L"LibraryLimit"},
        {"a .dat with more macros than the library has room for", "a.dat",
         DatFile(3, std::vector<std::string>(size_t(kMacroLibraryMaxMacros), EmptyDatLine())), L"Tip", L"LibraryLimit"},
        {"more macros than any library may hold", "a.Macro.Config",
         groupWith([](json& g) {
             g["MacroInfo"] = json::array();
             // One macro more than the loop above, through <=. No library could hold this file, so
             // it counts as a broken one and gives the import error, not the notice.
             for (int i = 0; i <= kMacroLibraryMaxMacros; ++i)
                 g["MacroInfo"].push_back(MacroRecordToJson(Macro(L"m", L"m", 1)));
         })},
        {"an 8000-line .dat", "a.dat", DatFile(3, std::vector<std::string>(8000, EmptyDatLine()))},
        {"an oversized group name", "a.Macro.Config",
         groupWith([](json& g) { g["GrpName"] = NameToJsonUnits(std::wstring(kMacroNameMaxUnits + 1, L'W')); })},
        {"an oversized macro name", "a.Macro.Config", groupWith([](json& g) {
             g["MacroInfo"][0]["MacroName"] = NameToJsonUnits(std::wstring(kMacroNameMaxUnits + 1, L'M'));
         })},
        {"an oversized macro GUID", "a.Macro.Config",
         groupWith([](json& g) { g["MacroInfo"][0]["MacroGuid"] = std::string(kMacroGuidMaxChars + 1, 'A'); })},
    };
    for (const Case& c : cases) {
        // A new library for each case, so nothing left by one refused file can hide or cause the
        // result of the next.
        Library lib({Group(L"A", L"A", {Macro(L"a1", L"one", 2)})});
        lib.CatchNotices();
        Put(lib.dir / c.file, c.bytes);
        const std::string before = lib.FileBytes();
        DialogStub dialogs;
        dialogs.answer = (lib.dir / c.file).wstring();
        EXPECT_FALSE(lib.store.ImportGroup(1, nullptr)) << c.name;
        EXPECT_EQ(lib.FileBytes(), before) << c.name;
        EXPECT_EQ(lib.store.groups.size(), 1u) << c.name;
        // Exactly one box: a refusal must not stay silent, and it must not be reported twice on
        // the way out.
        ASSERT_EQ(lib.boxes.size(), 1u) << c.name;
        EXPECT_EQ(lib.boxes[0].first, c.title) << c.name;
        EXPECT_EQ(lib.boxes[0].second, c.text) << c.name;
        EXPECT_FALSE(lib.store.vkText.stepInsertLock) << c.name;
        lib.ExpectFileAgrees();
    }
}

TEST(MacroExchange, FilesAtTheLimitsImportAndTheLibraryLoadsAgain)
{
    Library lib({Group(L"A", L"A", {Macro(L"a1", L"one", 2)})});
    lib.CatchNotices();
    DialogStub dialogs;

    // Names at their longest and a member as deep as the library takes it. The library keeps
    // what it knows of a group: the member does not come along.
    json group = json::parse(GroupNestedTo(kMacroLibraryMaxDepth - kMacroGroupDepthInLibrary));
    // The character takes one UTF-16 unit, so the name has exactly the permitted number of units,
    // and it also shows that names outside ASCII survive the way to the file and back.
    const std::wstring longName(kMacroNameMaxUnits, L'\u540D');
    group["GrpName"] = NameToJsonUnits(longName);
    MacroRecord named = Macro(L"m1", longName.c_str(), 3);
    named.MacroGuid = CDuiString(std::wstring(kMacroGuidMaxChars, L'9'));
    group["MacroInfo"] = json::array({MacroRecordToJson(named)});
    group["MacroInfo"][0]["Extra"] = json::array({json::array({1})});
    Put(lib.dir / "deep.Macro.Config", group.dump());
    dialogs.answer = (lib.dir / "deep.Macro.Config").wstring();
    ASSERT_TRUE(lib.store.ImportGroup(1, nullptr));
    ASSERT_EQ(lib.store.groups.size(), 2u);
    EXPECT_EQ(lib.store.groups[1].GrpName, longName);
    ASSERT_EQ(lib.store.groups[1].macros.size(), 1u);
    EXPECT_EQ(lib.store.groups[1].macros[0].MacroName, longName);
    // The longest GUID permitted is kept as it is, because the library does not hold it yet.
    EXPECT_EQ(lib.store.groups[1].macros[0].MacroGuid, named.MacroGuid);
    EXPECT_EQ(lib.store.groups[1].macros[0].steps.num, 3);
    const json stored = lib.File().at("MacroGrpInfo").at(1);
    EXPECT_FALSE(stored.contains("Deep"));
    EXPECT_FALSE(stored.at("MacroInfo").at(0).contains("Extra"));
    lib.ExpectFileAgrees();

    // A .dat that fills the library to its last macro.
    const size_t room = size_t(kMacroLibraryMaxMacros) - lib.store.MacroCount();
    // The library holds two macros by now, its own and the imported one, so the file gets two
    // lines fewer than the limit and fills it exactly.
    Put(lib.dir / "fill.dat", DatFile(3, std::vector<std::string>(room, EmptyDatLine())));
    dialogs.answer = (lib.dir / "fill.dat").wstring();
    ASSERT_TRUE(lib.store.ImportGroup(0, nullptr));
    EXPECT_EQ(lib.store.MacroCount(), size_t(kMacroLibraryMaxMacros));
    EXPECT_TRUE(lib.boxes.empty());
    lib.ExpectFileAgrees();

    // Full: one macro more is refused and the library stays.
    const std::string before = lib.FileBytes();
    Put(lib.dir / "one.dat", DatFile(3, {EmptyDatLine()}));
    dialogs.answer = (lib.dir / "one.dat").wstring();
    EXPECT_FALSE(lib.store.ImportGroup(0, nullptr));
    ASSERT_EQ(lib.boxes.size(), 1u);
    EXPECT_EQ(lib.boxes[0].second, L"LibraryLimit") << "the user learns that the library is full";
    // The refusal comes before anything is inserted, so not even an empty group is left behind in
    // the file.
    EXPECT_EQ(lib.FileBytes(), before);
}

TEST(MacroLibrary, ChangingACode251StepFreesItsEntryForEveryOtherStep)
{
    // Two code-251 steps whose entries are not in step order (a file may hold them so), with a
    // key between them.
    MacroRecord m = MacroOfCodes({251, 4, 251});
    MacroStepData& d = m.steps;
    d.numCode251 = 2;
    // The entries are crossed: step 0 uses entry 1 and step 2 uses entry 0. A file in step order
    // would not show whether the steps before the changed one are corrected too.
    d.extVal[0][0] = 1;
    d.extVal[2][0] = 0;
    d.code251Table[0][0] = 0xC0;
    d.code251Table[1][0] = 0xC1;
    Library lib({Group(L"A", L"A", {m})});
    // Puts the full record back in memory, so the table entries are there whatever the load kept.
    lib.store.groups[0].macros[0] = m;
    lib.store.SelectMacro(0, 0);
    // Step 2 gives up entry 0, so 0xC1 moves from entry 1 to entry 0 and step 0 has to change its
    // index from 1 to 0. Step 0 lies before the changed step: a correction that looked only at
    // later steps would leave it pointing at the cleared entry 1.
    lib.store.ChangeStep(0, 0, 2, MacroStepInfo{5, L"B", 1, 10});
    const MacroStepData& s = lib.store.groups[0].macros[0].steps;
    EXPECT_EQ(s.macVal[2], 5);
    EXPECT_EQ(s.numCode251, 1);
    EXPECT_EQ(s.code251Table[0][0], 0xC1) << "the entry of the step left behind moved up";
    EXPECT_EQ(s.code251Table[1][0], 0);
    EXPECT_EQ(s.extVal[0][0], 0) << "the earlier step follows its entry";
    EXPECT_EQ(s.extVal[2][0], 0);
}
