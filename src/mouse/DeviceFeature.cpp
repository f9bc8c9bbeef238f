// The record's reader of the model's capability file DeviceFeature.ini.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/TextHelpers.h"
#include "device/records/MouseConfigRecord.h"
#include "device/records/RecordNumbers.h"
#include "platform/win/Debug.h"
#include "platform/win/Ini.h"
#include "platform/win/Utf.h"

namespace {

// More gears than any sensor has; a larger count in the file is cut so that a damaged file
// cannot make the load read millions of keys.
constexpr int kMaxDpiGears = 1024;

// The file is read once for the whole load.
struct IniReader {
    plenk::ProfileDocument file;

    // The value as read with an empty default into a buffer of 260 characters; the buffer is
    // zeroed first, so the characters after the terminator are zero as well.
    void Read(const wchar_t* section, const wchar_t* key, wchar_t (&buffer)[260]) const
    {
        std::fill(std::begin(buffer), std::end(buffer), L'\0');
        file.GetString(section, key, L"", buffer, 260);
    }
    CDuiString Text(const wchar_t* section, const wchar_t* key) const
    {
        wchar_t buffer[260];
        Read(section, key, buffer);
        return CDuiString(buffer);
    }
    int Number(const wchar_t* section, const wchar_t* key) const { return TextToInt(Text(section, key).str()); }
};

CDuiString Key(const wchar_t* format, int n) { return CDuiString::Formatted(format, n); }

} // namespace

void MouseConfigRecord::LoadDeviceFeature(CDuiString folder)
{
    IniReader ini{plenk::ProfileDocument((folder.str() + L"/Config/DeviceFeature.ini").c_str())};

    KeyNum = ini.Number(L"KEYMAP", L"KeyNum");
    if (KeyNum < 0 || KeyNum > kMaxKeys) {
        plenk::DebugPrintf("DeviceFeature.ini: KeyNum %d outside 0 to %d, cut\n", KeyNum, kMaxKeys);
        KeyNum = std::clamp(KeyNum, 0, int(kMaxKeys));
    }
    for (int n = 1; n <= KeyNum; ++n)
        keyMap[n - 1] = ini.Number(L"KEYMAP", Key(L"K%d_MAP", n));
    for (int n = 1; n <= KeyNum; ++n)
        keyDefault[n - 1] = ini.Number(L"KEYMAP", Key(L"K%d_DEF", n));

    feature.ledCodes.clear();
    unsigned mask = 0;
    for (int m = 0; m < kLedModesPerProfile; ++m) {
        int code = ini.Number(L"LEDMAP", Key(L"LED%d_MAP", m)) & 0xFF;
        feature.ledCodes.emplace(m, code);
        if (code != 0)
            mask |= 1u << ((code - 0x81) & 31); // modulo 32; bits 16 and up drop below
    }
    feature.ledModeMask = static_cast<uint16_t>(mask & 0xFFFF);

    feature.ledModeSwitch = ini.Number(L"Config", L"LED_MODE_SW_EN");
    feature.writeTimes = ini.Number(L"Config", L"WriteTimes");
    if (feature.writeTimes < 1)
        feature.writeTimes = 4;
    feature.uiDpiGearCount = ini.Number(L"Config", L"UI_DPI_GEAR_NUM");

    wchar_t buffer[260];
    ini.Read(L"Config", L"RemoteFirmWareVersion", buffer);
    std::copy_n(buffer, std::size(remoteFirmwareVersion), remoteFirmwareVersion);
    ini.Read(L"Config", L"RemoteCustomVersion", buffer);
    std::copy_n(buffer, std::size(remoteCustomVersion), remoteCustomVersion);
    ini.Read(L"Config", L"DongleFirmWareVersion", buffer);
    std::copy_n(buffer, std::size(dongleFirmwareVersion), dongleFirmwareVersion);

    const CDuiString chip = Key(L"Chip%d", sensorType);
    feature.dpiGearCount = ini.Number(chip, L"DPI_GEAR_NUM");
    if (feature.dpiGearCount < 0 || feature.dpiGearCount > kMaxDpiGears) {
        plenk::DebugPrintf("DeviceFeature.ini: DPI_GEAR_NUM %d of sensor %d outside 0 to %d, cut\n",
                           feature.dpiGearCount, sensorType, kMaxDpiGears);
        feature.dpiGearCount = std::clamp(feature.dpiGearCount, 0, kMaxDpiGears);
    }
    feature.gearText.clear();
    feature.gearValue.clear();
    feature.gearCode.clear();
    for (int g = 1; g <= feature.dpiGearCount; ++g) {
        std::vector<CDuiString> items = SplitString(ini.Text(chip, Key(L"%d", g)), L",");
        CDuiString text = TrimRightSpaces(TrimLeftSpaces(items[0]));
        text.Replace(L"\t", L"");
        // A line with fewer than three items gives 0 for the missing value and code.
        feature.gearText.emplace(g, text);
        feature.gearValue.emplace(g, items.size() > 1 ? TextToInt(items[1].str()) : 0);
        feature.gearCode.emplace(g, items.size() > 2 ? TextToInt(items[2].str()) : 0);
    }

    for (int s = 0; s < 4; ++s)
        profileStamps[s] = static_cast<uint16_t>(ini.Number(L"RANDOM", Key(L"Profile%d", s)));
}

int MouseConfigRecord::SingleSensorType(const CDuiString& folder)
{
    std::vector<wchar_t> names(8192);
    const std::wstring file = folder.str() + L"/Config/DeviceFeature.ini";
    const DWORD count = GetPrivateProfileStringW(nullptr, nullptr, L"", names.data(), DWORD(names.size()), file.c_str());
    int found = 0;
    for (const std::wstring& name : plenk::SplitProfileList(names.data(), count)) {
        // "Chip" and a decimal number, letter case ignored as the section lookup ignores it
        if (name.size() < 5 || CDuiString(name.substr(0, 4)).CompareNoCase(L"Chip") != 0 ||
            name.find_first_not_of(L"0123456789", 4) != std::wstring::npos)
            continue;
        const int type = plenk::WtoiValue(std::wstring_view(name).substr(4));
        if (type == found)
            continue;   // the same table named twice: the first one is read
        if (found != 0 || type == 0)
            return 0;
        found = type;
    }
    return found;
}
