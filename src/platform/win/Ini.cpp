#include "platform/win/Ini.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

// The text encoding of a file. A type of the namespace, not of the file: the parsed file below
// (plenk::ParsedProfile) holds one.
namespace plenk {
enum class IniTextEncoding { Utf8, Utf8Bom, Utf16Le };
}

namespace {

using Encoding = plenk::IniTextEncoding;

// One line of the file. Lines the write does not touch go back out as their original bytes,
// so that text that is not valid in the file's encoding survives a write elsewhere.
struct Line {
    std::wstring text;  // decoded, without the line end
    size_t rawBegin = 0; // the original bytes (without the line end) in the file's bytes
    size_t rawSize = 0;
    bool changed = false;
};

struct IniFile {
    Encoding encoding = Encoding::Utf8;
    bool crlf = true; // new files get the platform's usual CR LF
    std::string bytes; // as read, the lines' original bytes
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
    return plenk::LowerCase(c);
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

// The lines of a file's bytes, without their line ends, as places in the bytes.
struct RawLine {
    size_t begin = 0;
    size_t size = 0;
};

struct SplitFile {
    Encoding encoding = Encoding::Utf8;
    bool crlf = true;
    std::vector<RawLine> lines;
};

size_t UnitOf(Encoding encoding) { return encoding == Encoding::Utf16Le ? 2 : 1; }

// The encoding (from the byte order mark) and where the text after the mark begins. A UTF-16
// file cut after an odd byte gets a zero byte added, so that the stray byte becomes a whole
// unit and a write cannot shift every following unit by one byte.
size_t TextStart(std::string& bytes, Encoding& encoding)
{
    encoding = Encoding::Utf8;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        encoding = Encoding::Utf16Le;
        if (bytes.size() % 2 != 0)
            bytes += '\0';
        return 2;
    }
    if (bytes.size() >= 3 && std::string_view(bytes).substr(0, 3) == "\xEF\xBB\xBF") {
        encoding = Encoding::Utf8Bom;
        return 3;
    }
    return 0;
}

// Calls line(begin, size) for every line of bytes[from, to) (which starts a line), without its
// line end: a '\n' ends a line, and one '\r' before it (or at the end of the last line) is left
// out. crLf and bareLf (when given) count the two kinds of line ends.
template <class LineFn>
void ForEachLine(std::string_view bytes, size_t from, size_t to, size_t unit, LineFn&& line, size_t* crLf = nullptr,
                 size_t* bareLf = nullptr)
{
    auto isCr = [&](size_t i) { return bytes[i] == '\r' && (unit == 1 || bytes[i + 1] == '\0'); };
    size_t start = from;
    auto lineTo = [&](size_t end) {
        size_t stop = end;
        const bool cr = stop >= start + unit && isCr(stop - unit);
        if (cr)
            stop -= unit;
        line(start, stop - start);
        return cr;
    };
    if (unit == 1) {
        const char* base = bytes.data();
        while (start < to) {
            const void* hit = std::memchr(base + start, '\n', to - start);
            if (!hit)
                break;
            const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - base);
            const bool cr = lineTo(at);
            if (crLf && bareLf)
                ++(cr ? *crLf : *bareLf);
            start = at + 1;
        }
    } else {
        for (size_t i = from; i + 1 < to; i += 2) {
            if (bytes[i] != '\n' || bytes[i + 1] != '\0')
                continue;
            const bool cr = lineTo(i);
            if (crLf && bareLf)
                ++(cr ? *crLf : *bareLf);
            start = i + 2;
        }
    }
    if (start < to)
        lineTo(to); // the last line, without a line end
}

SplitFile SplitLines(std::string& bytes)
{
    SplitFile f;
    const size_t from = TextStart(bytes, f.encoding);
    size_t crLf = 0;
    size_t bareLf = 0;
    ForEachLine(bytes, from, bytes.size(), UnitOf(f.encoding),
                [&](size_t begin, size_t size) { f.lines.push_back(RawLine{begin, size}); }, &crLf, &bareLf);
    // The line end most lines have; a file without any gets CR LF.
    f.crlf = crLf >= bareLf;
    return f;
}

std::wstring DecodeLine(std::string_view bytes, Encoding encoding, const RawLine& line)
{
    const std::string_view raw = bytes.substr(line.begin, line.size);
    return encoding == Encoding::Utf16Le ? DecodeUtf16(raw) : plenk::FromUtf8(raw);
}

IniFile Parse(std::string bytes)
{
    IniFile f;
    f.bytes = std::move(bytes);
    SplitFile split = SplitLines(f.bytes);
    f.encoding = split.encoding;
    f.crlf = split.crlf;
    f.lines.reserve(split.lines.size());
    for (const RawLine& raw : split.lines) {
        Line line;
        line.rawBegin = raw.begin;
        line.rawSize = raw.size;
        line.text = DecodeLine(f.bytes, f.encoding, raw);
        f.lines.push_back(std::move(line));
    }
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
        if (line.changed)
            out += EncodeText(line.text, f.encoding);
        else
            out.append(f.bytes, line.rawBegin, line.rawSize);
        out += eol;
    }
    return out;
}

// Reads the file; a missing file is an empty one. False when it exists but cannot be read or
// is larger than any settings file of ours (the reason is noted for the user). fromDisk leaves
// out the writes still queued (for the cache, which keys on the disk's file).
bool LoadBytes(const std::string& nativePath, std::string& bytes, bool fromDisk)
{
    std::string why;
    const plenk::FileReadStatus status = fromDisk ? plenk::ReadDiskFileLimited(nativePath, bytes, plenk::kMaxIniFileBytes, &why)
                                                  : plenk::ReadFileLimited(nativePath, bytes, plenk::kMaxIniFileBytes, &why);
    switch (status) {
    case plenk::FileReadStatus::Ok:
        return true;
    case plenk::FileReadStatus::Missing:
        bytes.clear();
        return true;
    case plenk::FileReadStatus::TooLarge:
    case plenk::FileReadStatus::Failed:
        break;
    }
    plenk::NoteFileProblem(nativePath, why + "; its settings are not read and it is not written");
    return false;
}

bool Load(const std::string& nativePath, IniFile& f)
{
    std::string bytes;
    if (!LoadBytes(nativePath, bytes, false))
        return false;
    f = Parse(std::move(bytes));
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

// --- the parsed-file cache ----------------------------------------------------------------
//
// A file is parsed once and kept with its identity (device, inode, size, change times). Every
// read compares the identity with a stat of the file and parses again only when it changed.
// A file changed within the last seconds may change again within the file system's time
// resolution without its identity changing: such a file is not kept but parsed at every read.
// Every change sets the change time (ctime) to the clock's time, whatever the modification time
// says (it may lie in the future, as after a copy from another machine), so the change time
// alone tells whether a file has settled.

std::wstring FoldName(std::wstring_view name)
{
    std::wstring out(name);
    for (wchar_t& c : out)
        c = Fold(c);
    return out;
}

} // namespace

// The keys of one section: folded key -> the text of its first line.
struct SectionKeys {
    std::unordered_map<std::wstring, std::wstring> lines;
};

// A file parsed for reading. Only the section headers are decoded up front; a section's lines
// are decoded the first time a read asks for that section, so that a large section nobody
// reads costs no more than the search for its line ends.
struct plenk::ParsedProfile {
    struct Section {
        std::wstring name;
        size_t begin = 0; // its lines (after the header's line) in bytes: [begin, end)
        size_t end = 0;
    };
    std::string bytes;
    Encoding encoding = Encoding::Utf8;
    std::vector<Section> headers;                       // in file order
    std::unordered_map<std::wstring, size_t> sections; // folded name -> its first header

    mutable std::mutex keysLock;
    mutable std::unordered_map<size_t, std::unique_ptr<const SectionKeys>> keys; // by header

    // The lines of the section of header h, decoded.
    std::vector<std::wstring> Lines(size_t h) const
    {
        std::vector<std::wstring> out;
        ForEachLine(bytes, headers[h].begin, headers[h].end, UnitOf(encoding),
                    [&](size_t begin, size_t size) { out.push_back(DecodeLine(bytes, encoding, RawLine{begin, size})); });
        return out;
    }
    // The first section of that name (compared without case).
    std::optional<size_t> FindSection(std::wstring_view name) const
    {
        auto it = sections.find(FoldName(name));
        if (it == sections.end())
            return std::nullopt;
        return it->second;
    }
    const SectionKeys& Keys(size_t h) const
    {
        {
            std::lock_guard<std::mutex> guard(keysLock);
            if (auto it = keys.find(h); it != keys.end())
                return *it->second;
        }
        auto built = std::make_unique<SectionKeys>();
        for (std::wstring& text : Lines(h)) {
            const std::wstring_view k = KeyOf(text);
            if (k.empty())
                continue;
            std::wstring folded = FoldName(k);
            if (!built->lines.count(folded))
                built->lines.emplace(std::move(folded), std::move(text));
        }
        // Entries are never replaced or removed: a reference stays valid while the document lives.
        std::lock_guard<std::mutex> guard(keysLock);
        return *keys.emplace(h, std::move(built)).first->second;
    }
};

namespace {

using Parsed = plenk::ParsedProfile;

// True when the line's first character that is not blank is '[' (SectionName of the decoded
// line is then a name): blanks and '[' are ASCII, the same units in the bytes as in the text.
bool IsHeaderLine(std::string_view raw, size_t unit)
{
    for (size_t i = 0; i + unit <= raw.size(); i += unit) {
        unsigned c = static_cast<unsigned char>(raw[i]);
        if (unit == 2)
            c |= static_cast<unsigned>(static_cast<unsigned char>(raw[i + 1])) << 8;
        if (c < 0x80 && IsBlank(static_cast<wchar_t>(c)))
            continue;
        return c == '[';
    }
    return false;
}

std::shared_ptr<const Parsed> Index(std::string bytes)
{
    auto p = std::make_shared<Parsed>();
    p->bytes = std::move(bytes);
    const size_t from = TextStart(p->bytes, p->encoding);
    const size_t unit = UnitOf(p->encoding);
    const std::string_view all(p->bytes);
    ForEachLine(all, from, all.size(), unit, [&](size_t begin, size_t size) {
        if (!IsHeaderLine(all.substr(begin, size), unit))
            return;
        // The section's lines start after this line's end (if it has one).
        size_t next = begin + size;
        while (next < all.size() && !(all[next] == '\n' && (unit == 1 || all[next + 1] == '\0')))
            next += unit;
        next = std::min(all.size(), next + unit);
        if (!p->headers.empty())
            p->headers.back().end = begin;
        const std::wstring text = DecodeLine(all, p->encoding, RawLine{begin, size});
        Parsed::Section section;
        section.name = std::wstring(SectionName(text).value_or(std::wstring_view()));
        section.begin = next;
        section.end = all.size();
        p->sections.emplace(FoldName(section.name), p->headers.size());
        p->headers.push_back(std::move(section));
    });
    return p;
}

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};

    bool operator==(const Identity& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

std::optional<Identity> IdentityOf(const std::string& nativePath)
{
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// Seconds within which a change may go unseen by the change times.
constexpr time_t kRacyWindow = 2;

struct CacheEntry {
    Identity id;
    std::shared_ptr<const Parsed> parsed; // null: the file cannot be used
};

constexpr size_t kMaxCachedFiles = 32;

std::mutex& CacheLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<std::string, CacheEntry>& Cache()
{
    static std::unordered_map<std::string, CacheEntry> cache;
    return cache;
}

void Forget(const std::string& nativePath)
{
    std::lock_guard<std::mutex> guard(CacheLock());
    Cache().erase(nativePath);
}

// The file as a write still queued leaves it, parsed once for each such write.
struct QueuedEntry {
    std::shared_ptr<const std::string> bytes;
    std::shared_ptr<const Parsed> parsed;
};

std::unordered_map<std::string, QueuedEntry>& QueuedCache()
{
    static std::unordered_map<std::string, QueuedEntry> cache;
    return cache;
}

// The parsed file; an empty one when it is missing; null when it cannot be read.
std::shared_ptr<const Parsed> Get(const std::string& nativePath)
{
    if (std::shared_ptr<const std::string> queued = plenk::QueuedFileBytes(nativePath)) {
        {
            std::lock_guard<std::mutex> guard(CacheLock());
            auto it = QueuedCache().find(nativePath);
            if (it != QueuedCache().end() && it->second.bytes == queued)
                return it->second.parsed;
        }
        std::shared_ptr<const Parsed> parsed;
        if (queued->size() <= plenk::kMaxIniFileBytes)
            parsed = Index(*queued);
        std::lock_guard<std::mutex> guard(CacheLock());
        if (QueuedCache().size() >= kMaxCachedFiles && !QueuedCache().count(nativePath))
            QueuedCache().clear();
        QueuedCache()[nativePath] = QueuedEntry{queued, parsed};
        return parsed;
    }
    const std::optional<Identity> before = IdentityOf(nativePath);
    if (before) {
        std::lock_guard<std::mutex> guard(CacheLock());
        QueuedCache().erase(nativePath); // its writes are on disk now
        auto it = Cache().find(nativePath);
        if (it != Cache().end() && it->second.id == *before)
            return it->second.parsed;
    }
    std::string bytes;
    bool loaded;
    {
        std::lock_guard<std::mutex> guard(FileLock(nativePath));
        loaded = LoadBytes(nativePath, bytes, true);
    }
    // A file that cannot be used is kept as null until it changes.
    std::shared_ptr<const Parsed> parsed = loaded ? Index(std::move(bytes)) : nullptr;
    const std::optional<Identity> after = IdentityOf(nativePath);
    const auto now = static_cast<time_t>(plenk::Clock().UtcNowMs() / 1000);
    const bool settled = before && after && *before == *after && after->ctime.tv_sec + kRacyWindow < now;
    std::lock_guard<std::mutex> guard(CacheLock());
    if (settled) {
        if (Cache().size() >= kMaxCachedFiles && !Cache().count(nativePath))
            Cache().erase(Cache().begin());
        Cache()[nativePath] = CacheEntry{*after, parsed};
    } else {
        Cache().erase(nativePath);
    }
    return parsed;
}

// Looks up a value of a parsed file; nothing when the section or key is absent.
std::optional<std::wstring_view> Lookup(const Parsed* p, const wchar_t* section, const wchar_t* key)
{
    if (!p || !section || !key)
        return std::nullopt;
    const std::optional<size_t> h = p->FindSection(Trim(section));
    if (!h)
        return std::nullopt;
    const SectionKeys& keys = p->Keys(*h);
    auto it = keys.lines.find(FoldName(Trim(key)));
    if (it == keys.lines.end())
        return std::nullopt;
    return ValueOf(it->second);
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

DWORD CopyValueOrDefault(std::optional<std::wstring_view> v, const wchar_t* def, wchar_t* out, DWORD size)
{
    if (v)
        return CopyString(*v, out, size);
    // The default loses its trailing blanks, as the value would.
    std::wstring_view d = def ? std::wstring_view(def) : std::wstring_view();
    while (!d.empty() && IsBlank(d.back()))
        d.remove_suffix(1);
    return CopyString(d, out, size);
}

UINT IntValueOrDefault(std::optional<std::wstring_view> v, int def)
{
    // An absent key, or one with an empty value, gives the default.
    if (!v || v->empty())
        return static_cast<UINT>(def);
    return static_cast<UINT>(plenk::WtoiValue(*v));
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
    std::shared_ptr<const Parsed> parsed = Get(plenk::NativePath(file));
    if (section && key)
        return CopyValueOrDefault(Lookup(parsed.get(), section, key), def, out, size);
    if (!parsed)
        return CopyList({}, out, size);
    std::vector<std::wstring> items;
    auto seen = [&items](std::wstring_view name) {
        for (const auto& it : items)
            if (EqualNoCase(it, name))
                return true;
        return false;
    };
    if (!section) {
        for (const Parsed::Section& h : parsed->headers) {
            if (!h.name.empty() && !seen(h.name))
                items.emplace_back(h.name);
        }
    } else if (auto h = parsed->FindSection(Trim(section))) {
        for (const std::wstring& text : parsed->Lines(*h)) {
            std::wstring_view k = KeyOf(text);
            if (!k.empty() && !seen(k))
                items.emplace_back(k);
        }
    }
    return CopyList(items, out, size);
}

UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int def, const wchar_t* file)
{
    if (!section || !key || !file)
        return static_cast<UINT>(def);
    std::shared_ptr<const Parsed> parsed = Get(plenk::NativePath(file));
    return IntValueOrDefault(Lookup(parsed.get(), section, key), def);
}

plenk::ProfileDocument::ProfileDocument(const wchar_t* file)
{
    if (file)
        m_parsed = Get(plenk::NativePath(file));
}

DWORD plenk::ProfileDocument::GetString(const wchar_t* section, const wchar_t* key, const wchar_t* def, wchar_t* out,
                                        DWORD size) const
{
    if (!out || size == 0)
        return 0;
    return CopyValueOrDefault(Lookup(m_parsed.get(), section, key), def, out, size);
}

UINT plenk::ProfileDocument::GetInt(const wchar_t* section, const wchar_t* key, int def) const
{
    return IntValueOrDefault(Lookup(m_parsed.get(), section, key), def);
}

int plenk::WtoiValue(std::wstring_view s)
{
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
    return static_cast<int>(n);
}

DWORD GetPrivateProfileSectionW(const wchar_t* section, wchar_t* out, DWORD size, const wchar_t* file)
{
    if (!out || size == 0)
        return 0;
    return CopyList(section && file ? plenk::ReadProfileSection(section, file) : std::vector<std::wstring>(), out, size);
}

std::vector<std::wstring> plenk::ReadProfileSection(const wchar_t* section, const wchar_t* file)
{
    std::vector<std::wstring> items;
    if (!section || !file)
        return items;
    std::shared_ptr<const Parsed> parsed = Get(plenk::NativePath(file));
    if (!parsed)
        return items;
    if (auto h = parsed->FindSection(Trim(section))) {
        for (const std::wstring& line : parsed->Lines(*h)) {
            std::wstring_view text = line;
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
    return items;
}

namespace {

// The write of WritePrivateProfileStringW; wait: until it is on disk, with its outcome.
BOOL EditProfile(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file, bool wait)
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
    std::unique_lock<std::mutex> guard(FileLock(path));
    // The file as the writes queued before this one leave it.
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
    // A write whose caller waits deals with its own failure; a queued one is kept until it is
    // on disk.
    if (wait)
        plenk::QueueFileWriteOnce(path, Serialize(f));
    else
        plenk::QueueFileWrite(path, Serialize(f));
    guard.unlock();
    Forget(path);
    if (!wait)
        return TRUE;
    return plenk::WaitForFileWrites(path) ? TRUE : FALSE;
}

} // namespace

BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* file)
{
    return EditProfile(section, key, value, file, true);
}

BOOL plenk::QueueProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file)
{
    return EditProfile(section, key, value, file, false);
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
