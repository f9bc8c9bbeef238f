#include "update/NetworkProbe.h"

#include "platform/win/NetworkState.h"

namespace plenk {

bool DesktopNetworkProbe::IsOnline()
{
    NetworkState state = NetworkManagerState(2000);
    if (state != NetworkState::Unknown)
        return state == NetworkState::Online;
    // Without NetworkManager: no default route, or no interface up but the loopback, is offline.
    state = DefaultRouteState(routeTable);
    if (state != NetworkState::Offline && InterfaceState(netClass) == NetworkState::Offline)
        state = NetworkState::Offline;
    return state != NetworkState::Offline;
}

} // namespace plenk
