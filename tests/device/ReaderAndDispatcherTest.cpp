// The input-report reader's interpretation of report 5, the event queue and the dispatcher.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "common/EventLoopSupport.h"
#include "device/CustomMessages.h"
#include "device/DeviceEvents.h"
#include "device/InputReportReader.h"
#include "platform/hid/Hid.h"
#include "platform/hid/SimHidBackend.h"
#include "sim/SimMouse.h"

namespace {

using namespace std::chrono_literals;

// One delivered window message as the fake target saw it. The sent flag tells SendToWindow from
// PostToWindow, and the defaulted comparison covers all four fields, so a test that compares whole
// messages also checks which of the two ways was used.
struct Message {
    UINT msg;
    WPARAM w;
    LPARAM l;
    bool sent;
    bool operator==(const Message&) const = default;
};

// Stands in for the window side of the dispatcher: it answers the two lookups from maps the test
// fills and appends each message to one list. The list is shared between the dispatcher's thread
// and the test's thread, which is why adding and counting take the lock.
class FakeTarget : public IDeviceEventTarget {
public:
    std::map<int, int> keyMap;       // device button + 1 -> UI button
    std::map<int, bool> mice{{0, true}, {1, true}};
    std::vector<Message> messages;
    std::mutex lock;

    bool LookupKeyMap(int key, int* ui) override
    {
        auto it = keyMap.find(key);
        if (it == keyMap.end())
            return false;
        *ui = it->second;
        return true;
    }
    // The map's index operator adds a missing device as false, so a device number that a test
    // never listed counts as no mouse.
    bool IsMouseDevice(int d) override { return mice[d]; }
    void PostToWindow(UINT m, WPARAM w, LPARAM l) override { Add({m, w, l, false}); }
    void SendToWindow(UINT m, WPARAM w, LPARAM l) override { Add({m, w, l, true}); }
    void Add(const Message& m)
    {
        std::lock_guard g(lock);
        messages.push_back(m);
    }
    // Used to poll while the dispatcher may still be adding; reading the vector directly is left
    // to moments when nothing is being delivered.
    size_t Count()
    {
        std::lock_guard g(lock);
        return messages.size();
    }
};

// Stands in for the application side of the reader: assignments and enabled levels come from
// fields the test sets, requests are counted or recorded, and events land in a real
// DeviceEventQueue that the test empties with Drain.
class FakeHost : public IInputReportHost {
public:
    DeviceEventQueue queue;
    std::map<int, int> keyMap;        // device button + 1 -> UI button
    std::map<int, int> functions;     // UI button -> function code
    std::array<bool, 8> dpiEnabled{true, true, true, true, true, true, true, true};
    std::vector<std::pair<WPARAM, LPARAM>> statusQueries;
    int bleConnects = 0;
    int mapLoads = 0;
    // Minus one stands for no report seen yet. It differs from the DPI values the tests feed, so
    // the first report can be told from a change.
    int previousDpi = -1;
    int lastDpi = 0;

    DeviceEventQueue& EventQueue() override { return queue; }
    void LoadKeyAndLedMaps(const CDuiString&) override { ++mapLoads; }
    bool LookupKeyMap(int key, int* ui) override
    {
        auto it = keyMap.find(key);
        if (it == keyMap.end())
            return false;
        *ui = it->second;
        return true;
    }
    bool KeyFunction(int ui, int* code) override
    {
        auto it = functions.find(ui);
        if (it == functions.end())
            return false;
        *code = it->second;
        return true;
    }
    // The level counts from 0 here and the range is tested before the array is indexed, so -1 or 8
    // gives false and not a read outside the eight entries.
    bool DpiLevelEnabled(int level) override { return level >= 0 && level < 8 && dpiEnabled[level]; }
    void SendStatusQuery(WPARAM w, LPARAM l) override { statusQueries.emplace_back(w, l); }
    void RequestBleConnect() override { ++bleConnects; }
    // Overwrites the previous value at once, so a change of DPI can be noticed only by asking
    // PreviousDpiValue before this call.
    void StoreInputValues(int, int dpi, int) override
    {
        previousDpi = dpi;
        lastDpi = dpi;
    }
    int PreviousDpiValue() override { return previousDpi; }

    // Takes what is queued now and leaves the queue empty. The zero wait makes the loop end at an
    // empty queue; WaitFront only copies the front record, so each one must also be popped or the
    // loop would return the same record forever.
    std::vector<DeviceEventRecord> Drain()
    {
        std::vector<DeviceEventRecord> out;
        DeviceEventRecord ev;
        while (queue.WaitFront(ev, 0)) {
            out.push_back(ev);
            queue.PopFront();
        }
        return out;
    }
};

// A report 5 with the given button bits, profile, rate, level, lighting and DPI value.
std::vector<uint8_t> Report(int buttons, int profile = 0, int rate = 1, int level = 1, int led = 0, int dpi = 800,
                            int online = 1)
{
    // Bytes not set below stay zero. Multi-byte values go low byte first: button bit 13 (0x2000)
    // gives r[2] = 0 and r[3] = 0x20, and a DPI of 800 (0x0320) gives r[11] = 0x20 and r[12] =
    // 0x03.
    std::vector<uint8_t> r(15, 0);
    r[0] = 5;
    r[1] = static_cast<uint8_t>(online);
    r[2] = static_cast<uint8_t>(buttons & 0xFF);
    r[3] = static_cast<uint8_t>((buttons >> 8) & 0xFF);
    r[6] = static_cast<uint8_t>(profile);
    r[7] = static_cast<uint8_t>(rate);
    r[8] = static_cast<uint8_t>(level);
    r[9] = static_cast<uint8_t>(led);
    r[11] = static_cast<uint8_t>(dpi & 0xFF);
    r[12] = static_cast<uint8_t>(dpi >> 8);
    return r;
}

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Button and link states are globals that outlive a test, so a button left pressed by one
        // test would look like a release in the next.
        for (auto& b : g_ButtonStates)
            b = 0;
        g_MouseOnline = 1;
        g_BleLinked = 0;
        // The default map is the identity for 20 buttons: keys count from 1 and UI buttons from 0,
        // so key 3 leads to UI button 2. Tests override single entries.
        for (int i = 0; i < 20; ++i)
            host.keyMap[i + 1] = i;
    }
    // Runs one report through the reader on the calling thread, so its effects can be checked
    // right after the call. The usb flag is written on each call and does not carry over from an
    // earlier one.
    void Feed(const std::vector<uint8_t>& r, bool usb = true)
    {
        dev.isUsb = usb;
        HandleInputReport(r.data(), r.size(), dev, host);
    }
    FakeHost host;
    ReaderDeviceInfo dev{0, 1, true, L"MouseA"};
};

// The function assigned to the button picks the kind of event, and the matching byte of the
// release report gives its value. In the rate row the press carries rate 1 and the release rate 4,
// and the event must hold 4.
TEST_F(ReaderTest, ReleaseQueuesTheEventOfTheButtonsFunction)
{
    struct Case {
        int function;
        std::vector<uint8_t> release;
        int kind;
        int value;
    };
    // The lighting value is queued unchanged as 0xC3; it is the dispatcher that later turns it
    // into 0x83. Level 8 is the highest level byte that still names an entry of dpiEnabled.
    const Case cases[] = {
        {22, Report(0, /*profile*/ 2), DeviceEventProfile, 2},
        {26, Report(0, 1), DeviceEventProfile, 1},
        {6, Report(0, 0, 1, /*level*/ 3), DeviceEventDpiLevel, 3},
        {11, Report(0, 0, 1, 8), DeviceEventDpiLevel, 8},
        {16, Report(0, 0, 1, 1, /*led*/ 0xC3), DeviceEventLedMode, 0xC3},
        {10, Report(0, 0, /*rate*/ 4), DeviceEventReportRate, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        host.functions[2] = c.function;
        // 0x04 is bit 2, device button 2, which the identity map leads to UI button 2. DPI stays
        // at 800 in all rows, so no DPI value event mixes with the one expected.
        Feed(Report(0x04));
        EXPECT_EQ(g_ButtonStates[2], 1);
        EXPECT_TRUE(host.Drain().empty()) << "a press queues nothing";
        Feed(c.release);
        EXPECT_EQ(g_ButtonStates[2], 0);
        auto events = host.Drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, c.kind);
        EXPECT_EQ(events[0].button, 2);
        EXPECT_EQ(events[0].value, c.value);
        EXPECT_EQ(events[0].deviceIndex, 0);
    }
}

TEST_F(ReaderTest, ReleasesThatQueueNothing)
{
    host.functions[2] = 1;            // plain left click
    Feed(Report(0x04));
    Feed(Report(0));
    EXPECT_TRUE(host.Drain().empty());

    host.functions.erase(2);          // no assignment
    Feed(Report(0x04));
    Feed(Report(0));
    EXPECT_TRUE(host.Drain().empty());

    host.functions[2] = 6;            // DPI level switch, level 2 (from 0) disabled
    // The report counts levels from 1 and the host from 0, so the level byte 3 fed below asks for
    // index 2, the one switched off here.
    host.dpiEnabled[2] = false;
    Feed(Report(0x04));
    Feed(Report(0, 0, 1, 3));
    EXPECT_TRUE(host.Drain().empty());

    host.dpiEnabled[2] = true;        // level bytes naming no level are never used
    // With one subtracted, these give -1, 8 and 199, all outside the eight levels.
    for (int bad : {0, 9, 200}) {
        Feed(Report(0x04));
        Feed(Report(0, 0, 1, bad));
        EXPECT_TRUE(host.Drain().empty()) << bad;
    }
}

TEST_F(ReaderTest, KeyMapTranslatesTheDeviceButton)
{
    host.keyMap[5] = 2;               // K3_MAP = 5: device button 4 is UI button 2
    host.functions[2] = 22;
    // Button 4's own UI slot gets a function that queues nothing, so an event can appear only if
    // the lookup went through the map to UI button 2.
    host.functions[4] = 1;
    Feed(Report(1 << 4));
    Feed(Report(0, 1));
    auto events = host.Drain();
    ASSERT_EQ(events.size(), 1u);
    // The event keeps the device button, not the UI button; the dispatcher does its own key-map
    // lookup later, so a translated number here would be mapped twice.
    EXPECT_EQ(events[0].button, 4);
    EXPECT_EQ(events[0].kind, DeviceEventProfile);
    EXPECT_GE(host.mapLoads, 1);

    host.functions[13] = 22;          // bit 13 lives in byte 3
    Feed(Report(1 << 13));
    Feed(Report(0, 2));
    events = host.Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].button, 13);
}

TEST_F(ReaderTest, DpiValueEventOnlyAfterTheFirstReport)
{
    Feed(Report(0, 0, 1, 1, 0, 800));
    EXPECT_TRUE(host.Drain().empty());
    // The same DPI again is no change; only the step from 800 to 1600 below queues an event. That
    // event carries button 0 and value 0, not the new DPI.
    Feed(Report(0, 0, 1, 1, 0, 800));
    EXPECT_TRUE(host.Drain().empty());
    Feed(Report(0, 0, 1, 1, 0, 1600));
    auto events = host.Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, DeviceEventDpiValue);
    EXPECT_EQ(events[0].button, 0);
    EXPECT_EQ(events[0].value, 0);
}

TEST_F(ReaderTest, OnlineStateOfCableAndReceiver)
{
    // SetUp leaves the mouse online, so it is set offline first to make the cable report a change
    // of state.
    g_MouseOnline = 0;
    Feed(Report(0), /*usb*/ true);
    EXPECT_EQ(g_MouseOnline, 1);
    ASSERT_EQ(host.statusQueries.size(), 1u);
    EXPECT_EQ(host.statusQueries[0], (std::pair<WPARAM, LPARAM>(1, 0)));

    host.statusQueries.clear();
    Feed(Report(0, 0, 1, 1, 0, 800, /*online*/ 0), /*usb*/ false);
    EXPECT_EQ(g_MouseOnline, 0);
    ASSERT_EQ(host.statusQueries.size(), 1u);
    EXPECT_EQ(host.statusQueries[0], (std::pair<WPARAM, LPARAM>(1, 1)));
    EXPECT_EQ(host.bleConnects, 1);

    // While offline no button is interpreted.
    host.functions[2] = 22;
    Feed(Report(0x04, 0, 1, 1, 0, 800, 0), false);
    EXPECT_EQ(g_ButtonStates[2], 0);
    Feed(Report(0, 0, 1, 1, 0, 800, 1), false);
    // Two in total: one for going offline and one more over the last two reports. The Bluetooth
    // connect request stays at one, so neither the repeated offline report nor the return online
    // asks again.
    EXPECT_EQ(host.statusQueries.size(), 2u);
    EXPECT_EQ(host.bleConnects, 1);
}

TEST_F(ReaderTest, ShortOrForeignReportsAreNotInterpreted)
{
    host.functions[0] = 22;
    std::vector<uint8_t> shortReport = {5, 1, 1};
    Feed(shortReport);
    EXPECT_EQ(g_ButtonStates[0], 0);
    auto other = Report(1);
    other[0] = 6;
    Feed(other);
    EXPECT_EQ(g_ButtonStates[0], 0);
    // Differs from the fixture's device in its second field, 2 instead of 1. The reader is called
    // directly because Feed always passes the fixture's own device.
    ReaderDeviceInfo keyboard{1, 2, true, L"X"};
    auto r = Report(1);
    HandleInputReport(r.data(), r.size(), keyboard, host);
    EXPECT_EQ(g_ButtonStates[0], 0);
}

TEST(DispatchDeviceEvent, MessageTable)
{
    FakeTarget t;
    // Keys are the device button plus one: button 2 becomes UI button 7 and button 4 becomes UI
    // button 2.
    t.keyMap = {{3, 7}, {5, 2}};
    t.mice[1] = false;
    struct Case {
        DeviceEventRecord ev;
        bool delivered;
        Message expected;
    };
    // For button events the first parameter is UI button times 256 plus the value, so button 2 at
    // level 3 gives 7 * 256 + 3 = 1795. Lighting loses bit 0x40, 0xC3 becoming 0x83. Lighting from
    // device 1 is dropped because it is no mouse here, yet its DPI value event passes, without a
    // key-map entry and with the device number in the second parameter.
    const Case cases[] = {
        {{0, DeviceEventDpiLevel, 2, 3}, true, {WM_DeviceDpiLevel, 7 * 256 + 3, 0, false}},
        {{0, DeviceEventDpiLevel, 2, 0}, false, {}},
        {{0, DeviceEventProfile, 4, 1}, true, {WM_DeviceProfile, 2 * 256 + 1, 0, false}},
        {{0, DeviceEventLedMode, 2, 0xC3}, true, {WM_DeviceLedMode, 7 * 256 + 0x83, 0, true}},
        {{1, DeviceEventLedMode, 2, 0x03}, false, {}},
        {{0, DeviceEventReportRate, 4, 8}, true, {WM_DeviceReportRate, 2 * 256 + 8, 0, true}},
        {{1, DeviceEventDpiValue, 0, 0}, true, {WM_DeviceDpiValue, 0, 1, false}},
        {{0, DeviceEventProfile, 9, 1}, false, {}},     // no key-map entry
        {{0, DeviceEventProfile, 25, 1}, false, {}},    // not a button bit
        {{0, 9, 2, 1}, false, {}},                      // unknown kind
    };
    for (const auto& c : cases) {
        t.messages.clear();
        EXPECT_EQ(DispatchDeviceEvent(c.ev, t), c.delivered) << c.ev.kind << "/" << c.ev.button;
        if (c.delivered) {
            ASSERT_EQ(t.messages.size(), 1u);
            EXPECT_EQ(t.messages[0], c.expected);
        } else {
            EXPECT_TRUE(t.messages.empty());
        }
    }
}

// More events than the queue's bound, from two producers at once, all arrive, each producer's
// in order; the dispatcher does not stop when the queue was full.
TEST(DeviceEventDispatcher, BurstBeyondTheBoundIsDeliveredInOrder)
{
    DeviceEventQueue queue;
    FakeTarget t;
    for (int i = 0; i < 20; ++i)
        t.keyMap[i + 1] = i;
    // Must stay above the queue's bound: otherwise one producer could finish without ever waiting,
    // and the wait for two blocked pushes below would time out.
    constexpr int kPerProducer = 400;
    // Fill beyond the bound before the dispatcher runs: producers wait, nothing is lost.
    std::atomic<int> pushesBegun{0};
    auto produce = [&](int device) {
        for (int i = 0; i < kPerProducer; ++i) {
            // Counted before the push, so a push that is still waiting for room is included. That
            // lets the test see both producers blocked: the bound's worth of accepted pushes plus
            // one waiting in each thread.
            ++pushesBegun;
            queue.Push({device, DeviceEventProfile, 1, i % 256});
        }
    };
    std::thread a(produce, 0), b(produce, 1);
    // Both producers have come to the full queue: each is inside a push that has found no room.
    ASSERT_TRUE(plenktest::PumpUntil(
        [&] { return pushesBegun.load() >= static_cast<int>(DeviceEventQueue::kBound) + 2; }, 20s));
    EXPECT_EQ(queue.Size(), DeviceEventQueue::kBound);
    EXPECT_EQ(pushesBegun.load(), static_cast<int>(DeviceEventQueue::kBound) + 2) << "a push went beyond the bound";
    DeviceEventDispatcher dispatcher(queue, t);
    dispatcher.Start();
    a.join();
    b.join();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return t.Count() >= 2 * kPerProducer; }, 20s));
    dispatcher.Stop();
    ASSERT_EQ(t.messages.size(), 2u * kPerProducer);
    // Order is checked for each device separately, since the two producers may interleave freely.
    // The value is the low byte of the first parameter and wraps at 256, so a producer's event 300
    // must arrive as 44.
    int next[2] = {0, 0};
    for (const auto& m : t.messages) {
        ASSERT_EQ(m.msg, WM_DeviceProfile);
        const int d = static_cast<int>(m.l);
        EXPECT_EQ(static_cast<int>(m.w & 0xFF), next[d] % 256);
        ++next[d];
    }
    // Still running after the flood: one more event goes through.
    dispatcher.Start();
    // The dispatcher was stopped and started again before this push, so its delivery also shows
    // that a restart works on the same queue and target.
    queue.Push({0, DeviceEventDpiValue, 0, 0});
    ASSERT_TRUE(plenktest::PumpUntil([&] { return t.Count() >= 2 * kPerProducer + 1; }, 20s));
    EXPECT_EQ(t.Count(), 2u * kPerProducer + 1);
}

TEST(DeviceEventQueue, UiThreadPushNeverWaits)
{
    DeviceEventQueue queue;
    // Nothing takes events out and there is only this thread, so a push that waited for room would
    // hang the test at the bound; instead the queue grows five past it.
    for (size_t i = 0; i < DeviceEventQueue::kBound + 5; ++i)
        queue.PushNoWait({0, DeviceEventDpiValue, 0, 0});
    EXPECT_EQ(queue.Size(), DeviceEventQueue::kBound + 5);
}

TEST(ReaderThreadSet, OneReaderPerDeviceAndItEndsWhenUnplugged)
{
    FakeHost host;
    std::atomic<bool> present{true};
    std::atomic<int> reads{0};
    ReportSource src;
    src.reportLength = 15;
    src.present = [&] { return present.load(); };
    // Returns 0 for no report, after a millisecond's sleep that keeps the reader's loop from
    // spinning. The reader then comes round to see that the device is gone.
    src.read = [&](uint8_t*, size_t, int) {
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    };
    // Declared after the host, flags and source that its threads use, so it is destroyed before
    // them.
    ReaderThreadSet set;
    ReaderDeviceInfo dev{0, 1, true, L"MouseA"};
    EXPECT_TRUE(set.Start(dev, src, host));
    EXPECT_FALSE(set.Start(dev, src, host)) << "a second reader for the same device";
    EXPECT_TRUE(set.IsRunning(0));
    present = false;
    EXPECT_TRUE(plenktest::PumpUntil([&] { return !set.IsRunning(0); }, 20s));
    // Set back before the second start, or the new reader would find its device missing and end as
    // well.
    present = true;
    EXPECT_TRUE(set.Start(dev, src, host)) << "after the old reader ended a new one may start";
    set.StopAll();
}

// A reader of a real (simulated) HID device sleeps in its read while the mouse is quiet, and a
// stop wakes it at once.
TEST(ReaderThreadSet, AQuietReaderSleepsUntilStoppedAndStopsAtOnce)
{
    auto backend = std::make_shared<plenk::hid::SimHidBackend>();
    plenk::hid::SetBackend(backend);
    auto mouse = plenk::sim::SimMouse::Create(backend);
    mouse->Plug(plenk::sim::Face::Cable);
    const HANDLE input = plenk::hid::Open(mouse->InputPath(plenk::sim::Face::Cable), 0xFF00, 1);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);

    FakeHost host;
    std::atomic<int> reads{0};
    std::atomic<int> timeLimit{0};
    ReportSource src;
    src.reportLength = 15;
    src.present = [] { return true; };
    src.read = [&](uint8_t* buf, size_t len, int timeoutMs) {
        // Stored before the counter rises, so once the test sees a read counted, the time limit it
        // checks has already been written.
        timeLimit = timeoutMs;
        ++reads;
        return plenk::hid::ReadInputReport(input, buf, static_cast<ULONG>(len), timeoutMs);
    };
    // The read has no time limit and the simulated mouse sends nothing, so this is the only thing
    // that can end it when StopAll is called.
    src.wake = [&] { plenk::hid::WakeInputReader(input); };
    ReaderThreadSet set;
    ASSERT_TRUE(set.Start(ReaderDeviceInfo{0, 1, true, L"MouseA"}, src, host));
    // The reader is in its read; a read without a time limit ends only for a report or a wake.
    ASSERT_TRUE(plenktest::PumpUntil([&] { return reads.load() > 0; }, 20s));
    EXPECT_EQ(timeLimit.load(), -1) << "a quiet mouse wakes its reader for nothing";

    const auto t0 = std::chrono::steady_clock::now();
    set.StopAll();
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(200)) << "the stop waits for no time-out";
    EXPECT_FALSE(set.IsRunning(0));
    EXPECT_EQ(reads.load(), 1) << "the one read slept from the start until the stop";

    // Closed only after StopAll, because the reader's read and wake functions both use this
    // handle.
    CloseHandle(input);
    mouse.reset();
    plenk::hid::SetBackend(nullptr);
}

} // namespace
