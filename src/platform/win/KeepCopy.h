#pragma once
#include <string>

namespace plenk {

// Copies a file that could only partly be read to "<name>.unreadable" (".unreadable.N" when
// that exists), leaving the file itself in place, so that a later save from what was read
// cannot lose the rest. A copy with the same bytes that is already there is reused. Returns
// the copy's path, or empty when no copy could be made.
std::string KeepCopyOfFile(const std::string& nativePath);

} // namespace plenk
