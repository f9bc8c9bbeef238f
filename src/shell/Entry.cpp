#include "shell/Entry.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "device/BleComponent.h"
#include "dui/UIDialogFolders.h"
#include "dui/UIFileDialog.h"
#include "dui/UISessionBus.h"
#include "dui/UIlib.h"
#include "platform/win/Debug.h"
#include "device/CustomMessages.h"
#include "platform/win/Files.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/UserData.h"
#include "platform/win/Utf.h"
#include "shell/PlenkMainWnd.h"

namespace {

// How long a later start waits for an instance that does not take up its restore request.
constexpr std::chrono::seconds kLaterStartWait {20};
constexpr std::chrono::milliseconds kLaterStartPoll {100};

int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char b = 1;
    (void)!::write(g_signalPipe[1], &b, 1);
}

// Turns SIGTERM, SIGINT and SIGHUP into a close of the main window, on a thread of its own (a signal
// handler may do nothing but write to the pipe).
class StopSignalWatcher {
public:
    // closing runs on the watcher's thread before the close is asked for.
    StopSignalWatcher(HWND window, std::function<void()> closing)
    {
        if (::pipe2(g_signalPipe, O_CLOEXEC) != 0)
            return;
        m_thread = std::thread([window, closing = std::move(closing)] {
            char b;
            while (::read(g_signalPipe[0], &b, 1) == 1) {
                if (b == 0)
                    return;
                if (closing)
                    closing();
                ::PostMessageW(window, WM_CLOSE, kCloseUnattended, 0);
            }
        });
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGHUP, &sa, nullptr);   // the terminal or the session went away
    }
    ~StopSignalWatcher()
    {
        if (!m_thread.joinable())
            return;
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        const char end = 0;
        (void)!::write(g_signalPipe[1], &end, 1);
        m_thread.join();
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }

private:
    std::thread m_thread;
};

// Why the fixed capability file yields no setting, or empty when it can be read. The program
// still starts without it (the skin is then looked up in the program folder), so this only
// explains a failure that follows.
std::string FeatureIniProblem(const CDuiString& path)
{
    const std::string native = plenk::NativePath(path.str());
    std::string bytes;
    std::string why;
    return plenk::ReadFileLimited(native, bytes, plenk::kMaxIniFileBytes, &why) == plenk::FileReadStatus::Ok ? std::string()
                                                                                                         : why;
}

} // namespace

bool PrepareStartup(int argc, char** argv, StartupState& state)
{
    // Before any thread: the environment is changed only here.
    KeepSessionBusFromStarting();
    // An installed program folder (or one that cannot be written): the program works in a per-user copy.
    const plenk::ProgramFolderChoice folder = plenk::ChooseProgramFolder();
    if (!folder.error.empty()) {
        plenk::DebugPrintf("program folder: %s\n", folder.error.c_str());
        std::fprintf(stderr, "plenk: %s; settings and configurations cannot be saved\n", folder.error.c_str());
        state.unwritableFolder = folder.unwritable;
    }
    state.programFolder = plenk::ProgramFolder();
    state.fixedFeatureIni = state.programFolder + L"\\res\\MouseVand\\MouseA\\Config\\DeviceFeature.ini";
    state.featureIniProblem = FeatureIniProblem(state.fixedFeatureIni);
    GetPrivateProfileStringW(L"Init", L"MutexName", L"", g_MainWndClassName, 260, state.fixedFeatureIni);

    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            state.commandLine += L" ";
        state.commandLine += CDuiString(plenk::FromUtf8(argv[i]));
    }

    // Another instance runs: it restores its window and this one ends. When the restore is not
    // taken up (that instance is closing, or still starting and not yet listening), this start
    // waits for the lock and runs itself once the other has ended; a start that neither meets an
    // answer nor gets the lock in the time ends.
    const auto until = std::chrono::steady_clock::now() + kLaterStartWait;
    for (int attempt = 0;; ++attempt) {
        bool running = false;
        state.instance = plenk::SingleInstance::Acquire(g_MainWndClassName, &running);
        if (!running)
            break;
        if (plenk::SingleInstance::AskToRestore(g_MainWndClassName)) {
            plenk::DebugPrintf("second start: restore asked\n");
            state.exitCode = 0;
            return false;
        }
        if (attempt == 0)
            plenk::DebugPrintf("second start: the running instance does not restore; waiting for it to end\n");
        if (std::chrono::steady_clock::now() >= until) {
            plenk::DebugPrintf("second start: restore not possible\n");
            state.exitCode = 0;
            return false;
        }
        std::this_thread::sleep_for(kLaterStartPoll);
    }

    // What a killed run of the file dialogs left in memory.
    RemoveStaleDialogFolders();

    wchar_t resPath[260] = {};
    GetPrivateProfileStringW(L"Config", L"ResPath", L"", resPath, 260, state.fixedFeatureIni);
    state.resPath = resPath;
    if (state.featureIniProblem.empty() && state.resPath.IsEmpty())
        state.featureIniProblem = plenk::NativePath(state.fixedFeatureIni.str()) + " has no [Config] ResPath";
    if (!state.featureIniProblem.empty())
        plenk::DebugPrintf("%s: the skin is looked up in the program folder\n", state.featureIniProblem.c_str());
    return true;
}

MainWindowStart::MainWindowStart() { CreateBleBridge(); }

MainWindowStart::~MainWindowStart()
{
    if (hwnd && ::IsWindow(hwnd))
        ::DestroyWindow(hwnd);
    ReleaseBleBridge();
}

bool StartMainWindow(StartupState& state, MainWindowStart& start)
{
    UseSharedDialogIcons();
    g_ResourcePath = CDuiString::Formatted(L"./%s", state.resPath.GetData());
    CPaintManagerUI::SetResourcePath(plenk::JoinPath(CPaintManagerUI::GetInstancePath().str(), state.resPath.str()).c_str());
    plenk::SetCurrentDirectory(state.programFolder.str());

    // The slow parts of start-up that wait on others go first, on threads of their own: the
    // mouse's first answer (the protocol's pauses) and the desktop's session bus.
    auto* wnd = new CPlenkMainWnd();
    wnd->SetStartArguments(state.commandLine, state.unwritableFolder);
    wnd->StartFindingMouse();
    CTrayIcon::ConnectSessionBusAhead();

    // The window and tray icon (icon resource 107 in the Win32 names, ARCHITECTURE.md).
    CWindowWnd::SetProgramIcon(plenk::JoinPath(state.programFolder.str(), L"res/icon_256.png").c_str());
    HWND hwnd = wnd->Create(nullptr, g_MainWndClassName,
                            WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU, 0,
                            0, 0, 990, 690);
    // A window whose skin could not be built was destroyed by Create (it deletes itself);
    // one that lacks required controls is destroyed here.
    if (!hwnd || !wnd->SkinDefects().empty()) {
        std::string why;
        if (hwnd) {
            for (const CDuiString& name : wnd->SkinDefects())
                why += (why.empty() ? "it lacks " : ", ") + plenk::ToUtf8(name.str());
            ::DestroyWindow(hwnd);
        } else {
            const CDuiString failure = CDialogBuilder::GetLastBuildFailure();
            why = failure.IsEmpty() ? std::string("MainWnd.xml cannot be built") : plenk::ToUtf8(failure.str());
        }
        start.failure = "plenk: the skin in " + plenk::ToUtf8(CPaintManagerUI::GetResourcePath().str())
                        + " cannot be used: " + why;
        if (!state.featureIniProblem.empty())
            start.failure += " (" + state.featureIniProblem + ", so the skin was looked up in the program folder)";
        return false;
    }
    wnd->CenterWindow();
    start.wnd = wnd;
    start.hwnd = hwnd;
    return true;
}

int RunMainWindow(StartupState& state)
{
    // The Bluetooth LE bridge lives from before the window to after its loop.
    MainWindowStart start;
    if (!StartMainWindow(state, start)) {
        plenk::DebugPrintf("%s\n", start.failure.c_str());
        std::fprintf(stderr, "%s\n", start.failure.c_str());
        return 2;
    }
    const HWND hwnd = start.hwnd;

    state.instance->Listen([] {
        plenk::RunOnUiThread(
            [] {
                if (HWND h = FindWindowW(g_MainWndClassName, nullptr))
                    if (auto* w = dynamic_cast<CPlenkMainWnd*>(CWindowWnd::FromHandle(h)))
                        w->RestoreForSecondStart();
            },
            false);
    });

    plenk::SingleInstance* instance = state.instance.get();
    auto stopAnswering = [instance] {
        if (instance)
            instance->StopAnswering();
    };
    start.wnd->SetOnClosing(stopAnswering);
    // The end of the desktop session closes the window as the tray menu's "exit" does.
    SetSessionEndHandler([hwnd, stopAnswering] {
        stopAnswering();
        ::SendMessageW(hwnd, WM_CLOSE, kCloseUnattended, 0);
    });
    {
        StopSignalWatcher stopWatcher(hwnd, stopAnswering);
        CPaintManagerUI::MessageLoop();
    }
    // Whatever was queued after the window's close (a run that ended during it), for the time
    // a close may take.
    plenk::FlushFileWrites(CloseWriteWait());
    // The listener hands requests to the application, which ends before this state does.
    if (state.instance)
        state.instance->StopListening();
    return 0;
}
