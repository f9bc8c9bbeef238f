#include "device/DeviceCatalog.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

#include "device/TextHelpers.h"
#include "device/ZipArchive.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

using nlohmann::json;

namespace {

constexpr const wchar_t* kArchivePath = L".\\res\\Home\\Icons\\Ndevice.zip";
constexpr const wchar_t* kArchiveFolder = L".\\res\\Home\\Icons\\";
constexpr const wchar_t* kCatalogFile = L".\\res\\Home\\Icons\\Ndevice.json";
constexpr const wchar_t* kLogFile = L"res\\file_error.txt";
// Ndevice.json describes a handful of devices; anything near this size is not a catalogue.
constexpr int64_t kMaxCatalogBytes = 4 * 1024 * 1024;
// A device image is a few kilobytes; the archive a few hundred.
constexpr int64_t kMaxImageBytes = 4 * 1024 * 1024;
constexpr const wchar_t* kPasswordFile = L".\\res\\Home\\Icons\\Catalog.ini";

bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// A number or true/false as int32: a fraction is cut off, true is 1.
bool ToInt32(const json& v, const char* key, int32_t& out, std::string* error)
{
    if (v.is_boolean()) {
        out = v.get<bool>() ? 1 : 0;
        return true;
    }
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT32_MAX))
            return Fail(error, std::string("Ndevice.json: ") + key + " is out of range");
        out = static_cast<int32_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        int64_t i = v.get<int64_t>();
        if (i < INT32_MIN || i > INT32_MAX)
            return Fail(error, std::string("Ndevice.json: ") + key + " is out of range");
        out = static_cast<int32_t>(i);
        return true;
    }
    if (v.is_number_float()) {
        double d = std::trunc(v.get<double>());
        if (!(d >= static_cast<double>(INT32_MIN) && d <= static_cast<double>(INT32_MAX)))
            return Fail(error, std::string("Ndevice.json: ") + key + " is out of range");
        out = static_cast<int32_t>(d);
        return true;
    }
    return Fail(error, std::string("Ndevice.json: ") + key + " is not a number");
}

bool ToText(const json& v, const char* key, std::string& out, std::string* error)
{
    if (!v.is_string())
        return Fail(error, std::string("Ndevice.json: ") + key + " is not a string");
    out = v.get<std::string>();
    return true;
}

// Hexadecimal as strtoul reads it with base 16 (optional "0x", stops at the first non-digit,
// no digits give 0), held to 32 bits.
uint32_t HexValue(const std::string& text)
{
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 16);
    if (errno == ERANGE || v > 0xFFFFFFFFull) {
        // strtoul of a 32-bit platform: too large, or negated, saturates.
        return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(v);
}

// A comma list of the file, cut with SplitString after widening through the ANSI code page.
std::vector<CDuiString> CommaList(const std::string& text)
{
    return SplitString(CDuiString(plenk::FromUtf8(text.c_str())), CDuiString(L","));
}

// A display text: UTF-8 decoded into the ANSI code page, then widened.
CDuiString DisplayText(const std::string& utf8)
{
    return CDuiString(plenk::FromUtf8(Utf8ToAnsi(utf8.c_str())));
}

bool ApplyKey(DeviceCatalogRecord& r, const std::string& key, const json& v, std::string* error)
{
    std::string text;
    if (key == "DevType")
        return ToInt32(v, "DevType", r.DevType, error);
    if (key == "Pid") {
        if (!ToText(v, "Pid", text, error))
            return false;
        r.Pid = HexValue(text);
        return true;
    }
    if (key == "Vid") {
        if (!ToText(v, "Vid", text, error))
            return false;
        r.Vid.clear();
        for (const CDuiString& piece : CommaList(text))
            r.Vid.push_back(HexValue(plenk::ToUtf8(piece.str())));
        return true;
    }
    if (key == "isUSB")
        return ToInt32(v, "isUSB", r.isUSB, error);
    if (key == "DevName") {
        if (!ToText(v, "DevName", text, error))
            return false;
        r.DevName = CommaList(text);
        return true;
    }
    struct TextKey {
        const char* name;
        CDuiString DeviceCatalogRecord::*field;
    };
    static const TextKey kTexts[] = {
        {"UITextName", &DeviceCatalogRecord::UITextName},   {"NormalImage", &DeviceCatalogRecord::NormalImage},
        {"HotImage", &DeviceCatalogRecord::HotImage},       {"PushedImage", &DeviceCatalogRecord::PushedImage},
        {"DevFolder", &DeviceCatalogRecord::DevFolder},     {"DevTypeString", &DeviceCatalogRecord::DevTypeString},
    };
    for (const auto& t : kTexts) {
        if (key == t.name) {
            if (!ToText(v, t.name, text, error))
                return false;
            r.*t.field = DisplayText(text);
            return true;
        }
    }
    if (key == "Width")
        return ToInt32(v, "Width", r.Width, error);
    if (key == "Height")
        return ToInt32(v, "Height", r.Height, error);
    if (key == "Padding") {
        if (!v.is_array())
            return Fail(error, "Ndevice.json: Padding is not an array");
        if (v.size() < 4)
            return Fail(error, "Ndevice.json: Padding has fewer than four values");
        for (size_t i = 0; i < 4; ++i)
            if (!ToInt32(v.at(i), "Padding", r.Padding[i], error))
                return false;
        return true;
    }
    if (key == "DevCmpStr")
        return ToInt32(v, "DevCmpStr", r.DevCmpStr, error);
    if (key == "DevNO")
        return ToInt32(v, "DevNO", r.DevNO, error);
    return true; // unknown keys are ignored
}

bool AppendRecord(const json& element, std::vector<DeviceCatalogRecord>& catalog, std::vector<CDuiString>& typeNames,
                  std::unordered_set<std::wstring>& knownTypes, std::string* error)
{
    if (!element.is_object() && !element.is_null())
        return Fail(error, "Ndevice.json: a device is not an object");
    DeviceCatalogRecord r;
    if (element.is_object()) {
        for (const auto& [key, value] : element.items())
            if (!ApplyKey(r, key, value, error))
                return false;
    }
    if (!r.DevFolder.IsEmpty() && !plenk::IsSafeDevFolder(r.DevFolder.str())) {
        // The close path writes MouseConfig.json below DevFolder: a folder outside res/ is
        // refused, and the record is never opened.
        OutputDebugStringA(("Ndevice.json: device " + std::to_string(catalog.size()) + " names the folder \"" +
                            plenk::ToUtf8(r.DevFolder.str()) + "\" outside res/; the device is refused\n")
                               .c_str());
        r.Refused = true;
        r.DevFolder.Empty();
    }
    if (knownTypes.insert(r.DevTypeString.str()).second)
        typeNames.push_back(r.DevTypeString);
    catalog.push_back(std::move(r));
    return true;
}

// Opens the unpacking log for update when it exists; never creates it.
class UnpackLog {
public:
    UnpackLog() : m_file(std::fopen(plenk::NativePath(kLogFile).c_str(), "r+")) {}
    ~UnpackLog()
    {
        if (m_file)
            std::fclose(m_file);
    }
    UnpackLog(const UnpackLog&) = delete;
    UnpackLog& operator=(const UnpackLog&) = delete;

    void Line(const char* fmt, long long value)
    {
        if (m_file) {
            std::fprintf(m_file, fmt, value);
            std::fputc('\n', m_file);
        }
    }
    void Line(const char* text)
    {
        if (m_file)
            std::fprintf(m_file, "%s\n", text);
    }

private:
    FILE* m_file;
};

} // namespace

namespace plenk {

bool ParseDeviceCatalog(const json& root, std::vector<DeviceCatalogRecord>& catalog, std::vector<CDuiString>& typeNames,
                        std::string* error)
{
    catalog.clear();
    typeNames.clear();
    if (!root.is_object())
        return Fail(error, "Ndevice.json: the root is not an object");
    auto it = root.find("NDevice");
    if (it == root.end() || it->is_null())
        return true;
    if (!it->is_array() && !it->is_object())
        return Fail(error, "Ndevice.json: NDevice is neither a list nor an object");
    // An object gives its member values in the byte order of their names (the order it is held in).
    std::unordered_set<std::wstring> knownTypes;
    for (const auto& element : *it)
        if (!AppendRecord(element, catalog, typeNames, knownTypes, error))
            return false;
    return true;
}

bool IsSafeDevFolder(const std::wstring& folder)
{
    if (folder.empty() || folder[0] == L'/' || folder[0] == L'\\' || folder.find(L':') != std::wstring::npos)
        return false;
    size_t start = 0;
    while (start <= folder.size()) {
        size_t end = folder.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = folder.size();
        if (folder.compare(start, end - start, L"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool IsCatalogArchiveEntry(const std::wstring& name)
{
    if (name == L"Ndevice.json")
        return true;
    // A device image, at the top of the archive.
    if (name.find_first_of(L"\\/") != std::wstring::npos || name.empty() || name[0] == L'.')
        return false;
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    std::wstring ext = name.substr(dot + 1);
    for (wchar_t& c : ext)
        c = plenk::LowerCase(c);
    for (const wchar_t* image : {L"png", L"jpg", L"jpeg", L"bmp", L"gif"})
        if (ext == image)
            return true;
    return false;
}

} // namespace plenk

FindDev::FindDev() : m_TypeNames {CDuiString(L"Mouse"), CDuiString(L"Keyboard"), CDuiString(L"Pad"), CDuiString(L"Headphone")} {}

FindDev::~FindDev() = default;

DeviceCatalogRecord* FindDev::CatalogRecord(size_t index)
{
    return index < m_Catalog.size() ? &m_Catalog[index] : nullptr;
}

const DeviceCatalogRecord* FindDev::CatalogRecord(size_t index) const
{
    return index < m_Catalog.size() ? &m_Catalog[index] : nullptr;
}

int FindDev::LoadDeviceCatalog()
{
    m_LoadProblems.clear();
    const std::string archivePath = plenk::NativePath(kArchivePath);
    auto problem = [this](const std::string& path, const std::string& why) {
        plenk::NoteFileProblem(path, why);
        m_LoadProblems.push_back(path + ": " + why);
    };

    ZipHandle* zip = OpenZip(kArchivePath);
    if (zip)
        ZipSetRootFolder(zip, kArchiveFolder);
    ZipEntryInfo info;
    int status = ZipGetItem(zip, -1, &info);
    UnpackLog log;
    bool parsedAsItStands = false; // Ndevice.json on disk was parsed since it last changed
    bool catalogInMemory = false;  // Ndevice.json could not be unpacked and was read from the archive

    if (status != ZipOk) {
        std::printf("Unzip failed!err=%d\n", status);
        std::fflush(stdout);
        log.Line("[1] ERROR:%lld", status);
        struct stat st {};
        problem(archivePath, ::stat(archivePath.c_str(), &st) != 0 ? "the device catalogue archive is missing"
                : st.st_size > kZipMaxArchiveBytes ? "the device catalogue archive is too large"
                                                 : "the device catalogue archive cannot be read as an archive");
    } else {
        const std::string passwordFile = plenk::NativePath(kPasswordFile);
        const std::string passwordProblem = plenk::ReadArchivePassword(kArchivePath).empty()
                                                ? passwordFile + " has no [Archive] Password (missing, unreadable or damaged)"
                                                : "the password in " + passwordFile + " does not fit";
        bool extractionNoted = false; // one note for the whole archive, not one per entry
        std::printf("Start Unzip...\n");
        std::fflush(stdout);
        const int count = info.index;
        for (int i = 0; i < count; ++i) {
            ZipEntryInfo entry;
            ZipGetItem(zip, i, &entry);
            const std::string name = plenk::ToUtf8(entry.name);
            if (!plenk::IsCatalogArchiveEntry(entry.name)) {
                // Only the catalogue's own files come out of the archive: never the password
                // settings beside it, nor anything else.
                if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY))
                    OutputDebugStringA(("Ndevice.zip: entry \"" + name + "\" is not part of a catalogue; skipped\n").c_str());
                continue;
            }
            const int64_t limit = name == "Ndevice.json" ? kMaxCatalogBytes : kMaxImageBytes;
            if (entry.uncompressedSize < 0 || entry.uncompressedSize > limit) {
                if (!std::exchange(extractionNoted, true))
                    problem(archivePath, "entry " + name + " is too large (" + std::to_string(entry.uncompressedSize) +
                                             " bytes, at most " + std::to_string(limit) + "); skipped");
                continue;
            }
            errno = 0;
            int zr = ZipUnzipItem(zip, i, entry.name);
            const int unzipErrno = errno;
            log.Line("[2.1]ERROR:GetLastError:%lld", static_cast<long long>(static_cast<unsigned>(errno)));
            if (zr == ZipNoFile) {
                // The folder cannot be written (an installed program without a per-user copy):
                // the catalogue is read from the archive into memory, so that the mouse is found
                // all the same; the device images are done without. The window says which folder
                // cannot be written.
                const std::string folder = plenk::NativePath(kArchiveFolder);
                if (name != "Ndevice.json") {
                    OutputDebugStringA(("Ndevice.zip: " + name + " not unpacked: " + folder + " cannot be written (" +
                                        (unzipErrno ? std::strerror(unzipErrno) : "cannot create the file") + ")\n")
                                           .c_str());
                    continue;
                }
                std::string bytes;
                zr = ZipReadItem(zip, i, bytes, kMaxCatalogBytes);
                if (zr == ZipOk) {
                    OutputDebugStringA(("Ndevice.zip: " + folder + " cannot be written; the catalogue is read in memory\n").c_str());
                    json root;
                    std::string why;
                    if (!plenk::ParseJsonText(bytes, root, &why))
                        problem(archivePath, "the device catalogue in it does not load: " + why);
                    else if (std::string error; !plenk::ParseDeviceCatalog(root, m_Catalog, m_TypeNames, &error))
                        problem(archivePath, error);
                    // What lies on disk is an older run's, if anything: it is not taken up again.
                    catalogInMemory = true;
                    continue;
                }
            }
            if (zr != ZipOk) {
                log.Line("[2.2] ERROR:zrt:%lld", zr);
                std::string why;
                switch (zr) {
                case ZipWrongPassword:
                    why = passwordProblem;
                    break;
                case ZipInflateFailed:
                    why = "its data does not check out (the archive is damaged, or " + passwordProblem + ")";
                    break;
                case ZipNoFile:
                    why = std::string("it cannot be written into ") + plenk::NativePath(kArchiveFolder) + " (" +
                          (unzipErrno ? std::strerror(unzipErrno) : "cannot create the file") +
                          "); is the program folder read-only?";
                    break;
                default:
                    why = "the archive is damaged (status " + std::to_string(zr) + ")";
                    break;
                }
                if (!extractionNoted)
                    problem(archivePath, "entry " + name + " cannot be unpacked: " + why);
                extractionNoted = true;
                continue;
            }
            // After every extraction the catalogue file is taken up, as it stands: before its
            // own entry that is the file of the last run. It changes only when its own entry is
            // extracted, so it is parsed again only then: the load stays linear in the archive.
            if (name == "Ndevice.json")
                parsedAsItStands = false;
            const std::string path = plenk::NativePath(kCatalogFile);
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) {
                log.Line("[3] ERROR");
                continue;
            }
            if (parsedAsItStands || catalogInMemory)
                continue;
            parsedAsItStands = true;
            std::string bytes;
            std::string why;
            json root;
            switch (plenk::ReadFileLimited(path, bytes, kMaxCatalogBytes, &why)) {
            case plenk::FileReadStatus::Ok:
                break;
            case plenk::FileReadStatus::Missing:
                log.Line("[3] ERROR");
                continue;
            default:
                problem(path, why);
                continue;
            }
            if (!plenk::ParseJsonText(bytes, root, &why)) {
                problem(path, "the device catalogue does not load: " + why);
                continue;
            }
            std::string error;
            if (!plenk::ParseDeviceCatalog(root, m_Catalog, m_TypeNames, &error))
                problem(path, error);
        }
        CloseZip(zip);
        zip = nullptr;
    }
    if (zip)
        CloseZip(zip);

    ProbeCatalogDevices();
    return 0;
}

void FindDev::ProbeCatalogDevices()
{
    // One enumeration serves the whole catalogue.
    const std::vector<plenk::hid::HidDeviceInfo> interfaces = plenk::hid::Enumerate();
    for (DeviceCatalogRecord& record : m_Catalog)
        record.Present = OpenCatalogDevice(record, interfaces) ? 1 : 0;
}
