#pragma once
// The macro page of the main window: the tree of groups and macros, the steps of the selected
// macro, its loop mode and bindings, inline renaming and keyboard recording. It has no window
// of its own; the main window hands it the page's notifications and the key messages.
#include <functional>
#include <memory>
#include <vector>

#include "device/records/LanguageTypes.h"
#include "dui/UIlib.h"
#include "macro/MacroStepInfo.h"
#include "macro/MacroStore.h"

class CMacroEditor {
public:
    // The modal message box of the program (title, text, confirm and cancel texts); 1 when
    // confirmed. The main window supplies it; without one the system box is used.
    using MessageBoxFn = std::function<int(const CDuiString& title, const CDuiString& text, const CDuiString& ok,
                                           const CDuiString& cancel)>;

    CMacroEditor();
    ~CMacroEditor();
    CMacroEditor(const CMacroEditor&) = delete;
    CMacroEditor& operator=(const CMacroEditor&) = delete;

    void LoadTexts();
    std::vector<CDuiString> Init(CPaintManagerUI* pm, HWND hwnd);
    void LoadLayoutJson();
    void BuildGroupTree();
    void ShowMacro();
    // The binding labels and rows of the store's current macro, in the language in use.
    void ShowBindings();
    // After a skin change: the rows built from the skin's item files (steps and bindings) are
    // built again, so that they take the new skin's look.
    void RebuildSkinRows();
    CTreeNodeUI* CreateTreeNode(int kind, const CDuiString& text);
    void OnTreeItemSelect(const CDuiString& senderName);
    void OnEditCommit(const CDuiString& senderName);
    void OnNotify(TNotifyUI& msg);
    void OnClick(const CDuiString& senderName, CControlUI* sender);

    // Page commands (MacroEditorCommands.cpp).
    void OnMenuClick(TNotifyUI& msg);
    void OnTreeMenuCommand(TNotifyUI& msg, const CDuiString& item);
    // False when the library refused the group (it holds the most groups it may).
    bool AddGroup();
    void AddMacro();
    // The step popup's result: mode 0 or 1 inserts before or after the selected row, 255
    // changes it.
    void OnStepEditClosed(int mode, const MacroStepInfo& step);

    // Recording.
    void ToggleRecording();
    void StopRecording(int fromButton);
    bool IsRecording() const { return m_recording; }
    // While a box shows over the recording page the recording goes on, but the keyboard is the
    // box's: its keys are neither caught nor recorded. false gives the keyboard back.
    void LendKeyboard(bool lent);
    void AbortRecording();
    int OnRecordKey(const TNotifyUI& notify, UINT message);
    void AppendRecordedRow();

    void SetMessageBox(MessageBoxFn fn) { m_messageBox = std::move(fn); }

    // Members, in their fixed order (ARCHITECTURE.md, Naming).
    std::vector<CDuiString> controlNames;
    CDuiString resourceRoot = L"./res_black";
    CMacroStore store;
    int boundMacroChanged = 0;
    CTreeNodeUI* renameNode = nullptr;
    CDuiString textNewMacro, textJsonWarn, textTip, textRecordWarn, textNewGroup, textExceed, textSelMacro,
        textDelMacro, textSelWarn, textSelOne, textNullWarn, textMacroRecord, textMessageOK, textMessageCancel;
    CPaintManagerUI* paintManager = nullptr;
    HWND mainWindow = nullptr;
    CTreeNodeUI* menuTargetNode = nullptr;
    int languageIndex = 0;
    int currentMacro = -1;
    int currentGroup = 0;
    std::vector<LanguageTextPair> pageTexts;
    std::vector<LanguageTextPair> popupTexts;
    CTreeViewUI* tree = nullptr;
    CListUI* stepList = nullptr;
    std::vector<MacroStepInfo> stepRows;
    int insertPosition = 255;

private:
    int ShowBox(const CDuiString& title, const CDuiString& text, bool withCancel = true);
    // Clicks on the options of the insert menu reach the page through this.
    class InsertMenuNotify : public INotifyUI {
    public:
        explicit InsertMenuNotify(CMacroEditor& editor) : m_editor(editor) {}
        void Notify(TNotifyUI& msg) override
        {
            if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender)
                m_editor.OnClick(msg.pSender->GetName(), msg.pSender);
        }

    private:
        CMacroEditor& m_editor;
    };
    // Group and macro of a tree node, by its GUIDs; false when it is not in the library.
    bool LocateNode(CTreeNodeUI* node, int& g, int& m);
    // Selects the node of group g (macro m, or the group itself for -1) and makes it current;
    // nothing is current when there is no such node.
    void SelectLibraryItem(int g, int m);
    void RebuildAndSelect(int g, int m);
    void OpenInsertMenu(CControlUI* sender);
    void OpenStepPopup(const MacroStepInfo& step, int mode);
    void ModifyStep(CControlUI* sender);
    void DeleteSelectedStep();
    CControlUI* Find(const wchar_t* name) const;
    // The shown name of a binding's profile ("MouseProfile" and its number) in the page's language.
    CDuiString ProfileName(const CDuiString& config) const;
    void SetLoopOptionsVisible(bool visible);
    // "Edit_Macro_Time" shown with the text "1", enabled or not.
    void ResetLoopCount(bool enabled);
    void NormaliseLoopCount();
    void OnLoopOptionClick(const CDuiString& name);
    bool CurrentMacroBound() const;
    bool HaveCurrentMacro() const;
    void StartRename(const CDuiString& senderName);
    void CommitRename();
    void HideRenameEdit();
    // The step row of the list built from "listitem.xml", added at the end of the list.
    CControlUI* AddStepRow();
    void SetKeyboardGrab(bool on);

    bool m_recording = false;
    MessageBoxFn m_messageBox;
    CControlUI m_renameCommand;
    std::unique_ptr<InsertMenuNotify> m_insertMenuNotify;
    bool m_popupResultTaken = false;
};
