/*
 * Moves of a macro or a group copy the texts and other plain members but take over the containers,
 * so the source keeps its names and ends with no bindings or no macros.
 */
#include "device/records/MacroRecords.h"

MacroRecord::MacroRecord() : steps(EmptyMacroStepData()) {}

MacroRecord::MacroRecord(MacroRecord&& other) noexcept
    : MacroGuid(other.MacroGuid), MacroName(other.MacroName), steps(other.steps), BindKeys(other.BindKeys),
      BindKeysInfo(std::move(other.BindKeysInfo))
{
    // The standard leaves a moved-from map valid but unspecified; clearing it guarantees that the
    // source is empty.
    other.BindKeysInfo.clear();
}

MacroRecord& MacroRecord::operator=(MacroRecord&& other) noexcept
{
    // Without this check, moving a record onto itself would clear its bindings before they are
    // taken over.
    if (this == &other)
        return *this;
    BindKeysInfo.clear();
    MacroGuid = other.MacroGuid;
    MacroName = other.MacroName;
    steps = other.steps;
    BindKeys = other.BindKeys;
    BindKeysInfo = std::move(other.BindKeysInfo);
    other.BindKeysInfo.clear();
    return *this;
}

MacroGroupRecord::MacroGroupRecord(const std::pair<CDuiString, CDuiString>& guidAndName, const std::vector<MacroRecord>& list)
    : GrpGuid(guidAndName.first), GrpName(guidAndName.second), macros(list)
{
}

MacroGroupRecord::MacroGroupRecord(MacroGroupRecord&& other) noexcept
    : GrpGuid(other.GrpGuid), GrpName(other.GrpName), macros(std::move(other.macros))
{
    other.macros.clear();
}

MacroGroupRecord& MacroGroupRecord::operator=(MacroGroupRecord&& other) noexcept
{
    if (this == &other)
        return *this;
    GrpGuid = other.GrpGuid;
    GrpName = other.GrpName;
    macros = std::move(other.macros);
    other.macros.clear();
    return *this;
}
