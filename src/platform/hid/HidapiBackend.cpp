/*
 * Lists and opens hidraw nodes through hidapi and moves reports to and from them. Enumerate and
 * Open both read the node's descriptor from sysfs, one to split the node into collections, the
 * other to learn which report ids a handle keeps. An open device sends and gets feature reports on
 * the hidapi handle under a mutex, while input is normally read from a second descriptor without
 * that mutex, so a waiting reader does not hold up feature calls. Wake and Close reach the reader
 * through an eventfd and atomic flags.
 */
#include "platform/hid/HidapiBackend.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/hid/HidDescriptor.h"
#include "platform/win/Debug.h"

namespace plenk::hid {
namespace {

// "/dev/hidraw3" -> "/sys/class/hidraw/hidraw3/device/report_descriptor"
std::vector<uint8_t> ReadSysfsDescriptor(const std::string& path)
{
    auto slash = path.rfind('/');
    std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
    // A prefix test. A path of another kind gives an empty descriptor, which makes Enumerate fall
    // back on hidapi's own data.
    if (node.rfind("hidraw", 0) != 0)
        return {};
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    if (!in)
        return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

HidBusType BusOf(const hid_device_info* d)
{
    switch (d->bus_type) {
    case HID_API_BUS_USB: return HidBusType::Usb;
    case HID_API_BUS_BLUETOOTH: return HidBusType::Bluetooth;
    case HID_API_BUS_I2C: return HidBusType::I2c;
    case HID_API_BUS_SPI: return HidBusType::Spi;
    default: return HidBusType::Unknown;
    }
}

class HidapiDevice final : public IHidDevice {
public:
    // Takes over dev, which Close gives back to hidapi. If either descriptor below fails to open
    // it stays negative, and ReadInput goes over to reads in slices.
    HidapiDevice(hid_device* dev, const std::string& path, bool filter, std::vector<uint8_t> inputIds)
        : m_dev(dev), m_filter(filter), m_inputIds(std::move(inputIds))
    {
        // Input reports are waited for on a descriptor of our own (hidraw gives every open
        // descriptor each report), beside a wake-up that Close signals: a reader sleeps until a
        // report comes, its time is up or the device closes, and costs nothing meanwhile.
        m_readFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~HidapiDevice() override
    {
        // Close only signals the reader and frees the hidapi handle. The two descriptors stay open
        // until here, so that a reader still in poll never holds a number that has been closed and
        // given out again.
        Close();
        for (int fd : {m_readFd, m_wakeFd})
            if (fd >= 0)
                ::close(fd);
    }

    int SetFeature(const uint8_t* data, size_t length) override
    {
        // The lock covers the null test and the call together, so Close cannot free the handle in
        // between.
        std::lock_guard<std::mutex> g(m_lock);
        return m_dev ? hid_send_feature_report(m_dev, data, length) : -1;
    }

    int GetFeature(uint8_t* data, size_t length) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_dev ? hid_get_feature_report(m_dev, data, length) : -1;
    }

    int ReadInput(uint8_t* data, size_t length, int timeoutMs) override
    {
        if (m_readFd < 0 || m_wakeFd < 0)
            return ReadInputInSlices(data, length, timeoutMs);
        using namespace std::chrono;
        // Fixed once, so interrupted waits and dropped reports do not lengthen the call: with 100
        // ms and a dropped report after 30, the next wait is 70.
        const auto deadline = steady_clock::now() + milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        for (;;) {
            int wait = -1;
            if (timeoutMs >= 0) {
                const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
                // Held at zero or above, because poll takes a negative time as no limit.
                wait = static_cast<int>(std::max<long long>(left, 0));
            }
            pollfd fds[2] = {{m_readFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, wait);
            // Tested before the wake-up descriptor, since Close signals the same one and would
            // otherwise look like a Wake. The counter is left unread here, so another waiting
            // reader wakes too.
            if (m_closed)
                return -1;
            // A wake-up goes before a waiting report, which stays queued for the next read.
            // Reading the eventfd resets its counter to zero, so several Wake calls before this
            // point end one read, not several.
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                uint64_t count = 0;
                (void)!::read(m_wakeFd, &count, sizeof count);
                m_woken = false;
                return 0;
            }
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (ready == 0)
                return 0;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return -1;   // the device is gone
            const ssize_t n = ::read(m_readFd, data, length);
            if (n < 0) {
                // The report may be gone by now, for example taken by another reader; the loop
                // waits again for the time left.
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return -1;
            }
            if (n > 0 && Keeps(data[0]))
                return static_cast<int>(n);
        }
    }

    void Wake() override
    {
        // Set as well as the eventfd, because the read in slices looks only at this flag.
        m_woken = true;
        if (m_wakeFd >= 0) {
            const uint64_t one = 1;
            (void)!::write(m_wakeFd, &one, sizeof one);
        }
    }

    void Close() override
    {
        // Set before the signal, so a reader woken by it finds the flag. It also comes before the
        // lock: a read in slices may hold that for a whole slice, and then stops at its next turn.
        m_closed = true;
        if (m_wakeFd >= 0) {
            const uint64_t one = 1;
            (void)!::write(m_wakeFd, &one, sizeof one);
        }
        std::lock_guard<std::mutex> g(m_lock);
        // The null test lets Close run twice, as it does when the destructor follows an explicit
        // call.
        if (m_dev) {
            hid_close(m_dev);
            m_dev = nullptr;
        }
    }

private:
    bool Keeps(uint8_t reportId) const
    {
        return !m_filter || std::find(m_inputIds.begin(), m_inputIds.end(), reportId) != m_inputIds.end();
    }

    // Without a descriptor of its own: hidapi's reads in short slices, so that a wake-up or
    // Close is seen within one slice, also by a read without a time limit.
    int ReadInputInSlices(uint8_t* data, size_t length, int timeoutMs)
    {
        using namespace std::chrono;
        auto deadline = steady_clock::now() + milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        for (;;) {
            if (m_closed)
                return -1;
            // The exchange takes the wake-up, so it ends just one read.
            if (m_woken.exchange(false))
                return 0;
            int slice = kReadSliceMs;
            if (timeoutMs >= 0) {
                auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
                if (left <= 0)
                    return 0;
                // A limit of 120 ms is read as slices of about 50, 50 and 20.
                slice = static_cast<int>(std::min<long long>(left, kReadSliceMs));
            }
            int n;
            {
                // Held for one slice at a time, so feature calls and Close get a turn between
                // slices. m_dev is tested again under it, as Close may have run since the flag was
                // read.
                std::lock_guard<std::mutex> g(m_lock);
                if (!m_dev)
                    return -1;
                n = hid_read_timeout(m_dev, data, length, slice);
            }
            if (n < 0)
                return -1;
            if (n > 0 && Keeps(data[0]))
                return n;
        }
    }

    static constexpr int kReadSliceMs = 50;

    std::mutex m_lock;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_woken{false}; // a wake-up not yet taken by a read in slices
    int m_readFd = -1;
    int m_wakeFd = -1;
    hid_device* m_dev;
    bool m_filter;                   // false: keep every report of the node
    std::vector<uint8_t> m_inputIds;
};

} // namespace

HidapiBackend::HidapiBackend()
{
    // After a failure the object still works as an empty backend: Enumerate gives no entries and
    // Open gives null.
    m_ready = hid_init() == 0;
    if (!m_ready)
        OutputDebugStringA("hid: hidapi could not be initialised\n");
}

HidapiBackend::~HidapiBackend()
{
    if (m_ready)
        hid_exit();
}

std::vector<HidDeviceInfo> HidapiBackend::Enumerate()
{
    std::vector<HidDeviceInfo> out;
    if (!m_ready)
        return out;
    // Zero for both ids matches every device. The list belongs to this call until it is freed
    // below, so the strings are copied out of it.
    hid_device_info* list = hid_enumerate(0, 0);
    std::map<std::string, bool> seen;
    for (hid_device_info* d = list; d; d = d->next) {
        std::string path = d->path ? d->path : "";
        if (path.empty())
            continue;
        HidDeviceInfo base;
        base.path = path;
        base.vendorId = d->vendor_id;
        base.productId = d->product_id;
        base.productString = d->product_string ? d->product_string : L"";
        base.busType = BusOf(d);
        base.usagePage = d->usage_page;
        base.usage = d->usage;
        auto collections = ReadSysfsDescriptor(path);
        auto parsed = ParseReportDescriptor(collections.data(), collections.size());
        // Such a node is not marked as seen, so each entry hidapi lists for it is passed on.
        if (parsed.empty()) {
            out.push_back(base); // hidapi's own view of the node
            continue;
        }
        if (seen[path])
            continue; // hidapi may list a node once per collection; the descriptor gave them all
        seen[path] = true;
        for (const auto& c : parsed) {
            HidDeviceInfo e = base;
            e.usagePage = c.usagePage;
            e.usage = c.usage;
            e.inputReportLength = c.inputReportLength;
            e.featureReportLength = c.featureReportLength;
            out.push_back(std::move(e));
        }
    }
    hid_free_enumeration(list);
    if (out.empty())
        OutputDebugStringA("hid: no HID devices found (no hidraw nodes, or none readable)\n");
    return out;
}

std::shared_ptr<IHidDevice> HidapiBackend::Open(const std::string& path, uint16_t usagePage, uint16_t usage)
{
    if (!m_ready)
        return nullptr;
    std::vector<uint8_t> inputIds;
    bool filter = false;
    // Zero for both means no particular collection: the descriptor is not read and every report is
    // kept. The filter is also off when no collection matches.
    if (usagePage != 0 || usage != 0) {
        auto bytes = ReadSysfsDescriptor(path);
        for (const auto& c : ParseReportDescriptor(bytes.data(), bytes.size()))
            if (c.usagePage == usagePage && c.usage == usage) {
                inputIds = c.inputReportIds;
                filter = true;
            }
    }
    hid_device* dev = hid_open_path(path.c_str());
    if (!dev) {
        DebugPrintf("hid: cannot open %s (no access? the udev rule gives it: make udev)\n", path.c_str());
        return nullptr;
    }
    return std::make_shared<HidapiDevice>(dev, path, filter, std::move(inputIds));
}

} // namespace plenk::hid
