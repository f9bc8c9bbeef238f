// Window messages across threads: sends, posts with owned payloads, timers, the window registry.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/Messages.h"

#include "common/EventLoopSupport.h"

namespace {

// The condition is tested before the clock and before each pump, so one that already holds returns
// true without handling any event. The time limit is looked at only between slices, so a slow
// handler can stretch it; callers get false rather than a hang.
bool pumpUntil(const std::function<bool()>& cond, int timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        plenktest::PumpSlice();
    }
    return true;
}

// A registered window that records what reaches it.
struct Recorder {
    // The parameters are kept raw, but text is a copy made while the message is being handled. A
    // pointer in w belongs to the message and must not be followed later from a recorded entry.
    struct Msg {
        UINT msg;
        WPARAM w;
        LPARAM l;
        std::wstring text;
        bool onUiThread;
    };
    // Guards seen. The tests expect handling on the UI thread, but onUiThread exists to check just
    // that, so recording must stay sound even if a message arrives on another thread.
    std::mutex m;
    std::vector<Msg> seen;
    // Optional answer to a message; while it is empty, the window returns 0.
    std::function<LRESULT(UINT, WPARAM, LPARAM)> reply;
    HWND hwnd = nullptr;

    explicit Recorder(const wchar_t* cls = L"RecorderWnd", const wchar_t* title = L"recorder")
    {
        // The handler captures this, so the Recorder has to stay at its address for as long as the
        // window exists. The destructor keeps that rule by destroying a window that is still
        // there.
        hwnd = plenk::RegisterWindow(cls, title, [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            std::wstring text;
            if (msg == WM_USER + 2 && w)
                text = reinterpret_cast<const wchar_t*>(w);
            {
                // The lock ends with this block, before reply runs. A reply may therefore send to
                // the same window or call Count without locking the non-recursive mutex twice.
                std::lock_guard lock(m);
                seen.push_back(Msg{msg, w, l, text, QThread::currentThread() == qApp->thread()});
            }
            return reply ? reply(msg, w, l) : 0;
        });
    }
    ~Recorder()
    {
        // Several tests destroy the window themselves, so it may already be gone here.
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
    // Returns a copy, so a caller can loop over it while further messages are recorded.
    std::vector<Msg> Seen()
    {
        std::lock_guard lock(m);
        return seen;
    }
    // The timer messages of timer id.
    size_t Timers(UINT_PTR id)
    {
        std::lock_guard lock(m);
        size_t n = 0;
        for (auto& s : seen)
            n += s.msg == WM_TIMER && s.w == id;
        return n;
    }
    size_t Count(UINT msg)
    {
        std::lock_guard lock(m);
        size_t n = 0;
        for (auto& s : seen)
            n += s.msg == msg;
        return n;
    }
};

} // namespace

TEST(Messages, SendFromWorkerBlocksUntilTheUiThreadHandledIt)
{
    Recorder r;
    std::atomic<bool> handled{false};
    // Other messages leave before handled is touched. That matters at the end of the test: handled
    // is declared after r and so is gone when the destructor of r destroys the window and
    // WM_DESTROY arrives here.
    r.reply = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg != WM_USER + 1)
            return 0;
        // The pause gives a send that failed to wait time to return first, and the worker would
        // then read handled as false.
        QThread::msleep(30);
        handled = true;
        return static_cast<LRESULT>(w * 2);
    };
    std::atomic<LRESULT> result{0};
    std::atomic<bool> handledWhenReturned{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = SendMessageW(r.hwnd, WM_USER + 1, 21, 0);
        handledWhenReturned = handled.load();
        done = true;
    });
    // Pumping must come before the join: the worker is blocked in its send until this thread
    // handles the message, so joining first would leave both waiting for each other. The reply
    // doubles 21, hence 42 below.
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_TRUE(handledWhenReturned.load());
    auto seen = r.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].onUiThread);
}

TEST(Messages, SendOnTheUiThreadIsADirectCall)
{
    Recorder r;
    r.reply = [](UINT, WPARAM w, LPARAM l) -> LRESULT { return static_cast<LRESULT>(w) + l; };
    EXPECT_EQ(SendMessageW(r.hwnd, WM_USER + 5, 3, 4), 7);
    EXPECT_EQ(r.Count(WM_USER + 5), 1u); // without running the event loop
    EXPECT_EQ(SendMessageW(nullptr, WM_USER + 5, 3, 4), 0);
}

TEST(Messages, PostsKeepTheirOrderAndOwnTheirTexts)
{
    Recorder r;
    std::thread worker([&] {
        // The loop index travels in l for both kinds of post. 0, 10, 20, 30 and 40 go out as
        // texts, the other 45 as plain messages.
        for (int i = 0; i < 50; ++i) {
            if (i % 10 == 0) {
                std::wstring text = L"text " + std::to_wstring(i);
                plenk::PostMessageText(r.hwnd, WM_USER + 2, CDuiString(text), i);
                text.assign(text.size(), L'#'); // the sender's copy changes at once
            } else {
                PostMessageW(r.hwnd, WM_USER + 3, 0, i);
            }
        }
    });
    // Posts do not wait for the receiver, so the worker can finish while nothing is pumped, and
    // its messages are then handled from the queue.
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return r.Count(WM_USER + 2) + r.Count(WM_USER + 3) == 50; }));
    auto seen = r.Seen();
    for (size_t i = 0; i < seen.size(); ++i) {
        // Position and index agree only if the two ways of posting share one order; text 10 must
        // come between plain messages 9 and 11.
        EXPECT_EQ(seen[i].l, static_cast<LPARAM>(i));
        EXPECT_TRUE(seen[i].onUiThread);
        if (seen[i].msg == WM_USER + 2) {
            EXPECT_EQ(seen[i].text, L"text " + std::to_wstring(i));
        }
    }
    EXPECT_EQ(plenk::PendingMessageCount(), 0u);
}

// The tests' wait after a click: what is queued, and what its handling posts in turn, is handled
// before PumpPosted returns.
TEST(Messages, PumpPostedHandlesWhatIsQueuedAndWhatItPostsInTurn)
{
    Recorder r;
    // Each handled message posts the next: w runs from 0 to 5, and 5 posts nothing more. That
    // makes the six messages counted below, from a single post by the test.
    r.reply = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == WM_USER + 3 && w < 5)
            PostMessageW(r.hwnd, WM_USER + 3, w + 1, 0);
        return 0;
    };
    PostMessageW(r.hwnd, WM_USER + 3, 0, 0);
    PostMessageW(r.hwnd, WM_USER + 6, 0, 0);
    ASSERT_TRUE(plenktest::PumpPosted());
    EXPECT_EQ(r.Count(WM_USER + 3), 6u);
    EXPECT_EQ(r.Count(WM_USER + 6), 1u);
    EXPECT_EQ(plenk::PendingMessageCount(), 0u);
}

TEST(Messages, ADestroyedWindowDropsItsPostsAndReleasesTheirPayloads)
{
    auto r = std::make_unique<Recorder>();
    HWND h = r->hwnd;
    auto payload = std::make_shared<int>(7);
    std::weak_ptr<int> watch = payload;
    // The pointer is moved into the post, so the test keeps no owner of its own and watch expires
    // only when the queue lets the payload go.
    ASSERT_TRUE(plenk::PostMessagePayload(h, WM_USER + 4, 0, std::move(payload)));
    bool dropped = false;
    // The second form of ownership: a callback that runs on release, here also for a message that
    // is never delivered.
    ASSERT_TRUE(plenk::PostMessageOwned(h, WM_USER + 4, 0, 0, [&] { dropped = true; }));
    std::vector<UINT> order;
    // Set after the posts but before the window is destroyed, so order would also show a queued
    // message delivered during the destruction. Only the two closing messages are expected.
    r->reply = [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        order.push_back(msg);
        return 0;
    };
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(order, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    // Gives the queue its chance to deliver. The Recorder itself is still alive, so a wrongly
    // delivered message would be counted rather than lost.
    ASSERT_TRUE(plenktest::PumpPosted());
    EXPECT_EQ(r->Count(WM_USER + 4), 0u);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(PostMessageW(h, WM_USER + 4, 0, 0));
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_EQ(SendMessageW(h, WM_USER + 4, 0, 0), 0);
    // a new window never gets the old handle
    Recorder other;
    EXPECT_NE(other.hwnd, h);
}

TEST(Messages, ASendFromAWorkerToAWindowDestroyedMeanwhileReturnsZero)
{
    auto r = std::make_unique<Recorder>();
    // With 5 as the handler's answer and -1 as the starting value, a result of 0 can only come
    // from the send being given up.
    r->reply = [](UINT, WPARAM, LPARAM) -> LRESULT { return 5; };
    HWND h = r->hwnd;
    std::atomic<bool> done{false};
    std::atomic<LRESULT> result{-1};
    // the UI thread is busy (not pumping) while the worker sends, then destroys the window
    std::thread worker([&] {
        result = SendMessageW(h, WM_USER + 6, 0, 0);
        done = true;
    });
    // The worker's send is under way: it waits for this thread, which does not pump meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The pending count shows that the send has been queued. The loop yields instead of pumping,
    // because pumping would handle the message before the window is destroyed.
    while (plenk::PendingMessageCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GT(plenk::PendingMessageCount(), 0u);
    DestroyWindow(h);
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(r->Count(WM_USER + 6), 0u);
}

TEST(Messages, TimersFireRepeatAreReplacedByIdAndStop)
{
    Recorder r;
    EXPECT_EQ(SetTimer(r.hwnd, 7, 10), 7u);
    ASSERT_TRUE(pumpUntil([&] { return r.Count(WM_TIMER) >= 3; }));
    for (auto& s : r.Seen()) {
        if (s.msg == WM_TIMER) {
            EXPECT_EQ(s.w, 7u);
        }
    }
    // A timer of the same interval beside it: once it has fired a few times, a timer of 10 ms
    // that should not be there would have fired too.
    auto probeFires = [&](int times) {
        // Earlier firings of timer 8 stay recorded, so the wait counts from here. If three are
        // there already, it waits for the sixth.
        const size_t from = r.Timers(8);
        EXPECT_EQ(SetTimer(r.hwnd, 8, 10), 8u);
        EXPECT_TRUE(pumpUntil([&] { return r.Timers(8) >= from + times; }));
        KillTimer(r.hwnd, 8);
    };
    // the same id again: one timer with the new interval, not two
    SetTimer(r.hwnd, 7, 1000);
    // Nothing is pumped between the replacement and this count, so any later firing of timer 7
    // within the probe would come from the old 10 ms timer.
    size_t before = r.Timers(7);
    probeFires(3);
    EXPECT_EQ(r.Timers(7), before);
    SetTimer(r.hwnd, 7, 10);
    EXPECT_TRUE(KillTimer(r.hwnd, 7));
    before = r.Timers(7);
    probeFires(3);
    EXPECT_EQ(r.Timers(7), before);
    EXPECT_FALSE(KillTimer(r.hwnd, 7));
    EXPECT_EQ(SetTimer(nullptr, 1, 10), 0u);
}

TEST(Messages, TimersCanBeSetFromAWorkerAndDieWithTheWindow)
{
    auto r = std::make_unique<Recorder>();
    // The thread has ended before the first firing is awaited, so the timer must not depend on the
    // thread that set it.
    std::thread worker([&] { SetTimer(r->hwnd, 3, 5); });
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return r->Count(WM_TIMER) >= 1; }));
    HWND h = r->hwnd;
    DestroyWindow(h);
    size_t before = r->Count(WM_TIMER);
    // A timer of the same interval on another window fires a few times meanwhile.
    Recorder probe(L"ProbeWnd", L"probe");
    // The same id as the destroyed window's timer: ids count per window.
    EXPECT_EQ(SetTimer(probe.hwnd, 3, 5), 3u);
    EXPECT_TRUE(pumpUntil([&] { return probe.Timers(3) >= 3; }));
    EXPECT_EQ(r->Count(WM_TIMER), before);
}

TEST(Messages, FindWindowByClassOrTitle)
{
    Recorder a(L"FindCls", L"first");
    Recorder b(L"FindCls", L"second");
    Recorder c(L"OtherCls", L"first");
    struct Row {
        const wchar_t* cls;
        const wchar_t* title;
        HWND expected;
    };
    // A null class or title matches anything, and the newest match wins: a and c are both titled
    // first, so the title alone gives c. OtherCls and second both exist, but not on one window, so
    // that row finds nothing.
    const Row rows[] = {
        {L"FindCls", nullptr, b.hwnd},     // the newest of the class
        {L"FindCls", L"first", a.hwnd},
        {nullptr, L"first", c.hwnd},
        {L"OtherCls", L"second", nullptr},
        {L"NoSuchCls", nullptr, nullptr},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FindWindowW(row.cls, row.title), row.expected);
    SetWindowTextW(a.hwnd, L"renamed");
    EXPECT_EQ(FindWindowW(L"FindCls", L"renamed"), a.hwnd);
    DestroyWindow(b.hwnd);
    EXPECT_EQ(FindWindowW(L"FindCls", nullptr), a.hwnd);
}

TEST(Messages, FindWindowExWalksEveryWindowOfAClassNewestFirst)
{
    Recorder a(L"WalkCls", L"a");
    Recorder other(L"OtherWalkCls", L"x");
    Recorder b(L"WalkCls", L"b");
    Recorder c(L"WalkCls", L"c");
    std::vector<HWND> seen;
    // Each handle found is the point to continue from; null starts at the newest window, and a
    // null result ends the walk.
    for (HWND h = FindWindowExW(nullptr, nullptr, L"WalkCls", nullptr); h; h = FindWindowExW(nullptr, h, L"WalkCls", nullptr))
        seen.push_back(h);
    EXPECT_EQ(seen, (std::vector<HWND>{c.hwnd, b.hwnd, a.hwnd}));
    EXPECT_EQ(FindWindowExW(nullptr, c.hwnd, nullptr, L"a"), a.hwnd) << "a title alone";
    EXPECT_EQ(FindWindowExW(a.hwnd, nullptr, L"WalkCls", nullptr), nullptr) << "no child windows";
    const HWND gone = b.hwnd;
    DestroyWindow(gone);
    EXPECT_EQ(FindWindowExW(nullptr, gone, L"WalkCls", nullptr), nullptr) << "after a window that is gone: nothing";
    EXPECT_EQ(FindWindowExW(nullptr, c.hwnd, L"WalkCls", nullptr), a.hwnd);
}

TEST(Messages, AWorkerPostsDeviceChangesToTheNamedReceiver)
{
    // Has to run before a receiver is set: the lookup then gives null, and a post to null reports
    // false.
    std::thread early([] {
        HWND none = plenk::GetMessageReceiver(plenk::kDeviceChangeReceiver);
        EXPECT_FALSE(PostMessageW(none, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0));
    });
    early.join();
    Recorder r;
    plenk::SetMessageReceiver(plenk::kDeviceChangeReceiver, r.hwnd);
    std::thread worker([] {
        HWND target = plenk::GetMessageReceiver(plenk::kDeviceChangeReceiver);
        PostMessageW(target, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    });
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return r.Count(WM_DEVICECHANGE) == 1; }));
    EXPECT_EQ(r.Seen().back().w, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
    DestroyWindow(r.hwnd); // the receiver is forgotten with its window
    EXPECT_EQ(plenk::GetMessageReceiver(plenk::kDeviceChangeReceiver), nullptr);
}

TEST(Messages, ABroadcastReachesEveryRegisteredWindow)
{
    Recorder a(L"BroadcastA");
    Recorder b(L"BroadcastB");
    // The post names no window, yet each Recorder must get exactly one copy.
    EXPECT_TRUE(PostMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0));
    ASSERT_TRUE(pumpUntil([&] { return a.Count(WM_FONTCHANGE) == 1 && b.Count(WM_FONTCHANGE) == 1; }));
}
