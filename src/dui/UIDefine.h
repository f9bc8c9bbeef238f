#pragma once
// Base types of the control layer: text and rectangle types, pointer arrays, events,
// notifications and the callback interfaces windows implement.
#include <cstdint>
#include <vector>

#include "platform/win/CDuiString.h"
#include "platform/win/Messages.h"
#include "platform/win/WinTypes.h"

class QPainter;
class QFont;
class CControlUI;
class CPaintManagerUI;

using TCHAR = wchar_t;
using LPCTSTR = const wchar_t*;

// Element, attribute and keyword names of skin files compare without case (ASCII letters).
bool DuiKeywordEquals(LPCTSTR a, LPCTSTR b);
using LPTSTR = wchar_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using HDC = QPainter*;        // the painter a control draws with
using HFONT = const QFont*;   // a font of the paint manager
using HINSTANCE = void*;
#ifndef _T
#define _T(x) L##x
#endif

// Window styles the program passes to Create.
enum : DWORD {
    WS_OVERLAPPED = 0x00000000,
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_MINIMIZE = 0x20000000,
    WS_VISIBLE = 0x10000000,
    WS_DISABLED = 0x08000000,
    WS_CLIPSIBLINGS = 0x04000000,
    WS_CLIPCHILDREN = 0x02000000,
    WS_MAXIMIZE = 0x01000000,
    WS_CAPTION = 0x00C00000,
    WS_BORDER = 0x00800000,
    WS_SYSMENU = 0x00080000,
    WS_THICKFRAME = 0x00040000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    UI_WNDSTYLE_FRAME = WS_VISIBLE | WS_OVERLAPPEDWINDOW,
    UI_WNDSTYLE_DIALOG = WS_VISIBLE | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
};
enum : DWORD {
    WS_EX_TOPMOST = 0x00000008,
    WS_EX_TOOLWINDOW = 0x00000080,
    WS_EX_WINDOWEDGE = 0x00000100,
    WS_EX_APPWINDOW = 0x00040000,
    WS_EX_LAYERED = 0x00080000,
    WS_EX_NOACTIVATE = 0x08000000,   // never takes the focus: a notification shown without activation
    UI_WNDSTYLE_EX_FRAME = WS_EX_WINDOWEDGE,
    UI_WNDSTYLE_EX_DIALOG = WS_EX_TOOLWINDOW,
};
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Text alignment flags (DT_).
enum : UINT {
    DT_TOP = 0x0000,
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_NOPREFIX = 0x0800,
    DT_END_ELLIPSIS = 0x8000,
    DT_CALCRECT = 0x0400,
};

// Key state flags of mouse messages.
enum : WORD {
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
    MK_ALT = 0x0020, // our own: Alt held
};

// Virtual-key codes used by the controls.
enum : UINT {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    VK_F4 = 0x73,
};

// Hit-test results.
enum : LRESULT {
    HTCLIENT = 1,
    HTCAPTION = 2,
};

// Control events.
enum {
    UIEVENT__FIRST = 1,
    UIEVENT__KEYBEGIN,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_SYSKEY,
    UIEVENT__KEYEND,
    UIEVENT__MOUSEBEGIN,
    UIEVENT_MOUSEMOVE,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSEHOVER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_RBUTTONUP,
    UIEVENT_DBLCLICK,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT__MOUSEEND,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETFOCUS,
    UIEVENT_WINDOWSIZE,
    UIEVENT_SETCURSOR,
    UIEVENT_TIMER,
    UIEVENT__LAST,
};

// Control search flags.
enum : UINT {
    UIFIND_ALL = 0x00000000,
    UIFIND_VISIBLE = 0x00000001,
    UIFIND_ENABLED = 0x00000002,
    UIFIND_HITTEST = 0x00000004,
    UIFIND_UPDATETEST = 0x00000008,
    UIFIND_TOP_FIRST = 0x00000010,
    UIFIND_ME_FIRST = 0x80000000,
};

// Control flags (GetControlFlags).
enum : UINT {
    UIFLAG_TABSTOP = 0x00000001,
    UIFLAG_SETCURSOR = 0x00000002,
    UIFLAG_WANTRETURN = 0x00000004,
};

// Control states.
enum : UINT {
    UISTATE_FOCUSED = 0x00000001,
    UISTATE_SELECTED = 0x00000002,
    UISTATE_DISABLED = 0x00000004,
    UISTATE_HOT = 0x00000008,
    UISTATE_PUSHED = 0x00000010,
    UISTATE_READONLY = 0x00000020,
    UISTATE_CAPTURED = 0x00000040,
};

// Notification types.
#define DUI_MSGTYPE_MENU L"menu"
#define DUI_MSGTYPE_LINK L"link"
#define DUI_MSGTYPE_TIMER L"timer"
#define DUI_MSGTYPE_CLICK L"click"
#define DUI_MSGTYPE_DBCLICK L"dbclick"
#define DUI_MSGTYPE_RETURN L"return"
#define DUI_MSGTYPE_SCROLL L"scroll"
#define DUI_MSGTYPE_PREDROPDOWN L"predropdown"
#define DUI_MSGTYPE_DROPDOWN L"dropdown"
#define DUI_MSGTYPE_SETFOCUS L"setfocus"
#define DUI_MSGTYPE_KILLFOCUS L"killfocus"
#define DUI_MSGTYPE_ITEMCLICK L"itemclick"
#define DUI_MSGTYPE_ITEMRCLICK L"itemrclick"
#define DUI_MSGTYPE_TABSELECT L"tabselect"
#define DUI_MSGTYPE_ITEMSELECT L"itemselect"
#define DUI_MSGTYPE_ITEMEXPAND L"itemexpand"
#define DUI_MSGTYPE_WINDOWINIT L"windowinit"
#define DUI_MSGTYPE_BUTTONDOWN L"buttondown"
#define DUI_MSGTYPE_MOUSEENTER L"mouseenter"
#define DUI_MSGTYPE_MOUSELEAVE L"mouseleave"
#define DUI_MSGTYPE_TEXTCHANGED L"textchanged"
#define DUI_MSGTYPE_HEADERCLICK L"headerclick"
#define DUI_MSGTYPE_ITEMDBCLICK L"itemdbclick"
#define DUI_MSGTYPE_ITEMACTIVATE L"itemactivate"
#define DUI_MSGTYPE_VALUECHANGED L"valuechanged"
#define DUI_MSGTYPE_MOVEVALUECHANGED L"movevaluechanged"
#define DUI_MSGTYPE_SELECTCHANGED L"selectchanged"
#define DUI_MSGTYPE_COLORCHANGED L"colorchanged"

// Private messages of the window layer.
enum : UINT {
    WM_MENUCLICK = WM_USER + 3,      // a menu item was clicked; wParam: MenuCmd* (name first)
    WM_DUI_ASYNCNOTIFY = WM_USER + 0x7F00,
    WM_DUI_WINDOWINIT = WM_USER + 0x7F01,
    WM_DUI_DELAYEDCLEANUP = WM_USER + 0x7F02,
};

class CDuiRect : public RECT {
public:
    CDuiRect() = default;
    CDuiRect(const RECT& r) : RECT(r) {}
    CDuiRect(LONG l, LONG t, LONG r, LONG b) { left = l; top = t; right = r; bottom = b; }
    // Parses "l,t,r,b" (missing numbers count as 0).
    explicit CDuiRect(LPCTSTR text);
    int GetWidth() const { return right - left; }
    int GetHeight() const { return bottom - top; }
    void Empty() { left = top = right = bottom = 0; }
    bool IsNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    void Join(const RECT& r);
    void ResetOffset() { Offset(-left, -top); }
    void Normalize();
    void Offset(int cx, int cy) { left += cx; right += cx; top += cy; bottom += cy; }
    void Inflate(int cx, int cy) { left -= cx; right += cx; top -= cy; bottom += cy; }
    void Deflate(int cx, int cy) { Inflate(-cx, -cy); }
    void Union(const CDuiRect& r) { Join(r); }
    bool Contains(POINT pt) const { return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom; }
    CDuiString ToString() const;
};

class CDuiPoint : public POINT {
public:
    CDuiPoint() = default;
    CDuiPoint(const POINT& p) : POINT(p) {}
    CDuiPoint(LONG px, LONG py) { x = px; y = py; }
    CDuiPoint(LPARAM lParam);
};

class CDuiSize : public SIZE {
public:
    CDuiSize() = default;
    CDuiSize(const SIZE& s) : SIZE(s) {}
    CDuiSize(LONG w, LONG h) { cx = w; cy = h; }
};

// Rectangle helpers with the Win32 names.
bool IntersectRect(RECT* dst, const RECT* a, const RECT* b);
// The rectangle shrunk by a padding on each side.
inline RECT DeflateRect(RECT r, const RECT& pad) { return RECT{r.left + pad.left, r.top + pad.top, r.right - pad.right, r.bottom - pad.bottom}; }
bool PtInRect(const RECT* r, POINT pt);
bool IsRectEmpty(const RECT* r);
void OffsetRect(RECT* r, int dx, int dy);
void SetRect(RECT* r, int l, int t, int rr, int b);
inline int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))); }
inline int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))); }
inline int GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<int16_t>(HIWORD(w)); }
// The cursor position in screen coordinates.
BOOL GetCursorPos(POINT* pt);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL GetClientRect(HWND hwnd, RECT* rect);
// The work area of the primary screen.
RECT GetWorkArea();
// SPI_GETWORKAREA writes the work area to the RECT pvParam points to; other actions answer FALSE.
enum : UINT { SPI_GETWORKAREA = 0x0030 };
BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni);

// A growable array of pointers; GetAt answers null outside the array.
class CStdPtrArray {
public:
    CStdPtrArray() = default;
    explicit CStdPtrArray(int preallocSize) { m_items.reserve(preallocSize > 0 ? preallocSize : 0); }
    void Empty() { m_items.clear(); }
    void Resize(int size) { m_items.resize(size > 0 ? size : 0); }
    bool IsEmpty() const { return m_items.empty(); }
    int Find(LPVOID item) const;
    bool Add(LPVOID item) { m_items.push_back(item); return true; }
    bool SetAt(int index, LPVOID item);
    bool InsertAt(int index, LPVOID item);
    bool Remove(int index, int count = 1);
    int GetSize() const { return static_cast<int>(m_items.size()); }
    LPVOID* GetData() { return m_items.data(); }
    LPVOID GetAt(int index) const { return index >= 0 && index < GetSize() ? m_items[index] : nullptr; }
    LPVOID operator[](int index) const { return GetAt(index); }

private:
    std::vector<LPVOID> m_items;
};

struct TNotifyUI {
    CDuiString sType;
    CDuiString sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{};
    TCHAR chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

class IMessageFilterUI {
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

class IQueryControlText {
public:
    virtual ~IQueryControlText() = default;
    virtual LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) = 0;
};

using FINDCONTROLPROC = CControlUI* (*)(CControlUI*, LPVOID);

// Parses a colour text: "#AARRGGBB", "0xAARRGGBB" or "AARRGGBB"; six digits are opaque.
DWORD ParseColor(LPCTSTR text);
// Parses "l,t,r,b" with any one character between numbers; missing numbers count as 0.
RECT ParseRect(LPCTSTR text);
SIZE ParseSize(LPCTSTR text);
bool ParseBool(LPCTSTR text); // "true", without case
int ParseInt(LPCTSTR text);   // as _wtoi

// The display scale object of a paint manager (96 DPI: no scaling).
class CDPI {
public:
    int GetScale() const { return m_scale; }
    void SetScale(int percent) { m_scale = percent > 0 ? percent : 100; }
    int Scale(int value) const { return value * m_scale / 100; }
    RECT Scale(RECT r) const { return RECT{Scale(r.left), Scale(r.top), Scale(r.right), Scale(r.bottom)}; }
    SIZE Scale(SIZE s) const { return SIZE{Scale(s.cx), Scale(s.cy)}; }
    void Scale(RECT* r) const { *r = Scale(*r); }

private:
    int m_scale = 100;
};
