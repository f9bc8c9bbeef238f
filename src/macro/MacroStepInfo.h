#pragma once
// One step of a macro as the step list shows it and the step popup edits it.
#include "platform/win/CDuiString.h"

struct MacroStepInfo {
    int code = 0;      // macVal
    CDuiString text;   // display text
    int action = 0;    // macSta
    int delay = 0;     // macDly, milliseconds after the step
};
