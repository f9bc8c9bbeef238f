/*
 * Supplies Win32 type names, word-packing helpers and message numbers without the Windows headers.
 * Integer types have fixed widths where Windows fixes them, since a plain long has 64 bits on
 * 64-bit Linux, while WPARAM, LPARAM and LRESULT are pointer-sized and can carry an address.
 */
#pragma once
// The handful of Win32 types and constants the program's code is written against.
#include <cstdint>

// Left incomplete here, so a handle can be compared and passed on but not dereferenced, and does
// not mix with other pointer types.
struct HWND__;
using HWND = HWND__*;          // opaque window handle, issued by the window registry
using UINT = unsigned int;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using BOOL = int;
using LONG = int32_t;
using ULONGLONG = uint64_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// The zero initialisers make a RECT declared without values empty instead of indeterminate.
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

// The result is unsigned: a coordinate of -1 packed in a word comes back as 65535 until it is cast
// to a signed 16-bit type.
inline constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// hi is widened to DWORD before the shift, because a WORD would promote to signed int and 0x8000
// or more would reach the sign bit. MAKELPARAM(2, 1) gives 0x00010002.
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16)); }

// Window messages, with the Windows numbers and parameter layouts.
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,     // wParam: low word WA_*, high word non-zero while minimised
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_MOUSEACTIVATE = 0x0021,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_SHOWWINDOW = 0x0018,
    WM_NCACTIVATE = 0x0086,
    WM_NCHITTEST = 0x0084,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
    WM_DEVICECHANGE = 0x0219,
    WM_MOUSELEAVE = 0x02A3,
    WM_COPYDATA = 0x004A,
    // Start of the range for a program's own messages; values below it belong to the system.
    WM_USER = 0x0400,
};

// WM_SYSCOMMAND values.
enum : WPARAM {
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

// WM_DEVICECHANGE events.
enum : WPARAM {
    DBT_DEVICEARRIVAL = 0x8000,
    DBT_DEVICEREMOVECOMPLETE = 0x8004,
};

// WM_ACTIVATE states.
enum : WPARAM {
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
    WA_CLICKACTIVE = 2,
};
