// INI files come from the resource tree and from the user's folder: the reader must take any
// bytes. The input becomes a file; every section and key it lists is read back as text, as a
// number and as a section, and a write into it must leave the other values readable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/Ini.h"
#include "platform/win/Utf.h"
#include "shell/Languages.h"

namespace {

const std::string& FilePath()
{
    static const std::string path = [] {
        // Memory-backed when possible: every write is flushed to disk.
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = tmp && *tmp ? tmp : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        return dir + "/plenk-fuzz-ini-" + std::to_string(::getpid()) + ".ini";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FilePath();
    if (!plenk::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    const std::wstring file = plenk::FromUtf8(path);
    const wchar_t* f = file.c_str();

    std::vector<wchar_t> buf(4096);
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf.data(), static_cast<DWORD>(buf.size()), f);
    if (n >= buf.size())
        __builtin_trap();
    const auto sections = plenk::SplitProfileList(buf.data(), n);
    for (size_t s = 0; s < sections.size() && s < 16; ++s) {
        const wchar_t* sec = sections[s].c_str();
        // Small buffers are filled up to their end and never past it.
        for (DWORD size = 1; size <= 12; ++size) {
            std::vector<wchar_t> small(size + 4, L'#');
            DWORD got = s % 2 ? GetPrivateProfileSectionW(sec, small.data(), size, f)
                              : GetPrivateProfileStringW(sec, nullptr, L"", small.data(), size, f);
            if (got >= size || small[got] != L'\0' || small[size] != L'#')
                __builtin_trap();
        }
        GetPrivateProfileSectionW(sec, buf.data(), static_cast<DWORD>(buf.size()), f);
        // Read whole as a language file's text section: every line becomes one pair.
        if (ReadIniSection(f, sec).size() != plenk::ReadProfileSection(sec, f).size())
            __builtin_trap();
        n = GetPrivateProfileStringW(sec, nullptr, L"", buf.data(), static_cast<DWORD>(buf.size()), f);
        const auto keys = plenk::SplitProfileList(buf.data(), n);
        for (size_t k = 0; k < keys.size() && k < 32; ++k) {
            wchar_t value[MAX_PATH];
            DWORD len = GetPrivateProfileStringW(sec, keys[k].c_str(), L"", value, MAX_PATH, f);
            if (len >= MAX_PATH || value[len] != L'\0')
                __builtin_trap();
            GetPrivateProfileIntW(sec, keys[k].c_str(), 7, f);
        }
    }
    ReadControlWidths(f);
    // A write keeps what it does not touch.
    if (!sections.empty()) {
        const wchar_t* sec = sections[0].c_str();
        wchar_t before[MAX_PATH];
        wchar_t after[MAX_PATH];
        n = GetPrivateProfileStringW(sec, nullptr, L"", buf.data(), static_cast<DWORD>(buf.size()), f);
        const auto keys = plenk::SplitProfileList(buf.data(), n);
        if (!keys.empty() && n + 2 < buf.size()) {
            GetPrivateProfileStringW(sec, keys[0].c_str(), L"", before, MAX_PATH, f);
            if (WritePrivateProfileStringW(sec, L"FuzzWrittenKey", L"1", f)) {
                GetPrivateProfileStringW(sec, keys[0].c_str(), L"", after, MAX_PATH, f);
                if (keys[0].size() < 200 && std::wstring(before) != std::wstring(after) &&
                    plenk::FromUtf8(plenk::ToUtf8(keys[0])) == keys[0])
                    __builtin_trap();
                if (GetPrivateProfileIntW(sec, L"FuzzWrittenKey", 0, f) != 1 && keys[0] != L"FuzzWrittenKey")
                    __builtin_trap();
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
