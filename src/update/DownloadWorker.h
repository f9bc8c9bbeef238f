#pragma once
// One download at a time on a worker thread: the window that started it hears of its progress
// and of its end through posted messages, and can cancel it. The file appears only when the
// whole body of an HTTP 200 answer arrived (DownloadToFile).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/win/WinTypes.h"
#include "update/HttpClient.h"

namespace plenk {

// Posted to the window while bytes arrive (at most about ten a second): wParam the bytes so far,
// lParam the announced total (0 while unknown).
inline constexpr UINT WM_DownloadProgress = WM_USER + 1201;
// Posted once when the download ended: wParam a DownloadEnd, lParam the job number Start gave.
inline constexpr UINT WM_DownloadDone = WM_USER + 1202;

enum class DownloadEnd : WPARAM { Done = 0, Failed = 1, Cancelled = 2 };

class DownloadWorker {
public:
    DownloadWorker() = default;
    // Cancels a running download and waits for its thread.
    ~DownloadWorker();
    DownloadWorker(const DownloadWorker&) = delete;
    DownloadWorker& operator=(const DownloadWorker&) = delete;

    // Starts downloading url into targetPath (a native path) unless a download runs. Returns the
    // job's number (from 1), or 0 when one was running.
    int Start(HWND window, const std::string& url, const std::string& targetPath, HttpSettings settings);
    // Asks the running download to stop; it ends with DownloadEnd::Cancelled.
    void Cancel();
    bool Running() const { return m_running && m_running->load(); }

private:
    void Join();

    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_running;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    int m_jobs = 0;
};

} // namespace plenk
