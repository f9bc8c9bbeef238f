#pragma once
// HID access behind one small interface, so the device code runs on hidraw (through hidapi)
// or on the simulated mouse. An enumeration lists one entry per top-level collection; two
// collections of one device may share a path, and a path may be opened more than once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plenk::hid {

enum class HidBusType { Unknown = 0, Usb = 1, Bluetooth = 2, I2c = 3, Spi = 4 };

// One top-level collection of a HID device.
struct HidDeviceInfo {
    std::string path;               // node to open (shared by the collections of one node)
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring productString;
    uint16_t usagePage = 0;         // of the top-level collection
    uint16_t usage = 0;
    HidBusType busType = HidBusType::Unknown;
    uint16_t inputReportLength = 0;   // longest input report with its id byte; 0 when unknown
    uint16_t featureReportLength = 0; // longest feature report with its id byte; 0 when unknown
};

// An open collection. Every operation fails (-1) once the device is closed or gone.
class IHidDevice {
public:
    virtual ~IHidDevice() = default;
    // data[0] is the report id. Returns the bytes written or -1.
    virtual int SetFeature(const uint8_t* data, size_t length) = 0;
    // data[0] holds the report id asked for; the report (id included) is written to data.
    // Returns the bytes read or -1.
    virtual int GetFeature(uint8_t* data, size_t length) = 0;
    // Waits up to timeoutMs (negative: without limit) for the next input report of this
    // collection (reports of the node's other collections are dropped). Returns its length
    // (report id included), 0 on time-out, -1 when the device is closed or gone.
    virtual int ReadInput(uint8_t* data, size_t length, int timeoutMs) = 0;
    // Ends the device: later calls fail, a waiting read returns -1. Idempotent.
    virtual void Close() = 0;
    // A waiting read returns 0 now; without one, the next read does. Lets a reader that waits
    // without a time limit look at its stop flag.
    virtual void Wake() {}
};

// Plug and unplug, for backends that observe them themselves.
struct HidChange {
    enum Kind { Arrival, Removal } kind = Arrival;
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};
using HidChangeCallback = std::function<void(const HidChange&)>;

class IHidBackend {
public:
    virtual ~IHidBackend() = default;
    virtual const char* Name() const = 0;
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // Opens the collection (usagePage, usage) of the node at path; 0/0 opens the node as a whole
    // (input reports of every collection). Null when it cannot be opened.
    virtual std::shared_ptr<IHidDevice> Open(const std::string& path, uint16_t usagePage, uint16_t usage) = 0;
    // Change notifications. Returns 0 when the backend does not observe plug and unplug itself
    // (the hidraw backend: its changes come from the udev monitor); else an id for Unsubscribe.
    // Callbacks run on the thread that made the change, with no backend lock held.
    virtual uint64_t Subscribe(HidChangeCallback callback) = 0;
    virtual void Unsubscribe(uint64_t id) = 0;
    // The battery level (0 to 100) the system reports for the device of the node at path;
    // -1 when it reports none.
    virtual int BatteryLevel(const std::string& /*path*/) { return -1; }
};

// The battery level the system reports for a hidraw node: the kernel's power-supply entry of
// the HID device, else the battery interface of the Bluetooth stack for its address; -1 when
// neither has one.
int SystemBatteryLevel(const std::string& hidrawPath);

// The backend the process uses. Chosen at first use: the simulated one when PLENK_DEVICE=sim
// (made by the factory that sim/ registers), otherwise hidraw through hidapi.
IHidBackend& Backend();
std::shared_ptr<IHidBackend> BackendPtr();
// Installs a backend (tests); nullptr goes back to the choice by environment.
void SetBackend(std::shared_ptr<IHidBackend> backend);
// Called by sim/ at static start-up.
void SetSimBackendFactory(std::function<std::shared_ptr<IHidBackend>()> factory);
// True when PLENK_DEVICE=sim.
bool SimulationRequested();

} // namespace plenk::hid
