#pragma once
// The "macData" object of the macro files and the text conventions of those files. Readers
// throw the JSON library's exceptions, so that callers end their load at the first fault.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/records/MacroRecords.h"

// The 14 keys of "macData" from a step block; every array holds all 500 entries.
nlohmann::json MacroStepDataToJson(const MacroStepData& steps);
// The same with the four step arrays packed (plenk::PackedUnsignedArray): the form the library
// document holds them in. Written out, both give the same bytes.
nlohmann::json MacroStepDataToPackedJson(const MacroStepData& steps);
// Packs, in one object of the library, the step arrays of a "macData" object and the
// "GrpName" or "MacroName" of a group or macro, where they hold only unsigned integers (pairs of
// them for "extVal"); any other array stays as it is.
void PackLibraryArrays(nlohmann::json& object);
// Fills the fields that "macData" carries (its step arrays plain or packed). Every scalar key must be present and every array
// must hold 500 numeric entries. A "num" above 500 is cut to 500 and a "numLed" above 5 to 5.
void MacroStepDataFromJson(const nlohmann::json& macData, MacroStepData& steps);

// A number or boolean as an integer of the given width (booleans 0 or 1, fractions cut toward
// zero, higher bits dropped); any other JSON type throws.
uint64_t JsonNumberBits(const nlohmann::json& value, int width);

// A user-typed name: an array of UTF-16 code units (packed: the form the library document
// holds; plain or packed, NameFromJsonUnits reads it).
nlohmann::json NameToJsonUnits(const CDuiString& name);
nlohmann::json NameToPackedJsonUnits(const CDuiString& name);
CDuiString NameFromJsonUnits(const nlohmann::json& units);
// A GUID or key text: a JSON string (UTF-8); anything else throws.
nlohmann::json TextToJson(const CDuiString& text);
CDuiString TextFromJson(const nlohmann::json& value);

// One macro as a macro object of macroConfig.json: "BindKeys", "BindKeysInfo" (only when there
// are bindings), "MacroGuid", "MacroName", "macData" (its name and step arrays packed when packedSteps).
nlohmann::json MacroRecordToJson(const MacroRecord& macro, bool packedSteps = false);
// A macro object as a record: "MacroGuid" and "macData" must be there, "MacroName",
// "BindKeys" and "BindKeysInfo" may be missing. Throws the JSON library's exceptions.
MacroRecord MacroRecordFromJson(const nlohmann::json& object);
