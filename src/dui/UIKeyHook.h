#pragma once
// Low-level keyboard hooks: a hook procedure sees every key press and release that reaches one of
// the program's windows, before the window does, and can swallow it by returning non-zero.
// (The desktop outside the program is not reachable; its keys go to other programs.)
#include "dui/UIDefine.h"

struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int nCode, WPARAM wParam, LPARAM lParam);
using ULONG_PTR = uintptr_t;

struct KBDLLHOOKSTRUCT {
    DWORD vkCode;
    DWORD scanCode;
    DWORD flags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};

enum : int {
    WH_KEYBOARD_LL = 13,
    HC_ACTION = 0,
};

enum : DWORD {
    LLKHF_EXTENDED = 0x01,
    LLKHF_INJECTED = 0x10,
    LLKHF_ALTDOWN = 0x20,
    LLKHF_UP = 0x80,
};

// Installs a hook (only WH_KEYBOARD_LL). The newest hook is called first; wParam is WM_KEYDOWN,
// WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP and lParam points to a KBDLLHOOKSTRUCT.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL UnhookWindowsHookEx(HHOOK hhk);
// The older hooks are called by the layer after a hook returns 0; this returns 0.
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
// The program's module handle.
HINSTANCE GetModuleHandleW(LPCTSTR lpModuleName);

// While on, every key of the desktop goes to the window (where the window system allows a
// keyboard grab); off releases it. Off for a window that holds no grab does nothing.
void SetKeyboardGrabOf(HWND hwnd, bool on);
