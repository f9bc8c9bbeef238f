#pragma once
// The private-profile INI functions, with the semantics of the original platform: section and
// key names compare without case (the first match wins), reads have an empty default and
// a caller-sized buffer, numbers read as _wtoi does, writes keep every other line, the file's
// encoding (UTF-8 with or without BOM, UTF-16LE with BOM) and its line ends. One lock per file;
// every write goes through a temporary file and a rename. Paths are the program's path texts.
// A file is parsed once and kept until it changes. A file that exists but cannot be read, or
// is larger than kMaxIniFileBytes, reads as empty and is never written; the reason is noted
// (plenk::NoteFileProblem) for the user.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

// Copies the value (or def when absent) into out, cut to size-1 characters and terminated.
// Returns the number of characters copied. A null key lists the section's keys, a null section
// lists the sections (each terminated, the list ending in an extra terminator).
DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                               wchar_t* out, DWORD size, const wchar_t* file);
// The value as _wtoi reads it (leading blanks, sign, digits; not a number gives 0), or def
// when the key is absent.
UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int def, const wchar_t* file);
// The section's lines as "key=value" strings (blanks around both trimmed, quotes kept), each
// terminated, with a final extra terminator; comment lines are left out.
DWORD GetPrivateProfileSectionW(const wchar_t* section, wchar_t* out, DWORD size, const wchar_t* file);
// Writes key=value, creating the file, section or key as needed (a new file is UTF-8 with CR LF
// line ends). A null value deletes the key; a null key deletes the whole section. Names or
// values with line breaks, and keys with '=', are refused, as they would change other entries.
// Returns FALSE, leaving the file whole, when it fails.
BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* file);

namespace plenk {
// Larger than any settings file of ours by far.
inline constexpr uint64_t kMaxIniFileBytes = 2u * 1024 * 1024;

// The whole section as GetPrivateProfileSectionW gives it, without a buffer to cut it: one
// "key=value" string per line, in file order.
std::vector<std::wstring> ReadProfileSection(const wchar_t* section, const wchar_t* file);

// A number as _wtoi reads it: leading blanks, a sign, then digits (saturating); no digits give 0.
int WtoiValue(std::wstring_view text);

// The strings of a list that GetPrivateProfileStringW (null section or key) or
// GetPrivateProfileSectionW returned: buf holds count characters of terminated strings.
std::vector<std::wstring> SplitProfileList(const wchar_t* buf, DWORD count);

// WritePrivateProfileStringW without the wait for the disk: the edit is queued
// (plenk::QueueFileWrite) after the writes queued before it, and every read sees it at once.
// FALSE when it is refused (as WritePrivateProfileStringW: a name or value that would change
// other entries, a file that cannot be read); a write that then fails is logged, and the file
// on disk stays whole.
BOOL QueueProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file);

struct ParsedProfile;

// A settings file read and parsed once: every lookup answers from that one reading, so a loader
// that reads many keys reads the file once, also when it changed moments ago (when the shared
// cache parses it again at every read). A file that cannot be read gives every default.
class ProfileDocument {
public:
    explicit ProfileDocument(const wchar_t* file);
    // As GetPrivateProfileStringW with a section and a key.
    DWORD GetString(const wchar_t* section, const wchar_t* key, const wchar_t* def, wchar_t* out, DWORD size) const;
    // As GetPrivateProfileIntW.
    UINT GetInt(const wchar_t* section, const wchar_t* key, int def) const;

private:
    std::shared_ptr<const ParsedProfile> m_parsed;
};
} // namespace plenk
