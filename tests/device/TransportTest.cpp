// Command frames on the wire, the sequence counter, the Bluetooth LE text path and the link
// handles.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <cstring>

#include "ProtocolFixture.h"

using namespace plenk;
using plenk::testing::ProtocolTest;
using plenk::testing::RecordingBleBridge;

namespace {

using ReportBytes = std::vector<uint8_t>;

ReportBytes Expected(std::initializer_list<uint8_t> head)
{
    ReportBytes r(41, 0);
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

TEST_F(ProtocolTest, FramesCarryOpSequenceSubAddressLengthAndData)
{
    std::array<uint8_t, 32> full;
    for (int i = 0; i < 32; ++i)
        full[i] = static_cast<uint8_t>(0xA0 + i);
    const uint8_t three[] = {0x11, 0x22, 0x33};

    struct Case {
        const char* name;
        uint8_t op, sub;
        int address, length;
        const uint8_t* data;
        ReportBytes report; // sequence byte 4 filled below
    };
    ReportBytes fullReport = Expected({6, 0, 0, 8, 0, 2, 0x40, 0x01, 32});
    std::copy(full.begin(), full.end(), fullReport.begin() + 9);
    const Case cases[] = {
        {"read request without data", 0x86, 0, 0, 8, nullptr, Expected({6, 0, 0, 0x86, 0, 0, 0, 0, 8})},
        {"address 281 splits low, high", 2, 1, 0x0119, 3, three, Expected({6, 0, 0, 2, 0, 1, 0x19, 0x01, 3, 0x11, 0x22, 0x33})},
        {"a full 32-byte chunk", 8, 2, 320, 32, full.data(), fullReport},
        {"no data, length 0", 0x81, 0, 0, 0, nullptr, Expected({6, 0, 0, 0x81, 0, 0, 0, 0, 0})},
        {"data with length 0 copies nothing", 3, 0, 0, 0, three, Expected({6, 0, 0, 3, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mouse->ClearLog();
        ASSERT_NE(SendCommand(c.op, c.sub, c.address, c.length, c.data), 0);
        auto sent = Commands();
        ASSERT_EQ(sent.size(), 1u);
        ReportBytes want = c.report;
        want[4] = g_FrameSequence;
        EXPECT_EQ(sent[0], want);
    }
}

TEST_F(ProtocolTest, SequenceStartsAtOneAndWrapsAfter255)
{
    for (int i = 0; i < 257; ++i)
        SendCommand(0x81, 0, 0, 3, nullptr);
    auto sent = Commands();
    ASSERT_EQ(sent.size(), 257u);
    EXPECT_EQ(sent[0][4], 1);
    EXPECT_EQ(sent[254][4], 255);
    EXPECT_EQ(sent[255][4], 0); // the 256th frame
    EXPECT_EQ(sent[256][4], 1);
}

TEST_F(ProtocolTest, MoreThan32DataBytesSendNothing)
{
    uint8_t data[40] = {};
    EXPECT_EQ(SendCommand(8, 0, 0, 33, data), 0);
    EXPECT_EQ(SendCommand(8, 0, 0, -1, data), 0);
    uint8_t frame[64] = {};
    EXPECT_EQ(SendFeatureFrame(frame, 41), 0);
    EXPECT_TRUE(mouse->Log().empty());
    // Refused frames between two frames neither reach the mouse nor shorten the pause between them.
    ASSERT_NE(SendCommand(3, 0, 0, 1, data), 0);
    EXPECT_EQ(SendCommand(8, 0, 0, 33, data), 0);
    EXPECT_EQ(SendFeatureFrame(frame, 41), 0);
    ASSERT_NE(SendCommand(3, 0, 0, 1, data), 0);
    const auto gaps = Gaps();
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_GE(gaps[0].ms, PauseAfterSendMs + PauseBeforeFrameMs);
}

TEST_F(ProtocolTest, TheLinkIsHeldForAWholeRequestAndTheUiThreadOnlyTries)
{
    std::atomic<int> stage{0};
    std::thread sender([&] {
        DeviceLinkLock link;
        stage = 1;
        while (stage != 2) {}
    });
    while (stage != 1) {}
    {
        DeviceLinkLock attempt(std::try_to_lock);
        EXPECT_FALSE(attempt.OwnsLock());
    }
    stage = 2;
    sender.join();
    DeviceLinkLock attempt(std::try_to_lock);
    EXPECT_TRUE(attempt.OwnsLock());
    DeviceLinkLock again; // the same thread may take it again around the dispatcher call
    EXPECT_TRUE(again.OwnsLock());
}

TEST_F(ProtocolTest, FramesAndReadsKeepTheirPausesInOneSleepEach)
{
    using Kind = sim::LoggedFrame::Kind;
    const uint8_t one[] = {1};
    struct Case {
        const char* name;
        uint64_t quietMs;           // the link's quiet before the second frame or read
        bool read;                  // the second is a read rather than a frame
        uint64_t leastGap;          // the least time the mouse may see between the two
        std::vector<uint32_t> sleeps;
    };
    const Case cases[] = {
        {"frame after frame", 0, false, 80, {80}},
        {"read after frame", 0, true, 50, {50}},
        {"frame after a part of the pause", 60, false, 80, {80}},
        {"read after a part of the pause", 30, true, 50, {50}},
        // The clock counts whole milliseconds: a reading just the pause later does not prove it passed.
        {"frame just the pause later", 80, false, 80, {80}},
        {"frame after a quiet link", 81, false, 81, {}},
        {"read after a quiet link", 51, true, 51, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.Advance(1000);
        clock.ClearSleeps();
        mouse->ClearLog();
        // The first frame of a link quiet for long goes at once.
        ASSERT_NE(SendCommand(3, 0, 0, 1, one), 0);
        EXPECT_TRUE(clock.Sleeps().empty());
        clock.Advance(c.quietMs);
        BYTE answer[CommandReportLength];
        if (c.read)
            ReadFeatureFrame(answer);
        else
            ASSERT_NE(SendCommand(3, 0, 0, 1, one), 0);
        const auto gaps = Gaps();
        ASSERT_EQ(gaps.size(), 1u);
        EXPECT_EQ(gaps[0].after, c.read ? Kind::Get : Kind::Set);
        EXPECT_GE(gaps[0].ms, c.leastGap);
        EXPECT_EQ(clock.Sleeps(), c.sleeps);
    }
}

TEST_F(ProtocolTest, APauseAfterAFrameIsSleptTogetherWithTheOwedPause)
{
    ASSERT_NE(SendCommand(0x81, 0, 0, 3, nullptr), 0);
    PauseLink(80);
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{130}));
    // The next frame keeps its own pause after the one slept.
    ASSERT_NE(SendCommand(0x81, 0, 0, 3, nullptr), 0);
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{130, 30}));
    const auto gaps = Gaps();
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_GE(gaps[0].ms, 160u);
}

TEST_F(ProtocolTest, BleLinkSendsTheReportAsLowerCaseHexText)
{
    RecordingBleBridge bridge;
    bridge.status = -2;
    g_BleBridge = &bridge;
    g_BleBridgeResult = S_OK;
    g_BleLinked = 1;
    const uint8_t data[] = {0xAB, 0x0C};
    EXPECT_EQ(SendCommand(2, 3, 0x0119, 2, data), -2); // the bridge's status, sign-extended
    ASSERT_EQ(bridge.sent.size(), 1u);
    std::wstring want = L"06 00 00 02 01 03 19 01 02 ab 0c ";
    for (int i = 11; i < 41; ++i)
        want += L"00 ";
    EXPECT_EQ(bridge.sent[0], want);
    EXPECT_EQ(bridge.sent[0].size(), 123u);
    EXPECT_TRUE(mouse->Log().empty()); // nothing went over HID

    // A failing call and a bridge that was never created both give 0, after the same pauses.
    bridge.result = E_FAIL;
    clock.ClearSleeps();
    EXPECT_EQ(SendCommand(0x81, 0, 0, 3, nullptr), 0);
    g_BleBridgeResult = REGDB_E_CLASSNOTREG;
    EXPECT_EQ(SendCommand(0x81, 0, 0, 3, nullptr), 0);
    EXPECT_EQ(bridge.sent.size(), 2u);
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{80, 80}));
    ASSERT_EQ(bridge.sentAtMs.size(), 2u);
    EXPECT_GE(bridge.sentAtMs[1] - bridge.sentAtMs[0], PauseAfterSendMs + PauseBeforeFrameMs);
}

TEST_F(ProtocolTest, NothingIsSentOnAClosedHandle)
{
    HANDLE old = g_FeatureHandle;
    g_DeviceRequest.op = ReqCloseDevice;
    EXPECT_EQ(DeviceWrite(), 1);
    EXPECT_EQ(g_FeatureHandle.load(), nullptr);
    EXPECT_EQ(g_InputHandle.load(), nullptr);
    EXPECT_FALSE(hid::IsOpen(old));

    // Someone who kept the old handle (a catalogue record, say) cannot reach a device through
    // it, not even after new opens.
    HANDLE fresh = hid::Open(mouse->CommandPath(sim::Face::Cable), 0xFF01, 1);
    g_FeatureHandle = old;
    EXPECT_EQ(SendCommand(0x81, 0, 0, 3, nullptr), 0);
    uint8_t answer[41];
    EXPECT_EQ(ReadFeatureFrame(answer), 0);
    EXPECT_EQ(answer[0], 6);
    EXPECT_TRUE(mouse->Log().empty());
    CloseHandle(fresh);
}

TEST_F(ProtocolTest, AnUnpluggedDeviceFailsSendsAndReads)
{
    mouse->Unplug(sim::Face::Cable);
    mouse->Plug(sim::Face::Cable); // the same device back, on a new node
    EXPECT_EQ(SendCommand(0x81, 0, 0, 3, nullptr), 0);
    g_DeviceRequest.op = ReqStatus;
    EXPECT_EQ(DeviceRead(), 0);
    EXPECT_TRUE(mouse->Commands().empty());
}

TEST_F(ProtocolTest, ReplacedHandlesWaitForTheRequestKeptOnesDoNotAndWhatTheLinkOpenedIsClosed)
{
    // A request under way keeps its device: a replacement waits for the link, while setting the
    // handles it already has returns at once.
    const HANDLE oldFeature = g_FeatureHandle, oldInput = g_InputHandle;
    const HANDLE newFeature = hid::Open(mouse->CommandPath(sim::Face::Cable), 0xFF01, 1);
    const HANDLE newInput = hid::Open(mouse->InputPath(sim::Face::Cable), 0xFF00, 1);
    std::atomic<int> stage{0};
    HANDLE seenByRequest = nullptr;
    std::thread request([&] {
        DeviceLinkLock link;
        stage = 1;
        while (stage != 2) {}
        seenByRequest = g_FeatureHandle;
    });
    while (stage != 1) {}
    auto kept = std::async(std::launch::async, [&] { return SetLinkHandles(oldFeature, oldInput); });
    EXPECT_EQ(kept.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "keeping the handles waited for the request";
    std::atomic<bool> replacing{false};
    std::thread replacer([&] {
        replacing = true;
        SetLinkHandles(newFeature, newInput);
    });
    while (!replacing) {}
    // Nothing shows that the replacement now waits for the link rather than being about to ask
    // for it: a short bounded wait gives one that ignored the request the time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_FeatureHandle.load(), oldFeature) << "replaced in the middle of a request";
    stage = 2;
    request.join();
    replacer.join();
    EXPECT_FALSE(kept.get()) << "nothing changed";
    EXPECT_EQ(seenByRequest, oldFeature);
    EXPECT_EQ(g_FeatureHandle.load(), newFeature);
    EXPECT_EQ(g_InputHandle.load(), newInput);
    EXPECT_TRUE(hid::IsOpen(oldFeature)) << "a catalogue record's handle is not the link's to close";

    // Handles that the link opened itself are closed once replaced, by a later open or a record.
    const size_t before = hid::OpenHandleCount();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(OpenDeviceByVidPid(sim::kProductCable, 0x3412, ""), 1);
    EXPECT_EQ(hid::OpenHandleCount(), before + 2);
    const HANDLE opened = g_FeatureHandle;
    SetLinkHandles(oldFeature, oldInput);
    EXPECT_FALSE(hid::IsOpen(opened));
    EXPECT_EQ(hid::OpenHandleCount(), before);
    CloseHandle(newFeature);
    CloseHandle(newInput);
}

TEST_F(ProtocolTest, OpenByIdsFindsBothCollectionsOfTheDevice)
{
    struct Case {
        bool sharedNode;
        const char* name;
        int pid;
        int expected;
    };
    const Case cases[] = {
        {true, "", 0x7A02, 1},
        {false, "Plenk M1 Receiver", 0x7A02, 1},
        {true, "Another Mouse", 0x7A02, 0},
        {true, "", 0x7A09, 0},
    };
    mouse->Unplug(sim::Face::Cable);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mouse->Plug(sim::Face::Receiver, c.sharedNode);
        g_FeatureHandle = nullptr;
        g_InputHandle = nullptr;
        ClearDeviceRequest();
        g_DeviceRequest.op = ReqOpenByVidPid;
        std::strcpy(g_DeviceRequest.payload.openById.productName, c.name);
        g_DeviceRequest.payload.openById.productId = c.pid;
        g_DeviceRequest.payload.openById.vendorId = 0x3412;
        EXPECT_EQ(DeviceWrite(), c.expected);
        EXPECT_EQ(g_LinkOpen.load(), c.expected);
        if (c.expected) {
            EXPECT_EQ(SendCommand(0x81, 0, 0, 3, nullptr), 1);
            uint8_t report[16];
            mouse->Press(1);
            EXPECT_EQ(hid::ReadInputReport(g_InputHandle, report, sizeof report, 1000), 15);
            CloseHandle(g_FeatureHandle.exchange(nullptr));
            CloseHandle(g_InputHandle.exchange(nullptr));
        } else {
            // The link is closed: nothing goes out until a device is opened again.
            EXPECT_EQ(SendCommand(0x81, 0, 0, 3, nullptr), 0);
        }
        mouse->Unplug(sim::Face::Receiver);
    }
    g_LinkOpen = 1;
}

TEST_F(ProtocolTest, BridgeRegistrationAndQueryGoThroughTheWriteDispatcher)
{
    RecordingBleBridge bridge;
    g_BleBridge = &bridge;
    const char* names = "Plenk M1 BLE,Plenk M1";
    g_DeviceRequest.op = ReqBleRegister;
    g_DeviceRequest.payload.bleRegister = {names, 0x1234, 0x811};
    // Not created: nothing is called.
    EXPECT_EQ(DeviceWrite(), 0);
    g_DeviceRequest.op = ReqBleQuery;
    EXPECT_EQ(DeviceWrite(), 0);
    EXPECT_TRUE(bridge.registered.empty());
    EXPECT_EQ(bridge.queries, 0);

    g_BleBridgeResult = S_OK;
    g_DeviceRequest.op = ReqBleRegister;
    EXPECT_EQ(DeviceWrite(), 0);
    ASSERT_EQ(bridge.registered.size(), 1u);
    EXPECT_EQ(bridge.registered[0], L"Plenk M1 BLE,Plenk M1");
    EXPECT_EQ(bridge.registerArgs, (std::vector<long>{0x1234, 0x811}));

    bridge.status = -5;
    g_DeviceRequest.op = ReqBleQuery;
    EXPECT_EQ(DeviceWrite(), -5);
    bridge.result = E_FAIL;
    EXPECT_EQ(DeviceWrite(), 0);
    EXPECT_TRUE(mouse->Log().empty());
}

} // namespace
