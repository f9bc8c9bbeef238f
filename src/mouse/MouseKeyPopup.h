#pragma once
// CMouseKeyPopup: the logic of the button-assignment panel of the main window ("PopMouseKey").
// It has no window of its own: it works on named controls of the main window's paint manager,
// writes the chosen function into the clicked button's entry of the record, keeps the macros'
// bind counts and tells the main window with WM_PopSetValue that an assignment changed.
#include <functional>
#include <vector>

#include "device/records/MouseConfigRecord.h"
#include "dui/UIlib.h"
#include "dui/UIKeyHook.h"
#include "mouse/MousePageHelper.h"

class CMacroStore;

// The window that receives WM_RecordKey while a key is being recorded.
extern HWND g_KeyPopupHookTarget;

// The low-level keyboard hook procedure of the key recording.
LRESULT KeyRecordHookProc(int nCode, WPARAM wParam, LPARAM lParam);

class CMouseKeyPopup {
public:
    CMouseKeyPopup() = default;
    ~CMouseKeyPopup();
    CMouseKeyPopup(const CMouseKeyPopup&) = delete;
    CMouseKeyPopup& operator=(const CMouseKeyPopup&) = delete;

    // Prepares the panel for the clicked button (the label or the mark of a button; null binds
    // no button).
    void Init(CControlUI* clicked, MouseConfigRecord* config, CMacroStore* store, CPaintManagerUI* paintManager,
              HWND mainWnd, CDuiString title, CDuiString message, CDuiString confirm, CDuiString cancel);
    void OnNotify(TNotifyUI& msg);

    // The button's current code; its group and macro ids go to the out parameters.
    int LookupAssignment(CDuiString& groupId, CDuiString& macroId);
    void SelectTabForCode(int code);
    void SelectCurrentItem(int code, CDuiString groupId, CDuiString macroId);
    void SelectItemForCode(int code);
    void ClearMacroValues();
    // False when the named button holds the profile's last left-button assignment.
    bool CanReassign(CDuiString name);
    // Writes the panel's choice into the button's entry; the new display text, empty when
    // nothing was assigned.
    CDuiString ApplySelection();
    void OnClick(CDuiString name);
    void OnMacroGroupSelected(CDuiString name);

    // Ends a key recording, if one runs (the panel hides, the page or window goes, the program
    // ends); the recorded key stays shown.
    void EndKeyCapture();
    bool IsRecording() const { return recordHook != nullptr; }

    // The option index and list of the panel that show a code.
    static int OptionIndexForCode(int code);
    static const wchar_t* ListForCode(int code);
    // The code of a list item named "ItemValue<digits>_<suffix>"; -1 for any other name.
    static int CodeFromItemName(const CDuiString& name);
    // The record's key of a clicked control: a mark "btn_MouseKey_Mark<n>" stands for the
    // label "btn_MouseKey_Click<n>".
    static CDuiString ButtonNameOf(const CDuiString& controlName);

    // Fields, in their fixed order (ARCHITECTURE.md, Naming).
    bool isMacroCode = false;
    int groupIndex = 0;
    int macroIndex = 0;
    CTabLayoutUI* tabLayout = nullptr;
    bool ready = false;
    int chosenGroup = -1;
    int chosenMacro = -1;
    CPaintManagerUI* pm = nullptr;
    int onlyOnePageVersion = 0;
    int currentCode = 0;
    HHOOK recordHook = nullptr;
    int recordedUsage = 0;
    int recordedScanCode = 0;
    CDuiString recordedKeyName;
    CMacroStore* macroStore = nullptr;
    MouseConfigRecord* record = nullptr;
    CControlUI* button = nullptr;
    HWND hwnd = nullptr;
    CDuiString refusalTitle, refusalText, refusalConfirm, refusalCancel;
    int refusalArmed = 0;

    // Shows the refusal box (title, text, confirm text, cancel text); set by the mouse pages.
    std::function<void(const CDuiString&, const CDuiString&, const CDuiString&, const CDuiString&)> showRefusal;
    // The on-screen keyboard: [Set] OnScreenKeyboard of Set.ini, or else the desktop's own
    // keyboard found on PATH; started without a shell. Empty: the panel shows no button for it.
    ProgramCommand keyboardCommand;

private:
    KeyAssignInfo* Entry();
    const wchar_t* SelectedOptionName() const;
    // Puts the panel back to the button's assignment and tells the user once.
    void Restore();
    // The macro of the entry's current ids, or null when it is gone.
    struct MacroRef {
        int group = -1;
        int macro = -1;
    };
    MacroRef FindMacro(const CDuiString& groupId, const CDuiString& macroId) const;
    void AddBindCount(MacroRef ref, int delta);
    // Fills a drop list with one item per text (keeping its selection when it still fits).
    void FillList(const wchar_t* listName, const wchar_t* itemName, const std::vector<CDuiString>& texts, int width, int height);
    void FillGroupList(int width, int height);
    void FillMacroList(int group, int width, int height);
    void StartKeyCapture();
    // Writes a key recorded on this panel into the entry (code = usage + 256).
    CDuiString ApplyRecordedKey();
    void StartOnScreenKeyboard();

    bool m_restoring = false;
    bool m_keyRecorded = false; // a key was recorded since the panel opened for this button
};
