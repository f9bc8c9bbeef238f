// The exchange files through the running window: the program starts as main() starts it, on the
// simulated mouse (cable), on a desktop of the benchmark's own (an X server with a window manager
// and a notification area); the user exports the configuration and a macro group through the
// file dialog and imports them again. A probe of the UI thread's event loop measures the longest
// stall from the menu's item until the dialog is there (its creation), and from Enter in the
// dialog until the window is done with the file (for an import of the configuration: until the
// mouse has it).
// Goals: each stalls the UI thread under 16 ms.
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchGoals.h"
#include "bench/UiProbe.h"
#include "shell/ProgramStartWindow.h"

namespace fs = std::filesystem;

namespace {

struct Step {
    std::string what;
    double stallMs = -1;
};
std::vector<Step> g_steps;
std::string g_failure;

class FileExchangeBench : public plenktest::ProgramStartWindow {
protected:
    // One exchange: open() picks the menu's item, which shows the file dialog; the name is typed
    // into it and Enter given; finished tells when the window is done with the file.
    void Exchange(const std::string& what, const std::function<void()>& open, const fs::path& file,
                  const std::function<bool()>& finished)
    {
        bool shown = false;
        WhenFileDialogShows([&](QFileDialog& dialog) {
            shown = true;
            g_steps.push_back({what + ": the file dialog's creation", probe.End()});
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit) {
                g_failure = "the file dialog has no name field";
                dialog.reject();
                return;
            }
            edit->setFocus();
            edit->selectAll();
            for (const QChar ch : QString::fromStdString(file.string()))
                for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent key(type, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
                    QApplication::sendEvent(edit, &key);
                }
            plenktest::Pump(std::chrono::milliseconds(300));
            probe.Begin();
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(edit, &key);
            }
        });
        probe.Begin();
        open();
        // A menu's item may reach its handler through a posted message: the dialog then shows
        // from the loop.
        plenkbench::WaitAsleep([&] { return shown; }, std::chrono::seconds(20));
        if (!shown) {
            probe.End();
            g_failure = what + ": the file dialog did not show";
            return;
        }
        const bool done = plenkbench::WaitAsleep(finished, std::chrono::seconds(30));
        plenkbench::WaitAsleep([] { return false; }, std::chrono::milliseconds(500));
        g_steps.push_back({what + ": Enter in the dialog", probe.End()});
        if (!done)
            g_failure = what + ": the window did not finish with the file";
    }
    void OpenGroupMenu(const wchar_t* group)
    {
        RightClickControl(Find(group));   // the menu is laid out before its click
    }

    plenkbench::UiProbe probe;
};

TEST_F(FileExchangeBench, ExportsAndImportsTheConfigurationAndAMacroGroup)
{
    Start();
    ASSERT_TRUE(WaitMouseQuiet());
    // A user's first exchange comes a while after the start: the window is idle until then.
    plenkbench::WaitAsleep([] { return false; }, std::chrono::seconds(std::getenv("PLENK_BENCH_IDLE") ? std::atoi(std::getenv("PLENK_BENCH_IDLE")) : 6));
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    const CMouseConfigPage& page = wnd->MousePages();

    Click(L"btn_Mac");
    auto* tabs = dynamic_cast<CTabLayoutUI*>(Find(L"tab_main"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(plenkbench::WaitAsleep([&] { return tabs->GetCurSel() == 1; }, std::chrono::seconds(20))) << "the Macro tab opens";
    plenkbench::WaitAsleep([] { return false; }, std::chrono::milliseconds(500));
    const fs::path group = folder / "office.Macro.Config";
    Exchange("macro group export", [&] { OpenGroupMenu(L"Office"); ClickMenuItem(L"group_export"); }, group,
             [&] { return fs::exists(group); });
    ASSERT_TRUE(g_failure.empty()) << g_failure;
    const size_t groups = wnd->MacroEditor().store.groups.size();
    Exchange(
        "macro group import",
        [&] {
            OpenGroupMenu(L"Office");
            ClickMenuItem(L"group_import");
        },
        group, [&] { return wnd->MacroEditor().store.groups.size() == groups + 1; });
    ASSERT_TRUE(g_failure.empty()) << g_failure;
    Click(L"btn_Null");
    ASSERT_TRUE(plenkbench::WaitAsleep([&] { return tabs->GetCurSel() == 0; }, std::chrono::seconds(20))) << "the device page opens";
    ASSERT_TRUE(WaitMouseQuiet());
    const fs::path config = folder / "mine.Mouse.Config";
    Exchange("configuration export", [&] { Click(L"btn_Mouse_More"); ClickMenuItem(L"Export"); }, config,
             [&] { return fs::exists(config); });
    ASSERT_TRUE(g_failure.empty()) << g_failure;
    size_t frames = mouse.Log().size();
    bool began = false;
    Exchange("configuration import", [&] { Click(L"btn_Mouse_More"); ClickMenuItem(L"Import"); }, config, [&] {
        began = began || page.busy.IsBusy();
        return began && !page.busy.IsBusy() && mouse.Log().size() > frames;
    });
    ASSERT_TRUE(g_failure.empty()) << g_failure;
    ASSERT_TRUE(WaitMouseQuiet());
    ASSERT_TRUE(g_failure.empty()) << g_failure;
}

} // namespace

int main(int argc, char** argv)
{
    plenkbench::Goals goals("bench_fileexchange");
    plenkbench::XSession desktop;
    const int failed = plenkbench::RunInSession(desktop, argc, argv);
    if (failed < 0) {
        goals.NotMeasured("the exchange files through the window", desktop.Why());
        return goals.Finish();
    }
    std::printf("exchange files through the window (cable, X11): longest UI-thread stall of each step\n");
    if (g_steps.empty() || (failed && g_failure.empty())) {
        goals.NotMeasured("the exchange files through the window", g_failure.empty() ? "the window did not start" : g_failure);
        return goals.Finish();
    }
    for (const Step& s : g_steps)
        goals.Under(s.what, s.stallMs, 16, "ms");
    if (!g_failure.empty())
        goals.NotMeasured("every step", g_failure);
    return goals.Finish();
}
