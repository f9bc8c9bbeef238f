#pragma once
// A fixture for the device protocol: the fake clock, a simulated bus with the cable mouse, its
// command and input collections opened into the link handles, and a clean link state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/DeviceProtocol.h"
#include "platform/win/Clock.h"
#include "sim/SimMouse.h"

namespace plenk::testing {

// A bridge that keeps what it is given.
class RecordingBleBridge final : public IBleBridge {
public:
    HRESULT result = S_OK;
    int16_t status = 1;
    std::vector<std::wstring> sent;
    std::vector<uint64_t> sentAtMs; // by the installed clock
    std::vector<std::wstring> registered;
    std::vector<long> registerArgs;
    int queries = 0;

    HRESULT Register(const std::wstring& names, long window, long message) override
    {
        registered.push_back(names);
        registerArgs = {window, message};
        return result;
    }
    HRESULT Query(int16_t* out) override
    {
        ++queries;
        *out = status;
        return result;
    }
    HRESULT Send(const std::wstring& text, int16_t* out) override
    {
        sent.push_back(text);
        sentAtMs.push_back(Clock().NowMs());
        *out = status;
        return result;
    }
};

// The time between two things the mouse saw on its link, by their kinds (Set: a frame, Get: a read).
struct LinkGap {
    sim::LoggedFrame::Kind before, after;
    uint64_t ms;
};

class ProtocolTest : public ::testing::Test {
protected:
    FakeClock clock;
    std::unique_ptr<ScopedClock> clockScope;
    std::shared_ptr<hid::SimHidBackend> backend = std::make_shared<hid::SimHidBackend>();
    std::shared_ptr<sim::SimMouse> mouse = sim::SimMouse::Create(backend);

    void SetUp() override
    {
        clockScope = std::make_unique<ScopedClock>(clock);
        hid::SetBackend(backend);
        mouse->Plug(sim::Face::Cable, true);
        g_LinkOpen = 1;
        g_BleLinked = 0;
        g_BleBridge = nullptr;
        g_BleBridgeResult = REGDB_E_CLASSNOTREG;
        g_FrameSequence = 0;
        ClearDeviceRequest();
        g_FeatureHandle = hid::Open(mouse->CommandPath(sim::Face::Cable), 0xFF01, 1);
        g_InputHandle = hid::Open(mouse->InputPath(sim::Face::Cable), 0xFF00, 1);
        ASSERT_NE(g_FeatureHandle.load(), INVALID_HANDLE_VALUE);
        mouse->ClearLog();
        clock.ClearSleeps();
        // Every test starts on a link that has been quiet for a second.
        clock.Advance(1000);
    }

    void TearDown() override
    {
        CloseHandle(g_FeatureHandle.exchange(nullptr));
        CloseHandle(g_InputHandle.exchange(nullptr));
        g_BleLinked = 0;
        g_BleBridge = nullptr;
        g_BleBridgeResult = REGDB_E_CLASSNOTREG;
        hid::SetBackend(nullptr);
        clockScope.reset();
    }

    // The commands the mouse received, in order.
    std::vector<std::vector<uint8_t>> Commands() const { return mouse->Commands(); }

    // The time between each frame or read the mouse saw and the one before it, in order.
    std::vector<LinkGap> Gaps() const
    {
        const auto log = mouse->Log();
        std::vector<LinkGap> gaps;
        for (size_t i = 1; i < log.size(); ++i)
            gaps.push_back({log[i - 1].kind, log[i].kind, log[i].atMs - log[i - 1].atMs});
        return gaps;
    }
};

} // namespace plenk::testing
