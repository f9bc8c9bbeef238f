#pragma once
#include <string>

namespace plenk {

// Copies a file that could only partly be read to "<name>.unreadable" (".unreadable.N" when
// that exists), leaving the file itself in place, so that a later save from what was read
// cannot lose the rest. Returns the copy's path, or empty when no copy was made.
std::string KeepCopyOfFile(const std::string& nativePath);

} // namespace plenk
