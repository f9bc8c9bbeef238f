// Step editing, step texts, the size the mouse can hold, and the recorder inside the store.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/RecordFiles.h"
#include "dui/UIBase.h"
#include "macro/MacroJson.h"
#include "macro/MacroRecorder.h"
#include "macro/MacroStore.h"
#include "platform/win/Clock.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Utf.h"
#include "macro/MacroLibraryFile.h"

using nlohmann::json;
using testfiles::ScratchDir;

namespace {

using macrotest::kLibrary;

MacroRecord Macro(const wchar_t* guid, const wchar_t* name)
{
    MacroRecord m;
    m.MacroGuid = guid;
    m.MacroName = name;
    return m;
}

// A store in a scratch folder holding one group with one macro, selected as current.
class StepStore : public ::testing::Test {
protected:
    // The group goes into the library first, RebuildJson turns it into the document, and
    // SelectMacro then fills currentMacro. Most tests below change that working copy and look at
    // what reaches the library and the file.
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "res/MacroVand/MacroData");
        store.SetRootFolder(dir.wide());
        MacroGroupRecord g;
        g.GrpGuid = L"G0";
        g.GrpName = L"Group";
        g.macros.push_back(Macro(L"M0", L"Macro"));
        store.groups.push_back(g);
        store.RebuildJson();
        store.SelectMacro(0, 0);
        // The language's texts, as the editor hands them over.
        store.dpiRestoreText = L"[DPI]:back to the value before";
        store.tipBoxText = L"Notice";
        store.stepLimitText = L"The macro holds the most steps it can.";
        // Takes the place of the message box, so a refusal cannot stop the run, and keeps caption
        // and text for the tests to compare. The result 1 is IDOK.
        SetMessageBoxHandler([this](HWND, const CDuiString& text, const CDuiString& caption, UINT) {
            boxes.push_back(caption.str() + L"|" + text.str());
            return 1;
        });
    }
    // The handler captures this fixture, so it has to be gone before the fixture is destroyed.
    void TearDown() override { SetMessageBoxHandler(nullptr); }

    // The macro as the library file holds it now.
    MacroStepData FromFile()
    {
        // Edits are saved in the background; without the flush the file could still hold the state
        // before the edit.
        store.FlushSaves();
        json doc;
        EXPECT_EQ(plenk::ReadJsonFile((dir / kLibrary).wstring(), doc), plenk::JsonReadResult::Ok);
        MacroStepData d = EmptyMacroStepData();
        MacroStepDataFromJson(doc.at("MacroGrpInfo").at(0).at("MacroInfo").at(0).at("macData"), d);
        return d;
    }
    // This is the working copy in currentMacro, not the macro inside store.groups.
    MacroStepData& Steps() { return store.currentMacro.steps; }
    // Fills the working copy with presses whose delays are 10, 20, 30 and so on, so a step that
    // was shifted can be recognised by its delay. It leaves the entries past the list, extVal and
    // the counters such as numXY as they were; tests that depend on those set them by hand.
    void Keys(std::initializer_list<uint8_t> codes)
    {
        int i = 0;
        for (uint8_t c : codes) {
            Steps().macVal[i] = c;
            Steps().macSta[i] = 1;
            Steps().macDly[i] = static_cast<uint32_t>(10 * (i + 1));
            ++i;
        }
        Steps().num = static_cast<uint16_t>(i);
    }

    // Declared before the store and so destroyed after it: a save the store's destructor still has
    // to finish finds its folder.
    ScratchDir dir;
    CMacroStore store;
    std::vector<std::wstring> boxes;
};

} // namespace

TEST_F(StepStore, StepTextsFollowTheCodeAndAction)
{
    struct Case {
        const char* name;
        uint8_t code, action;
        uint16_t x, y;
        std::wstring text;
    };
    // For a move the action picks the pair of arrows and extVal gives the horizontal, then the
    // vertical distance: action 4 with 10 and 3 reads left 10, down 3. For action 9 of code 248
    // the first value is a level, and levels 0 and 4 both read 800. An action that does not belong
    // to the code gives an error text instead of failing.
    const Case cases[] = {
        {"move left down", 246, 4, 10, 3, L"[←]:10,[↓]:3"},
        {"move left up", 246, 3, 1, 2, L"[←]:1,[↑]:2"},
        {"move right up", 246, 5, 7, 0, L"[→]:7,[↑]:0"},
        {"move right down", 246, 6, 65535, 9, L"[→]:65535,[↓]:9"},
        {"move with a bad direction", 246, 7, 10, 3, L"[X]:error,[Y]:error"},
        {"dpi level 4", 248, 9, 4, 0, L"[DPI]:800 "},
        {"dpi level 0", 248, 9, 0, 0, L"[DPI]:800 "},
        {"dpi level 8", 248, 9, 8, 0, L"[DPI]:1600 "},
        {"dpi level 15", 248, 9, 15, 0, L"[DPI]:4800 "},
        {"dpi back, in the language's words", 248, 10, 3, 0, L"[DPI]:back to the value before"},
        {"dpi bad action", 248, 2, 3, 0, L"[DPI]:Error"},
        {"led 13 keeps its blank", 249, 13, 2, 0, L"LED  2 "},
        {"led 15", 249, 15, 1, 0, L"LED  1"},
        {"led bad action", 249, 1, 1, 0, L"[LED0/1/2]:error"},
        {"delay", 0, 0, 0, 0, L"[Delay]"},
        {"key A", 4, 1, 0, 0, L"A"},
        {"left button", 241, 2, 0, 0, L"Left Click"},
    };
    for (const Case& c : cases) {
        // Slot 3 is filled while num is still 0, so the text goes by the slot and not by the step
        // count.
        Steps().macVal[3] = c.code;
        Steps().macSta[3] = c.action;
        Steps().extVal[3][0] = c.x;
        Steps().extVal[3][1] = c.y;
        // The delay comes back in its own member and is no part of the text.
        Steps().macDly[3] = 77;
        const MacroStepInfo info = store.GetStepInfo(3);
        EXPECT_EQ(info.text.str(), c.text) << c.name;
        EXPECT_EQ(info.code, c.code) << c.name;
        EXPECT_EQ(info.action, c.action) << c.name;
        EXPECT_EQ(info.delay, 77) << c.name;
    }
    // The slots run from 0 to 499, so these two are the nearest indexes outside; they give an
    // empty text.
    EXPECT_TRUE(store.GetStepInfo(-1).text.IsEmpty());
    EXPECT_TRUE(store.GetStepInfo(500).text.IsEmpty());
}

TEST_F(StepStore, LoopModeBitsAndCountReachTheLibraryAndTheFile)
{
    struct Case {
        const char* name;
        uint8_t before;
        const wchar_t* option;
        uint16_t count;
        uint8_t after;
    };
    // The low two bits hold the mode: 0 counts times, 1 runs until release, 2 until click. From
    // 0x0D (1101) counting gives 0x04 (0100), with bits 0 and 3 cleared, while until click gives
    // 0x0A (1010), with bit 3 kept and bit 2 cleared. 0xF6 becomes 0xF1, so the upper four bits
    // stay.
    const Case cases[] = {
        {"times on 0x0D", 0x0D, L"opt_Macro_CycleTimes", 5, 0x04},
        {"until click on 0x0D", 0x0D, L"opt_Macro_CycleUntilClick", 1, 0x0A},
        {"until release on 0xF6", 0xF6, L"opt_Macro_CycleUntilRelease", 1, 0xF1},
        {"any other name counts times", 0x02, L"whatever", 65535, 0x00},
    };
    for (const Case& c : cases) {
        Steps().rptType = c.before;
        store.SetCycleMode(0, 0, c.option, c.count);
        EXPECT_EQ(Steps().rptType, c.after) << c.name;
        EXPECT_EQ(Steps().macRpt, c.count) << c.name;
        // The mode has to arrive in the library's macro as well as in the working copy; the file
        // is checked after that.
        EXPECT_EQ(store.groups[0].macros[0].steps.rptType, c.after) << c.name;
        const MacroStepData file = FromFile();
        EXPECT_EQ(file.rptType, c.after) << c.name;
        EXPECT_EQ(file.macRpt, c.count) << c.name;
    }
    // A macro that is not in the library is refused: nothing changes.
    Steps().rptType = 0x01;
    // Group 0 holds one macro, so index 1 is the first that does not exist.
    store.SetCycleMode(0, 1, L"opt_Macro_CycleTimes", 9);
    EXPECT_EQ(Steps().rptType, 0x01);
}

TEST_F(StepStore, InsertsShiftStepsAndRefuseBadPositions)
{
    struct Case {
        const char* name;
        int position;
        bool inserted;
        std::vector<uint8_t> codes;
    };
    // Positions 0 to num are accepted, and num itself appends. With three steps, 3 is the last
    // valid position and 4 is refused.
    const Case cases[] = {
        {"before the first", 0, true, {30, 4, 5, 6}},
        {"in the middle", 2, true, {4, 5, 30, 6}},
        {"after the last appends", 3, true, {4, 5, 6, 30}},
        {"beyond the end", 4, false, {4, 5, 6}},
        {"negative", -1, false, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        Keys({4, 5, 6});
        // Puts a stale distance where the new step will land. Position 3 is the telling case: that
        // slot lies past the three steps, so no shift overwrites it and the insert itself must
        // clear it. The index is held within 0 to 3 for the two refused positions.
        Steps().extVal[c.position < 0 ? 0 : std::min(c.position, 3)][0] = 99;   // left over from an older step
        // Keys and the line above changed the working copy alone; this makes the library's macro
        // equal to it before the insert.
        store.groups[0].macros[0] = store.currentMacro;
        MacroStepInfo step;
        step.code = 30;
        step.action = 2;
        step.delay = 500;
        store.InsertStep(0, 0, step, c.position);
        const MacroStepData& d = Steps();
        ASSERT_EQ(d.num, c.codes.size()) << c.name;
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(d.macVal[i], c.codes[i]) << c.name << " step " << i;
        if (c.inserted) {
            EXPECT_EQ(d.macSta[c.position], 2) << c.name;
            EXPECT_EQ(d.macDly[c.position], 500u) << c.name;
            EXPECT_EQ(d.extVal[c.position][0], 0) << c.name << ": a new key step has no parameters";
            EXPECT_EQ(FromFile().num, c.codes.size()) << c.name;
        }
    }
}

TEST_F(StepStore, InsertedMoveTakesItsDistancesFromTheText)
{
    struct Case {
        const wchar_t* text;
        uint16_t x, y;
    };
    // The number after each colon is taken, and a missing one counts as 0. A number too large for
    // 16 bits stops at 65535; cutting 999999999999 to its low 16 bits would give 4095 instead.
    const Case cases[] = {{L"[←]:10,[↓]:3", 10, 3}, {L"[→]:250,[↑]:0", 250, 0}, {L"[→]:,[↑]:", 0, 0},
                          {L"[→]:999999999999,[↑]:7", 65535, 7}};
    for (const Case& c : cases) {
        Keys({});
        // Keys does not reset this counter, and the insert has to bring it from 0 to 1 in each
        // case.
        Steps().numXY = 0;
        MacroStepInfo move;
        move.code = 246;
        move.action = 4;
        move.text = c.text;
        store.InsertStep(0, 0, move, 0);
        EXPECT_EQ(Steps().extVal[0][0], c.x) << plenk::ToUtf8(c.text);
        EXPECT_EQ(Steps().extVal[0][1], c.y) << plenk::ToUtf8(c.text);
        EXPECT_EQ(Steps().numXY, 1);
    }
}

TEST_F(StepStore, FullMacroAndInsertLockRefuseInserts)
{
    // The count is raised in the working copy alone. The library's macro still has no steps, so
    // the limit is judged by currentMacro.
    Steps().num = 500;
    store.InsertStep(0, 0, MacroStepInfo{4, L"A", 1, 10}, 500);
    EXPECT_EQ(Steps().num, 500);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"Notice|The macro holds the most steps it can.");

    // One step leaves plenty of room, so a refusal here can come from the lock alone.
    Keys({4});
    store.vkText.stepInsertLock = true;
    store.InsertStep(0, 0, MacroStepInfo{5, L"B", 1, 10}, 0);
    EXPECT_EQ(Steps().num, 1);
    EXPECT_EQ(boxes.size(), 1u) << "the lock refuses without a message";
}

TEST_F(StepStore, DeletesShiftClearAndKeepCountersRight)
{
    // The only step: everything of index 0 cleared.
    Keys({4});
    // A leftover parameter that deleting the only step has to clear along with the code, action
    // and delay.
    Steps().extVal[0][0] = 3;
    store.DeleteStep(0, 0, 0);
    EXPECT_EQ(Steps().num, 0);
    EXPECT_EQ(Steps().macVal[0], 0);
    EXPECT_EQ(Steps().macSta[0], 0);
    EXPECT_EQ(Steps().macDly[0], 0u);
    EXPECT_EQ(Steps().extVal[0][0], 0);
    EXPECT_EQ(FromFile().num, 0);

    // Positions outside 0..num-1 change nothing.
    for (int position : {-1, 3, 400}) {
        // Position 3 equals num and is the first unused slot; 400 lies inside the arrays but far
        // past the steps.
        Keys({4, 5, 6});
        store.DeleteStep(0, 0, position);
        EXPECT_EQ(Steps().num, 3) << position;
        EXPECT_EQ(Steps().macVal[2], 6) << position;
    }

    // A move in the middle: the later steps move down, the counter falls.
    Keys({4, 246, 6});
    // The counter is set by hand to match the one move, because Keys does not count moves.
    Steps().numXY = 1;
    store.DeleteStep(0, 0, 1);
    EXPECT_EQ(Steps().num, 2);
    EXPECT_EQ(Steps().macVal[1], 6);
    // Keys gave the third step a delay of 30, so finding it at index 1 shows that the delays shift
    // together with the codes.
    EXPECT_EQ(Steps().macDly[1], 30u);
    // The slot freed at the end is cleared and does not keep a second copy of the last step.
    EXPECT_EQ(Steps().macVal[2], 0);
    EXPECT_EQ(Steps().numXY, 0);
}

// The first extVal of an LED step is its index into ledTable. Deleting a step therefore has to
// remove its table entry, move the later entries down and lower the indexes of the steps that use
// them.
TEST_F(StepStore, DeletingAnLedStepCompactsItsTable)
{
    Keys({249, 4, 249});
    Steps().numLed = 2;
    Steps().extVal[0][0] = 0;
    Steps().extVal[2][0] = 1;
    // Different fill bytes tell the two entries apart: after the delete 0xBB must be in entry 0
    // and entry 1 must be zero.
    std::memset(Steps().ledTable[0], 0xAA, 68);
    std::memset(Steps().ledTable[1], 0xBB, 68);
    store.DeleteStep(0, 0, 0);
    EXPECT_EQ(Steps().numLed, 1);
    EXPECT_EQ(Steps().macVal[1], 249);
    EXPECT_EQ(Steps().extVal[1][0], 0) << "the second LED step now uses the first entry";
    EXPECT_EQ(Steps().ledTable[0][0], 0xBB);
    EXPECT_EQ(Steps().ledTable[1][0], 0);

    // An index outside the table (a damaged file) leaves the table alone.
    Keys({249, 251});
    Steps().numLed = 1;
    Steps().numCode251 = 0;
    // Indexes 7 and 200 point at no entry in use, so there is nothing to move down. The LED
    // counter still falls from 1 to 0.
    Steps().extVal[0][0] = 7;
    Steps().extVal[1][0] = 200;
    std::memset(Steps().ledTable[0], 0xCC, 68);
    store.DeleteStep(0, 0, 0);
    EXPECT_EQ(Steps().numLed, 0);
    EXPECT_EQ(Steps().ledTable[0][0], 0xCC);
    // The code 251 step has moved down to position 0, so the same position deletes it too.
    store.DeleteStep(0, 0, 0);
    EXPECT_EQ(Steps().num, 0);
    // The counter is an unsigned byte that was already 0; lowering it once more would make it 255.
    EXPECT_EQ(Steps().numCode251, 0);
}

// The packed size is four bytes plus a width for each step, which depends on the code and the
// delay. A size of exactly 500 still fits and 501 does not.
TEST(MacroBudget, PackedSizeAgainstFiveHundredBytes)
{
    // A macro of an optional first step followed by count copies of one step.
    struct Step {
        uint8_t code;
        uint32_t delay;
    };
    struct Case {
        const char* name;
        std::vector<Step> lead;
        Step repeated;
        int count;
        bool over;
    };
    // Most cases sit in pairs around a limit. Keys with a delay of 20 take 2 bytes, so 248 of them
    // reach 4 + 496 = 500. Moves take 6 bytes up to a delay of 255 and 10 from 256 on: 82 short
    // ones make 496, 50 long ones 504.
    const Case cases[] = {
        {"empty", {}, {4, 20}, 0, false},
        {"99 buttons at 100 ms: 4 + 99 x 2 = 202", {}, {241, 100}, 99, false},
        {"99 buttons at 200 ms: 4 + 99 x 6 = 598", {}, {241, 200}, 99, true},
        {"exactly 500 bytes: 4 + 248 x 2", {}, {4, 20}, 248, false},
        {"501 bytes: a 1-byte delay step first", {{0, 0}}, {4, 20}, 248, true},
        {"a key delay of 127 is short, 128 long", {}, {4, 127}, 248, false},
        {"a key delay of 128 is long", {{4, 128}}, {4, 20}, 246, true},
        {"moves with short delays: 4 + 82 x 6", {}, {246, 255}, 82, false},
        {"moves with long delays: 4 + 50 x 10", {}, {246, 256}, 50, true},
        {"dpi without delay costs 1", {}, {248, 0}, 248, false},
        {"dpi with a delay costs 5: 4 + 82 x 6", {}, {248, 1}, 82, false},
        {"dpi with a delay costs 5: 4 + 83 x 6", {}, {248, 1}, 83, true},
        {"codes without a width copy the step before: 4 + 6 + 81 x 6", {{4, 500}}, {250, 0}, 81, false},
        {"codes without a width copy the step before: 4 + 6 + 82 x 6", {{4, 500}}, {250, 0}, 82, true},
        {"an unknown key first costs nothing: 4 + 496 x 1", {}, {255, 5000}, 496, false},
        {"an unknown key first costs nothing: 4 + 497 x 1", {}, {255, 5000}, 497, true},
    };
    for (const Case& c : cases) {
        MacroStepData d = EmptyMacroStepData();
        int n = 0;
        // The lead steps and the copies share the index n, so the copies follow directly and n
        // ends as the step count.
        for (const Step& s : c.lead) {
            d.macVal[n] = s.code;
            d.macDly[n++] = s.delay;
        }
        for (int i = 0; i < c.count; ++i) {
            d.macVal[n] = c.repeated.code;
            d.macDly[n++] = c.repeated.delay;
        }
        d.num = static_cast<uint16_t>(n);
        EXPECT_EQ(CMacroStore::ExceedsMacroBudget(d), c.over) << c.name;
    }
}

namespace {

// The scan code travels in lParam. The notification name is the same for presses and releases;
// which one it is comes from the message given to RecordKeyEvent.
TNotifyUI KeyNotify(int scan)
{
    TNotifyUI n;
    n.sType = L"Recording_KeyUp";
    n.lParam = scan;
    return n;
}

} // namespace

TEST_F(StepStore, RecorderGapsAcrossMidnightAndABackwardClock)
{
    plenk::FakeClock clock;
    plenk::ScopedClock scoped(clock);
    // These two are globals, so values left by an earlier test in the same run would reach the
    // first event here.
    g_LastRecordMessage = g_LastRecordScanCode = 0;
    store.recordedCount = 0;
    store.vkText.heldKeyCount = 0;
    struct Event {
        const char* name;
        uint64_t utcMs;        // wall time of the event
        int scan;
        UINT message;
        uint32_t gapBefore;    // the delay the previous step gets
    };
    // A whole number of days in milliseconds, so the value falls exactly on midnight UTC.
    const uint64_t day = 86400000ull * 20000;   // some day, at midnight
    // From 10 ms before midnight to 10 ms after it is a gap of 20. The backward hour gives 50000,
    // and so does the last event, which lies 86399000 ms, one second less than a day, after the
    // third.
    const Event events[] = {
        {"first press", day - 10, 0x1E, WM_KEYDOWN, 0},
        {"release just after midnight", day + 10, 0x1E, WM_KEYUP, 20},
        {"clock set back an hour", day - 3600000, 0x30, WM_KEYDOWN, 50000},
        {"clock set back a second", day - 3600000 + 86399000, 0x30, WM_KEYUP, 50000},
    };
    int n = 0;
    for (const Event& e : events) {
        clock.SetUtcMs(e.utcMs);
        const CDuiString result = store.RecordKeyEvent(KeyNotify(e.scan), e.message);
        ASSERT_NE(result, L"Error") << e.name;
        ASSERT_NE(result, L"Over") << e.name;
        if (n > 0) {
            // A gap is known when the next event arrives, so it is written into the step before.
            // The newest step holds 20 until then.
            EXPECT_EQ(Steps().macDly[n - 1], e.gapBefore) << e.name;
        }
        EXPECT_EQ(Steps().macDly[n], 20u) << e.name;
        ++n;
    }
    EXPECT_EQ(store.recordedCount, 4);
}

TEST_F(StepStore, RecorderRefusesATenthHeldKey)
{
    g_LastRecordMessage = g_LastRecordScanCode = 0;
    store.recordedCount = 0;
    store.vkText.heldKeyCount = 0;
    // Nine different keys, the most that can be held at once.
    const int scans[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17};
    for (int scan : scans)
        ASSERT_NE(store.RecordKeyEvent(KeyNotify(scan), WM_KEYDOWN), L"Error") << scan;
    EXPECT_EQ(store.vkText.heldKeyCount, 9);
    EXPECT_EQ(store.RecordKeyEvent(KeyNotify(0x24), WM_KEYDOWN), L"Error");
    // The refused press leaves no step behind.
    EXPECT_EQ(store.recordedCount, 9);
    // Releasing one makes room again; the list keeps press order.
    EXPECT_EQ(store.RecordKeyEvent(KeyNotify(0x2E), WM_KEYUP), L"C");
    // 0x2E was third in the list; with its release 0x20 moves from index 3 to index 2.
    EXPECT_EQ(store.vkText.heldKeys[2], 0x20);
    EXPECT_EQ(store.RecordKeyEvent(KeyNotify(0x24), WM_KEYDOWN), L"J");
    EXPECT_EQ(store.vkText.heldKeyCount, 9);
}

TEST_F(StepStore, StoppingARecordingCommitsAndSetsTheLoopMode)
{
    struct Case {
        uint8_t optionIndex;
        uint8_t mode;
    };
    // During a recording rptType carries the index of the chosen option, and StopRecording
    // translates it into the mode bits: 0 becomes 1, 1 becomes 2 and 2 becomes 0.
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{2, 0}}) {
        Keys({4, 4});
        Steps().macSta[1] = 2;
        // A stale counter: neither step is a move, so stopping has to set it back to 0.
        Steps().numXY = 3;
        Steps().rptType = c.optionIndex;
        store.recordedCount = 2;
        store.StopRecording(0, 0);
        // Read from the library and not from currentMacro, since the commit is what is being
        // checked.
        const MacroStepData& kept = store.groups[0].macros[0].steps;
        EXPECT_EQ(kept.num, 2);
        EXPECT_EQ(kept.numXY, 0);
        EXPECT_EQ(kept.macRpt, 1);
        EXPECT_EQ(kept.rptType & 3, c.mode) << int(c.optionIndex);
        EXPECT_EQ(FromFile().rptType & 3, c.mode) << int(c.optionIndex);
        EXPECT_EQ(FromFile().num, 2);
    }
}
