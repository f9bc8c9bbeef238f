// Step editing of the current macro and the display text of a step.
#include <algorithm>
#include <cstring>

#include "device/KeyCodes.h"
#include "dui/UIBase.h"
#include "macro/MacroStore.h"
#include "platform/win/Debug.h"

namespace {

// Edits currentMacro in place and turns its steps into display text. A step is spread over the
// parallel arrays macVal, macSta, macDly and extVal at one index, so an insert or delete has to
// move all of them together and adjust num, and some codes also have a counter or a table entry to
// keep up. After an accepted edit the whole of currentMacro is copied over macro m of group g and
// passed to WriteMacroJson, so currentMacro must already be that macro when an edit is called.
const wchar_t* DpiLevelText(int level)
{
    switch (level) {
    case 1: return L"[DPI]:200 ";
    case 2: return L"[DPI]:400 ";
    case 3: return L"[DPI]:600 ";
    case 5: return L"[DPI]:1000 ";
    case 6: return L"[DPI]:1200 ";
    case 7: case 8: return L"[DPI]:1600 ";
    case 9: case 10: return L"[DPI]:2000 ";
    case 11: case 12: return L"[DPI]:2400 ";
    case 13: return L"[DPI]:3200 ";
    case 14: return L"[DPI]:4000 ";
    case 15: return L"[DPI]:4800 ";
    // Level 4 and any level not listed show as 800.
    default: return L"[DPI]:800 ";
    }
}

// Leading decimal digits of text from index start; 0 without digits, 65535 at most.
uint16_t LeadingNumber(const std::wstring& text, size_t start)
{
    // Capping at each digit keeps v * 10 + 9 far inside 32 bits, however long the number: "70000"
    // ends at 65535.
    uint32_t v = 0;
    for (size_t i = start; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        v = std::min<uint32_t>(v * 10 + static_cast<uint32_t>(text[i] - L'0'), 65535);
    return static_cast<uint16_t>(v);
}

// Removes the table entry of a deleted LED or code-251 step and renumbers the other steps of
// that code; an index outside the table (a damaged file) leaves the table alone.
void CompactTable(MacroStepData& d, int position, uint8_t code, uint8_t* table, size_t entrySize, int entries,
                  uint8_t& used)
{
    const int k = d.extVal[position][0];
    const int count = used;
    if (count > 0)
        --used;
    // count is the value before the decrement, so the last entry, count - 1, still qualifies.
    if (k >= count || count > entries)
        return;
    // With 4 entries and k = 1, entries 2 and 3 move down to 1 and 2 and the freed entry 3 is
    // zeroed; a step that named entry 3 then names 2.
    for (int e = k + 1; e < count; ++e)
        std::memcpy(table + size_t(e - 1) * entrySize, table + size_t(e) * entrySize, entrySize);
    std::memset(table + size_t(count - 1) * entrySize, 0, entrySize);
    // Every other step of the code that names a later entry follows it, wherever it stands:
    // a file need not keep its entries in step order.
    for (int j = 0; j < std::min<int>(d.num, kMacroMaxSteps); ++j)
        if (j != position && d.macVal[j] == code && d.extVal[j][0] > k)
            --d.extVal[j][0];
}

// Lowers the counter of the step's code (and frees its LED or code-251 table entry): the step
// is leaving that code.
void ReleaseStepCode(MacroStepData& d, int position)
{
    auto lower = [](auto& counter) {
        if (counter > 0)
            --counter;
    };
    // Reads the code and table index still stored at position, so it must run before the step is
    // overwritten or shifted away.
    switch (d.macVal[position]) {
    case MacroCodeMove: lower(d.numXY); break;
    case MacroCodeWheel: lower(d.numWhl); break;
    case MacroCodeDpi: lower(d.numCpi); break;
    case MacroCodeMedia: lower(d.numMedia); break;
    case MacroCodeLed:
        CompactTable(d, position, MacroCodeLed, &d.ledTable[0][0], sizeof d.ledTable[0], kMacroLedEntries, d.numLed);
        break;
    case MacroCode251:
        CompactTable(d, position, MacroCode251, &d.code251Table[0][0], sizeof d.code251Table[0], kMacroCode251Slots,
                     d.numCode251);
        break;
    default: break;
    }
}

// Raises the counter of a code that a step takes on (codes with a table entry cannot be made
// here: they never come from the step popup).
void TakeStepCode(MacroStepData& d, int code)
{
    switch (code) {
    case MacroCodeMove: ++d.numXY; break;
    case MacroCodeWheel: ++d.numWhl; break;
    case MacroCodeDpi: ++d.numCpi; break;
    case MacroCodeMedia: ++d.numMedia; break;
    default: break;
    }
}

// X and Y of a pointer-move text "[→]:X,[↑]:Y".
void MoveDistances(const CDuiString& text, uint16_t& x, uint16_t& y)
{
    const std::wstring& t = text.str();
    const size_t comma = t.find(L',');
    // Four characters make up "[→]:" and five ",[↑]:". In "[→]:120,[↑]:35" the comma is at index
    // 7, so Y is read from index 12. The arrows are ignored here: the direction is carried by the
    // step's action.
    x = LeadingNumber(t, 4);
    y = comma == std::wstring::npos ? 0 : LeadingNumber(t, comma + 5);
}

} // namespace

MacroStepInfo CMacroStore::GetStepInfo(int i)
{
    auto lock = Lock();
    MacroStepInfo info;
    // An index outside the arrays gives the default step: code 0, action 0, empty text. The bound
    // is the array size, not num, so a slot past the last step can be read too.
    if (i < 0 || i >= kMacroMaxSteps)
        return info;
    const MacroStepData& d = currentMacro.steps;
    info.code = d.macVal[i];
    info.action = d.macSta[i];
    info.delay = static_cast<int>(d.macDly[i]);
    const int x = d.extVal[i][0];
    const int y = d.extVal[i][1];
    switch (info.code) {
    case MacroCodeMove: {
        static const wchar_t* const forms[] = {L"[←]:%d,[↑]:%d", L"[←]:%d,[↓]:%d", L"[→]:%d,[↑]:%d", L"[→]:%d,[↓]:%d"};
        // Actions 3 to 6 pick the form: left-up, left-down, right-up, right-down. MoveDistances
        // parses such texts by position, so the prefixes must keep their length.
        if (info.action >= 3 && info.action <= 6)
            info.text = CDuiString::Formatted(forms[info.action - 3], x, y);
        else
            info.text = L"[X]:error,[Y]:error";
        break;
    }
    case MacroCodeDpi:
        if (info.action == 10)
            info.text = dpiRestoreText;
        else if (info.action == 9)
            info.text = DpiLevelText(x);
        else
            info.text = L"[DPI]:Error";
        break;
    case MacroCodeLed:
        if (info.action == 13)
            info.text = CDuiString::Formatted(L"LED  %d ", x);
        else if (info.action == 14 || info.action == 15)
            info.text = CDuiString::Formatted(L"LED  %d", x);
        else
            info.text = L"[LED0/1/2]:error";
        break;
    case MacroCodeDelay:
        info.text = L"[Delay]";
        break;
    default:
        // Codes without a case above are taken as HID usages and turned back into a scan code to
        // get the name.
        info.text = KeyNameFromScanCode(static_cast<uint32_t>(HidUsageToScanCode(static_cast<uint8_t>(info.code))));
        break;
    }
    return info;
}

void CMacroStore::SetCycleMode(int g, int m, const CDuiString& option, uint16_t count)
{
    auto lock = Lock();
    if (!ValidMacro(g, m)) {
        plenk::DebugPrintf("SetCycleMode: no macro %d of group %d\n", m, g);
        return;
    }
    uint8_t type = currentMacro.steps.rptType;
    if (option == L"opt_Macro_CycleUntilRelease")
        type = static_cast<uint8_t>((type & ~0x07) | 1);
    else if (option == L"opt_Macro_CycleUntilClick")
        type = static_cast<uint8_t>((type & ~0x07) | 2);
    else
        type = static_cast<uint8_t>(type & 0xF4);
    currentMacro.steps.rptType = type;
    currentMacro.steps.macRpt = count;
    groups[size_t(g)].macros[size_t(m)] = currentMacro;
    WriteMacroJson(g, m);
}

void CMacroStore::InsertStep(int g, int m, MacroStepInfo step, int position)
{
    auto lock = Lock();
    if (vkText.stepInsertLock)
        return;
    MacroStepData& d = currentMacro.steps;
    // Tested before anything moves: the shift below writes index num, which must lie inside the
    // arrays.
    if (d.num >= kMacroMaxSteps) {
        ShowNotice(stepLimitText);
        return;
    }
    // A position equal to num is accepted and appends.
    if (position < 0 || position > d.num || !ValidMacro(g, m)) {
        plenk::DebugPrintf("InsertStep: position %d of %d steps, macro %d of group %d refused\n", position, d.num, m, g);
        return;
    }
    // Goes backwards from the end so each slot is copied before it is overwritten: inserting at 1
    // among 3 steps moves 2 to 3, then 1 to 2.
    for (int i = d.num; i > position; --i) {
        d.macVal[i] = d.macVal[i - 1];
        d.macSta[i] = d.macSta[i - 1];
        d.macDly[i] = d.macDly[i - 1];
        d.extVal[i][0] = d.extVal[i - 1][0];
        d.extVal[i][1] = d.extVal[i - 1][1];
    }
    ++d.num;
    d.macSta[position] = static_cast<uint8_t>(step.action);
    d.macVal[position] = static_cast<uint8_t>(step.code);
    d.macDly[position] = static_cast<uint32_t>(step.delay);
    d.extVal[position][0] = 0;
    d.extVal[position][1] = 0;
    // A move step brings its distances only as text, so they are parsed back into extVal here.
    if (step.code == MacroCodeMove) {
        MoveDistances(step.text, d.extVal[position][0], d.extVal[position][1]);
        ++d.numXY;
    }
    groups[size_t(g)].macros[size_t(m)] = currentMacro;
    WriteMacroJson(g, m);
}

void CMacroStore::DeleteStep(int g, int m, int position)
{
    auto lock = Lock();
    if (!ValidMacro(g, m)) {
        plenk::DebugPrintf("DeleteStep: no macro %d of group %d\n", m, g);
        return;
    }
    MacroStepData& d = currentMacro.steps;
    // With no steps there is nothing to remove, and the macro is still saved; a bad position among
    // existing steps returns without saving.
    if (d.num > 0 && position >= 0 && position < d.num) {
        // Has to come before the shift, which would put the next step's code and table index at
        // position.
        ReleaseStepCode(d, position);
        const int last = d.num - 1;
        for (int i = position; i < last; ++i) {
            d.macSta[i] = d.macSta[i + 1];
            d.macVal[i] = d.macVal[i + 1];
            d.extVal[i][0] = d.extVal[i + 1][0];
            d.extVal[i][1] = d.extVal[i + 1][1];
            d.macDly[i] = d.macDly[i + 1];
        }
        // After the shift the old last slot is a duplicate; zeroing it leaves no trace of a step
        // past num.
        d.macSta[last] = 0;
        d.macVal[last] = 0;
        d.extVal[last][0] = 0;
        d.extVal[last][1] = 0;
        d.macDly[last] = 0;
        --d.num;
    } else if (d.num > 0) {
        plenk::DebugPrintf("DeleteStep: position %d of %d steps refused\n", position, d.num);
        return;
    }
    groups[size_t(g)].macros[size_t(m)] = currentMacro;
    WriteMacroJson(g, m);
}

void CMacroStore::ChangeStep(int g, int m, int position, const MacroStepInfo& step)
{
    auto lock = Lock();
    MacroStepData& d = currentMacro.steps;
    if (!ValidMacro(g, m) || position < 0 || position >= std::min<int>(d.num, kMacroMaxSteps)) {
        plenk::DebugPrintf("ChangeStep: step %d of macro %d of group %d refused\n", position, m, g);
        return;
    }
    // A step that keeps its code keeps its counter and its extVal, so editing just the delay of a
    // DPI or LED step preserves its level or table index.
    if (d.macVal[position] != static_cast<uint8_t>(step.code)) {
        ReleaseStepCode(d, position);
        TakeStepCode(d, step.code);
        d.extVal[position][0] = 0;
        d.extVal[position][1] = 0;
    }
    d.macVal[position] = static_cast<uint8_t>(step.code);
    // A negative delay would turn into a huge unsigned value; it becomes 0 instead.
    d.macDly[position] = static_cast<uint32_t>(std::max(step.delay, 0));
    d.macSta[position] = static_cast<uint8_t>(step.action);
    if (step.code == MacroCodeMove)
        MoveDistances(step.text, d.extVal[position][0], d.extVal[position][1]);
    groups[size_t(g)].macros[size_t(m)] = currentMacro;
    WriteMacroJson(g, m);
}
