// The settings window: value clamping, sliders, the autostart options, the sensor rows, the
// charge count, the messages to the main window, and both skins rendered.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"

#include <QImage>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "device/CustomMessages.h"
#include "platform/win/Autostart.h"
#include "platform/win/Files.h"
#include "platform/win/Messages.h"
#include "platform/win/Utf.h"
#include "shell/Preferences.h"
#include "shell/SettingWnd.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One message as the fake main window received it. The struct keeps its own copy of the language
// tag, because the tests look at it after the handler has returned and the sender's pointer may no
// longer be good by then.
struct SeenMessage {
    UINT msg;
    WPARAM w;
    LPARAM l;
    std::wstring text;   // WM_ChangeLanguage: the tag behind wParam
};

// Runs the real settings window against a throwaway folder and a fake main window that only
// records. SetUp prepares the folder, the config variable and the recorder. A test then writes
// Set.ini, calls Open, drives controls through Activate or Notify, and checks both the file and
// the recorded messages. A new Set.ini or skin is put in place before Open, and Close has to run
// before the next Open so that one window exists at a time.
class SettingWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id plus test name keeps test programs running side by side apart, for example
        // plenk-setting-4711-BothSkinsRender.
        dir = fs::temp_directory_path() / ("plenk-setting-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an aborted run is emptied first;
        // otherwise its old Set.ini would be read as this test's settings.
        fs::remove_all(dir);
        fs::create_directories(dir / "res");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Kept apart from the value so that TearDown can tell a variable that was unset from one
        // that was set to an empty string.
        hadConfig = old != nullptr;
        savedConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        UseSkin("res_black");
        // The handler captures this, so the window has to be unregistered before the fixture
        // object goes; TearDown does that.
        main = plenk::RegisterWindow(L"SettingMain", L"main", [this](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            SeenMessage s{m, w, l, {}};
            // Only this message carries a pointer in wParam, and a zero wParam must not be read as
            // a string.
            if (m == WM_ChangeLanguage && w)
                s.text = reinterpret_cast<const wchar_t*>(w);
            seen.push_back(s);
            return 0;
        });
    }
    void TearDown() override
    {
        // The settings window goes first, while its main window is still registered, so whatever
        // its end sends or posts still has a receiver.
        Close();
        plenk::UnregisterWindow(main);
        if (hadConfig)
            setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        plenk::FlushFileWrites(); // the window's queued saves land before their folder goes
        fs::remove_all(dir);
    }
    void UseSkin(const char* skin)
    {
        CPaintManagerUI::SetResourcePath((plenk::FromUtf8(PLENK_SOURCE_DIR) + L"/res/" + plenk::FromUtf8(skin) + L"/").c_str());
    }
    // The window gets this same path in Open, so the tests and the window work on one file.
    CDuiString SetIni() const { return plenk::FromUtf8((dir / "res" / "Set.ini").string()).c_str(); }
    // Replaces the whole file: a key not named in text is absent afterwards, which is how the
    // tests reach the defaults. The stream is a temporary, so it is closed and its content written
    // out by the end of the statement, before a following Open reads it.
    void WriteSetIni(const std::string& text)
    {
        plenk::FlushFileWrites(); // the window's queued saves land first
        std::ofstream(dir / "res" / "Set.ini") << "[Set]\n" << text;
    }
    // Used straight after a notification with no flush in between, so checks built on it also
    // require that a new value can be read back at once.
    int ReadSet(const wchar_t* key) const { return ReadSetInt(SetIni(), key); }

    // Opens the window (not modal) over the fake main window.
    void Open(int sensorType = 4, std::optional<uint8_t> charge = 12)
    {
        wnd = new Setting();
        // The path, sensor type, callbacks and texts are set between construction and Create, so
        // they are in place when the window first fills its controls.
        wnd->m_SetIniPath = SetIni();
        wnd->m_SensorType = sensorType;
        // Reads the fixture's flag at each call, so a test can turn busy on while the window is
        // open.
        wnd->m_Busy = [this] { return busy; };
        // Stands in for the device read: it notes the busy argument and returns the count given to
        // Open, or nothing to play a failed read.
        wnd->m_ReadChargeCount = [this, charge](bool b) {
            readWithBusy.push_back(b);
            return charge;
        };
        wnd->m_TextTable = ReadOthersTexts(plenk::FromUtf8(std::string(PLENK_SOURCE_DIR) + "/res/Language/lan_en.ini").c_str());
        hwnd = wnd->Create(main, L"setting", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(plenktest::PumpPosted());
        // Cleared after the pump, so a test counts only what its own actions cause, not what
        // opening the window brought.
        seen.clear();
    }
    // May be called twice: a test can close the window itself and TearDown calls this again, when
    // the null handle skips the destruction. The pump then handles what the window posted on its
    // way out, before another window opens.
    void Close()
    {
        if (hwnd && ::IsWindow(hwnd))
            ::DestroyWindow(hwnd);
        hwnd = nullptr;
        wnd = nullptr;
        plenktest::PumpPosted();
    }
    CControlUI* Find(const wchar_t* name)
    {
        // A missing name is reported with EXPECT because a fatal ASSERT can only be used in a
        // function returning void.
        CControlUI* c = wnd->GetPM().FindControl(name);
        EXPECT_NE(c, nullptr) << plenk::ToUtf8(name);
        return c;
    }
    CDuiString Text(const wchar_t* name) { return Find(name)->GetText(); }
    // The cast is unchecked, so the name must belong to an option control.
    bool Selected(const wchar_t* name) { return static_cast<COptionUI*>(Find(name))->IsSelected(); }
    // Sends the notification alone and leaves the control as it is; a test sets the text or slider
    // value first, then notifies.
    void Notify(const wchar_t* name, const wchar_t* type) { wnd->GetPM().SendNotify(Find(name), type); }
    // A real click: the "click" notification, then the option changes its state.
    void Activate(const wchar_t* name) { Find(name)->Activate(); }
    // Returns copies in order of arrival, so a result stays valid when seen is cleared or grows.
    std::vector<SeenMessage> Messages(UINT msg)
    {
        std::vector<SeenMessage> out;
        for (const SeenMessage& s : seen)
            if (s.msg == msg)
                out.push_back(s);
        return out;
    }

    fs::path dir;
    bool hadConfig = false;
    std::string savedConfig;
    HWND main = nullptr;
    // Set by Open and valid until Close, which drops the pointer without deleting the object.
    Setting* wnd = nullptr;
    HWND hwnd = nullptr;
    bool busy = false;
    // One entry per charge read, holding the busy argument; it is not cleared by Open, so back()
    // is the latest read.
    std::vector<bool> readWithBusy;
    std::vector<SeenMessage> seen;
};

// Samples the table rather than listing it whole. Index 22 still has a tag of its own, while 23,
// the next one up, and -1 on the other side both fall back to lan_en.
TEST(LanguageIndexToTag, TableAndOutOfRange)
{
    const std::pair<int, const wchar_t*> cases[] = {
        {0, L"lan_cn"}, {1, L"lan_en"}, {2, L"lan_fr"}, {3, L"lan_bili"}, {7, L"lan_ru"}, {11, L"lan_kr"},
        {13, L"lan_ar"}, {18, L"lan_pobr"}, {19, L"lan_cntw"}, {20, L"lan_nlbe"}, {22, L"lan_sl"},
        {-1, L"lan_en"}, {23, L"lan_en"}, {1000, L"lan_en"},
    };
    for (const auto& [index, tag] : cases)
        EXPECT_STREQ(LanguageIndexToTag(index), tag) << index;
}

TEST_F(SettingWindowTest, StoredTimesAreClampedToTheSliders)
{
    struct Case {
        const char* stored;   // Set.ini lines
        int sleep;
        int pd;
    };
    // Sleep time is held to 1..60 and PD time to 1..30, so 90 and 45 become 60 and 30. A missing
    // key, a zero, a negative number and text that is no number all end at 1.
    const Case cases[] = {
        {"", 1, 1},
        {"SleepTime=0\nPDTime=0\n", 1, 1},
        {"SleepTime=10\nPDTime=10\n", 10, 10},
        {"SleepTime=60\nPDTime=30\n", 60, 30},
        {"SleepTime=90\nPDTime=45\n", 60, 30},
        {"SleepTime=-5\nPDTime=abc\n", 1, 1},
    };
    // The window is opened anew for each case because the stored values are taken up on opening.
    for (const Case& c : cases) {
        WriteSetIni(c.stored);
        Open();
        EXPECT_EQ(wnd->m_SleepTime, c.sleep) << c.stored;
        EXPECT_EQ(wnd->m_PdTime, c.pd) << c.stored;
        EXPECT_EQ(Text(L"Edit_Sleep_Time"), CDuiString::Formatted(L"%d", c.sleep)) << c.stored;
        EXPECT_EQ(Text(L"Value_PD_Time"), CDuiString::Formatted(L"%d", c.pd)) << c.stored;
        EXPECT_EQ(static_cast<CSliderUI*>(Find(L"Slider_Sleep_Time"))->GetValue(), c.sleep) << c.stored;
        EXPECT_TRUE(seen.empty()) << "window init sends nothing";
        Close();
    }
}

TEST_F(SettingWindowTest, TypedTimesAreClampedWrittenAndSent)
{
    WriteSetIni("SleepTime=10\nPDTime=10\n");
    Open();
    struct Case {
        const wchar_t* edit;
        const wchar_t* typed;
        const wchar_t* key;
        UINT msg;
        int value;
    };
    // The order matters: an unchanged value sends nothing, so each result must differ from the one
    // before it for the same edit. Sleep time goes from 10 to 60, 1, 25, 1, 60, 1 and PD time from
    // 10 to 30, 7, 1. Leading blanks are skipped, and 99999999999, too large for a 32-bit int,
    // still ends at the upper limit.
    const Case cases[] = {
        {L"Edit_Sleep_Time", L"90", L"SleepTime", WM_SleepTimeChanged, 60},
        {L"Edit_Sleep_Time", L"0", L"SleepTime", WM_SleepTimeChanged, 1},
        {L"Edit_Sleep_Time", L"  25", L"SleepTime", WM_SleepTimeChanged, 25},
        {L"Edit_Sleep_Time", L"abc", L"SleepTime", WM_SleepTimeChanged, 1},
        {L"Edit_Sleep_Time", L"99999999999", L"SleepTime", WM_SleepTimeChanged, 60},
        {L"Edit_Sleep_Time", L"-3", L"SleepTime", WM_SleepTimeChanged, 1},
        {L"Edit_PD_Time", L"45", L"PDTime", WM_PdTimeChanged, 30},
        {L"Edit_PD_Time", L"7", L"PDTime", WM_PdTimeChanged, 7},
        {L"Edit_PD_Time", L"", L"PDTime", WM_PdTimeChanged, 1},
    };
    for (const Case& c : cases) {
        seen.clear();
        Find(c.edit)->SetText(c.typed);
        // Leaving the edit is what commits the typed text: the clamped value is stored, put back
        // into the edit and sent once.
        Notify(c.edit, L"killfocus");
        const std::string what = plenk::ToUtf8(c.edit) + " '" + plenk::ToUtf8(c.typed) + "'";
        EXPECT_EQ(ReadSet(c.key), c.value) << what;
        EXPECT_EQ(Text(c.edit), CDuiString::Formatted(L"%d", c.value)) << what;
        const auto sent = Messages(c.msg);
        ASSERT_EQ(sent.size(), 1u) << what;
        EXPECT_EQ(sent[0].w, static_cast<WPARAM>(c.value)) << what;
    }
    // "return" acts like leaving the edit.
    seen.clear();
    // The stored sleep time is 1 after the last case above, so 15 is a real change, and the slider
    // and its label have to follow the edit.
    Find(L"Edit_Sleep_Time")->SetText(L"15");
    Notify(L"Edit_Sleep_Time", L"return");
    EXPECT_EQ(static_cast<CSliderUI*>(Find(L"Slider_Sleep_Time"))->GetValue(), 15);
    EXPECT_EQ(Text(L"Value_Sleep_Time"), CDuiString(L"15"));
    EXPECT_EQ(Messages(WM_SleepTimeChanged).size(), 1u);

    // An edit left without a change (the focus leaving after Return, or a value typed again)
    // sends and writes nothing.
    for (const wchar_t* how : {L"killfocus", L"return"}) {
        seen.clear();
        Find(L"Edit_Sleep_Time")->SetText(L"15");
        Notify(L"Edit_Sleep_Time", how);
        EXPECT_TRUE(Messages(WM_SleepTimeChanged).empty()) << plenk::ToUtf8(how);
    }
    seen.clear();
    // The edit shows 1 after the empty-text case, so this types the same value again.
    Find(L"Edit_PD_Time")->SetText(Text(L"Edit_PD_Time").GetData());
    Notify(L"Edit_PD_Time", L"killfocus");
    EXPECT_TRUE(Messages(WM_PdTimeChanged).empty());
}

TEST_F(SettingWindowTest, SliderWritesEveryStepAndSendsOnRelease)
{
    WriteSetIni("SleepTime=10\nPDTime=10\n");
    Open();
    auto* slider = static_cast<CSliderUI*>(Find(L"Slider_Sleep_Time"));
    for (int v : {11, 12, 13}) {
        // Setting the value from code stands for the drag; the notification that goes with it is
        // sent by hand on the next line.
        slider->SetValue(v);
        Notify(L"Slider_Sleep_Time", L"movevaluechanged");
        EXPECT_EQ(ReadSet(L"SleepTime"), v);
        EXPECT_EQ(Text(L"Value_Sleep_Time"), CDuiString::Formatted(L"%d", v));
    }
    EXPECT_TRUE(Messages(WM_SleepTimeChanged).empty()) << "nothing is sent while the slider moves";
    // The last move already stored 13, yet the release must still send it. Deciding by comparison
    // with Set.ini, where nothing has changed, would lose this message.
    Notify(L"Slider_Sleep_Time", L"valuechanged");
    ASSERT_EQ(Messages(WM_SleepTimeChanged).size(), 1u);
    EXPECT_EQ(Messages(WM_SleepTimeChanged)[0].w, 13u);

    // While the mouse pages are busy the change still goes to the main window, which keeps it
    // for after the run.
    seen.clear();
    busy = true;
    // Jumps from 13 to 20 with no move step before it, so the release alone has to write the value
    // as well as send it.
    slider->SetValue(20);
    Notify(L"Slider_Sleep_Time", L"valuechanged");
    EXPECT_EQ(ReadSet(L"SleepTime"), 20);
    EXPECT_EQ(Messages(WM_SleepTimeChanged).size(), 1u);
    auto* pd = static_cast<CSliderUI*>(Find(L"Slider_PD_Time"));
    pd->SetValue(5);
    Notify(L"Slider_PD_Time", L"valuechanged");
    EXPECT_EQ(ReadSet(L"PDTime"), 5);
    EXPECT_EQ(Messages(WM_PdTimeChanged).size(), 1u);
    busy = false;
}

TEST_F(SettingWindowTest, AutostartWithStartHidden)
{
    WriteSetIni("SoftName=PlenkTest\nAutomaticallyOpenEn=1\nAutomaticallyHideEn=1\n");
    // The entry is made under the same name as SoftName in Set.ini, so that turning the option off
    // has something to remove.
    ASSERT_EQ(plenk::WriteAutostartEntry(L"PlenkTest", L"/opt/plenk/plenk", true), 1);
    Open();
    EXPECT_TRUE(Selected(L"opt_automaticallyOpen"));
    EXPECT_TRUE(Selected(L"opt_automaticallyHide"));
    EXPECT_TRUE(Find(L"opt_automaticallyHide")->IsEnabled());

    // Off: start hidden is cleared and disabled, both keys 0, the entry removed.
    Activate(L"opt_automaticallyOpen");
    EXPECT_FALSE(Selected(L"opt_automaticallyOpen"));
    EXPECT_FALSE(Selected(L"opt_automaticallyHide"));
    EXPECT_FALSE(Find(L"opt_automaticallyHide")->IsEnabled());
    EXPECT_EQ(ReadSet(L"AutomaticallyOpenEn"), 0);
    EXPECT_EQ(ReadSet(L"AutomaticallyHideEn"), 0);
    EXPECT_FALSE(plenk::AutostartEntryExists(L"PlenkTest"));

    // On again, then start hidden: the entry's command gets the switch.
    Activate(L"opt_automaticallyOpen");
    EXPECT_TRUE(Selected(L"opt_automaticallyOpen"));
    EXPECT_TRUE(Find(L"opt_automaticallyHide")->IsEnabled());
    EXPECT_EQ(ReadSet(L"AutomaticallyOpenEn"), 1);
    const std::string entry = plenk::AutostartEntryPath(L"PlenkTest");
    // Turning autostart off also cleared start hidden, so the new entry must come without the
    // switch although the test began with both options on.
    EXPECT_EQ(plenktest::ReadText(entry).find("-silent"), std::string::npos);
    Activate(L"opt_automaticallyHide");
    EXPECT_EQ(ReadSet(L"AutomaticallyHideEn"), 1);
    EXPECT_NE(plenktest::ReadText(entry).find("-silent"), std::string::npos);
}

TEST_F(SettingWindowTest, AutostartThatCannotBeWrittenIsNotTurnedOn)
{
    // A name the autostart layer refuses: the entry cannot be written.
    WriteSetIni("SoftName=../escape\nAutomaticallyOpenEn=0\n");
    Open();
    Activate(L"opt_automaticallyOpen");
    // A click changes the option after its notification, so a failed write has to be undone in the
    // control too. Option, member and Set.ini key must all agree on off, and start hidden stays
    // disabled with them.
    EXPECT_FALSE(Selected(L"opt_automaticallyOpen"));
    EXPECT_EQ(wnd->m_AutoStart, 0);
    EXPECT_EQ(ReadSet(L"AutomaticallyOpenEn"), 0);
    EXPECT_FALSE(Find(L"opt_automaticallyHide")->IsEnabled());
}

TEST_F(SettingWindowTest, SensorRowsFollowTheSensorType)
{
    // What a sensor type should show. Types 0, 1, 2 and 9 show none of the three rows, 3 only the
    // straight line row, and 8 all but the lift-off row. Type 7 alone renames the lift-off options
    // to 2mm and 3mm. The labels are checked even where their row is hidden.
    struct Case {
        int type;
        bool straight, ripple, lod;
        const wchar_t* label1;
        const wchar_t* label2;
    };
    // The skin shows every row and names the lift-off options 1mm and 2mm; type 5 keeps that.
    const Case cases[] = {
        {0, false, false, false, L"1mm", L"2mm"}, {1, false, false, false, L"1mm", L"2mm"},
        {2, false, false, false, L"1mm", L"2mm"}, {3, true, false, false, L"1mm", L"2mm"},
        {4, true, true, true, L"1mm", L"2mm"},    {5, true, true, true, L"1mm", L"2mm"},
        {6, true, true, true, L"1mm", L"2mm"},    {7, true, true, true, L"2mm", L"3mm"},
        {8, true, true, false, L"1mm", L"2mm"},   {9, false, false, false, L"1mm", L"2mm"},
    };
    for (const Case& c : cases) {
        Open(c.type);
        Activate(L"opt_more");
        EXPECT_EQ(Find(L"StraightLine_Ver")->IsVisible(), c.straight) << c.type;
        EXPECT_EQ(Find(L"RippleCtrl_Ver")->IsVisible(), c.ripple) << c.type;
        EXPECT_EQ(Find(L"LODHeight_Ver")->IsVisible(), c.lod) << c.type;
        EXPECT_EQ(Text(L"LODHeight1"), CDuiString(c.label1)) << c.type;
        EXPECT_EQ(Text(L"LODHeight2"), CDuiString(c.label2)) << c.type;
        Close();
    }
}

TEST_F(SettingWindowTest, OptionsAreWrittenAndReported)
{
    WriteSetIni("LODHeight=1\nStraightLineCorrectEn=0\nRippleCtrlEn=1\nSavePowerSelect=0\nDpiPopEn=0\n");
    // Set.ini names no language: the desktop's is shown.
    const char* const oldLocale = std::getenv("LC_ALL");
    // Copied before the variable is changed, since setenv may invalidate the pointer getenv
    // returned.
    const std::string savedLocale = oldLocale ? oldLocale : "";
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // The German locale is in force only while the window opens, so the language shown further
    // down must have been picked during opening.
    Open(7);
    if (oldLocale)
        ::setenv("LC_ALL", savedLocale.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    Activate(L"opt_more");
    // The stored height counts from zero: LODHeight=1 selects the option named LODHeight2, and
    // choosing LODHeight1 below stores 0.
    EXPECT_TRUE(Selected(L"LODHeight2"));
    EXPECT_TRUE(Selected(L"RippleControlEn"));

    Activate(L"StraightLineCorrection");
    EXPECT_EQ(ReadSet(L"StraightLineCorrectEn"), 1);
    // Changing one sensor option must leave the other's key alone.
    EXPECT_EQ(ReadSet(L"RippleCtrlEn"), 1);
    ASSERT_EQ(Messages(WM_SensorOptionChanged).size(), 1u);
    // One message reports both sensor options together: the one just turned on and the one already
    // on, hence 1 and 1.
    EXPECT_EQ(Messages(WM_SensorOptionChanged)[0].w, 1u);
    EXPECT_EQ(Messages(WM_SensorOptionChanged)[0].l, 1);

    Activate(L"LODHeight1");
    EXPECT_EQ(ReadSet(L"LODHeight"), 0);
    ASSERT_EQ(Messages(WM_LodHeightChanged).size(), 1u);

    Activate(L"intell_save_power");
    EXPECT_EQ(ReadSet(L"SavePowerSelect"), 1);
    ASSERT_EQ(Messages(WM_SavePowerChanged).size(), 1u);

    Activate(L"opt_routine");
    Activate(L"opt_dpipopck");
    EXPECT_EQ(ReadSet(L"DpiPopEn"), 1);
    EXPECT_TRUE(Selected(L"opt_dpipopck"));

    // A language item sends its tag.
    auto* combo = static_cast<CComboUI*>(Find(L"btn_language"));
    EXPECT_EQ(combo->GetItemAt(combo->GetCurSel())->GetName(), CDuiString(L"lan_de")) << "Language absent: the desktop's";
    // Item 1 is lan_en, the same position LanguageIndexToTag gives it.
    combo->SelectItem(1);
    ASSERT_EQ(Messages(WM_ChangeLanguage).size(), 1u);
    EXPECT_EQ(Messages(WM_ChangeLanguage)[0].text, L"lan_en");
}

TEST_F(SettingWindowTest, ChargeCountOrPlaceholder)
{
    Open(4, 37);
    EXPECT_EQ(Text(L"ChargeCntLabel"), CDuiString(L"37"));
    Close();
    // The empty value is passed outright because leaving the argument out would mean a count of
    // 12.
    Open(4, std::nullopt);
    EXPECT_EQ(Text(L"ChargeCntLabel"), CDuiString(L"--")) << "a failed read shows no stale number";
    Close();
    busy = true;
    Open(4, std::nullopt);
    EXPECT_EQ(readWithBusy.back(), true) << "the read knows the pages are busy";
    EXPECT_FALSE(ReadChargeCount(true).has_value()) << "and does not touch the device then";
}

TEST_F(SettingWindowTest, UpdateAndCloseGoToTheMainWindow)
{
    Open();
    Notify(L"btn_update", L"click");
    // These messages are posted, so they reach the recorder only once the queue is pumped; the
    // option and time changes in the other tests are found without pumping.
    ASSERT_TRUE(plenktest::PumpPosted());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].msg, static_cast<UINT>(WM_CheckUpdate));
    EXPECT_EQ(seen[0].w, 1u);
    EXPECT_EQ(seen[1].msg, static_cast<UINT>(WM_SettingClosed)) << "the same way out as the close button";

    seen.clear();
    // The fake main window only records the close request and does not destroy the settings
    // window, so its close button can still be clicked here.
    Notify(L"btn_close", L"click");
    ASSERT_TRUE(plenktest::PumpPosted());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, static_cast<UINT>(WM_SettingClosed));
}

TEST_F(SettingWindowTest, BothSkinsRender)
{
    const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
    // Without the variable the pictures go to the system's temporary folder, outside the test's
    // own folder, so they outlive TearDown.
    const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
    fs::create_directories(out);
    WriteSetIni("SleepTime=10\nPDTime=12\nAutomaticallyOpenEn=1\nDpiPopEn=1\nLanguage=1\n");
    for (const char* skin : {"res_black", "res_white"}) {
        UseSkin(skin);
        Open(7, 37);
        for (int page = 0; page < 3; ++page) {
            const wchar_t* nav[] = {L"opt_routine", L"opt_more", L"opt_about"};
            Activate(nav[page]);
            ASSERT_TRUE(plenktest::PumpPosted());
            const QImage img = wnd->GetWidget()->grab().toImage();
            EXPECT_EQ(img.width(), 680);
            EXPECT_EQ(img.height(), 520);
            // Gives names such as setting_res_black_0.png, one for each skin and page. Only the
            // size is checked and the picture saved; its content is compared with nothing.
            const std::string name = std::string("setting_") + skin + "_" + std::to_string(page) + ".png";
            EXPECT_TRUE(img.save(QString::fromStdString((out / name).string())));
        }
        // Every text the window shows comes from the language file, never a key.
        for (const wchar_t* key : {L"SetTitle", L"SetLanguage", L"SetSleepTime", L"SetCheckUpdate"})
            EXPECT_NE(wnd->QueryControlText(key, nullptr), nullptr) << plenk::ToUtf8(key);
        Close();
    }
}

} // namespace

TEST_F(SettingWindowTest, TheWindowsBehindKeepTheirTextsWhileItIsOpen)
{
    // The main window's texts of its pages, which this window's table does not hold.
    struct Behind : IQueryControlText {
        LPCTSTR QueryControlText(LPCTSTR id, LPCTSTR) override
        {
            // Wrapped in a string object so that == compares the text and not the pointers. An
            // unknown id yields null, meaning this table has no such text.
            const CDuiString key(id);
            return key == L"Apply" ? L"Übernehmen" : key == L"Add group" ? L"Neue Gruppe" : nullptr;
        }
    } behind;
    CResourceManager* rm = CResourceManager::GetInstance();
    // Installed before Open, so the settings window finds a table already in place, falls back on
    // it for texts it lacks, and can hand it back on closing.
    rm->SetTextQueryInterface(&behind);
    Open();
    EXPECT_EQ(rm->GetText(L"Apply"), CDuiString(L"Übernehmen"));
    EXPECT_EQ(rm->GetText(L"Add group"), CDuiString(L"Neue Gruppe"));
    EXPECT_EQ(rm->GetText(L"SetTitle"), CDuiString(L"Settings")) << "its own texts";
    Close();
    EXPECT_EQ(rm->GetTextQueryInterface(), static_cast<IQueryControlText*>(&behind)) << "the texts go back to the window behind";
    // The resource manager is shared and outlives this test, while behind is a local, so the
    // pointer must be taken out before the function returns.
    rm->SetTextQueryInterface(nullptr);
}
