/*
 * Owns the single Bluetooth bridge and publishes it as a raw pointer with a result code, both
 * reset before the old bridge is destroyed.
 */
#include "device/BleComponent.h"

#include <memory>
#include <mutex>

#include "platform/ble/HidBleBridge.h"

namespace {

std::mutex g_bridgeLock;
std::unique_ptr<IBleBridge> g_bridgeOwner;

} // namespace

void CreateBleBridge()
{
    // The device-link lock comes before g_bridgeLock here and in ReleaseBleBridge; keeping one
    // order avoids a deadlock.
    DeviceLinkLock link;
    std::lock_guard lock(g_bridgeLock);
    g_BleBridgeResult = REGDB_E_CLASSNOTREG;
    g_BleBridge = nullptr;
    g_bridgeOwner.reset();
    g_bridgeOwner = plenk::ble::MakeHidBleBridge();
    g_BleBridge = g_bridgeOwner.get();
    g_BleBridgeResult = g_bridgeOwner ? S_OK : E_FAIL;
}

void ReleaseBleBridge()
{
    // Nobody is inside a bridge call: every call is made under the device-link lock.
    DeviceLinkLock link;
    std::lock_guard lock(g_bridgeLock);
    g_BleBridgeResult = REGDB_E_CLASSNOTREG;
    g_BleBridge = nullptr;
    g_bridgeOwner.reset();
}

int RegisterBleComponent()
{
    return g_BleBridgeResult == S_OK && g_BleBridge != nullptr ? 1 : 0;
}
