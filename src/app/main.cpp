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
    return RunMainWindow(state);
}
