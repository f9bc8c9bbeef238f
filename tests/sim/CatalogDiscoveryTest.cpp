// Finding and following the catalogue's devices on the simulated HID bus.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <thread>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/DeviceCatalog.h"
#include "device/DeviceTransport.h"
#include "platform/hid/DeviceNotify.h"
#include "platform/hid/Hid.h"
#include "platform/hid/SimHidBackend.h"
#include "platform/win/Messages.h"
#include "common/EventLoopSupport.h"
#include "platform/win/Utf.h"
#include "sim/SimMouse.h"

using plenk::sim::Face;

namespace {

// Indexes into finder_.m_Catalog, in the order of the records in the JSON catalogue. SetUp asserts
// that two records were read, so both are in range once a test body runs.
constexpr size_t kCable = 0;
constexpr size_t kReceiver = 1;

// One device change as the finder answered it.
struct Result {
    WPARAM event;
    // The return value of OnDeviceChange for this event, 1 when a record was opened or closed in
    // the sequences below.
    int changed;
    // A copy of m_LastChangeWasRemoval taken right after the call. Read it together with changed,
    // since it can be 1 for an event that changed nothing.
    int removal;
    bool operator==(const Result& o) const { return event == o.event && changed == o.changed && removal == o.removal; }
};

// GoogleTest finds this by its name and argument when a comparison of results fails. The event
// prints in hex, so an arrival shows as 8000, and the stream goes back to decimal before the two
// flags.
void PrintTo(const Result& r, std::ostream* os)
{
    *os << "{event " << std::hex << r.event << std::dec << ", changed " << r.changed << ", removal " << r.removal << "}";
}

// Each test gets a fresh simulated bus, one mouse with nothing plugged in, and a finder loaded
// with the catalogue. Tests either call OpenCatalogDevice themselves or let FollowChanges drive
// the finder through notices.
class CatalogDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend_ = std::make_shared<plenk::hid::SimHidBackend>();
        plenk::hid::SetBackend(backend_);
        mouse_ = plenk::sim::SimMouse::Create(backend_);
        // The catalogue as shipped.
        std::ifstream in(std::string(PLENK_SOURCE_DIR) + "/tools/catalog/Ndevice.json");
        nlohmann::json root = nlohmann::json::parse(in);
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-read catalogue.
        ASSERT_TRUE(plenk::ParseDeviceCatalog(root, finder_.m_Catalog, finder_.m_TypeNames, &error)) << error;
        ASSERT_EQ(finder_.m_Catalog.size(), 2u);
        // The transport handles are globals shared by the whole process. Clearing them lets a test
        // tell whether opening a record set them.
        g_FeatureHandle = nullptr;
        g_InputHandle = nullptr;
    }
    void TearDown() override
    {
        // Notices stop first because their callback captures this fixture and writes to finder_
        // and results_. The handles are closed while the mouse and the backend behind them still
        // exist, and the backend is taken out last.
        plenk::hid::StopDeviceNotices();
        for (auto& r : finder_.m_Catalog) {
            CloseHandle(r.InputHandle);
            CloseHandle(r.FeatureHandle);
        }
        mouse_.reset();
        plenk::hid::SetBackend(nullptr);
    }

    // Returns a reference into the finder's own catalogue, so a test that edits the record changes
    // what the finder searches for. An index out of range throws.
    DeviceCatalogRecord& Record(size_t i) { return finder_.m_Catalog.at(i); }

    // Device changes reach the finder as the main window hands them on, as they happen;
    // each result is kept.
    void FollowChanges()
    {
        ASSERT_TRUE(plenk::hid::StartDeviceNotices(
            [this](WPARAM event, std::shared_ptr<const plenk::hid::DeviceInterfaceNotice> notice) {
                // The notice owns the memory the header points to, and the shared pointer keeps it
                // alive during the call. The tests read results_ straight after Plug or Unplug
                // without pumping events, so they rely on this running before those calls return.
                int changed = finder_.OnDeviceChange(event, reinterpret_cast<LPARAM>(notice->Header()));
                results_.push_back({event, changed, finder_.m_LastChangeWasRemoval});
            }));
    }

    std::shared_ptr<plenk::hid::SimHidBackend> backend_;
    std::shared_ptr<plenk::sim::SimMouse> mouse_;
    FindDev finder_;
    std::vector<Result> results_;
};

TEST_F(CatalogDiscoveryTest, OpensBothCollectionsOfCableAndReceiver)
{
    struct Case {
        Face face;
        size_t record;
        // Whether the input and command collections sit on one device node or on two. The record
        // must end up with two separate open handles either way.
        bool sharedNode;
    };
    const Case cases[] = {
        {Face::Cable, kCable, true},
        {Face::Cable, kCable, false},
        {Face::Receiver, kReceiver, true},
        {Face::Receiver, kReceiver, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "face " << static_cast<int>(c.face) << " shared " << c.sharedNode);
        mouse_->Plug(c.face, c.sharedNode);
        DeviceCatalogRecord& r = Record(c.record);
        ASSERT_TRUE(finder_.OpenCatalogDevice(r));
        EXPECT_EQ(r.Present, 1);
        EXPECT_TRUE(plenk::hid::IsOpen(r.InputHandle));
        EXPECT_TRUE(plenk::hid::IsOpen(r.FeatureHandle));
        EXPECT_NE(r.InputHandle.Get(), r.FeatureHandle.Get());
        EXPECT_EQ(r.InputCaps.UsagePage, 0xFF00);
        EXPECT_EQ(r.InputCaps.Usage, 1);
        EXPECT_EQ(r.InputCaps.InputReportByteLength, plenk::sim::kInputReportBytes);
        auto paths = mouse_->Paths(c.face);
        // Paths returns the nodes of this face. With two nodes the test accepts either of them as
        // the record's path.
        EXPECT_NE(std::find(paths.begin(), paths.end(), plenk::ToUtf8(r.DevicePath.str())), paths.end());
        // A mouse record leaves the transport and the report-7 value alone.
        EXPECT_EQ(g_FeatureHandle.load(), nullptr);
        // 255 is the value the record holds while report 7 has not been read. The next test shows
        // a record type that does read it.
        EXPECT_EQ(r.DeviceInfoValue, 255);
        // The handles reach the device: a command goes out and the firmware logs it.
        mouse_->ClearLog();
        uint8_t frame[plenk::sim::kFrameBytes] = {6};
        // A single frame starting with report id 6 gives exactly one log entry, because the log
        // was cleared just before. This proves the handle leads to the simulated firmware and is
        // not merely marked open.
        EXPECT_TRUE(HidD_SetFeature(r.FeatureHandle, frame, sizeof frame));
        EXPECT_EQ(mouse_->Log().size(), 1u);

        // The other record's device is not there.
        DeviceCatalogRecord& other = Record(c.record == kCable ? kReceiver : kCable);
        EXPECT_FALSE(finder_.OpenCatalogDevice(other));
        EXPECT_EQ(other.Present, 0);

        mouse_->Unplug(c.face);
        // No notices are followed in this test, so nothing resets the record on unplug. Present
        // and both handles are put back by hand before the next case uses the same record.
        finder_.m_Catalog[c.record].Present = 0;
        CloseHandle(r.InputHandle);
        CloseHandle(r.FeatureHandle);
        // Cleared so that TearDown does not pass the already closed handle values to CloseHandle
        // again.
        r.InputHandle = nullptr;
        r.FeatureHandle = nullptr;
    }
    EXPECT_EQ(plenk::hid::OpenHandleCount(), 0u);
}

TEST_F(CatalogDiscoveryTest, ARecordOfAnotherTypeTakesTheTransportAndReadsReport7)
{
    DeviceCatalogRecord& r = Record(kReceiver);
    // With this type OpenCatalogDevice also puts the command handle into g_FeatureHandle and reads
    // feature report 7 into DeviceInfoValue. The value is set in the mouse before the open because
    // the read happens inside it.
    r.DevType = 2;
    mouse_->Mutate([](plenk::sim::MouseState& s) { s.deviceInfoValue = 0x0A0B; });
    mouse_->Plug(Face::Receiver);
    ASSERT_TRUE(finder_.OpenCatalogDevice(r));
    EXPECT_EQ(g_FeatureHandle.load(), r.FeatureHandle.Get());
    EXPECT_EQ(r.DeviceInfoValue, 0x0A0B);
    EXPECT_EQ(finder_.m_FeatureReport[0], 7);
}

TEST_F(CatalogDiscoveryTest, FiltersOnProductStringAndIds)
{
    mouse_->Plug(Face::Cable);
    struct Case {
        const char* label;
        std::function<void(DeviceCatalogRecord&)> change;
        bool opens;
    };
    // Names and ids are separate filters. DevCmpStr = 0 switches off the name check, so an empty
    // name list then opens, but an empty vendor list still matches nothing. One match in the
    // vendor list is enough: {0x1111, 0x3412} opens on its second entry. A name with a small m in
    // "mouse" is refused.
    const Case cases[] = {
        {"shipped", [](DeviceCatalogRecord&) {}, true},
        {"other name", [](DeviceCatalogRecord& r) { r.DevName = {CDuiString(L"Plenk M1 mouse")}; }, false},
        {"no names", [](DeviceCatalogRecord& r) { r.DevName.clear(); }, false},
        {"names ignored", [](DeviceCatalogRecord& r) { r.DevName.clear(); r.DevCmpStr = 0; }, true},
        {"second vendor id", [](DeviceCatalogRecord& r) { r.Vid = {0x1111, 0x3412}; }, true},
        {"other vendor", [](DeviceCatalogRecord& r) { r.Vid = {0x3413}; }, false},
        {"no vendor ids", [](DeviceCatalogRecord& r) { r.Vid.clear(); r.DevCmpStr = 0; }, false},
        {"other product", [](DeviceCatalogRecord& r) { r.Pid = 0x7A03; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A copy, so one case's edits do not leak into the next and the finder's own record stays
        // as loaded.
        DeviceCatalogRecord r = Record(kCable);
        c.change(r);
        EXPECT_EQ(finder_.OpenCatalogDevice(r), c.opens);
        EXPECT_EQ(r.Present, c.opens ? 1 : 0);
        // TearDown walks the finder's catalogue and does not know this copy, so its handles are
        // closed here. The count after the loop depends on it.
        CloseHandle(r.InputHandle);
        CloseHandle(r.FeatureHandle);
    }
    // A search that fails keeps nothing open.
    EXPECT_EQ(plenk::hid::OpenHandleCount(), 0u);
}

TEST_F(CatalogDiscoveryTest, FollowsUnplugAndPlugOfOneNode)
{
    FollowChanges();
    mouse_->Plug(Face::Cable);
    EXPECT_EQ(results_, (std::vector<Result> {{DBT_DEVICEARRIVAL, 1, 0}}));
    DeviceCatalogRecord& r = Record(kCable);
    ASSERT_EQ(r.Present, 1);
    // The raw values are saved now because the unplug sets the record's handles to null. Asking
    // IsOpen about the old values later shows they were really closed and not just forgotten.
    HANDLE input = r.InputHandle;
    HANDLE command = r.FeatureHandle;

    results_.clear();
    mouse_->Unplug(Face::Cable);
    EXPECT_EQ(results_, (std::vector<Result> {{DBT_DEVICEREMOVECOMPLETE, 1, 1}}));
    EXPECT_EQ(r.Present, 0);
    EXPECT_TRUE(r.DevicePath.IsEmpty());
    EXPECT_EQ(r.DeviceInfoValue, 255);
    EXPECT_EQ(r.InputHandle.Get(), nullptr);
    EXPECT_EQ(r.FeatureHandle.Get(), nullptr);
    EXPECT_FALSE(plenk::hid::IsOpen(input));
    EXPECT_FALSE(plenk::hid::IsOpen(command));

    results_.clear();
    mouse_->Plug(Face::Cable);
    EXPECT_EQ(results_, (std::vector<Result> {{DBT_DEVICEARRIVAL, 1, 0}}));
    EXPECT_EQ(r.Present, 1);
    EXPECT_TRUE(plenk::hid::IsOpen(r.InputHandle));
    // One input and one command handle. A higher count would mean that something from the first
    // plug was left open.
    EXPECT_EQ(plenk::hid::OpenHandleCount(), 2u);
}

TEST_F(CatalogDiscoveryTest, CollectionsOnTwoNodesOpenWithTheSecondNotice)
{
    FollowChanges();
    // The first node's notice finds only the input collection: nothing opens, and the removal
    // check that follows finds nothing present. The second node's notice opens the record.
    mouse_->Plug(Face::Receiver, false);
    EXPECT_EQ(results_, (std::vector<Result> {{DBT_DEVICEARRIVAL, 0, 0}, {DBT_DEVICEARRIVAL, 1, 0}}));
    DeviceCatalogRecord& r = Record(kReceiver);
    EXPECT_EQ(r.Present, 1);
    EXPECT_EQ(plenk::hid::OpenHandleCount(), 2u);

    // The first node to go closes the record; the second finds nothing left to close.
    results_.clear();
    mouse_->Unplug(Face::Receiver);
    // The second entry has changed 0 but removal 1: a removal that finds nothing to close leaves
    // the flag as the first one set it. Without an earlier close the flag is 0, as the window test
    // below shows.
    EXPECT_EQ(results_, (std::vector<Result> {{DBT_DEVICEREMOVECOMPLETE, 1, 1}, {DBT_DEVICEREMOVECOMPLETE, 0, 1}}));
    EXPECT_EQ(r.Present, 0);
    EXPECT_EQ(plenk::hid::OpenHandleCount(), 0u);
}

TEST_F(CatalogDiscoveryTest, TwoDevicesAtOnceAreFollowedApart)
{
    FollowChanges();
    mouse_->Plug(Face::Cable);
    mouse_->Plug(Face::Receiver);
    DeviceCatalogRecord& cable = Record(kCable);
    DeviceCatalogRecord& receiver = Record(kReceiver);
    ASSERT_EQ(cable.Present, 1);
    ASSERT_EQ(receiver.Present, 1);
    EXPECT_NE(cable.DevicePath, receiver.DevicePath);
    HANDLE cableInput = cable.InputHandle;

    results_.clear();
    // Both faces belong to the same mouse, so the finder has to tell the two records apart when
    // the receiver goes. The cable record must keep its place and its handles.
    mouse_->Unplug(Face::Receiver);
    EXPECT_EQ(results_, (std::vector<Result> {{DBT_DEVICEREMOVECOMPLETE, 1, 1}}));
    EXPECT_EQ(receiver.Present, 0);
    EXPECT_EQ(cable.Present, 1);
    // The same handle value as before shows the cable record was not closed and opened again in
    // passing.
    EXPECT_EQ(cable.InputHandle.Get(), cableInput);
    EXPECT_TRUE(plenk::hid::IsOpen(cableInput));
}

TEST_F(CatalogDiscoveryTest, PlugAndUnplugReachTheWindowAsDeviceChanges)
{
    // The main window's part: each WM_DEVICECHANGE goes to the finder with its parameters.
    std::vector<Result> seen;
    // Unlike FollowChanges, this goes through the window's message queue, so a change is handled
    // when events are pumped and not while the mouse is being plugged.
    HWND hwnd = plenk::RegisterWindow(L"DeviceChangeWnd", L"", [&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_DEVICECHANGE) {
            int changed = finder_.OnDeviceChange(w, l);
            seen.push_back({w, changed, finder_.m_LastChangeWasRemoval});
        }
        return 0;
    });
    DEV_BROADCAST_DEVICEINTERFACE_W filter;
    filter.dbcc_size = 32;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // The filter has to name the HID interface class; registration with another class GUID returns
    // null.
    HidD_GetHidGuid(&filter.dbcc_classguid);
    HDEVNOTIFY registration = RegisterDeviceNotificationW(hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(registration, nullptr);

    // A worker thread plugs and unplugs, as the udev monitor's thread would report it.
    std::thread worker([this] {
        mouse_->Plug(Face::Receiver, false);
        mouse_->Unplug(Face::Receiver);
        mouse_->Plug(Face::Cable);
    });
    // Joining before any event is pumped fixes the outcome: all plugging and unplugging is over
    // when the window sees its first message. Pumping earlier could let the finder open the
    // receiver while it was still there.
    worker.join();
    // Five messages are expected: two arrivals and two removals for the receiver's two nodes, then
    // one arrival for the cable's single node.
    EXPECT_TRUE(plenktest::PumpUntil([&] { return seen.size() >= 5; }, std::chrono::seconds(20)));
    // By the time the window handles the receiver's notices it is gone again: nothing opens,
    // and the removal checks find nothing present. The cable then opens.
    EXPECT_EQ(seen, (std::vector<Result> {{DBT_DEVICEARRIVAL, 0, 0},
                                          {DBT_DEVICEARRIVAL, 0, 0},
                                          {DBT_DEVICEREMOVECOMPLETE, 0, 0},
                                          {DBT_DEVICEREMOVECOMPLETE, 0, 0},
                                          {DBT_DEVICEARRIVAL, 1, 0}}));
    EXPECT_EQ(Record(kCable).Present, 1);
    EXPECT_EQ(Record(kReceiver).Present, 0);

    EXPECT_TRUE(UnregisterDeviceNotification(registration));
    mouse_->Unplug(Face::Cable);
    // Gives a message that was still sent after unregistering a chance to arrive, so the unchanged
    // count below means something.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(seen.size(), 5u);
    DestroyWindow(hwnd);

    // Another device class is not served.
    GUID other {};
    filter.dbcc_classguid = other;
    EXPECT_EQ(RegisterDeviceNotificationW(hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
}

TEST_F(CatalogDiscoveryTest, AnArrivalForAPresentRecordProbesItAgain)
{
    mouse_->Plug(Face::Cable);
    DeviceCatalogRecord& r = Record(kCable);
    ASSERT_TRUE(finder_.OpenCatalogDevice(r));
    r.Present = 1;
    HANDLE oldInput = r.InputHandle;
    HANDLE oldCommand = r.FeatureHandle;
    // The shell copied the record's handles into the transport.
    g_FeatureHandle = oldCommand;
    g_InputHandle = oldInput;

    // Built by hand because no notices are being followed. The mouse stays plugged in, so the
    // finder can open the same node a second time.
    plenk::hid::DeviceInterfaceNotice notice(
        plenk::hid::InterfacePath(plenk::sim::kVendorId, plenk::sim::kProductCable, mouse_->InputPath(Face::Cable)));
    // Returns 0 although the handles were replaced: the record was present before and still is. A
    // caller cannot use the result to learn that the handles are new.
    EXPECT_EQ(finder_.OnDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(notice.Header())), 0);
    EXPECT_EQ(r.Present, 1);
    // Fresh handles replace the old ones, which are closed; the transport follows them.
    EXPECT_TRUE(plenk::hid::IsOpen(r.InputHandle));
    EXPECT_NE(r.InputHandle.Get(), oldInput);
    EXPECT_FALSE(plenk::hid::IsOpen(oldInput));
    EXPECT_FALSE(plenk::hid::IsOpen(oldCommand));
    EXPECT_EQ(g_FeatureHandle.load(), r.FeatureHandle.Get());
    EXPECT_EQ(g_InputHandle.load(), r.InputHandle.Get());
    EXPECT_EQ(plenk::hid::OpenHandleCount(), 2u);
}

TEST_F(CatalogDiscoveryTest, ARecordWithoutNamesStillClosesOnUnplug)
{
    DeviceCatalogRecord& r = Record(kCable);
    r.DevName.clear();
    // The record has no name to match at opening or at closing, so it must be found by other
    // means. Both fields are set before the plug because the record opens while Plug runs.
    r.DevCmpStr = 0;
    FollowChanges();
    mouse_->Plug(Face::Cable);
    ASSERT_EQ(r.Present, 1);
    mouse_->Unplug(Face::Cable);
    EXPECT_EQ(r.Present, 0);
    EXPECT_EQ(plenk::hid::OpenHandleCount(), 0u);
}

TEST_F(CatalogDiscoveryTest, NoticesOfOtherKindsOrDevicesChangeNothing)
{
    mouse_->Plug(Face::Cable);
    DeviceCatalogRecord& r = Record(kCable);
    ASSERT_TRUE(finder_.OpenCatalogDevice(r));

    DEV_BROADCAST_HDR volume;
    // This is a bare header with no interface fields behind it. The finder has to check the device
    // type before it reads a class or path, or it would read past this object.
    volume.dbch_size = sizeof volume;
    volume.dbch_devicetype = 2;
    EXPECT_EQ(finder_.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&volume)), 0);
    plenk::hid::DeviceInterfaceNotice other(plenk::hid::InterfacePath(0x046D, 0xC52B, "/dev/hidraw9"));
    EXPECT_EQ(finder_.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(other.Header())), 0);
    // The ids match the open record, but the event code is neither an arrival nor a completed
    // removal, so the record must stay open.
    plenk::hid::DeviceInterfaceNotice own(plenk::hid::InterfacePath(plenk::sim::kVendorId, plenk::sim::kProductCable, "x"));
    EXPECT_EQ(finder_.OnDeviceChange(0x0007, reinterpret_cast<LPARAM>(own.Header())), 0);
    // A change may come without any data, so a zero parameter has to be accepted and not
    // dereferenced.
    EXPECT_EQ(finder_.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0), 0);
    EXPECT_EQ(r.Present, 1);
}

TEST(InterfacePath, IdsAtTheirFixedPlaces)
{
    struct Case {
        const wchar_t* path;
        bool ok;
        uint32_t vid;
        uint32_t pid;
    };
    // The parse goes by position: the vendor id is at characters 12 to 15 and the product id at 21
    // to 24, counted from 0. A bad or missing digit ends the number, so ZZ12 gives 0 and a path
    // cut after VID_34 gives 0x34 and product 0. The four-character prefix alone is refused; one
    // more character is enough.
    const Case cases[] = {
        {L"\\\\?\\HID#VID_3412&PID_7A01#/dev/hidraw3", true, 0x3412, 0x7A01},
        {L"\\\\?\\hid#vid_3412&pid_7a02&mi_01#7&abc", true, 0x3412, 0x7A02},
        {L"\\\\?\\HID#VID_ZZ12&PID_7A01#x", true, 0, 0x7A01},
        {L"\\\\?\\HID#VID_34", true, 0x34, 0},
        {L"\\\\?\\H", true, 0, 0},
        {L"\\\\?\\", false, 0, 0},
        {L"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plenk::ToUtf8(c.path));
        // Starting at 99 shows that the parse writes a 0 itself where the path has no usable id.
        uint32_t vid = 99, pid = 99;
        EXPECT_EQ(plenk::IdsFromInterfacePath(c.path, &vid, &pid), c.ok);
        if (c.ok) {
            EXPECT_EQ(vid, c.vid);
            EXPECT_EQ(pid, c.pid);
        }
    }
    // The notices of this platform put the ids where the parse looks.
    uint32_t vid = 0, pid = 0;
    ASSERT_TRUE(plenk::IdsFromInterfacePath(plenk::hid::InterfacePath(0x3412, 0x7A03, "/dev/hidraw0").c_str(), &vid, &pid));
    EXPECT_EQ(vid, 0x3412u);
    EXPECT_EQ(pid, 0x7A03u);
}

TEST(InterfacePath, IdsFromUdevDevicePaths)
{
    struct Case {
        const char* devpath;
        bool ok;
        uint16_t vid;
        uint16_t pid;
    };
    // The ids come from a path component of the form bus:vendor:product.instance, so
    // 0003:3412:7A01.0004 gives 0x3412 and 0x7A01. A component without a product part, or a path
    // without such a component, is refused.
    const Case cases[] = {
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.1/0003:3412:7A01.0004/hidraw/hidraw2", true, 0x3412, 0x7A01},
        {"/devices/virtual/misc/uhid/0005:3412:7A03.000B/hidraw/hidraw7", true, 0x3412, 0x7A03},
        {"/devices/platform/hidraw/hidraw1", false, 0, 0},
        {"/devices/x/0003:3412/hidraw/hidraw1", false, 0, 0},
        {"hidraw1", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.devpath);
        uint16_t vid = 0, pid = 0;
        EXPECT_EQ(plenk::hid::IdsFromUdevPath(c.devpath, &vid, &pid), c.ok);
        if (c.ok) {
            EXPECT_EQ(vid, c.vid);
            EXPECT_EQ(pid, c.pid);
        }
    }
}

} // namespace

namespace {

// A backend that leaves plug and unplug to the udev monitor, as the hidraw one does.
class SilentBackend final : public plenk::hid::IHidBackend {
public:
    const char* Name() const override { return "silent"; }
    std::vector<plenk::hid::HidDeviceInfo> Enumerate() override { return {}; }
    std::shared_ptr<plenk::hid::IHidDevice> Open(const std::string&, uint16_t, uint16_t) override { return nullptr; }
    // The callback is dropped and 0 is returned, so this backend will not report a change itself.
    uint64_t Subscribe(plenk::hid::HidChangeCallback) override { return 0; }
    void Unsubscribe(uint64_t) override {}
};

// What of the process a udev monitor holds: the kernel-event netlink sockets (protocol 15,
// NETLINK_KOBJECT_UEVENT) among its descriptors, every descriptor, and its threads.
struct ProcessHoldings {
    int ueventSockets = 0;
    std::set<std::string> descriptors; // "fd -> what it names"
    std::set<std::string> threads;     // task ids
};

// Takes a snapshot of the process from /proc. The test compares snapshots from before, during and
// after the monitor's run to find what it took and whether it gave it back.
ProcessHoldings Holdings()
{
    std::set<std::string> ueventInodes;
    {
        // The inner block closes this file before the descriptors are listed; otherwise the
        // snapshot would contain its own descriptor.
        std::ifstream netlink("/proc/self/net/netlink");
        std::string line;
        std::getline(netlink, line); // the header: sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode
        while (std::getline(netlink, line)) {
            std::istringstream fields(line);
            std::string field;
            std::vector<std::string> row;
            while (fields >> field)
                row.push_back(field);
            // Going by the header, column 1 is the protocol and column 9 the inode. The text built
            // here has the form that a socket's link in /proc/self/fd shows, such as
            // socket:[12345], so the two can be compared directly.
            if (row.size() >= 10 && row[1] == "15")
                ueventInodes.insert("socket:[" + row[9] + "]");
        }
    }
    ProcessHoldings h;
    // The listing opens a descriptor of its own, which shows up in the snapshot too. It takes the
    // lowest free number, so snapshots stay equal as long as nothing else is left open.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        // A descriptor may be closed between being listed and being read; it is then left out
        // instead of failing the test.
        if (ec)
            continue;
        h.descriptors.insert(entry.path().filename().string() + " -> " + target);
        // The netlink table can also list sockets of other processes. Matching inodes against this
        // process's descriptors counts just its own.
        h.ueventSockets += ueventInodes.count(target) ? 1 : 0;
    }
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        h.threads.insert(task.path().filename().string());
    return h;
}

// Device notices without a backend's own go through a udev monitor: while it runs the process
// holds a kernel-event socket and a thread that waits on it, and a stop gives both back, every
// time, so that notices can start again.
#if defined(__SANITIZE_THREAD__)
// The thread sanitizer starts a thread of its own while the monitor runs.
constexpr bool kThreadsCounted = false;
#else
constexpr bool kThreadsCounted = true;
#endif

TEST(DeviceNotices, TheUdevMonitorStartsAndStopsAgain)
{
    plenk::hid::SetBackend(std::make_shared<SilentBackend>());
    const ProcessHoldings before = Holdings();
    // The later checks expect exactly one socket while running and none after the stop, which
    // needs a start from zero.
    ASSERT_EQ(before.ueventSockets, 0);
    for (int round = 0; round < 3; ++round) {
        if (!plenk::hid::StartDeviceNotices([](WPARAM, std::shared_ptr<const plenk::hid::DeviceInterfaceNotice>) {})) {
            // Both ASSERT_EQ and GTEST_SKIP leave the function at once, so the backend is put back
            // first. A failed start in round 0 means the environment has no such socket and skips;
            // in a later round it is a failure.
            plenk::hid::SetBackend(nullptr);
            ASSERT_EQ(round, 0) << "the monitor started before and not again";
            GTEST_SKIP() << "no udev netlink socket here";
        }
        const ProcessHoldings running = Holdings();
        EXPECT_EQ(running.ueventSockets, 1) << "round " << round << ": the monitor listens to kernel events";
        std::set<std::string> started;
        // Picks out the ids of threads that were not there before. set_difference needs sorted
        // input, which std::set provides.
        std::set_difference(running.threads.begin(), running.threads.end(), before.threads.begin(),
                            before.threads.end(), std::inserter(started, started.end()));
        if (kThreadsCounted) {
            EXPECT_EQ(started.size(), 1u) << "round " << round << ": the monitor waits on a thread of its own";
        }

        plenk::hid::StopDeviceNotices();
        // The thread is joined; the kernel lets go of its task a moment later.
        auto threadsLeft = [&] {
            // Looks for the ids started in this round instead of comparing thread counts, so
            // unrelated threads do not disturb the result.
            const std::set<std::string> now = Holdings().threads;
            return std::count_if(started.begin(), started.end(),
                                 [&](const std::string& t) { return now.count(t) > 0; });
        };
        if (kThreadsCounted) {
            EXPECT_TRUE(plenktest::PumpUntil([&] { return threadsLeft() == 0; }, std::chrono::seconds(20)))
                << "round " << round << ": the monitor's thread has ended";
        }
        // Taken after the wait. The full descriptor list must match the one from before the first
        // round, so a leak of any kind would show, not just a socket.
        const ProcessHoldings stopped = Holdings();
        EXPECT_EQ(stopped.ueventSockets, 0) << "round " << round << ": the socket is closed";
        EXPECT_EQ(stopped.descriptors, before.descriptors) << "round " << round << ": every descriptor is given back";
    }
    plenk::hid::SetBackend(nullptr);
}

TEST(DeviceNotices, ANoticeCarriesItsPathAndKind)
{
    const std::wstring path = plenk::hid::InterfacePath(0x3412, 0x7A02, "/dev/hidraw5");
    // Both ids are written as four upper-case hex digits, which keeps them at the positions
    // IdsFromInterfacePath reads.
    EXPECT_EQ(path, L"\\\\?\\HID#VID_3412&PID_7A02#/dev/hidraw5");
    plenk::hid::DeviceInterfaceNotice notice(path);
    EXPECT_EQ(notice.Header()->dbch_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
    // The structure already declares room for the start of the name, which leaves space for the
    // terminating zero on top of the path's own characters.
    EXPECT_GE(notice.Header()->dbch_size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + path.size() * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(notice.Interface()->dbcc_name), path);
    GUID hid;
    HidD_GetHidGuid(&hid);
    // The notice carries the same class GUID that a window's registration filter asks for.
    EXPECT_TRUE(notice.Interface()->dbcc_classguid == hid);
}

} // namespace
