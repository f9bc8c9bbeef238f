// Names of groups and macros: the free numbered name for a base, and renaming.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "device/TextHelpers.h"
#include "macro/MacroJson.h"
#include "macro/MacroStore.h"
#include "platform/win/Debug.h"
#include "platform/win/Utf.h"

// Accepts what strtol would read in full: optional white space, one optional sign, digits,
// optional white space. The value must fit a 32-bit int. An empty text, "+" and "12abc" are
// refused.
bool IsIntegerText(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t digits = i;
    long long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i] - '0');
        // Stopping at INT_MAX + 1 keeps value far from overflow however many digits follow, and
        // still lets the magnitude of -2147483648 through.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return false;
        ++i;
    }
    if (i == digits)
        return false;
    // The extra one is allowed only with a minus sign: "-2147483648" passes, "2147483648" does
    // not.
    if (text[start] != '-' && value > INT_MAX)
        return false;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return i == text.size();
}

namespace {

// Looks for the first gap in the numbers already used after base. With "Macro", "Macro0" and
// "Macro2" taken, the list is -1, 0, 2; k climbs from -1 to 1, differs from 2 and gives "Macro1".
// If only "Macro5" exists, k stays at -1 and the plain base is returned.
CDuiString UniqueName(const CDuiString& base, const std::vector<CDuiString>& names)
{
    std::vector<long> numbers;
    const std::wstring& b = base.str();
    for (const CDuiString& name : names) {
        const std::wstring& n = name.str();
        if (n.size() < b.size() || n.compare(0, b.size(), b) != 0)
            continue;
        if (n.size() == b.size()) {
            // -1 stands for the base without a number, so it sorts just before 0.
            numbers.push_back(-1);
            continue;
        }
        const std::string rest = plenk::ToUtf8(n.substr(b.size()));
        if (IsIntegerText(rest))
            numbers.push_back(std::strtol(rest.c_str(), nullptr, 10));
    }
    if (numbers.empty())
        return base;
    std::sort(numbers.begin(), numbers.end());
    long k = -1;
    for (long v : numbers) {
        if (v != k)
            break;
        ++k;
    }
    if (k == -1)
        return base;
    return base + CDuiString::Formatted(L"%ld", k);
}

// The unique name kept to kMacroNameMaxUnits code units: when the number would take it past
// them, the base gives up its last characters (a surrogate pair is never split) and the free
// number is sought for the shorter base (which still takes a number, as the base did).
CDuiString UniqueNameWithinLimit(const CDuiString& base, const std::vector<CDuiString>& names)
{
    std::vector<uint16_t> units = plenk::ToUtf16Units(base.str());
    CDuiString b = base;
    std::vector<CDuiString> taken = names;
    for (;;) {
        CDuiString name = UniqueName(b, taken);
        const size_t length = plenk::ToUtf16Units(name.str()).size();
        if (length <= kMacroNameMaxUnits || units.empty())
            return name;
        // Cuts as many units as the name is too long, 2 for a name 2 over the limit; min keeps the
        // unsigned subtraction from wrapping. At least one unit goes on every turn, so the loop
        // ends, at the latest when none are left.
        size_t keep = units.size() - std::min(units.size(), length - kMacroNameMaxUnits);
        // A leading surrogate at the cut has just lost its second half, so it is dropped too.
        if (keep > 0 && units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF)
            --keep;
        units.resize(keep);
        b = CDuiString(plenk::FromUtf16Units(units));
        taken.push_back(b);
    }
}

} // namespace

// Nothing is reserved: the name is known to be free only until the groups change again.
CDuiString CMacroStore::MakeUniqueGroupName(const CDuiString& base)
{
    auto lock = Lock();
    std::vector<CDuiString> names;
    for (const MacroGroupRecord& g : groups)
        names.push_back(g.GrpName);
    return UniqueNameWithinLimit(base, names);
}

// Only the names of group g count, so macros in different groups may share one. An unknown group
// has no names to avoid.
CDuiString CMacroStore::MakeUniqueMacroName(const CDuiString& base, int g)
{
    auto lock = Lock();
    std::vector<CDuiString> names;
    if (g >= 0 && size_t(g) < groups.size())
        for (const MacroRecord& m : groups[size_t(g)].macros)
            names.push_back(m.MacroName);
    return UniqueNameWithinLimit(base, names);
}

void CMacroStore::RenameGroup(const CDuiString& name, int g)
{
    auto lock = Lock();
    if (g < 0 || size_t(g) >= groups.size()) {
        plenk::DebugPrintf("RenameGroup: no group %d\n", g);
        return;
    }
    groups[size_t(g)].GrpName = name;
    try {
        // operator[] creates missing members on the way and throws only when a value has an
        // unsuitable type.
        document["MacroGrpInfo"][size_t(g)]["GrpName"] = NameToPackedJsonUnits(name);
    } catch (const nlohmann::json::exception& e) {
        plenk::DebugPrintf("RenameGroup(%d): %s\n", g, e.what());
    }
    SaveLater();
}

void CMacroStore::RenameMacro(int g, int m, const CDuiString& name)
{
    auto lock = Lock();
    if (!ValidMacro(g, m)) {
        plenk::DebugPrintf("RenameMacro: no macro %d of group %d\n", m, g);
        return;
    }
    MacroRecord& target = groups[size_t(g)].macros[size_t(m)];
    // Compared by GUID and not by index, since currentMacro is a separate copy of the record.
    if (target.MacroGuid == currentMacro.MacroGuid) {
        // The macro being edited: its unsaved step edits go with the new name.
        currentMacro.MacroName = name;
        target = currentMacro;
        WriteMacroJson(g, m);
        return;
    }
    target.MacroName = name;
    try {
        // at() creates nothing, so a document without this macro throws and is logged; the new
        // name in memory stays, and a save is still requested.
        document.at("MacroGrpInfo").at(size_t(g)).at("MacroInfo").at(size_t(m))["MacroName"] = NameToPackedJsonUnits(name);
    } catch (const nlohmann::json::exception& e) {
        plenk::DebugPrintf("RenameMacro(%d, %d): %s\n", g, m, e.what());
    }
    SaveLater();
}
