// Plenk: the configuration utility for the mouse family.
#include <cstdio>

#include "platform/win/Utf.h"

int main(int, char**)
{
    plenk::InitTextLocale();
    std::printf("Plenk: the main window is not part of this build yet; nothing to show.\n");
    return 0;
}
