#pragma once
// Helpers of tests that run windows: pumping the UI thread's events, ending a quit request, and
// reading a whole text file.
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/win/Messages.h"

namespace plenktest {

inline void Pump(std::chrono::milliseconds d)
{
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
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
