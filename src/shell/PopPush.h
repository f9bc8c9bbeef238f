#pragma once
// CPopPush: the DPI change popup. It appears at the bottom-right corner of the work area with the
// new DPI level, its value, the device name and a slider of the levels, shows and hides with the
// transitions of its AnimLayout, and hides itself 2 seconds after the last change unless the
// pointer rests on it. It never takes the keyboard focus. The main window owns it; it does not
// delete itself when its window goes.
#include "dui/UIlib.h"
#include "shell/PlenkMainWnd.h"

class AnimLayout;

inline constexpr UINT_PTR TIMER_PopPushHide = 1;
inline constexpr UINT kPopPushHideMs = 2000;

class CPopPush : public WindowImplBase {
public:
    CPopPush() = default;
    ~CPopPush() override;

    // A new popup window (hidden until used): no owner, a notification that is never activated.
    // Null when its skin cannot be built.
    static CPopPush* CreatePopup();
    // Creates this object's window as CreatePopup does; false when the skin cannot be built.
    bool CreatePopupWindow();

    // Shows the popup or, when it is shown, refreshes its texts; restarts the 2-second hide.
    void ShowDpiChange(const DpiPopupInfo& info);
    // Hides it at once.
    void Hide();
    // Maximum of "slider_dpi": the highest DPI level index.
    void SetSliderMax(int max);

    // Fields, in their fixed order (ARCHITECTURE.md, Naming).
    CDuiString m_DpiText;   // "DPIText", assigned by the main window before each show
    CDuiString m_ModeText;  // "curmode", assigned by the main window before each show
    AnimLayout* m_AnimLayout = nullptr;
    bool m_Shown = false;
    bool m_Placed = false;
    RECT m_WindowRect{};

protected:
    LPCTSTR GetWindowClassName() const override { return L"CPopPush"; }
    void InitWindow() override;
    CDuiString GetSkinFile() override { return L"poppush.xml"; }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR pstrClass) override;

private:
    void RestartHideTimer();
    void StopHideTimer();
    // Moves the window, with its saved size, to the work area's bottom-right corner.
    void MoveToCorner();
    void StartEffect(int effect, bool show);
    void SetLabel(const wchar_t* name, const CDuiString& text);
};
