// The macro library at the allowed maximum in the running program: 200 groups holding 1000
// macros with every value at its widest (names of 255 code units, 64-character GUIDs, every step
// field at its maximum). The program starts as main() starts it, on the simulated mouse (cable),
// on a desktop of the benchmark's own (an X server with a window manager and a notification
// area); a probe of the UI thread's event loop measures its longest stall while a DPI level is
// clicked and while the Macro tab opens, and the library file's identity (size, time, inode)
// shows whether anything wrote it.
// Goals: each stalls the UI thread under 16 ms; a change that touches no binding writes no byte
// of the library.
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchGoals.h"
#include "bench/UiProbe.h"
#include "bench/XSession.h"
#include "macro/MacroJson.h"
#include "macro/MacroStore.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Utf.h"
#include "shell/ProgramStartWindow.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::wstring Name(const std::wstring& stem, size_t units, int n)
{
    std::wstring name = stem + std::to_wstring(n);
    if (name.size() < units)
        name.append(units - name.size(), L'\u9FA5'); // five decimal digits a unit in the file
    return name;
}

MacroRecord Macro(int n, bool widest)
{
    MacroRecord m;
    MacroStepData& d = m.steps;
    if (widest) {
        m.MacroGuid = CDuiString(std::wstring(kMacroGuidMaxChars, L'F'));
        m.MacroName = CDuiString(Name(L"Macro ", kMacroNameMaxUnits, n));
        d.num = kMacroMaxSteps;
        d.macRpt = 65535;
        for (int i = 0; i < kMacroMaxSteps; ++i) {
            d.macSta[i] = 255;
            d.macVal[i] = 255;
            d.extVal[i][0] = d.extVal[i][1] = 65535;
            d.macDly[i] = 4294967295u;
        }
    } else {
        m.MacroGuid = CDuiString(plenk::FromUtf8(NewGuidString()));
        m.MacroName = CDuiString(L"Macro " + std::to_wstring(n));
        d.num = 12;
        d.macRpt = 1;
        for (int i = 0; i < d.num; ++i) {
            d.macSta[i] = uint8_t(1 + i % 2);
            d.macVal[i] = uint8_t(4 + i / 2);
            d.macDly[i] = 30;
        }
    }
    return m;
}

void WriteLibrary(const fs::path& file, int groupCount, int macrosPerGroup, bool widest)
{
    json doc = json::object();
    json& list = doc["MacroGrpInfo"];
    int n = 0;
    for (int g = 0; g < groupCount; ++g) {
        json group = json::object();
        group["GrpGuid"] = widest ? std::string(kMacroGuidMaxChars, 'E') : NewGuidString();
        group["GrpName"] = NameToJsonUnits(CDuiString(widest ? Name(L"Group ", kMacroNameMaxUnits, g) : L"Group " + std::to_wstring(g)));
        for (int m = 0; m < macrosPerGroup; ++m)
            group["MacroInfo"].push_back(MacroRecordToJson(Macro(n++, widest)));
        list.push_back(std::move(group));
    }
    std::ofstream(file, std::ios::binary) << plenk::SerializeJson(doc);
}

struct Figures {
    std::string failure;
    size_t macros = 0;
    double fileMb = 0;
    double dpiStallMs = -1;
    int dpiClicks = 0;
    double macroTabStallMs = -1;
    bool libraryWritten = false;
    std::string libraryChange;
};
Figures g_figures;
fs::path g_library;   // the library made before the program starts

// What tells a write of the file: its size, its time and its inode.
struct FileIdentity {
    off_t size = -1;
    long long mtimeNs = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const fs::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return {};
    return {st.st_size, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_ino};
}

class MacroLibraryBench : public plenktest::ProgramStartWindow {
protected:
    // A left click as the window system delivers it, without a pump of the test's own: the
    // probe measures what the click costs the program's loop.
    void ClickQuietly(CControlUI* c)
    {
        const RECT r = c->GetPos();
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
        ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
    }
};

TEST_F(MacroLibraryBench, ClicksADpiLevelAndOpensTheMacroTab)
{
    const fs::path library = folder / "res/MacroVand/MacroData/macroConfig.json";
    fs::create_directories(library.parent_path());
    fs::copy_file(g_library, library, fs::copy_options::overwrite_existing);
    g_figures.fileMb = double(fs::file_size(library)) / (1024.0 * 1024.0);
    Start();
    ASSERT_TRUE(WaitMouseQuiet());
    g_figures.macros = wnd->MacroEditor().store.MacroCount();
    const FileIdentity before = IdentityOf(library);
    plenkbench::UiProbe probe;
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    CControlUI* panel = Find(L"gif_vertical");
    ASSERT_NE(panel, nullptr);

    // DPI levels, one click after the other, each with what follows it (the mouse's answer,
    // the save, the repaints).
    double dpiStall = 0;
    for (int i = 0; i < 6; ++i) {
        const int level = i % 2 == 0 ? 1 : 2;
        CControlUI* button = Find(L"chk_MouseAdv_SelDPI" + std::to_wstring(level));
        ASSERT_NE(button, nullptr);
        probe.Begin();
        ClickQuietly(button);
        const bool ended = plenkbench::WaitAsleep([&] { return !panel->IsVisible() && mouse.State().DpiLevel(0) == level + 1; },
                                      std::chrono::seconds(20));
        plenkbench::WaitAsleep([] { return false; }, std::chrono::milliseconds(500));
        dpiStall = std::max(dpiStall, probe.End());
        if (!ended) {
            g_figures.failure = "DPI click " + std::to_string(i) + " did not end";
            return;
        }
        g_figures.dpiClicks = i + 1;
    }
    g_figures.dpiStallMs = dpiStall;

    // The Macro tab, and what the window does once it shows.
    CControlUI* tab = Find(L"btn_Mac");
    ASSERT_NE(tab, nullptr);
    probe.Begin();
    ClickQuietly(tab);
    plenkbench::WaitAsleep([] { return false; }, std::chrono::milliseconds(1500));
    g_figures.macroTabStallMs = probe.End();
    auto* tabs = dynamic_cast<CTabLayoutUI*>(Find(L"tab_main"));
    if (!tabs || tabs->GetCurSel() != 1)
        g_figures.failure = "the Macro tab did not open";

    const FileIdentity after = IdentityOf(library);
    g_figures.libraryWritten = !(after == before);
    if (g_figures.libraryWritten)
        g_figures.libraryChange = "size " + std::to_string(before.size) + " -> " + std::to_string(after.size) +
                                  ", inode " + std::to_string(before.inode) + " -> " + std::to_string(after.inode);
}

} // namespace

int main(int argc, char** argv)
{
    plenkbench::Goals goals("bench_macrolibrary");
    // The library is made by a process of its own, so that the program's heap holds nothing of it.
    g_library = fs::temp_directory_path() / ("plenk-bench-macro-" + std::to_string(::getpid()) + ".json");
    std::fflush(stdout);
    if (const pid_t pid = ::fork(); pid == 0) {
        WriteLibrary(g_library, kMacroLibraryMaxGroups, kMacroLibraryMaxMacros / kMacroLibraryMaxGroups, true);
        ::_exit(0);
    } else {
        ::waitpid(pid, nullptr, 0);
    }
    plenkbench::XSession desktop;
    const int failed = plenkbench::RunInSession(desktop, argc, argv);
    if (failed < 0) {
        goals.NotMeasured("the macro library in the window", desktop.Why());
        fs::remove(g_library);
        return goals.Finish();
    }
    fs::remove(g_library);
    const Figures& f = g_figures;
    std::printf("Macro library at the allowed maximum in the window (cable, X11): %zu macros, file %.1f MB\n", f.macros,
                f.fileMb);
    if (failed || f.dpiStallMs < 0) {
        goals.NotMeasured("the macro library in the window", f.failure.empty() ? "the window did not start" : f.failure);
        return goals.Finish();
    }
    std::printf("  DPI clicks           %d, longest UI-thread stall %.1f ms\n", f.dpiClicks, f.dpiStallMs);
    std::printf("  Macro tab            longest UI-thread stall %.1f ms\n", f.macroTabStallMs);
    std::printf("  library file         %s\n", f.libraryWritten ? ("written (" + f.libraryChange + ")").c_str() : "untouched");
    if (!f.failure.empty())
        goals.NotMeasured("every step", f.failure);
    if (f.macros != size_t(kMacroLibraryMaxMacros))
        goals.NotMeasured("a library at the maximum", "the program holds " + std::to_string(f.macros) + " macros");
    goals.Under("UI-thread stall of a DPI click", f.dpiStallMs, 16, "ms");
    goals.Under("UI-thread stall of the Macro tab", f.macroTabStallMs, 16, "ms");
    goals.AtMost("library bytes written by these changes", f.libraryWritten ? 1 : 0, 0, "files");
    return goals.Finish();
}
