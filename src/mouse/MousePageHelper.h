#pragma once
// Small operations of the mouse pages and the main window on option groups and controls, and the
// lighting page's switch of controls for an LED mode.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/CDuiString.h"
#include "platform/win/WinTypes.h"

class CPaintManagerUI;

// Index of the first selected option of the group; -1 when the group is empty, has no selected
// option or does not exist.
int GetSelectedOptionIndex(CPaintManagerUI* pm, CDuiString group);
// Deselects and selects again, with notifications, the option at index (so its group's
// "selectchanged" handlers run even when it was selected). Nothing outside the group. Always true.
bool ReselectOptionInGroup(CPaintManagerUI* pm, CDuiString group, int index);
// Enables or disables "chk_MouseAdv_SelDPI<level>" and "btn_MouseAdv_Color<level>".
void EnableDpiSlot(CPaintManagerUI* pm, int level, int flag);

// Starts a configured command line (program and arguments separated by blanks; double quotes
// keep blanks inside an argument) without a shell. False when it is empty or cannot start.
bool StartConfiguredProgram(const CDuiString& commandLine);

// A program to start and its arguments; an empty program is none.
struct ProgramCommand {
    std::string program;
    std::vector<std::string> args;
    bool empty() const { return program.empty(); }
};
// A command line split as StartConfiguredProgram splits it.
ProgramCommand SplitCommandLine(const CDuiString& commandLine);
// The tools of the desktop that the mouse pages open.
enum class DesktopTool { MouseSettings, OnScreenKeyboard };
// What opens a tool: the configured command line when it is not blank; else the first known
// program for it that is found on PATH, those of the running desktop ($XDG_CURRENT_DESKTOP)
// first. Empty when there is none: the pages then offer no button for the tool.
ProgramCommand DesktopToolCommand(DesktopTool tool, const CDuiString& configured);
// Starts a command without a shell; false when it is empty or cannot start.
bool StartProgram(const ProgramCommand& command);

// The stateless answerer of GetSelectedOptionIndex that the main window holds.
struct COptionGroupHelper {
    int GetSelectedOptionIndex(CPaintManagerUI* pm, CDuiString group) const { return ::GetSelectedOptionIndex(pm, group); }
};

class CMousePageHelper {
public:
    CMousePageHelper() = default;
    CMousePageHelper(const CMousePageHelper&) = delete;
    CMousePageHelper& operator=(const CMousePageHelper&) = delete;
    // Waits for an import's check still under way; its result is dropped.
    ~CMousePageHelper();

    // [LEDEN] rows: LED mode 0..13 -> the row's items; refreshed by the caller before ApplyLedMode.
    std::map<int, std::vector<CDuiString>> ledEnableTable;
    CDuiString errorTitle;      // "Error"
    CDuiString importFailText;  // "ImportErr"
    CDuiString exportFailText;  // "ExportErr"
    CDuiString confirmText;     // "MessageOK"
    CDuiString cancelText;      // "MessageCancel"
    CDuiString configFileText;  // "ConfigFile": the exchange files' type in the file dialogs

    // Shows the modeless error box (parent, title, text, button text); the main window sets it
    // to its message box. Without it the error goes to the debug output only.
    std::function<void(HWND, const CDuiString&, const CDuiString&, const CDuiString&)> showErrorBox;

    // Exports the configuration file at source, with the device's display name, to a
    // *.Mouse.Config file the person chooses. The file is chosen here; what the configuration
    // holds at that moment is made into the file and written on the program's writer thread
    // (plenk::QueueFileWrite), in order with its saves and flushed at the close. Always 1; a
    // source that does not parse, or a file that cannot be written, writes nothing and is
    // reported in the error box once the write has ended, if the helper is still there.
    int ExportMouseConfig(HWND owner, CDuiString deviceName, CDuiString source);
    // Imports a *.Mouse.Config file the person chooses over target (the model's MouseConfig.json)
    // when it was made for deviceName (compared without case) and holds a configuration that
    // loads whole. 1 when target was replaced; 0 otherwise (cancel: nothing shown; a wrong
    // device, a broken file or a failed copy: the error box).
    int ImportMouseConfig(HWND owner, CDuiString deviceName, CDuiString target);
    // The same without holding the UI thread: the file is chosen here, read and checked on a
    // thread of its own, and the result comes back to the UI thread, which replaces target (or
    // shows the error box) and then runs imported. False after a cancel, or while an import is
    // under way (the second is ignored). Called on the UI thread.
    bool ImportMouseConfigLater(HWND owner, CDuiString deviceName, CDuiString target, std::function<void()> imported);
    bool ImportUnderWay() const { return m_importUnderWay; }

    // Shows the lighting controls that LED mode's row enables and hides the others; sets the
    // mode's pictures. A row of fewer than 31 items changes nothing.
    void ApplyLedMode(CPaintManagerUI* pm, int mode);

private:
    // What the check of an imported file found: Ok with the file's bytes, Refused with the reason
    // (the user is told), or Unreadable (the file went away: nothing is shown).
    struct ImportCheck {
        enum class Result { Ok, Refused, Unreadable } result = Result::Unreadable;
        std::string why;
        std::string bytes;
    };
    static ImportCheck CheckImportFile(const CDuiString& chosen, const CDuiString& deviceName, const CDuiString& target);
    int FinishImport(HWND owner, const CDuiString& chosen, const CDuiString& target, const ImportCheck& check);

    std::thread m_importThread;
    bool m_importUnderWay = false;
    // Held by an import's result or an export's failure on its way to the UI thread: gone with
    // the helper.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
