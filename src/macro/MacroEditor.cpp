// The macro page controller: start-up, the page's texts and layout file, selection in the tree
// and the routing of the page's notifications.
#include "macro/MacroEditor.h"

#include "macro/MacroRecorder.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/Paths.h"
#include "uiext/HomeLayoutLoader.h"

namespace {

// Ignores case, so a key in the language data may differ from the table in LoadTexts in capitals
// only.
bool KeyIs(const CDuiString& key, const wchar_t* name)
{
    return key.CompareNoCase(name) == 0;
}

// The kind is the number kept in the control's tag: the handlers below treat 1 as a group node and
// 2 as a macro node. No node gives 0, which matches neither.
int NodeKind(CControlUI* node)
{
    return node ? static_cast<int>(node->GetTag()) : 0;
}

} // namespace

CMacroEditor::CMacroEditor()
{
    // m_messageBox is looked at when a box is shown, not here, so a handler set after construction
    // is still used. The lambda holds this and must not be called once the editor is gone.
    store.importErrorBox = [this](const CDuiString& title, const CDuiString& text, const CDuiString& ok) {
        if (m_messageBox)
            m_messageBox(title, text, ok, CDuiString());
        else
            ::MessageBoxW(mainWindow, text, title, MB_OK);
    };
    store.noticeBox = store.importErrorBox;
}

CMacroEditor::~CMacroEditor()
{
    // Either sign of a recording under way is enough to release the keyboard grab, as destruction
    // may come in the middle of one.
    if (m_recording || store.recordHook)
        SetKeyboardGrab(false);
    if (store.recordHook) {
        ::UnhookWindowsHookEx(static_cast<HHOOK>(store.recordHook));
        store.recordHook = nullptr;
    }
}

CControlUI* CMacroEditor::Find(const wchar_t* name) const
{
    return paintManager ? paintManager->FindControl(name) : nullptr;
}

int CMacroEditor::ShowBox(const CDuiString& title, const CDuiString& text, bool withCancel)
{
    if (m_messageBox)
        return m_messageBox(title, text, textMessageOK, withCancel ? textMessageCancel : CDuiString());
    return ::MessageBoxW(mainWindow, text, title, MB_OKCANCEL) == IDOK ? 1 : 0;
}

void CMacroEditor::LoadTexts()
{
    struct Slot {
        const wchar_t* key;
        CDuiString* text;
    };
    // Keys on the left come from the language data. Slots starting with "store." write straight
    // into the store, which shows its own boxes through the callbacks set in the constructor.
    const Slot targets[] = {
        {L"New Macro", &textNewMacro},     {L"Json Warn", &textJsonWarn},     {L"Tip", &textTip},
        {L"RecordWarn", &textRecordWarn},  {L"New Group", &textNewGroup},     {L"Exceed", &textExceed},
        {L"SelMacro", &textSelMacro},      {L"DelMacro", &textDelMacro},      {L"SelWarn", &textSelWarn},
        {L"SelOne", &textSelOne},          {L"NullWarn", &textNullWarn},      {L"MacroRecord", &textMacroRecord},
        {L"MessageOK", &textMessageOK},    {L"MessageCancel", &textMessageCancel},
        {L"Error", &store.errorText},      {L"ImportErr", &store.importErrText},
        {L"ExportErr", &store.exportErrText},
        {L"ConfigFile", &store.configFileText}, {L"DatFile", &store.datFileText},
        {L"DpiRestore", &store.dpiRestoreText}, {L"TipBox", &store.tipBoxText},
        {L"StepLimit", &store.stepLimitText},   {L"EmptyGroup", &store.emptyGroupText},
        {L"LibraryLimit", &store.libraryLimitText},
    };
    // Pairs with an unknown key are ignored, and a text whose key is missing from pageTexts keeps
    // its earlier value. If a key occurs twice, the later pair wins.
    for (const LanguageTextPair& pair : pageTexts)
        for (const Slot& slot : targets)
            if (KeyIs(pair.key, slot.key))
                *slot.text = pair.text;
    // These copies must follow the loop, otherwise the store would keep the button texts of the
    // previous language.
    store.okText = textMessageOK;
    store.cancelText = textMessageCancel;
    store.languageIndex = languageIndex;
    // The shown bindings name their profiles in the new language.
    if (paintManager && HaveCurrentMacro())
        ShowBindings();
}

// The order matters: Find and the layout need paintManager, and the tree is built from the groups
// that store.Load reads. Returns the control names collected while the layout was applied.
std::vector<CDuiString> CMacroEditor::Init(CPaintManagerUI* pm, HWND hwnd)
{
    paintManager = pm;
    mainWindow = hwnd;
    g_MacroHookTarget = hwnd;
    LoadLayoutJson();
    store.Load();
    BuildGroupTree();
    stepList = dynamic_cast<CListUI*>(Find(L"list_Macro_KeyDisplay"));
    if (stepList)
        stepList->RemoveAll();
    LoadTexts();
    tree = dynamic_cast<CTreeViewUI*>(Find(L"tre_Macro_GroupDisplay"));
    // tree has to be assigned before this selection, because OnTreeItemSelect returns at once
    // while it is null.
    if (tree && tree->GetCount() > 0)
        tree->SelectItem(0);
    SetLoopOptionsVisible(false);
    ResetLoopCount(false);
    return controlNames;
}

void CMacroEditor::LoadLayoutJson()
{
    nlohmann::json root;
    // A failed read only warns; root is still applied, so controlNames is replaced in either case.
    if (!ReadLayoutFile(resourceRoot + L"/MacroVand/Macro.json", root))
        ShowBox(textTip, textJsonWarn, false);
    std::vector<CDuiString> names = ApplyLayoutRoot(root, paintManager);
    controlNames = std::move(names);
}

// Turns the selected tree node into currentGroup and currentMacro. A macro node is looked up by
// GUID and its steps are shown; a group node clears the step list and hides the binding and loop
// controls.
void CMacroEditor::OnTreeItemSelect(const CDuiString& senderName)
{
    if (senderName != L"tre_Macro_GroupDisplay" || !tree)
        return;
    const int sel = tree->GetCurSel();
    auto* node = sel >= 0 ? dynamic_cast<CTreeNodeUI*>(tree->GetItemAt(sel)) : nullptr;
    if (!node)
        return;
    // Held until the method returns, so finding the indexes and using them in SelectMacro and
    // ShowMacro happen under one lock.
    auto lock = store.Lock();
    if (NodeKind(node) == 2) {
        SetLoopOptionsVisible(true);
        if (CControlUI* edit = Find(L"Edit_Macro_Time"))
            edit->SetVisible(true);
        CTreeNodeUI* parent = node->GetParentNode();
        if (!parent)
            return;
        // Nodes carry the GUIDs of their group and macro: names may repeat.
        const CDuiString groupGuid = parent->GetUserData();
        const CDuiString macroGuid = node->GetUserData();
        bool found = false;
        // Both GUIDs must match before either index changes. The third macro of the second group,
        // for example, gives currentGroup 1 and currentMacro 2.
        for (size_t g = 0; g < store.groups.size() && !found; ++g) {
            if (store.groups[g].GrpGuid != groupGuid)
                continue;
            const auto& macros = store.groups[g].macros;
            for (size_t m = 0; m < macros.size(); ++m) {
                if (macros[m].MacroGuid == macroGuid) {
                    currentGroup = static_cast<int>(g);
                    currentMacro = static_cast<int>(m);
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            plenk::DebugPrintf("macro page: the selected macro is not in the library\n");
            return;
        }
        store.SelectMacro(currentGroup, currentMacro);
        ShowMacro();
        return;
    }
    if (NodeKind(node) == 1) {
        const CDuiString groupGuid = node->GetUserData();
        for (size_t g = 0; g < store.groups.size(); ++g) {
            if (store.groups[g].GrpGuid == groupGuid) {
                currentGroup = static_cast<int>(g);
                break;
            }
        }
        // -1 stands for "a group is selected, no macro"; check for it before using currentMacro as
        // an index.
        currentMacro = -1;
        if (stepList)
            stepList->RemoveAll();
        // Cleared together with the list so that no row record outlives its row.
        stepRows.clear();
        for (const wchar_t* name : {L"label_bindkeys", L"label_bindkeys_num", L"VLayout_BindKeys_Info"})
            if (CControlUI* c = Find(name))
                c->SetVisible(false);
        SetLoopOptionsVisible(false);
        ResetLoopCount(false);
    }
}

// Sends each notification to its handler by type, and the order of the tests counts. Clicks come
// before the recording check, so buttons still respond while recording; all other notifications
// are then dropped.
void CMacroEditor::OnNotify(TNotifyUI& msg)
{
    const CDuiString sender = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        OnClick(sender, msg.pSender);
        return;
    }
    if (m_recording)
        return;
    if (msg.sType == L"treeitemdbclick" || msg.sType == DUI_MSGTYPE_SETFOCUS)
        return;
    if (msg.sType == DUI_MSGTYPE_ITEMRCLICK) {
        const int kind = NodeKind(msg.pSender);
        // The tag is a plain number that other controls may carry too, so the TreeNode interface
        // is asked for as well before the cast.
        if (!msg.pSender || (kind != 1 && kind != 2) || !msg.pSender->GetInterface(L"TreeNode"))
            return;
        menuTargetNode = static_cast<CTreeNodeUI*>(msg.pSender->GetInterface(L"TreeNode"));
        // The menus and their commands belong to the page commands; a skin without them shows none.
        const wchar_t* menuFile = kind == 1 ? L"marco_group_menu.xml" : L"marco_menu.xml";
        if (!plenk::FileExists(plenk::JoinPath(CPaintManagerUI::GetResourcePath().str(), menuFile)))
            return;
        POINT pt{};
        ::GetCursorPos(&pt);
        // No pointer is kept here: a window object is deleted from its own OnFinalMessage, after
        // WM_DESTROY.
        auto* menu = new CMenuWnd();
        menu->Init(nullptr, menuFile, pt, paintManager, nullptr, 6);
        return;
    }
    if (msg.sType == L"MyMenuClick") {
        OnMenuClick(msg);
        return;
    }
    if (msg.sType == L"macsetclose") {
        // lParam carries a pointer to the edited step and wParam a number passed on as an int. A
        // null pointer means there is nothing to take over.
        if (const auto* step = reinterpret_cast<const MacroStepInfo*>(msg.lParam))
            OnStepEditClosed(static_cast<int>(msg.wParam), *step);
        return;
    }
    if (msg.sType == DUI_MSGTYPE_ITEMSELECT) {
        // The rename edit is hidden before the selection moves, so it doesn't stay open over a
        // node that is no longer current.
        HideRenameEdit();
        OnTreeItemSelect(sender);
        return;
    }
    // Buttons inside a node are recognised by their empty name. A missing sender also gives an
    // empty name, hence the separate pointer test.
    if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && sender.IsEmpty() && msg.pSender) {
        // the check or folder button inside a tree node selects its node
        CControlUI* holder = msg.pSender->GetParent() ? msg.pSender->GetParent()->GetParent() : nullptr;
        // The node is expected two levels above the button; if either parent is missing or the
        // grandparent is no tree node, nothing is selected.
        if (auto* node = holder ? static_cast<CTreeNodeUI*>(holder->GetInterface(L"TreeNode")) : nullptr)
            node->Select(true);
        return;
    }
    if (msg.sType == DUI_MSGTYPE_KILLFOCUS) {
        OnEditCommit(sender);
        return;
    }
    if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
        // Runs on each change of the text, while the value is committed only on return or loss of
        // focus.
        if (sender == L"Edit_Macro_Time")
            NormaliseLoopCount();
        return;
    }
    if (msg.sType == DUI_MSGTYPE_RETURN) {
        if (sender == L"Edit_Macro_Time") {
            OnEditCommit(sender);
            // Focus moves on after the commit, so further keys no longer go to the loop count.
            if (CControlUI* temp = Find(L"btn_Macro_Temp"))
                temp->SetFocus();
        } else if (sender == L"EditGrpNodeAll") {
            CommitRename();
        }
        return;
    }
    // The comparison is exact, so this spelling must stay identical to the one the sender uses.
    if (msg.sType == L"EditFoucs")
        StartRename(sender);
}
