/*
 * Runs Win32-style windows on Qt widgets: Qt events become window messages, and showing, moving or
 * modal waiting is done on the widget. CDuiHostWidget sends its messages to the window's handle,
 * whose registered callback enters Dispatch; that deals with open pop-ups and the final teardown
 * and passes the rest to HandleMessage. WindowImplBase builds the skin on WM_CREATE and offers
 * messages to its handlers, then the paint manager, then the defaults. A program-wide map leads
 * from handle to window. A handler may destroy its window, so code that continues afterwards
 * relies on the shared alive flag or on copied handles.
 */
#include "dui/UIBase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <ctime>
#include <cwchar>
#include <unordered_map>
#include <vector>

#include "dui/UIKeys.h"
#include "platform/win/Debug.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

namespace {
// Create adds a window here; WM_NCDESTROY or the destructor takes it out. As a function-local
// static the map exists from its first use, whatever the order of static initialisation.
std::unordered_map<HWND, CWindowWnd*>& windows()
{
    static std::unordered_map<HWND, CWindowWnd*> w;
    return w;
}

// Alt and the side mouse buttons get no bit, so a handler cannot see them in wParam.
WPARAM mouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WPARAM w = 0;
    if (buttons & Qt::LeftButton) w |= MK_LBUTTON;
    if (buttons & Qt::RightButton) w |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) w |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) w |= MK_SHIFT;
    if (mods & Qt::ControlModifier) w |= MK_CONTROL;
    return w;
}

// The name shown by windows that have no title of their own.
CDuiString& programTitle()
{
    static CDuiString t;
    return t;
}

// Kept so that a window created after SetProgramIcon gets the icon too.
QIcon& programIcon()
{
    static QIcon icon;
    return icon;
}

// A null and an empty title both mean "show the program's name".
QString shownTitle(const wchar_t* title)
{
    const wchar_t* t = title && *title ? title : programTitle().GetData();
    return QString::fromWCharArray(t);
}

// Going through int16_t keeps negative coordinates, which occur left of or above the window or
// main screen: x = -5 is stored as 0xFFFB and GET_X_LPARAM reads it back as -5.
LPARAM pointParam(QPoint p)
{
    return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(p.x())), static_cast<WORD>(static_cast<int16_t>(p.y())));
}
} // namespace

// The widget behind a window: paints through the window's paint manager and turns its Qt events
// into window messages.
class CDuiHostWidget : public QWidget {
public:
    CDuiHostWidget(CWindowWnd* owner, Qt::WindowFlags flags) : QWidget(nullptr, flags), m_pOwner(owner)
    {
        // Without tracking, Qt reports moves only while a button is held, and the controls would
        // get no WM_MOUSEMOVE for hovering.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        // The CWindowWnd owns this widget and decides when it goes, so Qt must not delete it on
        // close.
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

    // The widget outlives its window until deleteLater takes effect; events that arrive in between
    // then find no owner and do nothing.
    void Detach() { m_pOwner = nullptr; }

protected:
    // Returns 0 when the window or its handle is gone. The message may itself destroy the window,
    // so callers test m_pOwner again before they use it afterwards.
    LRESULT send(UINT msg, WPARAM w, LPARAM l)
    {
        if (!m_pOwner || !m_pOwner->GetHWND())
            return 0;
        return ::SendMessageW(m_pOwner->GetHWND(), msg, w, l);
    }

    void paintEvent(QPaintEvent* e) override
    {
        if (!m_pOwner)
            return;
        QPainter p(this);
        QRect r = e->rect();
        // RECT edges are exclusive while QRect::right() is the last pixel inside. A strip at left
        // 10 with width 5 must give right 15, but right() would give 14.
        m_pOwner->PaintClient(&p, RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
        if (!m_bPaintedOnce) {
            m_bPaintedOnce = true;
            reportMilestone("painted");
        }
    }

    // Start-up figures: when a window first maps and first paints, on the monotonic clock (the
    // clock a benchmark starting the program reads), so the time from spawn can be told outside.
    void reportMilestone(const char* what)
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Seconds and nanoseconds are both brought to milliseconds: 12 s and 345000000 ns print as
        // 12345.0.
        plenk::DebugPrintf("window %s: %s at %.1f ms monotonic\n", what,
                           m_pOwner ? plenk::ToUtf8(m_pOwner->GetWindowClassName()).c_str() : "?",
                           static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        QPoint pos = e->position().toPoint();
        if (isPopup() && !rect().contains(pos)) {
            // A pop-up holds the pointer while it is open: a press outside it closes it. A press
            // on its own button goes no further, so that the button does not open it again.
            if (m_pOwner) {
                // The anchor is in screen coordinates, hence the global position. WA_NoMouseReplay
                // keeps Qt from handing the closing press on to the widget beneath the pop-up.
                const RECT anchor = m_pOwner->GetPopupAnchor();
                const QPoint g = e->globalPosition().toPoint();
                if (::PtInRect(&anchor, POINT{g.x(), g.y()}))
                    setAttribute(Qt::WA_NoMouseReplay);
            }
            // Hiding is enough: hideEvent posts the WM_CLOSE that ends the pop-up's window.
            hide();
            return;
        }
        // An inactive window hears about the activation before it gets the button message, as
        // under Windows.
        if (!isActiveWindow())
            send(WM_MOUSEACTIVATE, 0, 0);
        if (e->button() == Qt::LeftButton) {
            QPoint g = e->globalPosition().toPoint();
            // WM_NCHITTEST takes screen coordinates, the button messages client ones. On HTCAPTION
            // the press starts a window drag and no button message is sent, so no control sees it.
            if (send(WM_NCHITTEST, 0, pointParam(g)) == HTCAPTION) {
                m_bDragging = true;
                // Where in the window the pointer took hold. A press at (110, 205) on a window at
                // (100, 200) stores (10, 5); with the pointer at (150, 205) the window then moves
                // to (140, 200).
                m_dragOffset = g - frameGeometry().topLeft();
                return;
            }
            send(WM_LBUTTONDOWN, mouseKeys(e->buttons(), e->modifiers()), pointParam(pos));
        } else if (e->button() == Qt::RightButton) {
            send(WM_RBUTTONDOWN, mouseKeys(e->buttons(), e->modifiers()), pointParam(pos));
        } else if (e->button() == Qt::MiddleButton) {
            send(WM_MBUTTONDOWN, mouseKeys(e->buttons(), e->modifiers()), pointParam(pos));
        }
    }

    // Qt delivers this event in place of the second press, so a handler sees down, up,
    // double-click, up. A middle double-click is not forwarded.
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        QPoint pos = e->position().toPoint();
        if (e->button() == Qt::LeftButton)
            send(WM_LBUTTONDBLCLK, mouseKeys(e->buttons(), e->modifiers()), pointParam(pos));
        else if (e->button() == Qt::RightButton)
            send(WM_RBUTTONDBLCLK, mouseKeys(e->buttons(), e->modifiers()), pointParam(pos));
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QPoint pos = e->position().toPoint();
        if (e->button() == Qt::LeftButton) {
            // The press that began the drag was never sent, so its release is kept back too.
            if (m_bDragging) {
                m_bDragging = false;
                return;
            }
            send(WM_LBUTTONUP, mouseKeys(e->buttons(), e->modifiers()), pointParam(pos));
        } else if (e->button() == Qt::RightButton) {
            send(WM_RBUTTONUP, mouseKeys(e->buttons(), e->modifiers()), pointParam(pos));
        } else if (e->button() == Qt::MiddleButton) {
            send(WM_MBUTTONUP, mouseKeys(e->buttons(), e->modifiers()), pointParam(pos));
        }
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_bDragging) {
            move(e->globalPosition().toPoint() - m_dragOffset);
            return;
        }
        send(WM_MOUSEMOVE, mouseKeys(e->buttons(), e->modifiers()), pointParam(e->position().toPoint()));
    }

    void wheelEvent(QWheelEvent* e) override
    {
        int delta = e->angleDelta().y();
        WPARAM keys = mouseKeys(e->buttons(), e->modifiers());
        // The wheel delta goes into the high word as a signed 16-bit value, the key mask into the
        // low word. One notch towards the user is -120, stored as 0xFF88.
        WPARAM w = (keys & 0xFFFF) | (static_cast<WPARAM>(static_cast<WORD>(static_cast<int16_t>(delta))) << 16);
        // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages sent here.
        send(WM_MOUSEWHEEL, w, pointParam(e->globalPosition().toPoint()));
    }

    void leaveEvent(QEvent*) override { send(WM_MOUSELEAVE, 0, 0); }

    void keyPressEvent(QKeyEvent* e) override
    {
        // The virtual key is 0 for a key with no Windows counterpart; no key message is sent then,
        // but its text can still arrive as WM_CHAR.
        UINT vk = QtKeyToVirtualKey(e->key(), e->modifiers(), e->nativeVirtualKey());
        bool alt = e->modifiers() & Qt::AltModifier;
        LPARAM l = KeyMessageLParam(vk, e->nativeScanCode(), false, e->isAutoRepeat(), alt);
        if (vk)
            send(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, l);
        // The key-down may have closed the window; the characters then have no receiver.
        if (!m_pOwner)
            return;
        // Shortcuts with Alt or Control produce no characters. Control characters such as those of
        // Enter or Backspace fail isPrint and reach the window only as key messages.
        if (!alt && !(e->modifiers() & Qt::ControlModifier)) {
            for (QChar ch : e->text())
                if (ch.isPrint())
                    send(WM_CHAR, ch.unicode(), l);
        }
    }

    void keyReleaseEvent(QKeyEvent* e) override
    {
        UINT vk = QtKeyToVirtualKey(e->key(), e->modifiers(), e->nativeVirtualKey());
        bool alt = e->modifiers() & Qt::AltModifier;
        if (vk)
            send(alt ? WM_SYSKEYUP : WM_KEYUP, vk, KeyMessageLParam(vk, e->nativeScanCode(), true, false, alt));
    }

    void focusInEvent(QFocusEvent*) override { send(WM_SETFOCUS, 0, 0); }
    void focusOutEvent(QFocusEvent*) override { send(WM_KILLFOCUS, 0, 0); }

    void moveEvent(QMoveEvent* e) override { send(WM_MOVE, 0, pointParam(e->pos())); }

    void resizeEvent(QResizeEvent* e) override
    {
        // A wParam of 1 is SIZE_MINIMIZED; a maximized window is reported as 0, like a normal one.
        send(WM_SIZE, isMinimized() ? 1 : 0, MAKELPARAM(static_cast<WORD>(e->size().width()), static_cast<WORD>(e->size().height())));
    }

    void showEvent(QShowEvent*) override
    {
        // Only the first show posts the initialisation message. As it is posted, it is handled
        // after the showing has finished, and later hiding and showing does not repeat it.
        if (!m_bShownOnce && m_pOwner) {
            m_bShownOnce = true;
            reportMilestone("mapped");
            ::PostMessageW(m_pOwner->GetHWND(), WM_DUI_WINDOWINIT, 0, 0);
        }
        send(WM_SHOWWINDOW, TRUE, 0);
    }

    bool isPopup() const { return (windowFlags() & Qt::WindowType_Mask) == Qt::Popup; }

    void hideEvent(QHideEvent*) override
    {
        send(WM_SHOWWINDOW, FALSE, 0);
        // a pop-up closed by a click outside it closes its window
        if (isPopup() && m_pOwner && m_pOwner->GetHWND())
            ::PostMessageW(m_pOwner->GetHWND(), WM_CLOSE, 0, 0);
    }

    void changeEvent(QEvent* e) override
    {
        // The low word tells active from inactive; 0x10000 sets the high word, which WM_ACTIVATE
        // uses for "minimized".
        if (e->type() == QEvent::ActivationChange)
            send(WM_ACTIVATE, (isActiveWindow() ? WA_ACTIVE : WA_INACTIVE) | (isMinimized() ? 0x10000u : 0u), 0);
        QWidget::changeEvent(e);
    }

    void closeEvent(QCloseEvent* e) override
    {
        // the window system asks to close: the window decides through WM_CLOSE
        e->ignore();
        if (m_pOwner && m_pOwner->GetHWND())
            ::PostMessageW(m_pOwner->GetHWND(), WM_CLOSE, 0, 0);
    }

private:
    CWindowWnd* m_pOwner;
    bool m_bDragging = false;
    bool m_bShownOnce = false;
    bool m_bPaintedOnce = false;
    QPoint m_dragOffset;
};

// Lives on the stack of ShowModal while m_pModal points to it. The result stays IDCANCEL if the
// loop ends without a WM_CLOSE.
struct CWindowWnd::ModalState {
    QEventLoop loop;
    UINT result = IDCANCEL;
};

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd()
{
    *m_alive = false;
    // Reached with a handle only when the object is deleted before WM_NCDESTROY went through
    // Dispatch, which clears it. The map entry must go, or FromHandle would return a dangling
    // pointer.
    if (m_hWnd) {
        HWND h = m_hWnd;
        windows().erase(h);
        plenk::UnregisterWindow(h);
        m_hWnd = nullptr;
    }
    // One of the widget's own event handlers may be running further up the stack, so it is
    // detached, hidden and deleted later rather than at once.
    if (m_pWidget) {
        m_pWidget->Detach();
        m_pWidget->hide();
        m_pWidget.release()->deleteLater();
    }
}

// Gives null for a null handle, a closed window or a handle that does not belong to a CWindowWnd.
CWindowWnd* CWindowWnd::FromHandle(HWND hwnd)
{
    auto it = windows().find(hwnd);
    return it == windows().end() ? nullptr : it->second;
}

QWidget* CWindowWnd::GetWidget() const { return m_pWidget.get(); }

void CWindowWnd::SetProgramTitle(LPCTSTR title)
{
    programTitle() = title ? title : L"";
    // the windows that show the name take the new one
    for (auto& [h, wnd] : windows()) {
        // Two characters are enough to learn whether the window has its own title: the returned
        // length is 0 only when there is none.
        wchar_t own[2] = {};
        if (wnd->m_pWidget && ::GetWindowTextW(h, own, 2) == 0)
            wnd->m_pWidget->setWindowTitle(shownTitle(nullptr));
    }
}

CDuiString CWindowWnd::GetProgramTitle() { return programTitle(); }

void CWindowWnd::SetProgramIcon(LPCTSTR path)
{
    const QImage image = CRenderEngine::ReadImageFile(
        QString::fromStdString(plenk::NativePath(path ? std::wstring(path) : std::wstring())));
    // An unreadable file leaves the present icon in place.
    if (image.isNull() || !qApp)
        return;
    // The desktop reads a window's icon from the window (_NET_WM_ICON) and picks the size it
    // shows: the icon goes there in the usual sizes, smallest first. A single large image is
    // skipped by readers that look for a small one, and one too large for a request of an
    // X server without big requests would be left out whole; 128 pixels is the largest sent.
    std::vector<int> sides;
    // Sizes above the image's width are left out, except that 16 is always made: a 40-pixel image
    // gives 16, 24 and 32, a 10-pixel one gives 16 alone.
    for (int side : {16, 24, 32, 48, 64, 128}) {
        if (side > image.width() && side > 16)
            break;
        sides.push_back(side);
    }
    // Each size is scaled from the smallest one made that is at least twice as large (the large
    // image itself for the largest): it looks the same at a fraction of the work, which the
    // start-up does before the window is built.
    std::vector<QImage> scaled(sides.size());
    // Runs from the largest size down so that the source of each step is already made. With all
    // six sizes, 128 comes from the image, 64 and 48 from 128, 32 from 64, 24 from 48 and 16 from
    // 32.
    for (size_t i = sides.size(); i-- > 0;) {
        const QImage* from = &image;
        for (size_t j = i + 1; j < sides.size(); ++j)
            if (sides[j] >= 2 * sides[i]) {
                from = &scaled[j];
                break;
            }
        scaled[i] = from->scaled(sides[i], sides[i], Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QIcon icon;
    for (const QImage& size : scaled)
        icon.addPixmap(QPixmap::fromImage(size));
    // The stored copy serves windows created later; the loop below updates those already open.
    programIcon() = icon;
    QApplication::setWindowIcon(icon);
    for (auto& [h, wnd] : windows())
        if (wnd->m_pWidget)
            wnd->m_pWidget->setWindowIcon(icon);
}

bool CWindowWnd::IsInputEnabled() const { return m_pWidget && m_pWidget->isEnabled(); }

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc)
{
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

// The window starts as a single pixel at the origin; a WindowImplBase then takes its size from the
// skin during WM_CREATE.
HWND CWindowWnd::CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle, DWORD dwExStyle)
{
    return Create(hwndParent, pstrWindowName, dwStyle, dwExStyle, 0, 0, 0, 0);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx, int cy)
{
    // A second call returns the existing window and ignores its arguments.
    if (m_hWnd)
        return m_hWnd;
    m_hWndOwner = hwndParent;
    m_dwStyle = dwStyle;
    m_dwExStyle = dwExStyle;
    // No window gets a system frame; moving by the title area works through WM_NCHITTEST and the
    // drag in the host widget.
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (dwExStyle & WS_EX_TOOLWINDOW)
        flags |= Qt::Tool;
    if (dwExStyle & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    // The window type is a value inside a mask, not a single flag, so the old type is cleared
    // before another is set.
    if (dwExStyle & WS_EX_NOACTIVATE) // a notification: the desktop never activates it
        flags = (flags & ~Qt::WindowType_Mask) | Qt::ToolTip | Qt::WindowDoesNotAcceptFocus;
    // An owned window stays above its owner: the desktop reads that (WM_TRANSIENT_FOR) only
    // from a dialog or a tool window.
    if ((flags & Qt::WindowType_Mask) == Qt::Window && FromHandle(hwndParent))
        flags = (flags & ~Qt::WindowType_Mask) | Qt::Dialog;
    // For a pop-up the flags chosen above are dropped entirely.
    if (IsPopupWindow()) {
        flags = Qt::Popup | Qt::FramelessWindowHint;
        WatchFocusForPopups();
    }
    m_pWidget = std::make_unique<CDuiHostWidget>(this, flags);
    if (dwExStyle & WS_EX_NOACTIVATE) {
        m_pWidget->setAttribute(Qt::WA_ShowWithoutActivating);
        m_pWidget->setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
        m_pWidget->setFocusPolicy(Qt::NoFocus);
    }
    m_pWidget->setWindowTitle(shownTitle(pstrName));
    if (!programIcon().isNull())
        m_pWidget->setWindowIcon(programIcon());
    // Default, zero and negative sizes all end as one pixel, and a default position becomes 0.
    if (cx == CW_USEDEFAULT || cx <= 0)
        cx = 0;
    if (cy == CW_USEDEFAULT || cy <= 0)
        cy = 0;
    if (x == CW_USEDEFAULT)
        x = 0;
    if (y == CW_USEDEFAULT)
        y = 0;
    m_pWidget->setGeometry(x, y, cx > 0 ? cx : 1, cy > 0 ? cy : 1);
    // One connection serves the whole program. The flag is set only once an input method exists,
    // so a later window tries again if there was none.
    static bool watchingInputLanguage = false;
    if (!watchingInputLanguage && QGuiApplication::inputMethod()) {
        watchingInputLanguage = true;
        QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::localeChanged, qApp, [] {
            for (auto& [h, wnd] : windows())
                ::PostMessageW(h, WM_INPUTLANGCHANGE, 0, 0);
        });
    }
    // The window is registered and mapped before WM_CREATE, because the create handler already
    // uses m_hWnd and may send messages that must reach Dispatch.
    m_hWnd = plenk::RegisterWindow(GetWindowClassName(), pstrName,
                                   [this](HWND, UINT m, WPARAM w, LPARAM l) { return Dispatch(m, w, l); }, this);
    windows()[m_hWnd] = this;
    // The handle and the alive flag are copied to the stack: the create handler may delete this
    // object, and after that no member may be read.
    const HWND created = m_hWnd;
    std::shared_ptr<bool> alive = m_alive;
    LRESULT createResult;
    {
        plenk::WindowCallScope call(created);
        // WM_CREATE goes straight to HandleMessage, not through Dispatch.
        createResult = HandleMessage(WM_CREATE, 0, 0);
    }
    // a window closed while its creation waited in a nested loop is gone now
    if (!*alive || !IsWindow(created))
        return nullptr;
    // As in Win32, -1 from WM_CREATE refuses the creation; WindowImplBase::OnCreate returns it
    // when the skin gives no root control.
    if (createResult == static_cast<LRESULT>(-1)) {
        DestroyWindow(m_hWnd);
        return nullptr;
    }
    if (m_hWnd && (dwStyle & WS_VISIBLE))
        ShowWindow(true, true);
    return m_hWnd;
}

bool CWindowWnd::IsAnyPopupOpen()
{
    for (auto& [h, wnd] : windows())
        if (wnd->IsPopupWindow() && wnd->m_pWidget && wnd->m_pWidget->isVisible())
            return true;
    return false;
}

// Hides the visible pop-ups and tells whether the point, in screen coordinates, lay on the anchor
// of one of them, that is, on the button that opened it.
bool CWindowWnd::CloseOpenPopups(POINT ptScreen)
{
    // The pop-ups are gathered first because hiding one sends it messages, and a handler could
    // change the map while it is being walked.
    std::vector<CWindowWnd*> open;
    for (auto& [h, wnd] : windows())
        if (wnd->IsPopupWindow() && wnd->m_pWidget && wnd->m_pWidget->isVisible())
            open.push_back(wnd);
    bool onAnchor = false;
    for (CWindowWnd* wnd : open) {
        onAnchor = onAnchor || ::PtInRect(&wnd->m_rcPopupAnchor, ptScreen);
        wnd->m_pWidget->hide(); // its hiding closes the window
    }
    return onAnchor;
}

void CWindowWnd::WatchFocusForPopups()
{
    static bool watching = false;
    // Without an application object nothing is marked as watched, so a later call can still
    // connect.
    if (watching || !qApp)
        return;
    watching = true;
    // The focus passing to another window (of this program or another) closes the pop-ups,
    // unless it went to the pop-up itself or to the window that opened it. The check waits a
    // moment: the focus passes through "none" while it moves between two windows.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [] {
        QTimer::singleShot(30, qApp, [] {
            QWindow* focus = QGuiApplication::focusWindow();
            std::vector<CWindowWnd*> leave;
            for (auto& [h, wnd] : windows()) {
                if (!wnd->IsPopupWindow() || !wnd->m_pWidget || !wnd->m_pWidget->isVisible())
                    continue;
                CWindowWnd* owner = FromHandle(wnd->m_hWndOwner);
                // With no focus window at all, meaning the focus left the program, keep is false
                // for each pop-up and they all close.
                const bool keep = focus && (focus == wnd->m_pWidget->windowHandle()
                                            || (owner && owner->m_pWidget && focus == owner->m_pWidget->windowHandle()));
                if (!keep)
                    leave.push_back(wnd);
            }
            for (CWindowWnd* wnd : leave)
                wnd->m_pWidget->hide();
        });
    });
}

// Returns true when the message was used up by closing a pop-up, and Dispatch then lets no handler
// see it. Messages to a pop-up itself pass untouched.
bool CWindowWnd::DismissPopups(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (IsPopupWindow())
        return false;
    switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
        // Each new press starts afresh, so a swallowed press whose release never came cannot cost
        // a later click its release.
        m_bSwallowButtonUp = false;
        if (!IsAnyPopupOpen())
            return false;
        // The message holds client coordinates while the anchors are kept in screen coordinates.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ClientToScreen(m_hWnd, &pt);
        // a press on the button of the open menu closes it and does nothing else
        m_bSwallowButtonUp = CloseOpenPopups(pt);
        return m_bSwallowButtonUp;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        // The release belonging to a swallowed press is swallowed as well; otherwise a control
        // would see a button go up that never went down.
        if (!m_bSwallowButtonUp)
            return false;
        m_bSwallowButtonUp = false;
        return true;
    case WM_KEYDOWN:
        // Escape closes an open menu first and does not reach the window, so one key press does
        // not also act on the window beneath.
        if (wParam != VK_ESCAPE || !IsAnyPopupOpen())
            return false;
        CloseOpenPopups();
        return true;
    default:
        return false;
    }
}

LRESULT CWindowWnd::Dispatch(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (DismissPopups(uMsg, wParam, lParam))
        return 0;
    // The wParam of WM_CLOSE becomes the answer of ShowModal: Close(IDOK) returns IDOK, while a
    // close from the desktop carries 0. If a handler refuses to close, the next WM_CLOSE
    // overwrites the value.
    if (uMsg == WM_CLOSE && m_pModal)
        m_pModal->result = static_cast<UINT>(wParam);
    if (uMsg != WM_NCDESTROY)
        return HandleMessage(uMsg, wParam, lParam);
    // The handler runs while handle and widget still exist. Only then are the map entry, the
    // widget and the modal wait taken down.
    HandleMessage(uMsg, wParam, lParam);
    HWND h = m_hWnd;
    windows().erase(h);
    m_hWnd = nullptr;
    if (m_pWidget) {
        m_pWidget->Detach();
        m_pWidget->hide();
        m_pWidget.release()->deleteLater(); // we may be inside one of its event handlers
    }
    if (m_pModal) {
        // Only asks the loop to end; ShowModal goes on once the calls inside the loop have
        // returned.
        m_pModal->loop.exit();
        m_pModal = nullptr;
    }
    // Must stay last: an override may delete the object here, so no member is touched afterwards.
    // The handle is passed as a copy because m_hWnd is already cleared.
    OnFinalMessage(h);
    return 0;
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM)
{
    // what the system does with a message nobody handled
    switch (uMsg) {
    case WM_CLOSE:
        DestroyWindow(m_hWnd);
        return 0;
    case WM_PAINT:
        if (m_pWidget)
            m_pWidget->repaint();
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of a system command internally, so they are masked off
        // before comparing.
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: if (m_pWidget) m_pWidget->showMinimized(); break;
        case SC_MAXIMIZE: if (m_pWidget) m_pWidget->showMaximized(); break;
        case SC_RESTORE: if (m_pWidget) m_pWidget->showNormal(); break;
        // Posted rather than sent, so the window does not close in the middle of its own command.
        case SC_CLOSE: ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0); break;
        default: break;
        }
        return 0;
    default:
        return 0;
    }
}

void CWindowWnd::OnFinalMessage(HWND) {}

// A window without a paint manager draws nothing of its own.
void CWindowWnd::PaintClient(HDC hDC, const RECT& rcPaint)
{
    if (CPaintManagerUI* pm = GetPaintManager())
        pm->Paint(hDC, rcPaint);
}

void CWindowWnd::KeepAboveOwner()
{
    // An owned window is transient for its owner: the desktop keeps it above the owner, whatever
    // raises the owner later (a modal window never ends up behind the window it blocks).
    CWindowWnd* owner = FromHandle(m_hWndOwner);
    if (!m_pWidget || IsPopupWindow() || !owner || owner == this || !owner->m_pWidget)
        return;
    // winId() makes Qt create the native window. Before that windowHandle() can be null, and the
    // link could not be set ahead of the first show.
    owner->m_pWidget->winId();
    m_pWidget->winId();
    QWindow* mine = m_pWidget->windowHandle();
    QWindow* theirs = owner->m_pWidget->windowHandle();
    if (mine && theirs && mine->transientParent() != theirs)
        mine->setTransientParent(theirs);
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus)
{
    if (!m_pWidget)
        return;
    if (!bShow) {
        m_pWidget->hide();
        return;
    }
    // The link to the owner is made before the window appears, so the desktop knows it from the
    // start.
    KeepAboveOwner();
    // show() alone would keep the minimized state.
    if (m_pWidget->isMinimized())
        m_pWidget->showNormal();
    else
        m_pWidget->show();
    // A notification window is shown but neither raised nor activated, even if the caller asks for
    // the focus.
    if (bTakeFocus && !(m_dwExStyle & WS_EX_NOACTIVATE)) {
        m_pWidget->raise();
        m_pWidget->activateWindow();
    }
}

// Shows the window and waits in a nested event loop until it is destroyed. The result is the
// wParam of the last WM_CLOSE, IDCANCEL when there is no window, or 0 when the caller's own window
// is already closing.
UINT CWindowWnd::ShowModal()
{
    if (!m_hWnd)
        return IDCANCEL;
    if (plenk::InsideClosingWindow()) {
        // the code that asks is about to end with its window: nobody waits for an answer
        DestroyWindow(m_hWnd);
        return 0;
    }
    ModalState state;
    m_pModal = &state;
    // Owner and handle are copied because this object may be deleted before the wait returns.
    HWND owner = m_hWndOwner;
    const HWND self = m_hWnd;
    // Gives the scope a way to end this wait. It posts to the handle and keeps no pointer to the
    // object.
    plenk::NestedLoopScope nested([self] { ::PostMessageW(self, WM_CLOSE, 0, 0); });
    if (owner && IsWindow(owner))
        ::EnableWindow(owner, FALSE);
    // Has to come before ShowWindow, since the modal state is set only on a window not yet
    // visible.
    MarkOwnerModal();
    ShowWindow(true, true);
    // Returns after Dispatch has handled WM_NCDESTROY and called exit on the loop. The owner is
    // enabled again before it is brought to the front.
    state.loop.exec(QEventLoop::DialogExec);
    // this object may be gone now (a window that deletes itself on its final message)
    if (owner && IsWindow(owner)) {
        ::EnableWindow(owner, TRUE);
        ::SetForegroundWindow(owner);
    }
    // Reads the local state, not a member, so it works even when the window object is gone.
    return state.result;
}

void CWindowWnd::MarkOwnerModal()
{
    // The desktop learns it (the window's modal state) only from a window not yet shown.
    if (m_pWidget && !m_pWidget->isVisible() && !IsPopupWindow() && FromHandle(m_hWndOwner))
        m_pWidget->setWindowModality(Qt::WindowModal);
}

// Blocks the owner through Qt's window modality alone and returns at once; unlike ShowModal it
// neither waits nor yields a result.
void CWindowWnd::ShowOwnerModal()
{
    MarkOwnerModal();
    ShowWindow(true, true);
}

// Only posts the request, so the window still exists when this returns. nRet reaches ShowModal as
// its result.
void CWindowWnd::Close(UINT nRet)
{
    if (m_hWnd)
        ::PostMessageW(m_hWnd, WM_CLOSE, nRet, 0);
}

void CWindowWnd::CenterWindow()
{
    if (!m_pWidget)
        return;
    QRect area;
    CWindowWnd* owner = FromHandle(m_hWndOwner);
    // A hidden or minimized owner has no useful place on the screen; the work area serves instead.
    if (owner && owner->GetWidget() && owner->GetWidget()->isVisible() && !owner->GetWidget()->isMinimized()) {
        area = owner->GetWidget()->frameGeometry();
    } else {
        RECT wa = GetWorkArea();
        area = QRect(wa.left, wa.top, wa.right - wa.left, wa.bottom - wa.top);
    }
    QSize sz = m_pWidget->size();
    // An owner at left 100 with width 800 and a window of width 400 give 100 + (800 - 400) / 2 =
    // 300.
    int x = area.left() + (area.width() - sz.width()) / 2;
    int y = area.top() + (area.height() - sz.height()) / 2;
    RECT wa = GetWorkArea();
    // The right and bottom limits are applied first and the left and top ones last, so a window
    // too large for the screen keeps its top-left corner visible: 2000 wide on a 1920 work area
    // gives at most -80, then 0.
    x = std::max<int>(wa.left, std::min<int>(x, wa.right - sz.width()));
    y = std::max<int>(wa.top, std::min<int>(y, wa.bottom - sz.height()));
    m_pWidget->move(x, y);
}

// Does nothing: windows take their icon from SetProgramIcon.
void CWindowWnd::SetIcon(UINT) {}

void CWindowWnd::ResizeClient(int cx, int cy)
{
    if (!m_pWidget)
        return;
    // A negative value keeps that dimension, so ResizeClient(300, -1) changes only the width.
    m_pWidget->resize(cx >= 0 ? cx : m_pWidget->width(), cy >= 0 ? cy : m_pWidget->height());
}

// These three go through WM_SYSCOMMAND, so OnSysCommand can step in before the default action.
void CWindowWnd::Minimize() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }
void CWindowWnd::Restore() { SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0); }
void CWindowWnd::Maximize() { SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0); }

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) { return ::SendMessageW(m_hWnd, uMsg, wParam, lParam); }

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) { return ::PostMessageW(m_hWnd, uMsg, wParam, lParam); }

// Other than ShowWindow it does not raise or activate the window itself; show codes not listed end
// in a plain show().
void CWindowWnd::HostShow(int nCmdShow)
{
    if (!m_pWidget)
        return;
    if (nCmdShow != SW_HIDE)
        KeepAboveOwner();
    switch (nCmdShow) {
    case SW_HIDE: m_pWidget->hide(); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: m_pWidget->showMinimized(); break;
    case SW_MAXIMIZE: m_pWidget->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: m_pWidget->showNormal(); break;
    default: m_pWidget->show(); break;
    }
}

void CWindowWnd::HostForeground()
{
    if (!m_pWidget)
        return;
    m_pWidget->raise();
    // A notification window comes to the top without taking the focus.
    if (!(m_dwExStyle & WS_EX_NOACTIVATE))
        m_pWidget->activateWindow();
}

bool CWindowWnd::HostIsIconic() const { return m_pWidget && m_pWidget->isMinimized(); }
bool CWindowWnd::HostIsVisible() const { return m_pWidget && m_pWidget->isVisible(); }

void CWindowWnd::HostMove(int x, int y, int cx, int cy, bool repaint)
{
    if (!m_pWidget)
        return;
    m_pWidget->setGeometry(x, y, cx, cy);
    if (repaint)
        m_pWidget->update();
}

RECT CWindowWnd::HostWindowRect() const
{
    if (!m_pWidget)
        return RECT{};
    QRect r = m_pWidget->geometry();
    // Built from left plus width because RECT edges are exclusive, as in paintEvent.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Only schedules a paint, and Qt merges several requests into one; HostRepaintNow paints before it
// returns.
void CWindowWnd::HostInvalidate()
{
    if (m_pWidget)
        m_pWidget->update();
}

void CWindowWnd::HostSetTopmost(bool topmost)
{
    if (!m_pWidget)
        return;
    // Changing a window flag makes Qt hide the widget, so its visibility is noted first and
    // restored afterwards.
    bool visible = m_pWidget->isVisible();
    m_pWidget->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible)
        m_pWidget->show();
}

void CWindowWnd::HostSetEnabled(bool enabled)
{
    if (m_pWidget)
        m_pWidget->setEnabled(enabled);
}

void CWindowWnd::HostRepaintNow()
{
    if (m_pWidget)
        m_pWidget->repaint();
}

void CWindowWnd::HostSetTitle(const wchar_t* title)
{
    if (m_pWidget)
        m_pWidget->setWindowTitle(shownTitle(title));
}

void CWindowWnd::HostFlash()
{
    // Qt asks the desktop to mark the window as wanting attention; this has no effect on the
    // active window.
    if (m_pWidget)
        QApplication::alert(m_pWidget.get());
}

// Only the two style words are kept; any other index reads as 0.
LONG CWindowWnd::HostGetLong(int index) const
{
    if (index == GWL_STYLE)
        return static_cast<LONG>(m_dwStyle);
    if (index == GWL_EXSTYLE)
        return static_cast<LONG>(m_dwExStyle);
    return 0;
}

// Returns the former value. A new style is just remembered, while an extended style takes effect
// at once in its topmost bit; ShowWindow and HostForeground read the no-activate bit at each call.
LONG CWindowWnd::HostSetLong(int index, LONG value)
{
    LONG old = HostGetLong(index);
    if (index == GWL_STYLE)
        m_dwStyle = static_cast<DWORD>(value);
    else if (index == GWL_EXSTYLE)
        m_dwExStyle = static_cast<DWORD>(value);
    else
        return 0;
    if (index == GWL_EXSTYLE && m_pWidget)
        HostSetTopmost((m_dwExStyle & WS_EX_TOPMOST) != 0);
    return old;
}

// Fails for a handle without a widget and leaves the point unchanged then; ScreenToClient does the
// same in the other direction.
BOOL ClientToScreen(HWND hwnd, POINT* pt)
{
    CWindowWnd* w = CWindowWnd::FromHandle(hwnd);
    if (!w || !w->GetWidget() || !pt)
        return FALSE;
    QPoint g = w->GetWidget()->mapToGlobal(QPoint(pt->x, pt->y));
    *pt = POINT{g.x(), g.y()};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt)
{
    CWindowWnd* w = CWindowWnd::FromHandle(hwnd);
    if (!w || !w->GetWidget() || !pt)
        return FALSE;
    QPoint l = w->GetWidget()->mapFromGlobal(QPoint(pt->x, pt->y));
    *pt = POINT{l.x(), l.y()};
    return TRUE;
}

// Client coordinates start at 0, so right and bottom equal the width and height.
BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    CWindowWnd* w = CWindowWnd::FromHandle(hwnd);
    if (!w || !w->GetWidget() || !rect)
        return FALSE;
    *rect = RECT{0, 0, w->GetWidget()->width(), w->GetWidget()->height()};
    return TRUE;
}

// ---- WindowImplBase ----

void WindowImplBase::OnFinalMessage(HWND)
{
    // Undoes what OnCreate registered. Dispatch has already released the widget by now, so the
    // manager must not keep its pointer.
    m_pm.RemovePreMessageFilter(this);
    m_pm.RemoveNotifier(this);
    m_pm.SetHostWidget(nullptr);
}

void WindowImplBase::Notify(TNotifyUI& msg)
{
    if (msg.sType == DUI_MSGTYPE_CLICK)
        OnClick(msg);
}

// A skin gets working title buttons just by using these four names. An override that wants to keep
// them has to call this one.
void WindowImplBase::OnClick(TNotifyUI& msg)
{
    if (!msg.pSender)
        return;
    CDuiString name = msg.pSender->GetName();
    if (name == L"closebtn")
        Close();
    else if (name == L"minbtn")
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == L"maxbtn")
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == L"restorebtn")
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

// TRUE means the key is used up. Escape is therefore consumed without closing the window, and
// Return goes on to the normal handling unless an override decides otherwise.
LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam == VK_RETURN)
        return FALSE;
    if (wParam == VK_ESCAPE)
        return TRUE;
    return FALSE;
}

// Sends the same notification as a mouse click, so a key and a click share one path. A missing,
// hidden or disabled button is not clicked, and false lets the caller do something else.
bool WindowImplBase::ClickFromKey(LPCTSTR name)
{
    CControlUI* button = m_pm.FindControl(name);
    if (!button || !button->IsVisible() || !button->IsEnabled())
        return false;
    m_pm.SendNotify(button, DUI_MSGTYPE_CLICK);
    return true;
}

CControlUI* WindowImplBase::CreateControl(LPCTSTR) { return nullptr; }

LPCTSTR WindowImplBase::QueryControlText(LPCTSTR, LPCTSTR) { return nullptr; }

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled)
{
    if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        // keys the focused control takes itself are left to it
        CControlUI* focus = m_pm.GetFocus();
        // Return goes to a control that asks for it, and an edit field gets both Return and
        // Escape; the window's default applies only to the others.
        if (focus && (focus->GetControlFlags() & UIFLAG_WANTRETURN) && wParam == VK_RETURN)
            return FALSE;
        if (focus && focus->GetInterface(L"Edit"))
            return FALSE;
        LRESULT r = ResponseDefaultKeyEvent(wParam);
        bHandled = r != FALSE;
        return r;
    }
    return FALSE;
}

// Like the other handlers here that only clear bHandled, this is a place to override.
// HandleMessage sets the flag to TRUE beforehand, so an override that does not clear it ends the
// message there.
LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

// Decides where the window can be dragged: HTCAPTION makes the host widget start a move, HTCLIENT
// lets the press through to the controls.
LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &pt);
    RECT rcClient{};
    ::GetClientRect(m_hWnd, &rcClient);
    RECT rcCaption = m_pm.GetCaptionRect();
    // The caption's left and right are insets from the window's edges and a negative bottom means
    // the full height. In an 800-pixel window a caption of 10, 0, 10, 30 covers x 10 to 789 and y
    // 0 to 29.
    LONG captionBottom = rcCaption.bottom < 0 ? rcClient.bottom : rcCaption.bottom;
    if (pt.x >= rcClient.left + rcCaption.left && pt.x < rcClient.right - rcCaption.right && pt.y >= rcCaption.top &&
        pt.y < captionBottom) {
        // Within the caption only plain controls drag the window; a button there still gets its
        // click.
        CControlUI* pControl = m_pm.FindControl(pt);
        if (pControl && IsInStaticControl(pControl))
            return HTCAPTION;
    }
    return HTCLIENT;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    // The manager needs the handle before the builder creates controls for it.
    m_pm.Init(m_hWnd, GetWindowClassName());
    m_pm.SetHostWidget(GetWidget());
    m_pm.AddPreMessageFilter(this);
    CDuiString skin = GetSkinFolder();
    // A separator is added only when the folder lacks one; both kinds of slash count.
    if (!skin.IsEmpty() && skin[skin.GetLength() - 1] != L'/' && skin[skin.GetLength() - 1] != L'\\')
        skin += L'/';
    skin += GetSkinFile();
    CDialogBuilder builder;
    CControlUI* pRoot = builder.Create(skin, nullptr, this, &m_pm);
    m_skippedSkin = builder.GetSkippedElements();
    // The -1 makes Create destroy the window and return null.
    if (!pRoot)
        return -1;
    m_pm.AttachDialog(pRoot);
    m_pm.AddNotifier(this);
    // Replaces the size given to Create when the skin states one; otherwise that size stays.
    SIZE init = m_pm.GetInitSize();
    if (init.cx > 0 && init.cy > 0 && GetWidget())
        GetWidget()->resize(init.cx, init.cy);
    // 255 is fully opaque and needs no call; 128 becomes about 0.5.
    if (GetWidget() && m_pm.GetOpacity() < 255)
        GetWidget()->setWindowOpacity(m_pm.GetOpacity() / 255.0);
    // rounded corners: what lies outside them is not painted and shows what is behind
    if (GetWidget() && m_pm.GetRoundCorner().cx > 0 && m_pm.GetRoundCorner().cy > 0)
        GetWidget()->setAttribute(Qt::WA_TranslucentBackground);
    // The shown controls' images are decoded while the window is filled.
    m_pm.PrefetchShownImages();
    // Comes last, so an override finds the controls, the size and the notifier in place.
    InitWindow();
    return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LRESULT lRes = 0;
    // Key messages pass the paint manager's filters first; one that consumes the key keeps it from
    // the handlers below.
    if (uMsg == WM_KEYDOWN || uMsg == WM_KEYUP || uMsg == WM_CHAR || uMsg == WM_SYSKEYDOWN || uMsg == WM_SYSKEYUP) {
        if (m_pm.PreMessageHandler(uMsg, wParam, lParam, lRes))
            return lRes;
    }
    // Handled is the starting assumption. OnCreate and OnNcHitTest leave it so, and their messages
    // end here with their result.
    BOOL bHandled = TRUE;
    switch (uMsg) {
    case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
    case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
    case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
    case WM_NCHITTEST: lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled); break;
    case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
    case WM_CHAR: lRes = OnChar(uMsg, wParam, lParam, bHandled); break;
    case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
    case WM_KEYDOWN: lRes = OnKeyDown(uMsg, wParam, lParam, bHandled); break;
    case WM_KILLFOCUS: lRes = OnKillFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_SETFOCUS: lRes = OnSetFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONUP: lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONDOWN: lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEMOVE: lRes = OnMouseMove(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEHOVER: lRes = OnMouseHover(uMsg, wParam, lParam, bHandled); break;
    default: bHandled = FALSE; break;
    }
    if (bHandled)
        return lRes;
    // The custom handler or a control's reaction may delete this window. The copied flag outlives
    // the object, so it is checked before m_pm or the base class is used again.
    std::shared_ptr<bool> alive = m_alive;
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled || !*alive)
        return lRes;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes) || !*alive)
        return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LONG WindowImplBase::GetStyle() { return static_cast<LONG>(m_dwStyle); }

// Compares exact class names, so a control type not listed here takes its press itself and does
// not drag the window.
bool WindowImplBase::IsInStaticControl(CControlUI* pControl)
{
    if (!pControl)
        return false;
    static const wchar_t* const kStatic[] = {L"ControlUI", L"LabelUI", L"TextUI", L"ContainerUI", L"VerticalLayoutUI",
                                             L"HorizontalLayoutUI", L"TabLayoutUI", L"AnimationTabLayoutUI", L"GifAnimUI"};
    for (const wchar_t* c : kStatic)
        if (std::wcscmp(pControl->GetClass(), c) == 0)
            return true;
    return false;
}

namespace {
MessageBoxHandler& messageBoxHandler()
{
    static MessageBoxHandler h;
    return h;
}
} // namespace

// Setting an empty handler brings back the built-in message box.
void SetMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler() = std::move(handler); }

// Waits for the answer and returns it as a Win32 button code. The text also goes to the debug log,
// whichever way it is shown.
int MessageBoxW(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType)
{
    CDuiString text(lpText ? lpText : L"");
    CDuiString caption(lpCaption ? lpCaption : L"");
    plenk::DebugPrintf("message box: %s\n", plenk::ToUtf8(text.str()).c_str());
    // An installed handler replaces the box entirely and receives texts that are never null.
    if (messageBoxHandler())
        return messageBoxHandler()(hWnd, text, caption, uType);
    // The low four bits select the buttons and the next four the icon. Sets other than OK/Cancel
    // and Yes/No are shown with a single OK.
    UINT buttons = uType & 0xF;
    if (plenk::InsideClosingWindow())
        return buttons == MB_OK ? IDOK : IDCANCEL; // nobody is left to read the answer
    CWindowWnd* owner = CWindowWnd::FromHandle(hWnd);
    QMessageBox box(owner ? owner->GetWidget() : nullptr);
    box.setWindowTitle(QString::fromWCharArray(caption.GetData()));
    box.setText(QString::fromWCharArray(text.GetData()));
    if (buttons == MB_OKCANCEL)
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    else if (buttons == MB_YESNO)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else
        box.setStandardButtons(QMessageBox::Ok);
    // Other icon values leave the box without an icon.
    if ((uType & 0xF0) == MB_ICONWARNING)
        box.setIcon(QMessageBox::Warning);
    else if ((uType & 0xF0) == MB_ICONINFORMATION)
        box.setIcon(QMessageBox::Information);
    {
        // Lets the wait be ended from outside by closing the box. The scope ends before the box is
        // destroyed, so its callback does not outlive what it refers to.
        plenk::NestedLoopScope nested([&box] { box.done(QMessageBox::Cancel); });
        box.exec();
    }
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return buttons == MB_OK ? IDOK : IDCANCEL; // closed without a button
    }
}
