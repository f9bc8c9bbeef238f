#pragma once
// Paths: the program's own path texts use '\\'; the file system gets '/'. Relative paths resolve
// against the current directory, which start-up makes the program folder.
#include <string>
#include <string_view>

namespace plenk {

// The program folder, without a trailing separator: the folder of the running executable, or the
// per-user copy chosen at start-up (platform/win/UserData.h).
std::wstring ProgramFolder();
// A path text of the program (wide, '\\' or '/') as a file-system path (UTF-8, '/').
std::string NativePath(std::wstring_view path);
// Joins two path parts with exactly one '/' between them.
std::wstring JoinPath(std::wstring_view a, std::wstring_view b);
std::wstring CurrentDirectory();
bool SetCurrentDirectory(std::wstring_view path);
bool FileExists(std::wstring_view path);
bool DirectoryExists(std::wstring_view path);

} // namespace plenk
