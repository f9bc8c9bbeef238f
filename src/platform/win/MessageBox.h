#pragma once
// The system message box (MessageBoxW): a plain modal box with a text, a caption and buttons.
// Tests install a hook that answers in place of a user.
#include <functional>

#include "platform/win/WinTypes.h"

enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};

enum : int {
    IDOK_BOX = 1,
    IDCANCEL_BOX = 2,
    IDYES = 6,
    IDNO = 7,
};

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

namespace plenk {

using MessageBoxHook = std::function<int(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)>;
// Replaces the box (an empty function restores it). Returns the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

} // namespace plenk
