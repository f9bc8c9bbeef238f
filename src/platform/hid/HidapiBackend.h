#pragma once
// The real HID backend: hidraw nodes through hidapi. Each node's top-level collections are read
// from its report descriptor in sysfs, so a node with two vendor collections gives two entries
// with the same path; a handle opened for one collection keeps only that collection's input
// reports.
#include "platform/hid/HidBackend.h"

namespace plenk::hid {

class HidapiBackend final : public IHidBackend {
public:
    HidapiBackend();
    ~HidapiBackend() override;
    const char* Name() const override { return "hidraw"; }
    std::vector<HidDeviceInfo> Enumerate() override;
    std::shared_ptr<IHidDevice> Open(const std::string& path, uint16_t usagePage, uint16_t usage) override;
    uint64_t Subscribe(HidChangeCallback) override { return 0; } // changes come from the udev monitor
    void Unsubscribe(uint64_t) override {}
    int BatteryLevel(const std::string& path) override { return SystemBatteryLevel(path); }

private:
    bool m_ready = false;
};

} // namespace plenk::hid
