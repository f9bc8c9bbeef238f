// Main-window operations whose working parts come with the macro editor, the DPI change popup,
// the settings and version windows and the private fonts. Until those land, each of these says in
// the debug output that it is not available and does nothing.
#include "platform/win/Debug.h"
#include "shell/PlenkMainWnd.h"

namespace {
void NotAvailable(const char* what)
{
    plenk::DebugPrintf("%s: not available in this build\n", what);
}
} // namespace

void CPlenkMainWnd::RouteToMacroEditor(TNotifyUI&) {}
void CPlenkMainWnd::ReloadMacroEditorSkin() {}
void CPlenkMainWnd::AbortMacroRecording() {}
void CPlenkMainWnd::StopMacroRecording() {}
void CPlenkMainWnd::RecreateDpiPopup() {}
void CPlenkMainWnd::ShowSettingWindow()
{
    NotAvailable("settings window");
    SetVisible(L"tranWnd_setting", false);
}
void CPlenkMainWnd::ShowVersionWindow() { NotAvailable("version window"); }
void CPlenkMainWnd::ApplyFontFace() {}
void CPlenkMainWnd::InitMacroEditor() {}
bool CPlenkMainWnd::HandleMacroMessage(UINT, WPARAM, LPARAM, BOOL&) { return false; }
bool CPlenkMainWnd::MacroRecording() { return false; }
void CPlenkMainWnd::OnMacroPageClick(POINT, CControlUI*) {}
void CPlenkMainWnd::ClearBoundMacroChanged() {}
void CPlenkMainWnd::InitKeyPopup() {}
void CPlenkMainWnd::SetDpiPopupSliderMax(int) {}
void CPlenkMainWnd::ShowDpiChangePopup(const CDuiString&, const CDuiString&) { NotAvailable("DPI change popup"); }
void CPlenkMainWnd::SwitchLanguageByTag(const CDuiString&) { NotAvailable("language switch"); }
void CPlenkMainWnd::OnCheckUpdate(WPARAM) { NotAvailable("update check"); }
