// The main window's side of the macro editor (routing, key messages, the click that ends an edit),
// the key-assignment panel's start, and the settings, version and update windows.
#include "device/CustomMessages.h"
#include "platform/win/Debug.h"
#include "shell/MsgWnd.h"
#include "shell/PlenkMainWnd.h"

void CPlenkMainWnd::RouteToMacroEditor(TNotifyUI& msg)
{
    // Until its library is read the macro page shows only that it is loading.
    if (!m_MacroLibraryLoading)
        m_MacroEditor.OnNotify(msg);
}
void CPlenkMainWnd::ReloadMacroEditorSkin()
{
    if (m_MacroLibraryLoading)
        return;   // the macro page takes the skin as it starts
    m_MacroEditor.resourceRoot = g_ResourcePath;
    m_MacroEditor.LoadLayoutJson();
    m_MacroEditor.RebuildSkinRows();
}
void CPlenkMainWnd::AbortMacroRecording() { EndMacroRecording(); }
void CPlenkMainWnd::StopMacroRecording()
{
    if (m_MacroEditor.IsRecording())
        m_MacroEditor.StopRecording(0);
}
void CPlenkMainWnd::ShowSettingWindow() { OpenSettingWindow(); }
void CPlenkMainWnd::ShowVersionWindow() { OpenVersionWindow(); }
void CPlenkMainWnd::InitMacroEditor() { InitMacroPage(); }
bool CPlenkMainWnd::HandleMacroMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    switch (uMsg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_RecordTabKey:
        if (!RouteMacroKeyMessage(uMsg, wParam, lParam))
            return false;
        bHandled = TRUE;
        return true;
    case WM_INPUTLANGCHANGE:
        OnMacroKeyboardLayoutChange();
        return false;
    case WM_MacroStoreChanged:
        OnMacroStoreChanged(wParam != 0);
        return false;
    case WM_LBUTTONUP:
        if (!RecordingClickRefused(lParam))
            return false;
        bHandled = TRUE;
        return true;
    case WM_ACTIVATE:
        // The box that says how to stop the recording leaves it running.
        if (LOWORD(static_cast<uintptr_t>(wParam)) == WA_INACTIVE && !m_RecordingBoxUp) {
            EndMacroRecording();
            m_MousePages.EndKeyCapture();
        }
        return false;
    case WM_SHOWWINDOW:
        if (!wParam) {
            EndMacroRecording();
            m_MousePages.EndKeyCapture();
        }
        return false;
    case WM_CLOSE:
    case WM_DESTROY:
        EndMacroRecording();
        m_MousePages.EndKeyCapture();
        return false;
    default:
        return false;
    }
}
bool CPlenkMainWnd::MacroRecording() { return m_MacroEditor.IsRecording(); }
void CPlenkMainWnd::OnMacroStoreChanged(bool bindingsChanged)
{
    // The mouse pages rebuilt the binding lists in the library. Unchanged, the library and what
    // the macro page shows are as they were: nothing is saved or shown again. Changed, they go to
    // macroConfig.json through the library's writer thread, and the macro page shows its macro as
    // the library now has it; with a group selected it shows no macro, and stays so.
    if (!bindingsChanged)
        return;
    CMacroEditor& editor = m_MacroEditor;
    bool macroShown = false;
    {
        auto lock = editor.store.Lock();
        editor.store.SaveLater();
        if (editor.currentGroup != -1 && editor.currentMacro != -1) {
            editor.store.SelectMacro(editor.currentGroup, editor.currentMacro);
            macroShown = true;
        }
    }
    if (macroShown)
        editor.ShowMacro();
}
bool CPlenkMainWnd::RecordingClickRefused(LPARAM lParam)
{
    if (!MacroRecording())
        return false;
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    CControlUI* control = m_pm.FindControl(pt);
    if (control && control->GetName() == L"btn_Macro_Record")
        return false;
    // A click elsewhere while recording does nothing but say so; the recording goes on behind
    // the box, which has the keyboard while it shows.
    CMacroEditor& editor = m_MacroEditor;
    const HWND self = m_hWnd;
    m_RecordingBoxUp = true;
    editor.LendKeyboard(true);
    ShowModalMessageBox(m_hWnd, editor.textTip, editor.textMacroRecord, 0, editor.textMessageOK,
                        editor.textMessageCancel);
    if (!::IsWindow(self))
        return true;   // the window went while the box showed
    m_RecordingBoxUp = false;
    editor.LendKeyboard(false);
    return true;
}
void CPlenkMainWnd::OnMacroPageClick(POINT pt, CControlUI* control)
{
    if (!MacroPageSelected())
        return;
    CControlUI* tree = m_pm.FindControl(L"tre_Macro_GroupDisplay");
    CControlUI* steps = m_pm.FindControl(L"list_Macro_KeyDisplay");
    if (!tree || !steps)
        return;
    const CDuiString name = control ? control->GetName() : CDuiString();
    if (name == L"Edit_Macro_Time")
        m_MacroEditor.boundMacroChanged = 1;
    auto inside = [&](CControlUI* c) {
        const RECT r = c->GetPos();
        return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
    };
    if (inside(tree) || inside(steps) || !m_MacroEditor.boundMacroChanged)
        return;
    // The controls that edit the macro itself keep the change open.
    static const wchar_t* const kEditing[] = {L"opt_Macro_CycleUntilRelease", L"opt_Macro_CycleUntilClick",
                                              L"opt_Macro_CycleTimes",        L"Edit_Macro_Time",
                                              L"btn_Macro_Record",            L"btn_Macro_InsertKey",
                                              L"btn_Macro_Delete",            L"opt_Macro_AddMacGroup",
                                              L"opt_Macro_AddNewMac"};
    for (const wchar_t* editing : kEditing)
        if (name == editing)
            return;
    // Leaving the macro: the changed macro goes to the mouse.
    m_MousePages.macrosChanged = 1;
    m_MousePages.NameMacroButtons();
    ::SendMessageW(m_hWnd, WM_MacrosChanged, 0, 0);
}
void CPlenkMainWnd::ClearBoundMacroChanged() { m_MacroEditor.boundMacroChanged = 0; }
void CPlenkMainWnd::InitKeyPopup() { m_MousePages.InitKeyPopup(); }
void CPlenkMainWnd::OnCheckUpdate(WPARAM wParam)
{
    if (wParam == 1)
        LaunchUpdater();
    else
        CheckForUpdate();
}
