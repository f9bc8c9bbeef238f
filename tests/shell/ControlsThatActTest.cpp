// Controls of the mouse pages on the program started as main() starts it, driven by clicks and
// keys: the desktop's mouse settings and on-screen keyboard, the colour window's boxes, the key
// field of the assignment panel, the keypad's key names and the single-colour choice of the
// lighting page. Each shows only where it acts, and shows what belongs to it.
#include "shell/ProgramStartWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "mouse/MouseConfigPage.h"

namespace {

using namespace std::chrono_literals;
using plenktest::ProgramStartWindow;

class ControlsThatActTest : public ProgramStartWindow {
protected:
    void SetUp() override
    {
        if (const char* path = std::getenv("PATH"))
            savedPath = path;
        if (const char* desktop = std::getenv("XDG_CURRENT_DESKTOP"))
            savedDesktop = desktop;
        ProgramStartWindow::SetUp();
    }
    void TearDown() override
    {
        ProgramStartWindow::TearDown();
        setenv("PATH", savedPath.c_str(), 1);
        if (savedDesktop.empty())
            unsetenv("XDG_CURRENT_DESKTOP");
        else
            setenv("XDG_CURRENT_DESKTOP", savedDesktop.c_str(), 1);
    }
    void StartOnline(const std::string& skin = "res_black")
    {
        Start(skin);
        ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s)) << "the mouse is found";
        ASSERT_TRUE(WaitMouseQuiet());
    }
    // A folder that stands for $PATH, holding tools that write their name and arguments to a
    // log when they run.
    std::filesystem::path Tools() const { return folder / "tools"; }
    std::filesystem::path ToolLog() const { return folder / "tools.log"; }
    void FakeTool(const std::string& name)
    {
        std::filesystem::create_directories(Tools());
        const auto file = Tools() / name;
        std::ofstream(file) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << ToolLog().string() << "'\n";
        ::chmod(file.c_str(), 0755);
    }
    // The lines the tools wrote, once as many as expected are there.
    std::vector<std::string> RanTools(size_t expected)
    {
        std::vector<std::string> lines;
        plenktest::PumpUntil(
            [&] {
                lines.clear();
                std::ifstream in(ToolLog());
                for (std::string line; std::getline(in, line);)
                    lines.push_back(line);
                return lines.size() >= expected;
            },
            10s);
        return lines;
    }
    bool Shown(const wchar_t* name)
    {
        CControlUI* c = Find(name);
        return c && c->IsVisible();
    }
    void OpenButton(int n)
    {
        Click(L"btn_MouseKey_Click" + std::to_wstring(n));
        ASSERT_TRUE(Find(L"ver_mousekeysel")->IsVisible()) << "the assignment panel opens";
    }
    // Types text into the edit that has the keyboard, key by key (with Return after it when
    // asked).
    static void Type(const QString& text, bool thenReturn = false)
    {
        QWidget* edit = QApplication::focusWidget();
        ASSERT_NE(edit, nullptr) << "the edit takes the keyboard";
        for (const QChar ch : text)
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent key(type, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
                QApplication::sendEvent(edit, &key);
            }
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            if (!thenReturn)
                break;
            QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(edit, &key);
        }
        ASSERT_TRUE(plenktest::PumpPosted());
    }

    std::string savedPath;
    std::string savedDesktop;
};

// Set.ini names no tool: the desktop's own are found on the PATH, those of the running desktop
// first, and started without a shell; with none there is no button; a set value wins.
TEST_F(ControlsThatActTest, MouseSettingsAndOnScreenKeyboardOpenTheDesktopsOwnTools)
{
    struct Case {
        const char* what;
        std::vector<std::string> tools;   // on the PATH
        const char* desktop;
        const char* mouseSetting;         // [Set] MouseSettingsCommand
        const char* keyboardSetting;      // [Set] OnScreenKeyboard
        const char* mouseRan;             // what the mouse settings button starts; null: no button
        const char* keyboardRan;
    };
    const Case cases[] = {
        {"nothing on the PATH", {}, "GNOME", "", "", nullptr, nullptr},
        {"the running desktop's tool first", {"gnome-control-center", "systemsettings", "florence", "onboard"}, "KDE", "", "",
         "systemsettings kcm_mouse", "onboard "},
        {"another desktop's tool when the own one is missing", {"xfce4-mouse-settings", "florence"}, "GNOME", "", "",
         "xfce4-mouse-settings ", "florence "},
        {"a set value wins", {"gnome-control-center", "onboard", "my-mouse", "my-keys"}, "GNOME", "my-mouse --pointer",
         "my-keys -a \"b c\"", "my-mouse --pointer", "my-keys -a b c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Tools());
        std::filesystem::create_directories(Tools());
        std::filesystem::remove(ToolLog());
        for (const std::string& tool : c.tools)
            FakeTool(tool);
        setenv("PATH", Tools().c_str(), 1);
        setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
        SetIniLine(folder / "res" / "Set.ini", "MouseSettingsCommand=", std::string("MouseSettingsCommand=") + c.mouseSetting);
        SetIniLine(folder / "res" / "Set.ini", "OnScreenKeyboard=", std::string("OnScreenKeyboard=") + c.keyboardSetting);
        StartOnline();

        size_t ran = 0;
        EXPECT_EQ(Shown(L"btn_MouseAdv_Sysproperties"), c.mouseRan != nullptr);
        if (c.mouseRan && Shown(L"btn_MouseAdv_Sysproperties")) {
            Click(L"btn_MouseAdv_Sysproperties");
            const auto lines = RanTools(++ran);
            ASSERT_EQ(lines.size(), ran);
            EXPECT_EQ(lines.back(), c.mouseRan);
        }
        OpenButton(3);
        Click(L"opt_KBSet_Macro");
        EXPECT_EQ(Shown(L"PopSoftKB"), c.keyboardRan != nullptr);
        if (c.keyboardRan && Shown(L"PopSoftKB")) {
            SaveShot(std::string("key-panel-with-keyboard-button.png"));
            Click(L"PopSoftKB");
            const auto lines = RanTools(++ran);
            ASSERT_EQ(lines.size(), ran);
            EXPECT_EQ(lines.back(), c.keyboardRan);
        }
        Stop();
        g_MouseOnline = 0;
    }
}

// The colour window's boxes follow one another: a typed hex value shows in red, green and blue,
// a typed channel in the hex box, and OK gives the mouse that colour.
TEST_F(ControlsThatActTest, TheColourWindowsBoxesFollowEachOther)
{
    for (const std::string skin : {"res_black", "res_white"}) {
        SCOPED_TRACE(skin);
        StartOnline(skin);
        Click(L"opt_MousePage_Light");
        ASSERT_TRUE(Shown(L"btn_MouseLed_ColVal0"));
        plenk::sim::DefaultWorld().mouse->ClearLog();
        std::map<std::string, std::wstring> seen;
        const bool opened = WhileModal(L"PopColorWnd", [&] { Click(L"btn_MouseLed_ColVal0"); }, [&](WindowImplBase& picker) {
            auto text = [&](const wchar_t* name) { return std::wstring(picker.GetPM().FindControl(name)->GetText().GetData()); };
            auto values = [&] { return text(L"colorHex") + L" " + text(L"colorR") + L"," + text(L"colorG") + L"," + text(L"colorB"); };
            // Each box follows while the other is typed into, and again once it is left.
            ClickIn(picker.GetHWND(), L"colorHex");
            Type(QStringLiteral("ff8000"));
            seen["hex typed"] = values();
            Type(QString(), true);
            seen["hex taken"] = values();
            ClickIn(picker.GetHWND(), L"colorG");
            Type(QStringLiteral("64"));
            seen["green typed"] = values();
            Type(QString(), true);
            seen["green taken"] = values();
            ClickIn(picker.GetHWND(), L"colorB");
            Type(QStringLiteral("1"));
            seen["blue typed"] = values();
            // "12" is a colour; the "G" after it is none and changes nothing
            ClickIn(picker.GetHWND(), L"colorHex");
            Type(QStringLiteral("12G"));
            seen["hex half typed"] = values();
            for (int i = 0; i < 3; ++i)
                for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent key(type, Qt::Key_Backspace, Qt::NoModifier);
                    QApplication::sendEvent(QApplication::focusWidget(), &key);
                }
            Type(QStringLiteral("ff4001"), true);
            seen["hex retyped"] = values();
            SaveWindowShot(picker, "colour-window-typed-" + skin + ".png");
            ClickIn(picker.GetHWND(), L"popok");
        });
        ASSERT_TRUE(opened);
        const std::pair<const char*, const wchar_t*> expected[] = {
            {"hex typed", L"ff8000 255,128,0"},   {"hex taken", L"FF8000 255,128,0"},
            {"green typed", L"FF4000 255,64,0"},   {"green taken", L"FF4000 255,64,0"},
            {"blue typed", L"FF4001 255,64,1"},    {"hex half typed", L"12G 0,0,18"},
            {"hex retyped", L"FF4001 255,64,1"},
        };
        for (const auto& [when, shown] : expected)
            EXPECT_EQ(seen[when], shown) << when;
        EXPECT_EQ(Find(L"btn_MouseLed_ColVal0")->GetBkColor(), 0xFFFF4001u);
        ASSERT_TRUE(WaitMouseQuiet());
        plenk::sim::MouseState mouse = Mouse();
        const auto& lighting = mouse.Active().lighting;
        const uint8_t grb[] = {0x40, 0xFF, 0x01}; // green, red, blue on the wire
        EXPECT_NE(std::search(lighting.begin(), lighting.end(), std::begin(grb), std::end(grb)), lighting.end())
            << "the mouse holds the colour";
        Stop();
        g_MouseOnline = 0;
    }
}

// The key field of the panel shows the key of the button opened: a button with a key shows
// its name, one without shows none, whatever was opened before. Keypad / is named by the
// layout's character.
TEST_F(ControlsThatActTest, TheKeyFieldShowsTheKeyOfTheButtonOpened)
{
    StartOnline();
    OpenButton(3);
    Click(L"opt_KBSet_Macro");
    Click(L"SetRecordKey");
    PressKey(Qt::Key_Slash, QStringLiteral("/"), 98 + 8); // evdev 98: keypad /
    EXPECT_EQ(Find(L"SetRecordKey")->GetText(), CDuiString(L"/"));
    Click(L"BtnRecordConfirm");
    ASSERT_TRUE(WaitMouseQuiet());
    EXPECT_EQ(Mouse().profiles[0].buttons[3], (std::array<uint8_t, 4>{0x02, 0x54, 0x00, 0x00})) << "keypad / on the mouse";
    Click(L"btn_MouseKey_Cancel");
    EXPECT_EQ(Find(L"btn_MouseKey_Click3")->GetText(), CDuiString(L"/"));

    OpenButton(4);
    Click(L"opt_KBSet_Macro");
    EXPECT_EQ(Find(L"SetRecordKey")->GetText(), CDuiString(L"")) << "button 4 has no key";
    SaveShot("key-field-of-a-button-without-key.png");
    Click(L"btn_MouseKey_Cancel");
    OpenButton(3);
    Click(L"opt_KBSet_Macro");
    EXPECT_EQ(Find(L"SetRecordKey")->GetText(), CDuiString(L"/"));
}

// "Colour in use" acts only in the model's single-colour modes: in every other mode the page
// does not show it, so no click can send the lighting again unchanged.
TEST_F(ControlsThatActTest, TheSingleColourChoiceShowsOnlyWhereItActs)
{
    StartOnline();
    Click(L"opt_MousePage_Light");
    auto* modes = dynamic_cast<CComboUI*>(Find(L"btn_MouseLed_LedMode"));
    ASSERT_NE(modes, nullptr);
    const MouseConfigRecord& rec = wnd->MousePages().record;
    int withColours = 0;
    for (int i = 0; i < modes->GetCount(); ++i) {
        if (!modes->GetItemAt(i)->IsVisible())
            continue;
        SCOPED_TRACE(i);
        if (modes->GetCurSel() != i)
            ChooseInCombo(L"btn_MouseLed_LedMode", i);
        const bool single = i == rec.singleColourModes[0] || i == rec.singleColourModes[1];
        withColours += Shown(L"btn_MouseLed_ColVal0") ? 1 : 0;
        EXPECT_EQ(Shown(L"MouseLed_SingleRow"), single && Shown(L"btn_MouseLed_ColVal0"));
        if (i == 2)
            SaveShot("lighting-breathing.png");
    }
    EXPECT_GT(withColours, 0) << "modes with colours were among those tried";
}

} // namespace
