// Plenk: the configuration utility for the mouse family.
#include <QApplication>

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
    // The desktop entry the desktop finds the program's windows by (its name without ".desktop").
    QGuiApplication::setDesktopFileName(QStringLiteral(PLENK_APP_ID));
    return RunMainWindow(state);
}
