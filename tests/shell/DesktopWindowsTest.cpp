// What the desktop gets of the program's windows and boxes, on the program started as main()
// starts it: the icon and the owner and modal state the X server holds for every window, the
// file dialog's hold of the focus under a window manager, the colour picker's own title, boxes that keep the window they belong to waiting, notices with one
// button and their whole text, Escape as Cancel, and the no-device box's title off its edge.
#include "shell/ProgramStartWindow.h"

#include "common/ImageCompare.h"
#include "common/LibraryReadGate.h"
#include "common/XServer.h"

#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "dui/UIFileDialog.h"
#include "macro/MacroStore.h"
#include "shell/MsgWnd.h"

namespace {

using namespace std::chrono_literals;
using plenktest::ProgramStartWindow;
using plenktest::XServer;

class DesktopWindowsTest : public ProgramStartWindow {
protected:
    void TearDown() override
    {
        SetFileDialogHandler(nullptr);
        ProgramStartWindow::TearDown();
    }
    void StartOnline(const std::string& skin = "res_black")
    {
        Start(skin);
        ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 10s)) << "the mouse is found";
    }
    // The boxes open now.
    static std::vector<CMsgWnd*> Boxes()
    {
        std::vector<CMsgWnd*> out;
        for (HWND h = ::FindWindowExW(nullptr, nullptr, L"MsgWnd", nullptr); h;
             h = ::FindWindowExW(nullptr, h, L"MsgWnd", nullptr))
            if (auto* box = dynamic_cast<CMsgWnd*>(CWindowWnd::FromHandle(h)); box && ::IsWindowVisible(h))
                out.push_back(box);
        return out;
    }
    // A key pressed and released on a window of the program, as the window system delivers it.
    static void KeyOn(QWidget* target, int qtKey)
    {
        ASSERT_NE(target, nullptr);
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, qtKey, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &key);
        }
        ASSERT_TRUE(plenktest::PumpPosted());
    }
    // Refuses an import: the file was exported for another mouse.
    void ImportAForeignFile()
    {
        nlohmann::json other = nlohmann::json::parse(plenktest::ReadText(ModelConfig() / "MouseConfig.json"));
        other["MouseName"] = nlohmann::json::array({79, 116, 104, 101, 114}); // "Other"
        const auto file = folder / "other.Mouse.Config";
        std::ofstream(file, std::ios::binary) << other.dump(4);
        SetFileDialogHandler([file](const FileDialogRequest&) { return CDuiString(plenk::FromUtf8(file.string())); });
        Click(L"btn_Mouse_More");
        ClickMenuItem(L"Import");
    }
    // A macro library of the most groups it may hold, "g0" to "g199", none with a macro.
    void WriteFullLibrary()
    {
        CMacroStore full;
        full.SetRootFolder(plenk::FromUtf8(folder.string()));
        for (int g = 0; g < kMacroLibraryMaxGroups; ++g)
            full.groups.emplace_back(std::make_pair(CDuiString(plenk::FromUtf8(NewGuidString())), CDuiString(L"g" + std::to_wstring(g))),
                                     std::vector<MacroRecord>());
        full.RebuildJson();
        ASSERT_TRUE(full.Save());
    }
    void BackToDevicePage()
    {
        if (Find(L"btn_Null") && Find(L"btn_Null")->IsVisible())
            Click(L"btn_Null");
    }
    // The box is shown and laid out at the size it has: what a paint of it draws now.
    static bool LaidOut(CMsgWnd* box)
    {
        RECT client{};
        ::GetClientRect(box->GetHWND(), &client);
        CControlUI* root = box->GetPM().GetRoot();
        if (!::IsWindowVisible(box->GetHWND()) || box->GetPM().IsUpdateNeeded() || !root)
            return false;
        const RECT at = root->GetPos();
        return at.right - at.left == client.right - client.left && at.bottom - at.top == client.bottom - client.top;
    }
    // The program's windows that the desktop manages on the X server now.
    static std::vector<xcb_window_t> ProgramWindows(XServer& x)
    {
        std::vector<xcb_window_t> out;
        for (xcb_window_t w : x.ManagedWindows()) {
            const std::vector<uint32_t> pid = x.Property32(w, "_NET_WM_PID");
            if (!pid.empty() && pid[0] == static_cast<uint32_t>(::getpid()))
                out.push_back(w);
        }
        return out;
    }
    // A shown control, laid out (a page just opened may still be building).
    CControlUI* LaidOutControl(const wchar_t* name)
    {
        CControlUI* c = nullptr;
        plenktest::PumpUntil(
            [&] {
                c = Find(name);
                return c && c->IsVisible() && c->GetPos().right > c->GetPos().left && !PM().IsUpdateNeeded();
            },
            20s);
        return c;
    }
    // The point of the screen at the centre of a control of a window.
    static QPoint ScreenCentre(HWND window, const wchar_t* control)
    {
        auto* w = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(window));
        CControlUI* c = w ? w->GetPM().FindControl(control) : nullptr;
        if (!c)
            return {};
        const RECT r = c->GetPos();
        return w->GetWidget()->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
};

// The icons of a window's _NET_WM_ICON (width, height, then the pixels, for each), or why the
// property is not such a list.
struct IconList {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    bool anyPixel = false;
    std::string fault;
};

IconList ReadIcons(const std::vector<uint32_t>& data)
{
    IconList out;
    size_t at = 0;
    while (at < data.size()) {
        if (data.size() - at < 2) {
            out.fault = "a size without pixels";
            return out;
        }
        const uint64_t w = data[at], h = data[at + 1];
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || data.size() - at - 2 < w * h) {
            out.fault = "an icon of " + std::to_string(w) + "x" + std::to_string(h) + " that the data does not hold";
            return out;
        }
        for (size_t i = 0; i < w * h; ++i)
            out.anyPixel = out.anyPixel || (data[at + 2 + i] >> 24) != 0;
        out.sizes.emplace_back(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        at += 2 + static_cast<size_t>(w * h);
    }
    if (out.sizes.empty())
        out.fault = "no icon";
    else if (!out.anyPixel)
        out.fault = "an icon with no visible pixel";
    return out;
}

// Every window of the program that the desktop manages carries the program's icon where the
// desktop reads it: on the X server, in a size that a task bar takes (not only a large one).
TEST_F(DesktopWindowsTest, EveryWindowCarriesTheProgramsIconOnTheXServer)
{
    if (plenktest::RanOnXServer())
        return;
    XServer x;
    ASSERT_TRUE(x.Connected());
    StartOnline();
    std::map<std::string, int> windowsSeen;
    // Checks the program's managed windows on screen once there are as many as expected; what
    // names the moment.
    const auto checkIcons = [&](const std::string& what, size_t expected) {
        EXPECT_TRUE(plenktest::PumpUntil([&] { return ProgramWindows(x).size() >= expected; }, 20s))
            << what << ": " << expected << " windows on the X server";
        for (xcb_window_t w : ProgramWindows(x)) {
            const std::string title = x.Title(w);
            ++windowsSeen[what];
            const IconList icons = ReadIcons(x.Property32(w, "_NET_WM_ICON"));
            EXPECT_TRUE(icons.fault.empty()) << what << ", window \"" << title << "\": " << icons.fault;
            const bool small = std::any_of(icons.sizes.begin(), icons.sizes.end(),
                                           [](auto s) { return s.first <= 64 && s.second <= 64; });
            EXPECT_TRUE(small) << what << ", window \"" << title << "\": no icon of 64 pixels or less";
        }
    };
    checkIcons("the main window", 1);

    struct Case {
        std::string what;
        const wchar_t* windowClass;
        std::function<void()> open;
        const wchar_t* close;
    };
    const Case cases[] = {
        {"the settings window", L"setting", [&] { Click(L"btn_set"); }, L"btn_close"},
        {"the version window", L"SoftVersion", [&] { Click(L"modal_popwnd_btn"); }, L"closebtn"},
        {"the colour picker", L"PopColorWnd",
         [&] {
             Click(L"opt_MousePage_Light");
             Click(L"btn_MouseLed_ColVal0");
         },
         L"popcancel"},
        {"a notice of the macro page", L"MsgWnd",
         [&] {
             Click(L"btn_Mac");
             Click(L"btn_Macro_InsertKey"); // no macro chosen yet: the box says so
         },
         L"confirm_btn"},
    };
    for (const Case& c : cases) {
        const bool opened = WhileModal(c.windowClass, c.open, [&](WindowImplBase& window) {
            checkIcons(c.what, 2);
            if (std::wstring(c.windowClass) == L"PopColorWnd") {
                // the picker has a title of its own, the one its title line shows
                const std::string title = x.Title(XServer::IdOf(window.GetWidget()));
                EXPECT_NE(title, x.Title(XServer::IdOf(wnd->GetWidget()))) << "the picker shows the main window's title";
                CControlUI* line = window.GetPM().FindControl(L"popcolor_title");
                ASSERT_NE(line, nullptr);
                EXPECT_EQ(title, plenk::ToUtf8(line->GetText().str()));
            }
            ClickIn(window.GetHWND(), c.close);
        });
        EXPECT_TRUE(opened) << c.what << " opened";
        EXPECT_GE(windowsSeen[c.what], 2) << c.what << ": the main window and it";
        // the closed window has left the X server before the next one opens
        EXPECT_TRUE(plenktest::PumpUntil([&] { return ProgramWindows(x).size() == 1; }, 20s)) << c.what << " closed";
    }
    EXPECT_EQ(windowsSeen["the main window"], 1);
}

// A box of the pages belongs to its window as a modal window does: the X server holds its owner
// (WM_TRANSIENT_FOR, which keeps it above the window) and its modal state, and a click on the
// window does nothing while it is open, so a second refused import cannot hide another box.
TEST_F(DesktopWindowsTest, ABoxOfThePagesKeepsItsWindowWaitingAndStaysAboveIt)
{
    if (plenktest::RanOnXServer())
        return;
    XServer x;
    ASSERT_TRUE(x.Connected());
    StartOnline();
    const xcb_window_t mainId = XServer::IdOf(wnd->GetWidget());
    const auto expectOwnedAndModal = [&](CMsgWnd* box, const std::string& what) {
        ASSERT_NE(box, nullptr) << what;
        const xcb_window_t id = XServer::IdOf(box->GetWidget());
        EXPECT_EQ(x.Property32(id, "WM_TRANSIENT_FOR"), std::vector<uint32_t>{mainId}) << what << " is kept above the main window";
        const std::vector<std::string> state = x.AtomList(id, "_NET_WM_STATE");
        EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_MODAL"), state.end()) << what << " is modal";
    };

    // the refused import: the box shows and the operation does not wait for it
    ImportAForeignFile();
    ASSERT_TRUE(plenktest::PumpUntil([] { return !Boxes().empty(); }, 5s)) << "the refusal shows";
    // the box's window is mapped on the server, with what the program gave it before
    const xcb_window_t boxId = XServer::IdOf(Boxes().front()->GetWidget());
    ASSERT_TRUE(plenktest::PumpUntil(
        [&] {
            const std::vector<xcb_window_t> shown = ProgramWindows(x);
            return std::find(shown.begin(), shown.end(), boxId) != shown.end();
        },
        20s))
        << "the refusal is on the X server";
    expectOwnedAndModal(Boxes().front(), "the import refusal");
    // a click on the main window's button, as the pointer gives it, then one on the box's own
    // button: the window waits for the box, and the box closes. The server hands the program the
    // clicks in their order, so once the box has closed the first click has been handled too.
    const QPoint more = ScreenCentre(hwnd, L"btn_Mouse_More");
    const QPoint ok = ScreenCentre(Boxes().front()->GetHWND(), L"confirm_btn");
    x.Click(more.x(), more.y());
    x.Click(ok.x(), ok.y());
    bool menuOpened = false;
    size_t mostBoxes = 0;
    const bool closed = plenktest::PumpUntil(
        [&] {
            menuOpened = menuOpened || ::FindWindowW(L"DuiMenuWnd", nullptr) != nullptr;
            mostBoxes = std::max(mostBoxes, Boxes().size());
            return Boxes().empty();
        },
        10s);
    EXPECT_FALSE(menuOpened) << "the main window took the click";
    EXPECT_EQ(mostBoxes, 1u);
    ASSERT_TRUE(closed) << "OK closes the box";
    // then the same click reaches the window
    x.Click(more.x(), more.y());
    EXPECT_TRUE(plenktest::PumpUntil([] { return ::FindWindowW(L"DuiMenuWnd", nullptr) != nullptr; }, 5s))
        << "the window takes the click once the box is gone";
    PressKey(Qt::Key_Escape);
    EXPECT_TRUE(plenktest::PumpUntil([] { return ::FindWindowW(L"DuiMenuWnd", nullptr) == nullptr; }, 10s))
        << "Escape closes the menu";

    // a box that waits for its answer
    Click(L"btn_Mac");
    const bool opened = WhileModal(L"MsgWnd", [&] { Click(L"btn_Macro_InsertKey"); }, [&](WindowImplBase& box) {
        expectOwnedAndModal(dynamic_cast<CMsgWnd*>(&box), "the macro page's notice");
        ClickIn(box.GetHWND(), L"confirm_btn");
    });
    EXPECT_TRUE(opened);
}

// Counts, on a connection and a thread of its own, how often the window manager names another
// active window (the root window's _NET_ACTIVE_WINDOW). Two windows that pass the focus to each
// other without end keep the program's own thread busy for good: past a count no session
// reaches, the count ends the test program with a message instead of leaving it hanging.
class ActivationCount {
public:
    explicit ActivationCount(int endAt)
        : m_endAt(endAt)
        , m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const char* name = "_NET_ACTIVE_WINDOW";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        if (!atom)
            return;
        m_atom = atom->atom;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
        m_thread = std::thread([this] { Run(); });
    }
    ~ActivationCount()
    {
        m_end = true;
        if (m_thread.joinable())
            m_thread.join();
        xcb_disconnect(m_c);
    }
    ActivationCount(const ActivationCount&) = delete;
    ActivationCount& operator=(const ActivationCount&) = delete;

    bool Watching() const { return m_atom != XCB_ATOM_NONE; }
    int Count() const { return m_count; }

private:
    void Run()
    {
        pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
        while (!m_end) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                    && reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == m_atom)
                    ++m_count;
                std::free(e);
            }
            if (m_count > m_endAt) {
                std::fprintf(stderr, "the active window changed %d times: two windows pass the focus to each other without end\n",
                             m_count.load());
                std::fflush(stderr);
                std::_Exit(1);
            }
            ::poll(&p, 1, 100);
        }
    }

    const int m_endAt;
    xcb_connection_t* m_c;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_end{false};
    std::thread m_thread;
};

// Under a window manager, the file dialog of an exchange (the Device page's configuration, a
// macro group) takes the focus from the window that opened it and keeps it until it ends: the
// focus does not pass back and forth between the two, the server holds the dialog above its
// window, a press of Escape on the keyboard reaches the dialog and ends it as Cancel, and the
// window has the focus again afterwards.
TEST_F(DesktopWindowsTest, TheFileDialogHoldsTheFocusUnderAWindowManagerAndGivesItBack)
{
    if (plenktest::RanOnXServer(true))
        return;
    XServer x;
    ASSERT_TRUE(x.Connected());
    ActivationCount activations(2000);
    ASSERT_TRUE(activations.Watching());
    StartOnline();
    QWindow* mainWindow = wnd->GetWidget()->windowHandle();
    ASSERT_NE(mainWindow, nullptr);
    const xcb_window_t mainId = XServer::IdOf(wnd->GetWidget());
    ::SetForegroundWindow(hwnd);
    ASSERT_TRUE(plenktest::PumpUntil([&] { return QGuiApplication::focusWindow() == mainWindow; }, 30s))
        << "the main window has the focus";

    CControlUI* group = nullptr;
    const auto openGroupMenu = [&] {
        if (!group) {
            Click(L"btn_Mac");
            group = LaidOutControl(L"Office");
        }
        RightClickControl(group);
    };
    struct Case {
        std::string what;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"the configuration's export", [&] { Click(L"btn_Mouse_More"); ClickMenuItem(L"Export"); }},
        {"the configuration's import", [&] { Click(L"btn_Mouse_More"); ClickMenuItem(L"Import"); }},
        {"a macro group's export", [&] { openGroupMenu(); ClickMenuItem(L"group_export"); }},
        {"a macro group's import", [&] { openGroupMenu(); ClickMenuItem(L"group_import"); }},
    };
    for (const Case& c : cases) {
        const int before = activations.Count();
        bool shown = false;
        bool focused = false;
        bool settingsOpened = false;
        double differing = 1;
        std::vector<uint32_t> owner;
        std::vector<std::string> state;
        WhenFileDialogShows([&](QFileDialog& dialog) {
            shown = true;
            focused = plenktest::PumpUntil([&] { return QGuiApplication::focusWindow() == dialog.windowHandle(); }, 30s);
            owner = x.Property32(XServer::IdOf(&dialog), "WM_TRANSIENT_FOR");
            state = x.AtomList(XServer::IdOf(&dialog), "_NET_WM_STATE");
            // settled: a while more passes without the focus moving on. What must not happen is
            // a later move of the focus, and nothing marks that none is coming: a bounded wait.
            plenktest::Pump(500ms);
            focused = focused && QGuiApplication::focusWindow() == dialog.windowHandle();
            // the server shows the dialog as it draws itself (its first drawing, a turn of the
            // loop after its showing, is there)
            plenktest::PumpUntil(
                [&] {
                    differing = plenktest::DifferingShare(x.Image(XServer::IdOf(&dialog)), dialog.grab().toImage());
                    return differing < 0.02;
                },
                10s);
            // a click on the window behind, as the pointer gives it: the window waits for the
            // dialog; a click on the dialog's name field then gives the dialog the keyboard again.
            // The window manager answers each click with focus changes of its own, and the
            // program with its own after them; nothing tells that they are over, so bounded
            // waits let them settle before the next click and before the key.
            const QPoint settings = ScreenCentre(hwnd, L"btn_set");
            x.Click(settings.x(), settings.y());
            plenktest::Pump(500ms);
            settingsOpened = settingsOpened || ::FindWindowW(L"setting", nullptr) != nullptr;
            if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                const QPoint field = edit->mapToGlobal(edit->rect().center());
                x.Click(field.x(), field.y());
            }
            focused = focused && plenktest::PumpUntil([&] { return QGuiApplication::focusWindow() == dialog.windowHandle(); }, 30s);
            plenktest::Pump(300ms);
            x.Key(9);   // Escape
            if (!plenktest::PumpUntil([&] { return !dialog.isVisible(); }, 30s)) {
                ADD_FAILURE() << c.what << ": Escape did not end the dialog";
                dialog.reject();
            }
        });
        c.open();
        EXPECT_TRUE(plenktest::PumpUntil([&] { return shown && !QApplication::activeModalWidget(); }, 30s))
            << c.what << ": the dialog showed and ended";
        EXPECT_TRUE(focused) << c.what << ": the dialog has the focus";
        EXPECT_LT(differing, 0.02) << c.what << ": the share of the dialog's pixels the server shows otherwise than drawn";
        EXPECT_FALSE(settingsOpened) << c.what << ": the main window took a click while the dialog was open";
        EXPECT_EQ(owner, std::vector<uint32_t>{mainId}) << c.what << ": the dialog is kept above the main window";
        EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_MODAL"), state.end()) << c.what << ": the dialog is modal";
        EXPECT_TRUE(plenktest::PumpUntil([&] { return QGuiApplication::focusWindow() == mainWindow; }, 30s))
            << c.what << ": the main window has the focus again";
        // What must not happen is a stream of focus changes after this; nothing marks that none
        // is coming: a bounded wait.
        plenktest::Pump(500ms);
        // the dialog's showing and its end: a few changes, not a stream of them
        EXPECT_LE(activations.Count() - before, 12) << c.what;
    }
}

// Escape answers a dialog or a box as its Cancel does (a notice's as its only button): the
// window closes and nothing it would change is changed.
TEST_F(DesktopWindowsTest, EscapeClosesEveryDialogAndBoxAsCancel)
{
    StartOnline();
    const std::string swatches = plenktest::ReadText(ModelConfig() / "PopColor.ini");
    const DWORD colourBefore = [&] {
        Click(L"opt_MousePage_Light");
        return Find(L"btn_MouseLed_ColVal0")->GetBkColor();
    }();
    struct Case {
        std::string what;
        const wchar_t* windowClass;
        std::function<void()> open;
        // the control that has the focus when Escape comes (none: the window)
        const wchar_t* focus;
    };
    const Case cases[] = {
        {"the settings window", L"setting", [&] { Click(L"btn_set"); }, nullptr},
        {"the version window", L"SoftVersion", [&] { Click(L"modal_popwnd_btn"); }, nullptr},
        {"the colour picker, typing a colour", L"PopColorWnd",
         [&] {
             Click(L"opt_MousePage_Light");
             Click(L"btn_MouseLed_ColVal0");
         },
         L"colorHex"},
        {"a notice", L"MsgWnd",
         [&] {
             Click(L"btn_Mac");
             Click(L"btn_Macro_InsertKey");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND seen = nullptr;
        bool closed = false;
        const bool opened = WhileModal(c.windowClass, c.open, [&](WindowImplBase& window) {
            seen = window.GetHWND();
            QWidget* target = window.GetWidget();
            if (c.focus) {
                ClickIn(seen, c.focus);
                if (QApplication::focusWidget())
                    target = QApplication::focusWidget();
                // what was typed is not taken: Escape leaves without it
                KeyOn(target, Qt::Key_1);
            }
            KeyOn(target, Qt::Key_Escape);
            closed = plenktest::PumpUntil([&] { return !::IsWindow(seen); }, 3s);
        });
        ASSERT_TRUE(opened);
        EXPECT_TRUE(closed) << "Escape closed it";
        BackToDevicePage();
    }
    EXPECT_EQ(plenktest::ReadText(ModelConfig() / "PopColor.ini"), swatches) << "the picker stored nothing";
    Click(L"opt_MousePage_Light");
    EXPECT_EQ(Find(L"btn_MouseLed_ColVal0")->GetBkColor(), colourBefore) << "the picker sent no colour";

    // the no-device box asks to go on without the mouse: Escape is its Cancel, and the window
    // is not left dimmed
    Stop();
    plenk::sim::DefaultWorld().mouse->Unplug(plenk::sim::Face::Cable);
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([] { return !Boxes().empty(); }, 10s)) << "the no-device box shows";
    CMsgWnd* box = Boxes().front();
    EXPECT_TRUE(box->GetPM().FindControl(L"cancel_btn")->IsVisible()) << "it has Cancel";
    ASSERT_TRUE(Find(L"tranWnd")->IsVisible());
    KeyOn(box->GetWidget(), Qt::Key_Escape);
    EXPECT_TRUE(plenktest::PumpUntil([] { return Boxes().empty(); }, 3s)) << "Escape closed it";
    EXPECT_TRUE(plenktest::PumpUntil([&] { return !Find(L"tranWnd")->IsVisible(); }, 10s))
        << "as Cancel does, the window is given back";
}

// A notice has one button, and its whole text shows: the text wraps and the box grows to hold
// it. Rendered in both skins.
TEST_F(DesktopWindowsTest, ANoticeHasOneButtonAndShowsItsWholeText)
{
    for (const std::string skin : {"res_black", "res_white"}) {
        SCOPED_TRACE(skin);
        // Checks the notice on screen, closes it with its button and answers its height.
        const auto checkAndClose = [&](const std::string& what) -> int {
            if (!plenktest::PumpUntil([] { return Boxes().size() == 1; }, 10s)) {
                ADD_FAILURE() << what << " shows, alone";
                return 0;
            }
            CMsgWnd* box = Boxes().front();
            if (!plenktest::PumpUntil([&] { return LaidOut(box); }, 10s))
                ADD_FAILURE() << what << " is laid out";
            int buttons = 0;
            for (const wchar_t* name : {L"confirm_btn", L"cancel_btn"}) {
                CControlUI* b = box->GetPM().FindControl(name);
                if (b && b->IsVisible()) {
                    ++buttons;
                    EXPECT_EQ(b->GetText(), CDuiString(L"OK")) << what << ": " << plenk::ToUtf8(name);
                }
            }
            EXPECT_EQ(buttons, 1) << what;
            auto* text = dynamic_cast<CLabelUI*>(box->GetPM().FindControl(L"MessageText"));
            if (!text) {
                ADD_FAILURE() << what << " has no text";
                return 0;
            }
            const RECT at = text->GetPos();
            const RECT pad = text->GetTextPadding();
            RECT need{at.left + pad.left, 0, at.right - pad.right, 0};
            CRenderEngine::DrawText(nullptr, &box->GetPM(), need, text->GetText(), 0, text->GetFont(), DT_WORDBREAK | DT_CALCRECT);
            EXPECT_GE(at.bottom - at.top - pad.top - pad.bottom, need.bottom - need.top)
                << what << " has room for its whole text: " << plenk::ToUtf8(text->GetText().str());
            EXPECT_LE(at.bottom, box->GetPM().FindControl(L"msg_buttons")->GetPos().top) << what << ": the text ends above the button";
            SaveWindowShot(*box, "notice-" + skin + "-" + what.substr(0, what.find(' ')) + ".png");
            const int height = box->GetWidget()->height();
            ClickIn(box->GetHWND(), buttons && box->GetPM().FindControl(L"confirm_btn")->IsVisible() ? L"confirm_btn" : L"cancel_btn");
            EXPECT_TRUE(plenktest::PumpUntil([] { return Boxes().empty(); }, 5s)) << what << ": its button closes it";
            return height;
        };
        // a macro library that does not parse: a notice names it
        std::ofstream(folder / "res" / "MacroVand" / "MacroData" / "macroConfig.json", std::ios::trunc) << "{ not json";
        // a translation that says much more than the English text
        SetIniLine(folder / "res" / "Language" / "lan_en.ini", "ImportErr=",
                   "ImportErr=The configuration file could not be imported: it was exported for another mouse, or it "
                   "is not a configuration file of this program at all. Export the configuration of this mouse first, "
                   "then import that file; the settings of the mouse stay as they were until then, and nothing has "
                   "been sent to the mouse.");
        Start(skin);
        ASSERT_TRUE(plenktest::PumpUntil([] { return !Boxes().empty(); }, 10s)) << "the file notice shows";
        EXPECT_NE(Boxes().front()->GetPM().FindControl(L"MessageText")->GetText().str().find(L"macroConfig.json"), std::wstring::npos);
        const int shorter = checkAndClose("file notice");
        ImportAForeignFile();
        const int longer = checkAndClose("import refusal");
        EXPECT_GT(longer, shorter) << "the box grew to hold the longer text";
        Stop();
    }
}

// A macro library that does not parse is named in the file notice also when its read ends after
// start-up has gone on and shown the window (a large library, a slow disk).
TEST_F(DesktopWindowsTest, ALibraryReadAfterTheWindowShowsIsNamedInTheFileNotice)
{
    std::ofstream(folder / "res" / "MacroVand" / "MacroData" / "macroConfig.json", std::ios::trunc) << "{ not json";
    StartWithLibraryReadHeld();
    ASSERT_TRUE(shownWhileLibraryRead) << "the window showed before the library was read";
    ASSERT_TRUE(plenktest::PumpUntil([] { return !Boxes().empty(); }, 10s)) << "the file notice shows";
    EXPECT_NE(Boxes().front()->GetPM().FindControl(L"MessageText")->GetText().str().find(L"macroConfig.json"),
              std::wstring::npos);
}

// The no-device box's title sits inside its title line, off the box's top edge (both skins).
TEST_F(DesktopWindowsTest, TheNoDeviceBoxTitleKeepsOffTheTopEdge)
{
    for (const std::string skin : {"res_black", "res_white"}) {
        SCOPED_TRACE(skin);
        plenk::sim::DefaultWorld().mouse->Unplug(plenk::sim::Face::Cable);
        Start(skin);
        ASSERT_TRUE(plenktest::PumpUntil([] { return !Boxes().empty(); }, 10s)) << "the no-device box shows";
        CMsgWnd* box = Boxes().front();
        ASSERT_TRUE(plenktest::PumpUntil([&] { return LaidOut(box); }, 10s)) << "the box is laid out";
        const QImage shot = box->GetWidget()->grab().toImage();
        SaveWindowShot(*box, "no-device-" + skin + ".png");
        const RECT title = box->GetPM().FindControl(L"MessageTitle")->GetPos();
        const RECT bar = box->GetPM().FindControl(L"msg_titlebar")->GetPos();
        // the rows where the title's letters are drawn
        const QRgb background = shot.pixel(bar.left + 6, (bar.top + bar.bottom) / 2); // the title line's inset
        int first = -1, last = -1;
        for (int y = bar.top + 2; y < bar.bottom; ++y)
            for (int px = title.left; px < std::min<int>(title.left + 160, title.right); ++px)
                if (qAbs(qGray(shot.pixel(px, y)) - qGray(background)) > 60) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
        ASSERT_GE(first, 0) << "the title shows";
        EXPECT_GE(first - bar.top, 10) << "the title touches the top edge";
        EXPECT_LE(std::abs((first - bar.top) - (bar.bottom - last)), 6) << "the title is centred in its line";
        Stop();
        plenk::sim::DefaultWorld().mouse->Plug(plenk::sim::Face::Cable);
    }
}

// A library that holds the most groups it may refuses one more with the skin's notice, its texts
// those of the language in use; no system box shows.
TEST_F(DesktopWindowsTest, AFullMacroLibraryRefusesAGroupWithTheSkinsNoticeInTheLanguageInUse)
{
    WriteFullLibrary();
    int systemBoxes = 0;
    SetMessageBoxHandler([&](HWND, const CDuiString&, const CDuiString&, UINT) {
        ++systemBoxes;
        return IDOK;
    });
    struct Case {
        int language;
        std::wstring title;
        std::wstring text;
    };
    const Case cases[] = {
        {0, L"提示框", L"More than limit!"},
        {1, L"Notice", L"The macro library holds the most groups and macros it can."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SetIniLine(folder / "res" / "Set.ini", "Language=", "Language=" + std::to_string(c.language));
        StartOnline();
        Click(L"btn_Mac");
        std::wstring title, text;
        int buttons = 0;
        const bool shown = WhileModal(L"MsgWnd", [&] { Click(L"opt_Macro_AddMacGroup"); }, [&](WindowImplBase& box) {
            title = box.GetPM().FindControl(L"MessageTitle")->GetText().str();
            text = box.GetPM().FindControl(L"MessageText")->GetText().str();
            for (const wchar_t* name : {L"confirm_btn", L"cancel_btn"})
                buttons += box.GetPM().FindControl(name)->IsVisible() ? 1 : 0;
            SaveWindowShot(box, "library-limit-" + std::to_string(c.language) + ".png");
            ClickIn(box.GetHWND(), L"confirm_btn");
        });
        EXPECT_TRUE(shown) << "the skin's notice shows";
        EXPECT_EQ(title, c.title);
        EXPECT_NE(text.find(c.text), std::wstring::npos) << plenk::ToUtf8(text);
        EXPECT_EQ(buttons, 1);
        EXPECT_EQ(systemBoxes, 0);
        Stop();
    }
    SetMessageBoxHandler(nullptr);
}

// A library full of groups: "New group" and an imported group are refused with the notice that
// says so, and the page is left as it was, its commands still acting: the group chosen stays
// chosen and "New macro" adds a macro to it.
TEST_F(DesktopWindowsTest, AFullLibraryTellsSoAndItsPageGoesOnActing)
{
    const auto library = folder / "res" / "MacroVand" / "MacroData" / "macroConfig.json";
    WriteFullLibrary();
    const auto macrosOf = [&](int g) {
        plenk::FlushFileWrites();
        const nlohmann::json doc = nlohmann::json::parse(plenktest::ReadText(library));
        const nlohmann::json& group = doc.at("MacroGrpInfo").at(size_t(g));
        return group.contains("MacroInfo") ? group.at("MacroInfo").size() : size_t(0);
    };
    const std::wstring full = L"The macro library holds the most groups and macros it can.";
    const auto noticeAfter = [&](const std::function<void()>& click) {
        std::wstring text;
        const bool shown = WhileModal(L"MsgWnd", click, [&](WindowImplBase& box) {
            text = box.GetPM().FindControl(L"MessageText")->GetText().str();
            ClickIn(box.GetHWND(), L"confirm_btn");
        });
        EXPECT_TRUE(shown) << "a notice shows";
        return text;
    };
    SetIniLine(folder / "res" / "Set.ini", "Language=", "Language=1");
    StartOnline();
    Click(L"btn_Mac");
    auto* group = dynamic_cast<CTreeNodeUI*>(Find(L"g3"));
    ASSERT_NE(group, nullptr);
    Click(L"g3");
    ASSERT_TRUE(group->IsSelected());

    EXPECT_EQ(noticeAfter([&] { Click(L"opt_Macro_AddMacGroup"); }), full);
    ASSERT_TRUE(plenktest::PumpPosted()); // what closing the notice queued is handled
    EXPECT_TRUE(group->IsSelected()) << "the group chosen stays chosen";
    EXPECT_FALSE(Find(L"opt_Macro_CycleTimes")->IsVisible()) << "no loop mode shows without a macro";
    EXPECT_EQ(macrosOf(3), 0u) << "no macro went in with the refused group";

    Click(L"opt_Macro_AddNewMac");
    EXPECT_TRUE(plenktest::PumpUntil([&] { return macrosOf(3) == 1; }, 20s)) << "New macro adds to the chosen group";
    EXPECT_TRUE(Find(L"opt_Macro_CycleTimes")->IsVisible()) << "the new macro shows its loop mode";

    // A group file imported into the full library: the same notice, nothing changes.
    const auto file = folder / "more.Macro.Config";
    std::ofstream(file, std::ios::binary)
        << R"({"GrpName": [77, 111, 114, 101], "GrpGuid": "X", "MacroInfo": []})";
    SetFileDialogHandler([file](const FileDialogRequest&) { return CDuiString(plenk::FromUtf8(file.string())); });
    group = dynamic_cast<CTreeNodeUI*>(Find(L"g3")); // the tree was built anew with the macro
    ASSERT_NE(group, nullptr);
    Click(L"g3");
    RightClickControl(group);
    EXPECT_EQ(noticeAfter([&] { ClickMenuItem(L"group_import"); }), full);
    ASSERT_TRUE(plenktest::PumpPosted());
    plenk::FlushFileWrites();
    EXPECT_EQ(nlohmann::json::parse(plenktest::ReadText(library)).at("MacroGrpInfo").size(), size_t(kMacroLibraryMaxGroups));
    EXPECT_TRUE(group->IsSelected());
}

} // namespace
