#pragma once
// Device-interface notices: the plug and unplug messages the main window receives as
// WM_DEVICECHANGE (wParam the event, lParam a DEV_BROADCAST_HDR of the interface kind whose
// name is the interface path "\\?\HID#VID_vvvv&PID_pppp#<node>").
//
// They come from a libudev monitor on the "hidraw" subsystem, or, when the HID backend observes
// plug and unplug itself (the simulated bus), from the backend.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/hid/HidBackend.h"
#include "platform/win/Guid.h"
#include "platform/win/WinTypes.h"

enum : DWORD {
    DBT_DEVTYP_DEVICEINTERFACE = 5,
};

struct DEV_BROADCAST_HDR {
    DWORD dbch_size = 0;
    DWORD dbch_devicetype = 0;
    DWORD dbch_reserved = 0;
};

// The interface kind: the header's fields, the interface class and the zero-terminated path,
// which runs past the declared one character (dbcc_size covers all of it).
struct DEV_BROADCAST_DEVICEINTERFACE_W {
    DWORD dbcc_size = 0;
    DWORD dbcc_devicetype = 0;
    DWORD dbcc_reserved = 0;
    GUID dbcc_classguid;
    wchar_t dbcc_name[1] = {};
};

// The HID device interface class.
void HidD_GetHidGuid(GUID* guid);

using HDEVNOTIFY = void*;
enum : DWORD {
    DEVICE_NOTIFY_WINDOW_HANDLE = 0,
};

// Registers a window for the notices of the device-interface class named by the filter (a
// DEV_BROADCAST_DEVICEINTERFACE_W; only the HID class is served). From then on WM_DEVICECHANGE
// is posted to it, wParam the event and lParam the DEV_BROADCAST_HDR, valid while the message is
// handled. A later registration takes the notices over. Null when the filter asks for another
// class or no source of notices can be had.
HDEVNOTIFY RegisterDeviceNotificationW(HWND recipient, const void* filter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

namespace plenk::hid {

// A notice for one device interface: owns its memory, lParam-ready through Header().
class DeviceInterfaceNotice {
public:
    explicit DeviceInterfaceNotice(const std::wstring& path);
    const DEV_BROADCAST_HDR* Header() const { return reinterpret_cast<const DEV_BROADCAST_HDR*>(m_bytes.get()); }
    const DEV_BROADCAST_DEVICEINTERFACE_W* Interface() const
    {
        return reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(m_bytes.get());
    }
    std::wstring Path() const { return Interface()->dbcc_name; }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
};

// The interface path of a hidraw node with its ids.
std::wstring InterfacePath(uint16_t vendorId, uint16_t productId, const std::string& node);
// The ids in a udev device path of a hidraw node (".../0003:3412:7A01.0004/hidraw/hidraw2").
bool IdsFromUdevPath(const std::string& devpath, uint16_t* vendorId, uint16_t* productId);

// Receives each notice: event is DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE. Runs on the
// monitor's thread (or the thread that plugged a simulated device).
using DeviceNoticeSink = std::function<void(WPARAM event, std::shared_ptr<const DeviceInterfaceNotice> notice)>;

// Starts delivering notices to sink, replacing an earlier sink. With a backend that observes plug
// and unplug itself its notices are used; otherwise a libudev monitor thread runs. Returns false
// when neither can be had.
bool StartDeviceNotices(DeviceNoticeSink sink);
// Stops delivery; no sink call runs after it returns.
void StopDeviceNotices();

// A watch of plug and unplug for one more listener, independent of the notices above: the
// backend's own notices, or a udev monitor of its own. The callback runs on the thread that saw
// the change; none runs once the watch is destroyed.
class HidChangeWatch {
public:
    ~HidChangeWatch();
    class Source;

private:
    HidChangeWatch() = default;
    friend std::unique_ptr<HidChangeWatch> WatchHidChanges(HidChangeCallback callback);
    std::unique_ptr<Source> m_source;
};
// Null when no source of notices can be had.
std::unique_ptr<HidChangeWatch> WatchHidChanges(HidChangeCallback callback);

} // namespace plenk::hid
