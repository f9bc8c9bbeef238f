#pragma once
// Starting other programs: posix_spawn with an argument vector, never through a shell.
#include <string>
#include <vector>

namespace plenk {

// Starts program (a path, or a name looked up on PATH) with args (not including argv[0]).
// Returns false when it could not be started; the child's pid goes to *pid when given.
bool SpawnProcess(const std::string& program, const std::vector<std::string>& args, int* pid = nullptr);
// The program that SpawnProcess would start for name: name itself when it holds a '/', else the
// first executable regular file of that name in a folder of $PATH (an empty entry is the current
// folder). Empty when there is none.
std::string FindOnPath(const std::string& name);
// Whether url starts with http:// or https:// (letters in any case) and has more after it.
bool IsHttpUrl(const std::string& url);
// Opens an http or https link in the desktop's browser (xdg-open, the link as one argument).
// Any other scheme is refused.
bool OpenUrl(const std::string& url);

} // namespace plenk
