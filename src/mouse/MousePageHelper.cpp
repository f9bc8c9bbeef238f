/*
 * Reads and drives the option groups and controls of a paint manager, and turns configured text or
 * a table of known tools into programs to start. ApplyLedMode depends on the caller having filled
 * ledEnableTable, and takes both the visibility of the lighting controls and the picture from one
 * row. On the program side, text goes through SplitCommandLine into a ProgramCommand, which
 * StartProgram spawns; DesktopToolCommand builds the same structure, falling back to a search of
 * PATH when nothing is configured. Controls that are not found are skipped silently.
 */
#include "mouse/MousePageHelper.h"

#include <cctype>
#include <cstdlib>
#include <cwchar>

#include "dui/UIlib.h"
#include "platform/win/Debug.h"
#include "platform/win/Spawn.h"
#include "platform/win/Utf.h"

namespace {

// Bounds-checked access, so callers may pass a missing group or an index such as -1 and get null.
// The cast is unchecked: the group must hold nothing but COptionUI pointers.
COptionUI* OptionAt(CStdPtrArray* group, int i)
{
    if (!group || i < 0 || i >= group->GetSize())
        return nullptr;
    return static_cast<COptionUI*>(group->GetAt(i));
}

// The lighting controls switched by the items 3 to 30 of a [LEDEN] row, in switching order.
struct LedControl {
    // Index into the row, counted from 0. Several controls may share one: item 18 switches the
    // brightness row, button and label together.
    int item;
    const wchar_t* name;
};
constexpr LedControl kLedControls[] = {
    {3, L"LedColorButton"}, {3, L"label_MouseLed_ColText"},
    {4, L"btn_MouseLed_ColVal0"}, {5, L"btn_MouseLed_ColVal1"}, {6, L"btn_MouseLed_ColVal2"},
    {7, L"btn_MouseLed_ColVal3"}, {8, L"btn_MouseLed_ColVal4"}, {9, L"btn_MouseLed_ColVal5"},
    {10, L"btn_MouseLed_ColVal6"},
    // The single-colour choice belongs to the colour slots: it shows with them.
    {3, L"MouseLed_SingleRow"},
    // The skins' rows go with their captions, so that a hidden setting leaves no gap.
    {3, L"MouseLed_ColourRow"}, {18, L"MouseLed_BrightRow"}, {21, L"MouseLed_SpeedRow"},
    {24, L"MouseLed_SymmetryRow"}, {26, L"MouseLed_DirectionRow"},
    {4, L"opt_MouseLed_Single0"}, {5, L"opt_MouseLed_Single1"}, {6, L"opt_MouseLed_Single2"},
    {7, L"opt_MouseLed_Single3"}, {8, L"opt_MouseLed_Single4"}, {9, L"opt_MouseLed_Single5"},
    {10, L"opt_MouseLed_Single6"},
    {11, L"chk_MouseLed_ColEn0"}, {12, L"chk_MouseLed_ColEn1"}, {13, L"chk_MouseLed_ColEn2"},
    {14, L"chk_MouseLed_ColEn3"}, {15, L"chk_MouseLed_ColEn4"}, {16, L"chk_MouseLed_ColEn5"},
    {17, L"chk_MouseLed_ColEn6"},
    {18, L"LedBrightButton"}, {18, L"label_MouseLed_BrightText"},
    {19, L"slider_MouseLed_BrightVal"},
    {20, L"label_MouseLed_BrightValText"},
    {21, L"LedSpeedButton"}, {21, L"label_MouseLed_SpeedText"},
    {22, L"slider_MouseLed_SpeedVal"},
    {23, L"label_MouseLed_SpeedValText"},
    {24, L"label_MouseLed_SymmeText"},
    {25, L"Chk_MouseLed_SymnetryVal"},
    {26, L"LedDirectionButton"}, {26, L"label_MouseLed_DirtectText"},
    {27, L"opt_MouseLed_BackwardVal"},
    {28, L"opt_MouseLed_PositiveVal"},
    {29, L"opt_MouseLed_TwowayVal"},
    {30, L"opt_MouseLed_CoverVal"},
};
// Changes together with the table. An entry with an item above 30 also needs a larger minimum row
// size in ApplyLedMode.
static_assert(sizeof kLedControls / sizeof kLedControls[0] == 45);

} // namespace

int GetSelectedOptionIndex(CPaintManagerUI* pm, CDuiString group)
{
    CStdPtrArray* options = pm ? pm->GetOptionGroup(group) : nullptr;
    if (!options)
        return -1;
    // A null entry is passed over but still counts, so the result is a position that
    // ReselectOptionInGroup accepts for the same group.
    for (int i = 0; i < options->GetSize(); ++i) {
        auto* option = static_cast<COptionUI*>(options->GetAt(i));
        if (option && option->IsSelected())
            return i;
    }
    return -1;
}

bool ReselectOptionInGroup(CPaintManagerUI* pm, CDuiString group, int index)
{
    if (COptionUI* option = OptionAt(pm ? pm->GetOptionGroup(group) : nullptr, index)) {
        option->SetSelectedTextColor(option->GetSelectedTextColor());
        // Deselecting first makes the next call a real change of state even for an option that was
        // already selected.
        option->Selected(false, true);
        option->Selected(true, true);
    }
    return true;
}

void EnableDpiSlot(CPaintManagerUI* pm, int level, int flag)
{
    if (!pm)
        return;
    // An option also gets its selected text colour set again; a control of another type under the
    // same name is only enabled or disabled by the branch below.
    if (auto* check = dynamic_cast<COptionUI*>(pm->FindControl(CDuiString::Formatted(L"chk_MouseAdv_SelDPI%d", level)))) {
        check->SetEnabled(flag != 0);
        check->SetSelectedTextColor(check->GetSelectedTextColor());
    } else if (CControlUI* c = pm->FindControl(CDuiString::Formatted(L"chk_MouseAdv_SelDPI%d", level))) {
        c->SetEnabled(flag != 0);
    }
    if (CControlUI* color = pm->FindControl(CDuiString::Formatted(L"btn_MouseAdv_Color%d", level)))
        color->SetEnabled(flag != 0);
}

void CMousePageHelper::ApplyLedMode(CPaintManagerUI* pm, int mode)
{
    auto row = ledEnableTable.find(mode);
    // The highest item used is 30, hence 31 entries. Checking before the loop means a short row
    // leaves the controls as they were instead of switching half of them.
    if (!pm || row == ledEnableTable.end() || row->second.size() < 31)
        return;
    const std::vector<CDuiString>& items = row->second;
    for (const LedControl& lc : kLedControls) {
        // Text that does not start with a number converts to 0 and hides the control; any nonzero
        // number shows it.
        if (CControlUI* c = pm->FindControl(lc.name))
            c->SetVisible(std::wcstol(items[static_cast<size_t>(lc.item)], nullptr, 10) != 0);
    }
    // Item 1 is the picture's file name, appended to the folder; both picture controls get the
    // same image.
    const CDuiString picture = CDuiString(L"./res/MouseVand/mouseled/") + items[1];
    for (const wchar_t* name : {L"gif_key", L"gif_light"})
        if (CControlUI* c = pm->FindControl(name))
            c->SetBkImage(picture);
}

// Quotes are dropped and may open in the middle of a word: "C D" e"f g" gives the parts C D and ef
// g. A backslash is an ordinary character, so a quote cannot be escaped, and an unclosed quote
// runs to the end of the text.
ProgramCommand SplitCommandLine(const CDuiString& commandLine)
{
    std::vector<std::string> parts;
    std::string cur;
    // any records that a part has begun, even if it has no characters yet: a quoted empty argument
    // is kept, while a run of blanks adds nothing.
    bool quoted = false, any = false;
    // Going byte by byte is sound in UTF-8, where the bytes of a multibyte character never equal a
    // quote, blank or tab.
    for (char c : plenk::ToUtf8(commandLine.str())) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any)
                parts.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    // The last part has no blank after it to push it.
    if (any)
        parts.push_back(cur);
    ProgramCommand command;
    if (parts.empty())
        return command;
    command.program = parts[0];
    command.args.assign(parts.begin() + 1, parts.end());
    return command;
}

bool StartProgram(const ProgramCommand& command)
{
    // An empty command fails without a debug message; only a failed spawn is logged.
    if (command.empty())
        return false;
    if (plenk::SpawnProcess(command.program, command.args))
        return true;
    plenk::DebugPrintf("cannot start %s\n", command.program.c_str());
    return false;
}

bool StartConfiguredProgram(const CDuiString& commandLine)
{
    return StartProgram(SplitCommandLine(commandLine));
}

namespace {

// The desktops' own tools, in the order they are tried. desktop is the name the desktop gives
// itself in $XDG_CURRENT_DESKTOP; an empty one belongs to no desktop in particular.
struct DesktopToolCandidate {
    DesktopTool tool;
    const char* desktop;
    // Bare name, looked up on PATH; the command gets the path found.
    const char* program;
    const char* arg; // null: none
};
// Order is preference within a desktop: for KDE, systemsettings is tried before kcmshell5.
constexpr DesktopToolCandidate kDesktopTools[] = {
    {DesktopTool::MouseSettings, "GNOME", "gnome-control-center", "mouse"},
    {DesktopTool::MouseSettings, "KDE", "systemsettings", "kcm_mouse"},
    {DesktopTool::MouseSettings, "KDE", "kcmshell5", "mouse"},
    {DesktopTool::MouseSettings, "XFCE", "xfce4-mouse-settings", nullptr},
    {DesktopTool::MouseSettings, "MATE", "mate-mouse-properties", nullptr},
    {DesktopTool::MouseSettings, "X-Cinnamon", "cinnamon-settings", "mouse"},
    {DesktopTool::MouseSettings, "LXQt", "lxqt-config-input", nullptr},
    {DesktopTool::MouseSettings, "LXDE", "lxinput", nullptr},
    {DesktopTool::OnScreenKeyboard, "", "onboard", nullptr},
    {DesktopTool::OnScreenKeyboard, "", "florence", nullptr},
    {DesktopTool::OnScreenKeyboard, "", "matchbox-keyboard", nullptr},
    {DesktopTool::OnScreenKeyboard, "", "xvkbd", nullptr},
    {DesktopTool::OnScreenKeyboard, "", "kvkbd", nullptr},
};

// Whether the desktop is among those of $XDG_CURRENT_DESKTOP (a ':' list, any case).
bool IsCurrentDesktop(const char* desktop)
{
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    // An empty name never matches, which leaves the on-screen keyboards to the second pass of
    // DesktopToolCommand.
    if (!current || !*desktop)
        return false;
    auto lower = [](std::string text) {
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Colons around both sides make only whole names match: ubuntu:GNOME becomes :ubuntu:gnome:
    // and contains :gnome:, whereas Cinnamon alone does not match X-Cinnamon.
    return lower(std::string(":") + current + ":").find(lower(std::string(":") + desktop + ":")) != std::string::npos;
}

} // namespace

ProgramCommand DesktopToolCommand(DesktopTool tool, const CDuiString& configured)
{
    ProgramCommand command = SplitCommandLine(configured);
    if (!command.empty())
        return command;
    // Two passes over the table: first the running desktop's entries, then the rest. Under XFCE
    // without xfce4-mouse-settings, the second pass starts at gnome-control-center and takes the
    // first program installed.
    for (const bool own : {true, false}) {
        for (const DesktopToolCandidate& c : kDesktopTools) {
            if (c.tool != tool || IsCurrentDesktop(c.desktop) != own)
                continue;
            const std::string found = plenk::FindOnPath(c.program);
            if (found.empty())
                continue;
            command.program = found;
            if (c.arg)
                command.args.push_back(c.arg);
            return command;
        }
    }
    // Reached when no candidate is on PATH; the program is still empty, which callers test with
    // empty().
    return command;
}
