#include "dui/UIKeyHook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <vector>

#include "dui/UIBase.h"
#include "dui/UIKeys.h"
#include "platform/win/Clock.h"

namespace {

struct Hook {
    HHOOK handle;
    HOOKPROC proc;
};

std::vector<Hook>& hooks()
{
    static std::vector<Hook> h;
    return h;
}

class KeyHookFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return QObject::eventFilter(watched, e);
        // One key event is delivered to the window, then to the focus widget and up its parents;
        // the hooks see it once. (A later event may reuse the address of an earlier one.)
        if (e == m_lastEvent && SameDelivery(m_lastWatched, watched)) {
            m_lastWatched = watched;
            return m_lastResult;
        }
        m_lastEvent = e;
        m_lastWatched = watched;
        m_lastResult = false;
        auto* k = static_cast<QKeyEvent*>(e);
        // An auto-repeating key reaches the hooks as repeated presses only, as a held key does
        // on a desktop that reports no releases in between.
        if (e->type() == QEvent::KeyRelease && k->isAutoRepeat() && !hooks().empty()) {
            m_lastResult = true;
            return true;
        }
        UINT vk = QtKeyToVirtualKey(k->key(), k->modifiers(), k->nativeVirtualKey());
        if (vk == 0 || hooks().empty())
            return false;
        bool up = e->type() == QEvent::KeyRelease;
        bool alt = k->modifiers() & Qt::AltModifier;
        LPARAM lp = KeyMessageLParam(vk, k->nativeScanCode(), up, k->isAutoRepeat(), alt);
        KBDLLHOOKSTRUCT info{};
        info.vkCode = vk;
        info.scanCode = (static_cast<uint32_t>(lp) >> 16) & 0xFF;
        info.flags = 0;
        if ((static_cast<uint32_t>(lp) >> 24) & 1)
            info.flags |= LLKHF_EXTENDED;
        if (alt)
            info.flags |= LLKHF_ALTDOWN;
        if (up)
            info.flags |= LLKHF_UP;
        info.time = GetTickCount();
        WPARAM msg = alt ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
        std::vector<Hook> chain(hooks().rbegin(), hooks().rend());
        for (const Hook& h : chain) {
            if (h.proc(HC_ACTION, msg, reinterpret_cast<LPARAM>(&info)) != 0) {
                m_lastResult = true;
                return true;
            }
        }
        return false;
    }

private:
    // Whether now receives the event that last went to last: a widget of last's window, or a
    // parent of the widget last.
    static bool SameDelivery(const QPointer<QObject>& last, QObject* now)
    {
        auto* widget = qobject_cast<QWidget*>(now);
        if (!widget || !last)
            return false;
        if (auto* previous = qobject_cast<QWidget*>(last.data()))
            return widget != previous && widget->isAncestorOf(previous);
        if (auto* window = qobject_cast<QWindow*>(last.data()))
            return widget->window()->windowHandle() == window;
        return false;
    }

    const QEvent* m_lastEvent = nullptr;
    QPointer<QObject> m_lastWatched;
    bool m_lastResult = false;
};

KeyHookFilter* g_filter = nullptr;
uintptr_t g_nextHook = 1;

} // namespace

HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD)
{
    if (idHook != WH_KEYBOARD_LL || !lpfn || !qApp)
        return nullptr;
    if (!g_filter) {
        g_filter = new KeyHookFilter;
        g_filter->setParent(qApp);
        qApp->installEventFilter(g_filter);
    }
    HHOOK h = reinterpret_cast<HHOOK>(g_nextHook++);
    hooks().push_back(Hook{h, lpfn});
    return h;
}

BOOL UnhookWindowsHookEx(HHOOK hhk)
{
    auto& list = hooks();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->handle == hhk) {
            list.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

HINSTANCE GetModuleHandleW(LPCTSTR)
{
    static int module = 0;
    return &module;
}

void SetKeyboardGrabOf(HWND hwnd, bool on)
{
    CWindowWnd* wnd = hwnd ? CWindowWnd::FromHandle(hwnd) : nullptr;
    QWidget* widget = wnd ? wnd->GetWidget() : nullptr;
    if (!widget)
        return;
    if (on)
        widget->grabKeyboard();
    else if (QWidget::keyboardGrabber() == widget)
        widget->releaseKeyboard();
}
