// The queued writes of Files.h: one writer thread, the writes waiting by file, and what the
// reads see meanwhile.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/win/Debug.h"
#include "platform/win/Files.h"

namespace plenk {

namespace {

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

class WriteQueue {
public:
    ~WriteQueue()
    {
        {
            std::unique_lock hold(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Queue(const std::string& nativePath, std::string bytes)
    {
        auto content = std::make_shared<Content>();
        content->bytes = std::make_shared<const std::string>(std::move(bytes));
        Queue(Job{nativePath, std::move(content), nullptr});
    }

    void Queue(const std::string& nativePath, std::function<bool(std::string&)> make, std::function<void(bool)> done)
    {
        auto content = std::make_shared<Content>();
        content->make = std::move(make);
        content->deferred = true;
        Queue(Job{nativePath, std::move(content), std::move(done)});
    }

    bool WaitFor(const std::string& nativePath)
    {
        const std::string key = FileKey(nativePath);
        std::unique_lock hold(m_lock);
        m_done.wait(hold, [&] { return !m_waiting.count(key) && !m_writing.count(key); });
        // The caller is told; the flush need not tell it again.
        m_untold.erase(key);
        auto it = m_outcome.find(key);
        return it == m_outcome.end() || it->second;
    }

    bool Flush()
    {
        std::unique_lock hold(m_lock);
        m_done.wait(hold, [&] { return m_order.empty() && m_writing.empty(); });
        const bool ok = m_untold.empty();
        m_untold.clear();
        return ok;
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
                content = it->second;
            else
                return nullptr;
        }
        // Bytes not made yet are made here, outside the lock, for the read and the write alike.
        return content->Bytes();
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
    };

    void Queue(Job job)
    {
        const std::string key = FileKey(job.nativePath);
        Job replaced;   // released outside the lock
        {
            std::lock_guard hold(m_lock);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { Run(); });
            auto it = m_waiting.find(key);
            if (it != m_waiting.end()) {
                // Not started yet: the newer whole file takes its place (and its outcome is the
                // one told).
                replaced = std::exchange(it->second, std::move(job));
            } else {
                m_waiting.emplace(key, std::move(job));
                m_order.push_back(key);
            }
            Recount();
        }
        m_changed.notify_all();
    }

    // Under m_lock. Only after the rename is the count lowered: a read that finds it zero
    // finds the new file on disk.
    void Recount() { m_outstanding.store(m_waiting.size() + m_writing.size(), std::memory_order_release); }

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
            Job job = std::move(node.mapped());
            // Reads keep seeing the bytes until they are on disk.
            m_writing[key] = job.content;
            hold.unlock();
            const std::shared_ptr<const std::string> bytes = job.content->Bytes();
            const bool ok = bytes && WriteFileAtomic(job.nativePath, *bytes);
            if (bytes && !ok)
                DebugPrintf("%s could not be written; the file on disk is kept as it was\n", job.nativePath.c_str());
            // The outcome is handed over before a wait for the write returns.
            const bool told = static_cast<bool>(job.done);
            if (told)
                job.done(ok);
            job = Job{};
            hold.lock();
            m_writing.erase(key);
            Recount();
            if (bytes) {
                m_outcome[key] = ok;
                // A failure told to the write's own caller is not told again by the flush.
                if (ok || told)
                    m_untold.erase(key);
                else
                    m_untold.insert(key);
            }
            m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::condition_variable m_done;
    std::deque<std::string> m_order;                  // files with a waiting write, oldest first
    std::map<std::string, Job> m_waiting;             // by file: the newest write not yet started
    std::map<std::string, std::shared_ptr<Content>> m_writing; // the write in progress
    std::map<std::string, bool> m_outcome;            // by file: how its last write ended
    std::atomic<size_t> m_outstanding{0};             // nonzero while anything is waiting or written
    std::set<std::string> m_untold;                   // files whose last write failed, not yet told
    bool m_stopping = false;
    std::thread m_thread;
};

WriteQueue& TheQueue()
{
    static WriteQueue queue;
    return queue;
}

} // namespace

void QueueFileWrite(const std::string& nativePath, std::string bytes)
{
    TheQueue().Queue(nativePath, std::move(bytes));
}

void QueueFileWrite(const std::string& nativePath, std::function<bool(std::string& bytes)> make,
                    std::function<void(bool written)> done)
{
    TheQueue().Queue(nativePath, std::move(make), std::move(done));
}

bool WaitForFileWrites(const std::string& nativePath)
{
    return TheQueue().WaitFor(nativePath);
}

bool WriteFileInOrder(const std::string& nativePath, std::string bytes)
{
    TheQueue().Queue(nativePath, std::move(bytes));
    return TheQueue().WaitFor(nativePath);
}

bool FlushFileWrites()
{
    return TheQueue().Flush();
}

std::shared_ptr<const std::string> QueuedFileBytes(const std::string& nativePath)
{
    return TheQueue().Queued(nativePath);
}

} // namespace plenk
