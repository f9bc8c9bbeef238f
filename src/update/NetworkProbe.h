#pragma once
// Whether the machine is online, for the version window's network test. A probe that cannot
// tell counts as online.
#include <string>

namespace plenk {

class INetworkProbe {
public:
    virtual ~INetworkProbe() = default;
    virtual bool IsOnline() = 0;
};

// NetworkManager where it runs, else the default route; offline as well when no interface but
// the loopback is up; online when nothing can be asked.
class DesktopNetworkProbe : public INetworkProbe {
public:
    bool IsOnline() override;
    // The kernel's route table and interface folder (tests use files of their own).
    std::string routeTable = "/proc/net/route";
    std::string netClass = "/sys/class/net";
};

} // namespace plenk
