#pragma once
// Window messages across threads: a registry of window handles, posted and sent messages,
// timers and the few window functions the program calls by handle.
//
// One UI thread (the thread of the QCoreApplication) runs every window procedure. Any thread may
// post or send. A posted message owns its payload; a send from another thread blocks until the UI
// thread has handled it; a send on the UI thread is a direct call. Delivery goes through the Qt
// event loop of the UI thread, so nested modal loops keep serving messages and timers.
#include <functional>
#include <memory>
#include <string>

#include "platform/win/CDuiString.h"
#include "platform/win/WinTypes.h"

// Messages used by the window layer beyond those of WinTypes.h.
enum : UINT {
    WM_NCDESTROY = 0x0082,
    WM_ERASEBKGND = 0x0014,
    WM_SETCURSOR = 0x0020,
    WM_GETMINMAXINFO = 0x0024,
    WM_WINDOWPOSCHANGED = 0x0047,
    WM_CONTEXTMENU = 0x007B,
    WM_NCLBUTTONDOWN = 0x00A1,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MOUSEHOVER = 0x02A1,
    WM_IME_COMPOSITION = 0x010F,
    WM_FONTCHANGE = 0x001D,
    WM_INPUTLANGCHANGE = 0x0051,
};

// The window procedure of a registered window.
using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// What a visible window can do on request by handle; installed by the window layer.
class IWindowHost {
public:
    virtual ~IWindowHost() = default;
    virtual void HostShow(int nCmdShow) = 0;
    virtual void HostForeground() = 0;
    virtual bool HostIsIconic() const = 0;
    virtual bool HostIsVisible() const = 0;
    virtual void HostMove(int x, int y, int cx, int cy, bool repaint) = 0;
    virtual RECT HostWindowRect() const = 0;
    virtual void HostInvalidate() = 0;
    virtual void HostSetTopmost(bool topmost) = 0;
    virtual void HostSetEnabled(bool enabled) = 0;
    virtual void HostRepaintNow() = 0;
    virtual void HostFlash() = 0;
    virtual LONG HostGetLong(int index) const = 0;
    virtual LONG HostSetLong(int index, LONG value) = 0;
    virtual void HostSetTitle(const wchar_t* title) = 0;
};

namespace plenk {

// Registers a window and issues its handle. The procedure runs on the UI thread.
HWND RegisterWindow(const wchar_t* className, const wchar_t* title, WindowProc proc,
                    IWindowHost* host = nullptr);
// Forgets a window without calling its procedure (DestroyWindow is the normal way out).
void UnregisterWindow(HWND hwnd);
CDuiString GetWindowClass(HWND hwnd);
void SetWindowHost(HWND hwnd, IWindowHost* host);
bool IsUiThread();
// Runs a function on the UI thread: directly when called there, else queued; with wait the
// caller blocks until it has run (or has been dropped because the application is gone).
void RunOnUiThread(std::function<void()> fn, bool wait);

// The receiver of messages that arrive before, or independent of, a particular window (device
// changes from the hot-plug monitor). Posts to a receiver that is not set are dropped.
void SetMessageReceiver(const wchar_t* role, HWND hwnd);
HWND GetMessageReceiver(const wchar_t* role);
inline constexpr const wchar_t* kDeviceChangeReceiver = L"devicechange";

// Posts a message whose wParam is a copy of the text (valid while the message is handled).
BOOL PostMessageText(HWND hwnd, UINT msg, const CDuiString& text, LPARAM lParam);
// Posts a message that owns a payload: lParam points to the payload while the message is
// handled; the payload is released afterwards, or when the message is dropped.
BOOL PostMessagePayload(HWND hwnd, UINT msg, WPARAM wParam, std::shared_ptr<void> payload);
template <class T>
BOOL PostMessageData(HWND hwnd, UINT msg, WPARAM wParam, T value)
{
    return PostMessagePayload(hwnd, msg, wParam, std::make_shared<T>(std::move(value)));
}
// Posts a message whose wParam is a heap object handed to the receiver, which releases it;
// when the message is dropped the object is released with `drop`.
BOOL PostMessageOwned(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::function<void()> drop);

// Windows and nested loops. A nested loop (a message box, a modal window) serves every message,
// so a window whose handler opened one may be closed before the loop returns. Destroying such a
// window is deferred: the window is hidden at once, the nested loops its handler opened are ended,
// and the destruction runs when its outermost handler returns. Until then the object stays whole
// and IsWindowClosing tells the handler to stop instead of going on with the window.
bool IsWindowClosing(HWND hwnd);
// Whether a handler of a closing window is running on this thread: a new nested loop would keep it
// waiting for the user, so message boxes and modal windows return at once instead.
bool InsideClosingWindow();
// Marks a call into a window's procedure made outside the message layer (WM_CREATE from Create):
// a destruction requested from a nested loop inside it waits for the scope's end.
class WindowCallScope {
public:
    explicit WindowCallScope(HWND hwnd);
    ~WindowCallScope();
    WindowCallScope(const WindowCallScope&) = delete;
    WindowCallScope& operator=(const WindowCallScope&) = delete;

private:
    HWND m_hwnd;
};
// Registers a nested loop while it runs on the UI thread; end asks it to return (it runs when a
// window whose handler opened the loop is destroyed).
class NestedLoopScope {
public:
    explicit NestedLoopScope(std::function<void()> end);
    ~NestedLoopScope();
    NestedLoopScope(const NestedLoopScope&) = delete;
    NestedLoopScope& operator=(const NestedLoopScope&) = delete;

private:
    unsigned long long m_id;
};

// Number of messages posted or sent that have not been handled yet (for tests and shutdown).
size_t PendingMessageCount();
// Whether PostQuitMessage was called since the last reset, and its code.
bool QuitRequested(int* code = nullptr);
void ResetQuitRequest();

} // namespace plenk

// HWND_BROADCAST posts to every registered window.
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(0xFFFF);
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
inline BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return PostMessageW(hwnd, msg, wParam, lParam); }
inline LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return SendMessageW(hwnd, msg, wParam, lParam); }
void PostQuitMessage(int exitCode);
// When the person last gave one of the program's windows input (a key, a button, the wheel, the
// pointer moving over it): dwTime is GetTickCount's then, 0 before any. cbSize must be set.
struct LASTINPUTINFO {
    UINT cbSize = sizeof(LASTINPUTINFO);
    DWORD dwTime = 0;
};
BOOL GetLastInputInfo(LASTINPUTINFO* plii);

// Timers deliver WM_TIMER (wParam = id) to the window on the UI thread. Setting an id again
// replaces the running timer. Returns the id, 0 for an invalid window.
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Finds a registered window by class name and/or title (null matches any); the most recently
// registered window wins.
HWND FindWindowW(const wchar_t* className, const wchar_t* title);
inline HWND FindWindow(const wchar_t* className, const wchar_t* title) { return FindWindowW(className, title); }
// The next window after hwndChildAfter (null: the first) in FindWindowW's order, newest first;
// only top-level windows (hwndParent null) are searched.
HWND FindWindowExW(HWND hwndParent, HWND hwndChildAfter, const wchar_t* className, const wchar_t* title);
BOOL IsWindow(HWND hwnd);
// Destroys a window: WM_DESTROY, then the handle becomes invalid, then WM_NCDESTROY.
BOOL DestroyWindow(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, const wchar_t* text);
int GetWindowTextW(HWND hwnd, wchar_t* buffer, int maxCount);

enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_MAXIMIZE = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
};
BOOL ShowWindow(HWND hwnd, int nCmdShow);
BOOL SetForegroundWindow(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
// RedrawWindow and UpdateWindow paint at once; InvalidateRect marks for the next paint.
enum : UINT {
    RDW_INVALIDATE = 0x0001,
    RDW_ERASE = 0x0004,
    RDW_ALLCHILDREN = 0x0080,
    RDW_UPDATENOW = 0x0100,
};
BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags);
BOOL FlashWindow(HWND hwnd, BOOL invert);
enum : int {
    GWL_STYLE = -16,
    GWL_EXSTYLE = -20,
};
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);

// SetWindowPos, for the z-order and position changes the program makes.
inline HWND const HWND_TOP = reinterpret_cast<HWND>(0);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
enum : UINT {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOACTIVATE = 0x0010,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
};
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
