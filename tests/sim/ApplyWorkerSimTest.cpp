// The mouse pages' apply worker through the whole stack into the simulated mouse: the real
// encoder and transport, a fake clock, the example model in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/win/Files.h"
#include "common/EventLoopSupport.h"
#include "device/DeviceProtocol.h"
#include "device/DeviceRequest.h"
#include "device/InputReportReader.h"
#include "macro/MacroStore.h"
#include "mouse/MouseConfigPage.h"
#include "platform/hid/Hid.h"
#include "platform/hid/SimHidBackend.h"
#include "platform/win/Clock.h"
#include "platform/win/Ini.h"
#include "platform/win/Utf.h"
#include "sim/SimMouse.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Command {
    int op;
    int sub;
};

class ApplyWorkerOnSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        scopedClock = std::make_unique<plenk::ScopedClock>(clock);
        folder = fs::temp_directory_path() / ("plenk-apply-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy(fs::path(PLENK_SOURCE_DIR) / "res/MouseVand/MouseA/Config", folder / "Config");
        backend = std::make_shared<plenk::hid::SimHidBackend>();
        plenk::hid::SetBackend(backend);
        mouse = plenk::sim::SimMouse::Create(backend);
        g_LinkOpen = 1;
        g_BleLinked = 0;
        page = std::make_unique<CMouseConfigPage>();
        page->modelFolder = plenk::FromUtf8(folder.string());
        page->macroStore = &store;
        page->linkType = &linkType;
    }

    void TearDown() override
    {
        page.reset();
        if (g_FeatureHandle)
            CloseHandle(g_FeatureHandle);
        g_FeatureHandle = nullptr;
        mouse.reset();
        plenk::hid::SetBackend(nullptr);
        scopedClock.reset();
        plenk::FlushFileWrites(); // the queued saves land before their folder goes
        fs::remove_all(folder);
    }

    // Connects the mouse by face (1 cable, 2 receiver) and loads the model's pages.
    void Connect(uint8_t type)
    {
        linkType = type;
        const auto face = type == 1 ? plenk::sim::Face::Cable : plenk::sim::Face::Receiver;
        mouse->Plug(face);
        g_FeatureHandle = plenk::hid::Open(mouse->CommandPath(face), 0xFF01, 1);
        // The window's status answer brings the sensor type before the pages load.
        page->record.sensorType = mouse->State().sensorType;
        page->LoadProfiles();
        mouse->ClearLog();
    }

    // Waits for the page to be idle: the run and any run it left for later.
    void Settle()
    {
        ASSERT_TRUE(plenktest::PumpUntil(
            [&] {
                page->WaitForWorker();
                return !page->busy.IsBusy() && !page->HasDeferred();
            },
            10s));
        page->WaitForWorker();
    }

    std::vector<Command> TakeCommands()
    {
        std::vector<Command> out;
        for (const auto& report : mouse->Commands()) {
            if ((report[3] & OpReadFlag) == 0)
                out.push_back({report[3], report[5]});
        }
        mouse->ClearLog();
        return out;
    }

    static int Count(const std::vector<Command>& cmds, int op, int sub = -1)
    {
        return static_cast<int>(std::count_if(cmds.begin(), cmds.end(), [&](const Command& c) {
            return c.op == op && (sub < 0 || c.sub == sub);
        }));
    }

    int IniStamp(int slot)
    {
        const std::wstring ini = plenk::FromUtf8((folder / "Config/DeviceFeature.ini").string());
        return static_cast<int>(GetPrivateProfileIntW(L"RANDOM", (L"Profile" + std::to_wstring(slot)).c_str(), 0, ini.c_str()));
    }

    // The mouse's DPI table of profile p against the record's levels.
    void ExpectDpiOnMouse(int p)
    {
        const plenk::sim::MouseState s = mouse->State();
        const DpiProfileInfo& dpi = page->record.dpiProfiles[p];
        for (int j = 0; j < 8; ++j) {
            const int gear = std::max(1, dpi.levels[j].gear);
            EXPECT_EQ(s.DpiValue(p, j), page->record.feature.gearValue.at(gear)) << "profile " << p << " level " << j;
            EXPECT_EQ((s.profiles[p].dpi[0] >> j) & 1, dpi.levels[j].enabled ? 1 : 0) << "level " << j;
        }
    }

    plenk::FakeClock clock;
    std::unique_ptr<plenk::ScopedClock> scopedClock;
    fs::path folder;
    std::shared_ptr<plenk::hid::SimHidBackend> backend;
    std::shared_ptr<plenk::sim::SimMouse> mouse;
    CMacroStore store;
    uint8_t linkType = 2;
    std::unique_ptr<CMouseConfigPage> page;
};

TEST_F(ApplyWorkerOnSim, DpiChangeIsRepeatedAsTheLinkNeedsThenSavedAndStamped)
{
    struct Case {
        uint8_t link;
        int times;
    };
    for (const Case c : {Case{2, 4}, Case{1, 1}}) {
        SCOPED_TRACE(c.link == 1 ? "cable" : "receiver");
        TearDown();
        SetUp();
        Connect(c.link);
        const uint16_t before = page->record.profileStamps[0];
        fs::remove(folder / "Config/MouseConfig.json");
        page->record.dpiProfiles[0].levels[1].gear = 40;

        page->RequestApply(SettingDpiTable, 0);
        Settle();

        const std::vector<Command> cmds = TakeCommands();
        EXPECT_EQ(Count(cmds, OpSetDpiTable), c.times);
        EXPECT_EQ(Count(cmds, OpSetProfileSetting, SubProfileStamp), c.times);
        EXPECT_EQ(static_cast<int>(cmds.size()), 2 * c.times) << "nothing else is written";
        EXPECT_TRUE(fs::exists(folder / "Config/MouseConfig.json"));
        const uint16_t after = page->record.profileStamps[0];
        EXPECT_NE(after, before);
        EXPECT_EQ(IniStamp(0), after);
        EXPECT_EQ(mouse->State().stamps[0], after);
        ExpectDpiOnMouse(0);
        EXPECT_EQ(page->lastRunOk.load(), 1);
    }
}

TEST_F(ApplyWorkerOnSim, FullSynchronisationWritesOnlyWhatDiffers)
{
    Connect(2);
    // First synchronisation: the mouse holds no stamp, so the whole profile goes out.
    page->StartApply(1);
    Settle();
    std::vector<Command> cmds = TakeCommands();
    EXPECT_GT(Count(cmds, OpSetButton), 0);
    EXPECT_GT(Count(cmds, OpSetLighting), 0);
    ExpectDpiOnMouse(0);
    EXPECT_EQ(mouse->State().stamps[0], page->record.profileStamps[0]);
    EXPECT_EQ(IniStamp(0), page->record.profileStamps[0]);

    // Equal stamps and nothing pending: nothing is written, the stamp stays.
    const uint16_t stamp = page->record.profileStamps[0];
    page->StartApply(1);
    Settle();
    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_EQ(page->record.profileStamps[0], stamp);

    // After macro changes: the buttons only, and new stamps for all three profiles.
    const int before[3] = {IniStamp(0), IniStamp(1), IniStamp(2)};
    page->macrosChanged = 1;
    page->StartApply(1);
    Settle();
    cmds = TakeCommands();
    EXPECT_GT(Count(cmds, OpSetButton), 0);
    EXPECT_EQ(Count(cmds, OpSetDpiTable), 0);
    EXPECT_EQ(Count(cmds, OpSetLighting), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(IniStamp(i), before[i]) << "stamp " << i;
    EXPECT_EQ(mouse->State().stamps[0], page->record.profileStamps[0]);
    EXPECT_EQ(page->macrosChanged, 0);
}

TEST_F(ApplyWorkerOnSim, BurstOfStartsFromThreadsRunsOneWorkerAndLosesNothing)
{
    Connect(1);
    page->settingKind = SettingDpiTable;
    // The test thread is the UI thread: while it starts the threads, the first run waits for
    // its first hand-over, so every other start meets a running worker.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { page->StartApply(0); });
    for (auto& t : threads)
        t.join();
    Settle();
    // The first run, and one more for what the others asked meanwhile.
    EXPECT_EQ(page->m_runsFinished.load(), 2);
    EXPECT_EQ(Count(TakeCommands(), OpSetDpiTable), 2);
}

TEST_F(ApplyWorkerOnSim, ChangeDuringARunReachesTheMouseAfterwards)
{
    Connect(1);
    page->record.ledModes[0].brightnessvalue = 2;
    page->StartApply(1); // the whole profile; its first hand-over waits for this thread
    page->RequestApply(SettingLighting, 0);  // refused while running: remembered
    page->pendingSleepTime = 1;
    page->record.SleepTime = 7;
    page->RequestApply(SettingProfile, 0);
    Settle();
    EXPECT_EQ(page->m_runsFinished.load(), 2);
    const std::vector<Command> cmds = TakeCommands();
    EXPECT_EQ(mouse->State().sleepSeconds, 7 * 60);
    EXPECT_EQ(page->pendingSleepTime, 0);
    // The full write, then the remembered lighting change: twice the frames of one write.
    page->RequestApply(SettingLighting, 0);
    Settle();
    const int one = Count(TakeCommands(), OpSetLighting);
    EXPECT_GT(one, 0);
    EXPECT_EQ(Count(cmds, OpSetLighting), 2 * one);
}

TEST_F(ApplyWorkerOnSim, PendingSettingNoLongerDisplacesTheRequestedOne)
{
    Connect(1);
    page->pendingSleepTime = 1;
    page->record.SleepTime = 3;
    page->record.dpiProfiles[0].levels[0].gear = 12;
    page->RequestApply(SettingDpiTable, 0);
    Settle();
    const std::vector<Command> cmds = TakeCommands();
    EXPECT_EQ(Count(cmds, OpSetProfileSetting, SubSleepTime), 1);
    EXPECT_EQ(Count(cmds, OpSetDpiTable), 1);
    EXPECT_EQ(mouse->State().sleepSeconds, 180);
    ExpectDpiOnMouse(0);
}

TEST_F(ApplyWorkerOnSim, FaultInTheMiddleLeavesStampsApartUntilTheNextSynchronisationRepairs)
{
    Connect(1);
    mouse->SetFaults({.failSetAt = 10});
    page->StartApply(1);
    Settle();
    EXPECT_EQ(page->lastRunOk.load(), 0);
    // The record's new stamp is kept, but the mouse does not claim it.
    EXPECT_NE(mouse->State().stamps[0], page->record.profileStamps[0]);
    EXPECT_EQ(IniStamp(0), page->record.profileStamps[0]);

    mouse->SetFaults({});
    TakeCommands();
    page->StartApply(1);
    Settle();
    EXPECT_EQ(page->lastRunOk.load(), 1);
    EXPECT_GT(Count(TakeCommands(), OpSetDpiTable), 0) << "the stamps differ: the profile is written again";
    EXPECT_EQ(mouse->State().stamps[0], page->record.profileStamps[0]);
    ExpectDpiOnMouse(0);
}

TEST_F(ApplyWorkerOnSim, FireValueWithoutAFireButtonDoesNotStickToLaterRuns)
{
    Connect(1);
    for (auto& [key, info] : page->record.buttonMaps[0])
        info.code = info.code == 102 ? 1 : info.code;
    page->encoder.fireChanged = 1;
    page->settingKind = SettingButton;
    page->StartApply(0);
    Settle();
    EXPECT_EQ(page->encoder.fireChanged, 0);
    TakeCommands();
    page->RequestApply(SettingDpiTable, 0);
    Settle();
    EXPECT_EQ(Count(TakeCommands(), OpSetDpiTable), 1);
}

TEST_F(ApplyWorkerOnSim, AdoptsTheMouseProfileOnlyFromAnAnswer)
{
    Connect(1);
    struct Case {
        int active;
        bool answer;
        int expected;
    };
    for (const Case c : {Case{2, true, 2}, Case{5, true, 0}, Case{1, false, 1}}) {
        SCOPED_TRACE(c.active);
        page->currentProfile = 1;
        page->record.curporfile = 1;
        mouse->Mutate([&](plenk::sim::MouseState& s) { s.activeProfile = static_cast<uint8_t>(c.active); });
        mouse->SetFaults(c.answer ? plenk::sim::Faults{} : plenk::sim::Faults{.neverAnswer = true});
        page->adoptDeviceProfile = 1;
        page->StartApply(1);
        Settle();
        EXPECT_EQ(page->currentProfile, c.expected);
        EXPECT_EQ(page->adoptDeviceProfile, 0);
    }
}

// A load of the pages asks the mouse nothing on the UI thread: the window's status query, read
// off it, brings the online state and the sensor type, and a load leaves both as they are.
TEST_F(ApplyWorkerOnSim, ALoadOfThePagesAsksTheMouseNothing)
{
    for (const uint8_t link : {uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(link);
        Connect(link);
        for (const int before : {0, 1}) {
            g_MouseOnline = before;
            page->LoadProfiles();
            EXPECT_EQ(g_MouseOnline.load(), before);
        }
        EXPECT_TRUE(mouse->Log().empty()) << "a load sent " << mouse->Log().size() << " frames";
        EXPECT_EQ(page->record.sensorType, mouse->State().sensorType);
        mouse->Unplug(link == 1 ? plenk::sim::Face::Cable : plenk::sim::Face::Receiver);
        CloseHandle(g_FeatureHandle);
        g_FeatureHandle = nullptr;
    }
}

TEST_F(ApplyWorkerOnSim, FirstLoadStampsAllSlotsOnceAndKeepsThem)
{
    Connect(1);
    uint16_t first[4];
    for (int i = 0; i < 4; ++i) {
        first[i] = page->record.profileStamps[i];
        EXPECT_NE(first[i], 0) << "slot " << i;
        EXPECT_EQ(IniStamp(i), first[i]) << "slot " << i;
    }
    page->LoadProfiles();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(page->record.profileStamps[i], first[i]) << "slot " << i;
}

} // namespace
