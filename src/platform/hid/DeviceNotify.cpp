/*
 * Turns plug and unplug events of hidraw nodes into WM_DEVICECHANGE messages, and offers the same
 * events to independent watchers. Both routes first try to subscribe to the HID backend and start
 * a udev monitor thread when that yields no id. For the window route, each change goes through
 * Deliver, which builds a notice and hands it to the stored sink, and the registered sink posts it
 * to the current receiver. Two locks split the shared state: g_stateLock guards which source runs,
 * g_sinkLock guards the sink; where both are held, g_stateLock is taken first.
 */
#include "platform/hid/DeviceNotify.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include <libudev.h>

#include "platform/hid/HidBackend.h"
#include "platform/win/Debug.h"
#include "platform/win/Messages.h"
#include "platform/win/Utf.h"

void HidD_GetHidGuid(GUID* guid)
{
    if (!guid)
        return;
    // {4D1E55B2-F16F-11CF-88CB-001111000030}
    guid->Data1 = 0x4D1E55B2u;
    guid->Data2 = 0xF16F;
    guid->Data3 = 0x11CF;
    const uint8_t tail[8] = {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};
    std::memcpy(guid->Data4, tail, sizeof tail);
}

namespace plenk::hid {

// The block is sized for the path plus its terminator, with the struct's own size as the floor so
// that the placement new fits. The path must be copied last, because constructing the struct
// zeroes dbcc_name.
DeviceInterfaceNotice::DeviceInterfaceNotice(const std::wstring& path)
{
    size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(wchar_t);
    size = std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W));
    m_bytes = std::make_unique<unsigned char[]>(size);
    std::memset(m_bytes.get(), 0, size);
    auto* d = new (m_bytes.get()) DEV_BROADCAST_DEVICEINTERFACE_W;
    d->dbcc_size = static_cast<DWORD>(size);
    d->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&d->dbcc_classguid);
    // The path runs on past the declared array, inside the allocation.
    wchar_t* name = reinterpret_cast<wchar_t*>(m_bytes.get() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name));
    std::memcpy(name, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
}

// For ids 0x3412 and 0x7A01 and node "/dev/hidraw2" the result is
// "\\?\HID#VID_3412&PID_7A01#/dev/hidraw2". The formatted head is 26 characters, as 16-bit ids
// never need more than four digits, so it fits the buffer.
std::wstring InterfacePath(uint16_t vendorId, uint16_t productId, const std::string& node)
{
    wchar_t head[40];
    std::swprintf(head, 40, L"\\\\?\\HID#VID_%04X&PID_%04X#", vendorId, productId);
    return head + FromUtf8(node);
}

bool IdsFromUdevPath(const std::string& devpath, uint16_t* vendorId, uint16_t* productId)
{
    // The HID device's folder is named "BBBB:VVVV:PPPP.NNNN" and holds the hidraw folder.
    size_t at = devpath.rfind("/hidraw/");
    if (at == std::string::npos)
        return false;
    // Searching from at - 1 skips the slash that starts "/hidraw/" and finds the one before the
    // HID folder. For ".../0003:3412:7A01.0004/hidraw/hidraw2" the name becomes
    // "0003:3412:7A01.0004", giving vendor 0x3412 and product 0x7A01.
    size_t start = devpath.rfind('/', at == 0 ? 0 : at - 1);
    std::string name = devpath.substr(start == std::string::npos ? 0 : start + 1,
                                      at - (start == std::string::npos ? 0 : start + 1));
    unsigned bus = 0, vid = 0, pid = 0, inst = 0;
    char tail = 0;
    // The extra %c catches trailing characters: a fifth conversion makes the count 5, so the name
    // is refused. The outputs stay untouched on failure.
    if (std::sscanf(name.c_str(), "%4x:%4x:%4x.%4x%c", &bus, &vid, &pid, &inst, &tail) != 4)
        return false;
    *vendorId = static_cast<uint16_t>(vid);
    *productId = static_cast<uint16_t>(pid);
    return true;
}

namespace {

// The delivery: one sink at a time, called under its lock so that Stop can wait it out.
std::mutex g_sinkLock;
DeviceNoticeSink g_sink;

// The notice is built before the lock is taken, but the sink runs under it. A sink must therefore
// not start or stop the notices itself, since the mutex is not recursive.
void Deliver(WPARAM event, uint16_t vid, uint16_t pid, const std::string& node)
{
    auto notice = std::make_shared<const DeviceInterfaceNotice>(InterfacePath(vid, pid, node));
    std::lock_guard<std::mutex> lock(g_sinkLock);
    if (g_sink)
        g_sink(event, std::move(notice));
}

} // namespace

// Watches "hidraw" through libudev on its own thread. A class of the namespace, not of the file:
// HidChangeWatch's source (below) holds one.
class UdevMonitor {
public:
    explicit UdevMonitor(HidChangeCallback callback) : m_callback(std::move(callback)) {}
    ~UdevMonitor() { Stop(); }

    // The thread starts last because Run uses both the monitor and the stop descriptor. Each
    // failure before that releases what was already acquired.
    bool Start()
    {
        m_udev = udev_new();
        if (!m_udev)
            return false;
        // The "udev" source reports events after the udev daemon has processed its rules, rather
        // than straight from the kernel.
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0) {
            Release();
            return false;
        }
        m_stopFd = eventfd(0, EFD_CLOEXEC);
        if (m_stopFd < 0) {
            Release();
            return false;
        }
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    // Signals the eventfd to end the unlimited poll, joins, and then releases, since Run uses the
    // handles until it returns. A second call finds no joinable thread and nothing to release. It
    // must not be called from the callback, because the thread cannot join itself.
    void Stop()
    {
        if (m_thread.joinable()) {
            uint64_t one = 1;
            if (::write(m_stopFd, &one, sizeof one) < 0)
                OutputDebugStringA("udev monitor: cannot signal the stop\n");
            m_thread.join();
        }
        Release();
    }

private:
    void Run()
    {
        int fd = udev_monitor_get_fd(m_monitor);
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The stop is checked before the device event, so changes still queued at that moment
            // are dropped.
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            // The received device carries a reference that is given back below. The action, node
            // and devpath strings belong to it, so they are used before the unref; HidChange takes
            // its own copy of the node.
            udev_device* dev = udev_monitor_receive_device(m_monitor);
            if (!dev)
                continue;
            const char* action = udev_device_get_action(dev);
            const char* node = udev_device_get_devnode(dev);
            const char* devpath = udev_device_get_devpath(dev);
            uint16_t vid = 0, pid = 0;
            if (action && node && devpath && IdsFromUdevPath(devpath, &vid, &pid)) {
                // Other actions, such as "change", are ignored.
                if (std::strcmp(action, "add") == 0)
                    m_callback(HidChange{HidChange::Arrival, node, vid, pid});
                else if (std::strcmp(action, "remove") == 0)
                    m_callback(HidChange{HidChange::Removal, node, vid, pid});
            }
            udev_device_unref(dev);
        }
    }

    // Resetting the members lets this run again, as when the destructor follows a failed Start.
    void Release()
    {
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        if (m_udev)
            udev_unref(m_udev);
        if (m_stopFd >= 0)
            ::close(m_stopFd);
        m_monitor = nullptr;
        m_udev = nullptr;
        m_stopFd = -1;
    }

    HidChangeCallback m_callback;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    int m_stopFd = -1;
    std::thread m_thread;
};

namespace {

// What is running: a backend subscription or the udev monitor.
std::mutex g_stateLock;
// Keeps the subscribed backend alive, so that Unsubscribe reaches the one that issued the id even
// after SetBackend installs another.
std::shared_ptr<IHidBackend> g_subscribed;
uint64_t g_subscription = 0;
std::unique_ptr<UdevMonitor> g_udev;

// The caller holds g_stateLock but must not hold g_sinkLock: stopping the monitor joins a thread
// that may be waiting for g_sinkLock in Deliver.
void StopSourcesLocked()
{
    if (g_subscribed) {
        g_subscribed->Unsubscribe(g_subscription);
        g_subscribed.reset();
        g_subscription = 0;
    }
    if (g_udev) {
        g_udev->Stop();
        g_udev.reset();
    }
}

} // namespace

// The old source stops before the sink is replaced, so a stopped monitor cannot feed the new sink.
// The new sink is in place before a source starts, so the first change already finds it.
bool StartDeviceNotices(DeviceNoticeSink sink)
{
    std::lock_guard<std::mutex> state(g_stateLock);
    StopSourcesLocked();
    {
        std::lock_guard<std::mutex> lock(g_sinkLock);
        g_sink = std::move(sink);
    }
    std::shared_ptr<IHidBackend> backend = BackendPtr();
    if (backend) {
        uint64_t id = backend->Subscribe([](const HidChange& change) {
            Deliver(change.kind == HidChange::Arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, change.vendorId,
                    change.productId, change.path);
        });
        // An id of 0 means the backend does not observe changes, and the udev monitor below takes
        // over.
        if (id != 0) {
            g_subscribed = backend;
            g_subscription = id;
            return true;
        }
    }
    auto monitor = std::make_unique<UdevMonitor>([](const HidChange& change) {
        Deliver(change.kind == HidChange::Arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, change.vendorId,
                change.productId, change.path);
    });
    if (!monitor->Start()) {
        OutputDebugStringA("device notices: no udev monitor\n");
        return false;
    }
    g_udev = std::move(monitor);
    return true;
}

// A watch of its own: the backend's notices, or a udev monitor of its own.
class HidChangeWatch::Source {
public:
    std::shared_ptr<IHidBackend> backend;
    uint64_t subscription = 0;
    std::unique_ptr<UdevMonitor> udev;
};

HidChangeWatch::~HidChangeWatch()
{
    if (!m_source)
        return;
    if (m_source->backend)
        m_source->backend->Unsubscribe(m_source->subscription);
    if (m_source->udev)
        m_source->udev->Stop();
}

std::unique_ptr<HidChangeWatch> WatchHidChanges(HidChangeCallback callback)
{
    // The constructor is private and open to this friend function, which std::make_unique could
    // not use.
    auto watch = std::unique_ptr<HidChangeWatch>(new HidChangeWatch);
    watch->m_source = std::make_unique<HidChangeWatch::Source>();
    std::shared_ptr<IHidBackend> backend = BackendPtr();
    if (backend) {
        // The callback is copied here because the udev path below still needs it when the backend
        // returns 0.
        if (uint64_t id = backend->Subscribe(callback)) {
            watch->m_source->backend = backend;
            watch->m_source->subscription = id;
            return watch;
        }
    }
    auto monitor = std::make_unique<UdevMonitor>(std::move(callback));
    if (!monitor->Start())
        return nullptr;
    watch->m_source->udev = std::move(monitor);
    return watch;
}

// After the sources stop, a delivery still under way on a backend's thread either finishes before
// g_sinkLock is granted here or finds the sink empty afterwards.
void StopDeviceNotices()
{
    std::lock_guard<std::mutex> state(g_stateLock);
    StopSourcesLocked();
    std::lock_guard<std::mutex> lock(g_sinkLock);
    g_sink = nullptr;
}

} // namespace plenk::hid

namespace {
// The token a registration hands out; one registration is live at a time.
int g_registrationToken = 0;
} // namespace

// A null filter is accepted and gets the HID notices as well.
HDEVNOTIFY RegisterDeviceNotificationW(HWND recipient, const void* filter, DWORD flags)
{
    if (!recipient || flags != DEVICE_NOTIFY_WINDOW_HANDLE)
        return nullptr;
    if (filter) {
        const auto* f = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
        GUID hid;
        HidD_GetHidGuid(&hid);
        if (f->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE || !(f->dbcc_classguid == hid))
            return nullptr;
    }
    // The receiver is set before the source starts, because a notice may arrive at once and the
    // sink looks the window up each time.
    plenk::SetMessageReceiver(plenk::kDeviceChangeReceiver, recipient);
    bool started = plenk::hid::StartDeviceNotices(
        [](WPARAM event, std::shared_ptr<const plenk::hid::DeviceInterfaceNotice> notice) {
            HWND target = plenk::GetMessageReceiver(plenk::kDeviceChangeReceiver);
            if (!target)
                return;
            // The message owns the notice; lParam is its header.
            auto* header = const_cast<DEV_BROADCAST_HDR*>(notice->Header());
            // This shared_ptr points at the header but shares ownership of the whole notice, so
            // the memory lasts as long as the payload is held.
            plenk::PostMessagePayload(target, WM_DEVICECHANGE, event, std::shared_ptr<void>(notice, header));
        });
    if (!started) {
        plenk::SetMessageReceiver(plenk::kDeviceChangeReceiver, nullptr);
        return nullptr;
    }
    // Each successful registration returns this same address, so unregistering with an earlier
    // handle ends the current registration too.
    return &g_registrationToken;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle)
{
    if (handle != &g_registrationToken)
        return FALSE;
    plenk::hid::StopDeviceNotices();
    plenk::SetMessageReceiver(plenk::kDeviceChangeReceiver, nullptr);
    return TRUE;
}
