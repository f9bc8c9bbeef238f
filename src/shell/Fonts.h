#pragma once
// The program's own fonts: ExFont.json lists font files that are registered for the program's run
// (never for the rest of the desktop), and the language's font face goes on every skin font.
#include <map>

#include "platform/win/CDuiString.h"

class CPaintManagerUI;

// Reads ExFont.json's "Font" list into list (FontName -> FontPath); an entry whose FontName is
// already there is not replaced. False when the file is missing or not whole; the entries read
// before an error stand.
bool ReadExtraFontList(const CDuiString& path, std::map<CDuiString, CDuiString>& list);

// Registers the fonts of list in FontName order. A relative FontPath resolves against
// programFolder; only regular files register. Each registered font is recorded in registered
// ("./res/Font/" + FontName -> FontPath, the Win32 key: ARCHITECTURE.md, Naming; no file is
// made for it) and a WM_FONTCHANGE is posted to every window. Returns the number registered.
int RegisterExtraFonts(const std::map<CDuiString, CDuiString>& list, const CDuiString& programFolder,
                       std::map<CDuiString, CDuiString>& registered);

// Removes every font of registered (posting WM_FONTCHANGE for each removed) and empties it.
void RemoveExtraFonts(std::map<CDuiString, CDuiString>& registered);

// Puts face on the paint manager's fonts 0 to 99 (an empty face too) and rebuilds those that exist.
void ApplyFontFaceTo(CPaintManagerUI& pm, const CDuiString& face);
