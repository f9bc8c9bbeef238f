// The program started as main() starts it, on the simulated mouse: what a start and a stop
// leave behind when the user changes nothing.
#include "shell/ProgramStartWindow.h"

#include <chrono>
#include <fstream>
#include <cctype>
#include <sstream>
#include <map>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "macro/MacroJson.h"
#include "common/LibraryReadGate.h"
#include "platform/win/Clock.h"
#include "platform/win/Debug.h"
#include "platform/win/Ini.h"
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
    EXPECT_TRUE(WaitProgramIdle());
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
    EXPECT_TRUE(WaitProgramIdle());
    Stop();
    mouse.Unplug(plenk::sim::Face::Ble);
    EXPECT_EQ(clock.UiSleeps(), "") << "pauses slept on the UI thread";
}

// Over Bluetooth LE the mouse tells its sensor type only seconds after the window shows. The DPI
// levels read the record's values from the window's first paint on, never "Null", and the mouse
// ends with the values the page shows.
TEST_F(ProgramStartTest, OverBluetoothLeTheDpiLevelsShowTheRecordFromTheFirstPaint)
{
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.Unplug(plenk::sim::Face::Cable);
    mouse.Plug(plenk::sim::Face::Ble);
    // A slow answer, as a mouse busy with its radio gives it.
    plenk::sim::Faults slow;
    slow.answerDelayMs = 250;
    mouse.SetFaults(slow);

    // What the DPI controls read at every paint of the main window.
    const std::vector<std::wstring> labels = {
        L"chk_MouseAdv_SelDPI0", L"chk_MouseAdv_SelDPI1", L"chk_MouseAdv_SelDPI2", L"chk_MouseAdv_SelDPI3",
        L"chk_MouseAdv_SelDPI4", L"chk_MouseAdv_SelDPI5", L"chk_MouseAdv_SelDPI6", L"chk_MouseAdv_SelDPI7",
        L"lab_MouseAdv_DpiSliderValue", L"lab_MouseAdv_DpiSliderMin", L"lab_MouseAdv_DpiSliderMax"};
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && onPaint)
                onPaint();
            return false;
        }
    } watch;
    int paints = 0;
    std::string nullSeen;
    watch.onPaint = [&] {
        if (!wnd || !wnd->GetWidget() || !wnd->GetWidget()->isVisible())
            return;
        ++paints;
        for (const std::wstring& name : labels) {
            CControlUI* c = Find(name);
            if (c && c->GetText().Find(L"Null") >= 0 && nullSeen.empty())
                nullSeen = plenk::ToUtf8(name) + " read \"" + plenk::ToUtf8(c->GetText().str()) + "\" at paint " +
                           std::to_string(paints) + (g_BleLinked ? " (linked)" : " (before the link)");
        }
    };
    qApp->installEventFilter(&watch);
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_BleLinked != 0; }, 30s)) << "the mouse is linked over Bluetooth LE";
    EXPECT_TRUE(WaitProgramIdle());
    qApp->removeEventFilter(&watch);
    EXPECT_GT(paints, 0);
    EXPECT_EQ(nullSeen, "") << "a DPI label read Null";

    // The capability file's gear table: DPI text -> the value the mouse gets.
    std::map<std::wstring, int> valueOfText;
    {
        std::istringstream in(plenktest::ReadText(ModelConfig() / "DeviceFeature.ini"));
        std::string line;
        bool inTable = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line[0] == '[')
                inTable = line == "[Chip3]";
            const size_t eq = line.find('='), comma = line.find(',');
            if (inTable && eq != std::string::npos && comma != std::string::npos && std::isdigit(static_cast<unsigned char>(line[0])))
                valueOfText[plenk::FromUtf8(line.substr(eq + 1, comma - eq - 1))] = std::atoi(line.c_str() + comma + 1);
        }
    }
    ASSERT_FALSE(valueOfText.empty());
    const plenk::sim::MouseState state = Mouse();
    const int profile = state.activeProfile % plenk::sim::kProfiles;
    const int mask = state.profiles[profile].dpi[0];
    int compared = 0;
    for (int level = 0; level < 8; ++level) {
        if (!(mask & (1 << level)))
            continue;
        CControlUI* option = Find(L"chk_MouseAdv_SelDPI" + std::to_wstring(level));
        ASSERT_NE(option, nullptr);
        const std::wstring shown = option->GetText().str();
        ASSERT_TRUE(valueOfText.count(shown)) << "level " << level << " shows " << plenk::ToUtf8(shown);
        EXPECT_EQ(state.DpiValue(profile, level), valueOfText[shown]) << "level " << level << " shows " << plenk::ToUtf8(shown);
        ++compared;
    }
    EXPECT_GT(compared, 0) << "the mouse has DPI levels switched on";
    Stop();
    mouse.SetFaults({});
    mouse.Unplug(plenk::sim::Face::Ble);
}

// A macro library of groups of ten macros of the most steps each.
void WriteLargeLibrary(const std::filesystem::path& library, int groupCount)
{
    nlohmann::json doc;
    nlohmann::json& groups = doc["MacroGrpInfo"];
    MacroRecord macro;
    macro.steps.num = kMacroMaxSteps;
    for (int i = 0; i < kMacroMaxSteps; ++i) {
        macro.steps.macSta[i] = uint8_t(1 + i % 2);
        macro.steps.macVal[i] = uint8_t(4 + i % 20);
        macro.steps.macDly[i] = 30;
    }
    for (int g = 0; g < groupCount; ++g) {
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
}

// A large macro library is read while the window is already shown; start-up goes on once it is
// read, and the library comes through whole.
TEST_F(ProgramStartTest, ALargeMacroLibraryIsReadWhileTheWindowShows)
{
    const auto library = folder / "res/MacroVand/MacroData/macroConfig.json";
    WriteLargeLibrary(library, 60);
    const std::string before = plenktest::ReadText(library);

    StartWithLibraryReadHeld();
    EXPECT_TRUE(shownWhileLibraryRead) << "the window showed before the library was read";
    Click(L"btn_Mac");
    ASSERT_TRUE(plenktest::PumpUntil([&] { return Find(L"page_macro") && Find(L"page_macro")->IsVisible(); }, 20s));
    auto* tree = dynamic_cast<CTreeViewUI*>(Find(L"tre_Macro_GroupDisplay"));
    ASSERT_NE(tree, nullptr);
    EXPECT_GE(tree->GetCount(), 60) << "every group is on the macro page";
    Stop();
    EXPECT_EQ(plenktest::ReadText(library), before) << "the library file is as it was";
}

// While start-up still reads the macro library, the device page shows the mouse: its buttons,
// DPI levels and battery; a button bound to a macro and the macro page say that the library is
// loading. Nothing acts on the library before it is read: a mouse in step with the
// configuration takes a DPI click at once; for one out of step the start-up synchronisation,
// which carries the bound macro, waits for the library (and the click with it, so that no run
// stamps the profile as the mouse's before it was written whole). Nothing is saved over the
// library or the binding.
TEST_F(ProgramStartTest, TheDevicePageShowsTheMouseWhileTheMacroLibraryIsRead)
{
    struct Case {
        const char* name;
        bool inStep;   // the mouse holds the configuration's stamps
    };
    const Case cases[] = {{"a mouse in step", true}, {"a factory-fresh mouse", false}};
    const auto configFile = ModelConfig() / "MouseConfig.json";
    const auto library = folder / "res/MacroVand/MacroData/macroConfig.json";
    const std::string libraryBefore = plenktest::ReadText(library);
    const auto english = folder / "res/Language/lan_en.ini";
    wchar_t text[260] = {};
    GetPrivateProfileStringW(L"Mouse", L"MacroLoading", L"", text, 260, plenk::FromUtf8(english.string()).c_str());
    const std::wstring buttonLoading = text;
    GetPrivateProfileStringW(L"MacroUI", L"Loading the macro library", L"", text, 260, plenk::FromUtf8(english.string()).c_str());
    const std::wstring pageLoading = text;
    ASSERT_FALSE(buttonLoading.empty());
    ASSERT_FALSE(pageLoading.empty());
    const std::string groupGuid = "3F2A8C10-5B7D-4E21-9A6C-0D1E2F3A4B5C", macroGuid = "7C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5";
    auto bindingKept = [&] {
        const nlohmann::json doc = nlohmann::json::parse(plenktest::ReadText(configFile)).at("mouseconfig");
        return doc["mousekey"]["btn_MouseKey_Click5"][0] == FunctionCodeMacroFirst
               && doc["mousekeyMacro"]["btn_MouseKey_Click5"][0]["macGuid"] == macroGuid;
    };
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    auto macroWrites = [&] {
        const auto commands = mouse.Commands();
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::vector<uint8_t>& c) { return c.size() > 3 && c[3] == OpSetMacro; });
    };
    auto shownText = [&](const wchar_t* name) {
        CControlUI* c = Find(name);
        return c && c->IsVisible() ? std::wstring(c->GetText().GetData()) : std::wstring();
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Button 5 of profile 0 bound to the shipped library's "Office" / "Hello".
        nlohmann::json config = nlohmann::json::parse(plenktest::ReadText(configFile));
        config["mouseconfig"]["mousekey"]["btn_MouseKey_Click5"][0] = FunctionCodeMacroFirst;
        config["mouseconfig"]["mousekeyMacro"]["btn_MouseKey_Click5"][0] = {{"grpGuid", groupGuid}, {"macGuid", macroGuid}};
        config["mouseconfig"]["mouseadv"][0]["cruseldpi"] = 2;
        std::ofstream(configFile, std::ios::binary | std::ios::trunc) << config.dump(4);
        mouse.Mutate([&](plenk::sim::MouseState& s) {
            s = plenk::sim::FactoryState();
            for (int i = 0; i < 4; ++i)
                s.stamps[i] = c.inStep ? uint16_t(4660 + i) : 0;
        });
        for (int i = 0; i < 4; ++i)
            SetIniLine(ModelConfig() / "DeviceFeature.ini", "Profile" + std::to_string(i) + "=",
                       "Profile" + std::to_string(i) + "=" + std::to_string(c.inStep ? 4660 + i : 0));
        const uint8_t factoryButton = Mouse().profiles[0].buttons[5][0];
        mouse.ClearLog();

        testfiles::LibraryReadGate gate;
        SetFeatureIniValue("ResPath=", "ResPath=res/res_black");
        char program[] = "plenk";
        char* argv[] = {program, nullptr};
        state = std::make_unique<StartupState>();
        ASSERT_TRUE(PrepareStartup(1, argv, *state));
        start = std::make_unique<MainWindowStart>();
        ASSERT_TRUE(StartMainWindow(*state, *start)) << start->failure;
        wnd = start->wnd;
        hwnd = start->hwnd;
        // The page as the mouse has it: levels with values, the battery, the buttons' functions.
        ASSERT_TRUE(plenktest::PumpUntil(
            [&] {
                const std::wstring level = shownText(L"chk_MouseAdv_SelDPI0");
                return ::IsWindowVisible(hwnd) && !wnd->StatusQueryUnderWay() && !level.empty() && level != L"Null"
                       && !shownText(L"battery_Text").empty() && !shownText(L"btn_MouseKey_Click0").empty();
            },
            20s))
            << "the device page shows the mouse before the library is read";
        ASSERT_TRUE(WaitProgramIdle());
        ASSERT_TRUE(wnd->MacroLibraryLoading());
        EXPECT_TRUE(Find(L"ver_mousepage")->IsVisible());
        EXPECT_EQ(shownText(L"btn_MouseKey_Click5"), buttonLoading) << "the button bound to a macro says it is loading";
        EXPECT_NE(shownText(L"btn_MouseKey_Click0"), buttonLoading);
        if (!c.inStep)
            SaveShot("device-page-while-library-loads.png");

        // A DPI level that neither the configuration (3) nor the mouse (2) has.
        Click(L"chk_MouseAdv_SelDPI0");
        if (c.inStep)
            EXPECT_TRUE(plenktest::PumpUntil([&] { return Mouse().DpiLevel(0) == 1; }, 20s)) << "the DPI click reached the mouse";
        else
            EXPECT_TRUE(WaitProgramIdle()) << "the click waits for the synchronisation";
        plenk::FlushFileWrites();
        EXPECT_TRUE(bindingKept()) << "the configuration file keeps the macro binding";

        // The macro page says that it is loading, and nothing of it takes a click.
        Click(L"btn_Mac");
        ASSERT_TRUE(plenktest::PumpUntil([&] { return Find(L"page_macro")->IsVisible(); }, 20s));
        EXPECT_EQ(shownText(L"lab_Macro_Loading"), pageLoading);
        EXPECT_FALSE(Find(L"macro_page_panels")->IsVisible());
        if (!c.inStep)
            SaveShot("macro-page-while-library-loads.png");
        Click(L"btn_Null");
        ASSERT_TRUE(wnd->MacroLibraryLoading()) << "the library was still held";
        EXPECT_EQ(macroWrites(), 0) << "no macro was written while the library was not read";
        EXPECT_EQ(Mouse().profiles[0].buttons[5][0], factoryButton) << "the bound button was not written without its macro";
        if (!c.inStep) {
            EXPECT_EQ(Mouse().DpiLevel(0), 2) << "nothing was written to a mouse out of step";
        }

        gate.Release();
        ASSERT_TRUE(plenktest::PumpUntil([&] { return wnd->StartupHasLibrary(); }, 20s));
        ASSERT_TRUE(WaitProgramIdle());
        EXPECT_EQ(shownText(L"btn_MouseKey_Click5"), L"M:Hello");
        EXPECT_EQ(Mouse().DpiLevel(0), 1) << "the DPI click made while loading stands";
        if (!c.inStep) {
            EXPECT_GT(macroWrites(), 0) << "the synchronisation that waited wrote the macro";
            EXPECT_EQ(Mouse().profiles[0].buttons[5][0], BtnFnMacro);
        }
        Click(L"btn_Mac");
        EXPECT_TRUE(Find(L"macro_page_panels")->IsVisible());
        EXPECT_FALSE(Find(L"lab_Macro_Loading")->IsVisible());
        auto* tree = dynamic_cast<CTreeViewUI*>(Find(L"tre_Macro_GroupDisplay"));
        ASSERT_NE(tree, nullptr);
        EXPECT_GT(tree->GetCount(), 0) << "the library is on the macro page";
        Stop();
        EXPECT_TRUE(bindingKept());
        const nlohmann::json after = nlohmann::json::parse(plenktest::ReadText(library));
        EXPECT_EQ(after.at("MacroGrpInfo").size(), nlohmann::json::parse(libraryBefore).at("MacroGrpInfo").size())
            << "the library file keeps its groups";
    }
}

// The locale variables of the desktop for one scope; the test's own come back after it.
class DesktopLocale {
public:
    DesktopLocale(const char* lcAll, const char* lcMessages, const char* lang)
    {
        const char* values[] = {lcAll, lcMessages, lang};
        for (size_t i = 0; i < std::size(kNames); ++i) {
            const char* old = std::getenv(kNames[i]);
            m_saved[i] = old ? std::optional<std::string>(old) : std::nullopt;
            if (*values[i])
                ::setenv(kNames[i], values[i], 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    ~DesktopLocale()
    {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (m_saved[i])
                ::setenv(kNames[i], m_saved[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> m_saved[3];
};

// A Set.ini whose Language is missing, not a number or outside the table shows the desktop's
// language (LC_ALL, else LC_MESSAGES, else LANG), English when that is none of the program's,
// and the debug output says so; a stored language is kept as it is. Set.ini is left as it was.
TEST_F(ProgramStartTest, ALanguageValueThatNamesNoLanguageGivesTheDesktopsLanguage)
{
    const auto setIni = folder / "res" / "Set.ini";
    const std::string shipped = plenktest::ReadText(setIni);
    const size_t at = shipped.find("Language=");
    ASSERT_NE(at, std::string::npos);
    const size_t end = shipped.find_first_of("\r\n", at);
    struct Case {
        const char* line;   // in place of the shipped Language line
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* shown;  // the language file whose window name the window shows
        bool told;          // the debug output says the value was not used
    };
    const Case cases[] = {
        {"Language=99", "", "", "de_DE.UTF-8", "lan_de", true},
        {"Language=abc", "", "fr_BE.UTF-8", "de_DE.UTF-8", "lan_bili", true},
        {"Language=", "pt_BR.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "lan_pobr", true},
        {"Language=-1", "C", "", "zh_CN.UTF-8", "lan_en", true},
        {"Language=2x", "", "", "ko_KR.UTF-8", "lan_kr", true},
        {"", "", "", "zh_TW.UTF-8", "lan_cntw", true},
        {"Language=7", "", "", "", "lan_ru", false},
        {"Language=4", "", "", "fr_FR.UTF-8", "lan_de", false},
        {"Language=0", "", "", "de_DE.UTF-8", "lan_cn", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + c.lcAll + "/" + c.lcMessages + "/" + c.lang);
        std::string text = shipped;
        text.replace(at, end - at, c.line);
        std::ofstream(setIni, std::ios::binary | std::ios::trunc) << text;
        DesktopLocale locale(c.lcAll, c.lcMessages, c.lang);
        plenk::DebugCapture log;
        g_MouseOnline = 0;
        g_BleLinked = 0;
        Start("res_black", {}, false);
        wchar_t title[512] = {};
        ::GetWindowTextW(hwnd, title, 512);
        wchar_t expected[512] = {};
        const std::string file = (folder / "res" / "Language" / (std::string(c.shown) + ".ini")).string();
        GetPrivateProfileStringW(L"WindowName", L"WindowName", L"", expected, 512, plenk::FromUtf8(file).c_str());
        EXPECT_STREQ(title, expected);
        EXPECT_EQ(log.Contains("Set.ini: Language"), c.told) << log.Text();
        Stop();
        EXPECT_EQ(plenktest::ReadText(setIni), text) << "Set.ini is not rewritten";
    }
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

namespace {

using namespace std::chrono_literals;

// A hidden or disabled control takes no click: with a group selected on the macro page the loop
// options are hidden (the disabled repeat count moves up in their place), and a click where
// "Repeat while held" shows for a macro changes nothing and writes nothing to the mouse, nor
// does the next click.
TEST_F(ProgramStartTest, AClickWhereAHiddenLoopOptionWouldBeDoesNothing)
{
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 10s));
    OpenMacro(L"Office", L"Hello");
    CControlUI* repeat = Find(L"opt_Macro_CycleUntilRelease");
    ASSERT_NE(repeat, nullptr);
    ASSERT_TRUE(repeat->IsVisible()) << "a macro shows its loop options";
    const RECT r = repeat->GetPos();
    Click(L"Office");
    ASSERT_FALSE(repeat->IsVisible()) << "a group hides them";

    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.ClearLog();
    const int runs = wnd->MousePages().m_runsFinished.load();
    const std::string library = plenktest::ReadText(folder / "res" / "MacroVand" / "MacroData" / "macroConfig.json");
    // Where the option was; the label beside the options then takes the next click.
    ClickAt(POINT{r.left + 20, (r.top + r.bottom) / 2});
    Click(L"lab_macro_loop");
    // A run the clicks started would be under way by now (they post its request): the program
    // goes idle once it ends.
    EXPECT_FALSE(Find(L"tranWnd") && Find(L"tranWnd")->IsVisible()) << "no settings are written";
    EXPECT_TRUE(WaitProgramIdle());
    EXPECT_TRUE(WaitForSaves());
    EXPECT_EQ(wnd->MousePages().m_runsFinished.load(), runs);
    size_t writes = 0;
    for (const auto& c : mouse.Commands())
        writes += c.size() > 3 && (c[3] & 0x80) == 0;
    EXPECT_EQ(writes, 0u) << "frames that change the mouse";
    EXPECT_EQ(plenktest::ReadText(folder / "res" / "MacroVand" / "MacroData" / "macroConfig.json"), library);
}

} // namespace

namespace {

using namespace std::chrono_literals;

// The start-up synchronisation writes the power-down time that the settings window shows, and
// a later start leaves it so.
TEST_F(ProgramStartTest, TheStartWritesThePowerDownTimeTheSettingsWindowShows)
{
    SetIniLine(folder / "res" / "Set.ini", "PDTime=", "PDTime=7");
    for (const char* when : {"first start", "second start"}) {
        SCOPED_TRACE(when);
        if (start)
            Restart();
        else
            Start();
        ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 10s));
        ASSERT_TRUE(WaitProgramIdle());
        CDuiString shown;
        EXPECT_TRUE(WhileModal(L"setting", [&] { Click(L"btn_set"); },
                               [&](WindowImplBase& setting) {
                                   if (CControlUI* value = setting.GetPM().FindControl(L"Value_PD_Time"))
                                       shown = value->GetText();
                               }));
        EXPECT_EQ(shown, CDuiString(L"7"));
        EXPECT_EQ(Mouse().powerDownSeconds, 7 * 60);
    }
}

} // namespace

namespace {

using namespace std::chrono_literals;

// A start over Bluetooth LE that changes nothing leaves the mouse with the DPI values of the
// levels the page shows, as a start on the cable does.
TEST_F(ProgramStartTest, ABluetoothStartLeavesTheMouseWithTheDpiValuesThePageShows)
{
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.Unplug(plenk::sim::Face::Cable);
    mouse.Plug(plenk::sim::Face::Ble);
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_BleLinked != 0; }, 10s));
    ASSERT_TRUE(WaitProgramIdle());
    const plenk::sim::MouseState m = Mouse();
    for (int j = 0; j < 8; ++j) {
        CControlUI* level = Find(L"chk_MouseAdv_SelDPI" + std::to_wstring(j));
        ASSERT_NE(level, nullptr);
        const long shown = std::wcstol(level->GetText().GetData(), nullptr, 10);
        EXPECT_GT(shown, 0) << "level " << j;
        EXPECT_EQ(m.DpiValue(m.activeProfile, j), shown) << "level " << j;
    }
    Stop();
    mouse.Unplug(plenk::sim::Face::Ble);
}

} // namespace

namespace {

using namespace std::chrono_literals;

// The mouse is looked for, and asked for its status, while the window is built. A mouse plugged
// or unplugged in that time, before the window's own device notices begin, is shown as it is.
TEST_F(ProgramStartTest, AMousePluggedOrUnpluggedWhileTheWindowIsBuiltIsShownAsItIs)
{
    struct Case {
        const char* what;
        bool pluggedBefore;
        bool pluggedAfter;
    };
    for (const Case c : {Case{"plugged while the window is built", false, true},
                         Case{"unplugged while the window is built", true, false}}) {
        SCOPED_TRACE(c.what);
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        if (mouse.IsPlugged(plenk::sim::Face::Cable) != c.pluggedBefore) {
            if (c.pluggedBefore)
                mouse.Plug(plenk::sim::Face::Cable);
            else
                mouse.Unplug(plenk::sim::Face::Cable);
        }
        mouse.ClearLog();
        afterWindowCreated = [&] {
            if (c.pluggedAfter) {
                mouse.Plug(plenk::sim::Face::Cable);
                return;
            }
            // Gone after it answered the status query asked ahead: that answer is of a mouse
            // that is no longer there. (The window's loop does not run meanwhile.)
            const auto until = std::chrono::steady_clock::now() + 20s;
            auto answered = [&] {
                for (const plenk::sim::LoggedFrame& f : mouse.Log())
                    if (f.kind == plenk::sim::LoggedFrame::Get)
                        return true;
                return false;
            };
            while (!answered() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(5ms);
            mouse.Unplug(plenk::sim::Face::Cable);
        };
        if (start)
            Restart();
        else
            Start();
        afterWindowCreated = nullptr;
        ASSERT_NE(Find(L"btn_Null"), nullptr);
        // The device tab takes clicks only while a mouse is there; the mouse is online once it
        // has answered the status query.
        EXPECT_TRUE(plenktest::PumpUntil(
            [&] { return Find(L"btn_Null")->IsEnabled() == c.pluggedAfter && (g_MouseOnline != 0) == c.pluggedAfter; },
            30s));
        // and it stays so, once what the start set going has ended
        EXPECT_TRUE(WaitProgramIdle());
        EXPECT_EQ(Find(L"btn_Null")->IsEnabled(), c.pluggedAfter);
        EXPECT_EQ(g_MouseOnline != 0, c.pluggedAfter);
    }
}

} // namespace

namespace {

using namespace std::chrono_literals;

// The status the mouse gave while the window was built is the answer to start-up's query: the
// mouse is asked once, and the window shows what it answered.
TEST_F(ProgramStartTest, TheStartAsksTheMouseForItsStatusOnceAndShowsTheAnswer)
{
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    mouse.Mutate([](plenk::sim::MouseState& m) { m.battery = 47; });
    mouse.ClearLog();
    Start();
    ASSERT_NE(Find(L"battery_Text"), nullptr);
    EXPECT_EQ(Find(L"battery_Text")->GetText(), CDuiString(L"47"));
    int statusRequests = 0;
    for (const plenk::sim::LoggedFrame& f : mouse.Log())
        if (f.kind == plenk::sim::LoggedFrame::Set && f.bytes.size() > 3 && f.bytes[3] == 0x81)
            ++statusRequests;
    EXPECT_EQ(statusRequests, 1);
}

} // namespace
