// The popups the mouse pages open: the colour picker of the DPI level and lighting colour
// buttons, and the tip window kept hidden beside the button page. The window that holds the
// pages makes them (openColourPicker, hideTipWindow).
#include "mouse/MouseConfigPage.h"

void CMouseConfigPage::OpenColourPicker(CControlUI* sender)
{
    if (!sender || !pm)
        return;
    // The focus leaves the colour button, so that the next click on it opens the picker again.
    if (CControlUI* temp = pm->FindControl(L"btn_Mouse_Temp"))
        temp->SetFocus();
    else
        pm->SetFocus(nullptr);
    colourButtonName = sender->GetName();
    const DWORD colour = sender->GetBkColor();
    // The picker runs its own loop; the window (and these pages) may be gone when it returns,
    // so nothing follows the call. The choice arrives as "popcolor_ok".
    if (openColourPicker)
        openColourPicker(colour);
}

void CMouseConfigPage::HideTipWindow()
{
    if (hideTipWindow)
        hideTipWindow();
}
