#pragma once
// A HID bus in memory. Simulated devices (sim/) plug nodes into it; each node has a path,
// ids, a product string, a bus and its top-level collections, and a firmware endpoint that
// answers feature reports. Input reports pushed by a node reach every open handle of the
// collection that owns the report id. Unplugging ends every open handle of the node.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/hid/HidBackend.h"

namespace plenk::hid {

// The firmware side of a simulated node.
class ISimHidEndpoint {
public:
    virtual ~ISimHidEndpoint() = default;
    // A feature report set on the node; data[0] is the report id. False fails the call.
    virtual bool OnSetFeature(const std::string& path, const uint8_t* data, size_t length) = 0;
    // A feature report get; data[0] holds the report id. Returns the bytes filled or -1.
    virtual int OnGetFeature(const std::string& path, uint8_t* data, size_t length) = 0;
    // The battery level the device reports to the system for the node (0 to 100), or -1.
    virtual int OnBatteryLevel(const std::string& /*path*/) { return -1; }
};

struct SimCollection {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    std::vector<uint8_t> inputReportIds;
    uint16_t inputReportLength = 0;
    uint16_t featureReportLength = 0;
};

struct SimNode {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring productString;
    HidBusType busType = HidBusType::Usb;
    std::vector<SimCollection> collections;
};

class SimHidBackend final : public IHidBackend, public std::enable_shared_from_this<SimHidBackend> {
public:
    SimHidBackend() = default;
    const char* Name() const override { return "sim"; }
    std::vector<HidDeviceInfo> Enumerate() override;
    std::shared_ptr<IHidDevice> Open(const std::string& path, uint16_t usagePage, uint16_t usage) override;
    uint64_t Subscribe(HidChangeCallback callback) override;
    void Unsubscribe(uint64_t id) override;
    int BatteryLevel(const std::string& path) override;

    // Plugs a node in (arrival notice). A node of the same path is replaced.
    void Plug(const SimNode& node, std::weak_ptr<ISimHidEndpoint> endpoint);
    // Unplugs it (removal notice); its open handles fail from now on.
    void Unplug(const std::string& path);
    bool IsPlugged(const std::string& path) const;
    // Delivers an input report (data[0] the report id) to the node's open handles.
    void PushInput(const std::string& path, const uint8_t* data, size_t length);
    // A unique node path ("/dev/hidraw-sim<n>").
    std::string NewPath();

    struct OpenHandle; // one open collection

private:
    void Notify(const HidChange& change);

    mutable std::mutex m_lock;
    struct Entry {
        SimNode node;
        std::weak_ptr<ISimHidEndpoint> endpoint;
        std::vector<std::weak_ptr<OpenHandle>> handles;
    };
    std::map<std::string, Entry> m_nodes;
    std::map<uint64_t, HidChangeCallback> m_listeners;
    uint64_t m_nextListener = 1;
    int m_nextPath = 0;
};

} // namespace plenk::hid
