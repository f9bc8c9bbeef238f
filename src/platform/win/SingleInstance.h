#pragma once
// One running instance per user and name: an exclusive lock on a file stands in for the named
// mutex, and a local socket in the same folder lets a later start ask the running instance to
// restore its window.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plenk {

class SingleInstance {
public:
    // Takes the lock for name (an empty name uses a fixed one). Returns null when another
    // process holds it; then *alreadyRunning is true. A lock that cannot be taken for any other
    // reason (no writable folder) lets the program run as the first instance.
    static std::unique_ptr<SingleInstance> Acquire(std::wstring_view name, bool* alreadyRunning);
    // A later start: asks the instance holding name's lock to restore its window. False when
    // nobody listens (the first instance is still starting, or has no window).
    static bool AskToRestore(std::wstring_view name);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Starts listening for restore requests; onRestore runs on a listener thread, once per request.
    bool Listen(std::function<void()> onRestore);
    // Ends the listener thread and removes the socket (before what onRestore uses goes away);
    // the lock stays held until the object ends.
    void StopListening();

    // The lock file and the socket file beside it used for name (tests and diagnostics).
    static std::string LockPath(std::wstring_view name);
    static std::string SocketName(std::wstring_view name);

private:
    struct Impl;
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace plenk
