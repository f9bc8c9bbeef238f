// The program started as main() starts it, on the simulated mouse: what the user set before
// (a macro bound to a button, the mouse's own settings) survives starts, stops and a
// configuration file that cannot be read.
#include "shell/ProgramStartWindow.h"

#include <QDir>
#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <chrono>
#include <thread>
#include <nlohmann/json.hpp>

#include "common/RecordFiles.h"
#include "common/WriterGate.h"
#include "device/ButtonEncoding.h"
#include "device/DeviceRequest.h"
#include "dui/UIFileDialog.h"
#include "platform/win/Autostart.h"
#include "platform/win/Files.h"
#include "platform/win/Ini.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using plenktest::ProgramStartWindow;

// The shipped library's group "Office" and its macro "Hello".
const char kGroupGuid[] = "3F2A8C10-5B7D-4E21-9A6C-0D1E2F3A4B5C";
const char kMacroGuid[] = "7C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5";
// UI button 5 is device button 5 of the example model (K6_MAP=6).
constexpr int kButton = 5;

class ProgramKeepsSettingsTest : public ProgramStartWindow {
protected:
    std::filesystem::path ConfigFile() const { return ModelConfig() / "MouseConfig.json"; }
    std::filesystem::path LibraryFile() const { return folder / "res" / "MacroVand" / "MacroData" / "macroConfig.json"; }
    json ReadJson(const std::filesystem::path& p) const { return json::parse(plenktest::ReadText(p)); }
    void WriteJson(const std::filesystem::path& p, const json& doc) const
    {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << doc.dump(4);
    }

    // Button 5 of profile 0 bound to "Hello", as an earlier session of the user left it.
    void BindMacroInConfig()
    {
        json doc = ReadJson(ConfigFile());
        doc["mouseconfig"]["mousekey"]["btn_MouseKey_Click5"][0] = FunctionCodeMacroFirst;
        doc["mouseconfig"]["mousekeyMacro"]["btn_MouseKey_Click5"][0] = {{"grpGuid", kGroupGuid}, {"macGuid", kMacroGuid}};
        WriteJson(ConfigFile(), doc);
    }
    void ExpectBindingInConfig(const std::string& when)
    {
        const json doc = ReadJson(ConfigFile())["mouseconfig"];
        EXPECT_EQ(doc["mousekey"]["btn_MouseKey_Click5"][0], FunctionCodeMacroFirst) << when;
        EXPECT_EQ(doc["mousekeyMacro"]["btn_MouseKey_Click5"][0]["grpGuid"], kGroupGuid) << when;
        EXPECT_EQ(doc["mousekeyMacro"]["btn_MouseKey_Click5"][0]["macGuid"], kMacroGuid) << when;
    }
    void ExpectBindingOnMouseAndPage(const std::string& when)
    {
        const plenk::sim::MouseState m = Mouse();
        EXPECT_EQ(m.profiles[0].buttons[kButton][0], BtnFnMacro) << when;
        const uint8_t slot = m.profiles[0].buttons[kButton][2];
        ASSERT_LT(slot, plenk::sim::kMacroSlots) << when;
        const auto& image = m.profiles[0].macros[slot];
        EXPECT_TRUE(std::any_of(image.begin(), image.end(), [](uint8_t b) { return b != 0; }))
            << when << ": the macro's steps are on the mouse";
        ASSERT_NE(Find(L"btn_MouseKey_Click5"), nullptr);
        EXPECT_EQ(std::wstring(Find(L"btn_MouseKey_Click5")->GetText().GetData()), L"M:Hello") << when;
    }
    // Frames that change the mouse (commands without the read flag).
    static size_t WriteFrames(const std::vector<std::vector<uint8_t>>& commands, int op = -1)
    {
        return static_cast<size_t>(std::count_if(commands.begin(), commands.end(), [op](const std::vector<uint8_t>& c) {
            return c.size() > 3 && (c[3] & 0x80) == 0 && (op < 0 || c[3] == op);
        }));
    }
    // The macro page shows, its groups listed.
    bool MacroPageShown()
    {
        return plenktest::PumpUntil(
            [&] { return Find(L"page_macro") && Find(L"page_macro")->IsVisible() && Find(L"Office"); }, 20s);
    }
    // The hello macro's entry in the library file.
    json LibraryMacro()
    {
        const json doc = ReadJson(LibraryFile());
        for (const json& g : doc["MacroGrpInfo"])
            if (g["GrpGuid"] == kGroupGuid)
                for (const json& m : g["MacroInfo"])
                    if (m["MacroGuid"] == kMacroGuid)
                        return m;
        return json();
    }
};

TEST_F(ProgramKeepsSettingsTest, AMacroBoundToAButtonReachesTheMouseAndSurvivesARestart)
{
    for (const std::string skin : {"res_black", "res_white"}) {
        SCOPED_TRACE(skin);
        if (start)
            Stop();
        plenk::sim::DefaultWorld().mouse->Mutate([](plenk::sim::MouseState& s) { s = plenk::sim::FactoryState(); });
        BindMacroInConfig();
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        mouse.ClearLog();

        Start(skin);
        ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s));
        ASSERT_TRUE(WaitProgramIdle());
        EXPECT_GT(WriteFrames(mouse.Commands(), OpSetMacro), 0u) << "the macro is uploaded";
        ExpectBindingOnMouseAndPage("first start");

        // Leaving the device page saves it; the binding lists reach the library file (through
        // the library's writer thread).
        Click(L"btn_Mac");
        plenktest::PumpUntil([&] { return LibraryMacro().value("BindKeys", 0) == 1; }, 10s);
        const json macro = LibraryMacro();
        ASSERT_FALSE(macro.is_null());
        EXPECT_EQ(macro["BindKeys"], 1) << "macroConfig.json counts the binding";
        Click(L"btn_Null");
        ASSERT_TRUE(WaitProgramIdle()) << "what leaving the macro page started ends";

        Restart(skin);
        ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s));
        ASSERT_TRUE(WaitProgramIdle());
        ExpectBindingInConfig("after the restart");
        ExpectBindingOnMouseAndPage("after the restart");
        Stop();
        ExpectBindingInConfig("after the second stop");
    }
}

TEST_F(ProgramKeepsSettingsTest, AClickAwayWhileAMacroRecordsIsAnsweredWithTheRecordingBox)
{
    Start();
    Click(L"btn_Mac");
    ASSERT_TRUE(MacroPageShown());
    auto* tree = dynamic_cast<CTreeViewUI*>(Find(L"tre_Macro_GroupDisplay"));
    ASSERT_NE(tree, nullptr);
    ASSERT_GT(tree->GetCount(), 1);
    // The first group opens, and its first macro is chosen.
    auto* group = dynamic_cast<CTreeNodeUI*>(tree->GetItemAt(0));
    ASSERT_NE(group, nullptr);
    if (!tree->GetItemAt(1)->IsVisible()) {
        CControlUI* folder = group->GetFolderButton();
        ASSERT_NE(folder, nullptr);
        const RECT f = folder->GetPos();
        ClickAt(POINT{(f.left + f.right) / 2, (f.top + f.bottom) / 2});
        ASSERT_TRUE(plenktest::PumpUntil([&] { return tree->GetItemAt(1)->IsVisible(); }, 20s)) << "the group opens";
    }
    const RECT node = tree->GetItemAt(1)->GetPos();
    ClickAt(POINT{(node.left + node.right) / 2, (node.top + node.bottom) / 2});
    ASSERT_EQ(wnd->MacroEditor().currentMacro, 0) << "a macro is chosen";
    Click(L"btn_Macro_Record");
    ASSERT_TRUE(wnd->MacroEditor().IsRecording());

    CDuiString title, text;
    WhenBoxShows([&](CMsgWnd* box) {
        title = box->GetPM().FindControl(L"MessageTitle")->GetText();
        text = box->GetPM().FindControl(L"MessageText")->GetText();
        ClickInBox(box, L"confirm_btn");
    });
    Click(L"btn_Null");   // anywhere but the record button: here the way to the device page
    EXPECT_EQ(std::wstring(text.GetData()), L"Stop the recording before you leave the macro page.");
    EXPECT_FALSE(title.IsEmpty());
    EXPECT_EQ(dynamic_cast<CTabLayoutUI*>(Find(L"tab_main"))->GetCurSel(), 1) << "the click did nothing else";
    EXPECT_EQ(ShownBox(), nullptr) << "the answer closed the box";
}

TEST_F(ProgramKeepsSettingsTest, TheOnePageLayoutReturnsToTheDevicePageWhenTheMouseGoesAway)
{
    const auto setIni = folder / "res" / "Set.ini";
    std::string ini = plenktest::ReadText(setIni);
    const std::string key = "OnlyOnePageVersion=0";
    ASSERT_NE(ini.find(key), std::string::npos);
    ini.replace(ini.find(key), key.size(), "OnlyOnePageVersion=1");
    std::ofstream(setIni, std::ios::binary | std::ios::trunc) << ini;

    Start();
    Click(L"btn_Mac");
    ASSERT_TRUE(MacroPageShown());
    ASSERT_FALSE(Find(L"btn_Mac")->IsVisible()) << "the macro page shows the way back";
    ASSERT_TRUE(Find(L"btn_Null")->IsVisible());

    plenk::sim::DefaultWorld().mouse->Unplug(plenk::sim::Face::Cable);
    ASSERT_TRUE(plenktest::PumpUntil([&] { return ShownBox() != nullptr; }, 30s)) << "the no-device box";
    auto* device = dynamic_cast<COptionUI*>(Find(L"btn_Null"));
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(Find(L"btn_Mac")->IsVisible());
    EXPECT_FALSE(device->IsVisible());
    EXPECT_TRUE(device->IsSelected());
    EXPECT_EQ(dynamic_cast<CTabLayoutUI*>(Find(L"tab_main"))->GetCurSel(), 0);
}

TEST_F(ProgramKeepsSettingsTest, AMissingMacroPageLayoutWarnsOnceAtStart)
{
    std::filesystem::remove(folder / "res" / "res_black" / "MacroVand" / "Macro.json");
    // Every box of the start is answered and its text kept.
    std::vector<std::wstring> texts;
    std::atomic<bool> stop{false}, ended{false};
    std::atomic<int> looks{0};
    std::thread answerer([&] {
        while (!stop) {
            std::this_thread::sleep_for(10ms);
            plenk::RunOnUiThread([&] {
                if (CMsgWnd* box = ShownBox(); box && box->GetPM().FindControl(L"confirm_btn")) {
                    texts.push_back(box->GetPM().FindControl(L"MessageText")->GetText().GetData());
                    ClickInBox(box, L"confirm_btn");
                }
            }, true);
            ++looks;
        }
        ended = true;
    });
    Start();
    // A second start of the macro page would come within start-up: once it is over and the
    // answerer has looked twice more with no box left, every box of the start is answered.
    ASSERT_TRUE(WaitProgramIdle());
    const int looked = looks;
    ASSERT_TRUE(plenktest::PumpUntil([&] { return looks > looked + 1 && !ShownBox() && !ProgramBusy(); }, 20s));
    stop = true;
    plenktest::PumpUntil([&] { return ended.load(); }, 20s);   // its last look needs this thread
    answerer.join();
    const std::wstring warning = L"The macro page layout file could not be opened.";
    EXPECT_EQ(std::count(texts.begin(), texts.end(), warning), 1) << "the macro page starts once";
}

// A save of the macro library that the disk refuses is told, with the file's place; the macro
// stays in the program, and the close saves it once the folder takes it again, or says that it
// is lost when the folder still refuses.
TEST_F(ProgramKeepsSettingsTest, AFailedLibrarySaveIsToldAndTheCloseTriesAgain)
{
    const auto data = LibraryFile().parent_path();
    const auto away = data.string() + ".away";
    auto macroCount = [&](const std::filesystem::path& file) {
        size_t count = 0;
        const json doc = ReadJson(file);
        for (const json& g : doc.at("MacroGrpInfo"))
            count += g.value("MacroInfo", json::array()).size();
        return count;
    };
    auto boxText = [](CMsgWnd* box) {
        CControlUI* text = box ? box->GetPM().FindControl(L"MessageText") : nullptr;
        return text ? text->GetText().str() : std::wstring();
    };
    const std::wstring place = std::filesystem::absolute(LibraryFile()).wstring();
    const size_t before = macroCount(LibraryFile());
    for (const bool folderBackAtClose : {true, false}) {
        SCOPED_TRACE(folderBackAtClose ? "the folder is back at the close" : "the folder still refuses at the close");
        Start();
        Click(L"btn_Mac");
        // The library's folder goes away (an unplugged drive, say): no file can be made in it.
        std::filesystem::rename(data, away);
        Click(L"opt_Macro_AddNewMac");
        ASSERT_TRUE(plenktest::PumpUntil([] { return ShownBox() != nullptr; }, 20s)) << "the failed save is told";
        const std::wstring told = boxText(ShownBox());
        EXPECT_NE(told.find(L"could not be saved"), std::wstring::npos) << plenk::ToUtf8(told);
        EXPECT_NE(told.find(place), std::wstring::npos) << "the box names the file's place: " << plenk::ToUtf8(told);
        SaveWindowShot(*ShownBox(), "library-not-saved.png");
        ClickInBox(ShownBox(), L"cancel_btn");
        ASSERT_TRUE(plenktest::PumpUntil([] { return ShownBox() == nullptr; }, 5s));

        std::wstring toldAtClose;
        if (folderBackAtClose) {
            std::filesystem::rename(away, data);
        } else {
            WhenBoxShows([&](CMsgWnd* box) {
                toldAtClose = boxText(box);
                ClickInBox(box, L"confirm_btn");
            });
        }
        Stop();
        if (folderBackAtClose) {
            EXPECT_EQ(macroCount(LibraryFile()), before + 1) << "the close saved the new macro";
        } else {
            EXPECT_NE(toldAtClose.find(L"lost"), std::wstring::npos) << plenk::ToUtf8(toldAtClose);
            EXPECT_NE(toldAtClose.find(place), std::wstring::npos) << plenk::ToUtf8(toldAtClose);
            EXPECT_FALSE(std::filesystem::exists(data)) << "nothing was made in the folder's place";
            std::filesystem::rename(away, data);
            EXPECT_EQ(macroCount(LibraryFile()), before + 1) << "the library as the first run left it";
        }
    }
}

// A change that touches no macro binding (a DPI level) writes no byte of the macro library, nor
// does opening the macro page.
TEST_F(ProgramKeepsSettingsTest, ADpiChangeAndTheMacroPageLeaveTheLibraryFileAlone)
{
    Start();
    // Whatever start-up had to write is written by now.
    ASSERT_TRUE(WaitForSaves());
    struct stat before {};
    ASSERT_EQ(::stat(LibraryFile().c_str(), &before), 0);
    const std::string bytes = plenktest::ReadText(LibraryFile());
    std::atomic<int> libraryWrites {0};
    plenk::SetAtomicWriteHookForTests([&](const std::string& temporary) {
        if (temporary.find("macroConfig.json") != std::string::npos)
            ++libraryWrites;
    });
    for (const int level : {1, 2, 1}) {
        Click(L"chk_MouseAdv_SelDPI" + std::to_wstring(level));
        ASSERT_TRUE(plenktest::PumpUntil([&] { return Mouse().DpiLevel(0) == level + 1; }, 10s)) << "the change is written";
        ASSERT_TRUE(WaitProgramIdle());
    }
    Click(L"btn_Mac");
    ASSERT_TRUE(MacroPageShown());
    Click(L"btn_Null");
    ASSERT_TRUE(plenktest::PumpUntil([&] { return Find(L"btn_Mac")->IsVisible(); }, 20s)) << "the device page is back";
    // A save the page started would be queued by now; the close writes what is queued.
    ASSERT_TRUE(WaitProgramIdle());
    Stop();
    plenk::SetAtomicWriteHookForTests(nullptr);
    EXPECT_EQ(libraryWrites, 0);
    struct stat after {};
    ASSERT_EQ(::stat(LibraryFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(plenktest::ReadText(LibraryFile()), bytes);
}

// A DPI click and Reset save MouseConfig.json, Set.ini and DeviceFeature.ini: none of those
// writes runs on the UI thread, and after the close the files hold what the user left.
TEST_F(ProgramKeepsSettingsTest, ADpiClickAndResetSaveOffTheUiThreadAndTheFilesAreWholeAfterTheClose)
{
    const std::filesystem::path setIni = folder / "res" / "Set.ini";
    SetIniLine(setIni, "SleepTime=", "SleepTime=30"); // [Set] comes first; [Reset] keeps 10
    Start();
    const std::thread::id uiThread = std::this_thread::get_id();
    std::mutex lock;
    std::vector<std::string> onUiThread;
    std::vector<std::string> written;
    plenk::SetAtomicWriteHookForTests([&](const std::string& temporary) {
        std::lock_guard hold(lock);
        const std::string name = std::filesystem::path(temporary).filename().string();
        written.push_back(name);
        if (std::this_thread::get_id() == uiThread)
            onUiThread.push_back(name);
    });

    // The reset copy's level is 2: another one first.
    Click(L"chk_MouseAdv_SelDPI0");
    ASSERT_TRUE(plenktest::PumpUntil([&] { return Mouse().DpiLevel(0) == 1; }, 30s)) << "the change is written";
    ASSERT_TRUE(WaitProgramIdle());
    EXPECT_EQ(ReadJson(ConfigFile())["mouseconfig"]["mouseadv"][0]["cruseldpi"], 0) << "the run's save is on disk";

    Click(L"btn_Mouse_More");
    ClickMenuItem(L"Reset");
    ASSERT_TRUE(plenktest::PumpUntil([&] { return Mouse().DpiLevel(0) == 3; }, 30s)) << "the reset reaches the mouse";
    ASSERT_TRUE(WaitProgramIdle());
    const plenk::sim::MouseState mouse = Mouse();
    Stop();
    plenk::SetAtomicWriteHookForTests(nullptr);

    EXPECT_TRUE(onUiThread.empty()) << "written on the UI thread: " << testing::PrintToString(onUiThread);
    auto wrote = [&](const std::string& file) {
        return std::any_of(written.begin(), written.end(), [&](const std::string& n) { return n.find(file) != std::string::npos; });
    };
    EXPECT_TRUE(wrote("MouseConfig.json") && wrote("Set.ini") && wrote("DeviceFeature.ini"));

    const json config = ReadJson(ConfigFile())["mouseconfig"];
    EXPECT_EQ(config["mouseadv"][0]["cruseldpi"], ReadJson(ModelConfig() / "ResetMouseConfig.json")["mouseconfig"]["mouseadv"][0]["cruseldpi"]);
    const std::wstring set = plenk::FromUtf8(setIni.string());
    EXPECT_EQ(GetPrivateProfileIntW(L"Set", L"SleepTime", 0, set.c_str()), 10u) << "the factory value of [Reset]";
    // The stamp of the profile in use is the one the mouse holds.
    const std::wstring feature = plenk::FromUtf8(FixedFeatureIni().string());
    EXPECT_EQ(GetPrivateProfileIntW(L"RANDOM", L"Profile0", 0, feature.c_str()), mouse.stamps[0]);
    EXPECT_EQ(testfiles::CountFiles(ModelConfig(), ".tmp."), 0);
}

TEST_F(ProgramKeepsSettingsTest, WithoutAConfigurationTheUsersFirstChangeReachesTheMouseAndIsKept)
{
    std::filesystem::remove(ConfigFile());
    plenk::sim::DefaultWorld().mouse->Mutate([](plenk::sim::MouseState& s) { s.stamps = {1111, 2222, 3333, 4444}; });
    Start();
    const int level = Mouse().DpiLevel(0) == 3 ? 1 : 2;
    Click(L"chk_MouseAdv_SelDPI" + std::to_wstring(level));
    ASSERT_TRUE(plenktest::PumpUntil([&] { return Mouse().DpiLevel(0) == level + 1; }, 30s)) << "the change is written";
    ASSERT_TRUE(WaitProgramIdle());
    Stop();
    ASSERT_TRUE(std::filesystem::exists(ConfigFile())) << "from the first change on, the settings are the user's";
    EXPECT_EQ(ReadJson(ConfigFile())["mouseconfig"]["mouseadv"][0]["cruseldpi"], level);
}

// The repeat count as the user types it into its edit: what is typed stays as typed (an empty
// edit stays empty, no "1" is put in), and the count is taken when the edit is left.
TEST_F(ProgramKeepsSettingsTest, TheRepeatCountIsWhatTheUserTypesAndIsTakenWhenTheEditIsLeft)
{
    Start();
    OpenMacro(L"Office", L"Hello");
    Click(L"opt_Macro_CycleTimes");
    auto* edit = dynamic_cast<CEditUI*>(Find(L"Edit_Macro_Time"));
    ASSERT_TRUE(edit && edit->IsEnabled());
    struct Case {
        const char* what;
        const char* keys;       // typed after a click on the edit (which selects its text);
                                // 'E' is the End key, 'B' Backspace
        const wchar_t* typing;  // what the edit shows after the keys
        bool byReturn;          // Return, or else a click elsewhere
        const wchar_t* taken;   // what it shows once left
        int stored;
    };
    const Case cases[] = {
        {"007 over the selected text", "007", L"7", true, L"7", 7},
        {"Backspace at the end, then 5", "EB5", L"5", true, L"5", 5},
        {"emptied", "B", L"", true, L"1", 1},
        {"above the limit", "70000", L"65535", true, L"65535", 65535},
        {"0, then a click elsewhere", "0", L"0", false, L"1", 1},
        {"12, then a click elsewhere", "12", L"12", false, L"12", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Click(L"Edit_Macro_Time");
        QLineEdit* typing = edit->GetNativeEdit();
        ASSERT_NE(typing, nullptr) << "the edit takes the keyboard";
        for (const char* k = c.keys; *k; ++k) {
            const int key = *k == 'E' ? Qt::Key_End : *k == 'B' ? Qt::Key_Backspace : *k;
            const QString text = *k == 'E' || *k == 'B' ? QString() : QString(QChar(*k));
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent e(type, key, Qt::NoModifier, text);
                QApplication::sendEvent(typing, &e);
            }
            plenktest::PumpPosted();
        }
        EXPECT_EQ(typing->text().toStdWString(), c.typing);
        if (std::string(c.what) == "007 over the selected text")
            SaveShot("macro-repeat-count-typed.png");
        if (c.byReturn)
            PressKey(Qt::Key_Return);
        else
            ClickControl(Find(L"list_Macro_KeyDisplay"));
        EXPECT_EQ(std::wstring(edit->GetText().GetData()), c.taken);
        EXPECT_TRUE(plenktest::PumpUntil([&] { return LibraryMacro()["macData"]["macRpt"] == c.stored; }, 20s))
            << "the library keeps " << c.stored << ", not " << LibraryMacro()["macData"]["macRpt"];
    }
    // A mode without a count shows the disabled edit with 1.
    Click(L"opt_Macro_CycleUntilRelease");
    EXPECT_FALSE(edit->IsEnabled());
    EXPECT_EQ(std::wstring(edit->GetText().GetData()), L"1");
    SaveShot("macro-repeat-count-disabled.png");
}

// A macro played 3 times, switched to "while held" and back: the count is still 3, on the page,
// in the library and in the macro image the mouse gets.
TEST_F(ProgramKeepsSettingsTest, TheRepeatCountOutlivesASwitchToAnotherLoopMode)
{
    BindMacroInConfig();
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s));
    ASSERT_TRUE(WaitProgramIdle());
    OpenMacro(L"Office", L"Hello");
    Click(L"opt_Macro_CycleTimes");
    auto* edit = dynamic_cast<CEditUI*>(Find(L"Edit_Macro_Time"));
    ASSERT_TRUE(edit && edit->IsEnabled());
    Click(L"Edit_Macro_Time");
    ASSERT_NE(edit->GetNativeEdit(), nullptr);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(type, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
        QApplication::sendEvent(edit->GetNativeEdit(), &e);
    }
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(plenktest::PumpUntil([&] { return LibraryMacro()["macData"]["macRpt"] == 3; }, 20s));

    for (const wchar_t* other : {L"opt_Macro_CycleUntilRelease", L"opt_Macro_CycleUntilClick"}) {
        SCOPED_TRACE(plenk::ToUtf8(other));
        Click(other);
        EXPECT_FALSE(edit->IsEnabled());
        EXPECT_TRUE(plenktest::PumpUntil([&] { return LibraryMacro()["macData"]["rptType"].get<int>() & 3; }, 20s));
        EXPECT_EQ(LibraryMacro()["macData"]["macRpt"], 3) << "the other mode keeps the count";
        Click(L"opt_Macro_CycleTimes");
        EXPECT_TRUE(edit->IsEnabled());
        EXPECT_EQ(std::wstring(edit->GetText().GetData()), L"3") << "the count comes back";
        EXPECT_TRUE(plenktest::PumpUntil([&] { return (LibraryMacro()["macData"]["rptType"].get<int>() & 3) == 0; }, 20s));
        EXPECT_EQ(LibraryMacro()["macData"]["macRpt"], 3);
    }

    // Leaving the macro page sends the changed bound macro to the mouse: played 3 times.
    plenk::sim::DefaultWorld().mouse->ClearLog();
    Click(L"btn_Null");
    ASSERT_TRUE(plenktest::PumpUntil([&] { return WriteFrames(plenk::sim::DefaultWorld().mouse->Commands(), OpSetMacro) > 0; }, 30s));
    ASSERT_TRUE(WaitProgramIdle());
    const plenk::sim::MouseState m = Mouse();
    const uint8_t slot = m.profiles[0].buttons[kButton][2];
    ASSERT_LT(slot, plenk::sim::kMacroSlots);
    EXPECT_EQ(m.profiles[0].buttons[kButton][1], 0) << "the count mode";
    EXPECT_EQ(m.profiles[0].macros[slot][0] | m.profiles[0].macros[slot][1] << 8, 3) << "the play count";
}

// A click in the step list while a macro records shows the box that says to stop first; the
// recording goes on behind it, and the record button says how to stop it.
TEST_F(ProgramKeepsSettingsTest, TheRecordingGoesOnAfterItsBoxAndItsButtonSaysHowToStop)
{
    Start();
    OpenMacro(L"Office", L"Hello");
    auto* record = dynamic_cast<COptionUI*>(Find(L"btn_Macro_Record"));
    ASSERT_NE(record, nullptr);
    // The button's text as it is drawn: its language key in the language in use.
    const auto shown = [&] { return std::wstring(CResourceManager::GetInstance()->GetText(record->GetText()).GetData()); };
    EXPECT_EQ(shown(), L"Record");
    Click(L"btn_Macro_Record");
    EXPECT_TRUE(record->IsSelected());
    EXPECT_EQ(shown(), L"Stop");
    SaveShot("macro-recording.png");

    CDuiString text;
    WhenBoxShows([&](CMsgWnd* box) {
        text = box->GetPM().FindControl(L"MessageText")->GetText();
        ClickInBox(box, L"confirm_btn");
    });
    ClickControl(Find(L"list_Macro_KeyDisplay"));
    EXPECT_EQ(std::wstring(text.GetData()), L"Stop the recording before you leave the macro page.");
    ASSERT_TRUE(plenktest::PumpUntil([] { return ShownBox() == nullptr; }, 20s));
    plenktest::PumpPosted(); // what the box's answer queued
    EXPECT_TRUE(record->IsSelected()) << "the recording goes on";
    EXPECT_EQ(shown(), L"Stop");

    auto* steps = dynamic_cast<CListUI*>(Find(L"list_Macro_KeyDisplay"));
    ASSERT_NE(steps, nullptr);
    PressKey(Qt::Key_G, QStringLiteral("g"), 42); // evdev 34 + 8: the G key
    EXPECT_TRUE(plenktest::PumpUntil([&] { return steps->GetCount() == 2; }, 20s))
        << "the key after the box is recorded: " << steps->GetCount() << " rows";
    Click(L"btn_Macro_Record");
    EXPECT_FALSE(record->IsSelected());
    EXPECT_EQ(shown(), L"Record");
    EXPECT_TRUE(plenktest::PumpUntil([&] { return LibraryMacro()["macData"]["num"] == 2; }, 20s))
        << "the recorded press and release are kept";
}

// The macro page after the device page changed the bindings: a selected macro shows its bindings
// as they now are; a selected group goes on showing no macro.
TEST_F(ProgramKeepsSettingsTest, TheMacroPageShowsWhatIsSelectedAfterTheDevicePageChangedTheBindings)
{
    struct Case {
        const char* name;
        bool groupSelected;
    };
    const Case cases[] = {{"the macro selected", false}, {"its group selected", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BindMacroInConfig();
        Start();
        OpenMacro(L"Office", L"Hello");
        auto* rows = dynamic_cast<CContainerUI*>(Find(L"VLayout_BindKeys"));
        auto* steps = dynamic_cast<CListUI*>(Find(L"list_Macro_KeyDisplay"));
        ASSERT_TRUE(rows && steps);
        ASSERT_TRUE(plenktest::PumpUntil([&] { return rows->GetCount() == 1; }, 20s)) << "the binding is listed";
        const int stepCount = steps->GetCount();
        ASSERT_GT(stepCount, 0);
        if (c.groupSelected) {
            Click(L"Office");
            ASSERT_TRUE(plenktest::PumpUntil([&] { return steps->GetCount() == 0; }, 20s)) << "a group shows no steps";
        }

        // Reset on the device page unbinds the button.
        Click(L"btn_Null");
        Click(L"btn_Mouse_More");
        ClickMenuItem(L"Reset");
        ASSERT_TRUE(plenktest::PumpUntil([&] { return Mouse().profiles[0].buttons[kButton][0] != BtnFnMacro; }, 30s))
            << "the reset reaches the mouse";
        ASSERT_TRUE(WaitProgramIdle());
        Click(L"btn_Mac");
        ASSERT_TRUE(plenktest::PumpUntil([&] { return LibraryMacro().value("BindKeys", -1) == 0; }, 20s))
            << "the library counts no binding";
        ASSERT_TRUE(WaitProgramIdle());

        if (c.groupSelected) {
            EXPECT_EQ(steps->GetCount(), 0) << "no macro's steps";
            EXPECT_FALSE(Find(L"label_bindkeys")->IsVisible());
            EXPECT_FALSE(Find(L"VLayout_BindKeys_Info")->IsVisible()) << "no macro's bindings";
            EXPECT_FALSE(Find(L"Edit_Macro_Time")->IsEnabled()) << "no loop count to type";
            Click(L"Hello");
        }
        EXPECT_EQ(steps->GetCount(), stepCount);
        EXPECT_FALSE(Find(L"label_bindkeys")->IsVisible());
        EXPECT_EQ(rows->GetCount(), 0) << "the macro is bound to no key";
        SaveShot(std::string("macro-after-reset-") + (c.groupSelected ? "group" : "macro") + ".png");
        Stop();
    }
}

// The macro page's list of bound keys names the profile in the language in use.
TEST_F(ProgramKeepsSettingsTest, TheBoundKeysNameTheirProfileInTheLanguageInUse)
{
    struct Case {
        int language;
        const wchar_t* profile;
    };
    const Case cases[] = {{1, L"Profile 1"}, {4, L"Profil 1"}, {0, L"配置 1"}};
    BindMacroInConfig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SetIniLine(folder / "res" / "Set.ini", "Language=", "Language=" + std::to_string(c.language));
        Start();
        OpenMacro(L"Office", L"Hello");
        auto* rows = dynamic_cast<CContainerUI*>(Find(L"VLayout_BindKeys"));
        ASSERT_NE(rows, nullptr);
        ASSERT_TRUE(plenktest::PumpUntil([&] { return rows->GetCount() == 1; }, 20s)) << "the binding is listed";
        auto* row = static_cast<CContainerUI*>(rows->GetItemAt(0)->GetInterface(L"Container"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::wstring(row->FindSubControl(L"DeviceConfig")->GetText().GetData()), c.profile);
        SaveShot("macro-bound-keys-" + std::to_string(c.language) + ".png");
        Stop();
    }
}

// A group is exported under a proposed name, and a name typed without an extension gets the
// group files' own, so that the import's filter shows the file. The filters read as the language
// names the file types, each pattern once.
TEST_F(ProgramKeepsSettingsTest, AnExportedGroupIsAGroupFileThatTheImportShows)
{
    Start();
    Click(L"btn_Mac");
    ASSERT_TRUE(MacroPageShown());
    CControlUI* group = Find(L"Office");
    ASSERT_NE(group, nullptr);
    const auto openGroupMenu = [&] { RightClickControl(group); };

    QStringList exportFilters, importFilters;
    QString proposed, importPattern;
    bool exportShown = false, importShown = false;
    WhenFileDialogShows([&](QFileDialog& dialog) {
        exportShown = true;
        exportFilters = dialog.nameFilters();
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            proposed = name->text();
        TypeFileNameAndConfirm(dialog, QString::fromStdString((folder / "office").string()));
    });
    openGroupMenu();
    ClickMenuItem(L"group_export");
    EXPECT_TRUE(exportShown);
    EXPECT_EQ(proposed.toStdString(), "Office.Macro.Config");
    EXPECT_EQ(exportFilters, QStringList{QStringLiteral("Config File (*.Macro.Config)")});
    ASSERT_TRUE(plenktest::PumpUntil([&] { return std::filesystem::exists(folder / "office.Macro.Config"); }, 20s))
        << "saved as office.Macro.Config";
    EXPECT_FALSE(std::filesystem::exists(folder / "office.Config"));

    WhenFileDialogShows([&](QFileDialog& dialog) {
        importShown = true;
        importFilters = dialog.nameFilters();
        importPattern = dialog.selectedNameFilter();
        dialog.reject();
    });
    openGroupMenu();
    ClickMenuItem(L"group_import");
    EXPECT_TRUE(importShown);
    EXPECT_EQ(importFilters, (QStringList{QStringLiteral("Config File (*.Macro.Config)"), QStringLiteral("Dat File (*.dat)")}));
    EXPECT_TRUE(QDir::match(QStringLiteral("*.Macro.Config"), QStringLiteral("office.Macro.Config")));
    EXPECT_EQ(importPattern, importFilters.value(0)) << "the group files' filter is the one in use";
}

// Both exports go out while the window goes on: the file is written off the UI thread, the
// window answers while the write is held up, and the close that follows at once leaves the whole
// file on disk.
TEST_F(ProgramKeepsSettingsTest, AnExportIsWrittenOffTheUiThreadAndACloseRightAfterLeavesTheWholeFile)
{
    const auto openGroupMenu = [&] {
        Click(L"btn_Mac");
        ASSERT_TRUE(plenktest::PumpUntil([&] { return Find(L"Office") != nullptr; }, 20s));
        RightClickControl(Find(L"Office"));
    };
    struct Case {
        const char* what;
        std::string name;
        std::function<void()> exportIt;
    };
    const Case cases[] = {
        {"the configuration", "mine.Mouse.Config", [&] { Click(L"btn_Mouse_More"); ClickMenuItem(L"Export"); }},
        {"the group Office", "office.Macro.Config", [&] { openGroupMenu(); ClickMenuItem(L"group_export"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = folder / c.name;
        Start();
        const std::thread::id uiThread = std::this_thread::get_id();
        SetFileDialogHandler([&](const FileDialogRequest&) { return CDuiString(plenk::FromUtf8(file.string())); });
        std::vector<std::string> onUiThread;
        {
            testfiles::WriterGate gate(true, false, c.name);
            c.exportIt();
            ASSERT_TRUE(plenktest::PumpUntil([&] { return gate.Held(); }, 20s));
            onUiThread = gate.WrittenOn(uiThread);
            // The window answers while the write is held up.
            auto* tabs = dynamic_cast<CTabLayoutUI*>(Find(L"tab_main"));
            ASSERT_NE(tabs, nullptr);
            const int shown = tabs->GetCurSel();
            Click(shown == 0 ? L"btn_Mac" : L"btn_Null");
            EXPECT_TRUE(plenktest::PumpUntil([&] { return tabs->GetCurSel() != shown; }, 20s));
            EXPECT_FALSE(std::filesystem::exists(file));
            // The close comes while the write is still held; it lets go a while later.
            std::thread release([&] {
                std::this_thread::sleep_for(2s);
                gate.Release();
            });
            Stop();
            release.join();
        }
        SetFileDialogHandler(nullptr);
        EXPECT_TRUE(onUiThread.empty()) << "written on the UI thread: " << testing::PrintToString(onUiThread);
        ASSERT_TRUE(std::filesystem::exists(file)) << "the close left the export on disk";
        const json exported = ReadJson(file);
        if (c.name == "mine.Mouse.Config")
            EXPECT_EQ(exported.at("mouseconfig"), ReadJson(ConfigFile()).at("mouseconfig"));
        else
            EXPECT_EQ(exported.at("GrpGuid"), kGroupGuid);
        EXPECT_EQ(testfiles::CountFiles(folder, ".tmp."), 0);
    }
}

// With [Set] SoftName empty, the settings window's autostart switch uses the name start-up uses:
// it turns autostart on and off again.
TEST_F(ProgramKeepsSettingsTest, TheAutostartSwitchWorksWithAnEmptySoftName)
{
    SetIniLine(folder / "res" / "Set.ini", "SoftName=", "SoftName=");
    Start();
    EXPECT_FALSE(plenk::AutostartEntryExists(L"Plenk"));
    bool on = false, offAgain = true;
    std::string openWritten, openCleared;
    WhileModal([&] { Click(L"btn_set"); },
               [&] {
                   const HWND setting = ::FindWindowW(L"setting", nullptr);
                   ASSERT_NE(setting, nullptr);
                   ClickIn(setting, L"opt_automaticallyOpen");
                   on = plenk::AutostartEntryExists(L"Plenk");
                   // The preferences file is written by the program's writer thread.
                   auto setIniHas = [&](std::string& text, const char* line) {
                       return plenktest::PumpUntil(
                           [&] {
                               text = plenktest::ReadText(folder / "res" / "Set.ini");
                               return text.find(line) != std::string::npos;
                           },
                           20s);
                   };
                   setIniHas(openWritten, "AutomaticallyOpenEn=1");
                   ClickIn(setting, L"opt_automaticallyOpen");
                   offAgain = plenk::AutostartEntryExists(L"Plenk");
                   setIniHas(openCleared, "AutomaticallyOpenEn=0");
                   ClickIn(setting, L"btn_close");
               });
    EXPECT_TRUE(on) << "the switch wrote the entry";
    EXPECT_NE(openWritten.find("AutomaticallyOpenEn=1"), std::string::npos);
    EXPECT_FALSE(offAgain) << "and removed it again";
    EXPECT_NE(openCleared.find("AutomaticallyOpenEn=0"), std::string::npos);
}

} // namespace
