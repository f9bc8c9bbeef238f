#pragma once
// Whole-file reads and crash-safe writes: a write goes to a temporary file in the same folder,
// is flushed, and is renamed over the target, so the target is always either old or new.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plenk {

// True when the path leads to a regular file. Readers that open a file by a library of their
// own (images) ask first: a FIFO or a device in a file's place must never be opened, since the
// open would wait for a writer.
bool IsRegularFile(const std::string& nativePath);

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

// Writes bytes through a temporary file and a rename. On failure the old file stays whole
// and the temporary file is removed. A path that is a symbolic link keeps the link: the file
// it leads to is replaced, through a temporary file in that file's folder.
bool WriteFileAtomic(const std::string& nativePath, std::string_view bytes);
// Renames an unreadable file aside ("<name>.unreadable", or ".unreadable.N" if that exists)
// so that the next save cannot overwrite what the user had. Returns the new path, or empty.
std::string KeepUnreadableFile(const std::string& nativePath);

// The temporary name patterns of our writes: ".<name>.tmp.XXXXXX" (WriteFileAtomic),
// ".<name>.part.XXXXXX" (archive extraction) and ".download-XXXXXX" (downloads).
bool IsOurTemporaryFileName(std::string_view fileName);
// Removes the temporary files of ours that a killed run left in folder (and, with recursive,
// in its sub-folders). Nothing else is touched. Returns how many were removed.
size_t RemoveStaleTemporaryFiles(const std::string& nativeFolder, bool recursive);

// Files that exist but could not be used, with the reason, for the program to tell the user.
// Readers note them (the note goes to the debug log as well); the shell takes the notes, each
// once: the texts name the file and why, paths (when given) gets the file of each text.
void NoteFileProblem(const std::string& nativePath, const std::string& why);
std::vector<std::string> TakeFileProblems(std::vector<std::string>* paths = nullptr);

// Test hook: called by WriteFileAtomic once the temporary file is written and flushed and
// before it is renamed into place (a test ends the process there to leave one behind).
void SetAtomicWriteHookForTests(std::function<void(const std::string& temporaryPath)> hook);

} // namespace plenk
