#pragma once
// The desktop's view of the network: NetworkManager's state over the system D-Bus where it runs,
// else whether the kernel has a default route.
#include <string>

namespace plenk {

enum class NetworkState { Online, Offline, Unknown };

// NetworkManager's overall state: Online for "connected (global)", Offline for any other state,
// Unknown when NetworkManager cannot be asked within timeoutMs.
NetworkState NetworkManagerState(int timeoutMs);
// A default route (destination 0.0.0.0) in a route table of the /proc/net/route format:
// Unknown when the table cannot be read; an empty table has no route (Offline).
NetworkState DefaultRouteState(const std::string& routeTable = "/proc/net/route");
// An interface other than the loopback that is up, in a folder of the /sys/class/net form:
// Offline when there is none, Unknown when the folder cannot be read.
NetworkState InterfaceState(const std::string& netClass = "/sys/class/net");

} // namespace plenk
