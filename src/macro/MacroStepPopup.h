#pragma once
// The step popup of the macro page: one step of the current macro edited, or a new step composed
// (a mouse button, a captured keyboard key or a pointer move, with press or release and the
// delay). The page creates it for one use and runs it modally over the main window; Apply sends
// WM_MacSetClose (wParam the mode, lParam the step record) to the parent, Cancel
// WM_MacSetCancel, and the window closes.
#include <vector>

#include "device/records/LanguageTypes.h"
#include "dui/UIlib.h"
#include "macro/MacroStepInfo.h"

class CMacroStore;

class CPopMacroSetWnd : public WindowImplBase {
public:
    // Popup modes: insert before or after the selected row, change the selected row.
    enum : int { ModeInsertBefore = 0, ModeInsertAfter = 1, ModeChange = 255 };

    CPopMacroSetWnd() = default;
    ~CPopMacroSetWnd() override;

    void SetStep(const MacroStepInfo& step, CMacroStore* store, int mode);
    LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) override;
    void ShowControlsForType(int code);
    void ShowStatusForType(int code, int action);
    void BuildStepText(int code);
    void ApplyStep();
    bool IsCapturing() const { return m_capture; }
    // The step as it stands (after Apply: as it was sent).
    const MacroStepInfo& Step() const { return m_step; }
    bool Applied() const { return m_applied; }
    int Mode() const { return m_mode; }

    std::vector<LanguageTextPair> texts;

protected:
    LPCTSTR GetWindowClassName() const override { return L"CPopMacroSetWnd"; }
    void InitWindow() override;
    CDuiString GetSkinFile() override { return L"popmacroset.xml"; }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    template <typename T>
    T* Find(const wchar_t* name)
    {
        return dynamic_cast<T*>(m_pm.FindControl(name));
    }
    // The step-type cards of "btn_Modify_ListKeyType" in item order (mouse button, keyboard key,
    // pointer move), and the index of the selected one (-1: none).
    std::vector<COptionUI*> TypeItems();
    int SelectedTypeItem();
    HWND GetParentWindow() const;
    void SetCapture(bool on);
    void CapturedKey(int scanCode);
    void ClampNumberEdit(const wchar_t* name, long limit);
    void TakeTextQuery();
    void GiveBackTextQuery();

    int m_lastScanCode = 30;
    MacroStepInfo m_step;
    CMacroStore* m_store = nullptr;
    int m_mode = -1;
    bool m_capture = false;
    // The code the step had when it came in, and whether the person chose a type in the list.
    int m_originalCode = 0;
    bool m_typeChosen = false;
    bool m_applied = false;
    IQueryControlText* m_previousQuery = nullptr;
    bool m_queryTaken = false;
};
