/*
 * Turns the program's wide path texts into file-system calls and answers where its files lie. The
 * calls here that take a path send it through NativePath first, so callers may pass '\\'.
 * ProgramFolder prefers the folder set by UseProgramFolder and falls back to InstallFolder while
 * that is empty.
 */
#include "platform/win/Paths.h"

#include <filesystem>
#include <limits.h>
#include <unistd.h>

#include "platform/win/UserData.h"
#include "platform/win/Utf.h"

namespace plenk {

std::wstring ProgramFolder()
{
    std::wstring chosen = ChosenProgramFolder();
    return chosen.empty() ? InstallFolder() : chosen;
}

std::string NativePath(std::wstring_view path)
{
    std::string out = ToUtf8(path);
    for (auto& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::wstring JoinPath(std::wstring_view a, std::wstring_view b)
{
    std::wstring out(a);
    while (!out.empty() && (out.back() == L'/' || out.back() == L'\\'))
        out.pop_back();
    size_t start = 0;
    while (start < b.size() && (b[start] == L'/' || b[start] == L'\\'))
        ++start;
    if (out.empty() && start > 0)
        out = L"";
    out += L'/';
    out.append(b.substr(start));
    return out;
}

std::wstring CurrentDirectory()
{
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::wstring() : FromUtf8(p.string());
}

bool SetCurrentDirectory(std::wstring_view path)
{
    return ::chdir(NativePath(path).c_str()) == 0;
}

bool FileExists(std::wstring_view path)
{
    // With ec nothing is thrown; a failed look, like a missing file, answers false.
    std::error_code ec;
    return std::filesystem::is_regular_file(NativePath(path), ec);
}

bool DirectoryExists(std::wstring_view path)
{
    std::error_code ec;
    return std::filesystem::is_directory(NativePath(path), ec);
}

} // namespace plenk
