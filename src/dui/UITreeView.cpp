/*
 * Builds a tree out of a flat list: each node is an ordinary list row, and the hierarchy lives
 * beside it in the node's child array, parent link and level. Inserting a node turns its place
 * among its siblings into a row position, and rows keep parent-first order, so a subtree is a
 * contiguous run. Folder and check box changes travel from a node's buttons to the view, which
 * walks the child arrays to hide, show or check descendants. Child arrays and list rows must
 * change together, which is why additions and removals go through the node-aware overloads.
 */
#include <cwchar>
#include <functional>

#include "dui/UIAttrHelpers.h"
#include "dui/UIList.h"
#include "dui/UIManager.h"

namespace {
using duiattr::eq;
constexpr int kIndent = 16;
} // namespace

// ---- CTreeNodeUI ----

CTreeNodeUI::CTreeNodeUI(CTreeNodeUI* pParentNode)
{
    // This records the parent and the indent only; the node enters the parent's child array
    // through AddChildNode or AddChildNodeAt.
    m_pParentTreeNode = pParentNode;
    pHoriz = new CHorizontalLayoutUI;
    pDottedLine = new CLabelUI;
    pFolderButton = new CCheckBoxUI;
    pCheckBox = new CCheckBoxUI;
    pItemButton = new COptionUI;

    SetFixedHeight(18);
    pFolderButton->SetFixedWidth(18);
    pDottedLine->SetFixedWidth(2);
    pCheckBox->SetFixedWidth(18);
    pItemButton->SetAttribute(L"align", L"left");
    pDottedLine->SetVisible(false);
    pCheckBox->SetVisible(false);
    // The text, the layout and the indent label give up mouse input, which leaves the folder
    // button and the check box as the parts that react by themselves.
    pItemButton->SetMouseEnabled(false);
    pHoriz->SetMouseEnabled(false);
    pDottedLine->SetMouseEnabled(false);

    if (pParentNode) {
        m_iTreeLavel = pParentNode->GetTreeLevel() + 1;
        // The indent is a blank label that grows with depth: a child of a level 0 node gets level
        // 1 and 2 + 16 * 1 = 18 pixels, a grandchild 34.
        pDottedLine->SetFixedWidth(2 + kIndent * m_iTreeLavel);
        pDottedLine->SetVisible(true);
    }
    pHoriz->Add(pDottedLine);
    pHoriz->Add(pFolderButton);
    pHoriz->Add(pCheckBox);
    pHoriz->Add(pItemButton);
    // The base version is required here: this class's own AddAt puts ordinary controls into
    // pHoriz, so it would try to add pHoriz to itself.
    CListContainerElementUI::AddAt(pHoriz, 0);

    // The view pointer is tested because a node can be built, and its buttons switched, before it
    // joins a view.
    pFolderButton->OnNotify = [this](TNotifyUI& msg) {
        if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && m_pTreeView)
            m_pTreeView->OnFolderChanged(this);
    };
    pCheckBox->OnNotify = [this](TNotifyUI& msg) {
        if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && m_pTreeView)
            m_pTreeView->OnCheckBoxChanged(this);
    };
}

CTreeNodeUI::~CTreeNodeUI() = default;

LPCTSTR CTreeNodeUI::GetClass() const { return L"TreeNodeUI"; }

LPVOID CTreeNodeUI::GetInterface(LPCTSTR pstrName)
{
    // The result travels as a void pointer and callers cast it straight back to CTreeNodeUI, so
    // exactly that pointer type has to be returned.
    if (eq(pstrName, L"TreeNode"))
        return static_cast<CTreeNodeUI*>(this);
    return CListContainerElementUI::GetInterface(pstrName);
}

void CTreeNodeUI::DoEvent(TEventUI& event)
{
    // A double click on a node with children only flips the folder button; its change notification
    // then does the expanding or collapsing. Leaves and disabled nodes leave the event to the base
    // class.
    if (event.Type == UIEVENT_DBLCLICK && IsEnabled() && IsHasChild()) {
        pFolderButton->Selected(!pFolderButton->IsSelected());
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

void CTreeNodeUI::Invalidate() { CControlUI::Invalidate(); }

bool CTreeNodeUI::Select(bool bSelect, bool bTriggerEvent)
{
    bool ok = CListContainerElementUI::Select(bSelect, bTriggerEvent);
    // The text is a separate option control, so it must be told of the row's selection to draw its
    // selected colours. The false keeps it from raising an event of its own.
    pItemButton->Selected(bSelect, false);
    return ok;
}

// Affects this row alone. Child nodes are separate rows of the list, not controls inside this one,
// so whoever hides a node must also walk its subtree, as SetItemExpand does.
void CTreeNodeUI::SetVisible(bool bVisible)
{
    CListContainerElementUI::SetVisible(bVisible);
}

void CTreeNodeUI::SetInternVisible(bool bVisible)
{
    CListContainerElementUI::SetInternVisible(bVisible);
}

// Names ending in "attr" pass a whole attribute list to one part of the row, and the text and its
// colours go to the item button. Names not handled here fall through to the base class.
void CTreeNodeUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"text"))
        pItemButton->SetText(pstrValue);
    else if (eq(pstrName, L"horizattr"))
        pHoriz->ApplyAttributeList(pstrValue);
    else if (eq(pstrName, L"dotlineattr"))
        pDottedLine->ApplyAttributeList(pstrValue);
    else if (eq(pstrName, L"folderattr"))
        pFolderButton->ApplyAttributeList(pstrValue);
    else if (eq(pstrName, L"checkboxattr"))
        pCheckBox->ApplyAttributeList(pstrValue);
    else if (eq(pstrName, L"itemattr"))
        pItemButton->ApplyAttributeList(pstrValue);
    else if (eq(pstrName, L"itemtextcolor"))
        SetItemTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"itemhottextcolor"))
        SetItemHotTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"selitemtextcolor"))
        SetSelItemTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"selitemhottextcolor"))
        SetSelItemHotTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"height"))
        SetFixedHeight(ParseInt(pstrValue));
    else
        CListContainerElementUI::SetAttribute(pstrName, pstrValue);
}

SIZE CTreeNodeUI::EstimateSize(SIZE szAvailable) { return CListContainerElementUI::EstimateSize(szAvailable); }

// A tree node becomes a child in the hierarchy, while any other control is placed inside this row,
// after the parts already there.
bool CTreeNodeUI::Add(CControlUI* pControl)
{
    if (!pControl)
        return false;
    if (auto* node = static_cast<CTreeNodeUI*>(pControl->GetInterface(L"TreeNode")))
        return AddChildNode(node);
    return pHoriz->Add(pControl);
}

// The index has two meanings: for a node it is the place among the children, for another control
// the place within the row, where 0 to 3 are initially the built-in parts.
bool CTreeNodeUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!pControl)
        return false;
    if (auto* node = static_cast<CTreeNodeUI*>(pControl->GetInterface(L"TreeNode")))
        return AddChildNodeAt(node, iIndex);
    return pHoriz->AddAt(pControl, iIndex);
}

bool CTreeNodeUI::AddChildNode(CTreeNodeUI* pTreeNodeUI) { return AddChildNodeAt(pTreeNodeUI, m_aTreeNodes.GetSize()); }

bool CTreeNodeUI::AddChildNodeAt(CTreeNodeUI* pNode, int index)
{
    // An index equal to the child count is valid and appends.
    if (!pNode || index < 0 || index > m_aTreeNodes.GetSize())
        return false;
    pNode->m_pParentTreeNode = this;
    pNode->m_iTreeLavel = m_iTreeLavel + 1;
    pNode->pDottedLine->SetFixedWidth(2 + kIndent * pNode->m_iTreeLavel);
    pNode->pDottedLine->SetVisible(true);
    // where the new node goes in the flat list: after the previous sibling's subtree
    CTreeNodeUI* after = index == 0 ? this : static_cast<CTreeNodeUI*>(m_aTreeNodes.GetAt(index - 1))->GetLastNode();
    m_aTreeNodes.InsertAt(index, pNode);
    if (m_pTreeView) {
        // Example: this node is row 4, its first child row 5 with one child of its own at row 6.
        // Inserting at index 1 finds row 6 as the end of the first child's subtree, so the new
        // node becomes row 7.
        int pos = m_pTreeView->GetItemIndex(after);
        m_pTreeView->AddAt(pNode, pos + 1); // with the subtree it already has
        // The new row shows only if this row is visible and its folder button is unchecked, that
        // is, expanded.
        bool visible = IsVisible() && !pFolderButton->IsSelected();
        pNode->SetVisible(visible);
        if (!visible) {
            // under a collapsed node the whole new subtree stays hidden
            std::function<void(CTreeNodeUI*)> hide = [&](CTreeNodeUI* n) {
                for (int i = 0; i < n->GetCountChild(); ++i) {
                    n->GetChildNode(i)->SetVisible(false);
                    hide(n->GetChildNode(i));
                }
            };
            hide(pNode);
        }
    }
    return true;
}

bool CTreeNodeUI::RemoveAt(CTreeNodeUI* pTreeNodeUI)
{
    int i = m_aTreeNodes.Find(pTreeNodeUI);
    if (i < 0)
        return false;
    // Unlinking comes first, so the view's Remove no longer finds the node in this array. Without
    // a view the node is only unlinked, and its own children stay attached to it.
    m_aTreeNodes.Remove(i);
    if (m_pTreeView)
        m_pTreeView->Remove(pTreeNodeUI);
    return true;
}

CTreeNodeUI* CTreeNodeUI::GetChildNode(int nIndex) const { return static_cast<CTreeNodeUI*>(m_aTreeNodes.GetAt(nIndex)); }

void CTreeNodeUI::SetVisibleFolderBtn(bool b) { pFolderButton->SetVisible(b); }
bool CTreeNodeUI::GetVisibleFolderBtn() const { return pFolderButton->IsVisible(); }
void CTreeNodeUI::SetVisibleCheckBtn(bool b) { pCheckBox->SetVisible(b); }
bool CTreeNodeUI::GetVisibleCheckBtn() const { return pCheckBox->IsVisible(); }

void CTreeNodeUI::SetItemTextColor(DWORD c)
{
    m_dwItemTextColor = c;
    pItemButton->SetTextColor(c);
}

void CTreeNodeUI::SetItemHotTextColor(DWORD c)
{
    m_dwItemHotTextColor = c;
    pItemButton->SetHotTextColor(c);
}

void CTreeNodeUI::SetSelItemTextColor(DWORD c)
{
    m_dwSelItemTextColor = c;
    pItemButton->SetSelectedTextColor(c);
}

void CTreeNodeUI::SetSelItemHotTextColor(DWORD c) { m_dwSelItemHotTextColor = c; }

void CTreeNodeUI::SetItemText(LPCTSTR pstrValue) { pItemButton->SetText(pstrValue); }

CDuiString CTreeNodeUI::GetItemText() const { return pItemButton->GetText(); }

void CTreeNodeUI::CheckBoxSelected(bool bSelected) { pCheckBox->Selected(bSelected); }

bool CTreeNodeUI::IsCheckBoxSelected() const { return pCheckBox->IsSelected(); }

long CTreeNodeUI::GetTreeLevel() const { return m_iTreeLavel; }

CStdPtrArray CTreeNodeUI::GetTreeNodes() { return m_aTreeNodes; }

int CTreeNodeUI::GetTreeIndex() { return m_pTreeView ? m_pTreeView->GetItemIndex(this) : -1; }

// A child answers with its place among its siblings, a root with its row in the whole list. With a
// first root that has two children, the second root therefore answers 3, not 1.
int CTreeNodeUI::GetNodeIndex()
{
    if (m_pParentTreeNode)
        return m_pParentTreeNode->m_aTreeNodes.Find(this);
    return GetTreeIndex();
}

// Follows the last child down to a leaf, which is the final row of this subtree; a node without
// children is its own last node.
CTreeNodeUI* CTreeNodeUI::GetLastNode()
{
    if (!IsHasChild())
        return this;
    return static_cast<CTreeNodeUI*>(m_aTreeNodes.GetAt(m_aTreeNodes.GetSize() - 1))->GetLastNode();
}

// Gives the passed node the level and indent of a child of this one without linking the two, and
// returns this node, not the argument.
CTreeNodeUI* CTreeNodeUI::CalLocation(CTreeNodeUI* pTreeNodeUI)
{
    pTreeNodeUI->m_iTreeLavel = m_iTreeLavel + 1;
    pTreeNodeUI->pDottedLine->SetFixedWidth(2 + kIndent * pTreeNodeUI->m_iTreeLavel);
    pTreeNodeUI->pDottedLine->SetVisible(true);
    return this;
}

// ---- CTreeViewUI ----

CTreeViewUI::CTreeViewUI() = default;
CTreeViewUI::~CTreeViewUI() = default;

LPCTSTR CTreeViewUI::GetClass() const { return L"TreeViewUI"; }

LPVOID CTreeViewUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"TreeView"))
        return static_cast<CTreeViewUI*>(this);
    return CListUI::GetInterface(pstrName);
}

UINT CTreeViewUI::GetListType() { return 1; }

bool CTreeViewUI::Add(CTreeNodeUI* pControl)
{
    if (!pControl)
        return false;
    return AddAt(pControl, GetCount()) >= 0;
}

// Returns the row used, or -1 on failure; row 0 is a success, so callers compare with >= 0.
long CTreeViewUI::AddAt(CTreeNodeUI* pControl, int iIndex)
{
    if (!pControl)
        return -1;
    // The call names CListUI because the overload here that takes a plain control would recognise
    // the node and come back to this method without end.
    if (!CListUI::AddAt(pControl, iIndex))
        return -1;
    pControl->m_pTreeView = this;
    pControl->SetVisibleFolderBtn(m_bVisibleFolderBtn);
    pControl->SetVisibleCheckBtn(m_bVisibleCheckBtn);
    if (m_uItemMinWidth > 0)
        pControl->SetMinWidth(static_cast<int>(m_uItemMinWidth));
    // Rows are handed out parent first. A node put at row 3 with children A and B, where A has a
    // child A1, gives A row 4, A1 row 5 and B row 6.
    int pos = iIndex;
    // children built before the node joined the view follow it
    std::function<void(CTreeNodeUI*)> addChildren = [&](CTreeNodeUI* node) {
        for (int i = 0; i < node->m_aTreeNodes.GetSize(); ++i) {
            auto* child = static_cast<CTreeNodeUI*>(node->m_aTreeNodes.GetAt(i));
            // A child that already has a row is passed over together with its subtree, so no row
            // is entered twice.
            if (GetItemIndex(child) >= 0)
                continue;
            child->m_pTreeView = this;
            CListUI::AddAt(child, ++pos);
            addChildren(child);
        }
    };
    addChildren(pControl);
    return iIndex;
}

// Inserts at the row of pIndexNode, or at the end when that is null; a node that is not in the
// list makes it fail. Only the row position is taken from pIndexNode, not its parent or level.
bool CTreeViewUI::AddAt(CTreeNodeUI* pControl, CTreeNodeUI* pIndexNode)
{
    if (!pControl)
        return false;
    int index = pIndexNode ? GetItemIndex(pIndexNode) : GetCount();
    if (index < 0)
        return false;
    return AddAt(pControl, index) >= 0;
}

// Generic callers hold plain control pointers, so the type is asked at run time; otherwise a node
// would enter the list without its view pointer and its children.
bool CTreeViewUI::Add(CControlUI* pControl)
{
    if (auto* node = pControl ? static_cast<CTreeNodeUI*>(pControl->GetInterface(L"TreeNode")) : nullptr)
        return Add(node);
    return CListUI::Add(pControl);
}

bool CTreeViewUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (auto* node = pControl ? static_cast<CTreeNodeUI*>(pControl->GetInterface(L"TreeNode")) : nullptr)
        return AddAt(node, iIndex) >= 0;
    return CListUI::AddAt(pControl, iIndex);
}

bool CTreeViewUI::Remove(CTreeNodeUI* pControl)
{
    if (!pControl)
        return false;
    // the subtree goes first, deepest last
    while (pControl->m_aTreeNodes.GetSize() > 0) {
        // The child is taken out of the array before the recursion, so each pass shortens the
        // array and the loop ends. For a root with children A and B, where A holds A1, the rows go
        // in the order A1, A, B, root.
        auto* child = static_cast<CTreeNodeUI*>(pControl->m_aTreeNodes.GetAt(0));
        pControl->m_aTreeNodes.Remove(0);
        Remove(child);
    }
    if (CTreeNodeUI* parent = pControl->GetParentNode()) {
        // When the removal starts at the view, the parent still lists the node; dropping that
        // entry keeps later walks from reaching a removed row.
        int i = parent->m_aTreeNodes.Find(pControl);
        if (i >= 0)
            parent->m_aTreeNodes.Remove(i);
    }
    return CListUI::Remove(pControl);
}

bool CTreeViewUI::Remove(CControlUI* pControl)
{
    if (auto* node = pControl ? static_cast<CTreeNodeUI*>(pControl->GetInterface(L"TreeNode")) : nullptr)
        return Remove(node);
    return CListUI::Remove(pControl);
}

// Goes through the control overload, so removing a node's row also removes the rows of its
// subtree, and later indexes can shift by more than one.
bool CTreeViewUI::RemoveAt(int iIndex) { return Remove(GetItemAt(iIndex)); }

void CTreeViewUI::RemoveAll() { CListUI::RemoveAll(); }

void CTreeViewUI::Notify(TNotifyUI& msg) { HandleNodeNotify(msg); }

void CTreeViewUI::HandleNodeNotify(TNotifyUI& msg)
{
    if (msg.sType != DUI_MSGTYPE_SELECTCHANGED || !msg.pSender)
        return;
    // Climbs from the sender to the nearest enclosing node and stops there, even when the sender
    // is neither of its two buttons.
    for (CControlUI* p = msg.pSender->GetParent(); p; p = p->GetParent()) {
        if (auto* node = static_cast<CTreeNodeUI*>(p->GetInterface(L"TreeNode"))) {
            if (msg.pSender == node->GetFolderButton())
                OnFolderChanged(node);
            else if (msg.pSender == node->GetCheckBox())
                OnCheckBoxChanged(node);
            return;
        }
    }
}

// The argument must have been a CTreeNodeUI pointer before it became void, since it is cast back
// unchecked.
bool CTreeViewUI::OnCheckBoxChanged(void* param)
{
    auto* node = static_cast<CTreeNodeUI*>(param);
    if (!node)
        return false;
    SetItemCheckBox(node->IsCheckBoxSelected(), node);
    return true;
}

bool CTreeViewUI::OnFolderChanged(void* param)
{
    auto* node = static_cast<CTreeNodeUI*>(param);
    if (!node)
        return false;
    // a checked folder button means the node is collapsed
    SetItemExpand(!node->GetFolderButton()->IsSelected(), node);
    return true;
}

// With a node, its descendants take the state and the node itself is left as it is; with null,
// every node in the list takes it. The flat list already holds all levels, so that case needs no
// recursion.
void CTreeViewUI::SetItemCheckBox(bool bSelected, CTreeNodeUI* pTreeNode)
{
    if (pTreeNode) {
        for (int i = 0; i < pTreeNode->GetCountChild(); ++i) {
            CTreeNodeUI* child = pTreeNode->GetChildNode(i);
            child->GetCheckBox()->Selected(bSelected, false);
            SetItemCheckBox(bSelected, child);
        }
        return;
    }
    for (int i = 0; i < GetCount(); ++i) {
        auto* node = static_cast<CTreeNodeUI*>(GetItemAt(i)->GetInterface(L"TreeNode"));
        if (node)
            node->GetCheckBox()->Selected(bSelected, false);
    }
}

void CTreeViewUI::SetItemExpand(bool bExpanded, CTreeNodeUI* pTreeNode)
{
    if (!pTreeNode) {
        // Only roots are switched here. Folder buttons further down keep their state, so expanding
        // everything still leaves an inner collapsed node closed.
        for (int i = 0; i < GetCount(); ++i) {
            auto* node = static_cast<CTreeNodeUI*>(GetItemAt(i)->GetInterface(L"TreeNode"));
            if (node && !node->GetParentNode())
                SetItemExpand(bExpanded, node);
        }
        return;
    }
    // Passing false avoids a change notification, which would lead through OnFolderChanged back
    // into this method.
    pTreeNode->GetFolderButton()->Selected(!bExpanded, false);
    std::function<void(CTreeNodeUI*, bool)> show = [&](CTreeNodeUI* node, bool visible) {
        for (int i = 0; i < node->GetCountChild(); ++i) {
            CTreeNodeUI* child = node->GetChildNode(i);
            child->SetVisible(visible);
            // A collapsed child is shown but its own children are not: visible is true, its button
            // is checked, so the next level gets false. Since inner buttons are not touched,
            // collapsing and reopening a parent restores the earlier picture.
            show(child, visible && !child->GetFolderButton()->IsSelected());
        }
    };
    // Expanding a node that is itself hidden keeps its children hidden; they appear when an
    // ancestor is expanded and this walk reaches them.
    show(pTreeNode, bExpanded && pTreeNode->IsVisible());
    NeedUpdate();
}

void CTreeViewUI::SetVisibleFolderBtn(bool b)
{
    // The setting is kept as well as applied, because AddAt reads it for nodes that join later.
    m_bVisibleFolderBtn = b;
    for (int i = 0; i < GetCount(); ++i)
        if (auto* node = static_cast<CTreeNodeUI*>(GetItemAt(i)->GetInterface(L"TreeNode")))
            node->SetVisibleFolderBtn(b);
}

void CTreeViewUI::SetVisibleCheckBtn(bool b)
{
    m_bVisibleCheckBtn = b;
    for (int i = 0; i < GetCount(); ++i)
        if (auto* node = static_cast<CTreeNodeUI*>(GetItemAt(i)->GetInterface(L"TreeNode")))
            node->SetVisibleCheckBtn(b);
}

void CTreeViewUI::SetItemMinWidth(UINT w)
{
    m_uItemMinWidth = w;
    // Applies to every row, nodes or not. A width of 0 is set on present rows too, whereas AddAt
    // leaves a new node's width alone in that case.
    for (int i = 0; i < GetCount(); ++i)
        GetItemAt(i)->SetMinWidth(static_cast<int>(w));
    NeedUpdate();
}

// Runs stmt with node bound to each tree node in the list and skips other rows. The colours set
// this way are not stored in the view, so they reach the nodes present at the time of the call.
#define FOR_EACH_NODE(stmt) \
    for (int i = 0; i < GetCount(); ++i) \
        if (auto* node = static_cast<CTreeNodeUI*>(GetItemAt(i)->GetInterface(L"TreeNode"))) \
            stmt;

void CTreeViewUI::SetItemTextColor(DWORD c) { FOR_EACH_NODE(node->SetItemTextColor(c)) }
void CTreeViewUI::SetItemHotTextColor(DWORD c) { FOR_EACH_NODE(node->SetItemHotTextColor(c)) }
void CTreeViewUI::SetSelItemTextColor(DWORD c) { FOR_EACH_NODE(node->SetSelItemTextColor(c)) }
void CTreeViewUI::SetSelItemHotTextColor(DWORD c) { FOR_EACH_NODE(node->SetSelItemHotTextColor(c)) }
#undef FOR_EACH_NODE

void CTreeViewUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"visiblefolderbtn")) SetVisibleFolderBtn(ParseBool(pstrValue));
    else if (eq(pstrName, L"visiblecheckbtn")) SetVisibleCheckBtn(ParseBool(pstrValue));
    else if (eq(pstrName, L"itemminwidth")) SetItemMinWidth(static_cast<UINT>(ParseInt(pstrValue)));
    else if (eq(pstrName, L"itemtextcolor")) SetItemTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"itemhottextcolor")) SetItemHotTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"selitemtextcolor")) SetSelItemTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"selitemhottextcolor")) SetSelItemHotTextColor(ParseColor(pstrValue));
    else CListUI::SetAttribute(pstrName, pstrValue);
}
