/*
 * Writes, finds and removes the desktop entry that starts a program at login. All three operations
 * derive the file path from the entry's name, and an empty path, from a refused name or an unknown
 * home, stops them. Writing and removing first look for an owner line in an existing file and
 * leave it alone if the line is not there.
 */
#include "platform/win/Autostart.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/Utf.h"

namespace plenk {

namespace {

std::string ConfigHome()
{
    // A relative value is passed over. The order is XDG_CONFIG_HOME, HOME, then the user database,
    // so HOME=/home/u alone gives /home/u/.config; an empty result means no directory was found.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        return x;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    return home ? std::string(home) + "/.config" : std::string();
}

// The name becomes a single file name, so separators, dot names and control characters are
// refused; otherwise it could lead to another directory.
bool NameAllowed(std::wstring_view name)
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name)
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// A desktop-entry string value: backslash and line breaks escaped.
std::string EntryValue(std::string_view text)
{
    // Going byte by byte is enough for UTF-8, where the bytes of a longer character are all 0x80
    // or above and cannot match these.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// The key that marks an entry as written by this program; entries without it belong to
// someone else and are never replaced or removed.
constexpr char kOwnerLine[] = "X-Plenk-Autostart=true";

// True when there is no entry at path, or the entry there is ours.
bool MayReplace(const std::string& path)
{
    std::string bytes;
    switch (ReadFileLimited(path, bytes, 64 * 1024)) {
    case FileReadStatus::Missing:
        return true;
    case FileReadStatus::Ok:
        break;
    default:
        // A file that cannot be read in full cannot be judged, so it counts as someone else's.
        return false;
    }
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        // The whole line must match, so the key inside a longer line does not count. A carriage
        // return at the end is ignored.
        std::string_view line(bytes.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line == kOwnerLine)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::string AutostartEntryPath(std::wstring_view name)
{
    if (!NameAllowed(name))
        return {};
    const std::string home = ConfigHome();
    if (home.empty())
        return {};
    return home + "/autostart/" + ToUtf8(name) + ".desktop";
}

std::string AutostartExecLine(std::wstring_view programPath, bool startHidden)
{
    // Inside a quoted argument '"', '`', '$' and '\' take a backslash; '%' is doubled as a
    // field code would otherwise begin.
    std::string quoted = "\"";
    // Quotes only for the Exec syntax; the file's own escaping comes after, in
    // WriteAutostartEntry. A name like 50% becomes 50%%.
    for (char c : ToUtf8(programPath)) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    if (startHidden)
        quoted += " -silent";
    return quoted;
}

int WriteAutostartEntry(std::wstring_view name, std::wstring_view programPath, bool startHidden)
{
    const std::string path = AutostartEntryPath(name);
    if (path.empty())
        return 0;
    if (!MayReplace(path)) {
        DebugPrintf("autostart: %s belongs to another program; left as it is\n", path.c_str());
        return 0;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Exec is escaped twice, in this order: /opt/a$b is first quoted as "/opt/a\$b", then
    // EntryValue doubles the backslash, giving "/opt/a\\$b". Undoing both layers in reverse gives
    // the path back. The owner line must stay in the text, or later calls would refuse the file.
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=" + EntryValue(ToUtf8(name)) + "\n"
                       "Exec=" + EntryValue(AutostartExecLine(programPath, startHidden)) + "\n"
                       // Once the program is removed, the desktop passes over the entry.
                       "TryExec=" + EntryValue(ToUtf8(programPath)) + "\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n" +
                       kOwnerLine + "\n";
    return WriteFileAtomic(path, text) ? 1 : 0;
}

int RemoveAutostartEntry(std::wstring_view name)
{
    const std::string path = AutostartEntryPath(name);
    if (path.empty())
        return 0;
    std::error_code ec;
    // Tells the results apart: -1 when no entry is found, 0 when the name or owner is refused or
    // the removal fails, 1 when it is removed.
    if (!std::filesystem::exists(path, ec))
        return -1;
    if (!MayReplace(path)) {
        DebugPrintf("autostart: %s belongs to another program; not removed\n", path.c_str());
        return 0;
    }
    return std::filesystem::remove(path, ec) ? 1 : 0;
}

// True for another program's entry as well, as the owner line is not looked at.
bool AutostartEntryExists(std::wstring_view name)
{
    const std::string path = AutostartEntryPath(name);
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

} // namespace plenk
