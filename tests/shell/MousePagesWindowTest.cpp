// The mouse pages driven as a user drives them, on the program started as main() starts it and
// the simulated mouse: a button gets a function of every category of the assignment panel, the
// report-rate options, and an import of a file made for another mouse.
#include "shell/ProgramStartWindow.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/RecordFiles.h"
#include "common/WriterGate.h"
#include "device/records/MouseConfigRecord.h"
#include "dui/UIFileDialog.h"
#include "shell/MsgWnd.h"

namespace {

using namespace std::chrono_literals;
using plenktest::ProgramStartWindow;
using Entry = std::array<uint8_t, 4>;

class MousePagesWindowTest : public ProgramStartWindow {
protected:
    void TearDown() override
    {
        SetFileDialogHandler(nullptr);
        ProgramStartWindow::TearDown();
    }
    std::filesystem::path ConfigFile() const { return ModelConfig() / "MouseConfig.json"; }
    nlohmann::json Config() const { return nlohmann::json::parse(plenktest::ReadText(ConfigFile())); }
    // The stored code of UI button n in profile 0 (the file keeps one code per profile slot).
    int StoredCode(int n) const
    {
        return Config()["mouseconfig"]["mousekey"]["btn_MouseKey_Click" + std::to_string(n)][0].get<int>();
    }
    void StartOnButtonPage(const std::string& skin = "res_black")
    {
        Start(skin);
        ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s)) << "the mouse is found";
        ASSERT_TRUE(WaitMouseQuiet());
        plenk::sim::DefaultWorld().mouse->ClearLog();
    }
    // Clicks a button of the picture: the assignment panel opens for it.
    void OpenButton(int n)
    {
        Click(L"btn_MouseKey_Click" + std::to_wstring(n));
        ASSERT_TRUE(Find(L"ver_mousekeysel")->IsVisible()) << "the assignment panel opens";
    }
    // The text of the message box that the window shows (empty when none shows).
    std::wstring ErrorBoxText()
    {
        if (!plenktest::PumpUntil([] { return FindWindowW(L"MsgWnd", nullptr) != nullptr; }, 20s))
            return L"";
        auto* box = dynamic_cast<CMsgWnd*>(CWindowWnd::FromHandle(FindWindowW(L"MsgWnd", nullptr)));
        CControlUI* text = box ? box->GetPM().FindControl(L"MessageText") : nullptr;
        return text ? text->GetText().str() : L"";
    }
    // The command frames of one operation that reached the mouse since the log was cleared.
    std::vector<std::vector<uint8_t>> Writes(uint8_t op)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& f : plenk::sim::DefaultWorld().mouse->Log()) {
            if (f.kind == plenk::sim::LoggedFrame::Set && f.bytes.size() > 8 && f.bytes[0] == 6 && f.bytes[3] == op)
                out.push_back(f.bytes);
        }
        return out;
    }
};

// One function of each category, chosen for button 3 (device button 3) with one click each.
TEST_F(MousePagesWindowTest, EachCategoryOfThePanelAssignsTheClickedFunction)
{
    struct Case {
        const wchar_t* category;
        const wchar_t* item;
        int code;
        Entry entry; // as the mouse stores it; a built-in macro's entry points at its slot
    };
    const Case cases[] = {
        {L"opt_MouseKey_Mouse", L"ItemValue5_Forward", 5, {0x01, 0x10, 0x00, 0x00}},
        {L"opt_MouseKey_ShortCut", L"ItemValue103_Copy", 103, {0x0A, 0x00, 0x03, 0x00}},
        {L"opt_MouseKey_Media", L"ItemValue36_Mute", 36, {0x04, 0xE2, 0x00, 0x00}},
        {L"opt_MouseKey_DPI", L"ItemValue12_DpiDown", 12, {0x08, 0x02, 0x00, 0x00}},
        {L"opt_MouseKey_Mode", L"ItemValue24_Profile2", 24, {0x09, 0x04, 0x01, 0x00}},
        {L"opt_MouseKey_Led", L"ItemValue16_LedOnOff", 16, {0x07, 0x04, 0x00, 0x00}},
    };
    StartOnButtonPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(plenk::ToUtf8(c.item));
        OpenButton(3);
        Click(c.category);
        ASSERT_TRUE(Find(c.item)->IsVisible()) << "the category shows its own list";
        Click(c.item);
        ASSERT_TRUE(WaitMouseQuiet());
        EXPECT_EQ(Mouse().profiles[0].buttons[3], c.entry);
        EXPECT_EQ(StoredCode(3), c.code);
        Click(L"btn_MouseKey_Cancel");
    }
    Stop();
    EXPECT_EQ(StoredCode(3), 16) << "the last choice stays after the program ends";
}

// A key pressed while the record field is on becomes the button's key (usage + 256).
TEST_F(MousePagesWindowTest, ARecordedKeyIsAssignedByTheConfirmButton)
{
    StartOnButtonPage();
    OpenButton(3);
    Click(L"opt_KBSet_Macro");
    Click(L"SetRecordKey");
    PressKey(Qt::Key_G, QStringLiteral("g"), 42); // evdev 34 + 8: the G key
    EXPECT_EQ(Find(L"SetRecordKey")->GetText(), CDuiString(L"G"));
    Click(L"BtnRecordConfirm");
    ASSERT_TRUE(WaitMouseQuiet());
    EXPECT_EQ(Mouse().profiles[0].buttons[3], (Entry{0x02, 0x0A, 0x00, 0x00}));
    EXPECT_EQ(StoredCode(3), 0x0A + 256);
}

// A macro of the library, chosen in the panel's two lists.
TEST_F(MousePagesWindowTest, AMacroOfTheLibraryIsAssignedAndSurvivesARestart)
{
    StartOnButtonPage();
    OpenButton(5);
    Click(L"opt_KBSet_Macro");
    Click(L"btn_MouseKey_MacroGroupVal");
    auto* groups = dynamic_cast<CListUI*>(Find(L"macrogrp_list_layout"));
    ASSERT_NE(groups, nullptr);
    ASSERT_GT(groups->GetCount(), 0) << "the library has a group";
    ClickControl(groups->GetItemAt(0));
    Click(L"btn_MouseKey_MacroVal");
    auto* macros = dynamic_cast<CListUI*>(Find(L"macro_list_layout"));
    ASSERT_NE(macros, nullptr);
    ASSERT_GT(macros->GetCount(), 0) << "the group has a macro";
    ClickControl(macros->GetItemAt(0));
    ASSERT_TRUE(WaitMouseQuiet());
    EXPECT_FALSE(Writes(0x08).empty()) << "the macro's upload frames";
    EXPECT_EQ(Mouse().profiles[0].buttons[5][0], 0x0A);
    EXPECT_EQ(StoredCode(5), 120);
    Restart();
    EXPECT_EQ(StoredCode(5), 120) << "the binding is still there after a restart";
    EXPECT_EQ(Mouse().profiles[0].buttons[5][0], 0x0A);
}

// The 13th button of the model is the device's button 18: its writes are of their own type.
TEST_F(MousePagesWindowTest, TheThirteenthButtonGoesOutAsAnExtraButtonWrite)
{
    StartOnButtonPage();
    OpenButton(12);
    Click(L"opt_MouseKey_Media");
    Click(L"ItemValue36_Mute");
    ASSERT_TRUE(WaitMouseQuiet());
    EXPECT_EQ(Mouse().profiles[0].extraButtons[0], (Entry{0x04, 0xE2, 0x00, 0x00}));
    EXPECT_FALSE(Writes(0x05).empty());
    EXPECT_EQ(StoredCode(12), 36);

    // The Apply button writes the last change again, of the same type.
    plenk::sim::DefaultWorld().mouse->ClearLog();
    Click(L"btn_Mouse_Apply");
    ASSERT_TRUE(WaitMouseQuiet());
    EXPECT_FALSE(Writes(0x05).empty()) << "Apply sends the extra button";
}

// The fire key on the 13th button (the device's button 18): a change of the fire value writes
// it again with the extra buttons' own write, as its assignment does.
TEST_F(MousePagesWindowTest, AFireValueChangeReachesTheFireKeyOnTheExtraButton)
{
    StartOnButtonPage();
    OpenButton(12);
    Click(L"opt_MouseKey_Mouse");
    Click(L"ItemValue102_Fire");
    ASSERT_TRUE(WaitMouseQuiet());
    ASSERT_EQ(StoredCode(12), 102);
    ASSERT_EQ(Mouse().profiles[0].extraButtons[0][0], 0x0A) << "the fire key is a macro on the mouse";
    Click(L"btn_MouseKey_Cancel");

    auto* fire = dynamic_cast<CSliderUI*>(Find(L"btn_MouseAdv_FireCtrl"));
    ASSERT_NE(fire, nullptr);
    const int target = fire->GetValue() < 100 ? 200 : 50;
    plenk::sim::DefaultWorld().mouse->ClearLog();
    const int runs = wnd->MousePages().m_runsFinished.load();
    const RECT r = fire->GetPos();
    const int travel = (r.right - r.left) - 16;
    ClickAt(POINT{r.left + 8 + travel * (target - fire->GetMinValue()) / (fire->GetMaxValue() - fire->GetMinValue()),
                  (r.top + r.bottom) / 2});
    const int value = fire->GetValue();
    ASSERT_NE(value, 0);
    ASSERT_TRUE(plenktest::PumpUntil([&] { return wnd->MousePages().m_runsFinished.load() > runs; }, 20s));
    ASSERT_TRUE(WaitMouseQuiet());
    const auto writes = Writes(0x05);
    ASSERT_FALSE(writes.empty()) << "the fire key goes out as an extra button";
    EXPECT_EQ(writes.back()[9], 0x0A) << "its entry points at the fire macro";
    EXPECT_FALSE(Writes(0x08).empty()) << "with its macro of the new delays";
    EXPECT_TRUE(Writes(0x04).empty()) << "no plain button is written for it";
    EXPECT_EQ(wnd->MousePages().lastRunOk, 1) << "the run counts as written";
    EXPECT_EQ(Mouse().profiles[0].extraButtons[0][0], 0x0A);
    EXPECT_EQ(Config()["mouseconfig"]["mouseadv"][0]["firevalue"].get<int>(), value);
}

// Each report-rate option sends the interval that its label names.
TEST_F(MousePagesWindowTest, EachReportRateOptionSendsTheRateOfItsLabel)
{
    StartOnButtonPage();
    const std::pair<int, uint8_t> rates[] = {{1000, 1}, {500, 2}, {250, 4}, {125, 8}};
    // The factory profile runs at 1000 Hz: the options are clicked from the first, so that each
    // click is a change.
    for (int n = 1; n <= 4; ++n) {
        const std::wstring name = L"btn_MouseAdv_UsbRate" + std::to_wstring(n);
        ASSERT_NE(Find(name), nullptr);
        const int hz = std::stoi(plenk::ToUtf8(Find(name)->GetText().str()));
        Click(name);
        ASSERT_TRUE(WaitMouseQuiet());
        const auto rate = std::find_if(std::begin(rates), std::end(rates), [&](auto r) { return r.first == hz; });
        ASSERT_NE(rate, std::end(rates)) << "label " << plenk::ToUtf8(Find(name)->GetText().str());
        EXPECT_EQ(Mouse().profiles[0].rate, rate->second) << hz << " Hz";
    }
}

// A file exported for another mouse is refused with the error box; the configuration stays.
TEST_F(MousePagesWindowTest, ImportOfAFileForAnotherMouseShowsTheErrorAndChangesNothing)
{
    StartOnButtonPage();
    const std::string before = plenktest::ReadText(ConfigFile());
    nlohmann::json other = nlohmann::json::parse(before);
    other["MouseName"] = nlohmann::json::array({79, 116, 104, 101, 114}); // "Other"
    other["mouseconfig"]["mouseadv"][0]["rateusbvalue"] = 0;
    const auto file = folder / "other.Mouse.Config";
    std::ofstream(file, std::ios::binary) << other.dump(4);
    SetFileDialogHandler([&](const FileDialogRequest&) { return CDuiString(plenk::FromUtf8(file.string())); });

    Click(L"btn_Mouse_More");
    ClickMenuItem(L"Import");
    EXPECT_EQ(ErrorBoxText(), L"The configuration file could not be imported.");
    EXPECT_EQ(plenktest::ReadText(ConfigFile()), before);
    EXPECT_TRUE(Writes(0x03).empty()) << "nothing is sent to the mouse";
}

// An export that cannot be written says so once its write has failed, and leaves what was on
// disk whole.
TEST_F(MousePagesWindowTest, AnExportThatCannotBeWrittenShowsTheErrorBox)
{
    StartOnButtonPage();
    std::ofstream(folder / "afile") << "a file, not a folder";
    std::ofstream(folder / "kept.Mouse.Config") << "the export of another day";
    struct Case {
        const char* what;
        std::filesystem::path file;
        bool failRename;   // the write fails at its rename, as on a full or lost disk
    } cases[] = {
        {"a folder that does not exist", folder / "no such folder" / "mine.Mouse.Config", false},
        {"a folder that is a file", folder / "afile" / "mine.Mouse.Config", false},
        {"a write that fails over a file kept", folder / "kept.Mouse.Config", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool existed = std::filesystem::exists(c.file);
        const std::string before = existed ? plenktest::ReadText(c.file) : std::string();
        SetFileDialogHandler([&](const FileDialogRequest&) { return CDuiString(plenk::FromUtf8(c.file.string())); });
        testfiles::WriterGate gate(false, c.failRename, "Mouse.Config");
        Click(L"btn_Mouse_More");
        ClickMenuItem(L"Export");
        EXPECT_EQ(ErrorBoxText(), L"The configuration could not be exported.");
        EXPECT_EQ(std::filesystem::exists(c.file), existed);
        if (existed) {
            EXPECT_EQ(plenktest::ReadText(c.file), before);
        }
        EXPECT_EQ(testfiles::CountFiles(folder, ".tmp."), 0);
        ClickIn(::FindWindowW(L"MsgWnd", nullptr), L"confirm_btn");
        EXPECT_TRUE(plenktest::PumpUntil([] { return ::FindWindowW(L"MsgWnd", nullptr) == nullptr; }, 20s));
        // The closed box hands the focus back to the window, as the window manager does; the
        // offscreen platform has none. A menu opened while no window of ours has the focus
        // closes at once.
        QWindow* handle = wnd->GetWidget()->window()->windowHandle();
        wnd->GetWidget()->activateWindow();
        ASSERT_TRUE(plenktest::PumpUntil([handle] { return QGuiApplication::focusWindow() == handle; }, 10s));
    }
}

// A path of more than 300 characters (Linux paths run to 4095 bytes): the export is written
// there and the import reads it back.
TEST_F(MousePagesWindowTest, ExportAndImportAtAPathOfMoreThanThreeHundredCharacters)
{
    StartOnButtonPage();
    std::filesystem::path deep = folder;
    while (deep.string().size() < 300)
        deep /= std::string(48, 'd');
    std::filesystem::create_directories(deep);
    const auto file = deep / "mine.Mouse.Config";
    ASSERT_GT(file.string().size(), 300u);
    SetFileDialogHandler([&](const FileDialogRequest&) { return CDuiString(plenk::FromUtf8(file.string())); });

    Click(L"btn_Mouse_More");
    ClickMenuItem(L"Export");
    ASSERT_TRUE(plenktest::PumpUntil([&] { return std::filesystem::exists(file); }, 30s)) << "the export is written";
    nlohmann::json exported = nlohmann::json::parse(plenktest::ReadText(file));
    EXPECT_EQ(exported["mouseconfig"], Config()["mouseconfig"]);

    // The file as changed on another machine comes back in with the import.
    nlohmann::json& rate = exported["mouseconfig"]["mouseadv"][0]["rateusbvalue"];
    const int changed = rate.get<int>() == 0 ? 1 : 0;
    rate = changed;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << exported.dump(4);
    Click(L"btn_Mouse_More");
    ClickMenuItem(L"Import");
    ASSERT_TRUE(WaitMouseQuiet());
    EXPECT_EQ(::FindWindowW(L"MsgWnd", nullptr), nullptr) << "no error box";
    EXPECT_EQ(Config()["mouseconfig"]["mouseadv"][0]["rateusbvalue"].get<int>(), changed);
}

// A stop signal (a logout, a service stop) while the export's file dialog is open: the dialog
// goes with the window and the program ends as main() runs it, as with any other window open.
TEST_F(MousePagesWindowTest, AStopSignalWithTheFileDialogOpenEndsTheProgram)
{
    SetFeatureIniValue("ResPath=", "ResPath=res/res_black");
    char program[] = "plenk";
    char* argv[] = {program, nullptr};
    state = std::make_unique<StartupState>();
    ASSERT_TRUE(PrepareStartup(1, argv, *state));

    using Clock = std::chrono::steady_clock;
    bool clicked = false;
    bool dialogShown = false;
    Clock::time_point signalled {};
    // The user, from the program's own loop: once the mouse page is up, More and Export.
    QTimer user;
    user.setInterval(50);
    QObject::connect(&user, &QTimer::timeout, [&] {
        const HWND main = ::FindWindowW(g_MainWndClassName, nullptr);
        auto* w = main ? dynamic_cast<CPlenkMainWnd*>(CWindowWnd::FromHandle(main)) : nullptr;
        if (clicked || !w || !::IsWindowVisible(main) || !w->StartupHasLibrary() || w->StatusQueryUnderWay() ||
            g_MouseOnline == 0)
            return;
        clicked = true;
        wnd = w;
        hwnd = main;
        Click(L"btn_Mouse_More");
        ClickMenuItem(L"Export");   // returns when the dialog is gone
        wnd = nullptr;
        hwnd = nullptr;
    });
    // The desktop's stop, once the dialog shows; a dialog still open long after it is closed.
    QTimer stop;
    stop.setInterval(50);
    QObject::connect(&stop, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            if (!dialogShown) {
                dialogShown = true;
                signalled = Clock::now();
                ::kill(::getpid(), SIGTERM);
            } else if (Clock::now() - signalled > 40s) {
                dialog->reject();
            }
        }
    });
    // A start that never gets as far ends the test too.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (const HWND main = ::FindWindowW(g_MainWndClassName, nullptr))
            ::PostMessageW(main, WM_CLOSE, 0, 0);
    });
    giveUp.start(90s);
    user.start();
    stop.start();
    const int code = RunMainWindow(*state);
    const Clock::time_point ended = Clock::now();
    user.stop();
    stop.stop();
    ASSERT_TRUE(dialogShown) << "the export's file dialog opened";
    EXPECT_EQ(code, 0);
    EXPECT_LT(ended - signalled, 20s) << "the program ended soon after the signal, without a click";
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QFileDialog*>(w) && w->isVisible()) << "no dialog is left on the screen";
    EXPECT_EQ(::FindWindowW(g_MainWndClassName, nullptr), nullptr);
}

// Functions chosen for other buttons leave the panel's lists: opened for a button, the panel
// highlights that button's own function only, in its own category.
TEST_F(MousePagesWindowTest, ThePanelHighlightsOnlyTheFunctionOfTheButtonBeingEdited)
{
    struct Choice {
        int button;
        const wchar_t* category;
        const wchar_t* item;
    };
    const Choice earlier[] = {
        {5, L"opt_MouseKey_Media", L"ItemValue36_Mute"},
        {6, L"opt_MouseKey_DPI", L"ItemValue12_DpiDown"},
        {7, L"opt_MouseKey_Mode", L"ItemValue24_Profile2"},
    };
    const wchar_t* const lists[] = {L"list_MouseKey_Mouse", L"list_MouseKey_ShortCut", L"list_MouseKey_Media",
                                    L"list_MouseKey_DPI",   L"list_MouseKey_Mode",     L"list_MouseKey_Led"};
    for (const std::string skin : {"res_black", "res_white"}) {
        SCOPED_TRACE(skin);
        StartOnButtonPage(skin);
        for (const Choice& c : earlier) {
            OpenButton(c.button);
            Click(c.category);
            Click(c.item);
            ASSERT_TRUE(WaitMouseQuiet());
            Click(L"btn_MouseKey_Cancel");
        }
        // Button 3 keeps its own function, a function of the mouse category.
        const int own = StoredCode(3);
        OpenButton(3);
        for (const wchar_t* name : lists) {
            auto* list = dynamic_cast<CListUI*>(Find(name));
            ASSERT_NE(list, nullptr) << plenk::ToUtf8(name);
            const int sel = list->GetCurSel();
            if (sel < 0)
                continue;
            const std::wstring item = list->GetItemAt(sel)->GetName().str();
            EXPECT_EQ(item.rfind(L"ItemValue" + std::to_wstring(own) + L"_", 0), 0u)
                << plenk::ToUtf8(name) << " highlights " << plenk::ToUtf8(item) << ", not the function of button 3";
        }
        for (const Choice& c : earlier) {
            Click(c.category);
            SaveShot("keypanel-only-own-" + skin + "-" + plenk::ToUtf8(c.category) + ".png");
            auto* item = dynamic_cast<CListLabelElementUI*>(Find(c.item));
            ASSERT_NE(item, nullptr);
            EXPECT_FALSE(item->IsSelected()) << plenk::ToUtf8(c.item) << " of another button stays highlighted";
        }
        Click(L"opt_MouseKey_Mouse");
        auto* mouseList = dynamic_cast<CListUI*>(Find(L"list_MouseKey_Mouse"));
        EXPECT_GE(mouseList->GetCurSel(), 0) << "the button's own function is highlighted";
        SaveShot("keypanel-only-own-" + skin + "-opt_MouseKey_Mouse.png");
        Click(L"btn_MouseKey_Cancel");
        Stop();
    }
}

// The configuration export proposes a name; one typed without an extension gets the exchange
// files' own, which the import's filter shows. The filter names the file type once, with its
// pattern.
TEST_F(MousePagesWindowTest, TheExportSavesAConfigFileThatTheImportShows)
{
    SetFileDialogHandler(nullptr);
    StartOnButtonPage();
    QStringList exportFilters, importFilters;
    QString proposed;
    WhenFileDialogShows([&](QFileDialog& dialog) {
        exportFilters = dialog.nameFilters();
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            proposed = name->text();
        TypeFileNameAndConfirm(dialog, QString::fromStdString((folder / "mine").string()));
    });
    Click(L"btn_Mouse_More");
    ClickMenuItem(L"Export");
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(".Mouse.Config"))) << proposed.toStdString();
    EXPECT_EQ(exportFilters, QStringList{QStringLiteral("Config File (*.Mouse.Config)")});
    EXPECT_TRUE(plenktest::PumpUntil([&] { return std::filesystem::exists(folder / "mine.Mouse.Config"); }, 20s));

    WhenFileDialogShows([&](QFileDialog& dialog) {
        importFilters = dialog.nameFilters();
        dialog.reject();
    });
    Click(L"btn_Mouse_More");
    ClickMenuItem(L"Import");
    EXPECT_EQ(importFilters, QStringList{QStringLiteral("Config File (*.Mouse.Config)")});
}

// What the user sees, in both skins: each category of the panel, the picture once the panel is
// closed again, and the lighting page with its current mode in the combo.
TEST_F(MousePagesWindowTest, ThePanelsCategoriesAndTheLightingPageAsShownInBothSkins)
{
    const wchar_t* const categories[] = {L"opt_MouseKey_Mouse", L"opt_MouseKey_ShortCut", L"opt_KBSet_Macro", L"opt_MouseKey_Media",
                                         L"opt_MouseKey_DPI",   L"opt_MouseKey_Mode",     L"opt_MouseKey_Led"};
    for (const std::string skin : {"res_black", "res_white"}) {
        SCOPED_TRACE(skin);
        StartOnButtonPage(skin);
        OpenButton(3);
        auto* tabs = dynamic_cast<CTabLayoutUI*>(Find(L"MouseKey_switch"));
        ASSERT_NE(tabs, nullptr);
        for (int k = 0; k < 7; ++k) {
            Click(categories[k]);
            EXPECT_EQ(tabs->GetCurSel(), k) << plenk::ToUtf8(categories[k]);
            SaveShot("keypanel-" + skin + "-" + std::to_string(k) + ".png");
        }
        Click(L"btn_MouseKey_Cancel");
        SaveShot("keys-" + skin + ".png");
        for (int n = 0; n < 13; ++n) {
            for (const std::wstring prefix : {L"btn_MouseKey_Mark", L"btn_MouseKey_Click"}) {
                auto* o = dynamic_cast<COptionUI*>(Find(prefix + std::to_wstring(n)));
                EXPECT_TRUE(!o || !o->IsSelected()) << "no button stays highlighted: " << plenk::ToUtf8(prefix) << n;
            }
        }

        Click(L"opt_MousePage_Light");
        auto* combo = dynamic_cast<CComboUI*>(Find(L"btn_MouseLed_LedMode"));
        ASSERT_NE(combo, nullptr);
        const int mode = Config()["mouseconfig"]["mouseled"][0][0]["curselmode"].get<int>();
        EXPECT_EQ(combo->GetCurSel(), mode) << "the combo shows the current mode";
        EXPECT_FALSE(combo->GetText().IsEmpty());
        SaveShot("lighting-" + skin + ".png");
        Stop();
    }
}

} // namespace
