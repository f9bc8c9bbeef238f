#pragma once
// Shared pieces of the encoder tests: a cable link to the simulated mouse under a fake clock,
// the commands it received as (op, sub, address, data) rows, and a small model record.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "device/DeviceProtocol.h"
#include "device/records/MacroRecords.h"
#include "device/records/MouseConfigRecord.h"
#include "platform/hid/Hid.h"
#include "platform/hid/SimHidBackend.h"
#include "platform/win/Clock.h"
#include "sim/SimMouse.h"

namespace encodertest {

using Bytes = std::vector<uint8_t>;

// One command frame as the mouse received it.
struct Frame {
    int op = 0;
    int sub = 0;
    int address = 0;
    Bytes data;

    bool operator==(const Frame& o) const
    {
        return op == o.op && sub == o.sub && address == o.address && data == o.data;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Frame& f)
{
    os << "{op " << f.op << ", sub " << f.sub << ", addr " << f.address << ", data";
    for (uint8_t b : f.data)
        os << ' ' << std::hex << static_cast<int>(b) << std::dec;
    return os << '}';
}

inline Frame FrameOfReport(const Bytes& report)
{
    Frame f;
    f.op = report[3];
    f.sub = report[5];
    f.address = report[6] | report[7] << 8;
    f.data.assign(report.begin() + 9, report.begin() + 9 + report[8]);
    return f;
}

// A cable link to a freshly made simulated mouse; the protocol's pauses go to a fake clock.
class SimLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_scoped = std::make_unique<plenk::ScopedClock>(clock);
        backend = std::make_shared<plenk::hid::SimHidBackend>();
        plenk::hid::SetBackend(backend);
        mouse = plenk::sim::SimMouse::Create(backend);
        mouse->Plug(plenk::sim::Face::Cable);
        g_LinkOpen = 1;
        g_BleLinked = 0;
        g_FeatureHandle = plenk::hid::Open(mouse->CommandPath(plenk::sim::Face::Cable), 0xFF01, 1);
        ClearDeviceRequest();
        mouse->ClearLog();
    }

    void TearDown() override
    {
        CloseHandle(g_FeatureHandle);
        g_FeatureHandle = nullptr;
        g_BleLinked = 0;
        mouse.reset();
        plenk::hid::SetBackend(nullptr);
        m_scoped.reset();
    }

    // The commands the mouse received since the last call (reads excluded).
    std::vector<Frame> TakeFrames()
    {
        std::vector<Frame> frames;
        for (const Bytes& report : mouse->Commands()) {
            if ((report[3] & OpReadFlag) == 0)
                frames.push_back(FrameOfReport(report));
        }
        mouse->ClearLog();
        return frames;
    }

    plenk::FakeClock clock;
    std::shared_ptr<plenk::hid::SimHidBackend> backend;
    std::shared_ptr<plenk::sim::SimMouse> mouse;

private:
    std::unique_ptr<plenk::ScopedClock> m_scoped;
};

// A macro block of n key presses with the same delay, after an optional first step of
// another kind (which the image packs as its code byte alone).
inline MacroStepData KeySteps(int n, uint32_t delay = 5, bool leadingOther = false)
{
    MacroStepData b = EmptyMacroStepData();
    b.macRpt = 1;
    if (leadingOther)
        b.macVal[b.num++] = 0xF7;
    for (int i = 0; i < n; ++i) {
        b.macVal[b.num] = 0x04;
        b.macSta[b.num] = 1;
        b.macDly[b.num] = delay;
        ++b.num;
    }
    return b;
}

// A library group holding one macro.
inline MacroGroupRecord OneMacroGroup(const wchar_t* groupId, const wchar_t* macroId, const MacroStepData& steps)
{
    MacroRecord m;
    m.MacroGuid = macroId;
    m.steps = steps;
    return MacroGroupRecord({groupId, L"group"}, {m});
}

// A small model: six buttons on device buttons 0 to 5, LED modes 0 (code 0x81) and 1 (code
// 0x83), four DPI gears with their 2-bit codes; every profile filled with plain values.
inline MouseConfigRecord MakeModelRecord()
{
    MouseConfigRecord r;
    r.EnsureFullShape();
    r.sensorType = 3;
    r.KeyNum = 6;
    const int codes[6] = {1, 3, 2, 4, 5, 6};
    for (int i = 0; i < 6; ++i) {
        r.keyMap[i] = i + 1;
        r.keyDefault[i] = codes[i];
    }
    for (int p = 0; p < 4; ++p) {
        for (int i = 0; i < 6; ++i)
            r.buttonMaps[p][MouseConfigRecord::ButtonKeyName(i)].code = codes[i];
    }
    for (int m = 0; m < 14; ++m)
        r.feature.ledCodes[m] = 0;
    r.feature.ledCodes[0] = 0x81;
    r.feature.ledCodes[1] = 0x83;
    r.feature.ledModeMask = 0x0005;
    const int values[4] = {400, 800, 1600, 3200};
    for (int g = 1; g <= 4; ++g) {
        r.feature.gearValue[g] = values[g - 1];
        r.feature.gearCode[g] = g - 1;
        r.feature.gearText[g] = std::to_wstring(values[g - 1]);
    }
    r.feature.dpiGearCount = 4;
    for (int p = 0; p < 3; ++p) {
        DpiProfileInfo& d = r.dpiProfiles[p];
        for (int j = 0; j < 8; ++j) {
            d.levels[j].enabled = j < 4;
            d.levels[j].gear = 1 + j % 4;
            d.levels[j].colour = 0xFF000000u | static_cast<uint32_t>(0x10 * (j + 1));
        }
        d.cruseldpi = 1;
        d.rateusbvalue = 3;
    }
    return r;
}

} // namespace encodertest
