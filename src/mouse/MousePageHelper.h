#pragma once
// Small operations of the mouse pages and the main window on option groups and controls, and the
// lighting page's switch of controls for an LED mode.
#include <map>
#include <vector>

#include "platform/win/CDuiString.h"

class CPaintManagerUI;

// Index of the first selected option of the group; -1 when the group is empty, has no selected
// option or does not exist.
int GetSelectedOptionIndex(CPaintManagerUI* pm, CDuiString group);
// Deselects and selects again, with notifications, the option at index (so its group's
// "selectchanged" handlers run even when it was selected). Nothing outside the group. Always true.
bool ReselectOptionInGroup(CPaintManagerUI* pm, CDuiString group, int index);
// Enables or disables "chk_MouseAdv_SelDPI<level>" and "btn_MouseAdv_Color<level>".
void EnableDpiSlot(CPaintManagerUI* pm, int level, int flag);

// The stateless answerer of GetSelectedOptionIndex that the main window holds.
struct COptionGroupHelper {
    int GetSelectedOptionIndex(CPaintManagerUI* pm, CDuiString group) const { return ::GetSelectedOptionIndex(pm, group); }
};

class CMousePageHelper {
public:
    // [LEDEN] rows: LED mode 0..13 -> the row's items; refreshed by the caller before ApplyLedMode.
    std::map<int, std::vector<CDuiString>> ledEnableTable;
    CDuiString errorTitle;      // "Error"
    CDuiString importFailText;  // "ImportErr"
    CDuiString confirmText;     // "MessageOK"
    CDuiString cancelText;      // "MessageCancel"

    // Shows the lighting controls that LED mode's row enables and hides the others; sets the
    // mode's pictures. A row of fewer than 31 items changes nothing.
    void ApplyLedMode(CPaintManagerUI* pm, int mode);
};
