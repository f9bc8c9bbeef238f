// The program started as main() starts it, on the simulated mouse: what a start and a stop
// leave behind when the user changes nothing.
#include "shell/ProgramStartWindow.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "macro/MacroJson.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"

namespace {

using namespace std::chrono_literals;
using plenktest::ProgramStartWindow;

class ProgramStartTest : public ProgramStartWindow {};

// The real clock, noting every pause slept on the thread that made it (the UI thread).
class UiSleepClock final : public plenk::IClock {
public:
    uint64_t NowMs() override { return m_real.NowMs(); }
    uint64_t UtcNowMs() override { return m_real.UtcNowMs(); }
    void SleepMs(uint32_t ms) override
    {
        if (std::this_thread::get_id() == m_ui) {
            std::lock_guard lock(m_lock);
            m_uiSleeps.push_back(ms);
        }
        m_real.SleepMs(ms);
    }
    std::string UiSleeps() const
    {
        std::lock_guard lock(m_lock);
        std::string list;
        for (const uint32_t ms : m_uiSleeps)
            list += std::to_string(ms) + " ms ";
        return list;
    }

private:
    plenk::RealClock m_real;
    const std::thread::id m_ui = std::this_thread::get_id();
    mutable std::mutex m_lock;
    std::vector<uint32_t> m_uiSleeps;
};

TEST_F(ProgramStartTest, StartAndStopWithoutAChangeKeepTheConfigurationAndTheMouse)
{
    const auto config = ModelConfig() / "MouseConfig.json";
    const std::string before = plenktest::ReadText(config);
    ASSERT_FALSE(before.empty());
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s)) << "the mouse is found";
    ASSERT_NE(Find(L"btn_MouseKey_Click0"), nullptr);
    EXPECT_TRUE(Find(L"btn_MouseKey_Click0")->IsVisible()) << "the mouse pages show";
    const plenk::sim::MouseState mouse = Mouse();
    Stop();
    const std::string after = plenktest::ReadText(config);
    EXPECT_EQ(nlohmann::json::parse(before)["mouseconfig"]["mousekey"], nlohmann::json::parse(after)["mouseconfig"]["mousekey"])
        << "no button lost its function";
    EXPECT_EQ(mouse.profiles[0].buttons, Mouse().profiles[0].buttons);
}

// The protocol's pauses of the start-up reads, the status query, the settings window's read and
// the Bluetooth LE reads the window asks for are slept off the UI thread; the answers still
// reach the window.
class WindowNeverSleepsTest : public ProgramStartTest {
protected:
    CDuiString BatteryShown() { return Find(L"battery_Text") ? Find(L"battery_Text")->GetText() : CDuiString(); }
};

TEST_F(WindowNeverSleepsTest, OnTheCable)
{
    UiSleepClock clock;
    plenk::ScopedClock installed(clock);
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.Mutate([](plenk::sim::MouseState& m) { m.battery = 55; });
    Start();
    EXPECT_TRUE(plenktest::PumpUntil([&] { return BatteryShown() == L"55"; }, 30s)) << "shown: " << BatteryShown().str();
    // A device change asks the mouse's status again.
    mouse.Mutate([](plenk::sim::MouseState& m) { m.battery = 33; });
    mouse.Plug(plenk::sim::Face::Receiver);
    EXPECT_TRUE(plenktest::PumpUntil([&] { return BatteryShown() == L"33"; }, 30s)) << "shown: " << BatteryShown().str();
    WaitMouseQuiet();
    // The settings window reads the charge count as it opens.
    mouse.Mutate([](plenk::sim::MouseState& m) { m.chargeCount = 17; });
    CDuiString chargeShown;
    EXPECT_TRUE(WhileModal(L"setting", [&] { Click(L"btn_set"); },
                           [&](WindowImplBase& setting) {
                               plenktest::PumpUntil(
                                   [&] {
                                       CControlUI* label = setting.GetPM().FindControl(L"ChargeCntLabel");
                                       chargeShown = label ? label->GetText() : CDuiString();
                                       return chargeShown == L"17";
                                   },
                                   30s);
                           }));
    EXPECT_EQ(chargeShown, CDuiString(L"17"));
    Stop();
    mouse.Unplug(plenk::sim::Face::Receiver);
    EXPECT_EQ(clock.UiSleeps(), "") << "pauses slept on the UI thread";
}

TEST_F(WindowNeverSleepsTest, OverBluetoothLe)
{
    UiSleepClock clock;
    plenk::ScopedClock installed(clock);
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.Mutate([](plenk::sim::MouseState& m) { m.battery = 55; });
    mouse.Unplug(plenk::sim::Face::Cable);
    mouse.Plug(plenk::sim::Face::Ble);
    Start();
    EXPECT_TRUE(plenktest::PumpUntil([&] { return g_BleLinked != 0 && BatteryShown() == L"55"; }, 30s))
        << "shown: " << BatteryShown().str();
    WaitMouseQuiet();
    Stop();
    mouse.Unplug(plenk::sim::Face::Ble);
    EXPECT_EQ(clock.UiSleeps(), "") << "pauses slept on the UI thread";
}

// A large macro library is read while the window is already shown; start-up goes on once it is
// read, and the library comes through whole.
TEST_F(ProgramStartTest, ALargeMacroLibraryIsReadWhileTheWindowShows)
{
    const auto library = folder / "res/MacroVand/MacroData/macroConfig.json";
    nlohmann::json doc;
    nlohmann::json& groups = doc["MacroGrpInfo"];
    MacroRecord macro;
    macro.steps.num = kMacroMaxSteps;
    for (int i = 0; i < kMacroMaxSteps; ++i) {
        macro.steps.macSta[i] = uint8_t(1 + i % 2);
        macro.steps.macVal[i] = uint8_t(4 + i % 20);
        macro.steps.macDly[i] = 30;
    }
    for (int g = 0; g < 60; ++g) {
        nlohmann::json group;
        group["GrpGuid"] = "{00000000-0000-0000-0000-" + std::to_string(100000000000 + g) + "}";
        group["GrpName"] = NameToJsonUnits(CDuiString(L"Group " + std::to_wstring(g)));
        for (int m = 0; m < 10; ++m) {
            macro.MacroGuid = CDuiString(L"{10000000-0000-0000-0000-" + std::to_wstring(100000000000 + g * 10 + m) + L"}");
            macro.MacroName = CDuiString(L"Macro " + std::to_wstring(g * 10 + m));
            group["MacroInfo"].push_back(MacroRecordToJson(macro));
        }
        groups.push_back(std::move(group));
    }
    ASSERT_TRUE(plenk::WriteJsonFile(library.wstring(), doc));
    const std::string before = plenktest::ReadText(library);

    Start();
    EXPECT_TRUE(shownWhileLibraryRead) << "the window showed before the library was read";
    Click(L"btn_Mac");
    ASSERT_TRUE(plenktest::PumpUntil([&] { return Find(L"page_macro") && Find(L"page_macro")->IsVisible(); }, 20s));
    auto* tree = dynamic_cast<CTreeViewUI*>(Find(L"tre_Macro_GroupDisplay"));
    ASSERT_NE(tree, nullptr);
    EXPECT_GE(tree->GetCount(), 60) << "every group is on the macro page";
    Stop();
    EXPECT_EQ(plenktest::ReadText(library), before) << "the library file is as it was";
}

// The "Applying settings" overlay covers the window while settings are written to the mouse,
// never while a start only reads the mouse's profile and stamps back.
TEST_F(ProgramStartTest, TheApplyOverlayShowsOnlyWhileSettingsAreWritten)
{
    // A mouse used elsewhere: its stamps differ, so the first start writes the profile.
    plenk::sim::DefaultWorld().mouse->Mutate([](plenk::sim::MouseState& m) { m.stamps = {1111, 2222, 3333, 4444}; });
    auto sawOverlay = [&] {
        bool seen = false;
        plenktest::PumpUntil(
            [&] {
                if (CControlUI* c = Find(L"tranWnd"); c && c->IsVisible())
                    seen = true;
                return false;
            },
            4s);
        return seen;
    };
    Start();
    Stop();
    ASSERT_NE(Mouse().stamps[0], 1111) << "the first start wrote the profile and its stamp";

    // The mouse now holds what the file holds: the next start only reads back.
    plenk::sim::DefaultWorld().mouse->ClearLog();
    Start("res_black", {}, false);
    EXPECT_FALSE(sawOverlay()) << "a start that writes nothing shows no overlay";
    size_t sets = 0;
    for (const auto& f : plenk::sim::DefaultWorld().mouse->Log())
        sets += f.kind == plenk::sim::LoggedFrame::Set;
    EXPECT_GT(sets, 0u) << "the start did read the mouse";

    Stop();
    plenk::sim::DefaultWorld().mouse->Mutate([](plenk::sim::MouseState& m) { m.stamps = {1111, 2222, 3333, 4444}; });
    Start("res_black", {}, false);
    EXPECT_TRUE(sawOverlay()) << "a start that writes the profile shows the overlay";
}

TEST_F(ProgramStartTest, AMacroAddedJustBeforeTheCloseIsInTheLibraryFile)
{
    const auto library = folder / "res/MacroVand/MacroData/macroConfig.json";
    auto macroCount = [&] {
        size_t count = 0;
        const nlohmann::json doc = nlohmann::json::parse(plenktest::ReadText(library));
        for (const nlohmann::json& g : doc.at("MacroGrpInfo"))
            count += g.value("MacroInfo", nlohmann::json::array()).size();
        return count;
    };
    const size_t before = macroCount();
    Start();
    Click(L"btn_Mac");
    // Every file write takes a while, as on a slow disk: the library's save is still under way
    // when the window is closed.
    plenk::SetAtomicWriteHookForTests([](const std::string&) { std::this_thread::sleep_for(300ms); });
    Click(L"opt_Macro_AddNewMac");
    Stop();
    plenk::SetAtomicWriteHookForTests(nullptr);
    EXPECT_EQ(macroCount(), before + 1);
}

} // namespace
