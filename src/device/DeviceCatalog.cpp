#include "device/DeviceCatalog.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "device/TextHelpers.h"
#include "device/ZipArchive.h"
#include "platform/win/Debug.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

using nlohmann::json;

namespace {

constexpr const wchar_t* kArchivePath = L".\\res\\Home\\Icons\\Ndevice.zip";
constexpr const wchar_t* kArchiveFolder = L".\\res\\Home\\Icons\\";
constexpr const wchar_t* kCatalogFile = L".\\res\\Home\\Icons\\Ndevice.json";
constexpr const wchar_t* kLogFile = L"res\\file_error.txt";
// Ndevice.json describes a handful of devices; anything near this size is not a catalogue.
constexpr off_t kMaxCatalogBytes = 4 * 1024 * 1024;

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
                  std::string* error)
{
    if (!element.is_object() && !element.is_null())
        return Fail(error, "Ndevice.json: a device is not an object");
    DeviceCatalogRecord r;
    if (element.is_object()) {
        for (const auto& [key, value] : element.items())
            if (!ApplyKey(r, key, value, error))
                return false;
    }
    bool known = false;
    for (const CDuiString& name : typeNames)
        known = known || name == r.DevTypeString;
    if (!known)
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
    for (const auto& element : *it)
        if (!AppendRecord(element, catalog, typeNames, error))
            return false;
    return true;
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
    ZipHandle* zip = OpenZip(kArchivePath);
    if (zip)
        ZipSetRootFolder(zip, kArchiveFolder);
    ZipEntryInfo info;
    int status = ZipGetItem(zip, -1, &info);
    UnpackLog log;

    if (status != ZipOk) {
        std::printf("Unzip failed!err=%d\n", status);
        std::fflush(stdout);
        log.Line("[1] ERROR:%lld", status);
    } else {
        std::printf("Start Unzip...\n");
        std::fflush(stdout);
        const int count = info.index;
        for (int i = 0; i < count; ++i) {
            ZipEntryInfo entry;
            ZipGetItem(zip, i, &entry);
            errno = 0;
            int zr = ZipUnzipItem(zip, i, entry.name);
            log.Line("[2.1]ERROR:GetLastError:%lld", static_cast<long long>(static_cast<unsigned>(errno)));
            if (zr != ZipOk) {
                log.Line("[2.2] ERROR:zrt:%lld", zr);
                continue;
            }
            std::string path = plenk::NativePath(kCatalogFile);
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                log.Line("[3] ERROR");
                continue;
            }
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && st.st_size > kMaxCatalogBytes) {
                OutputDebugStringA("Ndevice.json: the file is too large for a catalogue\n");
                continue;
            }
            json root;
            try {
                in >> root;
            } catch (const json::exception& e) {
                OutputDebugStringA(e.what());
                continue;
            }
            std::string error;
            if (!plenk::ParseDeviceCatalog(root, m_Catalog, m_TypeNames, &error))
                OutputDebugStringA(error.c_str());
        }
        CloseZip(zip);
        zip = nullptr;
    }
    if (zip)
        CloseZip(zip);

    for (DeviceCatalogRecord& record : m_Catalog)
        record.Present = OpenCatalogDevice(record) ? 1 : 0;
    return 0;
}
