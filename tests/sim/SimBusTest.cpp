// The simulated bus as the discovery code sees it: enumeration entries, shared and split
// nodes, opening a path twice, input filtering, plug and unplug notices, closed handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/hid/Hid.h"
#include "sim/SimMouse.h"

using namespace plenk;
using namespace plenk::sim;

namespace {

// Checks the simulated HID bus from both of its ends. A test drives the mouse object (plugging a
// face, pressing a button, going offline) and then looks at the outcome through the hid:: calls
// and the HidD_ functions, as a program would. The fixture gives every test a fresh backend and
// mouse, installs that backend as the process's bus and takes it out again at the end. A face has
// nodes only while it is plugged, so tests plug it before they open its path. The last test works
// without the fixture and looks at the default bus.
struct SimBus : ::testing::Test {
    std::shared_ptr<hid::SimHidBackend> backend = std::make_shared<hid::SimHidBackend>();
    // Declared after backend because members are initialised in order and Create needs the
    // finished bus.
    std::shared_ptr<SimMouse> mouse = SimMouse::Create(backend);
    void SetUp() override { hid::SetBackend(backend); }
    void TearDown() override { hid::SetBackend(nullptr); }

    // Selecting by product id leaves out the entries of other faces that are plugged at the same
    // time.
    std::vector<hid::HidDeviceInfo> EntriesOf(uint16_t pid)
    {
        auto all = hid::Enumerate();
        std::vector<hid::HidDeviceInfo> out;
        std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const auto& e) { return e.productId == pid; });
        return out;
    }
};

TEST_F(SimBus, FacesEnumerateWithTheModelsIdsAndCollections)
{
    struct Case {
        Face face;
        bool shared;
        uint16_t pid;
        const wchar_t* product;
        hid::HidBusType bus;
        // Distinct paths expected for the two entries: 1 when both collections share a node, 2
        // when each has its own.
        size_t paths;
    };
    const Case cases[] = {
        {Face::Cable, true, 0x7A01, L"Plenk M1 Mouse", hid::HidBusType::Usb, 1},
        {Face::Receiver, false, 0x7A02, L"Plenk M1 Receiver", hid::HidBusType::Usb, 2},
        {Face::Ble, true, 0x7A03, L"Plenk M1 BLE", hid::HidBusType::Bluetooth, 1},
    };
    // Faces stay plugged from one round to the next, which is why the bus holds 3 x 2 = 6 entries
    // after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.face));
        mouse->Plug(c.face, c.shared);
        auto entries = EntriesOf(c.pid);
        // Enumeration yields one entry per collection, not per node, so a shared node also counts
        // twice.
        ASSERT_EQ(entries.size(), 2u);
        std::set<std::string> paths;
        std::set<uint16_t> pages;
        for (const auto& e : entries) {
            EXPECT_EQ(e.vendorId, 0x3412);
            EXPECT_EQ(e.productString, c.product);
            EXPECT_EQ(e.busType, c.bus);
            EXPECT_EQ(e.usage, 1);
            paths.insert(e.path);
            pages.insert(e.usagePage);
            // The usage page tells the collections apart: 0xFF00 delivers 15-byte input reports,
            // 0xFF01 takes 41-byte feature reports.
            if (e.usagePage == 0xFF00)
                EXPECT_EQ(e.inputReportLength, 15);
            else
                EXPECT_EQ(e.featureReportLength, 41);
        }
        EXPECT_EQ(paths.size(), c.paths);
        EXPECT_EQ(pages, (std::set<uint16_t>{0xFF00, 0xFF01}));
    }
    // All three faces at once.
    EXPECT_EQ(hid::Enumerate().size(), 6u);
}

TEST_F(SimBus, OnePathOpensTwiceAndEachReaderKeepsItsOwnReports)
{
    mouse->Plug(Face::Cable, true);
    std::string path = mouse->InputPath(Face::Cable);
    HANDLE input = hid::Open(path, 0xFF00, 1);
    // Same path as the input handle; the usage page picks the collection, and each open gives a
    // handle of its own.
    HANDLE command = hid::Open(path, 0xFF01, 1);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    ASSERT_NE(input, command);

    mouse->Press(2);
    uint8_t report[64] = {};
    // The result is the length of the report, 15, not the size of the 64-byte buffer.
    ASSERT_EQ(hid::ReadInputReport(input, report, sizeof report, 1000), 15);
    EXPECT_EQ(report[0], 5);
    // Buttons are bits counted from 0, so button 2 gives 1 << 2 = 0x04 in the first button byte.
    EXPECT_EQ(report[2], 0x04);
    // 0 means that the wait ran out without a report, unlike the -1 of a device that is gone. The
    // wait is short because nothing is expected.
    EXPECT_EQ(hid::ReadInputReport(command, report, sizeof report, 20), 0); // not its report

    // The command handle takes feature reports; the report 7 value sits in bytes 14-15.
    uint8_t info[16] = {7};
    ASSERT_TRUE(HidD_GetFeature(command, info, sizeof info));
    // The shift binds tighter than the or: bytes 0x05, 0x01 give 0x05 | 0x0100 = 0x0105, low byte
    // first.
    EXPECT_EQ(info[14] | info[15] << 8, 0x0105);

    EXPECT_TRUE(CloseHandle(input));
    EXPECT_TRUE(CloseHandle(command));
}

TEST_F(SimBus, SplitNodesCarryFeatureReportsOnlyOnTheCommandNode)
{
    mouse->Plug(Face::Receiver, false);
    HANDLE input = hid::Open(mouse->InputPath(Face::Receiver), 0xFF00, 1);
    HANDLE command = hid::Open(mouse->CommandPath(Face::Receiver), 0xFF01, 1);
    // Report id 6, op 0x81 in byte 3, sequence number 1 in byte 4, and a data length of 3 in byte
    // 8. Both handles get the same frame, so only the node can make the difference.
    uint8_t frame[41] = {6, 0, 0, 0x81, 1, 0, 0, 0, 3};
    EXPECT_FALSE(HidD_SetFeature(input, frame, sizeof frame));
    EXPECT_TRUE(HidD_SetFeature(command, frame, sizeof frame));
    // A collection that the node does not have cannot be opened.
    EXPECT_EQ(hid::Open(mouse->InputPath(Face::Receiver), 0xFF01, 1), INVALID_HANDLE_VALUE);
    CloseHandle(input);
    CloseHandle(command);
}

TEST_F(SimBus, AClosedHandleNeverWorksAgainEvenAfterNewOpens)
{
    mouse->Plug(Face::Cable);
    std::string path = mouse->CommandPath(Face::Cable);
    HANDLE first = hid::Open(path, 0xFF01, 1);
    ASSERT_TRUE(CloseHandle(first));
    // Closing twice must fail cleanly, and the stale handle must not reach the device through the
    // handle opened next.
    EXPECT_FALSE(CloseHandle(first));
    HANDLE second = hid::Open(path, 0xFF01, 1);
    EXPECT_NE(second, first); // ids are never reused
    uint8_t frame[41] = {6};
    EXPECT_FALSE(HidD_SetFeature(first, frame, sizeof frame));
    EXPECT_FALSE(HidD_GetFeature(first, frame, sizeof frame));
    EXPECT_FALSE(hid::IsOpen(first));
    EXPECT_FALSE(HidD_SetFeature(nullptr, frame, sizeof frame));
    EXPECT_FALSE(HidD_SetFeature(INVALID_HANDLE_VALUE, frame, sizeof frame));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    CloseHandle(second);
}

TEST_F(SimBus, UnplugAndPlugAreAnnouncedAndEndOpenHandles)
{
    std::vector<hid::HidChange> changes;
    // The callback holds a reference to the local vector, so it has to be unsubscribed before this
    // test returns.
    uint64_t id = backend->Subscribe([&](const hid::HidChange& c) { changes.push_back(c); });
    mouse->Plug(Face::Receiver, false);
    HANDLE input = hid::Open(mouse->InputPath(Face::Receiver), 0xFF00, 1);
    mouse->Unplug(Face::Receiver);
    uint8_t report[16];
    // The unplug ends the read with -1 although the handle has not been closed; the handle itself
    // is still closed at the end of the test.
    EXPECT_EQ(hid::ReadInputReport(input, report, sizeof report, 1000), -1);
    uint8_t frame[41] = {6};
    EXPECT_FALSE(HidD_SetFeature(input, frame, sizeof frame));
    // Fatal on a mismatch, because changes[3] is read below.
    ASSERT_EQ(changes.size(), 4u); // two nodes in, two out
    EXPECT_EQ(changes[0].kind, hid::HidChange::Arrival);
    EXPECT_EQ(changes[0].productId, 0x7A02);
    EXPECT_EQ(changes[3].kind, hid::HidChange::Removal);
    EXPECT_TRUE(EntriesOf(0x7A02).empty());
    backend->Unsubscribe(id);
    // This plug would add more notices if the subscription were still alive; the count has to stay
    // at 4.
    mouse->Plug(Face::Receiver);
    EXPECT_EQ(changes.size(), 4u);
    CloseHandle(input);
}

TEST_F(SimBus, TwoMiceArePresentAtOnce)
{
    auto second = SimMouse::Create(backend);
    mouse->Plug(Face::Cable);
    second->Plug(Face::Cable);
    auto entries = EntriesOf(0x7A01);
    // Two mice with the same product id, two collections each: 2 x 2 = 4 entries. Their paths must
    // differ for the handles below to reach different mice.
    ASSERT_EQ(entries.size(), 4u);
    // 0x0200 puts 0x02 into byte 15 of the second mouse's report 7, while the first mouse keeps
    // 0x0105 and so answers 0x01 there.
    second->Mutate([](MouseState& s) { s.deviceInfoValue = 0x0200; });
    HANDLE a = hid::Open(mouse->CommandPath(Face::Cable), 0xFF01, 1);
    HANDLE b = hid::Open(second->CommandPath(Face::Cable), 0xFF01, 1);
    uint8_t ra[16] = {7}, rb[16] = {7};
    ASSERT_TRUE(HidD_GetFeature(a, ra, 16));
    ASSERT_TRUE(HidD_GetFeature(b, rb, 16));
    EXPECT_EQ(ra[15], 0x01);
    EXPECT_EQ(rb[15], 0x02);
    CloseHandle(a);
    CloseHandle(b);
}

TEST_F(SimBus, ReceiverOfflineReportsItAndAnswersOnlyTheStatus)
{
    mouse->Plug(Face::Receiver);
    HANDLE input = hid::Open(mouse->InputPath(Face::Receiver), 0xFF00, 1);
    HANDLE command = hid::Open(mouse->CommandPath(Face::Receiver), 0xFF01, 1);
    // Going offline queues an input report by itself, with no button pressed. Byte 1 of that
    // report is the online flag.
    mouse->SetOnline(false);
    uint8_t report[16] = {};
    ASSERT_EQ(hid::ReadInputReport(input, report, sizeof report, 1000), 15);
    EXPECT_EQ(report[1], 0);

    uint8_t status[41] = {6, 0, 0, 0x81, 1, 0, 0, 0, 3};
    ASSERT_TRUE(HidD_SetFeature(command, status, 41));
    uint8_t answer[41] = {6};
    ASSERT_TRUE(HidD_GetFeature(command, answer, 41));
    EXPECT_EQ(answer[8], 3);
    EXPECT_EQ(answer[9], 0); // offline

    uint8_t rate[41] = {6, 0, 0, 0x83, 2, 0, 0, 0, 1};
    // The set succeeds because the receiver takes the frame; that the mouse did not answer shows
    // only in the length byte, 0, of the report fetched next.
    ASSERT_TRUE(HidD_SetFeature(command, rate, 41));
    uint8_t none[41] = {6};
    ASSERT_TRUE(HidD_GetFeature(command, none, 41));
    EXPECT_EQ(none[8], 0);

    mouse->SetOnline(true);
    ASSERT_EQ(hid::ReadInputReport(input, report, sizeof report, 1000), 15);
    EXPECT_EQ(report[1], 1);
    CloseHandle(input);
    CloseHandle(command);
}

} // namespace

namespace {

// With PLENK_DEVICE=sim (as the tests run) the process's bus is the default simulated one,
// with the cable mouse plugged in.
TEST(SimDefaultBus, ServesTheCableMouseWhenSimulationIsAsked)
{
    // The default bus depends on the environment, so without the simulation there is nothing here
    // to check.
    if (!plenk::hid::SimulationRequested())
        GTEST_SKIP() << "PLENK_DEVICE is not sim";
    // Drops an installed backend so that Backend() falls back to the default one.
    plenk::hid::SetBackend(nullptr);
    EXPECT_STREQ(plenk::hid::Backend().Name(), "sim");
    auto entries = plenk::hid::Enumerate();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].productId, 0x7A01);
}

} // namespace
