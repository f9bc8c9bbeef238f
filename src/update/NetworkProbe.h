#pragma once
// Whether the machine is online, for the version window's network test. A probe that cannot
// tell counts as online.
namespace plenk {

class INetworkProbe {
public:
    virtual ~INetworkProbe() = default;
    virtual bool IsOnline() = 0;
};

// NetworkManager where it runs, else the default route; online when neither can be asked.
class DesktopNetworkProbe : public INetworkProbe {
public:
    bool IsOnline() override;
};

} // namespace plenk
