#pragma once
// Helpers of tests that run windows: pumping the UI thread's events, ending a quit request, and
// reading a whole text file.
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "platform/win/Messages.h"

namespace plenktest {

// Handles the pending events, then sleeps until the next one comes, at most `slice`. A waiting
// test that spun on processEvents() would take a whole core from the program it drives (and from
// the other tests of a parallel run); this one wakes only for events, or after the slice for a
// condition that another thread changes without one.
inline void PumpSlice(std::chrono::milliseconds slice = std::chrono::milliseconds(5))
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(slice);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

inline void Pump(std::chrono::milliseconds d)
{
    using namespace std::chrono;
    const auto end = steady_clock::now() + d;
    for (auto now = steady_clock::now(); now < end; now = steady_clock::now())
        PumpSlice(std::min(milliseconds(5), ceil<milliseconds>(end - now)));
}

inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        PumpSlice();
    return done();
}

// Handles everything already queued for the UI thread (posted messages and functions, and what
// their handling posts in turn) and returns once nothing is pending: the wait after a click or a
// posted message whose handling runs on the UI thread alone. False when the queue never empties
// within the limit. Work of other threads and timers is waited for by its own condition.
inline bool PumpPosted(std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto marker = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        qApp, [marker] { *marker = true; }, Qt::QueuedConnection);
    return PumpUntil([&] { return *marker && plenk::PendingMessageCount() == 0; }, limit);
}

// A quit request (PostQuitMessage) ends the application's loop; tests run none, so a short one
// consumes the request here and later nested loops (modal windows) run normally.
inline void ConsumeQuit()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    plenk::ResetQuitRequest();
}

inline std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace plenktest
