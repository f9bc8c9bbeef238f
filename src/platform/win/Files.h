#pragma once
// Whole-file reads and crash-safe writes: a write goes to a temporary file in the same folder,
// is flushed, and is renamed over the target, so the target is always either old or new.
#include <string>
#include <string_view>

namespace plenk {

// Reads a file's bytes; false when it cannot be opened.
bool ReadFileBytes(const std::string& nativePath, std::string& out);
// Writes bytes through a temporary file and a rename. On failure the old file stays whole
// and the temporary file is removed.
bool WriteFileAtomic(const std::string& nativePath, std::string_view bytes);
// Renames an unreadable file aside ("<name>.unreadable", or ".unreadable.N" if that exists)
// so that the next save cannot overwrite what the user had. Returns the new path, or empty.
std::string KeepUnreadableFile(const std::string& nativePath);

} // namespace plenk
