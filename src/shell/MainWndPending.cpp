// Main-window operations whose working parts come with the macro editor, the DPI change popup,
// the settings and version windows and the private fonts. Until those land, each of these says in
// the debug output that it is not available and does nothing.
#include "device/CustomMessages.h"
#include "platform/win/Debug.h"
#include "shell/PlenkMainWnd.h"

void CPlenkMainWnd::RouteToMacroEditor(TNotifyUI& msg) { m_MacroEditor.OnNotify(msg); }
void CPlenkMainWnd::ReloadMacroEditorSkin()
{
    m_MacroEditor.resourceRoot = g_ResourcePath;
    m_MacroEditor.LoadLayoutJson();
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
    case WM_ACTIVATE:
        if (LOWORD(static_cast<uintptr_t>(wParam)) == WA_INACTIVE)
            EndMacroRecording();
        return false;
    case WM_SHOWWINDOW:
        if (!wParam)
            EndMacroRecording();
        return false;
    case WM_CLOSE:
    case WM_DESTROY:
        EndMacroRecording();
        return false;
    default:
        return false;
    }
}
bool CPlenkMainWnd::MacroRecording() { return m_MacroEditor.IsRecording(); }
void CPlenkMainWnd::OnMacroPageClick(POINT, CControlUI*) {}
void CPlenkMainWnd::ClearBoundMacroChanged() { m_MacroEditor.boundMacroChanged = 0; }
void CPlenkMainWnd::InitKeyPopup() {}
void CPlenkMainWnd::OnCheckUpdate(WPARAM wParam)
{
    if (wParam == 1)
        LaunchUpdater();
    else
        CheckForUpdate();
}
