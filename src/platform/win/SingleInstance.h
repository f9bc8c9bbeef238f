#pragma once
// One running instance per user and name: an exclusive lock on a file stands in for the named
// mutex, and a local socket in the same folder lets a later start ask the running instance to
// restore its window.
//
// The folder of both is $XDG_RUNTIME_DIR, else /tmp/plenk-<uid>, each only when it is a real
// folder (not a link) owned by this user with mode 0700: a folder another user made first could
// otherwise hold this user's lock and keep the program from ever starting. When both are refused
// (the log says why), the lock goes to a folder of the program's own making, /tmp/plenk-<uid>.XXXXXX
// (mkdtemp: private by construction). Every start looks for these folders, keeps only the private
// ones of this user and takes the first in name order, making one only when there is none; so a
// later start meets the running instance in the same folder. Two starts that each made a folder at
// the same moment settle it by the same order: the one holding the later folder gives way.
// Which of these folders a start takes depends on what it finds, and that may change while an
// instance runs (a refused /tmp/plenk-<uid> removed by its maker is made afresh by the next
// start): so every start, and every restore request, first looks for a lock held in any of them.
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
    // nobody listens (the first instance is still starting, or has no window) or the instance is
    // closing.
    static bool AskToRestore(std::wstring_view name);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Starts listening for restore requests; onRestore runs on a listener thread, once per request.
    bool Listen(std::function<void()> onRestore);
    // From now on a restore request is answered "closing" and restores nothing, so that a later
    // start waits for this instance to end and then runs itself. Called before the close begins.
    void StopAnswering();
    // Ends the listener thread and removes the socket (before what onRestore uses goes away);
    // the lock stays held until the object ends.
    void StopListening();

    // The lock file and the socket file beside it used for name (tests and diagnostics).
    static std::string LockPath(std::wstring_view name);
    static std::string SocketName(std::wstring_view name);
    // The folder this instance's lock lies in (empty when no folder could be used).
    std::string Folder() const;

private:
    struct Impl;
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace plenk
