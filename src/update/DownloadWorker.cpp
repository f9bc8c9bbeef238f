/*
 * Runs DownloadToFile on a thread of its own and tells the window about it through posted messages
 * only. Each Start creates new running and cancel flags, shared by the worker object and its
 * thread. Start, Cancel and destruction belong on one thread, as the members themselves are not
 * locked.
 */
#include "update/DownloadWorker.h"

#include <chrono>
#include <cstdio>

#include "platform/win/Messages.h"

namespace plenk {

namespace {

constexpr auto kProgressEvery = std::chrono::milliseconds(100);

} // namespace

DownloadWorker::~DownloadWorker()
{
    // Without the cancel, Join would wait for the whole download.
    Cancel();
    Join();
}

void DownloadWorker::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void DownloadWorker::Cancel()
{
    if (m_cancel)
        *m_cancel = true;
}

int DownloadWorker::Start(HWND window, const std::string& url, const std::string& targetPath, HttpSettings settings)
{
    if (Running())
        return 0;
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // terminates the program.
    Join();
    m_running = std::make_shared<std::atomic<bool>>(true);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    settings.cancel = m_cancel;
    const int job = ++m_jobs;
    // Shared, because settings is copied into the thread and the copies must use one time.
    auto last = std::make_shared<std::chrono::steady_clock::time_point>();
    settings.progress = [window, last](int64_t received, int64_t total) {
        const auto now = std::chrono::steady_clock::now();
        if (now - *last < kProgressEvery)
            return;
        *last = now;
        ::PostMessageW(window, WM_DownloadProgress, static_cast<WPARAM>(received), static_cast<LPARAM>(total));
    };
    // Captures copies, not this, so the thread touches no member. The running flag is cleared
    // before WM_DownloadDone is posted, so the window can call Start from its handler.
    m_thread = std::thread([window, url, targetPath, settings, job, running = m_running] {
        std::string error;
        const bool ok = DownloadToFile(url, targetPath, settings, &error);
        DownloadEnd end = DownloadEnd::Done;
        if (!ok) {
            // The flag matters only after a failure: a cancel that comes too late to stop the
            // transfer still ends as Done.
            end = settings.cancel->load() ? DownloadEnd::Cancelled : DownloadEnd::Failed;
            std::printf("download of %s failed: %s\n", url.c_str(), error.c_str());
            std::fflush(stdout);
        }
        *running = false;
        ::PostMessageW(window, WM_DownloadDone, static_cast<WPARAM>(end), static_cast<LPARAM>(job));
    });
    return job;
}

} // namespace plenk
