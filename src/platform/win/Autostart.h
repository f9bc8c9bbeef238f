#pragma once
// Start with the desktop session: an XDG autostart entry (<config>/autostart/<name>.desktop,
// <config> being $XDG_CONFIG_HOME or ~/.config) stands in for the current user's Run value.
#include <string>
#include <string_view>

namespace plenk {

// The entry's path, or empty when the name is refused: empty, ".", "..", or holding '/', '\\'
// or a control character (a name must never reach outside the autostart folder).
std::string AutostartEntryPath(std::wstring_view name);

// Entries this program writes carry a key of their own; an entry of that name without it
// belongs to another program and is never replaced or removed.
//
// Writes the entry: Exec is the quoted program path, followed by " -silent" when startHidden.
// 1 on success, 0 when the name is refused, the entry is another program's, or the file
// cannot be written.
int WriteAutostartEntry(std::wstring_view name, std::wstring_view programPath, bool startHidden);
// Removes the entry: 1 removed, -1 there was none, 0 refused name, another program's entry,
// or failure.
int RemoveAutostartEntry(std::wstring_view name);
bool AutostartEntryExists(std::wstring_view name);
// The Exec value for a program path as the desktop-entry format quotes it.
std::string AutostartExecLine(std::wstring_view programPath, bool startHidden);

} // namespace plenk
