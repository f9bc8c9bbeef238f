// The Bluetooth LE bridge on the simulated mouse's Bluetooth LE face, through the device link:
// connect by name, frames through Send, answers and input reports as texts decoded against
// their own requests, battery, unplug and a mouse that comes back.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/EventLoopSupport.h"
#include "device/BleComponent.h"
#include "device/BleDecode.h"
#include "device/CustomMessages.h"
#include "device/DeviceRequest.h"
#include "device/InputReportReader.h"
#include "device/MouseCommandEncoder.h"
#include "device/records/MouseConfigRecord.h"
#include "platform/ble/HidBleBridge.h"
#include "platform/hid/Hid.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"
#include "sim/SimMouse.h"

using namespace plenk;
using namespace plenk::sim;
using namespace std::chrono_literals;

namespace {

struct Notice {
    LPARAM code;
    std::wstring text;
};

// A window that keeps every bridge message.
class BridgeWindow {
public:
    BridgeWindow()
    {
        m_hwnd = plenk::RegisterWindow(L"BleBridgeTestWnd", L"bridge", [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_BleNotify) {
                std::lock_guard lock(m_lock);
                m_seen.push_back(Notice{l, w ? reinterpret_cast<const wchar_t*>(w) : L""});
                ++m_received[l];
            }
            return 0;
        });
    }
    ~BridgeWindow() { plenk::UnregisterWindow(m_hwnd); }
    HWND Handle() const { return m_hwnd; }

    // Waits for a message of code (mask selects the bits compared) and returns it, taking it and
    // every message before it out of the list.
    bool WaitFor(LPARAM code, Notice* out = nullptr, LPARAM mask = ~LPARAM{0})
    {
        bool found = false;
        plenktest::PumpUntil(
            [&] {
                if (found)
                    return true;
                std::lock_guard lock(m_lock);
                for (size_t i = 0; i < m_seen.size(); ++i) {
                    if ((m_seen[i].code & mask) == code) {
                        if (out)
                            *out = m_seen[i];
                        m_seen.erase(m_seen.begin(), m_seen.begin() + static_cast<long>(i) + 1);
                        found = true;
                        return true;
                    }
                }
                return false;
            },
            3s);
        return found;
    }

    // Takes every message the bridge has posted so far (its threads posted them before the
    // event the caller waited for).
    std::vector<Notice> Take()
    {
        EXPECT_TRUE(plenktest::PumpPosted());
        std::lock_guard lock(m_lock);
        return std::exchange(m_seen, {});
    }
    // How many messages of code arrived since the window was made, taken or not.
    int Received(LPARAM code)
    {
        std::lock_guard lock(m_lock);
        return m_received[code];
    }

private:
    HWND m_hwnd = nullptr;
    std::mutex m_lock;
    std::vector<Notice> m_seen;
    std::map<LPARAM, int> m_received;
};

class BleBridgeOnSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_scoped = std::make_unique<ScopedClock>(clock);
        hid::SetBackend(backend);
        mouse->Plug(Face::Ble);
        g_LinkOpen = 1;
        ClearDeviceRequest();
        g_BlePending.Clear();
        CreateBleBridge();
    }
    void TearDown() override
    {
        ReleaseBleBridge();
        g_BleLinked = 0;
        g_BlePending.Clear();
        mouse.reset();
        hid::SetBackend(nullptr);
        m_scoped.reset();
    }

    // Asks the bridge to connect, as the main window does: write operation 1.
    void Register(const char* names)
    {
        DeviceLinkLock link;
        ClearDeviceRequest();
        g_DeviceRequest.op = ReqBleRegister;
        g_DeviceRequest.payload.bleRegister.deviceNames = names;
        g_DeviceRequest.payload.bleRegister.windowHandle = static_cast<int>(reinterpret_cast<intptr_t>(window.Handle()));
        g_DeviceRequest.payload.bleRegister.messageNumber = WM_BleNotify;
        DeviceWrite();
    }

    void Connect()
    {
        Register("Plenk M1 Mouse,Plenk M1 BLE");
        ASSERT_TRUE(window.WaitFor(BleStatusConnected));
        g_BleLinked = 1;
    }

    // Decodes an answer notice against its own request, as the main window does.
    BleAnswerEffect Decode(const Notice& n, BleAnswerTarget& target, bool* taken = nullptr)
    {
        BleAnswerEffect effect;
        const bool ok = DecodeBleAnswerText(n.text, static_cast<int>(n.code & 0xFF), target, &effect);
        if (taken)
            *taken = ok;
        return effect;
    }

    FakeClock clock;
    std::unique_ptr<ScopedClock> m_scoped;
    std::shared_ptr<hid::SimHidBackend> backend = std::make_shared<hid::SimHidBackend>();
    std::shared_ptr<SimMouse> mouse = SimMouse::Create(backend);
    BridgeWindow window;
};

TEST_F(BleBridgeOnSim, ConnectsByNameOnTheBluetoothBusAndReportsTheBattery)
{
    mouse->Mutate([](MouseState& s) { s.battery = 0x80 | 57; }); // charging, 57 %
    Register("Someone Else");
    EXPECT_TRUE(window.WaitFor(BleStatusConnectFailed));

    Register("Plenk M1 Mouse,Plenk M1 BLE");
    EXPECT_TRUE(window.WaitFor(BleStatusConnected));
    Notice battery;
    ASSERT_TRUE(window.WaitFor(BleStatusBattery, &battery));
    EXPECT_EQ(battery.text, L"39");
    BYTE level = 0;
    EXPECT_EQ(HexTextToBytes(battery.text, &level, BleBatteryCapacity), 1);
    EXPECT_EQ(level, 57);
}

TEST_F(BleBridgeOnSim, TheCableFaceIsNotTakenForTheBluetoothMouse)
{
    mouse->Unplug(Face::Ble);
    mouse->Plug(Face::Cable);
    Register("Plenk M1 Mouse,Plenk M1 BLE");
    EXPECT_TRUE(window.WaitFor(BleStatusConnectFailed));
}

TEST_F(BleBridgeOnSim, ReadsAnswerAsUpperCaseTextsDecodedAgainstTheirOwnRequests)
{
    Connect();
    mouse->Mutate([](MouseState& s) {
        s.sleepSeconds = 300;
        s.powerDownSeconds = 1234;
    });
    window.Take();

    // A sleep-time read goes out; before its answer is handled the record is set up for the
    // power-down read, whose answer comes second.
    {
        DeviceLinkLock link;
        ClearDeviceRequest();
        g_DeviceRequest.op = OpSetProfileSetting;
        g_DeviceRequest.sub = SubSleepTime;
        EXPECT_EQ(DeviceRead(), 1);
        g_DeviceRequest.sub = SubPowerDownTime;
        EXPECT_EQ(DeviceRead(), 1);
    }
    Notice first, second;
    ASSERT_TRUE(window.WaitFor(BleResponseBase | 0x82, &first));
    ASSERT_TRUE(window.WaitFor(BleResponseBase | 0x82, &second));
    EXPECT_EQ(first.text.substr(0, 12), L"06 00 00 82 ");   // report id, op
    EXPECT_EQ(first.text.substr(15, 3), L"03 ");           // sub
    EXPECT_EQ(first.text.size(), 41u * 3 - 1);
    EXPECT_EQ(first.text.find_first_of(L"abcdef"), std::wstring::npos);

    MouseConfigRecord record;
    DeviceRequestRecord request{};
    BleAnswerTarget target{&record, 0, 0, &request};
    EXPECT_EQ(Decode(first, target).kind, BleAnswerEffect::RecordChanged);
    EXPECT_EQ(record.SleepTime, 5);
    EXPECT_EQ(request.payload.profileSetting.powerDownTime, 0);
    EXPECT_EQ(Decode(second, target).kind, BleAnswerEffect::RequestChanged);
    EXPECT_EQ(request.payload.profileSetting.powerDownTime, 1234);
    EXPECT_EQ(record.SleepTime, 5);

    // The same answer again: nobody asked for it.
    bool taken = true;
    Decode(second, target, &taken);
    EXPECT_FALSE(taken);
    EXPECT_EQ(g_BlePending.Size(), 0u);
}

// A read request straight through the bridge, as the transport hands it over.
void SendRead(BYTE op, BYTE sub, BYTE length)
{
    std::array<BYTE, CommandReportLength> report{};
    report[0] = 6;
    report[3] = op;
    report[5] = sub;
    report[8] = length;
    int16_t status = 0;
    ASSERT_TRUE(SUCCEEDED(g_BleBridge.load()->Send(FrameToHexText(report.data()), &status)));
    EXPECT_EQ(status, 1);
}

size_t Looks(const SimMouse& mouse)
{
    size_t gets = 0;
    for (const auto& f : mouse.Log())
        gets += f.kind == LoggedFrame::Get;
    return gets;
}

// The mouse needs time to answer, and until its answer is there feature report 6 still holds the
// answer to the request before. The bridge looks as the cable path does (130 ms after the
// request: the frame's 50 ms and the read's 80 ms; then every 80 ms, five looks at most) and
// takes only the answer to its own request.
TEST_F(BleBridgeOnSim, WaitsForTheAnswerAsTheCablePathDoesAndTakesOnlyItsOwn)
{
    Connect();
    struct Case {
        const char* what;
        uint32_t answerMs;   // the mouse's time to answer
        size_t looks;
        bool answered;
    };
    const Case cases[] = {
        {"at once", 0, 1, true},
        {"after 70 ms", 70, 1, true},
        {"after 120 ms", 120, 1, true},
        {"after 300 ms", 300, 4, true},
        {"after 450 ms", 450, 5, true},
        {"later than the last look", 460, 5, false},
    };
    for (const Case& c : cases) {
        // The mouse holds the answer to a status read when the sleep-time read goes out.
        mouse->SetFaults({});
        SendRead(0x81, 0, 3);
        ASSERT_TRUE(window.WaitFor(BleResponseBase | 0x81)) << c.what;
        window.Take();
        Faults slow;
        slow.answerDelayMs = c.answerMs;
        mouse->SetFaults(slow);
        mouse->ClearLog();
        clock.ClearSleeps();

        SendRead(0x82, SubSleepTime, 2);
        EXPECT_TRUE(plenktest::PumpUntil([&] { return Looks(*mouse) >= c.looks; }, 20s)) << c.what;
        // The bridge sends a frame only once the fetch of the read before has ended: after this
        // one (a status frame without the read flag, which the mouse refuses and nobody
        // answers) every look is made and every answer of the fetch is posted.
        SendRead(0x01, 0, 0);
        const std::vector<Notice> seen = window.Take();
        EXPECT_EQ(Looks(*mouse), c.looks) << c.what;
        std::vector<uint32_t> pauses(c.looks, 80);
        pauses[0] = 130;
        EXPECT_EQ(clock.Sleeps(), pauses) << c.what;
        std::vector<LPARAM> answers;
        for (const Notice& n : seen)
            if ((n.code & 0xF00) == BleResponseBase)
                answers.push_back(n.code);
        EXPECT_EQ(answers, c.answered ? std::vector<LPARAM>{BleResponseBase | 0x82} : std::vector<LPARAM>{})
            << c.what << ": never the earlier request's answer";
    }
    mouse->SetFaults({});
}

TEST_F(BleBridgeOnSim, LightingIsReadInTwoSteps)
{
    mouse->Mutate([](MouseState& s) {
        uint8_t* l = s.Active().lighting.data();
        l[0] = 0xC3; // mode code 0x83 with power saving
        uint8_t* b = l + 25 * 3;
        b[0] = 4;    // speed
        b[1] = 1;    // direction
        b[2] = 2;    // inverted brightness
        b[3] = 0x05; // colours 0 and 2
        b[4] = 0x10; // green
        b[5] = 0x20; // red
        b[6] = 0x30; // blue
    });
    Connect();
    window.Take();

    MouseConfigRecord record;
    record.EnsureFullShape();
    record.feature.ledCodes = {{0, 0x81}, {1, 0x82}, {2, 0x83}};
    DeviceRequestRecord request{};
    BleAnswerTarget target{&record, 1, 0, &request};

    {
        DeviceLinkLock link;
        ClearDeviceRequest();
        g_DeviceRequest.op = OpSetLighting;
        g_DeviceRequest.bleStep = 1;
        DeviceRead();
    }
    Notice header;
    ASSERT_TRUE(window.WaitFor(BleResponseBase | 0x89, &header));
    const BleAnswerEffect h = Decode(header, target);
    ASSERT_EQ(h.kind, BleAnswerEffect::LightingHeader);
    EXPECT_EQ(h.header, 0x83);
    EXPECT_EQ(h.ledMode, 2);
    EXPECT_EQ(request.payload.lighting.header, 0x83);

    // The pages take the mode; the block of mode 3 is asked for.
    target.currentLedMode = h.ledMode;
    mouse->ClearLog();
    {
        DeviceLinkLock link;
        g_DeviceRequest.op = OpSetLighting;
        g_DeviceRequest.bleStep = 2;
        g_DeviceRequest.payload.lighting.header = h.header;
        DeviceRead();
    }
    const auto commands = mouse->Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0][6] | commands[0][7] << 8, 75);
    Notice block;
    ASSERT_TRUE(window.WaitFor(BleResponseBase | 0x89, &block));
    EXPECT_EQ(Decode(block, target).kind, BleAnswerEffect::RecordChanged);
    const LedModeInfo& mode = record.ledModes[1 * MouseConfigRecord::kLedModesPerProfile + 2];
    EXPECT_EQ(mode.frequencyvalue, 4);
    EXPECT_EQ(mode.directionsel, 1);
    EXPECT_EQ(mode.brightnessvalue, 4);
    EXPECT_EQ(mode.colours[0].enabled, 1);
    EXPECT_EQ(mode.colours[1].enabled, 0);
    EXPECT_EQ(mode.colours[0].colour, 0xFF201030u);
}

TEST_F(BleBridgeOnSim, AWholeProfileGoesThroughSendIntoTheMouse)
{
    Connect();
    CMouseCommandEncoder encoder;
    encoder.repeatCount = 1;
    encoder.keyCount = 0;
    encoder.currentProfile = 1;
    for (int j = 0; j < EncoderDpiLevels; ++j) {
        encoder.dpiEnabled[j][1] = j < 4;
        encoder.dpiValue[j][1] = 500 + 100 * j;
        encoder.dpiColour[j][1] = 0x00102030 + j;
    }
    encoder.dpiLevel[1] = 2;
    encoder.ledHeader[1] = 0x82;
    encoder.ledModeKnown[1] = true;
    encoder.sleepMinutes = 7;
    encoder.stamps[1] = 0xBEEF;
    mouse->ClearLog();
    EXPECT_EQ(encoder.InitApply(), 1);

    // Every frame reached the mouse through its Bluetooth LE face, and it holds the profile.
    const auto log = mouse->Log();
    ASSERT_FALSE(log.empty());
    for (const auto& f : log)
        EXPECT_EQ(f.face, Face::Ble);
    const MouseState s = mouse->State();
    EXPECT_EQ(s.activeProfile, 1);
    EXPECT_EQ(s.DpiLevel(1), 3);
    EXPECT_EQ(s.profiles[1].lighting[0], 0x82);
    EXPECT_EQ(s.DpiValue(1, 2), 700);
    EXPECT_EQ(s.sleepSeconds, 7 * 60);
    EXPECT_EQ(s.stamps[1], 0xBEEF);
}

// The main window's side of input reports: button 1 carries a DPI function.
class DpiButtonHost : public IInputReportHost {
public:
    DeviceEventQueue queue;
    DeviceEventQueue& EventQueue() override { return queue; }
    void LoadKeyAndLedMaps(const CDuiString&) override {}
    bool LookupKeyMap(int, int*) override { return false; }
    bool KeyFunction(int ui, int* code) override
    {
        *code = ui == 1 ? 6 : 1;
        return true;
    }
    bool DpiLevelEnabled(int level) override { return level >= 0 && level < 6; }
    void SendStatusQuery(WPARAM, LPARAM) override {}
    void RequestBleConnect() override {}
    void StoreInputValues(int, int, int) override {}
    int PreviousDpiValue() override { return -1; }
};

TEST_F(BleBridgeOnSim, ADpiButtonArrivesAsAnInputReportTextAndQueuesItsLevel)
{
    Connect();
    window.Take();
    for (auto& b : g_ButtonStates)
        b = 0;
    mouse->Mutate([](MouseState& s) { s.Active().dpi[1] = 4; });
    mouse->Press(1);
    mouse->Release(1);
    Notice press, release;
    ASSERT_TRUE(window.WaitFor(BleInputReportBase | 5, &press));
    ASSERT_TRUE(window.WaitFor(BleInputReportBase | 5, &release));
    BYTE report[BleTextCapacity] = {};
    ASSERT_EQ(HexTextToBytes(press.text, report, BleTextCapacity), 15);
    EXPECT_EQ(report[0], 5);
    EXPECT_EQ(report[2], 0x02);

    DpiButtonHost host;
    ASSERT_TRUE(DecodeBleInputReportText(press.text, L"MouseA", host));
    EXPECT_EQ(host.queue.Size(), 0u);
    ASSERT_TRUE(DecodeBleInputReportText(release.text, L"MouseA", host));
    DeviceEventRecord event;
    ASSERT_TRUE(host.queue.WaitFront(event, 0));
    EXPECT_EQ(event.deviceIndex, 0);
    EXPECT_EQ(event.kind, DeviceEventDpiLevel);
    EXPECT_EQ(event.button, 1);
    EXPECT_EQ(event.value, 4);
    EXPECT_FALSE(DecodeBleInputReportText(L"05 0", L"MouseA", host));
    for (auto& b : g_ButtonStates)
        b = 0;
}

TEST_F(BleBridgeOnSim, UnplugDisconnectsAndAReturningMouseAsksForAConnect)
{
    Connect();
    mouse->Unplug(Face::Ble);
    EXPECT_TRUE(window.WaitFor(BleStatusDisconnected));
    int16_t status = 1;
    const std::wstring frame = FrameToHexText(std::array<BYTE, CommandReportLength>{6}.data());
    EXPECT_TRUE(FAILED(g_BleBridge.load()->Send(frame, &status)));
    EXPECT_EQ(status, 0);

    mouse->Plug(Face::Ble);
    EXPECT_TRUE(window.WaitFor(BleStatusReconnect));
    Register("Plenk M1 BLE");
    EXPECT_TRUE(window.WaitFor(BleStatusConnected));
    // One disconnect message for one unplug. The connection waited for the old reader to end,
    // and the removal was told before the return: whatever disconnect either posts is there.
    window.Take();
    EXPECT_EQ(window.Received(BleStatusDisconnected), 1);
}

} // namespace
