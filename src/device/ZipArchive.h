#pragma once
// The catalogue archive front-end: opens a password-protected zip archive, lists its entries by
// index and extracts them below a root folder. minizip reads the zip structure; the traditional
// zip encryption is undone here and deflate is inflated with zlib, each entry checked against its
// CRC-32 and size. Every operation returns a status and leaves it in g_ZipStatus.
//
// The password is not part of the program: it is the setting [Archive] Password of the file
// Catalog.ini that lies beside the archive.
#include <cstdint>
#include <string>

#include "platform/win/FileTime.h"
#include "platform/win/WinTypes.h"

// Statuses.
enum : int32_t {
    ZipOk = 0,
    ZipNoFile = 0x200,            // archive not readable as one, or output file not created
    ZipWriteFailed = 0x400,       // writing extracted data failed
    ZipCorrupt = 0x700,           // local header disagrees with the central directory, or unreachable
    ZipReadFailed = 0x800,        // the local extra field could not be read
    ZipWrongPassword = 0x1000,    // the password does not fit the entry
    ZipBadArgs = 0x10000,         // no archive, an index out of range, or a name that is refused
    ZipWrongMode = 0x80000,       // the handle is not an archive opened for reading
    ZipInflateFailed = 0x5000000, // the entry's data could not be decrypted, inflated or verified
};

// Status of the last archive operation.
extern int g_ZipStatus;

// Windows file attributes as the entries report them.
enum : uint32_t {
    FILE_ATTRIBUTE_READONLY = 0x01,
    FILE_ATTRIBUTE_HIDDEN = 0x02,
    FILE_ATTRIBUTE_SYSTEM = 0x04,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_ARCHIVE = 0x20,
};

inline constexpr int kZipNameChars = 260;
inline constexpr int kZipReadChunk = 16384;
// Archives larger than this are not opened.
inline constexpr int64_t kZipMaxArchiveBytes = 64 * 1024 * 1024;

struct ZipArchive;

// Handle of an open archive. kind 1 marks an archive opened for reading.
struct ZipHandle {
    int kind = 0;
    ZipArchive* archive = nullptr;
};

struct ZipEntryInfo {
    int32_t index = 0;                // the entry's index; for index -1, the number of entries
    wchar_t name[kZipNameChars] = {}; // sanitised entry name
    uint32_t attributes = 0;          // FILE_ATTRIBUTE_* flags
    FILETIME accessTime;
    FILETIME creationTime;
    FILETIME modificationTime;
    int32_t compressedSize = 0;
    int32_t uncompressedSize = 0;
};

// Opens an archive file (a program path text). Null when it cannot be read as an archive or is
// larger than kZipMaxArchiveBytes.
ZipHandle* OpenZip(const wchar_t* path);
// Sets the folder that entries are extracted below; a separator is appended when missing.
int ZipSetRootFolder(ZipHandle* handle, const wchar_t* folder);
// Information on entry index; index -1 gives the number of entries in info->index.
int ZipGetItem(ZipHandle* handle, int index, ZipEntryInfo* info);
// Extracts entry index as name below the root folder. The data goes to a temporary file beside
// the target, which replaces the target only once the entry has been read whole and verified.
// A name that is absolute or holds a ".." step is refused with ZipBadArgs.
int ZipUnzipItem(ZipHandle* handle, int index, const wchar_t* name);
// Reads entry index into out, decrypted, inflated and verified as an extraction is, without
// writing any file (for a program folder that cannot be written). An entry larger than maxBytes,
// or a folder, is refused with ZipBadArgs; on any failure out is empty.
int ZipReadItem(ZipHandle* handle, int index, std::string& out, int64_t maxBytes);
// Creates root (when given) and every level of the relative directory path dir below it.
void ZipEnsureDirectory(const wchar_t* root, const wchar_t* dir);
// Closes the archive and frees the handle.
int CloseZip(ZipHandle* handle);

namespace plenk {

// The sanitising of an entry name: drive prefixes, leading separators and leading parent-folder
// steps are dropped, as is everything up to a parent-folder step inside the name.
void SanitizeZipEntryName(wchar_t* name);
// True when a (sanitised) entry name may be extracted: relative, without a ".." step, not empty.
bool IsSafeZipEntryName(const wchar_t* name);
// The archive password: [Archive] Password of Catalog.ini in the archive's folder.
std::string ReadArchivePassword(const wchar_t* archivePath);

} // namespace plenk
