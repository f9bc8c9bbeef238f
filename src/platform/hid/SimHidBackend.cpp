/*
 * Keeps simulated nodes in a map by path and passes reports between their endpoints and open
 * handles. PushInput copies a report into the queue of each matching handle, where ReadInput waits
 * for it; feature calls go straight to the endpoint. The backend lock guards nodes and listeners,
 * and each handle has its own lock for its queue and flags. The two are not held together, and
 * endpoints and listeners are called with neither held, so they may call back into the backend.
 */
#include "platform/hid/SimHidBackend.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace plenk::hid {

// The caller owns the handle; the backend's node keeps only a weak reference, so dropping the last
// outside one frees it. The path, endpoint, filter and ids are set in Open before the handle is
// shared and are read without the lock afterwards.
struct SimHidBackend::OpenHandle final : IHidDevice {
    std::string path;
    std::weak_ptr<ISimHidEndpoint> endpoint;
    bool filter = false;
    std::vector<uint8_t> inputIds;

    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::vector<uint8_t>> queue;
    bool ended = false; // closed or unplugged
    bool woken = false; // the next read returns at once

    static constexpr size_t kQueueMax = 256; // a reader that never reads loses the oldest reports

    int SetFeature(const uint8_t* data, size_t length) override
    {
        auto ep = Endpoint();
        if (!ep || !data || length == 0)
            return -1;
        // The endpoint only says yes or no; success is reported as the full length, as a byte
        // count.
        return ep->OnSetFeature(path, data, length) ? static_cast<int>(length) : -1;
    }

    int GetFeature(uint8_t* data, size_t length) override
    {
        auto ep = Endpoint();
        if (!ep || !data || length == 0)
            return -1;
        return ep->OnGetFeature(path, data, length);
    }

    int ReadInput(uint8_t* data, size_t length, int timeoutMs) override
    {
        std::unique_lock<std::mutex> g(lock);
        // Tested before sleeping and after each notice, so an event that came before the call is
        // not missed and a chance wake-up does not end the wait.
        auto ready = [&] { return ended || woken || !queue.empty(); };
        if (timeoutMs < 0)
            arrived.wait(g, ready);
        else
            arrived.wait_for(g, std::chrono::milliseconds(timeoutMs), ready);
        // Queued reports go before a wake-up: the flag stays set, and the read that finds the
        // queue empty returns 0. End empties the queue, so an ended handle gives -1 at once.
        if (!queue.empty()) {
            std::vector<uint8_t> report = std::move(queue.front());
            queue.pop_front();
            // A report longer than the buffer is cut, and the rest is lost with the queue entry.
            size_t n = std::min(report.size(), length);
            std::memcpy(data, report.data(), n);
            return static_cast<int>(n);
        }
        if (ended)
            return -1;
        // Reached by a wake-up or a time-out alike; both return 0.
        woken = false;
        return 0;
    }

    void Wake() override
    {
        {
            // Setting the flag under the lock keeps it from falling between a reader's test and
            // its sleep, where the notice would be lost.
            std::lock_guard<std::mutex> g(lock);
            woken = true;
        }
        arrived.notify_all();
    }

    void Close() override { End(); }

    void End()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            ended = true;
            queue.clear();
        }
        arrived.notify_all();
    }

    void Deliver(const uint8_t* data, size_t length)
    {
        // The length is tested first because the filter reads data[0].
        if (length == 0 || (filter && std::find(inputIds.begin(), inputIds.end(), data[0]) == inputIds.end()))
            return;
        {
            std::lock_guard<std::mutex> g(lock);
            if (ended)
                return;
            // With 256 reports waiting, the next one pushes out the first, so the queue holds the
            // latest 256.
            if (queue.size() >= kQueueMax)
                queue.pop_front();
            queue.emplace_back(data, data + length);
        }
        arrived.notify_all();
    }

    std::shared_ptr<ISimHidEndpoint> Endpoint()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            if (ended)
                return nullptr;
        }
        // The shared pointer keeps the endpoint alive for the length of the caller's call; it is
        // null if the device object is gone.
        return endpoint.lock();
    }
};

std::vector<HidDeviceInfo> SimHidBackend::Enumerate()
{
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<HidDeviceInfo> out;
    for (const auto& [path, e] : m_nodes) {
        // Gives one entry per collection, so a node without collections is not listed, though Open
        // with zero usages can still reach it.
        for (const auto& c : e.node.collections) {
            HidDeviceInfo info;
            info.path = path;
            info.vendorId = e.node.vendorId;
            info.productId = e.node.productId;
            info.productString = e.node.productString;
            info.busType = e.node.busType;
            info.usagePage = c.usagePage;
            info.usage = c.usage;
            info.inputReportLength = c.inputReportLength;
            info.featureReportLength = c.featureReportLength;
            out.push_back(std::move(info));
        }
    }
    return out;
}

std::shared_ptr<IHidDevice> SimHidBackend::Open(const std::string& path, uint16_t usagePage, uint16_t usage)
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_nodes.find(path);
    // A node can outlive its endpoint in the map; it is still listed then but no longer opens.
    if (it == m_nodes.end() || it->second.endpoint.expired())
        return nullptr;
    auto h = std::make_shared<OpenHandle>();
    h->path = path;
    h->endpoint = it->second.endpoint;
    if (usagePage != 0 || usage != 0) {
        auto c = std::find_if(it->second.node.collections.begin(), it->second.node.collections.end(),
                              [&](const SimCollection& c) { return c.usagePage == usagePage && c.usage == usage; });
        if (c == it->second.node.collections.end())
            return nullptr;
        h->filter = true;
        h->inputIds = c->inputReportIds;
    }
    auto& handles = it->second.handles;
    // Drops references to freed handles at each open, so repeated opening does not make the list
    // grow without end.
    handles.erase(std::remove_if(handles.begin(), handles.end(), [](const auto& w) { return w.expired(); }), handles.end());
    handles.push_back(h);
    return h;
}

uint64_t SimHidBackend::Subscribe(HidChangeCallback callback)
{
    std::lock_guard<std::mutex> g(m_lock);
    uint64_t id = m_nextListener++;
    m_listeners.emplace(id, std::move(callback));
    return id;
}

int SimHidBackend::BatteryLevel(const std::string& path)
{
    // Declared outside the locked block, so that if this becomes the last reference, the endpoint
    // is destroyed after the lock is released.
    std::shared_ptr<ISimHidEndpoint> endpoint;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_nodes.find(path);
        if (it != m_nodes.end())
            endpoint = it->second.endpoint.lock();
    }
    return endpoint ? endpoint->OnBatteryLevel(path) : -1;
}

void SimHidBackend::Unsubscribe(uint64_t id)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_listeners.erase(id);
}

void SimHidBackend::Notify(const HidChange& change)
{
    // Copied so that a callback may subscribe or unsubscribe without blocking on the lock. A
    // listener removed after the copy can still get this one notice.
    std::vector<HidChangeCallback> listeners;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const auto& [id, cb] : m_listeners)
            listeners.push_back(cb);
    }
    for (const auto& cb : listeners)
        cb(change);
}

void SimHidBackend::Plug(const SimNode& node, std::weak_ptr<ISimHidEndpoint> endpoint)
{
    std::vector<std::shared_ptr<OpenHandle>> ended;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_nodes.find(node.path);
        if (it != m_nodes.end())
            for (auto& w : it->second.handles)
                if (auto h = w.lock())
                    ended.push_back(h);
        // The new entry starts without handles: those of the replaced node are ended below and do
        // not pass to the new one. Listeners get an arrival only, with no removal before it.
        m_nodes[node.path] = Entry{node, std::move(endpoint), {}};
    }
    for (auto& h : ended)
        h->End();
    Notify(HidChange{HidChange::Arrival, node.path, node.vendorId, node.productId});
}

void SimHidBackend::Unplug(const std::string& path)
{
    std::vector<std::shared_ptr<OpenHandle>> ended;
    HidChange change{HidChange::Removal, path, 0, 0};
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_nodes.find(path);
        if (it == m_nodes.end())
            return;
        // Taken before the erase, as the removal notice needs the ids after the node is gone.
        change.vendorId = it->second.node.vendorId;
        change.productId = it->second.node.productId;
        for (auto& w : it->second.handles)
            if (auto h = w.lock())
                ended.push_back(h);
        m_nodes.erase(it);
    }
    // Handles end before the notice goes out, so a listener that reacts to it finds them already
    // failing.
    for (auto& h : ended)
        h->End();
    Notify(change);
}

bool SimHidBackend::IsPlugged(const std::string& path) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_nodes.count(path) != 0;
}

void SimHidBackend::PushInput(const std::string& path, const uint8_t* data, size_t length)
{
    // Strong references keep the handles alive while the report is delivered outside the lock.
    std::vector<std::shared_ptr<OpenHandle>> targets;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_nodes.find(path);
        if (it == m_nodes.end())
            return;
        for (auto& w : it->second.handles)
            if (auto h = w.lock())
                targets.push_back(h);
    }
    for (auto& h : targets)
        h->Deliver(data, length);
}

std::string SimHidBackend::NewPath()
{
    std::lock_guard<std::mutex> g(m_lock);
    // Counts up under the lock and never reuses a number: the first path ends in sim0, the next in
    // sim1.
    return "/dev/hidraw-sim" + std::to_string(m_nextPath++);
}

} // namespace plenk::hid
