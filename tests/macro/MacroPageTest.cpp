// The macro page in the main window: the library tree, the steps, loop mode and bindings of the
// selected macro, renaming, and keyboard recording through the window's own key path. Both skins
// are rendered to PNG.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "shell/ProgramStartWindow.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "dui/UIFileDialog.h"
#include "dui/UIKeyHook.h"
#include "macro/MacroJson.h"
#include "macro/MacroRecorder.h"
#include "macro/MacroStepPopup.h"
#include "platform/hid/HidBackend.h"
#include "platform/win/Clock.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"
#include "shell/Languages.h"
#include "shell/PlenkMainWnd.h"
#include "sim/SimWorld.h"
#include "macro/MacroLibraryFile.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace plenktest;
using nlohmann::json;

namespace {

using macrotest::kLibrary;

MacroRecord Macro(const wchar_t* guid, const wchar_t* name, std::initializer_list<std::pair<uint8_t, uint8_t>> steps,
                  uint8_t rptType, uint16_t count)
{
    MacroRecord m;
    m.MacroGuid = guid;
    m.MacroName = name;
    int i = 0;
    for (const auto& [code, action] : steps) {
        m.steps.macVal[i] = code;
        m.steps.macSta[i] = action;
        m.steps.macDly[i] = static_cast<uint32_t>(15 * (i + 1));
        ++i;
    }
    m.steps.num = static_cast<uint16_t>(i);
    m.steps.rptType = rptType;
    m.steps.macRpt = count;
    return m;
}

// Two groups of one name; the first group's first macro is bound to three mouse keys.
json TwoGroupLibrary()
{
    MacroGroupRecord a;
    a.GrpGuid = L"00000000-0000-4000-8000-00000000000A";
    a.GrpName = L"Games";
    MacroRecord bound = Macro(L"00000000-0000-4000-8000-0000000000A1", L"Burst", {{4, 1}, {4, 2}, {0, 0}, {241, 1}}, 2, 1);
    bound.BindKeysInfo[L"MouseA"] = {{L"MouseProfile1", L"Key 4"}, {L"MouseProfile2", L"Key 5"}};
    bound.BindKeysInfo[L"MouseB"] = {{L"MouseProfile3", L"Left"}};
    bound.BindKeys = 3;
    a.macros.push_back(bound);
    a.macros.push_back(Macro(L"00000000-0000-4000-8000-0000000000A2", L"Moves", {{246, 4}, {248, 9}}, 1, 1));
    MacroGroupRecord b;
    b.GrpGuid = L"00000000-0000-4000-8000-00000000000B";
    b.GrpName = L"Games";
    b.macros.push_back(Macro(L"00000000-0000-4000-8000-0000000000B1", L"Burst", {{5, 1}, {5, 2}}, 0, 7));
    json doc;
    for (size_t g = 0; g < 2; ++g) {
        const MacroGroupRecord& grp = g == 0 ? a : b;
        doc["MacroGrpInfo"][g]["GrpName"] = NameToJsonUnits(grp.GrpName);
        doc["MacroGrpInfo"][g]["GrpGuid"] = TextToJson(grp.GrpGuid);
        for (size_t m = 0; m < grp.macros.size(); ++m)
            doc["MacroGrpInfo"][g]["MacroInfo"][m] = MacroRecordToJson(grp.macros[m]);
    }
    doc["MacroGrpInfo"][0]["MacroInfo"][1]["macData"]["extVal"][0] = json::array({10, 3});
    return doc;
}

void ClickOnScreen(QWidget* w, CControlUI* c, Qt::MouseButton button = Qt::LeftButton)
{
    ASSERT_NE(c, nullptr);
    // A closed window hands the keyboard focus back to the window under it, as the window
    // manager does; the offscreen platform has none, so the click waits for it here. (Pop-ups
    // close when the focus stays with no window of theirs: a menu opened meanwhile would.)
    QWindow* handle = w->window()->windowHandle();
    if (QGuiApplication::focusWindow() != handle) {
        w->activateWindow();
        ASSERT_TRUE(PumpUntil([handle] { return QGuiApplication::focusWindow() == handle; }, 10s))
            << "the window has the focus";
    }
    const RECT r = c->GetPos();
    const QPointF at((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

// A key pressed and released on widget, as the window system delivers it.
void SendKey(QWidget* widget, int qtKey, const QString& text = QString(),
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(type, qtKey, modifiers, text);
        QCoreApplication::sendEvent(widget, &e);
    }
}

// Types text into an edit of the window host as a user does: a click gives it the keyboard,
// Ctrl+A selects what it holds and the keys replace that (an empty text: Backspace).
void TypeInto(QWidget* host, CControlUI* control, const std::wstring& text)
{
    auto* edit = dynamic_cast<CEditUI*>(control);
    ASSERT_NE(edit, nullptr);
    if (!edit->GetNativeEdit())
        ClickOnScreen(host, edit);
    QLineEdit* typing = edit->GetNativeEdit();
    ASSERT_NE(typing, nullptr) << "the edit takes the keyboard";
    SendKey(typing, Qt::Key_A, QString(), Qt::ControlModifier);
    if (text.empty())
        SendKey(typing, Qt::Key_Backspace);
    for (const wchar_t ch : text) {
        const QChar c(static_cast<char16_t>(ch));
        const int key = c == u' ' ? int(Qt::Key_Space)
            : c.isDigit()         ? int(Qt::Key_0) + c.digitValue()
                                  : int(c.toUpper().unicode());
        SendKey(typing, key, QString(c));
    }
}

struct Box {
    CDuiString title;
    CDuiString text;
};

class MacroPageTest : public ProgramStartWindow {
protected:
    void SetUp() override
    {
        ProgramStartWindow::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(plenk::WriteJsonFile((folder / kLibrary).wstring(), TwoGroupLibrary()));
    }
    void TearDown() override
    {
        boxWatch.reset();
        ProgramStartWindow::TearDown();
    }
    // The program started on the two-group library, its macro page shown with every group
    // unfolded. A second call starts the program again.
    void Open(const std::wstring& skin)
    {
        if (start)
            Restart(plenk::ToUtf8(skin));
        else
            Start(plenk::ToUtf8(skin), {}, /*waitQuiet=*/false);
        ASSERT_FALSE(HasFatalFailure());
        // The start-up synchronisation of the simulated mouse (the first run of the pages) ends
        // before the test acts.
        ASSERT_TRUE(PumpUntil(
            [&] { return wnd->MousePages().m_runsFinished.load() >= 1 && !wnd->MousePages().busy.IsBusy(); }, 20s))
            << "the start-up synchronisation ends";
        pageTexts = ReadIniSection(wnd->LanguageFile(), L"Macro");
        ASSERT_FALSE(pageTexts.empty()) << "the language file has the macro page's texts";
        WatchBoxes();
        ClickOn(L"btn_Mac");
        ASSERT_TRUE(PumpUntil([&] { return Find<CControlUI>(L"page_macro")->IsVisible(); }, 10s));
        for (int i = 0; i < tree()->GetCount(); ++i) {
            CTreeNodeUI* group = Node(i);
            if (group->GetTag() == 1 && group->IsHasChild() && !group->GetChildNode(0)->IsVisible()) {
                ClickOnScreen(wnd->GetWidget(), group->GetFolderButton());
                Settle();
                ASSERT_TRUE(group->GetChildNode(0)->IsVisible()) << "group " << i << " unfolds";
            }
        }
        // A click on a folder button selects its group; the first group is current, as at the start.
        SelectNode(0);
    }
    // The text of the macro page's key in the language in use.
    CDuiString Text(const wchar_t* key) const
    {
        for (const LanguageTextPair& pair : pageTexts)
            if (pair.key == key)
                return pair.text;
        ADD_FAILURE() << "no text " << plenk::ToUtf8(key);
        return {};
    }
    // Every message box the program shows is noted and confirmed with its OK button, as a user
    // reads and answers it (its loop runs inside the action that opened it).
    void WatchBoxes()
    {
        if (boxWatch)
            return;
        boxWatch = std::make_unique<QTimer>();
        boxWatch->setInterval(10);
        QObject::connect(boxWatch.get(), &QTimer::timeout, [this] {
            CMsgWnd* box = ShownBox();
            if (answering || !box || !box->GetWidget() || !box->GetWidget()->isVisible())
                return;
            CControlUI* ok = box->GetPM().FindControl(L"confirm_btn");
            if (!ok || !ok->IsVisible() || box->GetPM().IsUpdateNeeded())
                return; // not laid out yet
            answering = true;
            CControlUI* title = box->GetPM().FindControl(L"MessageTitle");
            CControlUI* text = box->GetPM().FindControl(L"MessageText");
            boxes.push_back({title ? title->GetText() : CDuiString(), text ? text->GetText() : CDuiString()});
            ClickOnScreen(box->GetWidget(), ok);
            answering = false;
        });
        boxWatch->start();
    }
    // What the last action queued is handled and the window is laid out again.
    void Settle()
    {
        EXPECT_TRUE(PumpPosted());
        EXPECT_TRUE(PumpUntil([&] { return !wnd->GetPM().IsUpdateNeeded(); }, 10s)) << "the window is laid out";
    }
    template <typename T>
    T* Find(const wchar_t* name)
    {
        return dynamic_cast<T*>(wnd->GetPM().FindControl(name));
    }
    const CMacroEditor& editor() { return wnd->MacroEditor(); }
    CTreeViewUI* tree() { return Find<CTreeViewUI>(L"tre_Macro_GroupDisplay"); }
    CListUI* steps() { return Find<CListUI>(L"list_Macro_KeyDisplay"); }
    CTreeNodeUI* Node(int index) { return dynamic_cast<CTreeNodeUI*>(tree()->GetItemAt(index)); }
    void SelectNode(int index) { SelectTreeNode(Node(index)); }
    void SelectTreeNode(CTreeNodeUI* node)
    {
        Reveal(node);
        ClickOnScreen(wnd->GetWidget(), node->GetItemButton());
        Settle();
        ASSERT_TRUE(node->IsSelected());
    }
    // Brings a node into the tree's view as a user does: its group unfolded (a click on the
    // folder button, which selects the group), then the wheel over the tree until it shows.
    void Reveal(CTreeNodeUI* node)
    {
        ASSERT_NE(node, nullptr);
        CTreeNodeUI* group = node->GetParentNode();
        if (group && !node->IsVisible()) {
            ClickOnScreen(wnd->GetWidget(), group->GetFolderButton());
            Settle();
        }
        ASSERT_TRUE(node->IsVisible()) << "the node's group unfolds";
        const RECT view = tree()->GetPos();
        for (int turns = 0; turns < 100; ++turns) {
            const RECT at = node->GetPos();
            if (at.top >= view.top && at.bottom <= view.bottom)
                return;
            const QPointF centre((view.left + view.right) / 2.0, (view.top + view.bottom) / 2.0);
            QWidget* w = wnd->GetWidget();
            QWheelEvent wheel(centre, w->mapToGlobal(centre), QPoint(), QPoint(0, at.top < view.top ? 120 : -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &wheel);
            Settle();
        }
        ADD_FAILURE() << "the wheel brings the node into the tree's view";
    }
    // A click on the shown control of that name in the main window.
    void ClickOn(const wchar_t* name)
    {
        CControlUI* c = Find<CControlUI>(name);
        ASSERT_NE(c, nullptr) << plenk::ToUtf8(name);
        ASSERT_TRUE(c->IsVisible()) << plenk::ToUtf8(name) << " is hidden";
        ClickOnScreen(wnd->GetWidget(), c);
        Settle();
    }
    // A key pressed and released where the keyboard goes now (the edit being typed into).
    void Key(int qtKey)
    {
        QWidget* target = QApplication::focusWidget();
        SendKey(target ? target : wnd->GetWidget(), qtKey);
        Settle();
    }
    void Type(const wchar_t* name, const std::wstring& text)
    {
        TypeInto(wnd->GetWidget(), Find<CControlUI>(name), text);
        Settle();
    }
    // What an edit shows: the line being typed while it has the keyboard, else its text.
    static CDuiString ShownText(CEditUI* edit)
    {
        QLineEdit* typing = edit->GetNativeEdit();
        return typing ? CDuiString(typing->text().toStdWString()) : edit->GetText();
    }
    // The menu window open now, or null.
    static WindowImplBase* OpenMenu()
    {
        for (HWND h = ::FindWindowExW(nullptr, nullptr, L"DuiMenuWnd", nullptr); h;
             h = ::FindWindowExW(nullptr, h, L"DuiMenuWnd", nullptr))
            if (::IsWindowVisible(h))
                return dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(h));
        return nullptr;
    }
    // Every menu closed earlier is gone: a menu's closing closes the other menus with it, so a
    // new one opens only after that.
    static void WaitMenusGone()
    {
        EXPECT_TRUE(PumpUntil([] { return ::FindWindowW(L"DuiMenuWnd", nullptr) == nullptr; }, 10s))
            << "the menus are gone";
    }
    // Waits for the menu and its layout, then clicks the control named item in it; false when no
    // menu or no such item is there.
    static bool ClickMenuItem(const wchar_t* item)
    {
        if (!PumpUntil([] { return OpenMenu() && !OpenMenu()->GetPM().IsUpdateNeeded(); }, 10s)) {
            std::string seen;
            for (HWND h = ::FindWindowExW(nullptr, nullptr, L"DuiMenuWnd", nullptr); h;
                 h = ::FindWindowExW(nullptr, h, L"DuiMenuWnd", nullptr)) {
                auto* m = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(h));
                seen += std::to_string(::IsWindowVisible(h)) + "/"
                    + std::to_string(m ? m->GetPM().IsUpdateNeeded() : -1) + " ";
            }
            ADD_FAILURE() << "no menu is open: " << seen;
            return false;
        }
        WindowImplBase* menu = OpenMenu();
        CControlUI* c = menu->GetPM().FindControl(item);
        if (!c)
            return false;
        ClickOnScreen(menu->GetWidget(), c);
        return true;
    }
    // A right click on a node of the tree opens its menu; item is clicked there.
    void TreeMenu(CTreeNodeUI* node, const wchar_t* item)
    {
        Reveal(node);
        Settle();
        WaitMenusGone();
        ClickOnScreen(wnd->GetWidget(), node, Qt::RightButton);
        ASSERT_TRUE(ClickMenuItem(item)) << plenk::ToUtf8(item);
        Settle();
        EXPECT_TRUE(PumpUntil([] { return OpenMenu() == nullptr; }, 10s)) << "the menu closes";
    }
    // The library file once the saves the page has made are written: it holds what the library
    // in memory holds.
    json File()
    {
        const fs::path path = folder / kLibrary;
        const std::string expected = plenk::SerializeJson(editor().store.document);
        EXPECT_TRUE(
            PumpUntil([&] { return fs::file_size(path) == expected.size() && ReadText(path) == expected; }, 20s))
            << "the library's saves reach its file";
        json doc;
        EXPECT_EQ(plenk::ReadJsonFile(path.wstring(), doc), plenk::JsonReadResult::Ok);
        return doc;
    }
    MacroStepData FileSteps(int g, int m)
    {
        MacroStepData d = EmptyMacroStepData();
        MacroStepDataFromJson(File().at("MacroGrpInfo").at(g).at("MacroInfo").at(m).at("macData"), d);
        return d;
    }
    CDuiString RowText(int row, const wchar_t* sub)
    {
        auto* c = steps() ? static_cast<CContainerUI*>(steps()->GetItemAt(row)->GetInterface(L"Container")) : nullptr;
        CControlUI* s = c ? c->FindSubControl(sub) : nullptr;
        return s ? s->GetText() : CDuiString(L"<none>");
    }

    std::vector<Box> boxes;
    std::vector<LanguageTextPair> pageTexts;
    std::unique_ptr<QTimer> boxWatch;
    bool answering = false;
};

} // namespace

TEST_F(MacroPageTest, TreeRowsLoopModeAndBindingsOfTheSelectedMacro)
{
    Open(L"res_black");
    // Flat order: group A, its two macros, group B, its macro.
    ASSERT_EQ(tree()->GetCount(), 5);
    const wchar_t* texts[] = {L"Games", L"Burst", L"Moves", L"Games", L"Burst"};
    const int tags[] = {1, 2, 2, 1, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Node(i)->GetItemText(), texts[i]) << i;
        EXPECT_EQ(static_cast<int>(Node(i)->GetTag()), tags[i]) << i;
    }

    SelectNode(1);
    EXPECT_EQ(editor().currentGroup, 0);
    EXPECT_EQ(editor().currentMacro, 0);
    ASSERT_EQ(steps()->GetCount(), 4);
    const wchar_t* keys[] = {L"A", L"A", L"[Delay]", L"Left Click"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(RowText(i, L"key"), keys[i]) << i;
        EXPECT_EQ(RowText(i, L"delay"), CDuiString::Formatted(L"%d ms", 15 * (i + 1))) << i;
    }
    EXPECT_TRUE(Find<COptionUI>(L"opt_Macro_CycleUntilClick")->IsSelected());
    EXPECT_FALSE(Find<CControlUI>(L"Edit_Macro_Time")->IsEnabled());
    EXPECT_TRUE(Find<CControlUI>(L"label_bindkeys")->IsVisible());
    EXPECT_EQ(Find<CControlUI>(L"label_bindkeys_num")->GetText(), L"3");
    auto* bindings = Find<CContainerUI>(L"VLayout_BindKeys");
    ASSERT_EQ(bindings->GetCount(), 3);
    // The profiles are named in the language in use.
    const CDuiString expected[3][3] = {{L"MouseA", Text(L"Profile1"), L"Key 4"},
                                       {L"MouseA", Text(L"Profile2"), L"Key 5"},
                                       {L"MouseB", Text(L"Profile3"), L"Left"}};
    for (int i = 0; i < 3; ++i) {
        auto* row = static_cast<CContainerUI*>(bindings->GetItemAt(i)->GetInterface(L"Container"));
        EXPECT_EQ(row->FindSubControl(L"DeviceName")->GetText(), expected[i][0]) << i;
        EXPECT_EQ(row->FindSubControl(L"DeviceConfig")->GetText(), expected[i][1]) << i;
        EXPECT_EQ(row->FindSubControl(L"DeviceKey")->GetText(), expected[i][2]) << i;
    }

    // The second macro: a move and a DPI step, repeat until release, no bindings.
    SelectNode(2);
    ASSERT_EQ(steps()->GetCount(), 2);
    EXPECT_EQ(RowText(0, L"key"), L"[←]:10,[↓]:3");
    EXPECT_EQ(RowText(1, L"key"), L"[DPI]:800 ");
    EXPECT_TRUE(Find<COptionUI>(L"opt_Macro_CycleUntilRelease")->IsSelected());
    EXPECT_FALSE(Find<CControlUI>(L"label_bindkeys")->IsVisible());
    EXPECT_FALSE(Find<CControlUI>(L"VLayout_BindKeys_Info")->IsVisible());

    // A group node empties the list and hides the loop options.
    SelectNode(3);
    EXPECT_EQ(editor().currentGroup, 1);
    EXPECT_EQ(editor().currentMacro, -1);
    EXPECT_EQ(steps()->GetCount(), 0);
    EXPECT_FALSE(Find<CControlUI>(L"opt_Macro_CycleTimes")->IsVisible());
    EXPECT_EQ(Find<CControlUI>(L"Edit_Macro_Time")->GetText(), L"1");
}

TEST_F(MacroPageTest, EditsOfTheSecondOfTwoAlikeGroupsReachItsOwnEntryInTheFile)
{
    Open(L"res_black");
    SelectNode(4);   // group B's "Burst", named like group A's
    EXPECT_EQ(editor().currentGroup, 1);
    EXPECT_EQ(editor().currentMacro, 0);
    ASSERT_EQ(steps()->GetCount(), 2);
    EXPECT_EQ(RowText(0, L"key"), L"B");
    EXPECT_TRUE(Find<COptionUI>(L"opt_Macro_CycleTimes")->IsSelected());
    EXPECT_EQ(Find<CControlUI>(L"Edit_Macro_Time")->GetText(), L"7");

    // Loop options by click; the file follows after each, group A's macro does not move.
    struct OptionCase {
        const wchar_t* option;
        int mode;
    };
    for (const OptionCase c : {OptionCase{L"opt_Macro_CycleUntilRelease", 1}, OptionCase{L"opt_Macro_CycleUntilClick", 2}}) {
        ClickOn(c.option);
        EXPECT_EQ(FileSteps(1, 0).rptType & 3, c.mode) << plenk::ToUtf8(c.option);
        EXPECT_EQ(FileSteps(1, 0).macRpt, 7) << "the count of the count mode is kept";
        EXPECT_EQ(FileSteps(0, 0).rptType & 3, 2);
        EXPECT_FALSE(Find<CControlUI>(L"Edit_Macro_Time")->IsEnabled());
    }
    ClickOn(L"opt_Macro_CycleTimes");
    EXPECT_TRUE(Find<CControlUI>(L"Edit_Macro_Time")->IsEnabled());
    EXPECT_EQ(Find<CControlUI>(L"Edit_Macro_Time")->GetText(), L"7") << "the count comes back";
    EXPECT_EQ(FileSteps(1, 0).rptType & 3, 0);
    EXPECT_EQ(FileSteps(1, 0).macRpt, 7);

    // The loop count: typed text is normalised as it is typed (an empty edit or 0 stays while
    // the user types), Enter takes and stores it.
    struct CountCase {
        const wchar_t* typed;
        const wchar_t* shown;
        const wchar_t* taken;
        uint16_t stored;
    };
    const CountCase counts[] = {
        {L"007", L"7", L"7", 7},
        {L"70000", L"65535", L"65535", 65535},
        {L"0", L"0", L"1", 1},
        {L"", L"", L"1", 1},
        {L"99999", L"65535", L"65535", 65535},
        {L"123456789012345678901234567890", L"12345", L"12345", 12345}, // the edit takes five digits
        {L"12ab", L"12", L"12", 12},
    };
    auto* edit = Find<CEditUI>(L"Edit_Macro_Time");
    for (const CountCase& c : counts) {
        Type(L"Edit_Macro_Time", c.typed);
        EXPECT_EQ(ShownText(edit), c.shown) << plenk::ToUtf8(c.typed);
        Key(Qt::Key_Return);
        EXPECT_EQ(ShownText(edit), c.taken) << plenk::ToUtf8(c.typed);
        EXPECT_EQ(FileSteps(1, 0).macRpt, c.stored) << plenk::ToUtf8(c.typed);
        EXPECT_EQ(FileSteps(0, 0).macRpt, 1) << "group A's macro keeps its count";
    }
}

TEST_F(MacroPageTest, RenameActsOnTheNodeBeingRenamed)
{
    Open(L"res_black");
    SelectNode(1); // group A's first macro is current
    auto* edit = Find<CEditUI>(L"EditGrpNodeAll");
    struct Case {
        const char* name;
        int node;
        const wchar_t* command; // the item of the node's menu
        const wchar_t* typed;
        const wchar_t* shown;
        int group, macro;   // where the file must hold the name (macro -1: a group name)
    };
    const Case cases[] = {
        {"second group, not the current one", 3, L"group_rename", L"  Arcade ", L"Arcade", 1, -1},
        {"first group to a name in use", 0, L"group_rename", L"Arcade", L"Arcade0", 0, -1},
        {"blanks keep the old name", 0, L"group_rename", L"   ", L"Arcade0", 0, -1},
        {"macro of the second group", 4, L"marco_rename", L"Single", L"Single", 1, 0},
        {"macro of the first group", 2, L"marco_rename", L"Moves", L"Moves", 0, 1},
    };
    for (const Case& c : cases) {
        TreeMenu(Node(c.node), c.command);
        ASSERT_TRUE(PumpUntil([&] { return edit->IsEnabled(); }, 10s)) << c.name;
        Type(L"EditGrpNodeAll", c.typed);
        Key(Qt::Key_Return);
        EXPECT_FALSE(edit->IsEnabled()) << c.name;
        EXPECT_EQ(Node(c.node)->GetItemText(), c.shown) << c.name;
        const json file = File().at("MacroGrpInfo").at(c.group);
        const json& units = c.macro < 0 ? file.at("GrpName") : file.at("MacroInfo").at(c.macro).at("MacroName");
        EXPECT_EQ(NameFromJsonUnits(units), c.shown) << c.name;
    }
    // No macro took another's steps through the renames.
    EXPECT_EQ(editor().store.currentMacro.MacroName, L"Moves");
    EXPECT_EQ(FileSteps(0, 0).num, 4);
    EXPECT_EQ(FileSteps(0, 1).num, 2);
    EXPECT_EQ(FileSteps(1, 0).num, 2);
}

namespace {

// One key event for the window: a Qt key, press or release, auto-repeat, the XKB key code
// (0: none), and the time that passes before it.
struct KeyEvent {
    int qtKey;
    bool press;
    bool autoRepeat = false;
    quint32 xkbCode = 0;
    int afterMs = 0;
};

struct RecordedStep {
    uint8_t usage;
    uint8_t action;
    uint32_t delay;
};

} // namespace

TEST_F(MacroPageTest, RecordingThroughTheWindowsKeyPath)
{
    plenk::FakeClock clock;
    plenk::ScopedClock scoped(clock);
    Open(L"res_black");
    SelectNode(4);
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        std::vector<RecordedStep> steps;
    };
    const Case cases[] = {
        {"a held key is one press",
         {{Qt::Key_A, true}, {Qt::Key_A, false, true}, {Qt::Key_A, true, true}, {Qt::Key_A, false, true},
          {Qt::Key_A, true, true}, {Qt::Key_A, false}},
         {{4, 1, 0}, {4, 2, 20}}},
        {"down, up, down is three steps",
         {{Qt::Key_A, true}, {Qt::Key_A, false, false, 0, 5}, {Qt::Key_A, true, false, 0, 7}},
         {{4, 1, 5}, {4, 2, 7}, {4, 1, 20}}},
        {"a key held before the start is not released",
         {{Qt::Key_B, false}, {Qt::Key_C, true}, {Qt::Key_C, false, false, 0, 30}},
         {{6, 1, 30}, {6, 2, 20}}},
        {"gaps of 20 ms and two minutes",
         {{Qt::Key_D, true}, {Qt::Key_D, false, false, 0, 20}, {Qt::Key_E, true, false, 0, 120000}},
         {{7, 1, 20}, {7, 2, 50000}, {8, 1, 20}}},
        {"Tab is usage 43", {{Qt::Key_Tab, true}, {Qt::Key_Tab, false, false, 0, 40}}, {{43, 1, 40}, {43, 2, 20}}},
        {"Right Ctrl is usage 228",
         {{Qt::Key_Control, true, false, 105}, {Qt::Key_Control, false, false, 105, 10}},
         {{228, 1, 10}, {228, 2, 20}}},
        {"Left Ctrl is usage 224",
         {{Qt::Key_Control, true, false, 37}, {Qt::Key_Control, false, false, 37, 10}},
         {{224, 1, 10}, {224, 2, 20}}},
    };
    QWidget* w = wnd->GetWidget();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClickOn(L"btn_Macro_Record");
        ASSERT_TRUE(editor().IsRecording());
        ASSERT_TRUE(Find<COptionUI>(L"btn_Macro_Record")->IsSelected());
        for (const KeyEvent& k : c.keys) {
            clock.Advance(static_cast<uint64_t>(k.afterMs));
            QKeyEvent e(k.press ? QEvent::KeyPress : QEvent::KeyRelease, k.qtKey, Qt::NoModifier, k.xkbCode, 0, 0,
                        QString(), k.autoRepeat);
            QCoreApplication::sendEvent(w, &e);
        }
        Settle();
        EXPECT_EQ(steps()->GetCount(), static_cast<int>(c.steps.size())) << "one row per step while recording";
        ClickOn(L"btn_Macro_Record");
        EXPECT_FALSE(editor().IsRecording());
        EXPECT_FALSE(Find<COptionUI>(L"btn_Macro_Record")->IsSelected());
        const MacroStepData file = FileSteps(1, 0);
        ASSERT_EQ(file.num, c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(file.macVal[i], c.steps[i].usage) << "step " << i;
            EXPECT_EQ(file.macSta[i], c.steps[i].action) << "step " << i;
            EXPECT_EQ(file.macDly[i], c.steps[i].delay) << "step " << i;
        }
        EXPECT_EQ(file.macRpt, 1);
        EXPECT_EQ(steps()->GetCount(), static_cast<int>(c.steps.size()));
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MacroPageTest, OverStopsTheRecordingKeepsTheStepsAndWarns)
{
    plenk::FakeClock clock;
    plenk::ScopedClock scoped(clock);
    Open(L"res_white");
    SelectNode(1);
    ClickOn(L"btn_Macro_Record");
    ASSERT_TRUE(editor().IsRecording());
    QWidget* w = wnd->GetWidget();
    // Short steps pack to 2 bytes: 248 of them are 500 bytes, the 249th before a new event is 502.
    int sent = 0;
    while (editor().IsRecording() && sent < 400) {
        QKeyEvent e(sent % 2 == 0 ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_F, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
        ++sent;
    }
    EXPECT_EQ(sent, 250);
    Settle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, Text(L"Tip"));
    EXPECT_EQ(boxes[0].text, Text(L"RecordWarn"));
    EXPECT_FALSE(Find<COptionUI>(L"btn_Macro_Record")->IsSelected());
    const MacroStepData file = FileSteps(0, 0);
    EXPECT_EQ(file.num, 250) << "the step that tipped the size is kept";
    EXPECT_EQ(file.macVal[249], 9);
    // Keys after the end reach no recorder.
    QKeyEvent late(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &late);
    EXPECT_EQ(editor().store.currentMacro.steps.num, 250);
}

TEST_F(MacroPageTest, EveryEndOfARecordingReleasesTheGrabAndWithoutAMacroNothingStarts)
{
    Open(L"res_black");
    SelectNode(3);   // a group
    ClickOn(L"btn_Macro_Record");
    EXPECT_FALSE(editor().IsRecording());
    EXPECT_FALSE(Find<COptionUI>(L"btn_Macro_Record")->IsSelected());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(L"SelMacro"));

    SelectNode(2);
    // A click elsewhere on the window is refused while recording, so the user cannot leave the
    // page; the mouse going away leaves it for the program. Each path records a key of its own
    // (a key pressed again right after the same key is not taken twice).
    struct EndPath {
        const char* name;
        int key;
        std::function<void()> end;
    };
    const EndPath paths[] = {
        {"the window loses the focus", Qt::Key_H, [&] { ::SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0); }},
        {"the window hides", Qt::Key_J, [&] { ::SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0); }},
        {"the mouse goes away", Qt::Key_K, [&] { plenk::sim::DefaultWorld().mouse->Unplug(plenk::sim::Face::Cable); }},
    };
    for (const EndPath& path : paths) {
        SCOPED_TRACE(path.name);
        ClickOn(L"btn_Macro_Record");
        ASSERT_TRUE(editor().IsRecording());
        EXPECT_EQ(QWidget::keyboardGrabber(), wnd->GetWidget());
        QKeyEvent e(QEvent::KeyPress, path.key, Qt::NoModifier);
        QCoreApplication::sendEvent(wnd->GetWidget(), &e);
        path.end();
        EXPECT_TRUE(PumpUntil([&] { return !editor().IsRecording(); }, 20s));
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
        EXPECT_FALSE(Find<COptionUI>(L"btn_Macro_Record")->IsSelected());
        EXPECT_EQ(FileSteps(0, 1).num, 1) << "the steps so far are kept";
        EXPECT_EQ(FileSteps(0, 1).rptType & 3, 1) << "the loop mode of the start is kept";
        // Keys after the end reach no recorder.
        QKeyEvent late(QEvent::KeyRelease, path.key, Qt::NoModifier);
        QCoreApplication::sendEvent(wnd->GetWidget(), &late);
        EXPECT_EQ(editor().store.currentMacro.steps.num, 1);
    }
}

TEST_F(MacroPageTest, BothSkinsRenderTheMacroPage)
{
    const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
    const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
    for (const wchar_t* skin : {L"res_black", L"res_white"}) {
        Open(skin);
        SelectNode(1);
        for (const wchar_t* name : {L"tre_Macro_GroupDisplay", L"list_Macro_KeyDisplay", L"opt_Macro_CycleUntilRelease",
                                    L"opt_Macro_CycleUntilClick", L"opt_Macro_CycleTimes", L"Edit_Macro_Time",
                                    L"label_bindkeys", L"label_bindkeys_num", L"VLayout_BindKeys", L"VLayout_BindKeys_Info",
                                    L"EditGrpNodeAll", L"btn_Macro_Record", L"btn_Macro_Temp"})
            EXPECT_NE(Find<CControlUI>(name), nullptr) << plenk::ToUtf8(name);
        QImage img = wnd->GetWidget()->grab().toImage();
        EXPECT_TRUE(img.save(QString::fromStdString((out / ("macropage_" + plenk::ToUtf8(skin) + ".png")).string())));
        EXPECT_TRUE(boxes.empty()) << "the layout file was found";
    }
}

namespace {

// Runs action on the step popup once it is open (it runs modally inside a later pump). A popup
// that never shows fails the test; one that shows without its action closes after a while, so
// that its loop ends.
void WhenStepPopupOpens(std::function<void(CPopMacroSetWnd&)> action)
{
    auto* timer = new QTimer();
    timer->setInterval(5);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    QObject::connect(timer, &QTimer::timeout, [timer, action, deadline]() {
        HWND h = ::FindWindowW(L"CPopMacroSetWnd", nullptr);
        auto* popup = h ? dynamic_cast<CPopMacroSetWnd*>(CWindowWnd::FromHandle(h)) : nullptr;
        if (!popup || !popup->GetWidget() || !popup->GetWidget()->isVisible()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the step popup opens";
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        popup->GetPM().NeedUpdate();
        popup->GetPM().UpdateLayout();
        action(*popup);
    });
    timer->start();
}

} // namespace

class MacroCommandsTest : public MacroPageTest {
protected:
    void OpenPage(const wchar_t* skin) { Open(skin); }
    // item of the menu of the tree node target, or (no target) of the insert menu under its
    // button.
    void Menu(const wchar_t* item, CTreeNodeUI* target = nullptr)
    {
        if (target) {
            TreeMenu(target, item);
            return;
        }
        WaitMenusGone();
        ClickOnScreen(wnd->GetWidget(), Find<CControlUI>(L"btn_Macro_InsertKey"));
        ASSERT_TRUE(ClickMenuItem(item)) << plenk::ToUtf8(item);
        Settle();
        EXPECT_TRUE(PumpUntil([] { return OpenMenu() == nullptr; }, 10s)) << "the menu closes";
    }
    CTreeNodeUI* NodeOf(int g, int m)
    {
        auto& groups = editor().store.groups;
        for (int i = 0; i < tree()->GetCount(); ++i) {
            CTreeNodeUI* n = Node(i);
            const CDuiString guid = m < 0 ? groups[size_t(g)].GrpGuid : groups[size_t(g)].macros[size_t(m)].MacroGuid;
            if (n->GetUserData() == guid && static_cast<int>(n->GetTag()) == (m < 0 ? 1 : 2))
                return n;
        }
        return nullptr;
    }
    // A click on the row's own area, left of the texts it shows.
    void SelectStep(int row)
    {
        ASSERT_LT(row, steps()->GetCount());
        const RECT r = steps()->GetItemAt(row)->GetPos();
        CControlUI spot;
        spot.SetPos(RECT{r.left + 1, r.top + 2, r.left + 4, r.bottom - 2}, false);
        ClickOnScreen(wnd->GetWidget(), &spot);
        Settle();
        ASSERT_EQ(steps()->GetCurSel(), row);
    }
    // The macro of node shown afresh (another node first): no row of it is selected.
    void ShowAfresh(CTreeNodeUI* other, CTreeNodeUI* node)
    {
        SelectTreeNode(other);
        SelectTreeNode(node);
        ASSERT_EQ(steps()->GetCurSel(), -1);
    }
    // The library file loads whole: every group of memory is in it.
    void ExpectFileReloads()
    {
        CMacroStore again;
        again.SetRootFolder(plenk::FromUtf8(folder.string()));
        again.Load();
        ASSERT_EQ(again.groups.size(), editor().store.groups.size());
        for (size_t g = 0; g < again.groups.size(); ++g) {
            EXPECT_EQ(again.groups[g].GrpGuid, editor().store.groups[g].GrpGuid);
            EXPECT_EQ(again.groups[g].macros.size(), editor().store.groups[g].macros.size());
        }
    }
};

TEST_F(MacroCommandsTest, AddInsertChangeAndDeleteThroughTheWindow)
{
    OpenPage(L"res_black");
    // A group with a macro, after the current group (the first).
    ClickOn(L"opt_Macro_AddMacGroup");
    ASSERT_EQ(File().at("MacroGrpInfo").size(), 3u);
    json added = File().at("MacroGrpInfo").at(1);
    EXPECT_EQ(NameFromJsonUnits(added.at("GrpName")), Text(L"New Group"));
    ASSERT_EQ(added.at("MacroInfo").size(), 1u);
    EXPECT_EQ(NameFromJsonUnits(added.at("MacroInfo").at(0).at("MacroName")), Text(L"New Macro"));
    EXPECT_EQ(editor().currentGroup, 1);
    EXPECT_EQ(editor().currentMacro, 0);
    EXPECT_EQ(FileSteps(1, 0).rptType & 3, 0);
    EXPECT_EQ(FileSteps(1, 0).macRpt, 1);
    // A second macro lands after the selected one and is selected.
    ClickOn(L"opt_Macro_AddNewMac");
    EXPECT_EQ(NameFromJsonUnits(File().at("MacroGrpInfo").at(1).at("MacroInfo").at(1).at("MacroName")),
              Text(L"New Macro") + L"0");
    EXPECT_EQ(editor().currentMacro, 1);
    ASSERT_NE(NodeOf(1, 1), nullptr);
    EXPECT_TRUE(NodeOf(1, 1)->IsSelected());

    // Insert a key after row 3 of "Burst" through the insert menu and the step popup.
    SelectTreeNode(NodeOf(0, 0));
    ASSERT_EQ(steps()->GetCount(), 4);
    SelectStep(3);
    bool popupSeen = false;
    WhenStepPopupOpens([&](CPopMacroSetWnd& popup) {
        popupSeen = true;
        EXPECT_EQ(popup.GetPM().FindControl(L"lab_Motify_Title")->GetText(), L"Insert step") << "the language's text, not its key";
        EXPECT_TRUE(popup.GetPM().FindControl(L"chk_Modify_KeyboardValue")->IsVisible());
        ClickOnScreen(popup.GetWidget(), popup.GetPM().FindControl(L"chk_Modify_KeyboardValue"));
        EXPECT_TRUE(popup.IsCapturing());
        // Right Ctrl through the capture hook.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, 105, 0, 0);
        QCoreApplication::sendEvent(popup.GetWidget(), &press);
        EXPECT_TRUE(PumpUntil([&] { return popup.Step().code == 228; }, 10s)) << "the capture took Right Ctrl";
        auto* delay = dynamic_cast<CEditUI*>(popup.GetPM().FindControl(L"edit_Motify_Delay"));
        TypeInto(popup.GetWidget(), delay, L"60000");
        EXPECT_EQ(ShownText(delay), L"50000");
        ClickOnScreen(popup.GetWidget(), popup.GetPM().FindControl(L"btn_Motify_Apply"));
        EXPECT_FALSE(popup.IsCapturing());
    });
    Menu(L"menu_Macro_InsertKB");
    EXPECT_TRUE(popupSeen);
    EXPECT_EQ(editor().store.popupHook, nullptr) << "the capture ended with the popup";
    MacroStepData d = FileSteps(0, 0);
    ASSERT_EQ(d.num, 5);
    EXPECT_EQ(d.macVal[4], 228);
    EXPECT_EQ(d.macSta[4], 1);
    EXPECT_EQ(d.macDly[4], 50000u);
    EXPECT_EQ(d.macVal[3], 241) << "the steps before keep their places";
    EXPECT_EQ(steps()->GetCurSel(), 4);
    EXPECT_EQ(steps()->GetCount(), 5);

    // Change the move step of "Moves" to right 120, up 35.
    SelectTreeNode(NodeOf(0, 1));
    ASSERT_EQ(steps()->GetCount(), 2);
    WhenStepPopupOpens([&](CPopMacroSetWnd& popup) {
        EXPECT_EQ(popup.GetPM().FindControl(L"lab_Motify_Title")->GetText(), L"Edit step") << "the language's text, not its key";
        EXPECT_TRUE(popup.GetPM().FindControl(L"Layout_Motify_XYValue")->IsVisible());
        EXPECT_EQ(popup.GetPM().FindControl(L"edit_Motify_Xvalue")->GetText(), L"10");
        dynamic_cast<CComboUI*>(popup.GetPM().FindControl(L"btn_Motify_XYType"))->SelectItem(2);
        auto* x = dynamic_cast<CEditUI*>(popup.GetPM().FindControl(L"edit_Motify_Xvalue"));
        TypeInto(popup.GetWidget(), x, L"0120");
        EXPECT_EQ(ShownText(x), L"120");
        TypeInto(popup.GetWidget(), popup.GetPM().FindControl(L"edit_Motify_Yvalue"), L"35");
        ClickOnScreen(popup.GetWidget(), popup.GetPM().FindControl(L"btn_Motify_Apply"));
    });
    auto* row = static_cast<CContainerUI*>(steps()->GetItemAt(0)->GetInterface(L"Container"));
    ClickOnScreen(wnd->GetWidget(), row->FindSubControl(L"modify"));
    Settle();
    d = FileSteps(0, 1);
    EXPECT_EQ(d.macVal[0], 246);
    EXPECT_EQ(d.macSta[0], 5);
    EXPECT_EQ(d.extVal[0][0], 120);
    EXPECT_EQ(d.extVal[0][1], 35);
    EXPECT_EQ(d.numXY, editor().store.groups[0].macros[1].steps.numXY);
    EXPECT_EQ(RowText(0, L"key"), L"[→]:120,[↑]:35");

    // Delete the last row: the row above is selected.
    SelectStep(1);
    ClickOn(L"btn_Macro_Delete");
    EXPECT_EQ(FileSteps(0, 1).num, 1);
    EXPECT_EQ(steps()->GetCount(), 1);
    EXPECT_EQ(steps()->GetCurSel(), 0);
    // Nothing selected: the step commands say so and change nothing.
    ShowAfresh(NodeOf(0, 0), NodeOf(0, 1));
    boxes.clear();
    ClickOn(L"btn_Macro_Delete");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(L"SelOne"));
    EXPECT_EQ(FileSteps(0, 1).num, 1);
    ExpectFileReloads();
}

TEST_F(MacroCommandsTest, DeleteSequencesLeaveNoStaleIndexes)
{
    OpenPage(L"res_black");
    // The last macro of the last group while another macro is shown, then that group, then
    // the bound macro of the first group (confirmed), then an add and an insert.
    SelectTreeNode(NodeOf(0, 1));
    Menu(L"marco_delete", NodeOf(1, 0));
    EXPECT_EQ(File().at("MacroGrpInfo").at(1).at("MacroInfo").size(), 0u);
    EXPECT_EQ(editor().currentGroup, 1);
    EXPECT_EQ(editor().currentMacro, -1);
    Menu(L"GroupDelete", NodeOf(1, -1));
    EXPECT_EQ(File().at("MacroGrpInfo").size(), 1u);
    EXPECT_EQ(editor().currentGroup, 0);
    EXPECT_EQ(editor().currentMacro, -1);
    Menu(L"marco_delete", NodeOf(0, 0));
    ASSERT_EQ(boxes.size(), 1u) << "a bound macro is confirmed first";
    EXPECT_EQ(boxes[0].text, Text(L"DelMacro"));
    EXPECT_EQ(editor().boundMacroChanged, 1);
    ASSERT_EQ(File().at("MacroGrpInfo").at(0).at("MacroInfo").size(), 1u);
    EXPECT_EQ(editor().currentMacro, 0) << "the macro below takes the place";
    EXPECT_EQ(editor().store.currentMacro.MacroName, L"Moves");
    // The insert goes into the macro that is shown.
    WhenStepPopupOpens([](CPopMacroSetWnd& popup) {
        ClickOnScreen(popup.GetWidget(), popup.GetPM().FindControl(L"btn_Motify_Apply"));
    });
    Menu(L"menu_Macro_InsertMouse");
    EXPECT_EQ(FileSteps(0, 0).num, 3);
    EXPECT_EQ(FileSteps(0, 0).macVal[0], 241);
    // The last group goes: the tree is empty and nothing is current; an insert asks for a macro.
    Menu(L"GroupDelete", NodeOf(0, -1));
    EXPECT_EQ(tree()->GetCount(), 0);
    EXPECT_EQ(editor().currentGroup, -1);
    EXPECT_EQ(editor().currentMacro, -1);
    boxes.clear();
    ClickOn(L"btn_Macro_InsertKey");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(L"SelWarn"));
    // A macro on the empty page makes its group first.
    ClickOn(L"opt_Macro_AddNewMac");
    EXPECT_EQ(File().at("MacroGrpInfo").size(), 1u);
    EXPECT_EQ(editor().currentGroup, 0);
    EXPECT_EQ(editor().currentMacro, 0);
    ExpectFileReloads();
}

TEST_F(MacroCommandsTest, BothSkinsRenderTheStepPopupAndTheInsertMenu)
{
    const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
    const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
    for (const wchar_t* skin : {L"res_black", L"res_white"}) {
        OpenPage(skin);
        const std::string tag = plenk::ToUtf8(skin);
        SelectTreeNode(NodeOf(0, 0));
        SelectStep(1);
        // The insert menu under its button; Escape closes it.
        WaitMenusGone();
        ClickOnScreen(wnd->GetWidget(), Find<CControlUI>(L"btn_Macro_InsertKey"));
        ASSERT_TRUE(PumpUntil([] { return OpenMenu() && !OpenMenu()->GetPM().IsUpdateNeeded(); }, 10s));
        EXPECT_TRUE(OpenMenu()->GetWidget()->grab().toImage().save(
            QString::fromStdString((out / ("macro_insert_menu_" + tag + ".png")).string())));
        SendKey(OpenMenu()->GetWidget(), Qt::Key_Escape);
        ASSERT_TRUE(PumpUntil([] { return OpenMenu() == nullptr; }, 10s));
        // The popup for each kind, with the texts of the language in use: the card of the kind
        // is chosen and shows its controls, the other cards show only their names.
        struct Kind {
            const wchar_t* item;
            const char* file;
            const wchar_t* card;
            const wchar_t* shown;
        };
        const Kind kinds[] = {{L"menu_Macro_InsertMouse", "mouse", L"opt_Motify_TypeMouse", L"btn_Modify_MouseType"},
                              {L"menu_Macro_InsertKB", "key", L"opt_Motify_TypeKeyboard", L"chk_Modify_KeyboardValue"},
                              {L"menu_Macro_InsertXY", "move", L"opt_Motify_TypeXY", L"Layout_Motify_XYValue"}};
        for (const Kind& k : kinds) {
            bool seen = false;
            WhenStepPopupOpens([&](CPopMacroSetWnd& popup) {
                seen = true;
                EXPECT_TRUE(popup.GetSkippedSkinElements().empty()) << "every control of the skin was made";
                EXPECT_TRUE(dynamic_cast<COptionUI*>(popup.GetPM().FindControl(k.card))->IsSelected()) << k.file;
                EXPECT_TRUE(popup.GetPM().FindControl(k.shown)->IsVisible()) << k.file;
                EXPECT_NE(popup.GetPM().FindControl(L"lab_Motify_TypeName")->GetText(), L"KeyboardValue") << "a text, not its key";
                EXPECT_TRUE(popup.GetWidget()->grab().toImage().save(
                    QString::fromStdString((out / ("macro_step_popup_" + std::string(k.file) + "_" + tag + ".png")).string())));
                ClickOnScreen(popup.GetWidget(), popup.GetPM().FindControl(L"btn_Motify_Cancel"));
            });
            Menu(k.item);
            EXPECT_TRUE(seen) << k.file;
        }
        EXPECT_EQ(FileSteps(0, 0).num, 4) << "cancel inserts nothing";
    }
}

TEST_F(MacroCommandsTest, ThePopupKeepsStepKindsItCannotShowAndEndsCaptureOnAnyClose)
{
    OpenPage(L"res_white");
    SelectTreeNode(NodeOf(0, 1)); // "Moves": a move, then a DPI step
    ASSERT_EQ(steps()->GetCount(), 2);
    // The DPI step: only its delay changes, whatever the lists show.
    WhenStepPopupOpens([](CPopMacroSetWnd& popup) {
        TypeInto(popup.GetWidget(), popup.GetPM().FindControl(L"edit_Motify_Delay"), L"77");
        ClickOnScreen(popup.GetWidget(), popup.GetPM().FindControl(L"btn_Motify_Apply"));
    });
    auto* row = static_cast<CContainerUI*>(steps()->GetItemAt(1)->GetInterface(L"Container"));
    ClickOnScreen(wnd->GetWidget(), row->FindSubControl(L"modify"));
    Settle();
    MacroStepData d = FileSteps(0, 1);
    EXPECT_EQ(d.macVal[1], 248);
    EXPECT_EQ(d.macSta[1], 9);
    EXPECT_EQ(d.macDly[1], 77u);
    EXPECT_EQ(d.numCpi, editor().store.groups[0].macros[1].steps.numCpi);

    // Capture on, then the window is destroyed from outside (the mouse went away): the hook
    // and the keyboard grab go with it, and nothing is applied.
    bool captured = false;
    WhenStepPopupOpens([&](CPopMacroSetWnd& popup) {
        ClickOnScreen(popup.GetWidget(), popup.GetPM().FindControl(L"chk_Modify_KeyboardValue"));
        captured = popup.IsCapturing() && editor().store.popupHook != nullptr;
        ::DestroyWindow(popup.GetHWND());
    });
    Menu(L"menu_Macro_InsertKB");
    EXPECT_TRUE(captured);
    EXPECT_EQ(editor().store.popupHook, nullptr);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(FileSteps(0, 1).num, 2);
}

TEST_F(MacroCommandsTest, TreeMenusRenameTheNodeTheyWereOpenedOn)
{
    OpenPage(L"res_black");
    SelectNode(1);
    auto* edit = Find<CEditUI>(L"EditGrpNodeAll");
    struct Case {
        const char* name;
        int g, m;             // the node right-clicked (m -1: a group)
        const wchar_t* item;  // the menu item clicked
        const wchar_t* typed;
        const wchar_t* shown;
        uint16_t steps;       // steps the file holds for that macro afterwards
    };
    const Case cases[] = {
        {"a macro of the second group", 1, 0, L"marco_rename", L"Single", L"Single", 2},
        {"a macro to a name its group uses", 0, 1, L"marco_rename", L"Burst", L"Burst0", 2},
        {"the first macro", 0, 0, L"marco_rename", L" Opener ", L"Opener", 4},
        {"the second group", 1, -1, L"group_rename", L"Arcade", L"Arcade", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTreeNodeUI* node = NodeOf(c.g, c.m);
        ASSERT_NE(node, nullptr);
        Reveal(node);
        ClickOnScreen(wnd->GetWidget(), node, Qt::RightButton);
        ASSERT_TRUE(PumpUntil([] { return OpenMenu() != nullptr; }, 10s)) << "the right click opened the tree menu";
        EXPECT_FALSE(ClickMenuItem(c.m < 0 ? L"marco_rename" : L"group_rename")) << "each kind has its own menu";
        ASSERT_TRUE(ClickMenuItem(c.item));
        // the menu's item reaches the page through the window's messages
        ASSERT_TRUE(PumpUntil([&] { return edit->IsEnabled(); }, 10s)) << "the rename edit opened over the node";
        EXPECT_EQ(edit->GetText(), node->GetItemText());
        Type(L"EditGrpNodeAll", c.typed);
        Key(Qt::Key_Return);
        EXPECT_FALSE(edit->IsEnabled());
        EXPECT_EQ(node->GetItemText(), c.shown);
        const json group = File().at("MacroGrpInfo").at(c.g);
        if (c.m < 0) {
            EXPECT_EQ(NameFromJsonUnits(group.at("GrpName")), c.shown);
        } else {
            EXPECT_EQ(NameFromJsonUnits(group.at("MacroInfo").at(c.m).at("MacroName")), c.shown);
            EXPECT_EQ(FileSteps(c.g, c.m).num, c.steps) << "the renamed macro keeps its own steps";
        }
        // The right click made the node current; no macro took another's steps.
        EXPECT_EQ(editor().currentGroup, c.g);
        EXPECT_EQ(editor().currentMacro, c.m);
        if (c.m >= 0) {
            EXPECT_EQ(editor().store.currentMacro.MacroName, c.shown);
        }
        EXPECT_EQ(FileSteps(0, 0).num, 4);
        EXPECT_EQ(FileSteps(0, 1).num, 2);
        EXPECT_EQ(FileSteps(1, 0).num, 2);
        EXPECT_EQ(File().at("MacroGrpInfo").at(0).at("MacroInfo").size(), 2u);
        EXPECT_EQ(File().at("MacroGrpInfo").at(1).at("MacroInfo").size(), 1u);
    }
    EXPECT_EQ(NameFromJsonUnits(File().at("MacroGrpInfo").at(0).at("MacroInfo").at(0).at("MacroName")), L"Opener");
    ExpectFileReloads();
}

TEST_F(MacroCommandsTest, InsertMenuPlacesTheStepBeforeOrAfterTheSelectedRow)
{
    OpenPage(L"res_white");
    SelectNode(1);   // "Burst": A down, A up, a delay, a left click
    struct Case {
        const char* name;
        int selected;           // row selected before the insert (-1: none)
        const wchar_t* place;   // the place option clicked in the menu
        const wchar_t* kind;    // the kind item clicked then
        int index;              // where the new step lands, and the row selected afterwards
        uint8_t code;
    };
    const Case cases[] = {
        {"before row 1", 1, L"opt_InsertBefor", L"menu_Macro_InsertMouse", 1, 241},
        {"after row 1", 1, L"opt_InsertAfter", L"menu_Macro_InsertXY", 2, 246},
        {"after the last row", 5, L"opt_InsertAfter", L"menu_Macro_InsertKB", 6, 4},
        {"before row 0", 0, L"opt_InsertBefor", L"menu_Macro_InsertKB", 0, 4},
        {"no row selected goes first", -1, L"opt_InsertAfter", L"menu_Macro_InsertMouse", 0, 241},
    };
    std::vector<uint8_t> expected = {4, 4, 0, 241};
    const wchar_t* lastPlace = L"opt_InsertAfter";   // the menu opens with "after" at first
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.selected >= 0)
            SelectStep(c.selected);
        else
            ShowAfresh(NodeOf(0, 1), NodeOf(0, 0));
        WaitMenusGone();
        ClickOnScreen(wnd->GetWidget(), Find<CControlUI>(L"btn_Macro_InsertKey"));
        ASSERT_TRUE(PumpUntil([] { return OpenMenu() && !OpenMenu()->GetPM().IsUpdateNeeded(); }, 10s));
        auto* menuPm = &dynamic_cast<WindowImplBase*>(OpenMenu())->GetPM();
        EXPECT_TRUE(dynamic_cast<COptionUI*>(menuPm->FindControl(lastPlace))->IsSelected()) << "the menu shows the last place";
        ASSERT_TRUE(ClickMenuItem(c.place));
        EXPECT_TRUE(PumpPosted());
        ASSERT_NE(OpenMenu(), nullptr) << "choosing the place keeps the menu open";
        EXPECT_TRUE(dynamic_cast<COptionUI*>(menuPm->FindControl(c.place))->IsSelected());
        EXPECT_EQ(editor().insertPosition, std::wstring(c.place) == L"opt_InsertBefor" ? 0 : 1);
        bool applied = false;
        WhenStepPopupOpens([&](CPopMacroSetWnd& popup) {
            EXPECT_EQ(popup.GetPM().FindControl(L"lab_Motify_Title")->GetText(), L"Insert step") << "the language's text, not its key";
            ClickOnScreen(popup.GetWidget(), popup.GetPM().FindControl(L"btn_Motify_Apply"));
            applied = true;
        });
        ASSERT_TRUE(ClickMenuItem(c.kind));
        Settle();
        ASSERT_TRUE(applied);
        EXPECT_EQ(OpenMenu(), nullptr);
        expected.insert(expected.begin() + c.index, c.code);
        const MacroStepData d = FileSteps(0, 0);
        ASSERT_EQ(d.num, expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(d.macVal[i], expected[i]) << "step " << i;
        EXPECT_EQ(steps()->GetCount(), static_cast<int>(expected.size()));
        EXPECT_EQ(steps()->GetCurSel(), c.index);
        lastPlace = c.place;
    }
    ExpectFileReloads();
}

namespace {

// Clicks a step-type card of the popup on its own area, left of the controls it holds.
void ClickCard(CPopMacroSetWnd& popup, const wchar_t* card)
{
    const RECT r = popup.GetPM().FindControl(card)->GetPos();
    CControlUI spot;
    spot.SetPos(RECT{r.left + 2, r.top + 2, r.left + 30, r.top + 30}, false);
    ClickOnScreen(popup.GetWidget(), &spot);
}

} // namespace

TEST_F(MacroCommandsTest, AChosenStepTypeCardDecidesTheKindApplied)
{
    OpenPage(L"res_black");
    SelectNode(1);   // "Burst": A down, A up, a delay, a left click
    struct Case {
        const char* name;
        int row;
        const wchar_t* card;   // the card clicked in the popup, or null
        uint8_t code;          // what the file holds for the row afterwards
        uint8_t action;
    };
    const Case cases[] = {
        {"a delay step keeps its kind when no card is chosen", 2, nullptr, 0, 0},
        {"a delay step becomes a move when that card is chosen", 2, L"opt_Motify_TypeXY", 246, 3},
        {"a key step becomes a move", 0, L"opt_Motify_TypeXY", 246, 3},
        {"a key step stays a key on its own card", 1, L"opt_Motify_TypeKeyboard", 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool seen = false;
        WhenStepPopupOpens([&](CPopMacroSetWnd& popup) {
            seen = true;
            CPaintManagerUI& pm = popup.GetPM();
            const bool keyShown = pm.FindControl(L"chk_Modify_KeyboardValue")->IsVisible();
            if (c.card) {
                ClickCard(popup, c.card);
                EXPECT_TRUE(dynamic_cast<COptionUI*>(pm.FindControl(c.card))->IsSelected());
            }
            // Choosing a card changes which kind is applied, not which controls show.
            EXPECT_EQ(pm.FindControl(L"chk_Modify_KeyboardValue")->IsVisible(), keyShown);
            EXPECT_FALSE(pm.FindControl(L"Layout_Motify_XYValue")->IsVisible());
            TypeInto(popup.GetWidget(), pm.FindControl(L"edit_Motify_Delay"), L"33");
            ClickOnScreen(popup.GetWidget(), pm.FindControl(L"btn_Motify_Apply"));
        });
        auto* row = static_cast<CContainerUI*>(steps()->GetItemAt(c.row)->GetInterface(L"Container"));
        ClickOnScreen(wnd->GetWidget(), row->FindSubControl(L"modify"));
        Settle();
        ASSERT_TRUE(seen);
        const MacroStepData d = FileSteps(0, 0);
        EXPECT_EQ(d.macVal[c.row], c.code);
        EXPECT_EQ(d.macSta[c.row], c.action);
        EXPECT_EQ(d.macDly[c.row], 33u);
        EXPECT_EQ(d.numXY, editor().store.groups[0].macros[0].steps.numXY);
    }
    const MacroStepData d = FileSteps(0, 0);
    EXPECT_EQ(d.numXY, 2) << "the counters follow the kinds";

    // A DPI step stays one whichever card is chosen; only its delay changes.
    SelectNode(2);   // "Moves": a move, then a DPI step
    WhenStepPopupOpens([](CPopMacroSetWnd& popup) {
        CPaintManagerUI& pm = popup.GetPM();
        ClickCard(popup, L"opt_Motify_TypeMouse");
        dynamic_cast<CComboUI*>(pm.FindControl(L"btn_Modify_MouseType"))->SelectItem(0, false, false);
        TypeInto(popup.GetWidget(), pm.FindControl(L"edit_Motify_Delay"), L"44");
        ClickOnScreen(popup.GetWidget(), pm.FindControl(L"btn_Motify_Apply"));
    });
    auto* dpiRow = static_cast<CContainerUI*>(steps()->GetItemAt(1)->GetInterface(L"Container"));
    ClickOnScreen(wnd->GetWidget(), dpiRow->FindSubControl(L"modify"));
    Settle();
    EXPECT_EQ(FileSteps(0, 1).macVal[1], 248);
    EXPECT_EQ(FileSteps(0, 1).macDly[1], 44u);
    ExpectFileReloads();
}

TEST_F(MacroCommandsTest, EveryWayOutOfThePopupEndsKeyCapture)
{
    OpenPage(L"res_black");
    SelectNode(1);
    SelectStep(0);
    struct Case {
        const char* name;
        const wchar_t* button;   // clicked in the popup while capture is on
        uint16_t steps;          // steps of the macro afterwards
    };
    const Case cases[] = {
        {"cancel", L"btn_Motify_Cancel", 4},
        {"the title bar's close button", L"closebtn", 4},
        {"apply", L"btn_Motify_Apply", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool captured = false;
        WhenStepPopupOpens([&](CPopMacroSetWnd& popup) {
            ClickOnScreen(popup.GetWidget(), popup.GetPM().FindControl(L"chk_Modify_KeyboardValue"));
            captured = popup.IsCapturing() && editor().store.popupHook != nullptr;
            ClickOnScreen(popup.GetWidget(), popup.GetPM().FindControl(c.button));
        });
        Menu(L"menu_Macro_InsertKB");
        EXPECT_TRUE(captured);
        EXPECT_EQ(::FindWindowW(L"CPopMacroSetWnd", nullptr), nullptr) << "the popup is gone";
        EXPECT_EQ(editor().store.popupHook, nullptr);
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
        EXPECT_EQ(FileSteps(0, 0).num, c.steps);
    }
}

// A group goes out to, and comes in from, a path of more than 300 characters.
TEST_F(MacroCommandsTest, GroupExchangeAtAPathOfMoreThanThreeHundredCharacters)
{
    OpenPage(L"res_black");
    fs::path deep = folder;
    while (deep.string().size() < 300)
        deep /= std::string(48, 'm');
    fs::create_directories(deep);
    const fs::path file = deep / "games.Macro.Config";
    SetFileDialogHandler([&](const FileDialogRequest&) { return CDuiString(plenk::FromUtf8(file.string())); });
    Menu(L"group_export", NodeOf(0, -1));
    const size_t groups = File().at("MacroGrpInfo").size();
    // The import right after reads the export as queued for the disk.
    Menu(L"group_import", NodeOf(1, -1));
    const size_t after = File().at("MacroGrpInfo").size();
    const bool exported = plenktest::PumpUntil([&] { return fs::exists(file); }, std::chrono::seconds(30));
    SetFileDialogHandler(nullptr);
    ASSERT_GT(file.string().size(), 300u);
    EXPECT_TRUE(exported) << "the export is written";
    EXPECT_EQ(after, groups + 1) << "the import adds the group";
}

TEST_F(MacroCommandsTest, ExchangeAndResetThroughTheTreeMenuLeaveAValidSelection)
{
    OpenPage(L"res_black");
    SelectNode(4);   // group B's macro is shown
    // The file dialogs answer with this path (empty: cancelled) for as long as the test runs.
    std::wstring answer;
    struct Dialogs {
        explicit Dialogs(std::wstring& a) { SetFileDialogHandler([&a](const FileDialogRequest&) { return CDuiString(a); }); }
        ~Dialogs() { SetFileDialogHandler(nullptr); }
    } dialogs(answer);
    // Group A out to a file, then in again after the current group.
    answer = plenk::FromUtf8((folder / "games.Macro.Config").string());
    Menu(L"group_export", NodeOf(0, -1));
    ASSERT_TRUE(plenktest::PumpUntil([&] { return fs::exists(folder / "games.Macro.Config"); }, std::chrono::seconds(30)));
    Menu(L"group_import", NodeOf(1, -1));
    ASSERT_EQ(File().at("MacroGrpInfo").size(), 3u);
    EXPECT_EQ(NameFromJsonUnits(File().at("MacroGrpInfo").at(2).at("GrpName")), L"Games0");
    EXPECT_EQ(FileSteps(2, 0).num, 4);
    EXPECT_EQ(editor().currentGroup, 2);
    EXPECT_EQ(editor().currentMacro, -1);
    ASSERT_NE(NodeOf(2, -1), nullptr);
    EXPECT_TRUE(NodeOf(2, -1)->IsSelected());
    EXPECT_EQ(tree()->GetCount(), 8);
    // A cancelled import changes nothing.
    answer.clear();
    const json before = File();
    Menu(L"group_import", NodeOf(2, -1));
    EXPECT_EQ(File(), before);
    EXPECT_EQ(tree()->GetCount(), 8);
    EXPECT_EQ(editor().currentGroup, 2);

    // The reset brings the default library back: its last group is current, no macro is.
    Menu(L"group_reset", NodeOf(0, -1));
    const int groups = static_cast<int>(editor().store.groups.size());
    EXPECT_EQ(static_cast<int>(File().at("MacroGrpInfo").size()), groups);
    EXPECT_EQ(editor().currentGroup, groups - 1);
    EXPECT_EQ(editor().currentMacro, -1);
    EXPECT_EQ(editor().boundMacroChanged, 1);
    boxes.clear();
    ClickOn(L"btn_Macro_InsertKey");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(L"SelWarn"));
    // A macro added now goes into that group, and a step into it.
    ClickOn(L"opt_Macro_AddNewMac");
    ASSERT_TRUE(editor().currentGroup >= 0 && editor().currentMacro >= 0);
    const int g = editor().currentGroup;
    const int m = editor().currentMacro;
    WhenStepPopupOpens([](CPopMacroSetWnd& popup) {
        ClickOnScreen(popup.GetWidget(), popup.GetPM().FindControl(L"btn_Motify_Apply"));
    });
    Menu(L"menu_Macro_InsertMouse");
    EXPECT_EQ(FileSteps(g, m).num, 1);
    EXPECT_EQ(FileSteps(g, m).macVal[0], 241);
    ExpectFileReloads();
}
