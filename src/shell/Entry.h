#pragma once
// Program entry: one instance per name, the resource path, the program folder as the working
// directory, the main window and its message loop.
#include <memory>
#include <string>

#include "platform/win/CDuiString.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/WinTypes.h"

struct StartupState {
    CDuiString programFolder;     // without a trailing separator
    CDuiString fixedFeatureIni;   // the fixed capability file
    CDuiString resPath;           // [Config] ResPath
    CDuiString commandLine;       // the arguments after the program name, joined by spaces
    std::string featureIniProblem; // why the fixed capability file gave no skin folder, or empty
    CDuiString unwritableFolder;  // the folder for the user's files that cannot be written, or empty
    std::unique_ptr<plenk::SingleInstance> instance;
    int exitCode = 0;
};

// Before any window: reads [Init] MutexName into g_MainWndClassName and [Config] ResPath, and
// takes the single-instance lock. False when the program must end now with state.exitCode (a
// later start, which has asked the running instance to restore its window).
bool PrepareStartup(int argc, char** argv, StartupState& state);

class CPlenkMainWnd;

// The main window as start-up leaves it, before the message loop: the Bluetooth LE bridge
// lives as long as this (created first, released last); a window still open is destroyed.
struct MainWindowStart {
    MainWindowStart();
    ~MainWindowStart();
    MainWindowStart(const MainWindowStart&) = delete;
    MainWindowStart& operator=(const MainWindowStart&) = delete;
    CPlenkMainWnd* wnd = nullptr;
    HWND hwnd = nullptr;
    std::string failure; // why the window could not be made, when StartMainWindow fails
};

// Sets the resource paths, makes the program folder the working directory and creates the main
// window (990 x 690, centred). False, with start.failure, when the skin lacks what it needs.
bool StartMainWindow(StartupState& state, MainWindowStart& start);

// Sets the resource paths, makes the program folder the working directory, creates the main
// window (990 x 690, centred) and runs the message loop. SIGTERM and SIGINT close the window
// through its close path. Returns the exit code: 0, or 2 when the skin lacks what the window needs.
int RunMainWindow(StartupState& state);
