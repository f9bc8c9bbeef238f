// Adding and deleting groups and macros: memory and the document change by the same indexes
// and the library file is saved after each change.
#include "macro/MacroJson.h"
#include "macro/MacroStore.h"
#include "dui/UIBase.h"
#include "platform/win/Debug.h"
#include "platform/win/Guid.h"
#include "platform/win/Utf.h"

using nlohmann::json;

// The braced form has 38 characters, 36 of GUID text and 2 braces, which are stripped. Text of any
// other shape is returned unchanged.
std::string NewGuidString()
{
    std::string text = plenk::NewGuidText();   // "{...}"
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        return text.substr(1, 36);
    return text;
}

namespace {

// The position after afterIndex among count entries; any index outside -1..count-1 appends.
size_t InsertionPoint(int afterIndex, size_t count)
{
    // With 3 entries, -1 gives 0 (the front), 0 gives 1, 2 gives 3 (the end), and 7 or -5 also
    // give 3.
    if (afterIndex < -1 || afterIndex >= static_cast<int>(count))
        return count;
    return static_cast<size_t>(afterIndex + 1);
}

// The array at key of object, made an array when it is absent or of another type.
json& ArrayMember(json& object, const char* key)
{
    // A value of the wrong type is replaced, so whatever it held is gone. Callers can then insert
    // without checking the type again.
    if (!object.is_object())
        object = json::object();
    json& a = object[key];
    if (!a.is_array())
        a = json::array();
    return a;
}

// The library's own limit notice, as for a step beyond a macro's last.
void RefuseGrowth(CMacroStore& store, const char* why)
{
    plenk::DebugPrintf("%s\n", why);
    store.ShowNotice(store.libraryLimitText);
}

// An index past the end appends, so 9 in an array of 4 lands at position 4. The document can thus
// take a new entry even when it holds fewer than memory does.
void InsertAt(json& array, size_t index, json value)
{
    if (index < array.size())
        array.insert(array.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    else
        array.push_back(std::move(value));
}

} // namespace

// Uses the noticeBox callback when one is set, otherwise a system message box, which blocks until
// it is closed. AddGroup, AddMacro and DeleteMacro get here with the store's lock held.
void CMacroStore::ShowNotice(const CDuiString& text)
{
    if (noticeBox)
        noticeBox(tipBoxText, text, okText);
    else
        ::MessageBoxW(nullptr, text, tipBoxText, MB_OK);
}

bool CMacroStore::ValidGroup(int g) const
{
    return g >= 0 && size_t(g) < groups.size();
}

// The group is tested first, so groups is never indexed with a bad g.
bool CMacroStore::ValidMacro(int g, int m) const
{
    return ValidGroup(g) && m >= 0 && size_t(m) < groups[size_t(g)].macros.size();
}

// Counts over all groups, because AddMacro applies its limit to the whole library and not to one
// group.
size_t CMacroStore::MacroCount() const
{
    size_t count = 0;
    for (const MacroGroupRecord& g : groups)
        count += g.macros.size();
    return count;
}

// Returns the new group's position, or -1 when the library is full. AddGroupJson calls Lock()
// again while it is held here, so the lock must allow nesting.
int CMacroStore::AddGroup(int afterIndex, const CDuiString& name)
{
    auto lock = Lock();
    if (groups.size() >= size_t(kMacroLibraryMaxGroups)) {
        RefuseGrowth(*this, "AddGroup: the library holds the most groups it may");
        return -1;
    }
    const CDuiString guid(plenk::FromUtf8(NewGuidString()));
    const size_t at = InsertionPoint(afterIndex, groups.size());
    // Emptied first, so that the new group is built from a list without macros.
    scratchMacros.clear();
    groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(at), MacroGroupRecord({guid, name}, scratchMacros));
    AddGroupJson(static_cast<int>(at), {guid, name});
    return static_cast<int>(at);
}

// A JSON exception is logged and goes no further: the group already added in memory stays, and a
// save is still requested. A negative index inserts at the front.
void CMacroStore::AddGroupJson(int index, const std::pair<CDuiString, CDuiString>& guidAndName)
{
    auto lock = Lock();
    try {
        json object = {{"GrpGuid", TextToJson(guidAndName.first)}, {"GrpName", NameToPackedJsonUnits(guidAndName.second)}};
        InsertAt(ArrayMember(document, "MacroGrpInfo"), index < 0 ? 0 : size_t(index), std::move(object));
    } catch (const json::exception& e) {
        plenk::DebugPrintf("AddGroupJson(%d): %s\n", index, e.what());
    }
    SaveLater();
}

int CMacroStore::AddMacro(int g, int afterIndex, const CDuiString& name)
{
    auto lock = Lock();
    if (!ValidGroup(g)) {
        plenk::DebugPrintf("AddMacro: no group %d\n", g);
        return -1;
    }
    if (MacroCount() >= size_t(kMacroLibraryMaxMacros)) {
        RefuseGrowth(*this, "AddMacro: the library holds the most macros it may");
        return -1;
    }
    MacroRecord macro;
    macro.MacroGuid = CDuiString(plenk::FromUtf8(NewGuidString()));
    macro.MacroName = name;
    // The new macro also becomes the current one. The copy carries the same MacroGuid, by which
    // RenameMacro later recognizes the macro being edited.
    currentMacro = macro;
    auto& macros = groups[size_t(g)].macros;
    const size_t at = InsertionPoint(afterIndex, macros.size());
    macros.insert(macros.begin() + static_cast<std::ptrdiff_t>(at), macro);
    AddMacroJson(g, macro, static_cast<int>(at));
    return static_cast<int>(at);
}

void CMacroStore::AddMacroJson(int g, const MacroRecord& macro, int index)
{
    auto lock = Lock();
    try {
        json& list = ArrayMember(document, "MacroGrpInfo");
        // The group has to be in the document already, since only its "MacroInfo" array is created
        // on demand. The exception is caught just below, so this case is logged like any other
        // JSON fault.
        if (g < 0 || size_t(g) >= list.size())
            throw json::out_of_range::create(401, "no group " + std::to_string(g) + " in the document", &list);
        json object = {{"MacroName", NameToPackedJsonUnits(macro.MacroName)},
                       {"MacroGuid", TextToJson(macro.MacroGuid)},
                       {"BindKeys", macro.BindKeys},
                       {"macData", MacroStepDataToPackedJson(macro.steps)}};
        InsertAt(ArrayMember(list[size_t(g)], "MacroInfo"), index < 0 ? 0 : size_t(index), std::move(object));
    } catch (const json::exception& e) {
        plenk::DebugPrintf("AddMacroJson(%d, %d): %s\n", g, index, e.what());
    }
    SaveLater();
}

void CMacroStore::DeleteMacro(int g, int m)
{
    auto lock = Lock();
    if (!ValidGroup(g)) {
        plenk::DebugPrintf("DeleteMacro: no group %d\n", g);
        return;
    }
    auto& macros = groups[size_t(g)].macros;
    // Tested before the index, because in an empty group every m is out of range and the user
    // would get no notice, only a debug line.
    if (macros.empty()) {
        ShowNotice(emptyGroupText);
        return;
    }
    if (m < 0 || size_t(m) >= macros.size()) {
        plenk::DebugPrintf("DeleteMacro: no macro %d of group %d\n", m, g);
        return;
    }
    // Memory changes first, then the document at the same index. If the document lacks that group
    // or its list, at() throws, the fault is logged and the deletion in memory stands.
    macros.erase(macros.begin() + m);
    try {
        json& list = document.at("MacroGrpInfo").at(size_t(g)).at("MacroInfo");
        if (list.is_array() && size_t(m) < list.size())
            list.erase(size_t(m));
    } catch (const json::exception& e) {
        plenk::DebugPrintf("DeleteMacro(%d, %d): %s\n", g, m, e.what());
    }
    SaveLater();
}

// The group's macros go with it in both places, as its record and its JSON object contain them.
// Later groups move down by one: after group 1 is deleted, the former group 2 is group 1, so
// indexes kept by a caller must be renewed.
void CMacroStore::DeleteGroup(int g)
{
    auto lock = Lock();
    if (!ValidGroup(g)) {
        plenk::DebugPrintf("DeleteGroup: no group %d\n", g);
        return;
    }
    try {
        json& list = document.at("MacroGrpInfo");
        if (list.is_array() && size_t(g) < list.size())
            list.erase(size_t(g));
    } catch (const json::exception& e) {
        plenk::DebugPrintf("DeleteGroup(%d): %s\n", g, e.what());
    }
    SaveLater();
    groups.erase(groups.begin() + g);
}
