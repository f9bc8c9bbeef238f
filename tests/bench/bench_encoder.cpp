// Full synchronisation of the example model into the simulated mouse: the frames it takes,
// and how close the wall time with the real clock comes to the time its pauses demand.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "bench/BenchGoals.h"
#include "device/DeviceProtocol.h"
#include "device/MouseCommandEncoder.h"
#include "device/records/MouseConfigRecord.h"
#include "macro/MacroListFile.h"
#include "macro/MacroStore.h"
#include "platform/hid/Hid.h"
#include "platform/hid/SimHidBackend.h"
#include "platform/win/Clock.h"
#include "CountingRealClock.h"
#include "platform/win/Utf.h"
#include "sim/SimMouse.h"

namespace {

// Measures what a full synchronisation costs in frames and in time. One model is loaded from the
// source tree and reused for every run; each run points its record at one profile after another,
// rebuilds the encoder from it and sends the result to a simulated mouse, whose command log gives
// the frame count. The first runs use a fake clock to count frames and time the bare work, the
// later ones a real clock that adds up the pauses asked for.
struct Model {
    MouseConfigRecord record;
    CMacroStore store;
    CMouseCommandEncoder encoder;
};

void LoadModel(Model& m)
{
    const CDuiString root = CDuiString(plenk::FromUtf8(PLENK_SOURCE_DIR));
    const CDuiString folder = root + L"/res/MouseVand/MouseA";
    m.record.sensorType = 3;
    m.record.LoadDeviceFeature(folder);
    m.record.LoadMouseConfig(folder);
    m.store.SetRootFolder(root);
    m.store.Load();
    m.encoder.shortcutMacros = LoadMacroListFile(root + L"/res/MouseVand/ShortCutMac.json");
    m.encoder.specialMacros = LoadMacroListFile(root + L"/res/MouseVand/OtherKeyMac.json");
}

// Synchronises the profiles [first, last] once; returns frames sent and whether all arrived.
std::pair<size_t, bool> Synchronise(Model& m, plenk::sim::SimMouse& mouse, int first, int last, int repeat)
{
    // The log is emptied first, so the size returned below covers this call alone, over all its
    // profiles.
    mouse.ClearLog();
    bool ok = true;
    for (int p = first; p <= last; ++p) {
        // The profile number and repeat count are set before LoadFromConfig and InitApply, so each
        // pass encodes profile p and not the one before.
        m.record.curporfile = p;
        m.encoder.repeatCount = repeat;
        m.encoder.LoadFromConfig(m.record, &m.store);
        // InitApply stands left of &&, so the remaining profiles are still sent after one has
        // failed, and the failure stays in ok.
        ok = m.encoder.InitApply() == 1 && ok;
    }
    return {mouse.Commands().size(), ok};
}

} // namespace

int main()
{
    auto backend = std::make_shared<plenk::hid::SimHidBackend>();
    // The backend is installed before Open, which has to find the simulated mouse's path.
    plenk::hid::SetBackend(backend);
    auto mouse = plenk::sim::SimMouse::Create(backend);
    mouse->Plug(plenk::sim::Face::Cable);
    g_FeatureHandle = plenk::hid::Open(mouse->CommandPath(plenk::sim::Face::Cable), 0xFF01, 1);

    Model model;
    LoadModel(model);

    plenkbench::Goals goals("bench_encoder");
    std::printf("frames for a full synchronisation (cable, each command once):\n");
    {
        plenk::FakeClock fake;
        plenk::ScopedClock scoped(fake);
        auto one = Synchronise(model, *mouse, 0, 0, 1);
        auto all = Synchronise(model, *mouse, 0, 2, 1);
        std::printf("  one profile:    %zu frames%s\n", one.first, one.second ? "" : " (FAILED)");
        std::printf("  three profiles: %zu frames%s\n", all.first, all.second ? "" : " (FAILED)");
        const auto start = std::chrono::steady_clock::now();
        // Same run as the one before, so its result is dropped. steady_clock keeps real time under
        // the fake clock.
        Synchronise(model, *mouse, 0, 2, 1);
        const double cpuMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("  three profiles without pauses: %.2f ms of work\n", cpuMs);
        auto four = Synchronise(model, *mouse, 0, 0, 4);
        std::printf("  one profile, WriteTimes 4 (receiver): %zu frames%s\n", four.first,
                    four.second ? "" : " (FAILED)");
    }

    std::printf("wall time with the real clock / time the pauses demand:\n");
    for (int profiles : {1, 3}) {
        // A fresh clock in each round keeps the pauses of one profile out of the figure for three.
        CountingRealClock real;
        plenk::ScopedClock scoped(real);
        const auto start = std::chrono::steady_clock::now();
        auto result = Synchronise(model, *mouse, 0, profiles - 1, 1);
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // With 1000 ms demanded and 1015 ms elapsed the ratio is 1.015, within 1.02; the zero
        // check avoids a division by zero.
        const double ratio = real.Demanded() ? wallMs / static_cast<double>(real.Demanded()) : 0.0;
        std::printf("  %d profile(s): %zu frames, wall %.1f ms, pauses %llu ms, ratio %.4f (target <= 1.02)%s\n",
                    profiles, result.first, wallMs, static_cast<unsigned long long>(real.Demanded()), ratio,
                    result.second ? "" : " (FAILED)");
        goals.AtMost(std::to_string(profiles) + " profile(s): wall time over the pauses", ratio, 1.02, "");
        if (!result.second)
            goals.NotMeasured(std::to_string(profiles) + " profile(s)", "the synchronisation failed");
    }

    // The handle is closed while its backend is still installed.
    CloseHandle(g_FeatureHandle);
    g_FeatureHandle = nullptr;
    plenk::hid::SetBackend(nullptr);
    return goals.Finish();
}
