#pragma once
// The device catalogue: which HID devices are the program's mice and receivers. It is shipped
// as the password-protected archive res/Home/Icons/Ndevice.zip (Ndevice.json and the device
// icons), unpacked and parsed once per run by FindDev::LoadDeviceCatalog. FindDev then finds
// the device of each record among the HID collections, opens its input (0xFF00) and command
// (0xFF01) collections, and follows plug and unplug.
//
// Record 0 is the device reached by cable or Bluetooth LE, record 1 the receiver. Callers ask
// for a record with CatalogRecord(i), which reports an absent one as null.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "device/MouseCommandEncoder.h"
#include "device/SharedField.h"
#include "platform/hid/DeviceNotify.h"
#include "platform/hid/Hid.h"
#include "platform/hid/HidCaps.h"
#include "platform/win/CDuiString.h"
#include "platform/win/Guid.h"
#include "platform/win/WinTypes.h"

// One device of the catalogue. A value: copies share the handles, which the catalogue owns.
struct DeviceCatalogRecord {
    int32_t DevType = 0;               // 1: a mouse (its input reports are read)
    uint32_t Pid = 0;                  // USB product id
    std::vector<uint32_t> Vid;         // accepted USB vendor ids
    int32_t isUSB = 0;                 // non-zero: a cable device; 0: online state from the reports
    plenk::SharedField<int32_t> DeviceInfoValue {255}; // bytes 14-15 of feature report 7 at open
    std::vector<CDuiString> DevName;   // product strings (matching, and the Bluetooth LE names)
    CDuiString UITextName;             // display name
    CDuiString DevicePath;             // path of the device, recorded at open
    plenk::SharedField<int32_t> Present {0}; // 1 while both vendor collections are open
    plenk::SharedField<HANDLE> FeatureHandle {nullptr}; // command collection (0xFF01)
    plenk::SharedField<HANDLE> InputHandle {nullptr};   // input collection (0xFF00)
    CDuiString NormalImage;
    CDuiString HotImage;
    CDuiString PushedImage;
    CDuiString DevFolder;              // model folder below ./res/MouseVand/ (relative, no "..")
    bool Refused = false;              // the record names a folder outside res/: never opened
    CDuiString DevTypeString;          // type name, collected into FindDev::m_TypeNames
    int32_t Width = 100;
    int32_t Height = 100;
    int32_t Padding[4] = {0, 0, 0, 0};
    int32_t DevCmpStr = 1;             // 1: the product string must be one of DevName
    int32_t DevNO = 0;
    HIDP_CAPS InputCaps {};            // of the input collection, taken at open
};

class FindDev {
public:
    FindDev();
    virtual ~FindDev();

    // Unpacks ./res/Home/Icons/Ndevice.zip beside itself, parses Ndevice.json and opens the
    // device of every record; when the folder cannot be written, Ndevice.json is read from the
    // archive in memory instead (and the images stay packed). Always 0. What went wrong (naming the file and why) is in the
    // debug log and in m_LoadProblems, for the window to show.
    int LoadDeviceCatalog();
    // Looks again for the device of every record (one enumeration for all) and opens it: the end
    // of the load, and after a plug or unplug that no notice told.
    void ProbeCatalogDevices();
    std::vector<std::string> m_LoadProblems;

    // A WM_DEVICECHANGE: event and the DEV_BROADCAST_HDR (as lParam). 1 when a record was
    // opened or closed (m_LastChangeWasRemoval tells which), else 0.
    int OnDeviceChange(WPARAM event, LPARAM header);
    bool OnDeviceArrival(const DEV_BROADCAST_HDR* header);
    bool OnDeviceRemoval(const DEV_BROADCAST_HDR* header);
    // Finds and opens both vendor collections of the record's device; fills its open state.
    bool OpenCatalogDevice(DeviceCatalogRecord& record);
    // The same among interfaces enumerated once for a whole catalogue.
    bool OpenCatalogDevice(DeviceCatalogRecord& record, const std::vector<plenk::hid::HidDeviceInfo>& interfaces);

    // Record i, or null when the catalogue has no such record.
    DeviceCatalogRecord* CatalogRecord(size_t index);
    const DeviceCatalogRecord* CatalogRecord(size_t index) const;

    CMouseCommandEncoder m_Encoder;   // built and destroyed with the finder; the finder does not use it
    int m_LastChangeWasRemoval = 0;   // 1 when the last change closed a record, 0 when it opened one
    std::vector<DeviceCatalogRecord> m_Catalog;
    std::vector<CDuiString> m_TypeNames;
    HIDP_CAPS m_Caps {};
    uint8_t m_FeatureReport[256] = {};
    GUID m_HidGuid;

private:
    void CloseRecord(DeviceCatalogRecord& record);
};

namespace plenk {

// Replaces catalog and typeNames with the records of a parsed Ndevice.json. On a malformed
// document it returns false with the reason in *error; catalog and typeNames then hold what
// came before the fault.
bool ParseDeviceCatalog(const nlohmann::json& root, std::vector<DeviceCatalogRecord>& catalog,
                        std::vector<CDuiString>& typeNames, std::string* error);

// A DevFolder the program may read and write below res/: relative, without a ".." step.
bool IsSafeDevFolder(const std::wstring& folder);
// Entries the catalogue archive may put into its folder: Ndevice.json and the device images.
// Anything else (Catalog.ini, other settings, programs) is never extracted.
bool IsCatalogArchiveEntry(const std::wstring& name);

// The vendor and product id at their fixed places in a device interface path; false for a
// path shorter than 5 characters.
bool IdsFromInterfacePath(const wchar_t* path, uint32_t* vendorId, uint32_t* productId);

} // namespace plenk
