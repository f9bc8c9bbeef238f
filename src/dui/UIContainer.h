#pragma once
// Containers: the container interface, the plain container, vertical and horizontal layouts,
// tab layouts (plain and animated) and the scroll bar.
#include "dui/UIControl.h"

class CScrollBarUI;

class IContainerUI {
public:
    virtual ~IContainerUI() = default;
    virtual CControlUI* GetItemAt(int iIndex) const = 0;
    virtual int GetItemIndex(CControlUI* pControl) const = 0;
    virtual bool SetItemIndex(CControlUI* pControl, int iIndex) = 0;
    virtual int GetCount() const = 0;
    virtual bool Add(CControlUI* pControl) = 0;
    virtual bool AddAt(CControlUI* pControl, int iIndex) = 0;
    virtual bool Remove(CControlUI* pControl) = 0;
    virtual bool RemoveAt(int iIndex) = 0;
    virtual void RemoveAll() = 0;
    virtual RECT GetInset() const = 0;
    virtual void SetInset(RECT rcInset) = 0;
    virtual int GetChildPadding() const = 0;
    virtual void SetChildPadding(int iPadding) = 0;
    virtual UINT GetChildAlign() const = 0;
    virtual void SetChildAlign(UINT iAlign) = 0;
    virtual UINT GetChildVAlign() const = 0;
    virtual void SetChildVAlign(UINT iVAlign) = 0;
    virtual bool IsAutoDestroy() const = 0;
    virtual void SetAutoDestroy(bool bAuto) = 0;
    virtual bool IsDelayedDestroy() const = 0;
    virtual void SetDelayedDestroy(bool bDelayed) = 0;
    virtual bool IsMouseChildEnabled() const = 0;
    virtual void SetMouseChildEnabled(bool bEnable = true) = 0;
    virtual int FindSelectable(int iIndex, bool bForward = true) const = 0;
    virtual SIZE GetScrollPos() const = 0;
    virtual SIZE GetScrollRange() const = 0;
    virtual void SetScrollPos(SIZE szPos, bool bMsg = true) = 0;
    virtual void SetScrollStepSize(int nSize) = 0;
    virtual int GetScrollStepSize() const = 0;
    virtual void LineUp() = 0;
    virtual void LineDown() = 0;
    virtual void PageUp() = 0;
    virtual void PageDown() = 0;
    virtual void HomeUp() = 0;
    virtual void EndDown() = 0;
    virtual void LineLeft() = 0;
    virtual void LineRight() = 0;
    virtual void PageLeft() = 0;
    virtual void PageRight() = 0;
    virtual void HomeLeft() = 0;
    virtual void EndRight() = 0;
    virtual CScrollBarUI* GetVerticalScrollBar() const = 0;
    virtual CScrollBarUI* GetHorizontalScrollBar() const = 0;
    // Places the float child at the index inside the container.
    virtual void SetFloatPos(int iIndex) = 0;
    virtual void ProcessScrollBar(RECT rc, int cxRequired, int cyRequired) = 0;
};

// The container behaviour carried by any control class: the child list, inset, alignment flags,
// child placement, painting, hit-testing and scrolling. The plain container carries it on a plain
// control, the option container on an option button; the scroll bars exist only where
// EnableScrollBar is overridden to make them.
template <class TBase>
class CContainerBase : public TBase, public IContainerUI {
public:
    ~CContainerBase() override;

    using TBase::IsVisible;
    using TBase::IsEnabled;
    using TBase::IsMouseEnabled;
    using TBase::NeedUpdate;
    using TBase::Invalidate;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    CControlUI* GetItemAt(int iIndex) const override;
    int GetItemIndex(CControlUI* pControl) const override;
    bool SetItemIndex(CControlUI* pControl, int iIndex) override;
    int GetCount() const override;
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl) override;
    bool RemoveAt(int iIndex) override;
    void RemoveAll() override;

    void DoEvent(TEventUI& event) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnabled = true) override;
    void SetMouseEnabled(bool bEnable = true) override;

    RECT GetInset() const override;
    void SetInset(RECT rcInset) override;
    int GetChildPadding() const override;
    void SetChildPadding(int iPadding) override;
    UINT GetChildAlign() const override;
    void SetChildAlign(UINT iAlign) override;
    UINT GetChildVAlign() const override;
    void SetChildVAlign(UINT iVAlign) override;
    bool IsAutoDestroy() const override;
    void SetAutoDestroy(bool bAuto) override;
    bool IsDelayedDestroy() const override;
    void SetDelayedDestroy(bool bDelayed) override;
    bool IsMouseChildEnabled() const override;
    void SetMouseChildEnabled(bool bEnable = true) override;
    int FindSelectable(int iIndex, bool bForward = true) const override;

    RECT GetClientPos() const override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void Move(SIZE szOffset, bool bNeedInvalidate = true) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;

    // Finds a descendant by name.
    CControlUI* FindSubControl(LPCTSTR pstrSubControlName);

    SIZE GetScrollPos() const override;
    SIZE GetScrollRange() const override;
    void SetScrollPos(SIZE szPos, bool bMsg = true) override;
    void SetScrollStepSize(int nSize) override;
    int GetScrollStepSize() const override;
    void LineUp() override;
    void LineDown() override;
    void PageUp() override;
    void PageDown() override;
    void HomeUp() override;
    void EndDown() override;
    void LineLeft() override;
    void LineRight() override;
    void PageLeft() override;
    void PageRight() override;
    void HomeLeft() override;
    void EndRight() override;
    // Makes or drops the scroll bars; a container without them ignores the request.
    virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
    CScrollBarUI* GetVerticalScrollBar() const override;
    CScrollBarUI* GetHorizontalScrollBar() const override;

    void SetFloatPos(int iIndex) override;
    void ProcessScrollBar(RECT rc, int cxRequired, int cyRequired) override;

protected:
    CContainerBase() = default;
    // Where SetPos puts a visible child that does not float, inside the client rectangle: its
    // estimated size within its limits, after its padding, at the top-left corner.
    virtual RECT ChildRect(CControlUI* pControl, const RECT& rcClient) const;

    using TBase::m_pManager;
    using TBase::m_rcItem;
    using TBase::m_bVisible;
    using TBase::m_bEnabled;
    using TBase::m_bFocused;

    CStdPtrArray m_items;
    RECT m_rcInset{};
    int m_iChildPadding = 0;
    UINT m_iChildAlign = DT_LEFT;
    UINT m_iChildVAlign = DT_TOP;
    bool m_bAutoDestroy = true;
    bool m_bDelayedDestroy = true;
    bool m_bMouseChildEnabled = true;
    int m_nScrollStepSize = 0;
    CScrollBarUI* m_pVerticalScrollBar = nullptr;
    CScrollBarUI* m_pHorizontalScrollBar = nullptr;
    CDuiString m_sVerticalScrollBarStyle;
    CDuiString m_sHorizontalScrollBarStyle;
};

extern template class CContainerBase<CControlUI>;

class CContainerUI : public CContainerBase<CControlUI> {
public:
    CContainerUI();
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false) override;
};

class CVerticalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    // With "autoheight", the layout is as high as the shown children of fixed height need (their
    // paddings, the child padding and the inset included): a box whose rows come and go
    // shrinks with them instead of keeping a fixed height or taking the rest of its parent.
    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void SetAutoHeight(bool on);
    bool IsAutoHeight() const { return m_bAutoHeight; }

private:
    bool m_bAutoHeight = false;
};

class CHorizontalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class CTabLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl) override;
    void RemoveAll() override;
    int GetCurSel() const;
    // Shows the page; "tabselect" goes out when the selection changes and bTriggerEvent is set.
    virtual bool SelectItem(int iIndex, bool bTriggerEvent = true);
    virtual bool SelectItem(CControlUI* pControl, bool bTriggerEvent = true);
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    int m_iCurSel = -1;
};

// A tab layout that slides the new page in.
class CAnimationTabLayoutUI : public CTabLayoutUI {
public:
    enum { TAB_ANIMATION_ID = 1, TAB_ANIMATION_ELAPSE = 16, TAB_ANIMATION_FRAME_COUNT = 12 };
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    bool SelectItem(int iIndex, bool bTriggerEvent = true) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    // Whether the page-switch animation with this id is running.
    bool IsAnimationRunning(int nAnimationID) const;
    void StopAnimation(int nAnimationID = TAB_ANIMATION_ID);

protected:
    bool m_bIsVerticalDirection = false;
    int m_nPositiveDirection = 1;
    int m_nFrame = 0;
    bool m_bAnimating = false;
    RECT m_rcCurPos{};
    CControlUI* m_pCurrentControl = nullptr;
};

class CScrollBarUI : public CControlUI {
public:
    CScrollBarUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    CContainerUI* GetOwner() const { return m_pOwner; }
    void SetOwner(CContainerUI* pOwner) { m_pOwner = pOwner; }
    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool bHorizontal = true);
    int GetScrollRange() const { return m_nRange; }
    void SetScrollRange(int nRange);
    int GetScrollPos() const { return m_nScrollPos; }
    void SetScrollPos(int nPos);
    int GetLineSize() const { return m_nLineSize; }
    void SetLineSize(int nSize) { if (nSize > 0) m_nLineSize = nSize; }
    RECT GetThumbRect() const { return m_rcThumb; }
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;

protected:
    void UpdateThumb();
    bool m_bHorizontal = false;
    int m_nRange = 100;
    int m_nScrollPos = 0;
    int m_nLineSize = 8;
    CContainerUI* m_pOwner = nullptr;
    RECT m_rcThumb{};
    POINT m_ptLastMouse{};
    int m_nLastScrollPos = 0;
    bool m_bDragging = false;
    DWORD m_dwThumbColor = 0xFFC0C0C0;
    DWORD m_dwRailColor = 0;
    CDuiString m_sThumbNormalImage;
    CDuiString m_sThumbHotImage;
    CDuiString m_sRailImage;
};
