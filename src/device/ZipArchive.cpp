/*
 * Reads zip archives through minizip, undoing encryption and deflate itself, and delivers entries
 * as files below a root folder or as strings in memory. OpenZip builds the state that the
 * operations on a handle share, and CloseZip frees it. Extraction runs from ZipGetItem, which
 * describes and caches an entry, through ReadEntryInto and ExtractOpenEntry into a sink that
 * writes a PendingFile or appends to a string. An archive has one minizip cursor and one read
 * buffer, so calls on the same handle must not overlap.
 */
#include "device/ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <minizip/unzip.h>
#include <zlib.h>

#include "platform/win/Files.h"
#include "platform/win/Ini.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

// One value shared by all handles; the next archive operation overwrites it, so it has to be read
// straight after the call it belongs to.
int g_ZipStatus = ZipOk;

namespace {

constexpr int kArchiveKindRead = 1;
// Longest path, in wide characters, that is created below a root: one less than the 260 of
// kZipNameChars.
constexpr size_t kMaxComposedPath = 259;
constexpr size_t kEncryptionHeaderSize = 12;

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

} // namespace

// Has no destructor that closes zip, so whoever destroys an archive must call unzClose first.
struct ZipArchive {
    unzFile zip = nullptr;
    int openEntry = -1;         // entry open for reading, -1 when none
    ZipEntryInfo cached;        // information of the last ZipGetItem
    // Index that cached describes, -1 while nothing is cached. The archive is only read, so a
    // cached description stays valid until the handle is closed.
    int cachedIndex = -1;
    std::string password;
    std::unique_ptr<unsigned char[]> buffer; // read buffer, allocated at the first extraction
    std::wstring root;          // always ends with a separator

    // Bookkeeping that minizip does not hand out directly.
    int entryCount = 0;
    // Must match minizip's own cursor at all times. PositionOn is the one place that moves both
    // after opening; a direct unzGoTo call elsewhere would make later reads hit the wrong entry.
    int position = 0;           // entry minizip is positioned on

    void CloseEntry()
    {
        // The check makes repeated calls harmless, so each operation can start by closing whatever
        // is still open.
        if (openEntry != -1) {
            unzCloseCurrentFile(zip);
            openEntry = -1;
        }
    }
};

namespace {

int SetStatus(int status)
{
    g_ZipStatus = status;
    return status;
}

// The handle check every operation starts with.
int CheckHandle(const ZipHandle* handle)
{
    if (!handle)
        return ZipBadArgs;
    if (handle->kind != kArchiveKindRead || !handle->archive)
        return ZipWrongMode;
    return ZipOk;
}

// An empty folder becomes ".\", the current directory. Callers join root and entry name by plain
// concatenation, which works only because the result ends with a separator.
std::wstring WithTrailingSeparator(std::wstring folder)
{
    if (folder.empty())
        folder = L".";
    if (folder.size() > static_cast<size_t>(kZipNameChars))
        folder.resize(kZipNameChars);
    if (folder.empty() || !IsSep(folder.back())) {
        if (folder.size() >= static_cast<size_t>(kZipNameChars))
            folder.back() = L'\\';
        else
            folder += L'\\';
    }
    return folder;
}

// Moves minizip onto entry index: back to the first entry when it is past it, then forward.
bool PositionOn(ZipArchive& a, int index)
{
    // The cursor only steps forward, so going from entry 5 to entry 3 means a rewind and three
    // steps. Reading entries in ascending order avoids the rewinds. When a step fails, position
    // still names the last entry reached.
    if (a.position > index) {
        if (unzGoToFirstFile(a.zip) != UNZ_OK)
            return false;
        a.position = 0;
    }
    while (a.position < index) {
        if (unzGoToNextFile(a.zip) != UNZ_OK)
            return false;
        ++a.position;
    }
    return true;
}

// DOS date and time, taken as local time, as a UTC FILETIME.
FILETIME DosTimeToFileTime(uint32_t dosDate)
{
    // The date is in the high 16 bits and the time in the low 16. Seconds are stored halved: time
    // 0x6C2A splits into 13, 33 and 10, which is 13:33:20.
    unsigned date = dosDate >> 16;
    unsigned time = dosDate & 0xFFFF;
    std::tm tm {};
    tm.tm_year = static_cast<int>(1980 + ((date >> 9) & 0x7F)) - 1900;
    tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(2 * (time & 0x1F));
    // Lets mktime decide whether daylight saving time applied at that moment. A time it cannot
    // convert falls back to second 0 of the Unix epoch.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        t = 0;
    return plenk::FileTimeFromUnixSeconds(static_cast<int64_t>(t));
}

// Chooses the reading of the external attributes by the host system that made the entry. The four
// hosts listed use DOS attribute bits in the low byte; for the others the Unix mode is taken from
// the high 16 bits.
uint32_t MapAttributes(uint32_t external, unsigned host)
{
    bool readOnly, hidden = false, system = false, directory, archive = true;
    if (host == 0 || host == 7 || host == 11 || host == 14) {
        readOnly = external & 0x01;
        hidden = external & 0x02;
        system = external & 0x04;
        directory = external & 0x10;
        archive = external & 0x20;
    } else {
        // The Unix directory type 0x4000 and the owner's write bit 0x80, both shifted up by 16.
        // Mode 0100644 is 0x81A4, so the field 0x81A40000 gives a writable file that is not a
        // directory.
        directory = external & 0x40000000u;
        readOnly = !(external & 0x00800000u);
    }
    uint32_t a = 0;
    if (directory)
        a |= FILE_ATTRIBUTE_DIRECTORY;
    if (archive)
        a |= FILE_ATTRIBUTE_ARCHIVE;
    if (hidden)
        a |= FILE_ATTRIBUTE_HIDDEN;
    if (readOnly)
        a |= FILE_ATTRIBUTE_READONLY;
    if (system)
        a |= FILE_ATTRIBUTE_SYSTEM;
    return a;
}

uint32_t ReadLe32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The "UT" block of the local extra field: modification, access and creation times as present.
void ApplyExtendedTimes(const std::vector<unsigned char>& extra, ZipEntryInfo& info)
{
    size_t size = extra.size();
    size_t pos = 0;
    // Needs the four header bytes and at least one data byte, so the flags byte read below is
    // inside the buffer.
    while (pos + 4 < size) {
        unsigned id0 = extra[pos], id1 = extra[pos + 1];
        size_t dataSize = static_cast<size_t>(extra[pos + 2]) | (static_cast<size_t>(extra[pos + 3]) << 8);
        if (id0 == 'U' && id1 == 'T') {
            unsigned flags = extra[pos + 4];
            size_t p = pos + 5;
            // The order of the slots is the order of the flag bits and of the stored times. With
            // flags 5, the first four bytes are the modification time and the next four the
            // creation time; access time takes no space and keeps its DOS value.
            FILETIME* slots[3] = {&info.modificationTime, &info.accessTime, &info.creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                if (!(flags & (1u << bit)))
                    continue;
                // A local block cut short ends the reading; times not reached keep what the caller
                // set before.
                if (p + 4 > size)
                    break;
                int32_t seconds = static_cast<int32_t>(ReadLe32(&extra[p]));
                *slots[bit] = plenk::FileTimeFromUnixSeconds(seconds);
                p += 4;
            }
            return;
        }
        // Skips a block of another kind: its 4-byte header plus its data. A length that runs past
        // the end simply ends the loop.
        pos += 4 + dataSize;
    }
}

// The traditional zip encryption (the PKWARE stream cipher).
class ZipCipher {
public:
    explicit ZipCipher(const std::string& password) : m_crc(get_crc_table())
    {
        // Feeding the password through Update sets the starting keys, so each entry needs a fresh
        // cipher.
        for (unsigned char c : password)
            Update(c);
    }

    unsigned char Decrypt(unsigned char c)
    {
        // temp has at most 16 bits, so the product below fits in 32 bits without overflow.
        unsigned temp = (m_keys[2] & 0xFFFF) | 2;
        unsigned char plain = static_cast<unsigned char>(c ^ (((temp * (temp ^ 1)) >> 8) & 0xFF));
        // The keys advance on the plain byte, not the encrypted one. Bytes must therefore be
        // decrypted once each and in stream order; skipping or repeating one spoils everything
        // after it.
        Update(plain);
        return plain;
    }

private:
    uint32_t Crc(uint32_t crc, unsigned char c) const
    {
        return static_cast<uint32_t>(m_crc[(crc ^ c) & 0xFF]) ^ (crc >> 8);
    }
    void Update(unsigned char c)
    {
        // The order matters: the second key uses the new first key, and the third uses the top
        // byte of the new second key.
        m_keys[0] = Crc(m_keys[0], c);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
        m_keys[2] = Crc(m_keys[2], static_cast<unsigned char>(m_keys[1] >> 24));
    }

    const z_crc_t* m_crc;
    uint32_t m_keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// A temporary output file beside the target; removed unless committed.
class PendingFile {
public:
    explicit PendingFile(const std::string& target) : m_target(target)
    {
        size_t slash = target.rfind('/');
        // The temporary file goes into the target's own folder so that the later rename stays
        // within one file system, where it replaces the target in one step. The leading dot hides
        // it from ordinary listings.
        std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
        m_temp = dir + "." + file + ".part.XXXXXX";
        m_fd = plenk::CreateTemporaryFile(m_temp);
        m_created = m_fd >= 0;
    }
    ~PendingFile()
    {
        const int saved = errno; // the caller reports why the file could not be made
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_created && !m_committed)
            ::unlink(m_temp.c_str());
        if (m_created)
            plenk::ForgetTemporaryFile(m_temp);
        errno = saved;
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    bool Write(const unsigned char* data, size_t size)
    {
        // write may take only part of the data, so the loop goes on with the rest, and it retries
        // when a signal interrupts the call.
        while (size > 0) {
            ssize_t w = ::write(m_fd, data, size);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data += w;
            size -= static_cast<size_t>(w);
        }
        return true;
    }

    // Gives the file its mode and times, then renames it over the target.
    bool Commit(const ZipEntryInfo& info)
    {
        // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
        // umask of 022 an ordinary file gets mode 0644 and a read-only one 0444.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode_t mode = (info.attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        ::fchmod(m_fd, mode & ~mask);
        struct timespec times[2];
        const FILETIME* sources[2] = {&info.accessTime, &info.modificationTime};
        for (int i = 0; i < 2; ++i) {
            int64_t rest = 0;
            times[i].tv_sec = static_cast<time_t>(plenk::UnixSecondsFromFileTime(*sources[i], &rest));
            // FILETIME counts in units of 100 ns, hence the factor to reach nanoseconds.
            times[i].tv_nsec = static_cast<long>(rest * 100);
        }
        ::futimens(m_fd, times);
        // No flush to the disk: the catalogue is unpacked again at every start, so a file that
        // a crash loses is made again, and a flush per entry makes a large archive crawl.
        bool ok = ::close(m_fd) == 0;
        // Cleared even when close reports an error, so that the destructor does not close the
        // descriptor a second time.
        m_fd = -1;
        // A failed close can mean lost data, so the rename is then left out and the old target
        // stays. m_committed remains false and the destructor removes the temporary file.
        if (ok && ::rename(m_temp.c_str(), m_target.c_str()) == 0)
            m_committed = true;
        return m_committed;
    }

private:
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    bool m_created = false;
    bool m_committed = false;
};

// Where an entry's data goes: a file or memory. False when it cannot take more.
using EntrySink = std::function<bool(const unsigned char* data, size_t size)>;

// Reads, decrypts, inflates and verifies the open entry into out. Returns the status.
int ExtractOpenEntry(ZipArchive& a, const unz_file_info64& fi, int method, const EntrySink& out)
{
    const bool encrypted = fi.flag & 1;
    // The twelfth byte of the decrypted header must equal this value. It is the top byte of the
    // CRC, or, when flag bit 3 says that the CRC was written after the data, the high byte of the
    // DOS time: 0x6C for time 0x6C2A.
    const unsigned char checkByte =
        (fi.flag & 8) ? static_cast<unsigned char>((fi.dosDate >> 8) & 0xFF) : static_cast<unsigned char>(fi.crc >> 24);
    ZipCipher cipher(a.password);
    // Starting at the full header size makes a plain entry pass the header steps below untouched.
    size_t headerSeen = encrypted ? 0 : kEncryptionHeaderSize;
    const uint64_t expectedSize = fi.uncompressed_size;

    z_stream zs {};
    bool inflating = method == Z_DEFLATED;
    // Negative window bits select raw deflate data, which is how zip stores it, without the zlib
    // header and trailer.
    if (inflating && inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return ZipInflateFailed;
    // Frees the zlib state on each of the many return paths below.
    struct InflateEnd {
        z_stream* zs;
        bool active;
        ~InflateEnd() { if (active) inflateEnd(zs); }
    } inflateEndGuard {&zs, inflating};
    bool streamEnded = false;

    unsigned char* buf = a.buffer.get();
    std::vector<unsigned char> outBuf(kZipReadChunk);
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t written = 0;

    auto emit = [&](const unsigned char* data, size_t size) -> int {
        if (size == 0)
            return ZipOk;
        // Counted before the data is passed on, so the sink does not receive a block that takes
        // the total past the directory's size.
        written += size;
        if (written > expectedSize)
            return ZipInflateFailed; // more data than the directory promised
        crc = crc32(crc, data, static_cast<uInt>(size));
        return out(data, size) ? ZipOk : ZipWriteFailed;
    };

    // Inflates what zs holds; returns when more input is needed or the stream has ended.
    auto pump = [&]() -> int {
        for (;;) {
            zs.next_out = outBuf.data();
            zs.avail_out = static_cast<uInt>(outBuf.size());
            int zr = inflate(&zs, Z_NO_FLUSH);
            if (zr == Z_STREAM_END)
                streamEnded = true;
            else if (zr != Z_OK && zr != Z_BUF_ERROR)
                return ZipInflateFailed;
            size_t produced = outBuf.size() - zs.avail_out;
            int st = emit(outBuf.data(), produced);
            if (st != ZipOk)
                return st;
            // Input used up is not enough to stop: a full output buffer may mean that the decoder
            // still holds data. Only spare room in the buffer shows that it has nothing more to
            // give.
            if (streamEnded || (zs.avail_in == 0 && zs.avail_out != 0))
                return ZipOk;
            // Without progress and with input left over, another round would change nothing, so
            // the loop ends here instead of spinning.
            if (zr == Z_BUF_ERROR && produced == 0)
                return zs.avail_in == 0 ? ZipOk : ZipInflateFailed;
        }
    };

    for (;;) {
        int n = unzReadCurrentFile(a.zip, buf, kZipReadChunk);
        if (n < 0)
            return ZipInflateFailed;
        if (n == 0) {
            // The end of the entry.
            if (headerSeen < kEncryptionHeaderSize)
                return ZipInflateFailed;
            if (inflating && !streamEnded) {
                zs.next_in = nullptr;
                zs.avail_in = 0;
                int st = pump(); // output the decoder may still hold
                if (st != ZipOk)
                    return st;
                if (!streamEnded)
                    return ZipInflateFailed;
            }
            // The sink has already received the data by now, so callers must discard it when the
            // size or CRC check fails.
            if (written != expectedSize || crc != fi.crc)
                return ZipInflateFailed;
            return ZipOk;
        }
        size_t start = 0;
        size_t count = static_cast<size_t>(n);
        if (encrypted) {
            // The whole block is decrypted, the header included, because the header bytes also
            // advance the keys needed for the data.
            for (size_t i = 0; i < count; ++i)
                buf[i] = cipher.Decrypt(buf[i]);
        }
        if (headerSeen < kEncryptionHeaderSize) {
            // Handles a header spread over several reads. Normally the first read holds it all: of
            // 16384 bytes, 12 are taken and 16372 go on as data.
            size_t take = std::min(kEncryptionHeaderSize - headerSeen, count);
            headerSeen += take;
            start = take;
            // One byte lets about one wrong password in 256 through; inflating or the final CRC
            // check is then expected to fail instead.
            if (headerSeen == kEncryptionHeaderSize && buf[take - 1] != checkByte)
                return ZipWrongPassword;
        }
        if (start == count)
            continue;
        if (!inflating) {
            int st = emit(buf + start, count - start);
            if (st != ZipOk)
                return st;
            continue;
        }
        if (streamEnded)
            continue; // bytes past the end of the deflate stream are ignored
        zs.next_in = buf + start;
        zs.avail_in = static_cast<uInt>(count - start);
        int st = pump();
        if (st != ZipOk)
            return st;
    }
}

// A drive prefix counts as absolute even without a separator after it, as in "C:a.txt".
bool IsAbsoluteName(const std::wstring& name)
{
    return (!name.empty() && IsSep(name[0])) || (name.size() >= 2 && name[1] == L':');
}

} // namespace

namespace plenk {

// Works in place on a terminated string; text is only removed, so the result fits the same buffer.
// Each removal can expose another prefix, so the checks start over until none applies.
// "C:\a\..\b.txt" becomes "\a\..\b.txt", then "a\..\b.txt", then "b.txt".
void SanitizeZipEntryName(wchar_t* name)
{
    std::wstring s(name);
    static const wchar_t* const kInner[] = {L"\\..\\", L"\\../", L"/../", L"/..\\"};
    for (;;) {
        if (s.size() >= 2 && s[1] == L':') {
            s.erase(0, 2);
            continue;
        }
        if (!s.empty() && IsSep(s[0])) {
            s.erase(0, 1);
            continue;
        }
        bool cut = false;
        for (const wchar_t* seq : kInner) {
            size_t at = s.find(seq);
            if (at != std::wstring::npos) {
                // Each sequence is four characters long, so this drops everything up to and
                // including its closing separator.
                s.erase(0, at + 4);
                cut = true;
                break;
            }
        }
        if (cut)
            continue;
        if (s.size() >= 3 && s[0] == L'.' && s[1] == L'.' && IsSep(s[2])) {
            s.erase(0, 3);
            continue;
        }
        break;
    }
    std::wmemcpy(name, s.c_str(), s.size() + 1);
}

bool IsSafeZipEntryName(const wchar_t* name)
{
    if (!name)
        return false;
    std::wstring s(name);
    if (IsAbsoluteName(s))
        return false;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = start;
        while (end < s.size() && !IsSep(s[end]))
            ++end;
        // Compares whole path steps: "a\.." is refused, while "a..b" and "..." pass.
        if (s.compare(start, end - start, L"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::string ReadArchivePassword(const wchar_t* archivePath)
{
    std::wstring path(archivePath ? archivePath : L"");
    // Keeps the separator with the folder, so "data\x.zip" leads to "data\Catalog.ini".
    size_t sep = path.find_last_of(L"\\/");
    std::wstring ini = (sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1)) + L"Catalog.ini";
    wchar_t buf[MAX_PATH] = {};
    GetPrivateProfileStringW(L"Archive", L"Password", L"", buf, MAX_PATH, ini.c_str());
    return ToUtf8(buf);
}

} // namespace plenk

// The caller owns the handle and must give it to CloseZip. A null result always comes with
// ZipNoFile in g_ZipStatus, whichever step failed.
ZipHandle* OpenZip(const wchar_t* path)
{
    if (!path) {
        SetStatus(ZipNoFile);
        return nullptr;
    }
    auto archive = std::make_unique<ZipArchive>();
    archive->password = plenk::ReadArchivePassword(path);
    archive->root = WithTrailingSeparator(plenk::CurrentDirectory());

    std::string native = plenk::NativePath(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kZipMaxArchiveBytes) {
        SetStatus(ZipNoFile);
        return nullptr;
    }
    archive->zip = unzOpen64(native.c_str());
    if (!archive->zip) {
        SetStatus(ZipNoFile);
        return nullptr;
    }
    unz_global_info64 gi {};
    // Entry indexes are int, so an archive with more entries than an int can count is refused.
    // minizip's handle is closed by hand because the unique_ptr frees only the ZipArchive.
    if (unzGetGlobalInfo64(archive->zip, &gi) != UNZ_OK || gi.number_entry > 0x7FFFFFFF) {
        unzClose(archive->zip);
        SetStatus(ZipNoFile);
        return nullptr;
    }
    archive->entryCount = static_cast<int>(gi.number_entry);
    archive->position = 0;

    auto* handle = new ZipHandle;
    handle->kind = kArchiveKindRead;
    handle->archive = archive.release();
    SetStatus(ZipOk);
    return handle;
}

int ZipSetRootFolder(ZipHandle* handle, const wchar_t* folder)
{
    int st = CheckHandle(handle);
    if (st != ZipOk)
        return SetStatus(st);
    handle->archive->root = WithTrailingSeparator(folder ? folder : L"");
    return SetStatus(ZipOk);
}

int ZipGetItem(ZipHandle* handle, int index, ZipEntryInfo* info)
{
    int st = CheckHandle(handle);
    if (st != ZipOk)
        return SetStatus(st);
    ZipArchive& a = *handle->archive;
    if (!info || index < -1 || index >= a.entryCount)
        return SetStatus(ZipBadArgs);
    a.CloseEntry();

    // Without the test for -1, asking for the entry count before anything is cached would match
    // the initial cachedIndex and return an empty description.
    if (index == a.cachedIndex && index != -1) {
        *info = a.cached;
        return SetStatus(ZipOk);
    }
    if (index == -1) {
        *info = ZipEntryInfo {};
        info->index = a.entryCount;
        return SetStatus(ZipOk);
    }
    if (!PositionOn(a, index))
        return SetStatus(ZipCorrupt);

    unz_file_info64 fi {};
    // Zero-filled and read with one character less than its size, so the name is terminated even
    // when it is cut.
    char rawName[kZipNameChars] = {};
    if (unzGetCurrentFileInfo64(a.zip, &fi, rawName, kZipNameChars - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
        return SetStatus(ZipCorrupt);

    // Opening the entry checks its local header against the central directory.
    if (unzOpenCurrentFile2(a.zip, nullptr, nullptr, 1) != UNZ_OK)
        return SetStatus(ZipCorrupt);
    a.openEntry = index;
    // The first call only asks for the length, the second reads the data. Both need the entry to
    // be open, which is why it is closed only afterwards.
    int extraSize = unzGetLocalExtrafield(a.zip, nullptr, 0);
    std::vector<unsigned char> extra(extraSize > 0 ? static_cast<size_t>(extraSize) : 0);
    if (extraSize < 0 ||
        (extraSize > 0 && unzGetLocalExtrafield(a.zip, extra.data(), static_cast<unsigned>(extraSize)) != extraSize)) {
        a.CloseEntry();
        return SetStatus(ZipReadFailed);
    }
    a.CloseEntry();

    ZipEntryInfo out;
    out.index = index;
    std::wstring wide = plenk::FromUtf8(rawName);
    if (wide.size() > static_cast<size_t>(kZipNameChars - 1))
        wide.resize(kZipNameChars - 1);
    std::wmemcpy(out.name, wide.c_str(), wide.size() + 1);
    plenk::SanitizeZipEntryName(out.name);

    out.attributes = MapAttributes(static_cast<uint32_t>(fi.external_fa), static_cast<unsigned>((fi.version >> 8) & 0xFF));
    FILETIME dos = DosTimeToFileTime(static_cast<uint32_t>(fi.dosDate));
    // The DOS time fills all three fields first; the extended times, which are finer, then replace
    // those that are present.
    out.accessTime = out.creationTime = out.modificationTime = dos;
    ApplyExtendedTimes(extra, out);
    out.compressedSize = static_cast<int32_t>(fi.compressed_size);
    out.uncompressedSize = static_cast<int32_t>(fi.uncompressed_size);

    // Stored only after every step has succeeded, so a failed read leaves the earlier cached entry
    // intact.
    a.cached = out;
    a.cachedIndex = index;
    *info = out;
    return SetStatus(ZipOk);
}

namespace {

// Opens entry index for reading and passes its verified data to out; the entry is closed again.
int ReadEntryInto(ZipArchive& a, int index, const EntrySink& out)
{
    if (!PositionOn(a, index))
        return ZipCorrupt;
    unz_file_info64 fi {};
    if (unzGetCurrentFileInfo64(a.zip, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return ZipCorrupt;
    int method = 0;
    // The last argument asks for raw bytes: minizip neither decrypts nor inflates, since
    // ExtractOpenEntry does both.
    if (unzOpenCurrentFile2(a.zip, &method, nullptr, 1) != UNZ_OK)
        return ZipCorrupt;
    a.openEntry = index;
    if (!a.buffer)
        a.buffer = std::make_unique<unsigned char[]>(kZipReadChunk);
    // Only stored (0) and deflated entries can be read; another method fails without any data
    // being read.
    const int st = method != 0 && method != Z_DEFLATED ? ZipInflateFailed : ExtractOpenEntry(a, fi, method, out);
    a.CloseEntry();
    return st;
}

} // namespace

int ZipUnzipItem(ZipHandle* handle, int index, const wchar_t* name)
{
    int st = CheckHandle(handle);
    if (st != ZipOk)
        return SetStatus(st);
    ZipArchive& a = *handle->archive;
    a.CloseEntry();
    if (index < 0 || index >= a.entryCount || !name)
        return SetStatus(ZipBadArgs);
    if (!PositionOn(a, index))
        return SetStatus(ZipCorrupt);
    ZipEntryInfo info;
    // ZipGetItem may answer from its cache without moving the cursor, so ReadEntryInto positions
    // it again for itself.
    st = ZipGetItem(handle, index, &info);
    if (st != ZipOk)
        return SetStatus(st);

    // Nothing may land outside the root folder: absolute names and ".." steps are refused.
    std::wstring wname(name);
    if (!plenk::IsSafeZipEntryName(name))
        return SetStatus(ZipBadArgs);

    // The folder decision comes from the entry's attributes, not from the form of the name. A
    // folder has no data to extract, so its directories are made and the work is done.
    if (info.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        ZipEnsureDirectory(a.root.c_str(), wname.c_str());
        return SetStatus(ZipOk);
    }

    size_t sep = wname.find_last_of(L"\\/");
    std::wstring dirPart = sep == std::wstring::npos ? std::wstring() : wname.substr(0, sep + 1);
    std::wstring filePart = sep == std::wstring::npos ? wname : wname.substr(sep + 1);
    std::wstring target = a.root + dirPart + filePart;
    // A file entry whose given name ends with a separator has no file part and is refused here,
    // before any directory is made.
    if (target.size() > kMaxComposedPath || filePart.empty())
        return SetStatus(ZipNoFile);
    ZipEnsureDirectory(a.root.c_str(), dirPart.c_str());

    PendingFile out(plenk::NativePath(target));
    if (!out.IsOpen())
        return SetStatus(ZipNoFile);

    st = ReadEntryInto(a, index, [&out](const unsigned char* data, size_t size) { return out.Write(data, size); });
    // Commit runs only for verified data. On any other status the PendingFile goes out of scope
    // uncommitted and an existing target keeps its content.
    if (st == ZipOk && !out.Commit(info))
        st = ZipNoFile;
    return SetStatus(st);
}

int ZipReadItem(ZipHandle* handle, int index, std::string& out, int64_t maxBytes)
{
    out.clear();
    int st = CheckHandle(handle);
    if (st != ZipOk)
        return SetStatus(st);
    ZipArchive& a = *handle->archive;
    a.CloseEntry();
    if (index < 0 || index >= a.entryCount)
        return SetStatus(ZipBadArgs);
    ZipEntryInfo info;
    st = ZipGetItem(handle, index, &info);
    if (st != ZipOk)
        return SetStatus(st);
    // The size field is a signed 32-bit value: 3000000000 bytes shows up as -1294967296 and is
    // refused by the negative check, ahead of the cast for reserve.
    if ((info.attributes & FILE_ATTRIBUTE_DIRECTORY) || info.uncompressedSize < 0 || info.uncompressedSize > maxBytes)
        return SetStatus(ZipBadArgs);
    out.reserve(static_cast<size_t>(info.uncompressedSize));
    // The entry's size in the directory is checked as it is read: nothing beyond it is kept.
    st = ReadEntryInto(a, index, [&out](const unsigned char* data, size_t size) {
        out.append(reinterpret_cast<const char*>(data), size);
        return true;
    });
    // Blocks are appended before the CRC of the whole entry is known, so a failure at the end must
    // also drop what was collected.
    if (st != ZipOk)
        out.clear();
    return SetStatus(st);
}

// Results of mkdir are not reported; a missing directory shows later, when the output file cannot
// be created. The root itself gets a single mkdir, so its parent must exist.
void ZipEnsureDirectory(const wchar_t* root, const wchar_t* dir)
{
    std::wstring r = root ? root : L"";
    if (root && !r.empty() && !plenk::DirectoryExists(r))
        ::mkdir(plenk::NativePath(r).c_str(), 0777);
    std::wstring d = dir ? dir : L"";
    if (d.empty())
        return;
    // The outer levels first.
    size_t last = d.find_last_of(L"\\/");
    // For "a\b\c" this recurses with "a\b" and then "a", so each parent exists before its child is
    // made. The test for last > 0 ends the recursion at a leading separator.
    if (last != std::wstring::npos && last > 0)
        ZipEnsureDirectory(root, d.substr(0, last).c_str());
    std::wstring full = r + d;
    if (full.size() > kMaxComposedPath)
        return;
    if (!plenk::DirectoryExists(full))
        ::mkdir(plenk::NativePath(full).c_str(), 0777);
}

int CloseZip(ZipHandle* handle)
{
    int st = CheckHandle(handle);
    if (st != ZipOk)
        return SetStatus(st);
    ZipArchive* a = handle->archive;
    // The entry is closed before the archive it belongs to, and minizip's handle before the object
    // that holds it. Afterwards the caller's pointer is dangling and must not be used again.
    a->CloseEntry();
    unzClose(a->zip);
    delete a;
    delete handle;
    return SetStatus(ZipOk);
}
