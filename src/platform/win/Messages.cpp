/*
 * Implements a window-handle API on top of the Qt event loop. A mutex-guarded registry maps
 * handles to procedures and hosts, and work from other threads passes through g_uiQueue to the UI
 * thread, where callProc looks up the procedure and runs it. Each callProc leaves a frame in
 * t_frames and each NestedLoopScope an entry in t_loops; DestroyWindow compares their loop levels
 * to decide whether it may destroy now or must wait for a handler to return. Window functions such
 * as ShowWindow go to the host on the UI thread instead of to the procedure.
 */
#include "platform/win/Messages.h"

#include "platform/win/Clock.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace {

// Declared ahead because endLoopsFrom queues work before the definition appears.
bool queueOnUi(std::function<void()> fn);

struct WindowEntry {
    std::wstring className;
    std::wstring title;
    // Shared so that a caller holding the pointer from procOf can finish the call after the entry
    // is erased; DestroyWindow needs this for WM_NCDESTROY.
    std::shared_ptr<WindowProc> proc;
    // Not owned, and null for a window without a host; the functions that go through withHost then
    // return FALSE.
    IWindowHost* host = nullptr;
};

// The mutex is not recursive and procedures call back into these functions, so nothing here runs a
// procedure or a host method while holding it.
struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, WindowEntry> windows;
    std::vector<HWND> order; // registration order, for FindWindow
    std::map<std::wstring, HWND> receivers;
    std::set<HWND> closing; // destruction deferred until the handlers below a nested loop return
    // Starts just above HWND_BROADCAST (0xFFFF) and only grows, so no window gets that value and
    // handles are not reissued: 0x10000, 0x10010, 0x10020.
    uintptr_t nextHandle = 0x10000;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Posts not yet run or dropped, plus sends from other threads that are still waiting.
std::atomic<size_t> g_pending{0};
// GetTickCount at the last input message a window of the program was given; 0 until then.
std::atomic<DWORD> g_lastInputTick{0};

// The messages the window system makes of the person's keys, buttons, wheel and pointer.
bool IsInputMessage(UINT msg)
{
    switch (msg) {
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
    case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: case WM_MOUSEWHEEL:
        return true;
    default:
        return false;
    }
}
std::atomic<bool> g_quit{false};
std::atomic<int> g_quitCode{0};

// Timers live on the UI thread only.
std::map<std::pair<HWND, UINT_PTR>, QTimer*>& timers()
{
    static std::map<std::pair<HWND, UINT_PTR>, QTimer*> t;
    return t;
}

// Returns a shared reference, which keeps the procedure alive once the lock is gone; null for an
// unknown handle.
std::shared_ptr<WindowProc> procOf(HWND hwnd)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(hwnd);
    return it == r.windows.end() ? nullptr : it->second.proc;
}

// The pointer is used after the lock is released, so callers look it up and use it inside one
// function on the UI thread rather than keeping it.
IWindowHost* hostOf(HWND hwnd)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(hwnd);
    return it == r.windows.end() ? nullptr : it->second.host;
}

// The calls into window procedures on this thread, innermost last, each with the event-loop
// level it was entered at; and the nested loops that can be asked to return.
struct CallFrame {
    HWND hwnd;
    int loopLevel;
};
struct LoopEntry {
    unsigned long long id;
    int outerLevel; // the level of the code that opened the loop
    std::function<void()> end;
};
thread_local std::vector<CallFrame> t_frames;
thread_local std::vector<LoopEntry> t_loops;
std::atomic<unsigned long long> g_nextLoopId{1};

int currentLoopLevel() { return QThread::currentThread()->loopLevel(); }

// The loop level of the outermost call into hwnd on this thread, or -1 when none runs.
int outermostCallLevel(HWND hwnd)
{
    // Frames are stored outermost first, so the first match is the lowest level: with calls into
    // the same window at levels 1 and 2, the result is 1.
    for (const CallFrame& f : t_frames)
        if (f.hwnd == hwnd)
            return f.loopLevel;
    return -1;
}

// Returns whether the mark changed. A second request to close the same window gets false, so
// DestroyWindow hides it and ends its loops only once.
bool markClosing(HWND hwnd, bool closing)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return closing ? r.closing.insert(hwnd).second : r.closing.erase(hwnd) > 0;
}

// Asks every nested loop opened at or above level to return, innermost first. The requests run
// from the queue, outside the handler that destroyed the window.
void endLoopsFrom(int level)
{
    for (auto it = t_loops.rbegin(); it != t_loops.rend(); ++it) {
        // A loop opened by a handler at level 1 has outerLevel 1, and one opened inside that loop
        // has 2. Level 1 therefore ends both, while level 2 ends only the inner one.
        if (it->outerLevel < level)
            continue;
        // Captures the id instead of the entry, since the loop may have returned by the time the
        // request runs; the search then finds nothing and does nothing.
        const unsigned long long id = it->id;
        queueOnUi([id] {
            for (const LoopEntry& e : t_loops)
                if (e.id == id && e.end) {
                    // Runs a copy, because the call may change t_loops and with it the stored
                    // function.
                    std::function<void()> end = e.end;
                    end();
                    return;
                }
        });
    }
}

// Runs a message through the window's procedure on the current thread; an unknown handle or an
// empty procedure gives 0. The order of the locals matters: the scope ends before proc is
// released, so a destruction that waited for this call runs while the procedure is still held.
LRESULT callProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto proc = procOf(hwnd);
    if (!proc || !*proc)
        return 0;
    // Stamped before the handler runs, so a handler that sits in a nested loop does not delay the
    // time.
    if (IsInputMessage(msg))
        g_lastInputTick = ::GetTickCount();
    plenk::WindowCallScope call(hwnd);
    return (*proc)(hwnd, msg, wParam, lParam);
}

// Functions waiting for the UI thread. They pass through this queue under our own lock, and Qt
// only carries a wake-up that runs the oldest one: the hand-over between threads is then visible
// to the thread sanitizer, which cannot see into Qt's own event-queue locking.
std::mutex g_uiQueueLock;
// Each entry is matched by one Qt wake-up, and entries run in the order they were queued.
std::deque<std::function<void()>> g_uiQueue;

// Takes the function out under the lock but runs it after release, because it may queue more work
// or open a nested loop that runs the next entry.
void runOldestQueued()
{
    std::function<void()> fn;
    {
        std::lock_guard lock(g_uiQueueLock);
        if (g_uiQueue.empty())
            return;
        fn = std::move(g_uiQueue.front());
        g_uiQueue.pop_front();
    }
    fn();
}

// Queues a function for the UI thread. Returns false when there is no application to run it.
bool queueOnUi(std::function<void()> fn)
{
    // Without an application fn is destroyed unrun on return, which triggers whatever its captures
    // release, such as a message's drop action.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    {
        std::lock_guard lock(g_uiQueueLock);
        g_uiQueue.push_back(std::move(fn));
    }
    // The entry is already in the queue, so the wake-up finds it. A queued connection also keeps
    // the function from running inside this call when the caller is on the UI thread.
    QMetaObject::invokeMethod(app, &runOldestQueued, Qt::QueuedConnection);
    return true;
}

// A posted message with what it owns. Releasing an undelivered message runs its drop action.
struct PostedMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Keeps the object behind lParam alive as long as the message.
    std::shared_ptr<void> payload;
    // Holds the characters that wParam points to.
    std::shared_ptr<CDuiString> text;
    std::function<void()> drop;
    bool delivered = false;

    ~PostedMessage()
    {
        if (!delivered && drop)
            drop();
    }
};

// TRUE means queued, not handled. On FALSE the last reference to the message goes away, so its
// drop action runs before the caller gets on.
BOOL postMessage(std::shared_ptr<PostedMessage> m)
{
    if (!IsWindow(m->hwnd))
        return FALSE;
    // Counts by lifetime, so the number falls again whether the closure runs or is destroyed
    // unrun.
    struct Pending {
        Pending() { ++g_pending; }
        ~Pending() { --g_pending; }
    };
    auto pending = std::make_shared<Pending>();
    // std::function needs a copyable callable, hence shared pointers for both the message and the
    // counter.
    auto deliver = [m, pending]() mutable {
        // Checked a second time because the window may have been destroyed between posting and
        // delivery.
        if (IsWindow(m->hwnd)) {
            // Set before the call: from here on the receiver owns what was handed over, and the
            // drop action must not release it again.
            m->delivered = true;
            callProc(m->hwnd, m->msg, m->wParam, m->lParam);
        } // else dropped: the message releases what it owns
        m.reset();
        pending.reset();
    };
    if (!queueOnUi(std::move(deliver))) {
        // no UI thread to deliver to; the message is dropped
        return FALSE;
    }
    return TRUE;
}

std::shared_ptr<PostedMessage> makeMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto m = std::make_shared<PostedMessage>();
    m->hwnd = hwnd;
    m->msg = msg;
    m->wParam = wParam;
    m->lParam = lParam;
    return m;
}

void killTimersOf(HWND hwnd)
{
    auto& t = timers();
    for (auto it = t.begin(); it != t.end();) {
        if (it->first.first == hwnd) {
            it->second->stop();
            // Deletion is put off because this can run inside the timeout of the very timer being
            // removed.
            it->second->deleteLater();
            it = t.erase(it);
        } else {
            ++it;
        }
    }
}

// Runs fn on the UI thread and hands back its result, blocking a caller on another thread. If the
// call is dropped, the result is the zero value of its type, such as FALSE.
template <class F>
auto onUi(F fn) -> decltype(fn())
{
    using R = decltype(fn());
    if (plenk::IsUiThread())
        return fn();
    if constexpr (std::is_void_v<R>) {
        plenk::RunOnUiThread(fn, true);
    } else {
        R result{};
        // The references to locals hold because waiting keeps this frame in place until the lambda
        // has run or been dropped.
        plenk::RunOnUiThread([&] { result = fn(); }, true);
        return result;
    }
}

} // namespace

namespace plenk {

HWND RegisterWindow(const wchar_t* className, const wchar_t* title, WindowProc proc, IWindowHost* host)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    HWND hwnd = reinterpret_cast<HWND>(r.nextHandle);
    r.nextHandle += 0x10;
    WindowEntry e;
    e.className = className ? className : L"";
    e.title = title ? title : L"";
    e.proc = std::make_shared<WindowProc>(std::move(proc));
    e.host = host;
    r.windows.emplace(hwnd, std::move(e));
    r.order.push_back(hwnd);
    return hwnd;
}

void UnregisterWindow(HWND hwnd)
{
    // The timer map is touched on the UI thread only, so a call from another thread leaves it
    // alone.
    if (IsUiThread())
        killTimersOf(hwnd);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.windows.erase(hwnd);
    r.closing.erase(hwnd);
    r.order.erase(std::remove(r.order.begin(), r.order.end(), hwnd), r.order.end());
    // Several roles may name the same window, so the whole map is searched; a later
    // GetMessageReceiver for them returns null.
    for (auto it = r.receivers.begin(); it != r.receivers.end();) {
        if (it->second == hwnd)
            it = r.receivers.erase(it);
        else
            ++it;
    }
}

CDuiString GetWindowClass(HWND hwnd)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(hwnd);
    return it == r.windows.end() ? CDuiString() : CDuiString(it->second.className);
}

void SetWindowHost(HWND hwnd, IWindowHost* host)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(hwnd);
    if (it != r.windows.end())
        it->second.host = host;
}

bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application every thread counts as the UI thread, so calls run directly instead of
    // waiting for a loop that does not exist.
    return !app || QThread::currentThread() == app->thread();
}

void RunOnUiThread(std::function<void()> fn, bool wait)
{
    if (IsUiThread()) {
        fn();
        return;
    }
    if (!wait) {
        queueOnUi(std::move(fn));
        return;
    }
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared by both threads, because the waiter can wake and leave while the signalling side is
    // still inside the mutex or the condition variable.
    auto state = std::make_shared<State>();
    // Signals the waiting thread when the queued call has run or has been dropped unrun.
    struct Done {
        std::shared_ptr<State> s;
        ~Done()
        {
            if (!s)
                return;
            std::lock_guard lock(s->m);
            s->done = true;
            s->cv.notify_all();
        }
    };
    auto done = std::make_shared<Done>();
    done->s = state;
    bool queued = queueOnUi([fn = std::move(fn), done]() mutable {
        fn();
        // Signals as soon as fn has returned, without waiting for the closure itself to be
        // destroyed.
        done.reset();
    });
    // Gives up the caller's own reference. While it was held, the last Done could not be destroyed
    // and the wait below would never end.
    done.reset();
    if (!queued)
        return;
    std::unique_lock lock(state->m);
    // The predicate covers a signal that came before the wait began, as well as spurious wake-ups.
    state->cv.wait(lock, [&] { return state->done; });
}

void SetMessageReceiver(const wchar_t* role, HWND hwnd)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A null window clears the role, and a null role is treated as the empty name.
    if (hwnd)
        r.receivers[role ? role : L""] = hwnd;
    else
        r.receivers.erase(role ? role : L"");
}

HWND GetMessageReceiver(const wchar_t* role)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.receivers.find(role ? role : L"");
    return it == r.receivers.end() ? nullptr : it->second;
}

BOOL PostMessageText(HWND hwnd, UINT msg, const CDuiString& text, LPARAM lParam)
{
    auto m = makeMessage(hwnd, msg, 0, lParam);
    m->text = std::make_shared<CDuiString>(text);
    // Points into the message's own copy, so the caller's string may change or go away after
    // posting.
    m->wParam = reinterpret_cast<WPARAM>(m->text->GetData());
    return postMessage(std::move(m));
}

BOOL PostMessagePayload(HWND hwnd, UINT msg, WPARAM wParam, std::shared_ptr<void> payload)
{
    // The raw pointer is read before the payload is moved on the next step; after the move it
    // would be null.
    auto m = makeMessage(hwnd, msg, wParam, reinterpret_cast<LPARAM>(payload.get()));
    m->payload = std::move(payload);
    return postMessage(std::move(m));
}

// The drop action runs when the window is invalid, when there is no application, or when the
// window is gone at delivery. After delivery it does not run.
BOOL PostMessageOwned(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::function<void()> drop)
{
    auto m = makeMessage(hwnd, msg, wParam, lParam);
    m->drop = std::move(drop);
    return postMessage(std::move(m)); // not queued: released at once
}

bool IsWindowClosing(HWND hwnd)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.closing.count(hwnd) != 0;
}

bool InsideClosingWindow()
{
    for (const CallFrame& f : t_frames)
        if (IsWindowClosing(f.hwnd))
            return true;
    return false;
}

WindowCallScope::WindowCallScope(HWND hwnd) : m_hwnd(hwnd)
{
    t_frames.push_back(CallFrame{hwnd, currentLoopLevel()});
}

// Removes its own frame before looking for others. If a window was entered at level 1 and again at
// level 2, the inner scope still finds the outer frame and leaves the destruction to it.
WindowCallScope::~WindowCallScope()
{
    t_frames.pop_back();
    // The last call into a window whose destruction waited has returned: destroy it now.
    if (outermostCallLevel(m_hwnd) < 0 && IsWindowClosing(m_hwnd)) {
        markClosing(m_hwnd, false);
        ::DestroyWindow(m_hwnd);
    }
}

// Must be created before the loop starts, since the level recorded here is that of the code
// opening it.
NestedLoopScope::NestedLoopScope(std::function<void()> end) : m_id(g_nextLoopId++)
{
    t_loops.push_back(LoopEntry{m_id, currentLoopLevel(), std::move(end)});
}

NestedLoopScope::~NestedLoopScope()
{
    // Removes by id, so the scopes need not end in strict reverse order.
    std::erase_if(t_loops, [this](const LoopEntry& e) { return e.id == m_id; });
}

size_t PendingMessageCount() { return g_pending.load(); }

bool QuitRequested(int* code)
{
    if (code)
        *code = g_quitCode.load();
    return g_quit.load();
}

void ResetQuitRequest()
{
    g_quit = false;
    g_quitCode = 0;
}

} // namespace plenk

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> all;
        {
            auto& r = registry();
            std::lock_guard lock(r.mutex);
            // Copied so the lock is free again when postMessage calls IsWindow, which takes the
            // same mutex.
            all = r.order;
        }
        for (HWND h : all)
            postMessage(makeMessage(h, msg, wParam, lParam));
        return TRUE;
    }
    return postMessage(makeMessage(hwnd, msg, wParam, lParam));
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(hwnd))
        return 0;
    if (plenk::IsUiThread())
        return callProc(hwnd, msg, wParam, lParam);
    // Stays 0 if the call is dropped without running.
    LRESULT result = 0;
    ++g_pending;
    plenk::RunOnUiThread([&] { result = callProc(hwnd, msg, wParam, lParam); }, true);
    --g_pending;
    return result;
}

BOOL GetLastInputInfo(LASTINPUTINFO* plii)
{
    if (!plii || plii->cbSize != sizeof(LASTINPUTINFO))
        return FALSE;
    plii->dwTime = g_lastInputTick.load();
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    // Set before queueing, so QuitRequested reports it at once, even without an application. The
    // exit itself waits behind functions queued earlier.
    g_quit = true;
    g_quitCode = exitCode;
    queueOnUi([exitCode] { QCoreApplication::exit(exitCode); });
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    if (!IsWindow(hwnd))
        return 0;
    // Does not wait: from another thread the id comes back before the timer runs, so the window is
    // checked again inside.
    plenk::RunOnUiThread([hwnd, id, elapseMs, proc] {
        if (!IsWindow(hwnd))
            return;
        auto& t = timers();
        auto key = std::make_pair(hwnd, id);
        auto it = t.find(key);
        QTimer* timer = nullptr;
        if (it != t.end()) {
            timer = it->second;
            timer->stop();
            // The old connection carries the previous callback; left in place, both would run at
            // each timeout.
            QObject::disconnect(timer, nullptr, nullptr, nullptr);
        } else {
            timer = new QTimer();
            t[key] = timer;
        }
        QObject::connect(timer, &QTimer::timeout, [hwnd, id, proc] {
            // A given callback replaces WM_TIMER to the procedure and receives 0 as its time
            // argument.
            if (proc)
                proc(hwnd, WM_TIMER, id, 0);
            else
                callProc(hwnd, WM_TIMER, id, 0);
        });
        timer->start(static_cast<int>(elapseMs));
    }, false);
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    BOOL found = FALSE;
    auto kill = [hwnd, id, &found] {
        auto& t = timers();
        auto it = t.find(std::make_pair(hwnd, id));
        if (it == t.end())
            return;
        it->second->stop();
        QObject::disconnect(it->second, nullptr, nullptr, nullptr);
        it->second->deleteLater();
        t.erase(it);
        found = TRUE;
    };
    // Has to wait, because the lambda writes to found in this frame.
    plenk::RunOnUiThread(kill, true);
    return found;
}

HWND FindWindowW(const wchar_t* className, const wchar_t* title)
{
    return FindWindowExW(nullptr, nullptr, className, title);
}

HWND FindWindowExW(HWND hwndParent, HWND hwndChildAfter, const wchar_t* className, const wchar_t* title)
{
    if (hwndParent)
        return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    bool passed = hwndChildAfter == nullptr;
    // With A, B and C registered in that order the walk is C, B, A, so a search after B starts at
    // A. If hwndChildAfter is not registered, nothing ever passes and the result is null.
    for (auto it = r.order.rbegin(); it != r.order.rend(); ++it) {
        if (!passed) {
            passed = *it == hwndChildAfter;
            continue;
        }
        // The entry must exist: order and windows are changed together under the lock.
        const WindowEntry& e = r.windows.at(*it);
        if (className && e.className != className)
            continue;
        if (title && e.title != title)
            continue;
        return *it;
    }
    return nullptr;
}

BOOL IsWindow(HWND hwnd)
{
    if (!hwnd)
        return FALSE;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.windows.count(hwnd) ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND hwnd)
{
    return onUi([hwnd]() -> BOOL {
        auto proc = procOf(hwnd);
        if (!proc)
            return FALSE;
        // A handler entered at level 1 that now sits in a message box has a current level of 2, so
        // destruction waits. A handler closing its own window with no loop in between compares 1
        // with 1 and goes straight on.
        const int outermost = outermostCallLevel(hwnd);
        if (outermost >= 0 && outermost < currentLoopLevel()) {
            // A handler of this window waits in a nested loop: it must find its object whole when
            // the loop returns. The window goes out of sight now and is destroyed after it.
            if (markClosing(hwnd, true)) {
                killTimersOf(hwnd);
                if (IWindowHost* host = hostOf(hwnd))
                    host->HostShow(SW_HIDE);
                endLoopsFrom(outermost);
            }
            return TRUE;
        }
        markClosing(hwnd, false);
        killTimersOf(hwnd);
        (*proc)(hwnd, WM_DESTROY, 0, 0);
        // Repeated because the WM_DESTROY handler can still set timers while the handle is valid.
        killTimersOf(hwnd);
        // From here IsWindow fails, so messages still queued for the window are dropped.
        plenk::UnregisterWindow(hwnd);
        (*proc)(hwnd, WM_NCDESTROY, 0, 0);
        return TRUE;
    });
}

BOOL SetWindowTextW(HWND hwnd, const wchar_t* text)
{
    std::wstring title = text ? text : L"";
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(hwnd);
        if (it == r.windows.end())
            return FALSE;
        // Stored at once on the calling thread, so GetWindowTextW sees the new title even before
        // the host has been told.
        it->second.title = title;
    }
    plenk::RunOnUiThread([hwnd, title] {
        if (IWindowHost* host = hostOf(hwnd))
            host->HostSetTitle(title.c_str());
    }, false);
    return TRUE;
}

int GetWindowTextW(HWND hwnd, wchar_t* buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(hwnd);
    if (it == r.windows.end()) {
        buffer[0] = 0;
        return 0;
    }
    // maxCount includes the terminator: a title of 10 characters with maxCount 5 copies 4 and
    // returns 4.
    int n = std::min<int>(maxCount - 1, static_cast<int>(it->second.title.size()));
    std::copy_n(it->second.title.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

namespace {
template <class F>
BOOL withHost(HWND hwnd, F fn)
{
    return onUi([hwnd, fn]() -> BOOL {
        IWindowHost* host = hostOf(hwnd);
        if (!host)
            return FALSE;
        fn(host);
        return TRUE;
    });
}
} // namespace

BOOL ShowWindow(HWND hwnd, int nCmdShow)
{
    return withHost(hwnd, [nCmdShow](IWindowHost* h) { h->HostShow(nCmdShow); });
}

BOOL SetForegroundWindow(HWND hwnd)
{
    return withHost(hwnd, [](IWindowHost* h) { h->HostForeground(); });
}

BOOL IsIconic(HWND hwnd)
{
    return onUi([hwnd]() -> BOOL {
        IWindowHost* host = hostOf(hwnd);
        return host && host->HostIsIconic();
    });
}

BOOL IsWindowVisible(HWND hwnd)
{
    return onUi([hwnd]() -> BOOL {
        IWindowHost* host = hostOf(hwnd);
        return host && host->HostIsVisible();
    });
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint)
{
    return withHost(hwnd, [=](IWindowHost* h) { h->HostMove(x, y, cx, cy, repaint != 0); });
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    if (!rect)
        return FALSE;
    // Zeroed first, so without a host the caller receives an empty rectangle along with FALSE.
    RECT r{};
    BOOL ok = withHost(hwnd, [&r](IWindowHost* h) { r = h->HostWindowRect(); });
    *rect = r;
    return ok;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL)
{
    // The rectangle and erase arguments are ignored; the host is asked to invalidate without an
    // area.
    return withHost(hwnd, [](IWindowHost* h) { h->HostInvalidate(); });
}

BOOL UpdateWindow(HWND hwnd)
{
    return withHost(hwnd, [](IWindowHost* h) { h->HostRepaintNow(); });
}

BOOL RedrawWindow(HWND hwnd, const RECT*, void*, UINT flags)
{
    return withHost(hwnd, [flags](IWindowHost* h) {
        if (flags & RDW_UPDATENOW)
            h->HostRepaintNow();
        else
            h->HostInvalidate();
    });
}

BOOL FlashWindow(HWND hwnd, BOOL)
{
    return withHost(hwnd, [](IWindowHost* h) { h->HostFlash(); });
}

LONG GetWindowLongW(HWND hwnd, int index)
{
    return onUi([hwnd, index]() -> LONG {
        IWindowHost* host = hostOf(hwnd);
        return host ? host->HostGetLong(index) : 0;
    });
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    return onUi([hwnd, index, value]() -> LONG {
        IWindowHost* host = hostOf(hwnd);
        return host ? host->HostSetLong(index, value) : 0;
    });
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    return withHost(hwnd, [enable](IWindowHost* h) { h->HostSetEnabled(enable != 0); });
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    return withHost(hwnd, [=](IWindowHost* h) {
        // Other values of insertAfter, such as HWND_TOP, leave the stacking as it is.
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST)
                h->HostSetTopmost(true);
            else if (insertAfter == HWND_NOTOPMOST)
                h->HostSetTopmost(false);
        }
        if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
            // The part a flag suppresses is taken from the current rectangle. With left 100, right
            // 500, SWP_NOSIZE and x 20, the window moves to 20 and keeps its width of 400.
            RECT r = h->HostWindowRect();
            int nx = (flags & SWP_NOMOVE) ? r.left : x;
            int ny = (flags & SWP_NOMOVE) ? r.top : y;
            int ncx = (flags & SWP_NOSIZE) ? r.right - r.left : cx;
            int ncy = (flags & SWP_NOSIZE) ? r.bottom - r.top : cy;
            h->HostMove(nx, ny, ncx, ncy, true);
        }
        // Comes after the move, so the window is shown in its new place. With both flags set,
        // hiding comes last and wins.
        if (flags & SWP_SHOWWINDOW)
            h->HostShow(SW_SHOW);
        if (flags & SWP_HIDEWINDOW)
            h->HostShow(SW_HIDE);
    });
}
