#include "update/NetworkProbe.h"

#include "platform/win/NetworkState.h"

namespace plenk {

bool DesktopNetworkProbe::IsOnline()
{
    NetworkState state = NetworkManagerState(2000);
    if (state == NetworkState::Unknown)
        state = DefaultRouteState();
    return state != NetworkState::Offline;
}

} // namespace plenk
