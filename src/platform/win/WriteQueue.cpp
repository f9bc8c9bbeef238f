// The queued writes of Files.h: one writer thread, the writes waiting by file, the writes that
// failed and wait for another try, and what the reads see meanwhile.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/Debug.h"
#include "platform/win/Files.h"

namespace plenk {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// How long the end of the process waits for writes still under way when nobody flushed them.
constexpr std::chrono::seconds kExitWait{10};

// One name per file however a caller spells its path ("./res/Set.ini", an absolute path, a
// symbolic link): the file the write lands in.
std::string FileKey(const std::string& nativePath)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(nativePath, ec);
    if (ec)
        return nativePath;
    fs::path canonical = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal().string() : canonical.string();
}

std::string JoinNames(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

class WriteQueue {
public:
    void Queue(const std::string& nativePath, std::string bytes, bool keep)
    {
        auto content = std::make_shared<Content>();
        content->bytes = std::make_shared<const std::string>(std::move(bytes));
        Queue(Job{nativePath, std::move(content), nullptr, keep});
    }

    void Queue(const std::string& nativePath, std::function<bool(std::string&)> make, std::function<void(bool)> done)
    {
        auto content = std::make_shared<Content>();
        content->make = std::move(make);
        content->deferred = true;
        Queue(Job{nativePath, std::move(content), std::move(done), false});
    }

    bool WaitFor(const std::string& nativePath)
    {
        const std::string key = FileKey(nativePath);
        std::unique_lock hold(m_lock);
        if (!WaitUntil(hold, std::nullopt, [&] { return !m_waiting.count(key) && !m_writing.count(key); }))
            return false;
        if (m_failed.count(key))
            return false;
        auto it = m_outcome.find(key);
        return it == m_outcome.end() || it->second;
    }

    bool Flush(std::optional<Deadline> deadline)
    {
        std::unique_lock hold(m_lock);
        // A wait gave up on the disk and it has not answered since: no second wait.
        if (deadline && m_gaveUp)
            deadline = std::chrono::steady_clock::now();
        // What failed before is tried once more: the disk may have room again.
        RetryFailed();
        const bool idle = WaitUntil(hold, deadline, [&] { return m_order.empty() && m_writing.empty(); });
        if (!idle)
            DebugPrintf("gave up waiting for the disk; not written: %s\n", JoinNames(UnwrittenLocked()).c_str());
        return idle && m_failed.empty();
    }

    std::shared_ptr<const std::string> Queued(const std::string& nativePath)
    {
        // Most reads happen with nothing queued: they pay no path resolution.
        if (m_outstanding.load(std::memory_order_acquire) == 0)
            return nullptr;
        const std::string key = FileKey(nativePath);
        std::shared_ptr<Content> content;
        {
            std::lock_guard hold(m_lock);
            if (auto it = m_waiting.find(key); it != m_waiting.end())
                content = it->second.content;
            else if (auto it = m_writing.find(key); it != m_writing.end())
                content = it->second.content;
            else if (auto it = m_failed.find(key); it != m_failed.end())
                content = it->second.content;
            else
                return nullptr;
        }
        // Bytes not made yet are made here, outside the lock, for the read and the write alike.
        return content->Bytes();
    }

    void OnFailure(std::function<void()> handler)
    {
        std::lock_guard hold(m_lock);
        m_onFailure = std::move(handler);
    }

    std::vector<std::string> TakeNewFailures()
    {
        std::lock_guard hold(m_lock);
        std::vector<std::string> out;
        for (auto& [key, nativePath] : std::exchange(m_newFailures, {}))
            if (m_failing.count(key))
                out.push_back(std::move(nativePath));
        return out;
    }

    std::vector<std::string> Unwritten()
    {
        std::lock_guard hold(m_lock);
        return UnwrittenLocked();
    }

    std::optional<Deadline> SetWaitLimit(std::optional<Deadline> limit)
    {
        std::optional<Deadline> previous;
        {
            std::lock_guard hold(m_lock);
            previous = std::exchange(m_waitLimit, limit);
        }
        // Waits under way take the new limit.
        m_done.notify_all();
        return previous;
    }

    // The end of the process: what is queued is written, unless the disk does not answer;
    // then the writer thread is left where it hangs, and the process ends around it.
    bool Stop()
    {
        std::unique_lock hold(m_lock);
        if (!m_thread.joinable())
            return true;
        const bool idle =
            WaitUntil(hold, std::chrono::steady_clock::now() + (m_gaveUp ? Deadline::duration() : kExitWait),
                      [&] { return m_order.empty() && m_writing.empty(); });
        if (!idle) {
            DebugPrintf("the process ends while the disk does not answer; not written: %s\n",
                        JoinNames(UnwrittenLocked()).c_str());
            return false;
        }
        if (!m_failed.empty())
            DebugPrintf("the process ends; not written: %s\n", JoinNames(UnwrittenLocked()).c_str());
        m_stopping = true;
        hold.unlock();
        m_changed.notify_all();
        m_thread.join();
        return true;
    }

private:
    // The bytes of a write: given, or made once by whoever needs them first (the writer thread
    // in the write's turn, or a read before that). Null when the maker had nothing to write.
    struct Content {
        std::shared_ptr<const std::string> bytes;
        std::function<bool(std::string&)> make;   // released once it has run
        bool deferred = false;                     // set before the write is queued
        std::once_flag once;

        std::shared_ptr<const std::string> Bytes()
        {
            if (deferred)
                std::call_once(once, [this] {
                    std::string made;
                    try {
                        if (make(made))
                            bytes = std::make_shared<const std::string>(std::move(made));
                    } catch (const std::exception& e) {
                        DebugPrintf("a file's bytes could not be made: %s\n", e.what());
                    }
                    make = nullptr;
                });
            return bytes;
        }
    };
    struct Job {
        std::string nativePath;
        std::shared_ptr<Content> content;
        std::function<void(bool)> done;   // told the outcome; null for the program's saves
        // The program's save: when it fails it stays what the reads see of the file and is
        // tried again, until a newer write of the file replaces it or it reaches the disk.
        bool keep = false;
    };

    // Waits (with m_lock held) until ready, the deadline or the wait limit, whichever comes
    // first; false when it ended before ready.
    template <class Ready>
    bool WaitUntil(std::unique_lock<std::mutex>& hold, std::optional<Deadline> deadline, Ready ready)
    {
        while (!ready()) {
            std::optional<Deadline> until = deadline;
            if (m_waitLimit && (!until || *m_waitLimit < *until))
                until = m_waitLimit;
            if (!until)
                m_done.wait(hold);
            else if (m_done.wait_until(hold, *until) == std::cv_status::timeout && !ready()
                     && std::chrono::steady_clock::now() >= *until) {
                m_gaveUp = true;
                return false;
            }
        }
        return true;
    }

    void Queue(Job job)
    {
        const std::string key = FileKey(job.nativePath);
        Job replaced;   // released outside the lock
        {
            std::lock_guard hold(m_lock);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { Run(); });
            // The new whole file was made from what the reads saw: the content of a save that
            // failed, or of one not yet on disk, is in it, and so is the duty to keep it.
            if (auto it = m_failed.find(key); it != m_failed.end()) {
                job.keep = true;
                replaced = std::move(it->second);
                m_failed.erase(it);
            }
            if (auto it = m_writing.find(key); it != m_writing.end() && it->second.keep)
                job.keep = true;
            auto it = m_waiting.find(key);
            if (it != m_waiting.end()) {
                // Not started yet: the newer whole file takes its place (and its outcome is the
                // one told).
                job.keep = job.keep || it->second.keep;
                replaced = std::exchange(it->second, std::move(job));
            } else {
                m_waiting.emplace(key, std::move(job));
                m_order.push_back(key);
            }
            Recount();
        }
        m_changed.notify_all();
    }

    // Under m_lock: the saves that failed go back in the queue, behind the writes waiting.
    void RetryFailed()
    {
        bool queued = false;
        for (auto it = m_failed.begin(); it != m_failed.end();) {
            if (m_waiting.count(it->first) || m_writing.count(it->first)) {
                ++it;
                continue;
            }
            m_order.push_back(it->first);
            m_waiting.emplace(it->first, std::move(it->second));
            it = m_failed.erase(it);
            queued = true;
        }
        if (queued)
            m_changed.notify_all();
    }

    // Under m_lock: the files whose newest content is not on disk (by their full paths), the
    // one being written first.
    std::vector<std::string> UnwrittenLocked() const
    {
        std::vector<std::string> out;
        auto add = [&](const std::string& key) {
            if (std::find(out.begin(), out.end(), key) == out.end())
                out.push_back(key);
        };
        for (const auto& [key, job] : m_writing)
            add(key);
        for (const std::string& key : m_order)
            add(key);
        for (const auto& [key, job] : m_failed)
            add(key);
        return out;
    }

    // Under m_lock. Only after the rename is the count lowered: a read that finds it zero
    // finds the new file on disk.
    void Recount()
    {
        m_outstanding.store(m_waiting.size() + m_writing.size() + m_failed.size(), std::memory_order_release);
    }

    void Run()
    {
        std::unique_lock hold(m_lock);
        for (;;) {
            m_changed.wait(hold, [&] { return m_stopping || !m_order.empty(); });
            if (m_order.empty())
                return; // stopping, and everything queued is written
            const std::string key = std::move(m_order.front());
            m_order.pop_front();
            auto node = m_waiting.extract(key);
            Job& writing = m_writing[key] = std::move(node.mapped());
            // Reads keep seeing the bytes until they are on disk.
            const std::shared_ptr<Content> content = writing.content;
            const std::string nativePath = writing.nativePath;
            const std::function<void(bool)> done = writing.done;
            hold.unlock();
            const std::shared_ptr<const std::string> bytes = content->Bytes();
            const bool ok = bytes && WriteFileAtomic(nativePath, *bytes);
            if (bytes && !ok)
                DebugPrintf("%s could not be written; the file on disk is kept as it was\n", nativePath.c_str());
            // The outcome is handed over before a wait for the write returns.
            if (done)
                done(ok);
            hold.lock();
            m_gaveUp = false; // the disk answers
            std::function<void()> tell;
            if (bytes) {
                m_outcome[key] = ok;
                if (ok)
                    m_failing.erase(key);
                else if (m_writing[key].keep && m_failing.insert(key).second) {
                    m_newFailures.emplace_back(key, nativePath);
                    tell = m_onFailure;
                }
            }
            if (tell) {
                // The program hears of the failure before a wait for this write returns.
                hold.unlock();
                tell();
                hold.lock();
            }
            auto ended = m_writing.extract(key);
            Job job = std::move(ended.mapped());
            if (bytes && ok) {
                // The disk took a write: the saves that failed before try again.
                RetryFailed();
            } else if (bytes && job.keep && !m_waiting.count(key)) {
                // (A newer write of the file waiting holds this content too.)
                m_failed[key] = std::move(job);
            }
            Recount();
            job = Job{};
            m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::condition_variable m_done;
    std::deque<std::string> m_order;                  // files with a waiting write, oldest first
    std::map<std::string, Job> m_waiting;             // by file: the newest write not yet started
    std::map<std::string, Job> m_writing;             // the write in progress
    std::map<std::string, Job> m_failed;              // by file: the save that failed, kept
    std::map<std::string, bool> m_outcome;            // by file: how its last write ended
    std::set<std::string> m_failing;                  // files whose saves fail since their last success
    std::vector<std::pair<std::string, std::string>> m_newFailures; // files that began to fail, not yet taken
    std::function<void()> m_onFailure;
    std::optional<Deadline> m_waitLimit;  // no wait goes past it
    std::atomic<size_t> m_outstanding{0}; // nonzero while anything is waiting, written or kept
    bool m_gaveUp = false;                // a wait ended at its limit; no write ended since
    bool m_stopping = false;
    std::thread m_thread;
};

WriteQueue& TheQueue()
{
    // Never freed: a read or a write during the end of the process still finds it, and a
    // writer thread that hangs on the disk keeps what it uses.
    static WriteQueue* queue = new WriteQueue;
    static struct Stopper {
        ~Stopper() { queue->Stop(); }
    } stopper;
    return *queue;
}

} // namespace

void QueueFileWrite(const std::string& nativePath, std::string bytes)
{
    TheQueue().Queue(nativePath, std::move(bytes), true);
}

void QueueFileWrite(const std::string& nativePath, std::function<bool(std::string& bytes)> make,
                    std::function<void(bool written)> done)
{
    TheQueue().Queue(nativePath, std::move(make), std::move(done));
}

void QueueFileWriteOnce(const std::string& nativePath, std::string bytes)
{
    TheQueue().Queue(nativePath, std::move(bytes), false);
}

bool WaitForFileWrites(const std::string& nativePath)
{
    return TheQueue().WaitFor(nativePath);
}

bool WriteFileInOrder(const std::string& nativePath, std::string bytes)
{
    TheQueue().Queue(nativePath, std::move(bytes), false);
    return TheQueue().WaitFor(nativePath);
}

bool FlushFileWrites()
{
    return TheQueue().Flush(std::nullopt);
}

bool FlushFileWrites(std::chrono::milliseconds limit)
{
    return TheQueue().Flush(std::chrono::steady_clock::now() + limit);
}

std::shared_ptr<const std::string> QueuedFileBytes(const std::string& nativePath)
{
    return TheQueue().Queued(nativePath);
}

void OnFileWriteFailed(std::function<void()> handler)
{
    TheQueue().OnFailure(std::move(handler));
}

std::vector<std::string> TakeFileWriteFailures()
{
    return TheQueue().TakeNewFailures();
}

std::vector<std::string> UnwrittenFiles()
{
    return TheQueue().Unwritten();
}

FileWriteWaitLimit::FileWriteWaitLimit(std::chrono::milliseconds limit)
    : m_previous(TheQueue().SetWaitLimit(std::chrono::steady_clock::now() + limit))
{
}

FileWriteWaitLimit::~FileWriteWaitLimit()
{
    TheQueue().SetWaitLimit(m_previous);
}

} // namespace plenk
