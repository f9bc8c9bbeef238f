// Plenk: the configuration utility for the mouse family.
#include <QApplication>
#include <QIcon>

#include "platform/win/Utf.h"
#include "shell/Entry.h"

int main(int argc, char** argv)
{
    plenk::InitTextLocale();
    StartupState state;
    if (!PrepareStartup(argc, argv, state))
        return state.exitCode;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The window and tray icon (resource 107 of the design).
    QApplication::setWindowIcon(QIcon(QString::fromStdString(plenk::ToUtf8(state.programFolder.str()) + "/res/icon_256.png")));
    return RunMainWindow(state);
}
