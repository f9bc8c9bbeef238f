#pragma once
// Keyboard recording: the low-level hook procedures and the recorder's process-wide memory.
#include "dui/UIDefine.h"

// Memory of the last accepted key event; kept from one recording to the next.
extern int g_LastRecordMessage;
extern int g_LastRecordScanCode;
extern int g_LastRecordMs;   // milliseconds since midnight UTC
// The window the recorder's hook hands every key event to (the main window).
extern HWND g_MacroHookTarget;

// Hook of the recorder: each key event goes to g_MacroHookTarget (sent) and is swallowed.
LRESULT RecordKeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam);
// Hook of the step popup: each key event is posted to the step popup window (class "CPopMacroSetWnd").
LRESULT StepKeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam);
