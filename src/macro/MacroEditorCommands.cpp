// The macro page's commands: adding groups and macros, the tree menus (rename, delete, import,
// export, reset), and the step commands (insert through the step popup, change, delete).
// Every command finds its group and macro anew and leaves the current group and macro set
// from a valid selection, or -1 when there is none.
#include <algorithm>
#include <memory>

#include "device/CustomMessages.h"
#include "device/KeyCodes.h"
#include "macro/MacroEditor.h"
#include "macro/MacroStepPopup.h"
#include "platform/win/Debug.h"

namespace {

// Gives null both for a null control and for one without the tree node interface, so callers can
// pass GetItemAt's result straight in and need only one test.
CTreeNodeUI* AsNode(CControlUI* c)
{
    return c ? static_cast<CTreeNodeUI*>(c->GetInterface(L"TreeNode")) : nullptr;
}

} // namespace

// A group node succeeds with m left at -1. A macro node is looked up inside its parent's group, so
// when only the macro is missing the result is false although g already holds the group.
bool CMacroEditor::LocateNode(CTreeNodeUI* node, int& g, int& m)
{
    g = -1;
    m = -1;
    if (!node)
        return false;
    auto lock = store.Lock();
    const bool isGroup = node->GetTag() == 1;
    CTreeNodeUI* groupNode = isGroup ? node : node->GetParentNode();
    if (!groupNode)
        return false;
    for (size_t i = 0; i < store.groups.size() && g < 0; ++i)
        if (store.groups[i].GrpGuid == groupNode->GetUserData())
            g = static_cast<int>(i);
    if (g < 0)
        return false;
    if (isGroup)
        return true;
    const auto& macros = store.groups[size_t(g)].macros;
    for (size_t i = 0; i < macros.size() && m < 0; ++i)
        if (macros[i].MacroGuid == node->GetUserData())
            m = static_cast<int>(i);
    return m >= 0;
}

// g and m are never stored as the current indices here. The page is cleared first, and making the
// item current is left to OnTreeItemSelect on the matching node, so a search without a match ends
// with both at -1.
void CMacroEditor::SelectLibraryItem(int g, int m)
{
    currentGroup = -1;
    currentMacro = -1;
    if (stepList)
        stepList->RemoveAll();
    stepRows.clear();
    if (!tree)
        return;
    auto lock = store.Lock();
    if (!store.ValidGroup(g)) {
        // Nothing selected: no macro, so no loop mode and no bindings to show.
        tree->SelectItem(-1, false, false);
        for (const wchar_t* name : {L"label_bindkeys", L"label_bindkeys_num", L"VLayout_BindKeys_Info"})
            if (CControlUI* c = Find(name))
                c->SetVisible(false);
        SetLoopOptionsVisible(false);
        ResetLoopCount(false);
        return;
    }
    const CDuiString groupGuid = store.groups[size_t(g)].GrpGuid;
    // An m that names no macro leaves this GUID empty, which turns the search below into one for
    // the group's own node.
    const CDuiString macroGuid = store.ValidMacro(g, m) ? store.groups[size_t(g)].macros[size_t(m)].MacroGuid : CDuiString();
    for (int i = 0; i < tree->GetCount(); ++i) {
        CTreeNodeUI* node = AsNode(tree->GetItemAt(i));
        if (!node)
            continue;
        CTreeNodeUI* groupNode = node->GetTag() == 1 ? node : node->GetParentNode();
        if (!groupNode || groupNode->GetUserData() != groupGuid)
            continue;
        // Without a macro GUID only a group node (tag 1) passes; with one, only the macro node
        // (tag 2) that carries it.
        if (macroGuid.IsEmpty() ? node->GetTag() != 1 : (node->GetTag() != 2 || node->GetUserData() != macroGuid))
            continue;
        if (node != groupNode)
            tree->SetItemExpand(true, groupNode);
        tree->SelectItem(i, false, true);
        // Called directly so that the current group and macro are set before this returns;
        // AddMacro tests HaveCurrentMacro right after its rebuild.
        OnTreeItemSelect(L"tre_Macro_GroupDisplay");
        tree->EnsureVisible(i);
        return;
    }
}

// Expects indices as they stand after the store has changed. The tree has to be built first,
// because the selection searches its nodes for the GUIDs of g and m.
void CMacroEditor::RebuildAndSelect(int g, int m)
{
    BuildGroupTree();
    SelectLibraryItem(g, m);
}

bool CMacroEditor::AddGroup()
{
    const CDuiString name = store.MakeUniqueGroupName(textNewGroup);
    const int g = store.AddGroup(currentGroup, name);
    // A refused group (the library is full; the store has said so) leaves the page as it was.
    if (g < 0)
        return false;
    RebuildAndSelect(g, -1);
    return true;
}

// An empty library first gets a group through AddGroup, which also selects it. The store takes the
// position from the current macro, and the new macro starts in count mode with one play.
void CMacroEditor::AddMacro()
{
    if (store.groups.empty() && !AddGroup())
        return;
    // With no group selected the new macro goes into the last group, as the tree shows it.
    if (!store.ValidGroup(currentGroup))
        currentGroup = static_cast<int>(store.groups.size()) - 1;
    if (!store.ValidGroup(currentGroup))
        return;
    // With no macro selected the last one of the group stands in: 3 macros give 2, an empty group
    // gives -1.
    if (currentMacro < 0)
        currentMacro = static_cast<int>(store.groups[size_t(currentGroup)].macros.size()) - 1;
    const CDuiString name = store.MakeUniqueMacroName(textNewMacro, currentGroup);
    const int g = currentGroup;
    const int m = store.AddMacro(g, currentMacro, name);
    if (m < 0)
        return;
    RebuildAndSelect(g, m);
    if (CControlUI* edit = Find(L"Edit_Macro_Time"))
        edit->SetText(L"1");
    if (HaveCurrentMacro()) {
        store.SetCycleMode(currentGroup, currentMacro, L"opt_Macro_CycleTimes", 1);
        ShowMacro();
    }
}

// Tree commands are passed on to OnTreeMenuCommand. The three insert items only prepare a starting
// step for the popup; nothing reaches the store until its result arrives in OnStepEditClosed.
void CMacroEditor::OnMenuClick(TNotifyUI& msg)
{
    const auto* cmd = reinterpret_cast<const MenuCmd*>(msg.wParam);
    if (!cmd)
        return;
    const CDuiString item = cmd->szName;
    for (const wchar_t* tree : {L"group_rename", L"GroupDelete", L"group_import", L"group_export", L"group_reset",
                                L"marco_rename", L"marco_delete"})
        if (item == tree) {
            OnTreeMenuCommand(msg, item);
            return;
        }
    MacroStepInfo step;
    step.action = 1;
    step.delay = 10;
    if (item == L"menu_Macro_InsertMouse") {
        step.code = MacroCodeLeftClick;
    } else if (item == L"menu_Macro_InsertKB") {
        step.code = 4;
        step.text = KeyNameFromScanCode(static_cast<uint32_t>(HidUsageToScanCode(4)));
    } else if (item == L"menu_Macro_InsertXY") {
        step.code = MacroCodeMove;
        step.text = L"[←]:0,[↓]:1";
        step.action = 4;
    } else {
        return;
    }
    // Anything but 0 counts as "after", so the initial 255 is never passed on as the mode, where
    // it would mean changing a step instead of inserting one.
    OpenStepPopup(step, insertPosition == 0 ? 0 : 1);
}

void CMacroEditor::OnTreeMenuCommand(TNotifyUI&, const CDuiString& item)
{
    if (item == L"group_rename" || item == L"marco_rename") {
        // The inline rename starts once the menu has closed.
        m_renameCommand.SetName(item);
        // The notification is queued, so its sender must still exist on delivery; that is why it
        // is a member control, whose name carries the command.
        if (paintManager)
            paintManager->SendNotify(&m_renameCommand, L"EditFoucs", 0, 0, true);
        return;
    }
    // The node the menu was opened on, found by its GUIDs before anything moves.
    int g = -1;
    int m = -1;
    // The result is ignored on purpose: delete checks g and m itself, export can fall back to the
    // current group, and import and reset need no node.
    LocateNode(menuTargetNode, g, m);
    if (item == L"GroupDelete") {
        if (!store.ValidGroup(g))
            return;
        bool bound = false;
        for (const MacroRecord& macro : store.groups[size_t(g)].macros)
            bound = bound || !macro.BindKeysInfo.empty();
        if (bound) {
            if (ShowBox(textTip, textDelMacro) != 1)
                return;
            boundMacroChanged = 1;
        }
        store.DeleteGroup(g);
        const int left = static_cast<int>(store.groups.size());
        // Selects the group that moved into the gap, or the new last one: deleting index 2 of 3
        // selects 1, deleting index 0 selects 0. With none left, -1 clears the page.
        RebuildAndSelect(left == 0 ? -1 : std::min(g, left - 1), -1);
        return;
    }
    if (item == L"marco_delete") {
        if (!store.ValidMacro(g, m))
            return;
        if (!store.groups[size_t(g)].macros[size_t(m)].BindKeysInfo.empty()) {
            if (ShowBox(textTip, textDelMacro) != 1)
                return;
            boundMacroChanged = 1;
        }
        store.DeleteMacro(g, m);
        const int left = static_cast<int>(store.groups[size_t(g)].macros.size());
        RebuildAndSelect(g, left == 0 ? -1 : std::min(m, left - 1));
        return;
    }
    if (item == L"group_import") {
        // The import lands right after the current group, so with group 1 of 4 current it becomes
        // index 2. Without a current group it goes to the end.
        const int index = store.groups.empty() ? 0
                          : store.ValidGroup(currentGroup) ? currentGroup + 1
                                                           : static_cast<int>(store.groups.size());
        if (store.ImportGroup(index, mainWindow))
            RebuildAndSelect(index, -1);
        return;
    }
    if (item == L"group_export") {
        if (store.groups.empty()) {
            RebuildAndSelect(-1, -1);
            return;
        }
        store.ExportGroup(store.ValidGroup(g) ? g : currentGroup, mainWindow);
        return;
    }
    if (item == L"group_reset") {
        store.ResetToDefault();
        boundMacroChanged = 1;
        RebuildAndSelect(static_cast<int>(store.groups.size()) - 1, -1);
    }
}

void CMacroEditor::OpenInsertMenu(CControlUI* sender)
{
    if (!HaveCurrentMacro()) {
        ShowBox(textTip, textSelWarn, false);
        return;
    }
    if (CMacroStore::ExceedsMacroBudget(store.groups[size_t(currentGroup)].macros[size_t(currentMacro)].steps)) {
        ShowBox(textTip, textExceed, false);
        return;
    }
    // Created once and kept by the page, since each menu is given only a plain pointer to it.
    if (!m_insertMenuNotify)
        m_insertMenuNotify = std::make_unique<InsertMenuNotify>(*this);
    auto* menu = new CMenuWnd();
    menu->InitBelow(L"PopMacroInsert.xml", sender, paintManager, eMenuAlignment_Left);
    menu->GetPM().AddNotifier(m_insertMenuNotify.get());
    const wchar_t* chosen = insertPosition == 0 ? L"opt_InsertBefor" : L"opt_InsertAfter";
    // Turns the initial 255 into 1, so that the stored position agrees with the option preselected
    // below.
    if (insertPosition != 0)
        insertPosition = 1;
    if (auto* opt = dynamic_cast<COptionUI*>(menu->GetPM().FindControl(chosen)))
        opt->Selected(true, true);
}

void CMacroEditor::OpenStepPopup(const MacroStepInfo& step, int mode)
{
    auto popup = std::make_unique<CPopMacroSetWnd>();
    popup->texts = popupTexts;
    if (!popup->Create(mainWindow, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 100, 100)) {
        plenk::DebugPrintf("macro page: the step popup could not be built\n");
        return;
    }
    popup->CenterWindow();
    popup->SetStep(step, &store, mode);
    // Must be cleared before the modal loop: OnStepEditClosed sets it, and the test after the loop
    // relies on it to avoid applying one result twice, which would insert the step two times.
    m_popupResultTaken = false;
    popup->ShowModal();
    // The main window hands the result over while the popup sends it; when it did not, the
    // page takes it here.
    if (popup->Applied() && !m_popupResultTaken)
        OnStepEditClosed(popup->Mode(), popup->Step());
}

void CMacroEditor::ModifyStep(CControlUI* sender)
{
    if (!stepList || !HaveCurrentMacro())
        return;
    // The row that holds the button becomes the selection.
    int row = -1;
    // The button sits somewhere inside the row, so the walk goes up through the parents until the
    // list recognises one as its item.
    for (CControlUI* c = sender; c && row < 0; c = c->GetParent())
        row = stepList->GetItemIndex(c);
    if (row < 0)
        return;
    // OnStepEditClosed reads the list's selection to learn which step mode 255 changes, so the row
    // has to be selected before the popup opens.
    stepList->SelectItem(row, false, false);
    stepRows.clear();
    for (int i = 0; i < std::min<int>(store.currentMacro.steps.num, kMacroMaxSteps); ++i)
        stepRows.push_back(store.GetStepInfo(i));
    if (size_t(row) >= stepRows.size())
        return;
    OpenStepPopup(stepRows[size_t(row)], 255);
}

void CMacroEditor::DeleteSelectedStep()
{
    const int i = stepList ? stepList->GetCurSel() : -1;
    if (i < 0 || !HaveCurrentMacro()) {
        ShowBox(textTip, textSelOne, false);
        return;
    }
    if (CurrentMacroBound())
        boundMacroChanged = 1;
    store.DeleteStep(currentGroup, currentMacro, i);
    ShowMacro();
    const int rows = stepList->GetCount();
    // Keeps the selection in place, or on the new last row: deleting row 4 of 5 selects 3,
    // deleting row 1 selects 1.
    if (rows > 0)
        stepList->SelectItem(std::min(i, rows - 1), false, false);
}

void CMacroEditor::OnStepEditClosed(int mode, const MacroStepInfo& r)
{
    // Set before any early return, so a result that is turned down here still counts as taken and
    // OpenStepPopup does not deliver it again.
    m_popupResultTaken = true;
    if (!HaveCurrentMacro() || !stepList)
        return;
    const int g = currentGroup;
    const int m = currentMacro;
    const int sel = stepList->GetCurSel();
    int select = -1;
    if (mode == 255) {
        const int i = std::max(sel, 0);
        // Also covers a macro without steps, where the missing selection was raised to 0.
        if (i >= store.currentMacro.steps.num)
            return;
        if (CurrentMacroBound())
            boundMacroChanged = 1;
        store.ChangeStep(g, m, i, r);
        select = i;
    } else if (mode == 0 || mode == 1) {
        // With row 3 selected, mode 0 inserts at 3 and mode 1 at 4; without a selection the step
        // goes to 0. The row selected afterwards follows the same rule.
        store.InsertStep(g, m, r, sel < 0 ? 0 : mode + sel);
        store.SelectMacro(g, m);
        select = sel < 0 ? 0 : sel + mode;
        if (CurrentMacroBound())
            boundMacroChanged = 1;
    } else {
        return;
    }
    ShowMacro();
    if (select >= 0 && select < stepList->GetCount())
        stepList->SelectItem(select, false, false);
    // Tested after the change, so the step that crosses the limit stays and the user is told;
    // OpenInsertMenu then refuses further inserts.
    if (CMacroStore::ExceedsMacroBudget(store.groups[size_t(g)].macros[size_t(m)].steps))
        ShowBox(textTip, textExceed, false);
}
