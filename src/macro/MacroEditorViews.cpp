// The macro page's views: the group tree, the step rows of the shown macro, its loop mode and
// its bindings.
#include <algorithm>

#include "device/KeyCodes.h"
#include "macro/MacroEditor.h"

namespace {

// Fills the macro page from the store: the group tree, the step list, the loop mode and the
// binding rows. Rows and nodes are built from XML layouts, and their parts are then looked up by
// name and filled in. ShowMacro redraws the whole of store.currentMacro, while AppendRecordedRow
// adds one row at a time during a recording and corrects the row before it. Both reach the list
// through stepList, which ShowMacro and RebuildSkinRows look up again by name. The store's lock is
// held while its records are read.
const wchar_t* const kTypeImages[] = {L"MacroVand/png/KB2.png", L"MacroVand/png/mouse.png", L"MacroVand/png/move.png"};

// Returns null for an action without a picture; ShowMacro then leaves the image that the row's
// layout gave it.
const wchar_t* ActionImage(int action)
{
    switch (action) {
    case 1: return L"MacroVand/png/KeyDown.png";
    case 2: return L"MacroVand/png/KeyUp.png";
    case 3: return L"MacroVand/png/2.png";
    case 4: return L"MacroVand/png/1.png";
    case 5: return L"MacroVand/png/4.png";
    case 6: return L"MacroVand/png/3.png";
    default: return nullptr;
    }
}

// Does nothing when the row is null, is not a container or has no part of that name, so callers
// need not check a layout that lacks the part.
void SetSubText(CControlUI* row, const wchar_t* name, const CDuiString& text)
{
    if (auto* c = row ? static_cast<CContainerUI*>(row->GetInterface(L"Container")) : nullptr)
        if (CControlUI* sub = c->FindSubControl(name))
            sub->SetText(text);
}

CControlUI* Sub(CControlUI* row, const wchar_t* name)
{
    auto* c = row ? static_cast<CContainerUI*>(row->GetInterface(L"Container")) : nullptr;
    return c ? c->FindSubControl(name) : nullptr;
}

} // namespace

// Builds a detached node: kind 1 is a group, kind 2 a macro, and any other kind gives null. The
// kind is kept as the node's tag, which ToggleRecording tests for 2 before it records. The caller
// has to add the node to the tree.
CTreeNodeUI* CMacroEditor::CreateTreeNode(int kind, const CDuiString& text)
{
    const wchar_t* file = kind == 1 ? L"node.xml" : kind == 2 ? L"node2.xml" : nullptr;
    if (!file)
        return nullptr;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(file, nullptr, nullptr, paintManager);
    auto* node = root ? static_cast<CTreeNodeUI*>(root->GetInterface(L"TreeNode")) : nullptr;
    // A layout whose root is not a tree node is of no use here, and nothing else owns it yet, so
    // it is deleted.
    if (!node) {
        delete root;
        return nullptr;
    }
    node->SetItemText(text);
    node->CheckBoxSelected(false);
    node->SetTag(static_cast<UINT_PTR>(kind));
    return node;
}

void CMacroEditor::BuildGroupTree()
{
    tree = dynamic_cast<CTreeViewUI*>(Find(L"tre_Macro_GroupDisplay"));
    if (!tree)
        return;
    tree->SetVisibleCheckBtn(true);
    tree->SetVisibleFolderBtn(true);
    tree->SetItemExpand(false);
    tree->RemoveAll();
    // Both may point at nodes that RemoveAll has just taken out of the tree.
    menuTargetNode = nullptr;
    renameNode = nullptr;
    // A node shows a name and carries the GUID that names its group or macro.
    auto makeNode = [this](int kind, const CDuiString& placeholder, const CDuiString& name, const CDuiString& guid) {
        CTreeNodeUI* node = CreateTreeNode(kind, placeholder);
        if (node) {
            // Without this an ampersand in a name would be taken as a shortcut prefix and not
            // drawn as typed.
            node->GetItemButton()->SetAttribute(L"noprefix", L"true");
            node->SetItemText(name);
            node->SetName(name);
            node->SetUserData(guid);
        }
        return node;
    };
    auto lock = store.Lock();
    for (const MacroGroupRecord& group : store.groups) {
        CTreeNodeUI* groupNode = makeNode(1, textNewGroup, group.GrpName, group.GrpGuid);
        // A node that cannot be built ends the whole build; the nodes added so far stay in the
        // tree.
        if (!groupNode)
            return;
        tree->Add(groupNode);
        for (const MacroRecord& macro : group.macros) {
            CTreeNodeUI* macroNode = makeNode(2, textNewMacro, macro.MacroName, macro.MacroGuid);
            if (!macroNode)
                return;
            groupNode->AddChildNode(macroNode);
            groupNode->SetVisibleFolderBtn(true);
        }
    }
    tree->SetItemExpand(false);
}

CControlUI* CMacroEditor::AddStepRow()
{
    if (!stepList)
        return nullptr;
    CDialogBuilder builder;
    CControlUI* row = builder.Create(L"listitem.xml", nullptr, nullptr, paintManager);
    // The list owns a row only once Add succeeds, so a refused row is deleted here and callers see
    // null, just as when the layout fails to build.
    if (row && !stepList->Add(row)) {
        delete row;
        row = nullptr;
    }
    return row;
}

// Looks the step list up again, then redraws through ShowMacro only if steps or bindings were
// already listed; an empty page stays empty.
void CMacroEditor::RebuildSkinRows()
{
    auto* bindRows = dynamic_cast<CContainerUI*>(Find(L"VLayout_BindKeys"));
    stepList = dynamic_cast<CListUI*>(Find(L"list_Macro_KeyDisplay"));
    if ((stepList && stepList->GetCount() > 0) || (bindRows && bindRows->GetCount() > 0))
        ShowMacro();
}

CDuiString CMacroEditor::ProfileName(const CDuiString& config) const
{
    // A binding names its profile "MouseProfile" with the profile's number counted from 1; the
    // page shows that profile's name in the language in use.
    const std::wstring& text = config.str();
    const std::wstring prefix = L"MouseProfile";
    // The length test comes first, so the last character is the single digit after the prefix.
    // "MouseProfile3" looks up "Profile3", while "MouseProfile5" and "MouseProfile12" are returned
    // unchanged, as is a name whose translation is missing or empty.
    if (text.size() == prefix.size() + 1 && text.compare(0, prefix.size(), prefix) == 0 && text.back() >= L'1'
        && text.back() <= L'4') {
        const std::wstring key = L"Profile" + text.substr(prefix.size());
        for (const LanguageTextPair& pair : pageTexts)
            if (pair.key.CompareNoCase(key.c_str()) == 0 && !pair.text.IsEmpty())
                return pair.text;
    }
    return config;
}

void CMacroEditor::ShowBindings()
{
    auto lock = store.Lock();
    const MacroRecord& macro = store.currentMacro;
    const bool bound = !macro.BindKeysInfo.empty();
    // Counts keys over all devices: one device with 2 keys and another with 1 show 3.
    size_t total = 0;
    for (const auto& [device, keys] : macro.BindKeysInfo)
        total += keys.size();
    if (CControlUI* label = Find(L"label_bindkeys"))
        label->SetVisible(bound);
    if (CControlUI* count = Find(L"label_bindkeys_num")) {
        count->SetVisible(bound);
        count->SetText(CDuiString::Formatted(L"%d", static_cast<int>(total)));
    }
    if (auto* rows = dynamic_cast<CContainerUI*>(Find(L"VLayout_BindKeys"))) {
        rows->RemoveAll();
        for (const auto& [device, keys] : macro.BindKeysInfo) {
            for (const MacroBindKeyInfo& key : keys) {
                CDialogBuilder builder;
                CControlUI* row = builder.Create(L"listBindkeys.xml", nullptr, nullptr, paintManager);
                if (!row)
                    continue;
                rows->Add(row);
                SetSubText(row, L"DeviceName", device);
                SetSubText(row, L"DeviceConfig", ProfileName(key.Config));
                SetSubText(row, L"DeviceKey", key.KeyName);
            }
        }
        // Setting the same rectangle again makes the container lay out the rows just added.
        rows->SetPos(rows->GetPos());
    }
    if (CControlUI* info = Find(L"VLayout_BindKeys_Info")) {
        info->SetPos(info->GetPos());
        info->SetVisible(bound);
    }
}

void CMacroEditor::ShowMacro()
{
    // ShowBindings takes this lock again while it is held here, so it must be one that a thread
    // can take twice.
    auto lock = store.Lock();
    stepList = dynamic_cast<CListUI*>(Find(L"list_Macro_KeyDisplay"));
    if (stepList)
        stepList->RemoveAll();
    const MacroRecord& macro = store.currentMacro;

    ShowBindings();

    // Loop mode.
    const int mode = macro.steps.rptType & 3;
    const wchar_t* option = mode == 1 ? L"opt_Macro_CycleUntilRelease"
                            : mode == 2 ? L"opt_Macro_CycleUntilClick"
                                        : L"opt_Macro_CycleTimes";
    if (auto* opt = dynamic_cast<COptionUI*>(Find(option)))
        opt->Selected(true, true);
    if (CControlUI* edit = Find(L"Edit_Macro_Time")) {
        // A count outside 1 to 65535 (a file from elsewhere) shows as 1, and so does the disabled
        // field of the other two modes.
        const bool times = mode != 1 && mode != 2;
        const int count = macro.steps.macRpt;
        edit->SetEnabled(times);
        edit->SetText(CDuiString::Formatted(L"%d", times && count >= 1 ? count : 1));
    }

    // Steps.
    stepRows.clear();
    // Lives outside the loop because delay and DPI steps keep the type of the step before them: a
    // left click followed by a delay shows the mouse picture on both rows.
    int type = 0;
    // The step arrays hold kMacroMaxSteps entries, so a larger stored count is cut to that.
    const int num = std::min<int>(macro.steps.num, kMacroMaxSteps);
    for (int i = 0; i < num; ++i) {
        CControlUI* row = AddStepRow();
        const MacroStepInfo info = store.GetStepInfo(i);
        // Stored before the row is checked, so that an index into stepRows is the step's index
        // even when a row could not be built.
        stepRows.push_back(info);
        if (!row)
            continue;
        if (info.code >= MacroCodeLeftClick && info.code <= MacroCodeMouse5)
            type = 1;
        else if (info.code == MacroCodeMove)
            type = 2;
        else if (info.code != MacroCodeDelay && info.code != MacroCodeDpi)
            type = 0;
        if (CControlUI* t = Sub(row, L"type")) {
            t->SetTag(static_cast<UINT_PTR>(type));
            t->SetBkImage(kTypeImages[type]);
        }
        SetSubText(row, L"key", info.text);
        if (CControlUI* o = Sub(row, L"option"))
            if (const wchar_t* image = ActionImage(info.action))
                o->SetBkImage(image);
        SetSubText(row, L"delay", CDuiString::Formatted(L"%d ms", info.delay));
    }
}

// Shows the step the store has just recorded. stepRows is left alone here; StopRecording fills it
// at the end.
void CMacroEditor::AppendRecordedRow()
{
    CControlUI* row = AddStepRow();
    if (!row || !stepList)
        return;
    ::SendMessageW(mainWindow, WM_PAINT, 0, 0);
    // SendMessageW returns only after the paint is handled, so the window is painted with the new
    // row before the list scrolls to its end, and before the store is locked.
    stepList->EndDown();
    auto lock = store.Lock();
    const MacroStepData& d = store.currentMacro.steps;
    // Keeps the index inside the step arrays: -1 becomes 0, and one past the end becomes the last
    // entry.
    const int newest = std::clamp(store.newestStepIndex, 0, kMacroMaxSteps - 1);
    if (CControlUI* t = Sub(row, L"type")) {
        t->SetTag(0);
        t->SetBkImage(kTypeImages[0]);
    }
    SetSubText(row, L"key", KeyNameFromScanCode(static_cast<uint32_t>(HidUsageToScanCode(d.macVal[newest]))));
    if (CControlUI* o = Sub(row, L"option"))
        o->SetBkImage(d.macSta[newest] == 1 ? L"MacroVand/png/KeyDown.png" : L"MacroVand/png/KeyUp.png");
    // A placeholder: the real delay is filled in when the next key arrives.
    SetSubText(row, L"delay", L"20 ms");
    const int count = stepList->GetCount();
    // The delay before the new step belongs to the row above it. With 3 rows and newest at 2, row
    // 1 gets macDly[1] in place of its placeholder; the first row has no predecessor to correct.
    if (count >= 2 && newest >= 1)
        SetSubText(stepList->GetItemAt(count - 2), L"delay",
                   CDuiString::Formatted(L"%d ms", static_cast<int>(d.macDly[newest - 1])));
}
