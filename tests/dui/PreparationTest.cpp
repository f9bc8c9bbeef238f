// Work done ahead while the person does not act: it gives way to their input, and ends with the
// window it belongs to.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

#include "DuiFixture.h"
#include "dui/UIPreparation.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the event loop turning for the span instead of sleeping, so timers and posted events that
// fall due within it are delivered. Each turn is limited to about 5 ms, so the end of the span is
// noticed soon unless a handler is slow.
void PumpFor(std::chrono::milliseconds span)
{
    const auto end = Clock::now() + span;
    while (Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST_F(DuiWindowTest, TheLastInputIsTheLastKeyOrPointerMessageAWindowWasGiven)
{
    LASTINPUTINFO wrongSize;
    // A structure whose size field is zero is refused, as is a null pointer, which is why the
    // checks of the real value can rely on the returned flag.
    wrongSize.cbSize = 0;
    EXPECT_FALSE(::GetLastInputInfo(&wrongSize));
    EXPECT_FALSE(::GetLastInputInfo(nullptr));

    struct Case {
        const char* what;
        UINT msg;
        bool input;
    };
    const Case kCases[] = {
        {"pointer move", WM_MOUSEMOVE, true}, {"button", WM_LBUTTONDOWN, true}, {"wheel", WM_MOUSEWHEEL, true},
        {"key", WM_KEYDOWN, true},           {"character", WM_CHAR, true},     {"timer", WM_TIMER, false},
        {"program's own", WM_USER + 7, false}, {"paint", WM_PAINT, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        LASTINPUTINFO before;
        ASSERT_TRUE(::GetLastInputInfo(&before));
        PumpFor(std::chrono::milliseconds(30));   // the tick moves on
        ::SendMessageW(wnd->GetHWND(), c.msg, 0, 0);
        LASTINPUTINFO after;
        ASSERT_TRUE(::GetLastInputInfo(&after));
        // At least 30 ms went by since the first reading, so input must push the time on by about
        // that much; asking for 20 leaves room for a coarse tick. Anything else must leave the
        // time exactly as it was.
        if (c.input)
            EXPECT_GE(after.dwTime, before.dwTime + 20);
        else
            EXPECT_EQ(after.dwTime, before.dwTime);
    }
}

TEST_F(DuiWindowTest, PreparationWaitsForAPauseInTheInputAndEndsWithItsOwner)
{
    // Steps that note when they ran; the second has three turns of work.
    std::vector<DWORD> ran;
    int turns = 0;
    std::vector<PreparationStep> steps;
    steps.emplace_back([&] {
        ran.push_back(::GetTickCount());
        return false;
    });
    steps.emplace_back([&] {
        ran.push_back(::GetTickCount());
        // True asks for another turn: the calls return true, true, false, so this step runs three
        // times.
        return ++turns < 3;
    });
    // Declared after the variables the steps write to, so if an assertion leaves the test early
    // the owner is destroyed before them.
    auto owner = std::make_unique<QObject>();
    // The person moves the pointer over the window for a second, every 100 ms.
    ::SendMessageW(wnd->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    RunPreparation(owner.get(), std::move(steps));
    DWORD lastInput = ::GetTickCount();
    for (int i = 0; i < 10; ++i) {
        PumpFor(std::chrono::milliseconds(100));
        EXPECT_TRUE(ran.empty()) << "a step ran " << ::GetTickCount() - lastInput << " ms after input";
        ::SendMessageW(wnd->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(5 + i, 5));
        lastInput = ::GetTickCount();
    }
    const auto end = Clock::now() + std::chrono::seconds(10);
    // Four runs are expected, one of the first step and three of the second; the ten seconds only
    // keep a failing test from hanging.
    while (ran.size() < 4 && Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Has to stop the test on failure, as front() below needs an entry.
    ASSERT_EQ(ran.size(), 4u) << "each step ran, the second until it had no more to do";
    EXPECT_EQ(turns, 3);
    // The tick was read after the message had been sent, so the measured gap can come out a little
    // short of the real one.
    EXPECT_GE(ran.front() - lastInput, 490u) << "the first step waited for the pause";

    // Steps whose owner has gone do not run.
    bool orphanRan = false;
    std::vector<PreparationStep> orphan;
    orphan.emplace_back([&] {
        orphanRan = true;
        return false;
    });
    owner = std::make_unique<QObject>();
    RunPreparation(owner.get(), std::move(orphan));
    // The owner goes before any event is handled, so the step had no chance to run earlier. The
    // wait that follows is longer than the pause measured above.
    owner.reset();
    PumpFor(std::chrono::milliseconds(700));
    EXPECT_FALSE(orphanRan);
}
