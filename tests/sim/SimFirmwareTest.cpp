// The simulated mouse's firmware spoken to with raw frames, the way the wire tables give them:
// settings land in the active profile, reads answer what was written, frames of the wrong
// shape are refused, input report 5 carries the mouse's state.
#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/hid/Hid.h"
#include "sim/SimMouse.h"

using namespace plenk;
using namespace plenk::sim;

namespace {

// Speaks to the simulated mouse in raw 41-byte feature frames over an open command handle. Send
// builds a frame and writes it; Read sends a request the same way and then fetches the answer with
// a get. An op with 0x80 added reads back what the plain op wrote, for example 0x83 for 3. Where
// the wire does not show enough, tests look at the mouse's own state and log, or at input reports.
// SetUp must plug the face before it can open the command path.
struct Firmware : ::testing::Test {
    std::shared_ptr<hid::SimHidBackend> backend = std::make_shared<hid::SimHidBackend>();
    std::shared_ptr<SimMouse> mouse = SimMouse::Create(backend);
    HANDLE command = nullptr;
    // Raised before each frame that Send builds, so successive frames carry different numbers; it
    // wraps to 0 after 255.
    uint8_t seq = 0;

    void SetUp() override
    {
        hid::SetBackend(backend);
        mouse->Plug(Face::Cable);
        command = hid::Open(mouse->CommandPath(Face::Cable), 0xFF01, 1);
    }
    void TearDown() override
    {
        CloseHandle(command);
        hid::SetBackend(nullptr);
    }

    // The address goes low byte first: 500 becomes 0xF4, 0x01. A length of -1 means the size of
    // data; any other value is sent as given, even when it claims more bytes than data holds, and
    // the rest of the frame is zero. Data starts at byte 9, so at most 32 bytes fit.
    bool Send(uint8_t op, uint8_t sub, int address, std::initializer_list<uint8_t> data, int length = -1)
    {
        uint8_t r[41] = {6, 0, 0, op, ++seq, sub, static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8),
                         static_cast<uint8_t>(length < 0 ? data.size() : length)};
        std::copy(data.begin(), data.end(), r + 9);
        return HidD_SetFeature(command, r, 41);
    }

    // Sends a read request and returns the answer's data (empty when none).
    std::vector<uint8_t> Read(uint8_t op, uint8_t sub, int address, int length)
    {
        Send(op, sub, address, {}, length);
        uint8_t a[41] = {6};
        if (!HidD_GetFeature(command, a, 41) || a[8] == 0)
            return {};
        // The length byte comes from the device and may be too large, so it is capped at the 32
        // bytes that follow the 9-byte header.
        return std::vector<uint8_t>(a + 9, a + 9 + std::min<int>(a[8], 32));
    }
};

TEST_F(Firmware, SettingsGoToTheActiveProfile)
{
    ASSERT_TRUE(Send(2, 2, 0, {0}));
    Send(3, 0, 0, {1});
    // Each button takes four bytes, so address 8 is button 2.
    Send(4, 0, 8, {2, 0x08, 0, 0});
    ASSERT_TRUE(Send(2, 2, 0, {2}));
    Send(3, 0, 0, {8});
    Send(4, 0, 8, {2, 0x1E, 0, 0});
    EXPECT_EQ(Read(0x83, 0, 0, 1), (std::vector<uint8_t>{8}));
    EXPECT_EQ(Read(0x84, 0, 8, 4), (std::vector<uint8_t>{2, 0x1E, 0, 0}));
    // Back to profile 0: its values 1 and 0x08 must have survived the writes made while profile 2
    // was active.
    Send(2, 2, 0, {0});
    EXPECT_EQ(Read(0x83, 0, 0, 1), (std::vector<uint8_t>{1}));
    EXPECT_EQ(Read(0x84, 0, 8, 4), (std::vector<uint8_t>{2, 0x08, 0, 0}));
    EXPECT_EQ(Read(0x82, 2, 0, 1), (std::vector<uint8_t>{0}));
    // Stamps are the device's, whatever profile is active.
    Send(2, 1, 6, {0xAB, 0xCD});
    Send(2, 2, 0, {1});
    // Read from address 0, so the two bytes written at address 6 come last.
    EXPECT_EQ(Read(0x82, 1, 0, 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xAB, 0xCD}));
}

TEST_F(Firmware, FramesOfTheWrongShapeAreRefusedAndLogged)
{
    // A copy, so the frames sent below cannot change what is compared at the end.
    auto before = mouse->State();
    struct Case {
        const char* name;
        uint8_t op, sub;
        int address, length;
    };
    // Lengths and addresses sit just past what is valid. A DPI table has 2 + 8 x 2 + 2 = 20 bytes,
    // so 19 is one short; button 16 would start at 16 x 4 = 64; lighting block 9 at 9 x 25 = 225;
    // and a macro chunk at 500 with 32 bytes would end at 532.
    const Case cases[] = {
        {"DPI table one byte short", 6, 0, 0, 19},
        {"button 16", 4, 0, 64, 4},
        {"button at an odd address", 4, 0, 6, 4},
        {"profile 4 made active", 2, 2, 0, 1},
        {"lighting block 9", 9, 0, 225, 25},
        {"macro chunk past 512 bytes", 8, 0, 500, 32},
        {"unknown op", 0x33, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mouse->ClearLog();
        // The data bytes are all 4 so that the same frame also asks for profile 4 in the
        // active-profile case.
        EXPECT_TRUE(Send(c.op, c.sub, c.address, {4, 4, 4, 4}, c.length)); // the report itself goes through
        auto log = mouse->Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_FALSE(log[0].accepted);
    }
    auto after = mouse->State();
    EXPECT_EQ(after.activeProfile, before.activeProfile);
    EXPECT_EQ(after.profiles[0].dpi, before.profiles[0].dpi);
    EXPECT_EQ(after.profiles[0].buttons, before.profiles[0].buttons);
}

TEST_F(Firmware, MacroChunksBuildTheImageOfTheSlot)
{
    // Six bytes are given but 32 are claimed, so the chunk is filled up with zeros and the next
    // one starts at 32.
    Send(8, 3, 0, {1, 0, 36, 0, 0x04, 0x0A}, 32);
    Send(8, 3, 32, {0xEE, 0xFF}, 8);
    auto first = Read(0x88, 3, 0, 32);
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first[2], 36);
    EXPECT_EQ(first[4], 0x04);
    auto second = Read(0x88, 3, 32, 32);
    ASSERT_EQ(second.size(), 32u);
    EXPECT_EQ(second[0], 0xEE);
    EXPECT_EQ(second[1], 0xFF);
    // A new upload starts from an empty image.
    Send(8, 3, 0, {1, 0, 2, 0, 0x05, 0x01}, 6);
    // The chunk at address 0 cleared the whole image, so the 0xEE, 0xFF of the earlier upload are
    // gone although nothing was written at 32.
    EXPECT_EQ(Read(0x88, 3, 32, 32), std::vector<uint8_t>(32, 0));
}

TEST_F(Firmware, InputReportCarriesTheMousesState)
{
    Send(2, 2, 0, {1});
    // DPI table: levels 1-8 enabled, level 3, values 500, 1000, ... 4000
    std::vector<uint8_t> table = {0xFF, 3};
    for (int i = 1; i <= 8; ++i) {
        // Low byte first: level 3 is 1500 = 0x05DC, sent as 0xDC, 0x05.
        table.push_back(static_cast<uint8_t>((500 * i) & 0xFF));
        table.push_back(static_cast<uint8_t>((500 * i) >> 8));
    }
    table.push_back(0);
    table.push_back(0);
    // Built by hand because Send takes an initializer list and cannot be given a vector.
    uint8_t r[41] = {6, 0, 0, 6, ++seq, 0, 0, 0, 20};
    std::copy(table.begin(), table.end(), r + 9);
    ASSERT_TRUE(HidD_SetFeature(command, r, 41));
    Send(9, 0, 0, {0x85, 0xFF, 0x01}, 25);
    Send(3, 0, 0, {4});

    HANDLE input = hid::Open(mouse->InputPath(Face::Cable), 0xFF00, 1);
    mouse->Press(4);
    mouse->Press(9);
    mouse->Release(4);
    uint8_t rep[16] = {};
    std::vector<std::vector<uint8_t>> reports;
    // Reads until the 50 ms wait passes without a report; each press or release has queued one.
    while (hid::ReadInputReport(input, rep, sizeof rep, 50) == 15)
        reports.emplace_back(rep, rep + 15);
    ASSERT_EQ(reports.size(), 3u);
    // Byte 1 is the online flag, bytes 2-3 the buttons (button 9 is bit 1 of the second byte),
    // byte 6 the profile, byte 7 the rate, byte 8 the DPI level and byte 9 the first lighting
    // byte. Bytes 11-12 hold the value of level 3, 0x05DC = 1500.
    const std::vector<uint8_t> last = {5, 1, 0x00, 0x02, 0, 0, 1, 4, 3, 0x85, 80, 0xDC, 0x05, 0, 0};
    EXPECT_EQ(reports[2], last);
    EXPECT_EQ(reports[0][2], 0x10);
    EXPECT_EQ(reports[1][3], 0x02);
    CloseHandle(input);
}

TEST_F(Firmware, FaultsFailTheNthSetOrGetAndCorruptTheLength)
{
    // Sets are counted from 1 after SetFaults, so the first passes, the second fails and the third
    // passes again.
    mouse->SetFaults(Faults{.failSetAt = 2});
    EXPECT_TRUE(Send(3, 0, 0, {2}));
    EXPECT_FALSE(Send(3, 0, 0, {4}));
    EXPECT_TRUE(Send(3, 0, 0, {8}));

    mouse->SetFaults(Faults{.failGetAt = 1, .corruptLength = 200});
    Send(0x83, 0, 0, {}, 1);
    uint8_t a[41] = {6};
    EXPECT_FALSE(HidD_GetFeature(command, a, 41));
    // The failed get did not use up the answer. This one delivers it with the false length 200 but
    // the true rate, 8, in the first data byte.
    ASSERT_TRUE(HidD_GetFeature(command, a, 41));
    EXPECT_EQ(a[8], 200);
    EXPECT_EQ(a[9], 8);
}

TEST_F(Firmware, TheBleFaceExchangesFramesWithoutHid)
{
    mouse->Plug(Face::Ble);
    uint8_t status[41] = {6, 0, 0, 0x81, 1, 0, 0, 0, 3};
    // Goes straight to the face without a handle and returns the whole answer frame, not just its
    // data.
    auto answer = mouse->Exchange(Face::Ble, status, 41);
    ASSERT_EQ(answer.size(), 41u);
    EXPECT_EQ(answer[8], 3);
    EXPECT_EQ(answer[9], 1);
    EXPECT_EQ(answer[11], 3);
    uint8_t rate[41] = {6, 0, 0, 3, 2, 0, 0, 0, 1, 2};
    // A write gives no answer, so the result is empty; that it worked shows in the state.
    EXPECT_TRUE(mouse->Exchange(Face::Ble, rate, 41).empty());
    EXPECT_EQ(mouse->State().Active().rate, 2);
}

} // namespace
