#pragma once
// The program as main() starts it (PrepareStartup, then StartMainWindow), on the simulated mouse,
// in a program folder of the test's own: a copy of the built resource tree where the program
// stands as if installed there. Tests drive the window through its controls by name, with
// window mouse and key messages, and read what the user and the mouse get: sim/'s state, the
// files of the folder and the screen. Nothing the program sets up itself is set here.
#include <gtest/gtest.h>

#include "platform/win/Files.h"
#include "common/EventLoopSupport.h"
#include "common/LibraryReadGate.h"
#include "common/ProgramCopy.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dui/UIlib.h"
#include "macro/MacroStore.h"
#include "platform/hid/HidBackend.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/UserData.h"
#include "platform/win/Utf.h"
#include "shell/Entry.h"
#include "shell/MsgWnd.h"
#include "shell/PlenkMainWnd.h"
#include "sim/SimWorld.h"

namespace plenktest {

class ProgramStartWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        const fs::path bin = BuiltProgramFolder();
        if (!fs::exists(bin / "res" / "res_black" / "MainWnd.xml"))
            GTEST_SKIP() << "the resource tree is not beside the program";
        oldDir = plenk::CurrentDirectory();
        folder = fs::temp_directory_path() / ("plenk-start-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy(bin / "res", folder / "res", fs::copy_options::recursive);
        std::error_code ec;
        if (fs::exists(bin / "UiFeatureEffect.so"))
            fs::copy_file(bin / "UiFeatureEffect.so", folder / "UiFeatureEffect.so", ec);
        // The copy's own single-instance name, so that tests running beside it never meet.
        SetFeatureIniValue("MutexName=", "MutexName=PlenkStart" + std::to_string(::getpid()));
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("PLENK_DEVICE", "sim", 1);
        plenk::UseInstallFolder(plenk::FromUtf8(folder.string()));
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        mouse.Mutate([](plenk::sim::MouseState& s) { s = plenk::sim::FactoryState(); });
        if (!mouse.IsPlugged(plenk::sim::Face::Cable))
            mouse.Plug(plenk::sim::Face::Cable);
        // A fresh process starts with the link down, whatever an earlier window in this one left.
        g_MouseOnline = 0;
        g_BleLinked = 0;
    }
    void TearDown() override
    {
        Stop();
        if (!oldDir.empty())
            plenk::SetCurrentDirectory(oldDir);
        plenk::UseInstallFolder(L"");
        plenk::UseProgramFolder(L"");
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        if (!mouse.IsPlugged(plenk::sim::Face::Cable))
            mouse.Plug(plenk::sim::Face::Cable);
        plenk::FlushFileWrites(); // the queued saves land before their folder goes
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    // Replaces the line of the fixed capability file that starts with key (for example
    // "ResPath=") by line, as a user editing the file would.
    void SetFeatureIniValue(const std::string& key, const std::string& line) { SetIniLine(FixedFeatureIni(), key, line); }
    // The same in any file of the program folder (for example res/Set.ini, the preferences).
    void SetIniLine(const std::filesystem::path& path, const std::string& key, const std::string& line)
    {
        std::string text = ReadText(path);
        const size_t at = text.find("\n" + key);
        ASSERT_NE(at, std::string::npos) << key;
        const size_t end = text.find_first_of("\r\n", at + 1);
        text.replace(at + 1, end - at - 1, line);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    std::filesystem::path FixedFeatureIni() const
    {
        return folder / "res" / "MouseVand" / "MouseA" / "Config" / "DeviceFeature.ini";
    }
    std::filesystem::path ModelConfig() const { return folder / "res" / "MouseVand" / "MouseA" / "Config"; }

    // Starts the program as main() does, with the skin folder (res_black or res_white) and the
    // arguments given, and waits until the window is shown and (with waitQuiet) its start-up
    // synchronisation ends.
    void Start(const std::string& skin = "res_black", std::vector<std::string> args = {}, bool waitQuiet = true)
    {
        if (!skin.empty())
            SetFeatureIniValue("ResPath=", "ResPath=res/" + skin);
        std::vector<std::string> argStore{"plenk"};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        shownWhileLibraryRead = false;
        state = std::make_unique<StartupState>();
        ASSERT_TRUE(PrepareStartup(static_cast<int>(argStore.size()), argv.data(), *state)) << "the first start";
        start = std::make_unique<MainWindowStart>();
        ASSERT_TRUE(StartMainWindow(*state, *start)) << start->failure;
        wnd = start->wnd;
        hwnd = start->hwnd;
        if (afterWindowCreated)
            afterWindowCreated();
        // A loaded machine may take a moment to read the macro library; start-up goes on after.
        ASSERT_TRUE(PumpUntil(
            [&] {
                if (wnd->MacroLibraryLoading() && ::IsWindowVisible(hwnd))
                    shownWhileLibraryRead = true;
                return wnd->StartupHasLibrary();
            },
            std::chrono::seconds(20)));
        // The start-up status query reads off the UI thread; its answer decides what the
        // window shows (the pages, or the no-device box).
        ASSERT_TRUE(PumpUntil([&] { return !wnd->StatusQueryUnderWay(); }, std::chrono::seconds(20)));
        if (!waitQuiet)
            return;
        EXPECT_TRUE(WaitProgramIdle()) << "the start-up synchronisation ends";
    }
    // True while the program has work under way that a test waits out: messages queued for its
    // UI thread, a status query, or a run of the mouse pages (the mouse being written).
    bool ProgramBusy() const
    {
        if (plenk::PendingMessageCount() != 0)
            return true;
        return wnd && ::IsWindow(hwnd) && (wnd->StatusQueryUnderWay() || wnd->MousePages().busy.IsBusy());
    }
    // Waits until the program has nothing under way (see ProgramBusy) and what its UI thread has
    // queued is handled, at most limit. A run that ends queues the run asked for meanwhile, so
    // the program counts as idle only when no run ended across that round of the queue.
    bool WaitProgramIdle(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        using namespace std::chrono;
        const auto end = steady_clock::now() + limit;
        const auto left = [&] {
            return std::max(milliseconds(1), duration_cast<milliseconds>(end - steady_clock::now()));
        };
        const auto runs = [&] { return wnd && ::IsWindow(hwnd) ? wnd->MousePages().m_runsFinished.load() : 0; };
        while (steady_clock::now() < end) {
            if (!PumpUntil([&] { return !ProgramBusy(); }, left()))
                return false;
            const int before = runs();
            if (PumpPosted(left()) && !ProgramBusy() && runs() == before)
                return true;
        }
        return false;
    }
    // Waits until the saves the program has queued are on disk (those of its files' writer and
    // of the macro library's); false when one failed or the disk did not answer.
    bool WaitForSaves()
    {
        bool ok = plenk::FlushFileWrites();
        if (wnd && ::IsWindow(hwnd) && wnd->MousePages().macroStore)
            ok = wnd->MousePages().macroStore->FlushSaves(std::chrono::seconds(20)) && ok;
        return ok;
    }
    // Waits until the simulated mouse has seen no frame for quiet, at most limit: for frames the
    // program sends on news from outside (a device plugged, a link that comes back), which
    // WaitProgramIdle cannot see coming. After a start, a click or a key, WaitProgramIdle is the
    // wait: it ends as soon as the program's work ends.
    bool WaitMouseQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(700),
                        std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        size_t frames = mouse.Log().size();
        auto since = std::chrono::steady_clock::now();
        return PumpUntil(
            [&] {
                const size_t now = mouse.Log().size();
                if (now != frames) {
                    frames = now;
                    since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - since >= quiet;
            },
            limit);
    }
    // Ends the program through its close path (as SIGTERM does) and lets everything it started end.
    // Starts the program with the macro library's read held until the window has been seen
    // showing while it waits, however fast the machine reads (a large library, a slow disk).
    void StartWithLibraryReadHeld(const std::string& skin = "res_black")
    {
        testfiles::LibraryReadGate gate;
        QTimer release;
        QObject::connect(&release, &QTimer::timeout, [&] {
            if (shownWhileLibraryRead)
                gate.Release();
        });
        release.start(5);
        Start(skin);
    }
    void Stop()
    {
        if (start) {
            if (hwnd && ::IsWindow(hwnd)) {
                ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
                PumpUntil([&] { return !::IsWindow(hwnd); }, std::chrono::seconds(10));
            }
            start.reset();
        }
        // Boxes left open go with the program, as they do when its process ends.
        for (int i = 0; i < 20; ++i) {
            HWND box = ::FindWindowW(L"MsgWnd", nullptr);
            if (!box)
                break;
            ::DestroyWindow(box);
            PumpPosted();
        }
        state.reset();
        wnd = nullptr;
        hwnd = nullptr;
        PumpPosted();
        ConsumeQuit();
    }
    void Restart(const std::string& skin = "res_black")
    {
        Stop();
        g_MouseOnline = 0;
        g_BleLinked = 0;
        Start(skin);
    }

    // Run by Start once the window is created, before its event loop first runs (what a user
    // does while the program starts).
    std::function<void()> afterWindowCreated;

    // PumpPosted, also from inside a nested loop (a modal window, a dialog, a box). A posted
    // message whose handler opened that loop counts as pending until the handler returns, so
    // there the wait is for rounds of the queue: each handles what the one before queued.
    static void PumpQueued()
    {
        if (QThread::currentThread()->loopLevel() == 0) {
            PumpPosted();
            return;
        }
        for (int round = 0; round < 3; ++round) {
            auto marker = std::make_shared<bool>(false);
            QMetaObject::invokeMethod(
                qApp, [marker] { *marker = true; }, Qt::QueuedConnection);
            PumpUntil([&] { return *marker; }, std::chrono::seconds(10));
        }
    }
    // Runs what the user does (a click, a key) and waits until what it set going on the UI
    // thread has run: what it queued, and, when the focus moved to another window meanwhile,
    // the program's look at the focus that follows each move (pop-ups that lost the focus
    // close then). That look comes a moment after the move (WatchFocusForPopups); a marker
    // timer made after it, and not shorter, runs after it.
    static void Settled(const std::function<void()>& action)
    {
        auto looksDue = std::make_shared<int>(0);
        const QMetaObject::Connection watch =
            QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [looksDue] {
                ++*looksDue;
                QTimer::singleShot(std::chrono::milliseconds(40), qApp, [looksDue] { --*looksDue; });
            });
        action();
        PumpQueued();
        PumpUntil([&] { return *looksDue == 0; }, std::chrono::seconds(10));
        QObject::disconnect(watch);
        PumpQueued();
    }

    CPaintManagerUI& PM() { return wnd->GetPM(); }
    CControlUI* Find(const std::wstring& name) { return PM().FindControl(name.c_str()); }
    // A left click at a point of the window (the main window unless another is named), as the
    // window system delivers it.
    void ClickAt(POINT pt, HWND target = nullptr)
    {
        if (!target)
            target = hwnd;
        Settled([&] {
            ::SendMessageW(target, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
            ::SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
            ::SendMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
        });
    }
    // A left click at the centre of the shown control of that name.
    void Click(const std::wstring& name) { ClickIn(PM(), name); }
    // The same in another window of the program (a popup, a modal window).
    void ClickIn(CPaintManagerUI& pm, const std::wstring& name)
    {
        CControlUI* c = pm.FindControl(name.c_str());
        ASSERT_NE(c, nullptr) << plenk::ToUtf8(name);
        ASSERT_TRUE(c->IsVisible()) << plenk::ToUtf8(name) << " is hidden";
        const RECT r = c->GetPos();
        ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, pm.GetPaintWindow());
    }
    // A left click at the centre of a control of the window (also one made at run time).
    void ClickControl(CControlUI* c)
    {
        ASSERT_NE(c, nullptr);
        const RECT r = c->GetPos();
        ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // A right click at the centre of a control of the window (a tree node's menu, say); the menu
    // it opens is laid out before this returns.
    void RightClickControl(CControlUI* c)
    {
        ASSERT_NE(c, nullptr);
        const RECT r = c->GetPos();
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Settled([&] {
            ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
            ::SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, at);
            ::SendMessageW(hwnd, WM_RBUTTONUP, 0, at);
        });
    }
    // Opens the named combo box with a click and clicks its item (counted from 0) in the list that
    // drops down; returns once the combo holds the choice and the page has followed it.
    void ChooseInCombo(const wchar_t* name, int item)
    {
        auto* combo = dynamic_cast<CComboUI*>(Find(name));
        ASSERT_NE(combo, nullptr) << plenk::ToUtf8(name);
        Click(name);
        QWidget* list = QApplication::activePopupWidget();
        ASSERT_NE(list, nullptr) << "the list of " << plenk::ToUtf8(name) << " opens";
        const RECT r = combo->GetItemAt(item)->GetPos();
        const QPointF at((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, list->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list, &event);
        }
        ASSERT_TRUE(plenktest::PumpUntil([&] { return combo->GetCurSel() == item; }, std::chrono::seconds(10)))
            << plenk::ToUtf8(name);
        ASSERT_TRUE(plenktest::PumpPosted()); // and the page has followed the choice
    }
    // A key pressed and released on the window, as the window system delivers it (nativeScanCode
    // is the XKB key code: the evdev code + 8).
    void PressKey(int qtKey, const QString& text, quint32 nativeScanCode)
    {
        Settled([&] {
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent key(type, qtKey, Qt::NoModifier, nativeScanCode, 0, 0, text);
                QCoreApplication::sendEvent(wnd->GetWidget(), &key);
            }
        });
    }
    // A left click on the named item of the open menu window.
    void ClickMenuItem(const wchar_t* item)
    {
        HWND menu = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (menu = ::FindWindowW(L"DuiMenuWnd", nullptr)) != nullptr; },
                              std::chrono::seconds(20)))
            << "the menu opens";
        auto* window = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(menu));
        ASSERT_NE(window, nullptr);
        ClickIn(window->GetPM(), item);
    }
    // Runs open (a click that opens a modal window of windowClass, whose loop only ends when it
    // closes) and, once that window shows, body inside its loop. A window body leaves open is
    // closed after it. False when no such window showed within a generous time.
    static bool WhileModal(const wchar_t* windowClass, const std::function<void()>& open,
                           const std::function<void(WindowImplBase&)>& body)
    {
        bool ran = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const HWND h = ::FindWindowW(windowClass, nullptr);
            auto* w = h && ::IsWindowVisible(h) ? dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(h)) : nullptr;
            if (!w) {
                if (std::chrono::steady_clock::now() > deadline)
                    timer.stop();
                return;
            }
            timer.stop();
            ran = true;
            PumpQueued(); // the window's first layout and what its showing queued
            body(*w);
            if (::IsWindow(h))
                ::PostMessageW(h, WM_CLOSE, 0, 0);
        });
        timer.start();
        open();
        timer.stop();
        return ran;
    }
    // The message box shown now (the newest of the program's boxes), or null.
    static CMsgWnd* ShownBox()
    {
        HWND h = ::FindWindowW(L"MsgWnd", nullptr);
        return h ? dynamic_cast<CMsgWnd*>(CWindowWnd::FromHandle(h)) : nullptr;
    }
    // Runs action on the UI thread once a message box is up (looked for every 10 ms, for 5 s at
    // most): from a helper thread, so that it also reaches a modal box, whose own loop runs
    // inside the click that opened it. Call it before that click.
    static void WhenBoxShows(std::function<void(CMsgWnd*)> action)
    {
        std::thread([action = std::move(action)] {
            for (int i = 0; i < 500; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                bool done = false;
                plenk::RunOnUiThread([&] {
                    if (CMsgWnd* box = ShownBox()) {
                        action(box);
                        done = true;
                    }
                }, true);
                if (done)
                    return;
            }
        }).detach();
    }
    // A click on a control of a message box, as the box's user gives it.
    static void ClickInBox(CMsgWnd* box, const wchar_t* name)
    {
        if (CControlUI* c = box->GetPM().FindControl(name))
            box->GetPM().SendNotify(c, L"click");
    }
    // A left click at the centre of the shown control of that name in another window of the
    // program (a modal window, a menu), as the window system delivers it.
    void ClickIn(HWND window, const std::wstring& name)
    {
        auto* w = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(window));
        ASSERT_NE(w, nullptr) << "no window for " << plenk::ToUtf8(name);
        CControlUI* c = w->GetPM().FindControl(name.c_str());
        ASSERT_NE(c, nullptr) << plenk::ToUtf8(name);
        ASSERT_TRUE(c->IsVisible()) << plenk::ToUtf8(name) << " is hidden";
        const RECT r = c->GetPos();
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Settled([&] {
            ::SendMessageW(window, WM_MOUSEMOVE, 0, at);
            ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
            ::SendMessageW(window, WM_LBUTTONUP, 0, at);
        });
    }
    // A key pressed and released where the keyboard goes: the open pop-up (it holds the
    // keyboard), else the window with the focus, else the main window.
    void PressKey(int qtKey)
    {
        QWidget* target = QApplication::activePopupWidget();
        if (!target)
            target = QApplication::focusWidget();
        if (!target)
            target = wnd->GetWidget();
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
        Settled([&] {
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
        });
    }
    // Another program's window takes the focus: the program's windows are deactivated.
    void FocusOtherProgram()
    {
        QWidget other;
        Settled([&] {
            other.setGeometry(0, 0, 200, 100);
            other.show();
            other.activateWindow();
            EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &other; }, std::chrono::seconds(10)))
                << "the other window takes the focus";
        });
        // It goes again, and the focus comes back.
        Settled([&] { other.hide(); });
    }
    // Runs what opens a modal window (it returns when the window closes) and, once the window
    // is up and its loop runs, inside() from that loop; inside() ends by closing the window.
    // A loop that runs inside open() is the modal window's (a window is shown before its loop
    // starts).
    void WhileModal(const std::function<void()>& open, const std::function<void()>& inside,
                    std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        bool ran = false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const int outerLoops = QThread::currentThread()->loopLevel();
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (QThread::currentThread()->loopLevel() <= outerLoops) {
                if (std::chrono::steady_clock::now() > deadline)
                    timer.stop();
                return;
            }
            timer.stop();
            ran = true;
            PumpQueued(); // the window's first layout and what its showing queued
            inside();
        });
        timer.start();
        open();
        timer.stop();
        EXPECT_TRUE(ran) << "the modal window's loop ran";
    }

    // Runs action on the program's file dialog once it shows (from a timer, so that it reaches
    // the dialog's own loop too). Call it before the click that opens the dialog.
    static void WhenFileDialogShows(std::function<void(QFileDialog&)> action)
    {
        auto* timer = new QTimer(qApp);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        QObject::connect(timer, &QTimer::timeout, [timer, action = std::move(action), deadline] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    timer->stop();
                    timer->deleteLater();
                }
                return;
            }
            timer->stop();
            timer->deleteLater();
            PumpQueued(); // the dialog's first layout and what its showing queued
            action(*dialog);
        });
        timer->start(50);
    }
    // Types name into the file dialog's name field, as the user types it, and confirms with Return.
    static void TypeFileNameAndConfirm(QFileDialog& dialog, const QString& name)
    {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr) << "the dialog has its name field";
        edit->setFocus();
        edit->selectAll();
        for (const QChar ch : name) {
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent key(type, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
                QApplication::sendEvent(edit, &key);
            }
        }
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(edit, &key);
        }
    }

    // The macro page with the macro of that name shown, its group opened first when folded.
    void OpenMacro(const std::wstring& groupName, const std::wstring& macroName)
    {
        Click(L"btn_Mac");
        auto* group = dynamic_cast<CTreeNodeUI*>(Find(groupName));
        ASSERT_NE(group, nullptr) << plenk::ToUtf8(groupName);
        CControlUI* macro = Find(macroName);
        ASSERT_NE(macro, nullptr) << plenk::ToUtf8(macroName);
        if (!macro->IsVisible()) {
            const RECT fold = group->GetFolderButton()->GetPos();
            ClickAt(POINT{(fold.left + fold.right) / 2, (fold.top + fold.bottom) / 2});
        }
        Click(macroName);
    }
    // Renders any window of the program to a PNG, as SaveShot does for the main window.
    static void SaveWindowShot(WindowImplBase& window, const std::string& file)
    {
        const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
        const std::filesystem::path out = artifacts ? std::filesystem::path(artifacts)
                                                    : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(out);
        PumpQueued(); // repaints and layouts queued so far
        EXPECT_TRUE(window.GetWidget()->grab().toImage().save(QString::fromStdString((out / file).string())));
    }
    plenk::sim::MouseState Mouse() { return plenk::sim::DefaultWorld().mouse->State(); }

    // Renders the window to a PNG in $PLENK_TEST_ARTIFACTS (or the temporary folder).
    void SaveShot(const std::string& file) { SaveWindowShot(*wnd, file); }

    std::filesystem::path folder;
    std::wstring oldDir;
    std::unique_ptr<StartupState> state;
    std::unique_ptr<MainWindowStart> start;
    CPlenkMainWnd* wnd = nullptr;
    HWND hwnd = nullptr;
    // The last Start returned with the window shown while start-up still waited for the macro
    // library's read.
    bool shownWhileLibraryRead = false;
};

} // namespace plenktest
