#pragma once
// CPopTipWnd: the plain tip window of the mouse pages. They create it hidden and hide it again
// whenever a key of the mouse picture is clicked; it hides itself when the pointer moves over it.
#include "dui/UIlib.h"

class CPopTipWnd : public WindowImplBase {
public:
    CPopTipWnd() = default;

    // A new tip window over owner, created hidden; null when its skin cannot be built.
    static CPopTipWnd* CreateHidden(HWND owner);
    void Hide();

protected:
    LPCTSTR GetWindowClassName() const override { return L"PopTipWnd"; }
    void InitWindow() override {}
    CDuiString GetSkinFile() override { return L"poptip.xml"; }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(TNotifyUI&) override {}
};
