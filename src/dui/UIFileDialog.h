#pragma once
// The open and save file dialogs: the Win32 structure and calls the program's code uses, shown
// with Qt's file dialog owned by our window. A handler can stand in for the dialog (tests, and
// runs without a person at the screen).
#include <functional>
#include <string>
#include <vector>

#include "dui/UIPreparation.h"
#include "platform/win/CDuiString.h"
#include "platform/win/WinTypes.h"

class QWidget;

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

// The characters a path buffer needs to hold any path the system takes: a Linux path runs to
// 4095 bytes, and a character is at least one byte.
inline constexpr DWORD kFileDialogPathChars = 4096;

struct OPENFILENAMEW {
    DWORD lStructSize = sizeof(OPENFILENAMEW);
    HWND hwndOwner = nullptr;
    // Pairs of display text and pattern(s) ("a;b"), each ending in a zero, the list in two zeros.
    const wchar_t* lpstrFilter = nullptr;
    DWORD nFilterIndex = 0;
    wchar_t* lpstrFile = nullptr;        // in: the initial name; out: the chosen path
    DWORD nMaxFile = 0;
    wchar_t* lpstrFileTitle = nullptr;   // out: the chosen file's name without its folder
    DWORD nMaxFileTitle = 0;
    const wchar_t* lpstrInitialDir = nullptr;
    const wchar_t* lpstrTitle = nullptr;
    DWORD Flags = 0;
    const wchar_t* lpstrDefExt = nullptr;   // appended (after a '.') to a name typed without one
};

// What a dialog is asked, in plain values, and what a stand-in answers.
struct FileDialogRequest {
    bool save = false;
    HWND owner = nullptr;
    std::vector<std::pair<CDuiString, CDuiString>> filters;   // display text, patterns
    CDuiString initialName;
    // The folder it starts in: the caller's lpstrInitialDir, else where the person keeps files
    // (the folder of the file last chosen, else the documents folder, else the home folder),
    // never the program's own folder.
    CDuiString folder;
    CDuiString defaultExtension;
    CDuiString title;
    bool overwritePrompt = false;
    bool fileMustExist = false;
};
// Returns the chosen path, or empty for a cancel.
using FileDialogHandler = std::function<CDuiString(const FileDialogRequest&)>;
void SetFileDialogHandler(FileDialogHandler handler);

// Makes the standard icons the file dialogs show once for the program instead of once per
// dialog, each of them several times over. Called once, before the first window.
void UseSharedDialogIcons();
// What the first file dialog would otherwise do while the person waits for it, as steps for
// RunPreparation (UIPreparation.h): read the icon theme's index, make the dialogs' icons and draw
// the glyphs of their font. None without an application object.
std::vector<PreparationStep> FileDialogPreparation();
// The top-level window's first showing is drawn in the turn of the loop after the one that shows
// it, after what waits in the queue by then; later showings are drawn as they come. Each file
// dialog is shown so (exposed for tests).
void DrawFirstShowingOnNextTurn(QWidget& window);

// TRUE with lpstrFile (and lpstrFileTitle) filled when the person chose a file; FALSE after a
// cancel, or when the chosen path does not fit nMaxFile (the debug output says so). A dialog
// open when the window that asked for it closes (the program is stopped) ends as a cancel.
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);

// Puts the toolkit's own texts (the file dialogs' labels and buttons) in the language of a locale
// name such as "de" or "zh_CN", from the toolkit's installed translations. Returns false, and
// leaves them English, for an empty name or a locale without a translation there.
bool SetToolkitLanguage(const std::string& locale);

// The parts of a filter list (exposed for tests).
std::vector<std::pair<CDuiString, CDuiString>> ParseFileDialogFilter(const wchar_t* filter);
