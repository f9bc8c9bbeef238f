/*
 * Reads and writes the user's settings in Set.ini and keeps the autostart entry in step with them.
 * Integer reads go through ReadSetString, so a missing key and a text without a number both come
 * out as 0, which the autostart functions take as off. RefreshAutostart and RemoveStaleAutostart
 * both name the entry through AutostartName, so they act on the same one.
 */
#include "shell/Preferences.h"

#include <cwchar>
#include <vector>

#include "platform/win/Autostart.h"
#include "platform/win/Ini.h"
#include "platform/win/UserData.h"
#include "platform/win/Utf.h"

CDuiString SetIniPath(const CDuiString& instancePath)
{
    return instancePath + L"res\\Set.ini";
}

CDuiString ReadSetString(const CDuiString& setIni, const wchar_t* key)
{
    wchar_t buf[260] = {};
    GetPrivateProfileStringW(L"Set", key, L"", buf, 260, setIni);
    return CDuiString(buf);
}

int ReadSetInt(const CDuiString& setIni, const wchar_t* key)
{
    return static_cast<int>(std::wcstol(ReadSetString(setIni, key), nullptr, 10));
}

bool WriteSetInt(const CDuiString& setIni, const wchar_t* key, int value)
{
    return plenk::QueueProfileString(L"Set", key, CDuiString::Formatted(L"%d", value), setIni) != FALSE;
}

std::map<CDuiString, int> ReadPublicLed(const CDuiString& setIni)
{
    std::map<CDuiString, int> out;
    std::vector<wchar_t> buf(4096, L'\0');
    // The section arrives as null-terminated lines, one after another, closed by an extra null
    // that n leaves out. Whatever does not fit the 4096 characters is cut off.
    const DWORD n = GetPrivateProfileSectionW(L"PublicLed", buf.data(), 4096, setIni);
    const wchar_t* p = buf.data();
    const wchar_t* end = buf.data() + n;
    while (p < end && *p) {
        const std::wstring line(p);
        p += line.size() + 1;
        if (line.size() >= 200)
            continue;
        // For "a=12" eq is 1 and the value starts at index 2; "a=" has nothing there and is
        // skipped. A name that occurs twice keeps its last value.
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos || eq + 1 >= line.size())
            continue;
        out[CDuiString(line.substr(0, eq))] = static_cast<int>(std::wcstol(line.c_str() + eq + 1, nullptr, 10));
    }
    return out;
}

int SetAutoStartEntry(bool enable, const CDuiString& name, bool startHidden, const CDuiString& programPath)
{
    // startHidden matters only for writing; removal goes by the name alone.
    if (enable)
        return plenk::WriteAutostartEntry(name.str(), programPath.str(), startHidden);
    return plenk::RemoveAutostartEntry(name.str());
}

CDuiString AutostartName(const CDuiString& setIni)
{
    const CDuiString name = ReadSetString(setIni, L"SoftName");
    return name.IsEmpty() ? CDuiString(kAutostartFallbackName) : name;
}

void RemoveStaleAutostart(const CDuiString& setIni)
{
    if (ReadSetInt(setIni, L"AutomaticallyOpenEn") != 0)
        return;
    const CDuiString name = AutostartName(setIni);
    if (plenk::AutostartEntryExists(name.str()))
        plenk::RemoveAutostartEntry(name.str());
}

int RefreshAutostart(const CDuiString& setIni, const CDuiString& programPath)
{
    const bool open = ReadSetInt(setIni, L"AutomaticallyOpenEn") != 0;
    const bool hide = ReadSetInt(setIni, L"AutomaticallyHideEn") != 0;
    return SetAutoStartEntry(open, AutostartName(setIni), hide, programPath);
}

CDuiString ProgramFilePath()
{
    return CDuiString(plenk::LauncherPath());
}
