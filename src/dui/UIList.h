/*
 * Ties selectable rows to whatever holds them through two interfaces, so a row class need not know
 * whether its holder is a list or a combo. The owner side, CListUI and CComboUI, keeps the current
 * index and one TListInfoUI; a row keeps its own index, its selected flag and a plain pointer back
 * to the owner, given through SetOwner. Selection is therefore recorded on both sides, and the two
 * have to be changed together. The tree view is a list as well: its nodes are rows in one flat
 * sequence, while parent pointers and child arrays in the nodes carry the hierarchy.
 */
#pragma once
// Lists: the list with its header and body, label and container elements, the combo box with
// its drop-down, and the tree view with its nodes.
#include <QPointer>

#include "dui/UICommonControls.h"

class CListHeaderUI;
class CListBodyUI;
class QWidget;

// Item appearance shared by the elements of a list or combo.
struct TListInfoUI {
    int nColumns = 0;
    // -1 is an id that CPaintManagerUI::AddFont never stores, because it files negative ids
    // elsewhere. Looking it up with GetFontInfo or GetQFont therefore gives the window's default
    // font.
    int nFont = -1;
    UINT uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT rcTextPadding{};
    DWORD dwTextColor = 0xFF000000;
    // Colours are 0xAARRGGBB. This 0 has no alpha at all, while the hot background 0xFFE9F5FF
    // further down is fully opaque.
    DWORD dwBkColor = 0;
    CDuiString sBkImage;
    bool bAlternateBk = false;
    DWORD dwSelectedTextColor = 0xFF000000;
    DWORD dwSelectedBkColor = 0xFFC1E3FF;
    CDuiString sSelectedImage;
    DWORD dwHotTextColor = 0xFF000000;
    DWORD dwHotBkColor = 0xFFE9F5FF;
    CDuiString sHotImage;
    DWORD dwDisabledTextColor = 0xFFCCCCCC;
    DWORD dwDisabledBkColor = 0xFFFFFFFF;
    CDuiString sDisabledImage;
    DWORD dwLineColor = 0;
    bool bShowHtml = false;
    bool bMultiExpandable = false;
};

// The view a row has of its holder. CListUI and CComboUI both implement it, so a member added here
// must be supplied by both, and the tree view inherits the one of CListUI.
class IListOwnerUI {
public:
    virtual ~IListOwnerUI() = default;
    // Hands out the owner's own structure, not a copy. Writing through the pointer changes the
    // look of the rows but triggers no repaint; the setters of the owner do both.
    virtual TListInfoUI* GetListInfo() = 0;
    virtual int GetCurSel() const = 0;
    virtual bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) = 0;
    virtual void DoEvent(TEventUI& event) = 0;
};

// The view an owner has of a row. CListElementUI and CListContainerElementUI implement it
// separately on different control bases, so that simple rows and rows with child controls can be
// mixed in one list.
class IListItemUI {
public:
    virtual ~IListItemUI() = default;
    virtual int GetIndex() const = 0;
    virtual void SetIndex(int iIndex) = 0;
    virtual IListOwnerUI* GetOwner() = 0;
    // Takes a plain control although GetOwner returns an IListOwnerUI, so an implementation has to
    // get from the one type to the other before it can store the pointer.
    virtual void SetOwner(CControlUI* pOwner) = 0;
    virtual bool IsSelected() const = 0;
    virtual bool Select(bool bSelect = true, bool bTriggerEvent = true) = 0;
    virtual bool IsExpanded() const = 0;
    virtual bool Expand(bool bExpand = true) = 0;
    virtual void DrawItemText(HDC hDC, const RECT& rcItem) = 0;
};

// Inherits a vertical layout but redirects the container calls: a caller that adds, counts or
// removes through the usual container interface works on the rows in m_pList. Code that needs the
// direct children, the header and the body, has to go through the base class explicitly.
class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
public:
    CListUI();
    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    CListHeaderUI* GetHeader() const { return m_pHeader; }
    CContainerUI* GetList() const;
    // The address of a member, valid as long as the list lives. The rows must not keep it beyond
    // that or delete it.
    TListInfoUI* GetListInfo() override { return &m_ListInfo; }

    // Items live in the body; the header is not an item.
    CControlUI* GetItemAt(int iIndex) const override;
    int GetItemIndex(CControlUI* pControl) const override;
    bool SetItemIndex(CControlUI* pControl, int iIndex) override;
    int GetCount() const override;
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl) override;
    bool RemoveAt(int iIndex) override;
    void RemoveAll() override;

    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
    void EnsureVisible(int iIndex);
    void Scroll(int dx, int dy);

    // The font and the text style can change how much room a row needs, so these two ask for a new
    // layout with NeedUpdate. They do so even when the value stays the same.
    void SetItemFont(int index) { m_ListInfo.nFont = index; NeedUpdate(); }
    void SetItemTextStyle(UINT uStyle) { m_ListInfo.uTextStyle = uStyle; NeedUpdate(); }
    // A colour changes no sizes, so the colour setters only repaint, and return early when the
    // value is already set. Setting the same colour again and again costs nothing.
    void SetItemTextColor(DWORD c) { if (m_ListInfo.dwTextColor == c) return; m_ListInfo.dwTextColor = c; Invalidate(); }
    void SetSelectedItemTextColor(DWORD c) { if (m_ListInfo.dwSelectedTextColor == c) return; m_ListInfo.dwSelectedTextColor = c; Invalidate(); }
    void SetSelectedItemBkColor(DWORD c) { if (m_ListInfo.dwSelectedBkColor == c) return; m_ListInfo.dwSelectedBkColor = c; Invalidate(); }
    void SetHotItemBkColor(DWORD c) { if (m_ListInfo.dwHotBkColor == c) return; m_ListInfo.dwHotBkColor = c; Invalidate(); }

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    SIZE GetScrollPos() const override;
    SIZE GetScrollRange() const override;
    void SetScrollPos(SIZE szPos, bool bMsg = true) override;
    void LineUp() override;
    void LineDown() override;
    void PageUp() override;
    void PageDown() override;
    void HomeUp() override;
    void EndDown() override;
    void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false) override;
    CScrollBarUI* GetVerticalScrollBar() const override;
    CScrollBarUI* GetHorizontalScrollBar() const override;

protected:
    // Index of the selected row among the body's rows, not counting the header; -1 while nothing
    // is selected. Inserting or removing a row before it shifts the row it refers to, so such code
    // has to look after this number.
    int m_iCurSel = -1;
    // Plain pointers without ownership in their type. They are null until assigned, so code that
    // may run early has to check them.
    CListBodyUI* m_pList = nullptr;
    CListHeaderUI* m_pHeader = nullptr;
    TListInfoUI m_ListInfo;
};

// The vertical layout that really holds the rows of a CListUI. It overrides only event handling
// and leaves layout to its base.
class CListBodyUI : public CVerticalLayoutUI {
public:
    explicit CListBodyUI(CListUI* pOwner) : m_pOwner(pOwner) {}
    void DoEvent(TEventUI& event) override;

protected:
    // Set once by the constructor and never replaced, as there is no setter. The list must outlive
    // its body, since the body holds just the bare pointer.
    CListUI* m_pOwner;
};

class CListHeaderUI : public CHorizontalLayoutUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    SIZE EstimateSize(SIZE szAvailable) override;
};

// A label under its own class name and interface. Drawing, sizing and event handling come
// unchanged from CLabelUI, so a change there shows in list headers as well.
class CListHeaderItemUI : public CLabelUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
};

// Base of the rows that have no child controls. It supplies index, owner and selection, and leaves
// DrawItemText of IListItemUI unimplemented, so it stays abstract and only a derived class can be
// created.
class CListElementUI : public CControlUI, public IListItemUI {
public:
    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetEnabled(bool bEnable = true) override;
    int GetIndex() const override { return m_iIndex; }
    // Records the number and nothing more; the row is not moved. Whoever reorders rows has to
    // renumber the ones that shifted, or GetIndex will name the wrong position.
    void SetIndex(int iIndex) override { m_iIndex = iIndex; }
    IListOwnerUI* GetOwner() override { return m_pOwner; }
    void SetOwner(CControlUI* pOwner) override;
    void SetVisible(bool bVisible = true) override;
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
    bool IsExpanded() const override { return false; }
    // A simple row has nothing to unfold, so it reports false for the request as well as for the
    // state.
    bool Expand(bool = true) override { return false; }
    void Invalidate();
    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DrawItemBk(HDC hDC, const RECT& rcItem);

protected:
    int m_iIndex = -1;
    bool m_bSelected = false;
    UINT m_uButtonState = 0;
    // Null until SetOwner is called, and not owned. Code that asks the owner for colours or
    // selection has to allow for a row that belongs to no list yet.
    IListOwnerUI* m_pOwner = nullptr;
};

class CListLabelElementUI : public CListElementUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(TEventUI& event) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;
};

// Differs from the label element only in its class name and interface; text, size and painting are
// all inherited from there.
class CListTextElementUI : public CListLabelElementUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
};

// A row that lays out child controls. It derives from the horizontal layout and not from
// CListElementUI, so index, owner, selection and background drawing are declared a second time
// here. A change in the behaviour of rows usually has to be made in both classes.
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
public:
    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    int GetIndex() const override { return m_iIndex; }
    void SetIndex(int iIndex) override { m_iIndex = iIndex; }
    IListOwnerUI* GetOwner() override { return m_pOwner; }
    void SetOwner(CControlUI* pOwner) override;
    void SetVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnable = true) override;
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
    bool IsExpanded() const override { return m_bExpanded; }
    bool Expand(bool bExpand = true) override;
    void Invalidate();
    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;
    void DrawItemBk(HDC hDC, const RECT& rcItem);

protected:
    int m_iIndex = -1;
    bool m_bSelected = false;
    bool m_bExpanded = false;
    UINT m_uButtonState = 0;
    IListOwnerUI* m_pOwner = nullptr;
};

class CComboWnd;

// Is itself the container of its items and also their owner, and opens a separate CComboWnd to
// show them. That window class is a friend and may read and change the protected state directly.
class CComboUI : public CContainerUI, public IListOwnerUI {
    friend class CComboWnd;

public:
    CComboUI();
    // Has to be defined where CComboWnd is a complete type. The unique_ptr member deletes the
    // window there, which cannot compile with the mere forward declaration above.
    ~CComboUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    CDuiString GetText() const override;
    void SetEnabled(bool bEnable = true) override;
    CDuiString GetDropBoxAttributeList() const { return m_sDropBoxAttributes; }
    void SetDropBoxAttributeList(LPCTSTR pstrList) { m_sDropBoxAttributes = pstrList; }
    SIZE GetDropBoxSize() const { return m_szDropBox; }
    // Only stores the size; a drop-down that is open at that moment is not resized by this call.
    void SetDropBoxSize(SIZE szDropBox) { m_szDropBox = szDropBox; }

    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
    bool SetItemIndex(CControlUI* pControl, int iIndex) override;
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl) override;
    bool RemoveAt(int iIndex) override;
    void RemoveAll() override;

    // Opens the drop-down ("dropdown" notification); CloseDropDown shuts it.
    bool Activate() override;
    void CloseDropDown();
    bool IsDroppedDown() const;
    QWidget* GetDropWidget() const;
    void OnDropClosed();
    void EnsureSelectedVisible();

    TListInfoUI* GetListInfo() override { return &m_ListInfo; }
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc) { m_rcTextPadding = rc; Invalidate(); }
    // In the comparison null counts as the empty string, so passing null while no image is set
    // returns without a repaint. The other three image setters follow the same pattern.
    void SetNormalImage(LPCTSTR s) { if (m_sNormalImage == (s ? s : L"")) return; m_sNormalImage = s; Invalidate(); }
    void SetHotImage(LPCTSTR s) { if (m_sHotImage == (s ? s : L"")) return; m_sHotImage = s; Invalidate(); }
    void SetPushedImage(LPCTSTR s) { if (m_sPushedImage == (s ? s : L"")) return; m_sPushedImage = s; Invalidate(); }
    void SetDisabledImage(LPCTSTR s) { if (m_sDisabledImage == (s ? s : L"")) return; m_sDisabledImage = s; Invalidate(); }
    void SetTextColor(DWORD c) { if (m_dwTextColor == c) return; m_dwTextColor = c; Invalidate(); }

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void Move(SIZE szOffset, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;

protected:
    std::unique_ptr<CComboWnd> m_pWindow;
    // -1 while no item is selected, the same convention as in CListUI.
    int m_iCurSel = -1;
    RECT m_rcTextPadding{};
    DWORD m_dwTextColor = 0;
    CDuiString m_sDropBoxAttributes;
    SIZE m_szDropBox{0, 150};
    UINT m_uButtonState = 0;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sPushedImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
    TListInfoUI m_ListInfo;
};

class CTreeViewUI;

// A row that also knows its place in a hierarchy. For a node A with children A1 and A2, followed
// by a sibling B, the rows run A, A1, A2, B; m_aTreeNodes of A lists A1 and A2. The row order and
// these arrays describe the same tree, so an insertion or removal has to update both.
class CTreeNodeUI : public CListContainerElementUI {
public:
    explicit CTreeNodeUI(CTreeNodeUI* pParentNode = nullptr);
    ~CTreeNodeUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(TEventUI& event) override;
    void Invalidate();
    bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    SIZE EstimateSize(SIZE szAvailable) override;

    // Child nodes; they live in the tree view right after this node (and its other children).
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool AddChildNode(CTreeNodeUI* pTreeNodeUI);
    using CListContainerElementUI::RemoveAt;
    // The using line before it keeps RemoveAt(int) of the base callable. Without it this overload
    // would hide the inherited one, and a call with an index would no longer compile.
    bool RemoveAt(CTreeNodeUI* pTreeNodeUI);
    // Sets the back pointer alone. It neither enters the node in the parent's m_aTreeNodes nor
    // moves its row, so it is no substitute for AddChildNode.
    void SetParentNode(CTreeNodeUI* pParentTreeNode) { m_pParentTreeNode = pParentTreeNode; }
    CTreeNodeUI* GetParentNode() const { return m_pParentTreeNode; }
    long GetCountChild() const { return m_aTreeNodes.GetSize(); }
    // Affects this node only. Children that were attached earlier keep the tree view pointer they
    // had.
    void SetTreeView(CTreeViewUI* pCTreeViewUI) { m_pTreeView = pCTreeViewUI; }
    CTreeViewUI* GetTreeView() const { return m_pTreeView; }
    CTreeNodeUI* GetChildNode(int nIndex) const;
    void SetVisibleFolderBtn(bool bIsVisibled);
    bool GetVisibleFolderBtn() const;
    void SetVisibleCheckBtn(bool bIsVisibled);
    bool GetVisibleCheckBtn() const;
    void SetItemTextColor(DWORD dwItemTextColor);
    DWORD GetItemTextColor() const { return m_dwItemTextColor; }
    void SetItemHotTextColor(DWORD dwItemHotTextColor);
    void SetSelItemTextColor(DWORD dwSelItemTextColor);
    void SetSelItemHotTextColor(DWORD dwSelHotItemTextColor);
    void SetItemText(LPCTSTR pstrValue);
    CDuiString GetItemText() const;
    void CheckBoxSelected(bool bSelected);
    bool IsCheckBoxSelected() const;
    bool IsHasChild() const { return !m_aTreeNodes.IsEmpty(); }
    long GetTreeLevel() const;
    bool AddChildNodeAt(CTreeNodeUI* pNode, int index);
    CStdPtrArray GetTreeNodes();
    int GetTreeIndex();
    int GetNodeIndex();
    // The last node of this node's subtree (the node itself when it has no children).
    CTreeNodeUI* GetLastNode();
    CTreeNodeUI* CalLocation(CTreeNodeUI* pTreeNodeUI);

    CHorizontalLayoutUI* GetTreeNodeHoriznotal() const { return pHoriz; }
    CCheckBoxUI* GetFolderButton() const { return pFolderButton; }
    CLabelUI* GetDottedLine() const { return pDottedLine; }
    CCheckBoxUI* GetCheckBox() const { return pCheckBox; }
    COptionUI* GetItemButton() const { return pItemButton; }

protected:
    long m_iTreeLavel = 0;
    bool m_bIsVisable = true;
    bool m_bIsCheckBox = false;
    DWORD m_dwItemTextColor = 0;
    DWORD m_dwItemHotTextColor = 0;
    DWORD m_dwSelItemTextColor = 0;
    DWORD m_dwSelItemHotTextColor = 0;
    CTreeViewUI* m_pTreeView = nullptr;
    CHorizontalLayoutUI* pHoriz = nullptr;
    CCheckBoxUI* pFolderButton = nullptr;
    CLabelUI* pDottedLine = nullptr;
    CCheckBoxUI* pCheckBox = nullptr;
    COptionUI* pItemButton = nullptr;
    CTreeNodeUI* m_pParentTreeNode = nullptr;
    // The child nodes as untyped pointers, so what is put in must be cast back to exactly the
    // pointer type it was stored as. IsHasChild and GetCountChild answer from this array and not
    // from the rows of the tree view.
    CStdPtrArray m_aTreeNodes;
    // Lets the tree view reach the fields above without the setters. When the meaning of one of
    // them changes, the code of CTreeViewUI has to be checked too.
    friend class CTreeViewUI;
};

class CTreeViewUI : public CListUI, public INotifyUI {
public:
    CTreeViewUI();
    ~CTreeViewUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetListType();
    // Chosen by the static type of the argument: a CTreeNodeUI pointer comes here, while a
    // CControlUI pointer, or a call through the base class, goes to the virtual Add. Both ways
    // have to leave the tree in the same state.
    bool Add(CTreeNodeUI* pControl);
    long AddAt(CTreeNodeUI* pControl, int iIndex);
    // Places a node relative to another node instead of at a row number. Take care with constants:
    // a literal 0 as second argument picks the index overload, nullptr picks this one. The return
    // types differ as well, long there and bool here.
    bool AddAt(CTreeNodeUI* pControl, CTreeNodeUI* pIndexNode);
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CTreeNodeUI* pControl);
    bool Remove(CControlUI* pControl) override;
    bool RemoveAt(int iIndex) override;
    void RemoveAll() override;
    void Notify(TNotifyUI& msg) override;
    bool OnCheckBoxChanged(void* param);
    bool OnFolderChanged(void* param);
    void SetItemCheckBox(bool bSelected, CTreeNodeUI* pTreeNode = nullptr);
    void SetItemExpand(bool bExpanded, CTreeNodeUI* pTreeNode = nullptr);
    void SetVisibleFolderBtn(bool bIsVisibled);
    bool GetVisibleFolderBtn() const { return m_bVisibleFolderBtn; }
    void SetVisibleCheckBtn(bool bIsVisibled);
    bool GetVisibleCheckBtn() const { return m_bVisibleCheckBtn; }
    void SetItemMinWidth(UINT uItemMinWidth);
    UINT GetItemMinWidth() const { return m_uItemMinWidth; }
    void SetItemTextColor(DWORD dwItemTextColor);
    void SetItemHotTextColor(DWORD dwItemHotTextColor);
    void SetSelItemTextColor(DWORD dwSelItemTextColor);
    void SetSelItemHotTextColor(DWORD dwSelHotItemTextColor);
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    // Handles the folder and check boxes of the nodes (they raise "selectchanged").
    void HandleNodeNotify(TNotifyUI& msg);

protected:
    UINT m_uItemMinWidth = 0;
    // A new tree starts with folder buttons shown and check boxes hidden.
    bool m_bVisibleFolderBtn = true;
    bool m_bVisibleCheckBtn = false;
};
