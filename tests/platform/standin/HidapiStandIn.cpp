/*
 * Emulates hidapi's C API over an in-memory table of nodes that a test fills and inspects. Tests
 * add nodes and queue reports by path; the hid_ functions list those nodes, open them and hand the
 * reports out first in, first out. Both sides share one World, whose lock guards the table and the
 * devices' closed flags. A node has to be added before it can be opened or given a report.
 */
#include "HidapiStandIn.h"

#include <hidapi/hidapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

struct hid_device_ {
    // The device keeps the path, not a pointer to its Node, so each read looks the node up again
    // and notices when Reset has removed it.
    std::string path;
    bool closed = false;
};

namespace hidapi_standin {
namespace {

struct Node {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring product;
    std::deque<std::vector<uint8_t>> reports;
    size_t readsBegun = 0;
};

struct World {
    std::mutex lock;
    // One condition serves the whole table: a report for one node also wakes readers of the
    // others, which recheck their own predicate and go on waiting.
    std::condition_variable changed;
    std::map<std::string, Node> nodes;
};

World& TheWorld()
{
    static World world;
    return world;
}

// Allocated with malloc because hid_free_enumeration gives the strings back with free.
char* CopyText(const std::string& s)
{
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

wchar_t* CopyText(const std::wstring& s)
{
    auto* out = static_cast<wchar_t*>(std::malloc((s.size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(out, s.c_str(), s.size() + 1);
    return out;
}

} // namespace

void AddNode(const std::string& path, uint16_t vendorId, uint16_t productId, const std::wstring& product)
{
    World& w = TheWorld();
    std::lock_guard g(w.lock);
    // Adding a path again replaces its node: queued reports are dropped and the read count
    // restarts at 0.
    w.nodes[path] = Node{vendorId, productId, product, {}};
}

void PushInputReport(const std::string& path, const std::vector<uint8_t>& report)
{
    World& w = TheWorld();
    {
        std::lock_guard g(w.lock);
        auto it = w.nodes.find(path);
        if (it != w.nodes.end())
            it->second.reports.push_back(report);
    }
    w.changed.notify_all();
}

size_t ReadsBegun(const std::string& path)
{
    World& w = TheWorld();
    std::lock_guard g(w.lock);
    auto it = w.nodes.find(path);
    return it == w.nodes.end() ? 0 : it->second.readsBegun;
}

void Reset()
{
    World& w = TheWorld();
    std::lock_guard g(w.lock);
    w.nodes.clear();
}

} // namespace hidapi_standin

using hidapi_standin::TheWorld;

extern "C" {

int hid_init(void) { return 0; }

int hid_exit(void) { return 0; }

// The two id arguments are ignored, so every node is listed, in path order; an empty table gives
// null.
struct hid_device_info* hid_enumerate(unsigned short, unsigned short)
{
    auto& w = TheWorld();
    std::lock_guard g(w.lock);
    hid_device_info* first = nullptr;
    // Points at the link to fill next: first for the first node, then the previous entry's next.
    // calloc leaves the last next null, which ends the list.
    hid_device_info** tail = &first;
    for (const auto& [path, node] : w.nodes) {
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = hidapi_standin::CopyText(path);
        info->vendor_id = node.vendorId;
        info->product_id = node.productId;
        info->product_string = hidapi_standin::CopyText(node.product);
        info->usage_page = 0xFF00;
        info->usage = 1;
        info->bus_type = HID_API_BUS_USB;
        *tail = info;
        tail = &info->next;
    }
    return first;
}

void hid_free_enumeration(struct hid_device_info* devs)
{
    while (devs) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

hid_device* hid_open_path(const char* path)
{
    auto& w = TheWorld();
    std::lock_guard g(w.lock);
    if (!path || !w.nodes.count(path))
        return nullptr;
    return new hid_device_{path, false};
}

void hid_close(hid_device* dev)
{
    auto& w = TheWorld();
    {
        std::lock_guard g(w.lock);
        dev->closed = true;
    }
    w.changed.notify_all();
    delete dev;
}

int hid_send_feature_report(hid_device*, const unsigned char*, size_t length) { return static_cast<int>(length); }

int hid_get_feature_report(hid_device*, unsigned char*, size_t) { return -1; }

// As hidapi: waits up to milliseconds (-1: without limit) for the node's next input report.
int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds)
{
    auto& w = TheWorld();
    std::unique_lock g(w.lock);
    // Counted before the wait, so a test can tell that a read has begun while it is still blocked.
    if (auto it = w.nodes.find(dev->path); it != w.nodes.end())
        ++it->second.readsBegun;
    auto ready = [&] {
        auto it = w.nodes.find(dev->path);
        return dev->closed || it == w.nodes.end() || !it->second.reports.empty();
    };
    if (milliseconds < 0)
        w.changed.wait(g, ready);
    else if (!w.changed.wait_for(g, std::chrono::milliseconds(milliseconds), ready))
        return 0;
    // Looked up afresh because the wait gives up the lock, and the table may have changed
    // meanwhile. A closed device gives -1 even if reports are still queued.
    auto it = w.nodes.find(dev->path);
    if (dev->closed || it == w.nodes.end())
        return -1;
    std::vector<uint8_t> report = std::move(it->second.reports.front());
    it->second.reports.pop_front();
    // A report longer than the buffer is cut and its rest lost: 15 queued bytes read into 8 return
    // 8, and the next read starts with the next report.
    const size_t n = std::min(length, report.size());
    std::memcpy(data, report.data(), n);
    return static_cast<int>(n);
}

} // extern "C"
