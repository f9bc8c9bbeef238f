// The button-assignment panel: shows a button's function on the panel's tabs and lists, writes
// the chosen function (a fixed function, a macro of the library, or a recorded keyboard key)
// into the button's entry, and records a key from the keyboard while "SetRecordKey" is on.
#include "mouse/MouseKeyPopup.h"

#include <algorithm>

#include "device/CustomMessages.h"
#include "device/DeviceTransport.h"
#include "device/KeyCodes.h"
#include "device/records/RecordNumbers.h"
#include "macro/MacroStore.h"
#include "mouse/MousePageHelper.h"
#include "mouse/MousePageControls.h"
#include "platform/win/Debug.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"

// The window that gets the recorded scan codes. Init sets it to the main window it is given, and
// the hook ends a recording when it is null, destroyed or hidden.
HWND g_KeyPopupHookTarget = nullptr;

namespace {

// An assignment is one number. Codes below 120 are fixed functions, 120 to 259 are macros and 260
// upwards are keyboard keys, stored as 256 plus the key's HID usage. The A key has usage 4, which
// makes 260, the first key code.
constexpr int kLeftClick = 1;
constexpr int kFirstMacroCode = 120;
constexpr int kFirstKeyCode = 260;
constexpr int kKeyCodeBase = 256;
using mousepage::kLabelPrefix;
using mousepage::kMarkPrefix;
// List items carry their function code in their name, so "ItemValue10_ReportRate" stands for code
// 10. CodeFromItemName takes it apart.
const wchar_t kItemPrefix[] = L"ItemValue";

// The options of "PopMouseKey", index k selecting tab k of "MouseKey_switch".
const wchar_t* const kTabOptions[] = {
    L"opt_MouseKey_Mouse", L"opt_MouseKey_ShortCut", L"opt_KBSet_Macro", L"opt_MouseKey_Media",
    L"opt_MouseKey_DPI",   L"opt_MouseKey_Mode",     L"opt_MouseKey_Led",
};
// The function list of each option (none for the macro option).
const wchar_t* const kTabLists[] = {
    L"list_MouseKey_Mouse", L"list_MouseKey_ShortCut", nullptr, L"list_MouseKey_Media",
    L"list_MouseKey_DPI",   L"list_MouseKey_Mode",     L"list_MouseKey_Led",
};

// The popup that records a key now; the hook ends the recording through it.
CMouseKeyPopup* g_RecordingPopup = nullptr;

using mousepage::Find;

bool StartsWith(const CDuiString& s, const wchar_t* prefix)
{
    return s.str().rfind(prefix, 0) == 0;
}

using mousepage::SetText;

// A null paint manager or a layout without the panel counts as hidden, which makes the hook end a
// recording.
bool PanelVisible(CPaintManagerUI* pm)
{
    CControlUI* panel = pm ? pm->FindControl(L"ver_mousekeysel") : nullptr;
    return panel && panel->IsVisible();
}

// A value of [Set] in the program's res/Set.ini (empty when absent).
std::wstring ReadSetIni(const wchar_t* key)
{
    // A value longer than 259 characters is cut to fit this buffer.
    wchar_t buf[260] = {};
    const std::wstring ini = plenk::JoinPath(CPaintManagerUI::GetInstancePath().GetData(), L"res/Set.ini");
    GetPrivateProfileStringW(L"Set", key, L"", buf, 260, ini.c_str());
    return buf;
}

} // namespace

// Low-level keyboard hook, installed by StartKeyCapture and called for every key event of the
// desktop while a recording runs. It sends the scan code to the window and swallows the key.
// Windows calls it on the thread that installed it, so that thread has to keep pumping messages.
LRESULT KeyRecordHookProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    // The hook contract requires a negative nCode to be passed on without being processed.
    if (nCode < 0 || !lParam)
        return CallNextHookEx(nullptr, nCode, wParam, lParam);
    // The recording belongs to the panel of a shown window: once either is gone, it ends here
    // and the key goes on as usual.
    CMouseKeyPopup* popup = g_RecordingPopup;
    if (!popup || !g_KeyPopupHookTarget || !IsWindow(g_KeyPopupHookTarget) || !IsWindowVisible(g_KeyPopupHookTarget)
        || !PanelVisible(popup->pm)) {
        if (popup)
            popup->EndKeyCapture();
        return CallNextHookEx(nullptr, nCode, wParam, lParam);
    }
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    DWORD scan = info->scanCode;
    // Extended keys share the low byte with their plain counterparts, and the 0xE000 prefix tells
    // them apart: right Ctrl arrives as 0x1D with the flag set and becomes 0xE01D. Scan code 0x21D
    // is the left Ctrl that Windows generates along with AltGr, and in a WM_SYSKEYDOWN it keeps
    // its raw value.
    if ((info->flags & LLKHF_EXTENDED) && !(wParam == WM_SYSKEYDOWN && scan == 0x21D))
        scan = 0xE000 | (scan & 0xFF);
    // The call waits until the window has handled the key. Key down and key up both come through
    // here with the same scan code, so the second one records the same key again.
    SendMessageW(g_KeyPopupHookTarget, WM_RecordKey, scan, 0);
    // A non-zero result keeps the key from the rest of the system, so recording a key does not
    // also type it or trigger a shortcut.
    return 1;
}

CMouseKeyPopup::~CMouseKeyPopup()
{
    // The window's controls may be gone already: only the recording ends.
    pm = nullptr;
    // Removes the hook and clears g_RecordingPopup. Otherwise the next key press would reach this
    // destroyed object through that pointer.
    EndKeyCapture();
}

// Maps a code to its place in kTabOptions and kTabLists, so the numbers returned here must follow
// the order of those tables. A code that no range covers, such as 7, falls back to the first tab.
int CMouseKeyPopup::OptionIndexForCode(int code)
{
    if ((code >= 0 && code <= 5) || code == 101 || code == 102)
        return 0;
    if (code == 100 || (code >= 103 && code <= 110))
        return 1;
    // Keyboard keys (260 upwards) land here too: macros and recorded keys share one tab.
    if (code >= kFirstMacroCode)
        return 2;
    if (code >= 29 && code <= 39)
        return 3;
    if (code == 6 || code == 11 || code == 12)
        return 4;
    if ((code >= 22 && code <= 26) || code == 50 || code == 51)
        return 5;
    if (code == 16 || code == 21)
        return 6;
    return 0;
}

// Null for macro and keyboard codes, whose tab has no function list. SelectItemForCode asks only
// for codes below kFirstMacroCode.
const wchar_t* CMouseKeyPopup::ListForCode(int code) { return kTabLists[OptionIndexForCode(code)]; }

// Returns the number after the prefix, or -1 when the name has none. The digits must reach the end
// of the name or an underscore: "ItemValue10" and "ItemValue10_ReportRate" both give 10, while
// "ItemValue1x" gives -1.
int CMouseKeyPopup::CodeFromItemName(const CDuiString& name)
{
    const std::wstring& s = name.str();
    const size_t start = std::size(kItemPrefix) - 1;
    if (s.rfind(kItemPrefix, 0) != 0)
        return -1;
    // At most six digits are taken. With a seventh, the scan stops on a digit instead of an
    // underscore and the name is rejected, so the number cannot overflow an int.
    size_t end = start;
    while (end < s.size() && s[end] >= L'0' && s[end] <= L'9' && end - start < 6)
        ++end;
    if (end == start || (end < s.size() && s[end] != L'_'))
        return -1;
    return TextToInt(std::wstring_view(s).substr(start, end - start));
}

// The button maps are keyed by the label control's name. A click may come from the mark control
// instead, so its prefix is exchanged for the label's and the rest of the name is kept.
CDuiString CMouseKeyPopup::ButtonNameOf(const CDuiString& controlName)
{
    if (StartsWith(controlName, kMarkPrefix))
        return CDuiString(kLabelPrefix) + controlName.Mid(static_cast<int>(std::size(kMarkPrefix) - 1));
    return controlName;
}

// The edited button's entry in the current profile, or null without a record, a button or a
// matching name. The pointer leads into the record's own map, so writing through it changes the
// configuration directly. It must not be kept across a reload of the record.
KeyAssignInfo* CMouseKeyPopup::Entry()
{
    if (!record || !button || record->buttonMaps.empty())
        return nullptr;
    // The mask keeps the profile within 0 to 3 and the modulo keeps it inside the vector when
    // fewer profiles are loaded: profile 3 with two maps uses map 1.
    auto& map = record->buttonMaps[static_cast<size_t>(record->curporfile & 3) % record->buttonMaps.size()];
    auto it = map.find(ButtonNameOf(button->GetName()));
    return it == map.end() ? nullptr : &it->second;
}

// Prepares the panel for one button: stores the context, names the list items, clears what the
// previous button left selected, then shows this button's assignment. It writes nothing to the
// record. The record, store and paint manager are kept as plain pointers and have to outlive their
// use here.
void CMouseKeyPopup::Init(CControlUI* clicked, MouseConfigRecord* config, CMacroStore* store, CPaintManagerUI* paintManager,
                          HWND mainWnd, CDuiString title, CDuiString message, CDuiString confirm, CDuiString cancel)
{
    // A new button (or a reload) ends a recording of the previous one.
    EndKeyCapture();
    button = clicked;
    record = config;
    macroStore = store;
    pm = paintManager;
    hwnd = mainWnd;
    g_KeyPopupHookTarget = mainWnd;
    refusalTitle = title;
    refusalText = message;
    refusalConfirm = confirm;
    refusalCancel = cancel;
    tabLayout = Find<CTabLayoutUI>(pm, L"MouseKey_switch");
    m_keyRecorded = false;

    // Over Bluetooth LE the report rate item is hidden and the two macro fields are disabled. Init
    // sets both states each time, so a change of link shows when the panel is next prepared.
    const bool ble = g_BleLinked.load() == 1;
    if (CControlUI* rate = pm ? pm->FindControl(L"ItemValue10_ReportRate") : nullptr)
        rate->SetVisible(!ble);
    for (const wchar_t* name : {L"btn_MouseKey_MacroGroupVal", L"btn_MouseKey_MacroVal"}) {
        if (CControlUI* c = pm ? pm->FindControl(name) : nullptr)
            c->SetEnabled(!ble);
    }

    // The lists show the function texts of their items' codes.
    if (record) {
        for (const wchar_t* listName : kTabLists) {
            auto* list = listName ? Find<CListUI>(pm, listName) : nullptr;
            for (int i = 0; list && i < list->GetCount(); ++i) {
                CControlUI* item = list->GetItemAt(i);
                const int code = CodeFromItemName(item->GetName());
                if (code >= 0)
                    item->SetText(record->GetFunctionText(code).GetData());
            }
        }
    }

    // While ready is false, OnNotify ignores itemselect and selectchanged, so the selections made
    // below are not taken for choices of the user.
    ready = false;
    CDuiString groupId, macroId;
    // Entry reads button and record, so this lookup has to follow their assignment above.
    currentCode = LookupAssignment(groupId, macroId);
    SetText(pm, L"btn_MouseKey_MacroGroupVal", L"");
    SetText(pm, L"btn_MouseKey_MacroVal", L"");
    // Only the function of the button being edited is highlighted: what earlier buttons chose
    // leaves every list.
    for (const wchar_t* listName : kTabLists)
        if (auto* list = listName ? Find<CListUI>(pm, listName) : nullptr)
            list->SelectItem(-1, false, false);
    for (const wchar_t* listName : {L"macrogrp_list_layout", L"macro_list_layout"})
        if (auto* list = Find<CListUI>(pm, listName))
            list->SelectItem(-1, false, false);
    // The key field shows this button's key, or nothing when it has none: never the key of
    // the button edited before.
    recordedUsage = 0;
    recordedScanCode = 0;
    recordedKeyName.Empty();
    SetText(pm, L"SetRecordKey", L"");
    SelectTabForCode(currentCode);
    SelectCurrentItem(currentCode, groupId, macroId);
    ready = true;
    onlyOnePageVersion = TextToInt(ReadSetIni(L"OnlyOnePageVersion"));
    keyboardCommand = DesktopToolCommand(DesktopTool::OnScreenKeyboard, ReadSetIni(L"OnScreenKeyboard"));
    // Without an on-screen keyboard there is no button for it.
    if (CControlUI* keyboard = pm ? pm->FindControl(L"PopSoftKB") : nullptr)
        keyboard->SetVisible(!keyboardCommand.empty());
    if (auto* option = dynamic_cast<COptionUI*>(button))
        option->Selected(false, false);
}

// Without an entry the result is 0 with empty ids, which callers cannot tell from a button that
// really holds code 0.
int CMouseKeyPopup::LookupAssignment(CDuiString& groupId, CDuiString& macroId)
{
    groupId.Empty();
    macroId.Empty();
    const KeyAssignInfo* entry = Entry();
    if (!entry)
        return 0;
    groupId = entry->grpGuid;
    macroId = entry->macGuid;
    return entry->code;
}

// Selects the option and its tab page separately. OnNotify normally turns the page when an option
// changes, but it ignores that notification during Init and Restore, the two callers of this
// method.
void CMouseKeyPopup::SelectTabForCode(int code)
{
    const int k = OptionIndexForCode(code);
    if (auto* option = Find<COptionUI>(pm, kTabOptions[k]))
        option->Selected(true, true);
    if (tabLayout)
        tabLayout->SelectItem(k, false);
}

// Shows an assignment by its code: a fixed function in its list, a macro by its ids in the group
// and macro lists, a keyboard code as a key name in the record field. Init calls it after
// SelectTabForCode.
void CMouseKeyPopup::SelectCurrentItem(int code, CDuiString groupId, CDuiString macroId)
{
    // True for keyboard keys as well, since their codes lie above the macro range. ApplySelection
    // and ApplyRecordedKey keep the same rule.
    isMacroCode = code >= kFirstMacroCode;
    if (code < kFirstMacroCode) {
        SelectItemForCode(code);
        return;
    }
    if (code < kFirstKeyCode) {
        if (!macroStore)
            return;
        // Held until the return below, because g and the indices refer into the library's vectors.
        auto lock = macroStore->Lock();
        const MacroRef ref = FindMacro(groupId, macroId);
        if (ref.group >= 0) {
            groupIndex = ref.group;
            macroIndex = ref.macro;
        }
        const auto& groups = macroStore->groups;
        if (groupIndex < 0 || groupIndex >= static_cast<int>(groups.size()))
            return;
        const MacroGroupRecord& g = groups[groupIndex];
        SetText(pm, L"btn_MouseKey_MacroGroupVal", g.GrpName);
        if (macroIndex >= 0 && macroIndex < static_cast<int>(g.macros.size()))
            SetText(pm, L"btn_MouseKey_MacroVal", g.macros[macroIndex].MacroName);
        // Each list is filled before its row is selected, since FillList empties the list and with
        // it the selection.
        FillGroupList(0, 0);
        if (auto* list = Find<CListUI>(pm, L"macrogrp_list_layout"))
            list->SelectItem(groupIndex, false, false);
        FillMacroList(groupIndex, 0, 0);
        if (auto* list = Find<CListUI>(pm, L"macro_list_layout"))
            list->SelectItem(macroIndex, false, false);
        return;
    }
    recordedUsage = code - kKeyCodeBase;
    // Code 300 gives usage 44, the space bar. A usage above 0xFF does not fit the conversion's
    // one-byte argument, so it gets scan code 255 instead of being cut to another key.
    recordedScanCode = recordedUsage <= 0xFF ? HidUsageToScanCode(static_cast<uint8_t>(recordedUsage)) : 255;
    recordedKeyName = KeyNameFromScanCode(static_cast<uint32_t>(recordedScanCode));
    SetText(pm, L"SetRecordKey", recordedKeyName);
}

// Puts the selection back from the code alone, for Restore. Unlike SelectCurrentItem it has no
// macro ids, so it works with list positions.
void CMouseKeyPopup::SelectItemForCode(int code)
{
    if (code < kFirstMacroCode) {
        auto* list = Find<CListUI>(pm, ListForCode(code));
        if (!list)
            return;
        for (int i = 0; i < list->GetCount(); ++i) {
            if (CodeFromItemName(list->GetItemAt(i)->GetName()) == code) {
                list->SelectItem(i, false, false);
                return;
            }
        }
        list->SelectItem(-1, false, false);
        return;
    }
    if (code >= kFirstKeyCode) {
        SetText(pm, L"SetRecordKey", recordedKeyName);
        return;
    }
    // Splits the code at fifty macros to a group: 175 is 55 above the base, which gives group 1
    // and macro 5.
    const int group = (code - kFirstMacroCode) / 50;
    const int macro = (code - kFirstMacroCode) % 50;
    auto* groups = Find<CListUI>(pm, L"macrogrp_list_layout");
    if (groups && groups->GetCount() > group) {
        groups->SelectItem(group, false, false);
        // Fills the macro list from the group just selected. It has to come before the macro is
        // selected, or the row would be looked for in the previous group's macros.
        OnMacroGroupSelected(L"btn_MouseKey_MacroGroupVal");
        auto* macros = Find<CListUI>(pm, L"macro_list_layout");
        if (macros && macros->GetCount() > macro)
            macros->SelectItem(macro, false, false);
    }
}

// With no group selected, the macro field does not open its list and ApplySelection accepts no
// macro until a group is chosen again.
void CMouseKeyPopup::ClearMacroValues()
{
    SetText(pm, L"btn_MouseKey_MacroGroupVal", L"");
    SetText(pm, L"btn_MouseKey_MacroVal", L"");
    if (auto* groups = Find<CListUI>(pm, L"macrogrp_list_layout"))
        groups->SelectItem(-1, false, false);
}

// False only for the last button of the current profile that holds the left click, so the user
// cannot lose it. Without a record, or for a name the map does not hold, nothing stands in the
// way.
bool CMouseKeyPopup::CanReassign(CDuiString name)
{
    if (!record || record->buttonMaps.empty())
        return true;
    const auto& map = record->buttonMaps[static_cast<size_t>(record->curporfile & 3) % record->buttonMaps.size()];
    // With two left buttons either one may change. Once one has, the count is 1 and the other is
    // locked.
    const int lefts = static_cast<int>(
        std::count_if(map.begin(), map.end(), [](const auto& kv) { return kv.second.code == kLeftClick; }));
    auto it = map.find(ButtonNameOf(name));
    return !(lefts <= 1 && it != map.end() && it->second.code == kLeftClick);
}

const wchar_t* CMouseKeyPopup::SelectedOptionName() const
{
    for (const wchar_t* name : kTabOptions) {
        auto* option = Find<COptionUI>(pm, name);
        if (option && option->IsSelected())
            return name;
    }
    return nullptr;
}

// Finds a macro's position by its ids, because positions shift when the library is edited. Callers
// treat a negative group as not found. It takes no lock itself: the callers hold the store's lock
// for as long as they use the result.
CMouseKeyPopup::MacroRef CMouseKeyPopup::FindMacro(const CDuiString& groupId, const CDuiString& macroId) const
{
    MacroRef ref;
    if (!macroStore || groupId.IsEmpty() || macroId.IsEmpty())
        return ref;
    const auto& groups = macroStore->groups;
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        if (groups[g].GrpGuid != groupId)
            continue;
        for (int m = 0; m < static_cast<int>(groups[g].macros.size()); ++m) {
            if (groups[g].macros[m].MacroGuid == macroId)
                ref = {g, m}; // the last match wins
        }
    }
    return ref;
}

// Does no range check beyond a negative group, so the position must have been looked up or checked
// under the same lock. The count stops at 0.
void CMouseKeyPopup::AddBindCount(MacroRef ref, int delta)
{
    if (!macroStore || ref.group < 0)
        return;
    MacroRecord& m = macroStore->groups[ref.group].macros[ref.macro];
    m.BindKeys = std::max(0, m.BindKeys + delta);
}

// Writes what the lists have selected into the button's entry and returns its text. An empty text
// tells the callers that nothing is to be applied, and they then send no WM_PopSetValue. All
// refusals come before the entry or a bind count is touched.
CDuiString CMouseKeyPopup::ApplySelection()
{
    KeyAssignInfo* entry = Entry();
    const wchar_t* option = SelectedOptionName();
    if (!entry || !option)
        return L"";

    int code = 0;
    CDuiString text, groupId, macroId;
    MacroRef chosen;
    // Stays empty without a store. Otherwise it is held to the end, so the positions read from the
    // lists, the ids and the bind counts belong to the same state of the library.
    std::unique_lock<std::recursive_mutex> lock;
    if (macroStore)
        lock = macroStore->Lock();

    if (std::wstring_view(option) == L"opt_KBSet_Macro") {
        auto* groups = Find<CListUI>(pm, L"macrogrp_list_layout");
        auto* macros = Find<CListUI>(pm, L"macro_list_layout");
        const int g = groups ? groups->GetCurSel() : -1;
        const int h = macros ? macros->GetCurSel() : -1;
        if (h >= 0 && macros)
            SetText(pm, L"btn_MouseKey_MacroVal", macros->GetItemAt(h)->GetText());
        chosenGroup = g;
        chosenMacro = h;
        // The list rows are copies of the names from when they were filled. The library may have
        // shrunk since, so the positions are checked against the vectors too.
        if (g < 0 || h < 0 || !macroStore || g >= static_cast<int>(macroStore->groups.size())
            || h >= static_cast<int>(macroStore->groups[g].macros.size()))
            return L"";
        const MacroGroupRecord& group = macroStore->groups[g];
        // Every library macro gets code 120, whatever its place in the lists. The two ids tell
        // which one it is, which is why the comparison below needs them as well as the code.
        code = kFirstMacroCode;
        text = L"M:" + group.macros[h].MacroName;
        groupId = group.GrpGuid;
        macroId = group.macros[h].MacroGuid;
        chosen = {g, h};
    } else {
        const auto k = std::find_if(std::begin(kTabOptions), std::end(kTabOptions),
                                    [&](const wchar_t* o) { return std::wstring_view(o) == option; })
                       - std::begin(kTabOptions);
        auto* list = Find<CListUI>(pm, kTabLists[k]);
        const int sel = list ? list->GetCurSel() : -1;
        // An item that names no code is not an assignment (code 0 would disable the button).
        code = sel >= 0 ? CodeFromItemName(list->GetItemAt(sel)->GetName()) : -1;
        if (code < 0)
            return L"";
        text = record->GetFunctionText2(code);
    }
    // Choosing what the button holds already changes nothing.
    if (code == entry->code && groupId == entry->grpGuid && macroId == entry->macGuid)
        return L"";
    // The profile's last left button keeps its function.
    if (code != entry->code && !CanReassign(button->GetName()))
        return L"";

    // The macro the button holds now, found by its ids at this moment (none for a function or a
    // keyboard key, or when it was deleted meanwhile).
    const bool wasMacro = entry->code >= kFirstMacroCode && entry->code < kFirstKeyCode;
    // Has to be looked up before the entry is overwritten, since its ids are the only trace of the
    // macro whose count must drop.
    const MacroRef old = wasMacro ? FindMacro(entry->grpGuid, entry->macGuid) : MacroRef{};
    if (chosen.group >= 0) {
        // Moving from a macro bound twice to an unbound one leaves both at 1. When both positions
        // are the same, the counts stay as they are.
        if (old.group != chosen.group || old.macro != chosen.macro) {
            AddBindCount(old, -1);
            AddBindCount(chosen, +1);
        }
        groupIndex = chosen.group;
        macroIndex = chosen.macro;
    } else {
        ClearMacroValues();
        AddBindCount(old, -1);
    }
    entry->code = code;
    entry->text = text;
    entry->grpGuid = groupId;
    entry->macGuid = macroId;
    currentCode = code;
    isMacroCode = code >= kFirstMacroCode;
    return text;
}

// Makes the recorded key the button's function and drops its macro ids. Usages 1 to 255 are
// accepted, so 4 is stored as 260. Confirming the key the button already holds still returns its
// text, so unlike ApplySelection it asks for the write again.
CDuiString CMouseKeyPopup::ApplyRecordedKey()
{
    KeyAssignInfo* entry = Entry();
    if (!entry || recordedUsage <= 0 || recordedUsage > 0xFF)
        return L"";
    const int code = recordedUsage + kKeyCodeBase;
    if (code != entry->code && !CanReassign(button->GetName()))
        return L"";
    std::unique_lock<std::recursive_mutex> lock;
    if (macroStore)
        lock = macroStore->Lock();
    // The macro being replaced loses one binding. This must run while the entry still holds the
    // old code and ids.
    if (entry->code >= kFirstMacroCode && entry->code < kFirstKeyCode)
        AddBindCount(FindMacro(entry->grpGuid, entry->macGuid), -1);
    entry->code = code;
    entry->text = recordedKeyName;
    entry->grpGuid.Empty();
    entry->macGuid.Empty();
    currentCode = code;
    isMacroCode = true;
    ClearMacroValues();
    return entry->text;
}

// Rebuilds a list with one row per text. The rows share one item name, by which OnNotify
// recognises the list, so a row is identified by its position alone. The list takes ownership of
// the new items.
void CMouseKeyPopup::FillList(const wchar_t* listName, const wchar_t* itemName, const std::vector<CDuiString>& texts,
                              int width, int height)
{
    auto* list = Find<CListUI>(pm, listName);
    if (!list)
        return;
    // The selection is kept by row number, not by text, and read before RemoveAll drops it. With
    // row 3 selected and only three rows after the refill, nothing is selected.
    const int keep = list->GetCurSel();
    list->RemoveAll();
    for (const CDuiString& text : texts) {
        auto* item = new CListLabelElementUI;
        item->SetName(itemName);
        item->SetText(text.GetData());
        if (width > 0)
            item->SetFixedWidth(width);
        item->SetFixedHeight(height > 0 ? height : 32);
        list->Add(item);
    }
    if (keep >= 0 && keep < list->GetCount())
        list->SelectItem(keep, false, false);
}

// Rows follow the order of the library's groups. ApplySelection relies on this when it uses the
// selected row as an index into them.
void CMouseKeyPopup::FillGroupList(int width, int height)
{
    if (!macroStore)
        return;
    std::vector<CDuiString> names;
    for (const MacroGroupRecord& g : macroStore->groups)
        names.push_back(g.GrpName);
    FillList(L"macrogrp_list_layout", L"mac_grp_list_items", names, width, height);
}

// A group outside the library, such as -1 from a list without a selection, leaves the macro list
// empty.
void CMouseKeyPopup::FillMacroList(int group, int width, int height)
{
    if (!macroStore)
        return;
    std::vector<CDuiString> names;
    if (group >= 0 && group < static_cast<int>(macroStore->groups.size())) {
        for (const MacroRecord& m : macroStore->groups[group].macros)
            names.push_back(m.MacroName);
    }
    FillList(L"macro_list_layout", L"mac_list_items", names, width, height);
}

void CMouseKeyPopup::StartKeyCapture()
{
    // One hook per recording: a second one would overwrite this handle, and the first could then
    // no longer be removed.
    if (recordHook)
        return;
    // Another panel's recording (there is one panel per window) ends first.
    if (g_RecordingPopup && g_RecordingPopup != this)
        g_RecordingPopup->EndKeyCapture();
    // Thread 0 makes the hook cover the whole desktop. If it cannot be installed, recordHook stays
    // null and OnNotify drops WM_RecordKey.
    recordHook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyRecordHookProc, GetModuleHandleW(nullptr), 0);
    if (recordHook)
        g_RecordingPopup = this;
}

// May be called at any time, also when nothing is recorded. The last recorded key is kept, so
// BtnRecordConfirm can end the recording first and assign the key afterwards.
void CMouseKeyPopup::EndKeyCapture()
{
    if (recordHook) {
        UnhookWindowsHookEx(recordHook);
        recordHook = nullptr;
    }
    // Checked first, because the recording that runs now may belong to another window's panel.
    if (g_RecordingPopup == this)
        g_RecordingPopup = nullptr;
    if (auto* field = Find<COptionUI>(pm, L"SetRecordKey"))
        field->Selected(false, false);
}

void CMouseKeyPopup::StartOnScreenKeyboard()
{
    // Nothing when there is none.
    StartProgram(keyboardCommand);
}

void CMouseKeyPopup::OnClick(CDuiString name)
{
    if (name == L"btn_MouseKey_Apply")
        return;
    if (name == L"btn_MouseKey_Cancel") {
        // Closes the panel: the key area comes back.
        EndKeyCapture();
        if (CControlUI* panel = pm ? pm->FindControl(L"ver_mousekeysel") : nullptr)
            panel->SetVisible(false);
        if (CControlUI* hid = pm ? pm->FindControl(L"ver_mousehid") : nullptr)
            hid->SetVisible(true);
        return;
    }
    if (name == L"PopSoftKB") {
        StartOnScreenKeyboard();
        return;
    }
    if (name == L"BtnRecordConfirm") {
        EndKeyCapture();
        if (button && !CanReassign(button->GetName())) {
            refusalArmed = 1;
            Restore();
            return;
        }
        // A key recorded on the panel becomes the assignment; otherwise the chosen macro does.
        const CDuiString text = m_keyRecorded ? ApplyRecordedKey() : ApplySelection();
        // Posted, so the main window handles the change after this click has returned.
        if (!text.IsEmpty() && hwnd)
            PostMessageW(hwnd, WM_PopSetValue, 1, 1);
        return;
    }
    if (name == L"btn_MouseKey_MacroGroupVal") {
        auto* list = Find<CListUI>(pm, L"macrogrp_list_layout");
        CControlUI* clicked = pm ? pm->FindControl(name.GetData()) : nullptr;
        if (!list)
            return;
        FillGroupList(clicked ? clicked->GetFixedWidth() : 0, clicked ? clicked->GetFixedHeight() : 0);
        // A second click closes the list again, except that an empty list stays open.
        list->SetVisible(!list->IsVisible() || list->GetCount() == 0 ? true : false);
        if (auto* macros = Find<CListUI>(pm, L"macro_list_layout"))
            macros->SetVisible(false);
        return;
    }
    if (name == L"btn_MouseKey_MacroVal") {
        auto* groups = Find<CListUI>(pm, L"macrogrp_list_layout");
        auto* list = Find<CListUI>(pm, L"macro_list_layout");
        CControlUI* clicked = pm ? pm->FindControl(name.GetData()) : nullptr;
        // The macros shown depend on the group, so without a selected group the click does
        // nothing.
        if (!groups || !list || groups->GetCurSel() < 0)
            return;
        FillMacroList(groups->GetCurSel(), clicked ? clicked->GetFixedWidth() : 0, clicked ? clicked->GetFixedHeight() : 0);
        groups->SetVisible(false);
        list->SetVisible(true);
    }
}

// The field's name picks the step: the group field refills the macro list for the selected group,
// the macro field assigns the selected macro and waits for the main window to handle it.
void CMouseKeyPopup::OnMacroGroupSelected(CDuiString name)
{
    if (name == L"btn_MouseKey_MacroGroupVal") {
        auto* groups = Find<CListUI>(pm, L"macrogrp_list_layout");
        if (groups)
            FillMacroList(groups->GetCurSel(), 0, 0);
        return;
    }
    if (name == L"btn_MouseKey_MacroVal") {
        if (!ApplySelection().IsEmpty() && hwnd)
            SendMessageW(hwnd, WM_PopSetValue, 1, 1);
    }
}

// Undoes a refused choice: the tab and the item go back to currentCode, which changes only when an
// assignment succeeds, and then the refusal is shown.
void CMouseKeyPopup::Restore()
{
    if (m_restoring)
        return;
    m_restoring = true;
    ClearMacroValues();
    SelectTabForCode(currentCode);
    SelectItemForCode(currentCode);
    m_restoring = false;
    // Putting the old selection back raises notifications of its own; they are ignored above,
    // so the box shows once per refused change.
    if (showRefusal)
        showRefusal(refusalTitle, refusalText, refusalConfirm, refusalCancel);
    refusalArmed = 0;
}

// Turns the panel's notifications into actions. An item click assigns, while itemselect and
// selectchanged only check whether the button may change, turn the tab page and start or end a
// recording.
void CMouseKeyPopup::OnNotify(TNotifyUI& msg)
{
    const CDuiString s = msg.pSender ? msg.pSender->GetName() : CDuiString();
    const CDuiString& type = msg.sType;
    if (type == L"click") {
        refusalArmed = 1;
        OnClick(s);
        return;
    }
    if (type == L"WM_RecordKey") {
        // Only what the panel's own recording delivers.
        if (!recordHook)
            return;
        const uint32_t scan = static_cast<uint32_t>(msg.wParam);
        const uint8_t usage = ScanCodeToHidUsage(scan);
        // The key recorded before stays in place and can still be confirmed.
        if (usage == 0 || usage == 0xFF)
            return; // a key without a usage cannot be assigned
        // The key is only remembered and shown here. The button's entry changes when
        // BtnRecordConfirm calls ApplyRecordedKey.
        recordedScanCode = static_cast<int>(scan);
        recordedUsage = usage;
        recordedKeyName = KeyNameFromScanCode(scan);
        m_keyRecorded = true;
        SetText(pm, L"SetRecordKey", recordedKeyName);
        return;
    }
    if (type == L"itemclick") {
        if (s == L"btn_MouseKey_MacroGroupVal")
            return;
        // Choosing a group assigns nothing yet. The macro selection is cleared, as a row left from
        // the previous group would otherwise be read as a macro of the new one.
        if (s == L"mac_grp_list_items") {
            SetText(pm, L"btn_MouseKey_MacroGroupVal", msg.pSender->GetText());
            if (auto* groups = Find<CListUI>(pm, L"macrogrp_list_layout"))
                groups->SetVisible(false);
            if (auto* macros = Find<CListUI>(pm, L"macro_list_layout"))
                macros->SelectItem(-1, false, false);
            SetText(pm, L"btn_MouseKey_MacroVal", L"");
            return;
        }
        if (s == L"mac_list_items") {
            if (auto* macros = Find<CListUI>(pm, L"macro_list_layout"))
                macros->SetVisible(false);
        }
        // An item chosen after a recording takes its place: a later BtnRecordConfirm then applies
        // the lists instead of the recorded key.
        m_keyRecorded = false;
        if (!ApplySelection().IsEmpty() && hwnd)
            PostMessageW(hwnd, WM_PopSetValue, 1, 1);
        return;
    }
    if (type == L"dropdown") {
        plenk::DebugPrintf("dropdown\n");
        return;
    }
    if (type == L"itemselect") {
        // Drops the selections that Init and Restore make themselves. Without the m_restoring test
        // a refusal would start the next one.
        if (!ready || m_restoring || !button)
            return;
        // A deselection is no choice.
        if (static_cast<int>(msg.wParam) < 0)
            return;
        if (!CanReassign(button->GetName())) {
            refusalArmed = 1;
            Restore();
        } else {
            refusalArmed = 1;
        }
        return;
    }
    if (type == L"selectchanged") {
        if (!ready || m_restoring)
            return;
        auto* option = dynamic_cast<COptionUI*>(msg.pSender);
        // A category option shows its own function list.
        if (option && option->IsSelected() && tabLayout) {
            // A name outside the table gives k equal to the table's size, and the page stays where
            // it is.
            const auto k = std::find_if(std::begin(kTabOptions), std::end(kTabOptions),
                                        [&](const wchar_t* o) { return s == o; })
                           - std::begin(kTabOptions);
            if (k < static_cast<long>(std::size(kTabOptions)))
                tabLayout->SelectItem(static_cast<int>(k), false);
        }
        // Another control ends a recording (the record field is deselected with it).
        if (s != L"SetRecordKey" && recordHook)
            EndKeyCapture();
        // For the last left button, even opening another category is refused and the old tab comes
        // back at once. The record field is left out here, and its key is checked on confirmation.
        if (button && s != L"SetRecordKey" && option && option->IsSelected() && !CanReassign(button->GetName())) {
            Restore();
            return;
        }
        // The record field works as a switch: selecting it starts the recording and deselecting it
        // ends it. An option of the "PopMouseKey" group is a category and starts none.
        if (s == L"SetRecordKey" && option && std::wstring_view(option->GetGroup()) != L"PopMouseKey") {
            if (option->IsSelected())
                StartKeyCapture();
            else
                EndKeyCapture();
        }
        refusalArmed = 1;
    }
}
