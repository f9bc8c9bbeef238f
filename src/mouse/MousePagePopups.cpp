// The popups the mouse pages open: the colour picker of the DPI level and lighting colour
// buttons, and the tip window kept hidden beside the button page.
#include "mouse/MouseConfigPage.h"

void CMouseConfigPage::OpenColourPicker(CControlUI* sender)
{
    if (!sender || !pm)
        return;
    if (CControlUI* temp = pm->FindControl(L"btn_Mouse_Temp"))
        temp->SetFocus();
    colourButtonName = sender->GetName();
}

void CMouseConfigPage::HideTipWindow() {}
