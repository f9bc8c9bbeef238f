#pragma once
// The built-in macro lists (ShortCutMac.json and OtherKeyMac.json): read once, never written.
#include <vector>

#include "device/records/MacroRecords.h"

// The macros of the file's "MacroInfo" array in file order; empty when nothing could be read,
// the entries before the first fault when the file is malformed.
std::vector<MacroRecord> LoadMacroListFile(CDuiString path);
