// Finding a catalogue record's device among the HID collections, and following plug and unplug.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "device/DeviceCatalog.h"
#include "device/DeviceTransport.h"
#include "platform/win/Utf.h"

namespace {

// The search looks at no more interfaces than this.
constexpr size_t kMaxInterfaces = 100;
constexpr uint16_t kInputUsagePage = 0xFF00;
constexpr uint16_t kCommandUsagePage = 0xFF01;
constexpr uint8_t kReportIdDeviceInfo = 7;
constexpr ULONG kDeviceInfoLength = 16;

bool IsOpenHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

void CloseIfOpen(HANDLE h)
{
    if (IsOpenHandle(h))
        CloseHandle(h);
}

// Characters [from, from + count) of a narrow text read as strtol base 16 reads them.
long HexPiece(const std::string& text, size_t from, size_t count)
{
    if (from >= text.size())
        return 0;
    std::string piece = text.substr(from, count);
    return std::strtol(piece.c_str(), nullptr, 16);
}

bool ContainsId(const std::vector<uint32_t>& ids, uint32_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

const wchar_t* InterfaceName(const DEV_BROADCAST_HDR* header)
{
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return nullptr;
    return reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header)->dbcc_name;
}

} // namespace

namespace plenk {

bool IdsFromInterfacePath(const wchar_t* path, uint32_t* vendorId, uint32_t* productId)
{
    if (!path || std::wcslen(path) < 5)
        return false;
    // "\\?\HID#" is followed by "VID_vvvv&PID_pppp": characters 8 to 24 of the path.
    std::wstring wide(path);
    std::wstring ids = wide.size() > 8 ? wide.substr(8, 17) : std::wstring();
    std::string narrow = ToUtf8(ids);
    *vendorId = static_cast<uint32_t>(HexPiece(narrow, 4, 4));
    *productId = static_cast<uint32_t>(HexPiece(narrow, 13, 4));
    return true;
}

} // namespace plenk

int FindDev::OnDeviceChange(WPARAM event, LPARAM header)
{
    const auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(header);
    if (event == DBT_DEVICEARRIVAL && OnDeviceArrival(hdr)) {
        m_LastChangeWasRemoval = 0;
        return 1;
    }
    // A removal, or an arrival that opened nothing (it may concern a present record).
    if (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) {
        if (OnDeviceRemoval(hdr)) {
            m_LastChangeWasRemoval = 1;
            return 1;
        }
    }
    return 0;
}

bool FindDev::OnDeviceArrival(const DEV_BROADCAST_HDR* header)
{
    uint32_t vid = 0, pid = 0;
    if (!plenk::IdsFromInterfacePath(InterfaceName(header), &vid, &pid))
        return false;
    for (DeviceCatalogRecord& record : m_Catalog) {
        if (record.Present != 0 || record.Pid != pid || !ContainsId(record.Vid, vid))
            continue;
        if (OpenCatalogDevice(record))
            return true;
    }
    return false;
}

bool FindDev::OnDeviceRemoval(const DEV_BROADCAST_HDR* header)
{
    uint32_t vid = 0, pid = 0;
    if (!plenk::IdsFromInterfacePath(InterfaceName(header), &vid, &pid))
        return false;
    // Every present record of these ids is probed again, those without product names too:
    // a record that opened on its ids alone must also close when its device goes.
    for (DeviceCatalogRecord& record : m_Catalog) {
        if (record.Present != 1 || record.Pid != pid || !ContainsId(record.Vid, vid))
            continue;
        if (OpenCatalogDevice(record))
            continue; // still there, now with fresh handles
        CloseRecord(record);
        return true;
    }
    return false;
}

void FindDev::CloseRecord(DeviceCatalogRecord& record)
{
    record.Present = 0;
    record.DevicePath.Empty();
    record.DeviceInfoValue = 255;
    HANDLE input = record.InputHandle;
    HANDLE command = record.FeatureHandle;
    record.InputHandle = nullptr;
    record.FeatureHandle = nullptr;
    CloseIfOpen(input);
    CloseIfOpen(command);
}

bool FindDev::OpenCatalogDevice(DeviceCatalogRecord& record)
{
    return OpenCatalogDevice(record, plenk::hid::Enumerate());
}

bool FindDev::OpenCatalogDevice(DeviceCatalogRecord& record, const std::vector<plenk::hid::HidDeviceInfo>& interfaces)
{
    if (record.Refused)
        return false;
    HANDLE input = nullptr;
    HANDLE command = nullptr;
    HIDP_CAPS inputCaps {};
    bool found = false;
    std::string foundPath;

    const size_t passes = std::min(interfaces.size(), kMaxInterfaces);
    for (size_t i = 0; i < passes && !found; ++i) {
        const plenk::hid::HidDeviceInfo& info = interfaces[i];
        if (record.DevCmpStr == 1) {
            bool named = false;
            for (const CDuiString& name : record.DevName)
                named = named || name.str() == info.productString;
            if (!named)
                continue;
        }
        if (!ContainsId(record.Vid, info.vendorId) || info.productId != record.Pid)
            continue;

        m_Caps = HIDP_CAPS {};
        m_Caps.UsagePage = info.usagePage;
        m_Caps.Usage = info.usage;
        m_Caps.InputReportByteLength = info.inputReportLength;
        m_Caps.FeatureReportByteLength = info.featureReportLength;

        if (m_Caps.UsagePage == kInputUsagePage && m_Caps.Usage == 1) {
            HANDLE h = plenk::hid::Open(info.path, info.usagePage, info.usage, GENERIC_READ);
            if (IsOpenHandle(h)) {
                CloseIfOpen(input); // a later collection of the same kind replaces the earlier
                input = h;
                inputCaps = m_Caps;
            }
        }
        if (m_Caps.UsagePage == kCommandUsagePage && m_Caps.Usage == 1) {
            HANDLE h = plenk::hid::Open(info.path, info.usagePage, info.usage, GENERIC_WRITE);
            if (IsOpenHandle(h)) {
                CloseIfOpen(command);
                command = h;
            }
        }
        if (input && command) {
            found = true;
            foundPath = info.path;
        }
    }

    if (!found) {
        // Only one of the two collections: nothing is kept open.
        CloseIfOpen(input);
        CloseIfOpen(command);
        return false;
    }

    HANDLE oldInput = record.InputHandle;
    HANDLE oldCommand = record.FeatureHandle;
    if (std::memcmp(&record.InputCaps, &inputCaps, sizeof inputCaps) != 0)
        record.InputCaps = inputCaps;
    record.DevicePath = CDuiString(plenk::FromUtf8(foundPath));
    record.InputHandle = input;
    record.FeatureHandle = command;
    record.Present = 1;
    // The transport follows handles that a fresh probe replaced. The link is held while they
    // change (and for the device-info read below), so no request is split between two handles.
    DeviceLinkLock link;
    if (IsOpenHandle(oldCommand) && g_FeatureHandle.load() == oldCommand)
        g_FeatureHandle = command;
    if (IsOpenHandle(oldInput) && g_InputHandle.load() == oldInput)
        g_InputHandle = input;

    if (record.DevType != 1) {
        SetLinkHandles(command, g_InputHandle.load());
        std::memset(m_FeatureReport + 1, 0, sizeof m_FeatureReport - 1);
        m_FeatureReport[0] = kReportIdDeviceInfo;
        if (!HidD_GetFeature(command, m_FeatureReport, kDeviceInfoLength))
            std::memset(m_FeatureReport + 1, 0, sizeof m_FeatureReport - 1);
        record.DeviceInfoValue = m_FeatureReport[14] + 256 * m_FeatureReport[15];
    }

    if (oldInput != input)
        CloseIfOpen(oldInput);
    if (oldCommand != command)
        CloseIfOpen(oldCommand);
    return true;
}
