#include "platform/win/Ini.h"

#include <climits>
#include <cwctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

// One line of the file. Lines the write does not touch go back out as their original bytes,
// so that text that is not valid in the file's encoding survives a write elsewhere.
struct Line {
    std::wstring text;  // decoded, without the line end
    std::string raw;    // original bytes, without the line end
    bool changed = false;
};

struct IniFile {
    Encoding encoding = Encoding::Utf8;
    bool crlf = true; // new files get the platform's usual CR LF
    std::vector<Line> lines;
};

// --- locking -------------------------------------------------------------------------------

std::mutex& FileLock(const std::string& nativePath)
{
    static std::mutex mapLock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(nativePath, ec), ec);
    std::string key = ec ? nativePath : p.string();
    std::lock_guard<std::mutex> guard(mapLock);
    auto& slot = locks[key];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

// --- text helpers --------------------------------------------------------------------------

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f';
}

std::wstring_view Trim(std::wstring_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

wchar_t Fold(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

// --- reading and writing the file ----------------------------------------------------------

std::wstring DecodeUtf16(std::string_view bytes)
{
    std::vector<uint16_t> units(bytes.size() / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return plenk::FromUtf16Units(units);
}

std::string EncodeText(std::wstring_view text, Encoding enc)
{
    if (enc != Encoding::Utf16Le)
        return plenk::ToUtf8(text);
    std::string out;
    for (uint16_t u : plenk::ToUtf16Units(text)) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

IniFile Parse(const std::string& bytes)
{
    IniFile f;
    std::string_view body(bytes);
    if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0xFF && static_cast<unsigned char>(body[1]) == 0xFE) {
        f.encoding = Encoding::Utf16Le;
        body.remove_prefix(2);
    } else if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
        f.encoding = Encoding::Utf8Bom;
        body.remove_prefix(3);
    }
    const size_t unit = f.encoding == Encoding::Utf16Le ? 2 : 1;
    // A UTF-16 file cut after an odd byte: the stray byte becomes a whole unit, so that a write
    // cannot shift every following unit by one byte.
    std::string padded;
    if (unit == 2 && body.size() % 2 != 0) {
        padded = std::string(body) + '\0';
        body = padded;
    }
    auto unitAt = [&](size_t i) -> unsigned {
        if (unit == 1)
            return static_cast<unsigned char>(body[i]);
        return static_cast<unsigned char>(body[i]) | (static_cast<unsigned char>(body[i + 1]) << 8);
    };
    size_t bareLf = 0;
    size_t crLf = 0;
    size_t start = 0;
    size_t i = 0;
    auto addLine = [&](size_t end) {
        size_t stop = end;
        if (stop >= start + unit && unitAt(stop - unit) == '\r')
            stop -= unit;
        Line line;
        line.raw = std::string(body.substr(start, stop - start));
        line.text = unit == 1 ? plenk::FromUtf8(line.raw) : DecodeUtf16(line.raw);
        f.lines.push_back(std::move(line));
    };
    for (; i < body.size(); i += unit) {
        if (unitAt(i) != '\n')
            continue;
        if (i >= start + unit && unitAt(i - unit) == '\r')
            ++crLf;
        else
            ++bareLf;
        addLine(i);
        start = i + unit;
    }
    if (start < body.size()) {
        // The last line, without a line end.
        addLine(body.size());
    }
    // The line end most lines have; a file without any gets CR LF.
    f.crlf = crLf >= bareLf;
    return f;
}

std::string Serialize(const IniFile& f)
{
    std::string out;
    if (f.encoding == Encoding::Utf16Le)
        out = "\xFF\xFE";
    else if (f.encoding == Encoding::Utf8Bom)
        out = "\xEF\xBB\xBF";
    const std::string eol = EncodeText(f.crlf ? L"\r\n" : L"\n", f.encoding);
    for (const Line& line : f.lines) {
        out += line.changed ? EncodeText(line.text, f.encoding) : line.raw;
        out += eol;
    }
    return out;
}

// Reads the file; a missing file is an empty one. False when it exists but cannot be read.
bool Load(const std::string& nativePath, IniFile& f)
{
    std::string bytes;
    if (!plenk::ReadFileBytes(nativePath, bytes)) {
        std::error_code ec;
        if (std::filesystem::exists(nativePath, ec) || ec)
            return false;
        bytes.clear();
    }
    f = Parse(bytes);
    return true;
}

// --- the line grammar ----------------------------------------------------------------------

// "[name]" (blanks around allowed); the name, or nothing when the line is not a header.
std::optional<std::wstring_view> SectionName(std::wstring_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != L'[')
        return std::nullopt;
    size_t close = line.find(L']');
    if (close == std::wstring_view::npos)
        close = line.size();
    return Trim(line.substr(1, close - 1));
}

bool IsComment(std::wstring_view line)
{
    line = Trim(line);
    return !line.empty() && line.front() == L';';
}

// The key of a "key=value" line (a line without '=' is a key with no value); empty for blank
// lines, comments and headers.
std::wstring_view KeyOf(std::wstring_view line)
{
    if (IsComment(line) || SectionName(line))
        return {};
    size_t eq = line.find(L'=');
    return Trim(eq == std::wstring_view::npos ? line : line.substr(0, eq));
}

std::wstring_view RawValueOf(std::wstring_view line)
{
    size_t eq = line.find(L'=');
    return eq == std::wstring_view::npos ? std::wstring_view() : Trim(line.substr(eq + 1));
}

std::wstring_view ValueOf(std::wstring_view line)
{
    std::wstring_view v = RawValueOf(line);
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// The lines [begin, end) of the first section of that name (begin is the header's index).
struct Range {
    size_t begin = 0;
    size_t end = 0;
};

size_t SectionEnd(const IniFile& f, size_t header)
{
    size_t i = header + 1;
    while (i < f.lines.size() && !SectionName(f.lines[i].text))
        ++i;
    return i;
}

std::optional<Range> FindSection(const IniFile& f, std::wstring_view name, size_t from = 0)
{
    for (size_t i = from; i < f.lines.size(); ++i) {
        auto n = SectionName(f.lines[i].text);
        if (n && EqualNoCase(*n, name))
            return Range{i, SectionEnd(f, i)};
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const IniFile& f, const Range& r, std::wstring_view key)
{
    for (size_t i = r.begin + 1; i < r.end; ++i) {
        std::wstring_view k = KeyOf(f.lines[i].text);
        if (!k.empty() && EqualNoCase(k, key))
            return i;
    }
    return std::nullopt;
}

// Looks up a value; nothing when the section or key is absent.
std::optional<std::wstring> Lookup(const wchar_t* section, const wchar_t* key, const wchar_t* file)
{
    if (!section || !key || !file)
        return std::nullopt;
    const std::string path = plenk::NativePath(file);
    IniFile f;
    {
        std::lock_guard<std::mutex> guard(FileLock(path));
        if (!Load(path, f))
            return std::nullopt;
    }
    auto r = FindSection(f, Trim(section));
    if (!r)
        return std::nullopt;
    auto k = FindKey(f, *r, Trim(key));
    if (!k)
        return std::nullopt;
    return std::wstring(ValueOf(f.lines[*k].text));
}

// Copies a list of terminated strings with a final extra terminator. When the buffer is too
// small the last string is cut, the list still ends in two terminators and size-2 is returned.
DWORD CopyList(const std::vector<std::wstring>& items, wchar_t* out, DWORD size)
{
    if (!out || size == 0)
        return 0;
    if (size == 1) {
        out[0] = L'\0';
        return 0;
    }
    DWORD pos = 0;
    for (const auto& item : items) {
        // Room for the item, its terminator and the final terminator.
        if (pos + item.size() + 2 > size) {
            // pos is at most size-1 here: when it is, the previous terminator ends the list.
            if (pos + 2 <= size)
                item.copy(out + pos, size - 2 - pos);
            out[size - 2] = L'\0';
            out[size - 1] = L'\0';
            return size - 2;
        }
        item.copy(out + pos, item.size());
        pos += static_cast<DWORD>(item.size());
        out[pos++] = L'\0';
    }
    out[pos] = L'\0';
    if (pos == 0 && size > 1)
        out[1] = L'\0';
    return pos;
}

DWORD CopyString(std::wstring_view s, wchar_t* out, DWORD size)
{
    if (!out || size == 0)
        return 0;
    DWORD n = static_cast<DWORD>(std::min<size_t>(s.size(), size - 1));
    s.copy(out, n);
    out[n] = L'\0';
    return n;
}

bool HasLineBreak(std::wstring_view s)
{
    return s.find_first_of(L"\r\n") != std::wstring_view::npos;
}

Line MakeLine(std::wstring text)
{
    Line l;
    l.text = std::move(text);
    l.changed = true;
    return l;
}

} // namespace

DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                               wchar_t* out, DWORD size, const wchar_t* file)
{
    if (!out || size == 0)
        return 0;
    if (!file) {
        out[0] = L'\0';
        return 0;
    }
    if (section && key) {
        auto v = Lookup(section, key, file);
        if (v)
            return CopyString(*v, out, size);
        // The default loses its trailing blanks, as the value would.
        std::wstring_view d = def ? std::wstring_view(def) : std::wstring_view();
        while (!d.empty() && IsBlank(d.back()))
            d.remove_suffix(1);
        return CopyString(d, out, size);
    }
    const std::string path = plenk::NativePath(file);
    IniFile f;
    {
        std::lock_guard<std::mutex> guard(FileLock(path));
        if (!Load(path, f))
            return CopyList({}, out, size);
    }
    std::vector<std::wstring> items;
    auto seen = [&items](std::wstring_view name) {
        for (const auto& it : items)
            if (EqualNoCase(it, name))
                return true;
        return false;
    };
    if (!section) {
        for (const Line& line : f.lines) {
            auto n = SectionName(line.text);
            if (n && !n->empty() && !seen(*n))
                items.emplace_back(*n);
        }
    } else if (auto r = FindSection(f, Trim(section))) {
        for (size_t i = r->begin + 1; i < r->end; ++i) {
            std::wstring_view k = KeyOf(f.lines[i].text);
            if (!k.empty() && !seen(k))
                items.emplace_back(k);
        }
    }
    return CopyList(items, out, size);
}

UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int def, const wchar_t* file)
{
    auto v = Lookup(section, key, file);
    // An absent key, or one with an empty value, gives the default.
    if (!v || v->empty())
        return static_cast<UINT>(def);
    std::wstring_view s(*v);
    size_t i = 0;
    while (i < s.size() && (IsBlank(s[i]) || s[i] == L'\n'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) {
        negative = s[i] == L'-';
        ++i;
    }
    long long n = 0;
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
        n = n * 10 + (s[i] - L'0');
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1; // saturate as the C library does
    }
    if (negative)
        n = -n;
    if (n > INT_MAX)
        n = INT_MAX;
    if (n < INT_MIN)
        n = INT_MIN;
    return static_cast<UINT>(static_cast<int>(n));
}

DWORD GetPrivateProfileSectionW(const wchar_t* section, wchar_t* out, DWORD size, const wchar_t* file)
{
    if (!out || size == 0)
        return 0;
    std::vector<std::wstring> items;
    if (section && file) {
        const std::string path = plenk::NativePath(file);
        IniFile f;
        bool loaded;
        {
            std::lock_guard<std::mutex> guard(FileLock(path));
            loaded = Load(path, f);
        }
        if (loaded) {
            if (auto r = FindSection(f, Trim(section))) {
                for (size_t i = r->begin + 1; i < r->end; ++i) {
                    std::wstring_view text = f.lines[i].text;
                    std::wstring_view k = KeyOf(text);
                    if (k.empty())
                        continue;
                    std::wstring item(k);
                    if (text.find(L'=') != std::wstring_view::npos) {
                        item += L'=';
                        item += RawValueOf(text);
                    }
                    items.push_back(std::move(item));
                }
            }
        }
    }
    return CopyList(items, out, size);
}

BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* file)
{
    if (!section || !file || !*file)
        return FALSE;
    const std::wstring_view sec = Trim(section);
    const std::wstring_view k = key ? Trim(key) : std::wstring_view();
    // A line break or a stray '=' / ']' would change the file's structure: such names and
    // values are refused rather than written.
    if (sec.empty() || HasLineBreak(sec) || sec.find(L']') != std::wstring_view::npos)
        return FALSE;
    if (key && (k.empty() || HasLineBreak(k) || k.find(L'=') != std::wstring_view::npos ||
                k.front() == L'[' || k.front() == L';'))
        return FALSE;
    if (value && HasLineBreak(value))
        return FALSE;

    const std::string path = plenk::NativePath(file);
    std::lock_guard<std::mutex> guard(FileLock(path));
    IniFile f;
    if (!Load(path, f))
        return FALSE;

    if (!key) {
        // Delete every section of that name with all of its lines.
        bool removed = false;
        while (auto r = FindSection(f, sec)) {
            f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(r->begin),
                          f.lines.begin() + static_cast<std::ptrdiff_t>(r->end));
            removed = true;
        }
        if (!removed)
            return TRUE;
    } else if (!value) {
        // Delete the key (every copy of it in the section readers see).
        auto r = FindSection(f, sec);
        if (!r)
            return TRUE;
        bool removed = false;
        while (auto at = FindKey(f, *r, k)) {
            f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(*at));
            --r->end;
            removed = true;
        }
        if (!removed)
            return TRUE;
    } else {
        auto r = FindSection(f, sec);
        if (!r) {
            f.lines.push_back(MakeLine(L"[" + std::wstring(sec) + L"]"));
            f.lines.push_back(MakeLine(std::wstring(k) + L"=" + value));
        } else if (auto at = FindKey(f, *r, k)) {
            Line& line = f.lines[*at];
            // Keep the spelling of the existing key.
            std::wstring updated = std::wstring(KeyOf(line.text)) + L"=" + value;
            if (updated == line.text)
                return TRUE;
            line = MakeLine(std::move(updated));
        } else {
            // After the section's last non-blank line, so blank separators stay in place.
            size_t at2 = r->end;
            while (at2 > r->begin + 1 && Trim(f.lines[at2 - 1].text).empty())
                --at2;
            f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(at2), MakeLine(std::wstring(k) + L"=" + value));
        }
    }
    return plenk::WriteFileAtomic(path, Serialize(f)) ? TRUE : FALSE;
}

std::vector<std::wstring> plenk::SplitProfileList(const wchar_t* buf, DWORD count)
{
    std::vector<std::wstring> out;
    if (!buf)
        return out;
    DWORD i = 0;
    while (i < count) {
        DWORD end = i;
        while (end < count && buf[end] != L'\0')
            ++end;
        out.emplace_back(buf + i, end - i);
        i = end + 1;
    }
    return out;
}
