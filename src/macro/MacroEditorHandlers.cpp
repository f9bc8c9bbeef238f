// Event handlers of the macro page: clicks it owns, the loop mode and its count, inline renaming.
#include <algorithm>
#include <cwctype>

#include "device/TextHelpers.h"
#include "macro/MacroEditor.h"

namespace {

// The loop count typed so far: leading digits, held at 65536 so that any longer number reads
// as "too large" without overflowing.
long LoopCountValue(const CDuiString& text)
{
    long v = 0;
    for (wchar_t c : text.str()) {
        if (c < L'0' || c > L'9')
            break;
        v = std::min(v * 10 + (c - L'0'), 65536L);
    }
    return v;
}

bool OnlyWhiteSpace(const CDuiString& text)
{
    for (wchar_t c : text.str())
        if (!(c < 255 && std::iswspace(static_cast<wint_t>(c))))
            return false;
    return true;
}

} // namespace

bool CMacroEditor::HaveCurrentMacro() const
{
    return currentGroup >= 0 && size_t(currentGroup) < store.groups.size() && currentMacro >= 0
           && size_t(currentMacro) < store.groups[size_t(currentGroup)].macros.size();
}

bool CMacroEditor::CurrentMacroBound() const
{
    return HaveCurrentMacro() && !store.groups[size_t(currentGroup)].macros[size_t(currentMacro)].BindKeysInfo.empty();
}

void CMacroEditor::SetLoopOptionsVisible(bool visible)
{
    for (const wchar_t* name : {L"opt_Macro_CycleUntilRelease", L"opt_Macro_CycleUntilClick", L"opt_Macro_CycleTimes"})
        if (CControlUI* c = Find(name))
            c->SetVisible(visible);
}

void CMacroEditor::ResetLoopCount(bool enabled)
{
    if (CControlUI* edit = Find(L"Edit_Macro_Time")) {
        edit->SetVisible(true);
        edit->SetText(L"1");
        edit->SetEnabled(enabled);
    }
}

void CMacroEditor::OnClick(const CDuiString& senderName, CControlUI* sender)
{
    if (senderName == L"btn_Macro_Record") {
        ToggleRecording();
        return;
    }
    if (m_recording)
        return;
    if (senderName == L"opt_Macro_CycleUntilRelease" || senderName == L"opt_Macro_CycleUntilClick"
        || senderName == L"opt_Macro_CycleTimes")
        OnLoopOptionClick(senderName);
    else if (senderName == L"btn_Macro_Temp") {
        if (stepList && stepList->GetCount() >= 2)
            if (auto* row = static_cast<CContainerUI*>(stepList->GetItemAt(stepList->GetCount() - 1)->GetInterface(L"Container")))
                if (CControlUI* delay = row->FindSubControl(L"delay"))
                    delay->SetText(CDuiString::Formatted(L"%d ms", 10));
    } else if (senderName == L"opt_Macro_AddMacGroup") {
        if (AddGroup())
            AddMacro();
    } else if (senderName == L"opt_Macro_AddNewMac") {
        AddMacro();
    } else if (senderName == L"modify") {
        ModifyStep(sender);
    } else if (senderName == L"btn_Macro_InsertKey") {
        OpenInsertMenu(sender);
    } else if (senderName == L"opt_InsertBefor") {
        insertPosition = 0;
    } else if (senderName == L"opt_InsertAfter") {
        insertPosition = 1;
    } else if (senderName == L"btn_Macro_Delete") {
        DeleteSelectedStep();
    }
}

void CMacroEditor::OnLoopOptionClick(const CDuiString& name)
{
    auto lock = store.Lock();
    // The play count belongs to the count mode; the other two modes keep it, so that coming
    // back to the count mode finds the count the macro had.
    const uint16_t kept = HaveCurrentMacro() ? store.groups[size_t(currentGroup)].macros[size_t(currentMacro)].steps.macRpt : 0;
    const long keptCount = kept >= 1 ? kept : 1;
    if (name == L"opt_Macro_CycleTimes") {
        if (!HaveCurrentMacro())
            return;
        CControlUI* edit = Find(L"Edit_Macro_Time");
        long v = keptCount;
        if (edit) {
            // An edit already open for the count holds what the user typed; a disabled one
            // came from another mode and shows the kept count.
            if (edit->IsEnabled())
                v = std::clamp(LoopCountValue(edit->GetText()), 1L, 65535L);
            edit->SetVisible(true);
            edit->SetEnabled(true);
            edit->SetText(CDuiString::Formatted(L"%ld", v));
        }
        store.SetCycleMode(currentGroup, currentMacro, name, static_cast<uint16_t>(v));
    } else {
        ResetLoopCount(false);
        if (HaveCurrentMacro())
            store.SetCycleMode(currentGroup, currentMacro, name, static_cast<uint16_t>(keptCount));
    }
    if (CurrentMacroBound())
        boundMacroChanged = 1;
}

void CMacroEditor::NormaliseLoopCount()
{
    CControlUI* edit = Find(L"Edit_Macro_Time");
    if (!edit)
        return;
    // While the user types, the edit may be empty or hold 0: the count is taken when the edit
    // loses the focus or gets Return. Leading zeros, trailing characters and a number above the
    // limit are mended at once.
    const CDuiString text = edit->GetText();
    if (text.IsEmpty())
        return;
    const long v = LoopCountValue(text);
    CDuiString wanted = text;
    if (text[0] < L'0' || text[0] > L'9')
        wanted = L"";
    else if (v > 65535)
        wanted = L"65535";
    else if (CDuiString::Formatted(L"%ld", v).GetLength() != text.GetLength())
        wanted = CDuiString::Formatted(L"%ld", v);
    if (wanted != text)
        edit->SetText(wanted);
}

void CMacroEditor::OnEditCommit(const CDuiString& senderName)
{
    if (senderName == L"EditGrpNodeAll") {
        CommitRename();
        return;
    }
    if (senderName != L"Edit_Macro_Time")
        return;
    CControlUI* edit = Find(L"Edit_Macro_Time");
    if (!edit)
        return;
    // The count taken: 1 for an empty edit or 0, at most 65535; the edit shows what was taken.
    const long v = std::clamp(LoopCountValue(edit->GetText()), 1L, 65535L);
    const CDuiString shown = CDuiString::Formatted(L"%ld", v);
    if (edit->GetText() != shown)
        edit->SetText(shown);
    if (!HaveCurrentMacro())
        return;
    store.SetCycleMode(currentGroup, currentMacro, L"opt_Macro_CycleTimes", static_cast<uint16_t>(v));
}

void CMacroEditor::StartRename(const CDuiString& senderName)
{
    const bool group = senderName == L"group_rename";
    if ((!group && senderName != L"marco_rename") || !menuTargetNode)
        return;
    auto* edit = dynamic_cast<CEditUI*>(Find(L"EditGrpNodeAll"));
    if (!edit)
        return;
    renameNode = menuTargetNode;
    edit->SetEnabled(true);
    edit->SetVisible(true);
    RECT rc = renameNode->GetPos();
    rc.left += group ? 36 : 56;
    edit->SetPos(rc);
    edit->SetUserData(renameNode->GetItemText());
    edit->SetText(renameNode->GetItemText());
    if (group) {
        const DWORD colour = edit->GetNativeEditBkColor();
        const DWORD alpha = ((colour >> 24) + 255) & 0xFF;   // one lower, 255 after 0
        const DWORD lowered = (alpha << 24) | (colour & 0xFFFFFF);
        edit->SetNativeEditBkColor(lowered);
        edit->SetBkColor(lowered);
    }
    edit->SetFocus();
    edit->SetSelAll();
}

void CMacroEditor::HideRenameEdit()
{
    auto* edit = dynamic_cast<CEditUI*>(Find(L"EditGrpNodeAll"));
    if (!edit || !edit->IsEnabled())
        return;
    edit->SetEnabled(false);
    edit->SetPos(RECT{0, 0, 0, 0});
    edit->SetText(L"");
}

void CMacroEditor::CommitRename()
{
    auto* edit = dynamic_cast<CEditUI*>(Find(L"EditGrpNodeAll"));
    CTreeNodeUI* node = renameNode;
    renameNode = nullptr;
    if (!edit || !node || !edit->IsEnabled()) {
        HideRenameEdit();
        return;
    }
    auto lock = store.Lock();
    CDuiString wanted = TrimSpaces(edit->GetText());
    const CDuiString old = node->GetItemText();
    if (wanted.IsEmpty() || OnlyWhiteSpace(wanted)) {
        node->SetItemText(old);
        node->SetName(old);
    } else if (wanted != edit->GetUserData()) {
        // The node names its group and macro by their GUIDs.
        const bool isGroup = node->GetTag() == 1;
        const CDuiString groupGuid = isGroup ? node->GetUserData()
                                             : (node->GetParentNode() ? node->GetParentNode()->GetUserData() : CDuiString());
        int g = -1;
        for (size_t i = 0; i < store.groups.size() && g < 0; ++i)
            if (store.groups[i].GrpGuid == groupGuid)
                g = static_cast<int>(i);
        int m = -1;
        if (g >= 0 && !isGroup) {
            const auto& macros = store.groups[size_t(g)].macros;
            for (size_t i = 0; i < macros.size() && m < 0; ++i)
                if (macros[i].MacroGuid == node->GetUserData())
                    m = static_cast<int>(i);
        }
        if (g < 0 || (!isGroup && m < 0)) {
            HideRenameEdit();
            return;   // the node is no longer in the library
        }
        if (isGroup) {
            store.groups[size_t(g)].GrpName = L"";
            wanted = store.MakeUniqueGroupName(wanted);
            store.RenameGroup(wanted, g);
        } else {
            MacroRecord& target = store.groups[size_t(g)].macros[size_t(m)];
            target.MacroName = L"";
            wanted = store.MakeUniqueMacroName(wanted, g);
            // The rename writes the current macro over the renamed one: make it that macro.
            const bool shown = g == currentGroup && m == currentMacro;
            MacroRecord keep = store.currentMacro;
            if (!shown)
                store.SelectMacro(g, m);
            store.RenameMacro(g, m, wanted);
            if (shown)
                keep.MacroName = wanted;
            store.currentMacro = keep;
        }
        node->SetItemText(wanted);
        node->SetName(wanted);
    }
    HideRenameEdit();
}
