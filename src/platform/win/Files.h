#pragma once
// Whole-file reads and crash-safe writes: a write goes to a temporary file in the same folder,
// is flushed, and is renamed over the target, so the target is always either old or new.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plenk {

// True when the path leads to a regular file. Readers that open a file by a library of their
// own (images) ask first: a FIFO or a device in a file's place must never be opened, since the
// open would wait for a writer.
bool IsRegularFile(const std::string& nativePath);

// The reads below see a write queued by QueueFileWrite at once, before it reaches the disk.
// Reads a file's bytes; false when it cannot be opened or is not a regular file.
bool ReadFileBytes(const std::string& nativePath, std::string& out);

enum class FileReadStatus {
    Ok,
    Missing,  // there is no such file
    Failed,   // it exists but cannot be opened or read (permissions, I/O error, a folder)
    TooLarge, // it is larger than the caller's limit; nothing was read
};
// Reads a file of at most maxBytes bytes, telling "does not exist" from "cannot be read".
// *why (when given) gets the reason of any status but Ok.
FileReadStatus ReadFileLimited(const std::string& nativePath, std::string& out, uint64_t maxBytes,
                               std::string* why = nullptr);
// The same from the disk alone, without the queued writes: for a cache that keys what it read
// on the file's identity on disk.
FileReadStatus ReadDiskFileLimited(const std::string& nativePath, std::string& out, uint64_t maxBytes,
                                   std::string* why = nullptr);

// Writes bytes through a temporary file and a rename. On failure the old file stays whole
// and the temporary file is removed. A path that is a symbolic link keeps the link: the file
// it leads to is replaced, through a temporary file in that file's folder.
bool WriteFileAtomic(const std::string& nativePath, std::string_view bytes);

// Queued writes: the program's saves, written in order on one writer thread through
// WriteFileAtomic, so that the thread that saves never waits for the disk. A queued write is
// what every read of this layer sees of the file from the moment it is queued. Writes of one
// file keep their order; of the writes of a file still waiting only the newest is written (each
// is a whole file). A save that fails is logged, the file on disk stays whole, and the save is
// kept: the reads go on seeing it (so the next change of the file is made from it, and carries
// it), and it is tried again when the disk takes another write, at every flush, and with the
// next write of the file. The program flushes at its close; the end of the process writes what
// is still queued (waiting a bounded time for a disk that does not answer).
void QueueFileWrite(const std::string& nativePath, std::string bytes);
// The same for a write whose bytes are made off the caller's thread, with its outcome told back.
// make fills bytes (false: there is nothing to write, and the file stays as it is); it runs
// once, when the bytes are first needed: on the writer thread in the write's turn, or in a read
// of the file that comes before (so it must not read the file it makes, and must not wait for
// the thread that queued it). done, when given, runs on the writer thread with the outcome
// (false: nothing was made, or the write failed) before the waits and the flush see the write
// ended. done must not wait for the UI thread (post, never send). A write replaced by a newer
// one before it began is never made, and its done is not called: the newer one's is. A write
// of this kind that fails is not kept: its outcome is its caller's.
void QueueFileWrite(const std::string& nativePath, std::function<bool(std::string& bytes)> make,
                    std::function<void(bool written)> done);
// Queued in order as QueueFileWrite, for a caller that waits for the outcome (WaitForFileWrites)
// and deals with a failure itself: a failed write of this kind is not kept, unless it carries
// a kept save of the file that failed before.
void QueueFileWriteOnce(const std::string& nativePath, std::string bytes);
// Waits until no write of the file is queued or being written; true when the file on disk holds
// the newest content queued (also when nothing was queued).
bool WaitForFileWrites(const std::string& nativePath);
// Queues the write and waits for it: a write in order with the queued ones, with its outcome
// (not kept when it fails, as QueueFileWriteOnce).
bool WriteFileInOrder(const std::string& nativePath, std::string bytes);
// Tries the kept saves again and waits until every queued write is done; false when a save is
// still kept (it failed again). The second form waits at most limit; when the writes are not
// done by then it logs the files not written and returns false.
bool FlushFileWrites();
bool FlushFileWrites(std::chrono::milliseconds limit);
// The bytes queued (or kept after a failure) for the file and not yet on disk; null when there
// are none.
std::shared_ptr<const std::string> QueuedFileBytes(const std::string& nativePath);
// handler runs on the writer thread when a save of a file fails while the file's saves did not
// fail before (once until one of them reaches the disk), before a wait for that write returns.
// It must not wait for another thread (post, never send).
void OnFileWriteFailed(std::function<void()> handler);
// The files whose saves began to fail since the last call, and still fail.
std::vector<std::string> TakeFileWriteFailures();
// The files whose newest content is not on disk: being written, waiting, or kept after a failure.
std::vector<std::string> UnwrittenFiles();
// While one lives, every wait for the writer thread (WaitForFileWrites, WriteFileInOrder,
// FlushFileWrites, also those already waiting) ends at the latest limit after its creation, as if
// the writes had failed: the close of the program waits no longer than that for a disk that does
// not answer.
class FileWriteWaitLimit {
public:
    explicit FileWriteWaitLimit(std::chrono::milliseconds limit);
    ~FileWriteWaitLimit();
    FileWriteWaitLimit(const FileWriteWaitLimit&) = delete;
    FileWriteWaitLimit& operator=(const FileWriteWaitLimit&) = delete;

private:
    std::optional<std::chrono::steady_clock::time_point> m_previous;
};

// Renames an unreadable file aside ("<name>.unreadable", or ".unreadable.N" if that exists)
// so that the next save cannot overwrite what the user had. Returns the new path, or empty.
std::string KeepUnreadableFile(const std::string& nativePath);

// The temporary name patterns of our writes: ".<name>.tmp.XXXXXX" (WriteFileAtomic),
// ".<name>.part.XXXXXX" (archive extraction) and ".download-XXXXXX" (downloads).
bool IsOurTemporaryFileName(std::string_view fileName);
// Removes the temporary files of ours that a killed run left in folder (and, with recursive,
// in its sub-folders). Nothing else is touched, and no file this run is still writing (made by
// CreateTemporaryFile and not yet forgotten) goes. Returns how many were removed.
size_t RemoveStaleTemporaryFiles(const std::string& nativeFolder, bool recursive);
// mkstemp(tmpl), with the file made known to RemoveStaleTemporaryFiles as this run's own until
// ForgetTemporaryFile(tmpl): a sweep at start-up runs beside the catalogue's unpacking and the
// writer's first saves. The descriptor, or -1 with errno set.
int CreateTemporaryFile(std::string& tmpl);
void ForgetTemporaryFile(const std::string& path);

// Files that exist but could not be used, with the reason, for the program to tell the user.
// Readers note them (the note goes to the debug log as well); the shell takes the notes, each
// once: the texts name the file and why, paths (when given) gets the file of each text.
void NoteFileProblem(const std::string& nativePath, const std::string& why);
std::vector<std::string> TakeFileProblems(std::vector<std::string>* paths = nullptr);

// Test hook: called by WriteFileAtomic once the temporary file is written and flushed and
// before it is renamed into place (a test ends the process there to leave one behind).
void SetAtomicWriteHookForTests(std::function<void(const std::string& temporaryPath)> hook);

} // namespace plenk
