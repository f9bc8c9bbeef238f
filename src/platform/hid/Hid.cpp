/*
 * Maps Win32-style HID calls onto the process's backend and the devices it opens. BackendPtr picks
 * the backend on first use and caches it; Open stores the resulting device in a table under a
 * fresh numeric id, which becomes the handle. Later calls look the id up and work on their own
 * shared reference, outside the table lock. The backend choice and the handle table have separate
 * locks.
 */
#include "platform/hid/Hid.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/hid/HidapiBackend.h"
#include "platform/hid/SimHidBackend.h"
#include "platform/win/Debug.h"

namespace plenk::hid {
namespace {

// Function-local, so that sim/'s start-up code may register its factory before this file's
// own globals would have been built.
struct Selection {
    std::mutex lock;
    // Empty until the first BackendPtr call, and again after SetBackend(nullptr), which makes the
    // next call choose anew.
    std::shared_ptr<IHidBackend> backend;
    std::function<std::shared_ptr<IHidBackend>()> simFactory;
};

Selection& Chosen()
{
    static Selection selection;
    return selection;
}

struct HandleTable {
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<IHidDevice>> open;
    uintptr_t next = 0x1000; // ids grow and are never reused; 0 and -1 are never issued
};

HandleTable& Table()
{
    static HandleTable table;
    return table;
}

// Returns a shared reference, so a waiting read does not hold the table lock and the device object
// outlives a CloseHandle on another thread.
std::shared_ptr<IHidDevice> Lookup(HANDLE handle)
{
    auto& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.open.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.open.end() ? nullptr : it->second;
}

} // namespace

bool SimulationRequested()
{
    const char* v = std::getenv("PLENK_DEVICE");
    return v && std::strcmp(v, "sim") == 0;
}

// The factory runs with the selection lock held, so it must not call back into BackendPtr or the
// setters.
std::shared_ptr<IHidBackend> BackendPtr()
{
    auto& c = Chosen();
    std::lock_guard<std::mutex> g(c.lock);
    if (!c.backend) {
        if (SimulationRequested()) {
            if (c.simFactory)
                c.backend = c.simFactory();
            // Covers both a missing factory and one that returned null.
            if (!c.backend) {
                OutputDebugStringA("hid: simulated devices requested, none registered\n");
                c.backend = std::make_shared<SimHidBackend>();
            }
        } else {
            c.backend = std::make_shared<HidapiBackend>();
        }
    }
    return c.backend;
}

// The reference does not own the backend; callers that may outlast a SetBackend call should hold
// BackendPtr's result.
IHidBackend& Backend()
{
    return *BackendPtr();
}

void SetBackend(std::shared_ptr<IHidBackend> backend)
{
    auto& c = Chosen();
    std::lock_guard<std::mutex> g(c.lock);
    // Handles already open keep the devices of the previous backend, since the table owns them
    // separately.
    c.backend = std::move(backend);
}

void SetSimBackendFactory(std::function<std::shared_ptr<IHidBackend>()> factory)
{
    auto& c = Chosen();
    std::lock_guard<std::mutex> g(c.lock);
    c.simFactory = std::move(factory);
}

std::vector<HidDeviceInfo> Enumerate()
{
    return BackendPtr()->Enumerate();
}

HANDLE Open(const std::string& path, uint16_t usagePage, uint16_t usage, DWORD /*access*/)
{
    // The device is opened before the table is locked, so a slow open does not hold up other
    // handles. The first id is 0x1000, the next 0x1001.
    auto device = BackendPtr()->Open(path, usagePage, usage);
    if (!device)
        return INVALID_HANDLE_VALUE;
    auto& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    uintptr_t id = t.next++;
    t.open.emplace(id, std::move(device));
    return reinterpret_cast<HANDLE>(id);
}

int ReadInputReport(HANDLE handle, void* buffer, ULONG length, int timeoutMs)
{
    auto device = Lookup(handle);
    if (!device || !buffer || length == 0)
        return -1;
    return device->ReadInput(static_cast<uint8_t*>(buffer), length, timeoutMs);
}

void WakeInputReader(HANDLE handle)
{
    if (auto device = Lookup(handle))
        device->Wake();
}

bool IsOpen(HANDLE handle)
{
    return Lookup(handle) != nullptr;
}

size_t OpenHandleCount()
{
    auto& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.open.size();
}

} // namespace plenk::hid

BOOLEAN HidD_SetFeature(HANDLE device, PVOID buffer, ULONG length)
{
    auto dev = plenk::hid::Lookup(device);
    if (!dev || !buffer || length == 0)
        return FALSE;
    // A partial write counts as failure: 64 bytes sent of 65 gives FALSE.
    return dev->SetFeature(static_cast<const uint8_t*>(buffer), length) == static_cast<int>(length) ? TRUE : FALSE;
}

BOOLEAN HidD_GetFeature(HANDLE device, PVOID buffer, ULONG length)
{
    auto dev = plenk::hid::Lookup(device);
    if (!dev || !buffer || length == 0)
        return FALSE;
    // Any positive count is success, even one shorter than the buffer.
    return dev->GetFeature(static_cast<uint8_t*>(buffer), length) > 0 ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE handle)
{
    std::shared_ptr<plenk::hid::IHidDevice> device;
    {
        auto& t = plenk::hid::Table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.open.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.open.end())
            return FALSE;
        device = std::move(it->second);
        t.open.erase(it);
    }
    // Closing happens after the entry is removed and the lock released, so other handles stay
    // usable meanwhile. Of two competing calls, one finds the entry and the other returns FALSE.
    device->Close();
    return TRUE;
}
