#pragma once
// Texts of a language file: key and text pairs of a section, and the [Controls] widths.
#include <vector>

#include "platform/win/CDuiString.h"

struct LanguageTextPair {
    CDuiString key;
    CDuiString text;
};

struct ControlWidthInfo {
    CDuiString name;
    CDuiString type;
    int width = 0;
};
