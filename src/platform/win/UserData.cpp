/*
 * Picks the folder the program runs from and, when the installed one may not be written, keeps a
 * per-user copy of its res folder up to date. ChooseProgramFolder drives this: the marker file and
 * the folder's permissions decide whether a copy is needed, SyncUserCopy makes or updates it, and
 * UseProgramFolder publishes the result for ProgramFolder. The sync weighs the installed file, the
 * copy and the recorded hash against each other to tell a new release from a user's change. Copies
 * and merges are built beside their target and renamed over it. One mutex guards the two folder
 * texts that all threads share.
 */
#include "platform/win/UserData.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits.h>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/Debug.h"
#include "platform/win/Ini.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;

namespace plenk {

namespace {

// Not recursive: a function that holds it must not call another one here that takes it.
std::mutex g_folderLock;
std::wstring g_chosenFolder;
std::wstring g_installFolder; // stands in for the executable's folder when set

constexpr const char* kManifestName = ".plenk-copy";
constexpr const char* kTempSuffix = ".plenk-tmp";
constexpr const char* kHashTag = "fnv64:";
constexpr const char* kInstalledMarker = "installed";
constexpr const char* kDataKey = "data=";   // the marker's line naming the shipped data's folder

// What the record knows of one copied file: the content of the installed file it was taken from
// (a 64-bit FNV-1a hash of the bytes), or, in records written by earlier versions, the size and
// modification time the copy was given.
struct Stamp {
    // No file has size -1, so a stamp left at these defaults matches no real file.
    long long size = -1;
    long long mtimeNs = -1;
    bool operator==(const Stamp&) const = default;
};
// hashed tells which half counts: hash when true, stamp when false. SyncUserCopy adds hashed
// records only, so an old stamp record is replaced once its file has been settled.
struct CopyRecord {
    bool hashed = false;
    uint64_t hash = 0;
    Stamp stamp;
};

Stamp StampOf(const struct stat& st)
{
    // Seconds and nanoseconds become one number: 1700000000 s and 5 ns give 1700000000000000005,
    // which fits in 64 bits.
    return {static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// Reads fd to its end, handing every chunk to take (which answers false to stop). False when a
// read fails (errno tells why) or take stopped.
template <class Take>
bool ReadChunks(int fd, Take take)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || !take(buf, static_cast<size_t>(n)))
            return false;
    }
}

// The content hash of a file; nullopt when it cannot be read.
std::optional<uint64_t> HashOf(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Records on disk hold results of exactly this hash. With another start value or multiplier
    // they would no longer match, and SyncUserCopy would take untouched copies for changed ones.
    // An empty file yields the start value itself, so it still differs from nullopt.
    uint64_t h = 14695981039346656037ULL;
    const bool ok = ReadChunks(fd, [&h](const char* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h ^= static_cast<unsigned char>(data[i]);
            h *= 1099511628211ULL;
        }
        return true;
    });
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return h;
}

// Reads the record, one file per line, either as a tagged hash or as size and time, such as 120
// 1700000000000000005 A/b.png. A line that fits neither form is skipped, and a missing record
// gives an empty map. If a path occurs twice, the later line wins.
std::map<std::string, CopyRecord> ReadManifest(const fs::path& file)
{
    std::map<std::string, CopyRecord> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        CopyRecord r;
        size_t relStart = 0;
        if (line.rfind(kHashTag, 0) == 0) {
            const size_t tag = std::strlen(kHashTag);
            const size_t space = line.find(' ', tag);
            // One to 16 digits pass, as many as 64 bits hold, so with the digit check below stoull
            // cannot throw. In fnv64:00ab x.png the tag is 6 long and the space is at 10, which
            // leaves 4 digits with the value 171.
            if (space == std::string::npos || space == tag || space - tag > 16)
                continue;
            const std::string hex = line.substr(tag, space - tag);
            if (hex.find_first_not_of("0123456789abcdef") != std::string::npos)
                continue;
            r.hashed = true;
            r.hash = std::stoull(hex, nullptr, 16);
            relStart = space + 1;
        } else {
            std::istringstream fields(line);
            if (!(fields >> r.stamp.size >> r.stamp.mtimeNs))
                continue;
            // tellg gives -1 when the line ended with the second number, so there is no path.
            // Otherwise the path starts one past the space and runs to the end of the line, which
            // keeps spaces inside names.
            const auto pos = fields.tellg();
            if (pos < 0 || static_cast<size_t>(pos) >= line.size() || line[static_cast<size_t>(pos)] != ' ')
                continue;
            relStart = static_cast<size_t>(pos) + 1;
        }
        if (relStart >= line.size())
            continue;
        out[line.substr(relStart)] = r;
    }
    return out;
}

// The whole record goes to a temporary file that is then renamed over the old one, so an
// interrupted write leaves the former record in place. Stamp records not yet replaced are written
// back in their old form.
bool WriteManifest(const fs::path& file, const std::map<std::string, CopyRecord>& entries)
{
    const fs::path tmp = file.string() + kTempSuffix;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        char hex[17];
        for (const auto& [rel, r] : entries) {
            if (r.hashed) {
                std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(r.hash));
                out << kHashTag << hex << ' ' << rel << '\n';
            } else {
                out << r.stamp.size << ' ' << r.stamp.mtimeNs << ' ' << rel << '\n';
            }
        }
        // Buffered output may fail only at the flush, on a full disk for example, so the stream is
        // tested after it and before the rename.
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (ec)
        fs::remove(tmp, ec);
    return !ec;
}

// Copies src over dst through a temporary file beside dst; dst takes src's modification time so
// that a later start can tell an untouched copy from one the user changed.
bool CopyWithStamp(const fs::path& src, const fs::path& dst, const struct stat& srcStat, std::string* error)
{
    // Being in dst's own folder lets rename replace dst in one step; a reader sees the old file or
    // the new one, not a part.
    const fs::path tmp = dst.string() + kTempSuffix;
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = "cannot read " + src.string() + ": " + std::strerror(errno);
        return false;
    }
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        *error = "cannot write " + tmp.string() + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    // ReadChunks answers false for a failed read and a failed write alike; this flag tells the
    // error text which side it was.
    bool writeFailed = false;
    bool ok = ReadChunks(in, [&](const char* data, size_t n) {
        // write may take fewer bytes than offered: if 40000 of 65536 went out, the next round
        // sends the other 25536.
        for (size_t done = 0; done < n;) {
            const ssize_t w = ::write(out, data + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                writeFailed = true;
                return false;
            }
            done += static_cast<size_t>(w);
        }
        return true;
    });
    if (!ok)
        *error = (writeFailed ? "cannot write " + tmp.string() : "cannot read " + src.string()) + ": " +
                 std::strerror(errno);
    ::close(in);
    // The times are set after the last write, since another write would move the modification time
    // again.
    if (ok) {
        const struct timespec times[2] = {srcStat.st_atim, srcStat.st_mtim};
        ::futimens(out, times);
    }
    // Some file systems report a failed write only at close, so the rename waits for its result.
    // If ok is already false, the first error text stays.
    if (::close(out) != 0 && ok) {
        *error = "cannot write " + tmp.string() + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && ::rename(tmp.c_str(), dst.c_str()) != 0) {
        *error = "cannot replace " + dst.string() + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

// Files that both the package and the program change. The keys the program writes keep the
// user's values when a newer version is installed; every other key follows the installed file.
struct UserKeys {
    const wchar_t* section;     // a name ending in '*' stands for every section it begins
    const wchar_t* key;         // nullptr: the whole section is the user's (keys removed stay removed)
};
struct MergedFile {
    std::string_view relSuffix; // the file's path below res/, or its ending after a '/'
    std::vector<UserKeys> keys;
};

// Built at the first call and only read afterwards. MergedFileFor takes the first rule that fits,
// so a narrower rule has to stand before a wider one.
const std::vector<MergedFile>& MergedFiles()
{
    static const std::vector<MergedFile> files = {
        {"Set.ini",
         {{L"Set", L"Language"}, {L"Set", L"AutomaticallyOpenEn"}, {L"Set", L"AutomaticallyHideEn"},
          {L"Set", L"DpiPopEn"}, {L"Set", L"OverallLightControlEn"}, {L"Set", L"SavePowerSelect"},
          {L"Set", L"SleepTime"}, {L"Set", L"PDTime"}, {L"Set", L"LODHeight"},
          {L"Set", L"StraightLineCorrectEn"}, {L"Set", L"RippleCtrlEn"}, {L"Set", L"SmoothLineEn"},
          {L"Set", L"MoveWakeEn"}}},
        // Every model's copy; the one under MouseA also holds the skin choice.
        {"/Config/DeviceFeature.ini",
         {{L"RANDOM", nullptr}, {L"MacUsed", nullptr}, {L"Config", L"ResPath"},
          {L"ChipReset*", L"profile0"}, {L"ChipReset*", L"profile1"}, {L"ChipReset*", L"profile2"}}},
    };
    return files;
}

// A suffix with a leading '/' fits below any folder, as in MouseA/Config/DeviceFeature.ini. One
// without it must be the whole path: Set.ini fits, MouseA/Set.ini does not. Case counts here,
// unlike in section and key names.
const MergedFile* MergedFileFor(const std::string& rel)
{
    for (const MergedFile& f : MergedFiles()) {
        if (f.relSuffix.front() == '/' ? rel.size() > f.relSuffix.size() && rel.ends_with(f.relSuffix)
                                       : rel == f.relSuffix)
            return &f;
    }
    return nullptr;
}

bool SameName(std::wstring_view a, std::wstring_view b)
{
    // The sizes are compared first because std::equal, given only the start of b, would read past
    // a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

bool SectionMatches(std::wstring_view pattern, std::wstring_view section)
{
    // ChipReset* is cut to ChipReset and compared with as many characters of the section, so
    // ChipReset1 fits and so does ChipReset alone.
    if (!pattern.empty() && pattern.back() == L'*') {
        pattern.remove_suffix(1);
        return section.size() >= pattern.size() && SameName(section.substr(0, pattern.size()), pattern);
    }
    return SameName(pattern, section);
}

std::vector<std::wstring> ListOf(const wchar_t* section, const std::wstring& file)
{
    std::vector<wchar_t> buf(256 * 1024);
    // With a null key the profile call returns names separated by NULs: the keys of section, or
    // the sections of the file when section is null too.
    const DWORD n = GetPrivateProfileStringW(section, nullptr, L"", buf.data(), static_cast<DWORD>(buf.size()),
                                             file.c_str());
    return SplitProfileList(buf.data(), n);
}

// nullopt means that the key is absent, while a key with nothing after '=' gives an empty text;
// MergeUserKeys needs the difference to tell a removed key from an emptied one. Only the first '='
// splits, so k=a=b gives a=b.
std::optional<std::wstring> ValueIn(const std::wstring& section, const std::wstring& key, const std::wstring& file)
{
    for (const std::wstring& line : ReadProfileSection(section.c_str(), file.c_str())) {
        const size_t eq = line.find(L'=');
        if (eq != std::wstring::npos && SameName(std::wstring_view(line).substr(0, eq), key))
            return line.substr(eq + 1);
    }
    return std::nullopt;
}

// Writes into dst the installed file src with the user's keys taken from dst. dst is replaced
// only when the merged file is whole.
bool MergeUserKeys(const fs::path& src, const fs::path& dst, const struct stat& srcStat, const MergedFile& rule,
                   std::string* error)
{
    // The work file starts as the plain installed file; the user's values are then written into
    // it, while dst is only read until the rename.
    const fs::path merged = dst.string() + ".plenk-merge";
    if (!CopyWithStamp(src, merged, srcStat, error))
        return false;
    const std::wstring mine = FromUtf8(dst.string());
    const std::wstring out = FromUtf8(merged.string());
    bool ok = true;
    // The loop runs over the sections of the user's copy, so a section found only in the installed
    // file keeps its installed content, even where a rule gives the whole section to the user.
    for (const std::wstring& section : ListOf(nullptr, mine)) {
        for (const UserKeys& k : rule.keys) {
            if (!SectionMatches(k.section, section))
                continue;
            if (!k.key) {
                // Installed keys that the user's copy lacks are deleted first, by writing a null
                // value, and then the user's lines are written. With a and b installed and b and c
                // in the copy, the section ends up with b and c.
                for (const std::wstring& key : ListOf(section.c_str(), out)) {
                    if (!ValueIn(section, key, mine))
                        ok = ok && WritePrivateProfileStringW(section.c_str(), key.c_str(), nullptr, out.c_str());
                }
                for (const std::wstring& line : ReadProfileSection(section.c_str(), mine.c_str())) {
                    const size_t eq = line.find(L'=');
                    if (eq != std::wstring::npos && eq > 0)
                        ok = ok && WritePrivateProfileStringW(section.c_str(), line.substr(0, eq).c_str(),
                                                              line.substr(eq + 1).c_str(), out.c_str());
                }
            } else if (const auto value = ValueIn(section, k.key, mine)) {
                // A key missing from the user's copy never gets here and keeps the installed
                // value, so a setting new in this version arrives with its default.
                ok = ok && WritePrivateProfileStringW(section.c_str(), k.key, value->c_str(), out.c_str());
            }
        }
    }
    // After one failed write ok skips the others, and the rename is not reached.
    if (ok && ::rename(merged.c_str(), dst.c_str()) != 0) {
        *error = "cannot replace " + dst.string() + ": " + std::strerror(errno);
        ok = false;
    } else if (!ok) {
        *error = "cannot merge the user's keys of " + dst.string();
    }
    if (!ok)
        ::unlink(merged.c_str());
    return ok;
}

std::string ExecutablePath()
{
    char buf[PATH_MAX];
    // readlink adds no NUL, so the text is built from the returned length. A failure gives an
    // empty text, which InstallFolder and LauncherPath test for.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

} // namespace

// Sets the folder that InstallFolder prefers to the executable's own; an empty one lifts the
// override.
void UseInstallFolder(std::wstring_view folder)
{
    std::lock_guard lock(g_folderLock);
    g_installFolder.assign(folder);
}

std::wstring InstallFolder()
{
    {
        // The inner block releases the lock before the file system is asked. The text returned is
        // a copy made while the lock is held.
        std::lock_guard lock(g_folderLock);
        if (!g_installFolder.empty())
            return g_installFolder;
    }
    const std::string exe = ExecutablePath();
    if (exe.empty())
        return CurrentDirectory();
    return FromUtf8(fs::path(exe).parent_path().string());
}

std::wstring ChosenProgramFolder()
{
    std::lock_guard lock(g_folderLock);
    return g_chosenFolder;
}

// An empty folder withdraws the choice, and ProgramFolder then falls back to InstallFolder.
void UseProgramFolder(std::wstring_view folder)
{
    std::lock_guard lock(g_folderLock);
    g_chosenFolder.assign(folder);
}

// Only absolute values count: a relative or empty XDG_DATA_HOME is passed over for HOME, so
// HOME=/home/u gives /home/u/.local/share/plenk. If neither is usable the result is empty, and
// ChooseProgramFolder reports that there is no home folder.
std::wstring UserDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return FromUtf8((fs::path(xdg) / "plenk").string());
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return FromUtf8((fs::path(home) / ".local" / "share" / "plenk").string());
    return {};
}

bool FolderWritable(std::wstring_view folder)
{
    // Creating, renaming or removing entries in a folder needs both write and search permission,
    // hence the two bits.
    return !folder.empty() && ::access(NativePath(folder).c_str(), W_OK | X_OK) == 0;
}

// Works in two passes: over the installed files, then over the records whose files are no longer
// installed. The counters in result tell what became of the files. An error returns without
// setting ok and without writing the record. Files already copied or refreshed then equal the
// installed ones at the next start and are recorded without a second copy.
UserCopyResult SyncUserCopy(std::wstring_view installFolder, std::wstring_view userFolder)
{
    UserCopyResult result;
    const fs::path srcRoot = fs::path(NativePath(installFolder)) / "res";
    const fs::path dstRoot = fs::path(NativePath(userFolder)) / "res";
    std::error_code ec;
    if (!fs::is_directory(srcRoot, ec)) {
        result.error = "the installed resource folder " + srcRoot.string() + " is missing";
        return result;
    }
    fs::create_directories(dstRoot, ec);
    if (ec || !fs::is_directory(dstRoot)) {
        result.error = "cannot create " + dstRoot.string() + ": " + (ec ? ec.message() : "not a folder");
        return result;
    }

    const fs::path manifestFile = dstRoot / kManifestName;
    std::map<std::string, CopyRecord> manifest = ReadManifest(manifestFile);
    bool manifestChanged = false;
    std::set<std::string> seen;   // what the installed folder holds, files and folders

    fs::recursive_directory_iterator it(srcRoot, fs::directory_options::none, ec);
    if (ec) {
        result.error = "cannot read " + srcRoot.string() + ": " + ec.message();
        return result;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            result.error = "cannot read " + srcRoot.string() + ": " + ec.message();
            return result;
        }
        const fs::path& src = it->path();
        struct stat srcStat {};
        if (::lstat(src.c_str(), &srcStat) != 0)
            continue;
        // The record holds one path per line, so a name with a line break cannot be entered. The
        // record's own name is skipped because a copy of it would land on the record.
        const std::string rel = fs::relative(src, srcRoot, ec).generic_string();
        if (ec || rel.empty() || rel.find('\n') != std::string::npos || rel == kManifestName)
            continue;
        // Noted before the kind of entry is checked, so the second pass leaves alone whatever is
        // still installed under this name, even if it is no longer a regular file.
        seen.insert(rel);
        const fs::path dst = dstRoot / rel;
        // The iterator yields a folder before its contents, so the parent of dst exists by the
        // time its files are copied.
        if (S_ISDIR(srcStat.st_mode)) {
            fs::create_directories(dst, ec);
            if (ec) {
                result.error = "cannot create " + dst.string() + ": " + ec.message();
                return result;
            }
            continue;
        }
        if (!S_ISREG(srcStat.st_mode))
            continue;   // links and special files are not ours to copy

        const std::optional<uint64_t> installed = HashOf(src);
        if (!installed) {
            result.error = "cannot read " + src.string() + ": " + std::strerror(errno);
            return result;
        }
        struct stat dstStat {};
        // lstat looks at the entry itself: a link the user put there counts as present and is not
        // followed, and without a regular file's hash it stays as the user's own.
        if (::lstat(dst.c_str(), &dstStat) != 0) {
            if (errno != ENOENT) {
                result.error = "cannot look at " + dst.string() + ": " + std::strerror(errno);
                return result;
            }
            // A copy the user deleted counts as missing and comes back here.
            if (!CopyWithStamp(src, dst, srcStat, &result.error))
                return result;
            manifest[rel] = {true, *installed, {}};
            manifestChanged = true;
            ++result.copied;
            continue;
        }
        const auto known = manifest.find(rel);
        // This holds whatever the user did to the copy since, and spares reading it. The copy is
        // looked at only when the installed content differs from the recorded one.
        if (known != manifest.end() && known->second.hashed && known->second.hash == *installed) {
            ++result.kept;   // the installed file is the one the copy was taken from
            continue;
        }
        // A newer installed file (or one the record cannot tell): was the copy left as it was made?
        const std::optional<uint64_t> current = S_ISREG(dstStat.st_mode) ? HashOf(dst) : std::nullopt;
        // The 0 for a copy that could not be hashed decides nothing, since both comparisons below
        // also ask for current.
        const uint64_t currentHash = current.value_or(0);
        bool untouched = false;
        if (known != manifest.end() && current)
            untouched = known->second.hashed ? currentHash == known->second.hash
                                             : StampOf(dstStat) == known->second.stamp;
        // A copy the settings reader would not take whole (unreadable, too large) is never merged:
        // its keys would read as missing and the user's values be lost.
        const MergedFile* merge = current && static_cast<uint64_t>(dstStat.st_size) <= kMaxIniFileBytes
                                      ? MergedFileFor(rel)
                                      : nullptr;
        // The order matters. Say the record holds content A and the installed file is now B: a
        // copy with B is right already and only gets recorded, a copy still at A is replaced, and
        // any other content is merged if a rule fits, else left alone.
        if (current && currentHash == *installed) {
            ++result.kept;
        } else if (untouched) {
            if (!CopyWithStamp(src, dst, srcStat, &result.error))
                return result;
            ++result.refreshed;
        } else if (merge) {
            if (!MergeUserKeys(src, dst, srcStat, *merge, &result.error))
                return result;
            ++result.merged;
        } else {
            ++result.kept;   // the user's own file
            // Skips the update below, so an existing record still names the content the copy came
            // from. If the user puts that content back, the next start finds an untouched copy and
            // refreshes it.
            continue;
        }
        // The hash stored is the installed file's, even after a merge, when the copy's own content
        // may differ. The next start therefore keeps the merged copy at the first test, and the
        // user's keys are merged again only when another version is installed.
        manifest[rel] = {true, *installed, {}};
        manifestChanged = true;
    }
    // Files an earlier version shipped and this one no longer has: a copy the user never changed
    // goes (with the folders it leaves empty), a changed one stays as the user's own file. Either
    // way the record forgets it.
    for (auto entry = manifest.begin(); entry != manifest.end();) {
        // A reference into the map entry: it dies with the erase below and must not be used after
        // it.
        const std::string& rel = entry->first;
        if (seen.count(rel)) {
            ++entry;
            continue;
        }
        const fs::path dst = dstRoot / rel;
        struct stat dstStat {};
        // If the copy is gone, or something other than a regular file took its place, nothing is
        // deleted and only the record is dropped.
        if (::lstat(dst.c_str(), &dstStat) == 0 && S_ISREG(dstStat.st_mode)) {
            const std::optional<uint64_t> current = HashOf(dst);
            const bool untouched = current && (entry->second.hashed ? *current == entry->second.hash
                                                                    : StampOf(dstStat) == entry->second.stamp);
            if (untouched) {
                // A copy that vanished after lstat still counts as removed. Any other failure ends
                // the sync with the old record on disk, so the next start tries again.
                if (::unlink(dst.c_str()) != 0 && errno != ENOENT) {
                    result.error = "cannot remove " + dst.string() + ": " + std::strerror(errno);
                    return result;
                }
                ++result.removed;
                // rmdir only takes empty folders: one that still holds anything stays.
                for (fs::path dir = dst.parent_path(); dir != dstRoot && dir.native().size() > dstRoot.native().size();
                     dir = dir.parent_path()) {
                    // For A/b/c.png this tries A/b, then A; the loop's conditions end it before
                    // dstRoot itself.
                    if (::rmdir(dir.c_str()) != 0)
                        break;
                }
            } else {
                ++result.kept;
            }
        }
        entry = manifest.erase(entry);
        manifestChanged = true;
    }
    // Written last, when the files it describes are in place; a start that changed no record
    // leaves it alone.
    if (manifestChanged && !WriteManifest(manifestFile, manifest)) {
        result.error = "cannot write " + manifestFile.string();
        return result;
    }
    result.ok = true;
    return result;
}

// The first data= line of the marker decides. In /usr/lib/plenk the line data=../../share/plenk
// gives /usr/share/plenk, while an absolute path replaces the program folder altogether. Without a
// marker, such a line or a value after it, the answer is installFolder itself.
std::wstring InstalledDataFolder(std::wstring_view installFolder)
{
    const fs::path program(NativePath(installFolder));
    std::ifstream marker(program / kInstalledMarker);
    std::string line;
    while (std::getline(marker, line)) {
        // getline cuts at the line feed only, so a marker with CRLF line ends would otherwise
        // leave a '\r' in the folder name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(kDataKey, 0) != 0)
            continue;
        const std::string folder = line.substr(std::strlen(kDataKey));
        if (folder.empty())
            break;
        return FromUtf8((program / folder).lexically_normal().string());
    }
    return std::wstring(installFolder);
}

// A writable folder without the marker is used as it is; otherwise the per-user copy is synced and
// used. If that fails, error and unwritable are set, and folder still names a place to read the
// shipped files from.
ProgramFolderChoice ChooseProgramFolder()
{
    ProgramFolderChoice choice;
    const std::wstring install = InstallFolder();
    choice.folder = install;
    // An installed program folder is never written, whoever runs the program (root too).
    std::error_code ec;
    const bool installed = fs::exists(fs::path(NativePath(install)) / kInstalledMarker, ec);
    if (!installed && FolderWritable(install)) {
        UseProgramFolder({});
        return choice;
    }
    const std::wstring data = installed ? InstalledDataFolder(install) : install;
    if (data != install) {
        // Without a per-user copy the program reads the shipped files where they lie.
        choice.folder = data;
        // Set before the copy is tried, so that both error returns below leave the shipped data in
        // use.
        UseProgramFolder(data);
    }
    const std::wstring user = UserDataFolder();
    if (user.empty()) {
        choice.error = "the program folder " + ToUtf8(install) +
                       " cannot be written and there is no home folder for a per-user copy";
        choice.unwritable = install;
        return choice;
    }
    const UserCopyResult copy = SyncUserCopy(data, user);
    if (!copy.ok) {
        choice.error = "the per-user copy in " + ToUtf8(user) + " cannot be prepared: " + copy.error;
        choice.unwritable = user;
        return choice;
    }
    DebugPrintf("program folder: per-user copy %s (%d copied, %d refreshed, %d merged, %d kept, %d removed)\n",
                ToUtf8(user).c_str(), copy.copied, copy.refreshed, copy.merged, copy.kept, copy.removed);
    choice.folder = user;
    choice.perUser = true;
    UseProgramFolder(user);
    return choice;
}

// Prefers the entry in the bin folder three parents up: /usr/lib/plenk/plenk leads to
// /usr/bin/plenk. If that does not resolve to the running executable, the executable's own path is
// returned, and an empty text when even that cannot be read.
std::wstring LauncherPath()
{
    const std::string exe = ExecutablePath();
    if (exe.empty())
        return {};
    const fs::path exePath(exe);
    const fs::path candidate = (exePath.parent_path().parent_path().parent_path() / "bin" / exePath.filename())
                                   .lexically_normal();
    std::error_code ec;
    const fs::path resolved = fs::canonical(candidate, ec);
    // Both paths are compared with links resolved, so another program of the same name in bin is
    // not taken. The second canonical call sets ec anew, hence the second test. The unresolved
    // candidate is returned, which keeps the path in bin.
    if (!ec && resolved == fs::canonical(exePath, ec) && !ec)
        return FromUtf8(candidate.string());
    return FromUtf8(exe);
}

} // namespace plenk
