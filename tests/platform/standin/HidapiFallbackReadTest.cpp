// The hidraw backend on a HID layer whose device paths are no node the program can open itself
// (hidapi on libusb, or a stand-in of hidapi): input reports are read through hidapi in slices,
// and a read without a time limit still ends when its reader is woken or its device closes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "HidapiStandIn.h"
#include "common/EventLoopSupport.h"
#include "device/InputReportReader.h"
#include "platform/hid/Hid.h"
#include "platform/hid/HidapiBackend.h"

namespace {

using namespace std::chrono_literals;
using plenk::hid::HidapiBackend;
using plenk::hid::IHidDevice;

constexpr char kNode[] = "standin-bus/mouse-1";

// Generous: a loaded machine or a sanitizer build may be slow; a read that never ends is the fault.
constexpr auto kEnds = 20s;

class HidapiFallbackRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        hidapi_standin::Reset();
        hidapi_standin::AddNode(kNode, 0x3412, 0x7A01, L"Stand-in mouse");
    }
    void TearDown() override
    {
        plenk::hid::SetBackend(nullptr);
        hidapi_standin::Reset();
    }
    std::shared_ptr<IHidDevice> OpenInput(HidapiBackend& backend)
    {
        bool listed = false;
        for (const auto& e : backend.Enumerate())
            listed = listed || (e.path == kNode && e.usagePage == 0xFF00 && e.usage == 1);
        EXPECT_TRUE(listed) << "the node is listed as hidapi sees it";
        return backend.Open(kNode, 0xFF00, 1);
    }
    static std::vector<uint8_t> Report5()
    {
        std::vector<uint8_t> r(15, 0);
        r[0] = 5;
        r[1] = 1;
        r[2] = 0x04;
        return r;
    }
};

TEST_F(HidapiFallbackRead, AReadWithoutTimeLimitEndsWhenWokenOrClosedAndStillDeliversReports)
{
    struct Case {
        const char* name;
        bool close;       // else woken
        int expected;     // the read's result
    };
    for (const Case& c : {Case{"woken", false, 0}, Case{"closed", true, -1}}) {
        SCOPED_TRACE(c.name);
        HidapiBackend backend;
        std::shared_ptr<IHidDevice> device = OpenInput(backend);
        ASSERT_NE(device, nullptr);

        // A report that is there is read as before.
        hidapi_standin::PushInputReport(kNode, Report5());
        uint8_t buf[64] = {};
        ASSERT_EQ(device->ReadInput(buf, sizeof buf, -1), 15);
        EXPECT_EQ(buf[0], 5);
        EXPECT_EQ(buf[2], 0x04);

        const size_t readsBefore = hidapi_standin::ReadsBegun(kNode);
        auto read = std::async(std::launch::async, [&] {
            uint8_t b[64];
            return device->ReadInput(b, sizeof b, -1);
        });
        // A slice of the read has ended without a report and the next one has begun: a read that
        // gave up after a quiet slice would have returned by then.
        EXPECT_TRUE(plenktest::PumpUntil([&] { return hidapi_standin::ReadsBegun(kNode) >= readsBefore + 2; }, kEnds));
        EXPECT_EQ(read.wait_for(0ms), std::future_status::timeout) << "a quiet device keeps its reader waiting";
        if (c.close)
            device->Close();
        else
            device->Wake();
        const bool ended = read.wait_for(kEnds) == std::future_status::ready;
        if (!ended)
            device->Close(); // so that the test itself ends
        EXPECT_TRUE(ended) << "the read never ends";
        if (ended) {
            EXPECT_EQ(read.get(), c.expected);
        }
    }
}

TEST_F(HidapiFallbackRead, AWakeWithoutAWaitingReadEndsTheNextReadOnce)
{
    HidapiBackend backend;
    std::shared_ptr<IHidDevice> device = OpenInput(backend);
    ASSERT_NE(device, nullptr);
    device->Wake();
    uint8_t buf[64] = {};
    auto first = std::async(std::launch::async, [&] { return device->ReadInput(buf, sizeof buf, -1); });
    const bool ended = first.wait_for(kEnds) == std::future_status::ready;
    if (!ended)
        device->Close();
    ASSERT_TRUE(ended) << "the wake-up was lost";
    EXPECT_EQ(first.get(), 0);
    // The wake-up is taken: the next read waits for a report again.
    hidapi_standin::PushInputReport(kNode, Report5());
    EXPECT_EQ(device->ReadInput(buf, sizeof buf, 10000), 15);
    device->Close();
}

// What the close of the program does: the readers are stopped and joined. A reader on such a
// device, waiting without a time limit for a quiet mouse, ends.
TEST_F(HidapiFallbackRead, StoppingTheReadersEndsAReaderOfAQuietDevice)
{
    class QuietHost : public IInputReportHost {
    public:
        DeviceEventQueue& EventQueue() override { return queue; }
        void LoadKeyAndLedMaps(const CDuiString&) override {}
        bool LookupKeyMap(int, int*) override { return false; }
        bool KeyFunction(int, int*) override { return false; }
        bool DpiLevelEnabled(int) override { return true; }
        void SendStatusQuery(WPARAM, LPARAM) override {}
        void RequestBleConnect() override {}
        void StoreInputValues(int, int, int) override {}
        int PreviousDpiValue() override { return -1; }
        DeviceEventQueue queue;
    } host;

    auto backend = std::make_shared<HidapiBackend>();
    plenk::hid::SetBackend(backend);
    bool listed = false;
    for (const auto& e : plenk::hid::Enumerate())
        listed = listed || e.path == kNode;
    ASSERT_TRUE(listed);
    const HANDLE input = plenk::hid::Open(kNode, 0xFF00, 1, GENERIC_READ);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);

    std::atomic<int> reads{0};
    ReportSource source;
    source.reportLength = 15;
    source.present = [] { return true; };
    source.read = [&](uint8_t* buf, size_t len, int timeoutMs) {
        ++reads;
        return plenk::hid::ReadInputReport(input, buf, static_cast<ULONG>(len), timeoutMs);
    };
    source.wake = [input] { plenk::hid::WakeInputReader(input); };
    ReaderThreadSet readers;
    ASSERT_TRUE(readers.Start(ReaderDeviceInfo{0, 1, true, L"MouseA"}, source, host));
    // The reader is inside its read, waiting in hidapi for the quiet device.
    EXPECT_TRUE(plenktest::PumpUntil([&] { return reads.load() > 0 && hidapi_standin::ReadsBegun(kNode) > 0; }, kEnds));

    auto stop = std::async(std::launch::async, [&] { readers.StopAll(); });
    EXPECT_EQ(stop.wait_for(kEnds), std::future_status::ready) << "the stop joins its reader for ever";
    CloseHandle(input);
    stop.wait(); // the close ends the read in any case; nothing is left running
    EXPECT_FALSE(readers.IsRunning(0));
}

} // namespace
