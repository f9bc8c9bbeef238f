/*
 * Gives controls the ability to hold child controls, lays those children out as a stack, a column,
 * a row or tab pages, and supplies the scroll bar that containers own. A layout pass enters
 * through SetPos, which stores the container's own rectangle, shrinks it by inset and scroll bar,
 * and hands rectangles to the visible children; floating children are placed by SetFloatPos
 * instead. Edits to children or settings mostly just request such a pass with NeedUpdate, so
 * rectangles stay stale until it runs. Scrolling is a loop between two objects: the bar turns
 * mouse input into calls on its owner, and the owner sets the bar's position, then shifts its
 * children by the distance the bar really went.
 */
#include "dui/UIContainer.h"

#include <QPainter>

#include <algorithm>
#include <cwchar>

#include "dui/UIAttrHelpers.h"
#include "dui/UICommonControls.h"
#include "dui/UIManager.h"
#include "dui/UIRender.h"

namespace {
using duiattr::eq;
using duiattr::eqNoCase;
// A null on either side gives false, so two nulls do not count as equal.
bool eqExact(LPCTSTR a, LPCTSTR b) { return a && b && std::wcscmp(a, b) == 0; }
using duiattr::toQRect;
// Search callback for FindSubControl: returning the control ends the walk in FindControl,
// returning null lets it go on.
CControlUI* findName(CControlUI* c, LPVOID data) { return c->GetName() == static_cast<LPCTSTR>(data) ? c : nullptr; }
} // namespace

// ---- the container behaviour ----

template <class TBase>
CContainerBase<TBase>::~CContainerBase()
{
    delete m_pVerticalScrollBar;
    m_pVerticalScrollBar = nullptr;
    delete m_pHorizontalScrollBar;
    m_pHorizontalScrollBar = nullptr;
    // Children are deleted here whatever m_bAutoDestroy says; that flag is read in Remove and
    // RemoveAll. To keep a child alive beyond its container, take it out first with auto destroy
    // switched off.
    for (int i = 0; i < m_items.GetSize(); ++i)
        delete static_cast<CControlUI*>(m_items[i]);
    m_items.Empty();
}

template <class TBase>
LPCTSTR CContainerBase<TBase>::GetClass() const { return L"ContainerUI"; }

template <class TBase>
LPVOID CContainerBase<TBase>::GetInterface(LPCTSTR pstrName)
{
    // The cast comes before the conversion to a void pointer because the IContainerUI part of the
    // object can have another address than the object itself. A caller must cast the result back
    // to exactly IContainerUI*. The other GetInterface methods follow the same pattern: answer
    // one's own name, pass the rest to the base.
    if (eq(pstrName, L"IContainer"))
        return static_cast<IContainerUI*>(this);
    return TBase::GetInterface(pstrName);
}

template <class TBase>
CControlUI* CContainerBase<TBase>::GetItemAt(int iIndex) const { return static_cast<CControlUI*>(m_items.GetAt(iIndex)); }

template <class TBase>
int CContainerBase<TBase>::GetItemIndex(CControlUI* pControl) const { return m_items.Find(pControl); }

// iIndex counts positions after the control has been taken out and must fit that shorter list.
// With A, B, C, moving A to index 2 first leaves B, C and then gives B, C, A. The control is
// neither deleted nor given its manager again.
template <class TBase>
bool CContainerBase<TBase>::SetItemIndex(CControlUI* pControl, int iIndex)
{
    int i = m_items.Find(pControl);
    if (i < 0)
        return false;
    NeedUpdate();
    m_items.Remove(i);
    const bool moved = m_items.InsertAt(iIndex, pControl);
    // SetItemIndex, AddAt, Remove and RemoveAll each make this call after m_items has changed; a
    // new method that edits the list needs it as well.
    CControlUI::TreeChanged();
    return moved;
}

template <class TBase>
int CContainerBase<TBase>::GetCount() const { return m_items.GetSize(); }

template <class TBase>
bool CContainerBase<TBase>::Add(CControlUI* pControl)
{
    return AddAt(pControl, m_items.GetSize());
}

template <class TBase>
bool CContainerBase<TBase>::AddAt(CControlUI* pControl, int iIndex)
{
    if (!pControl)
        return false;
    // An index equal to the count is allowed and means append, which is how Add uses it.
    if (iIndex < 0 || iIndex > m_items.GetSize())
        return false;
    // Without a manager the child just learns its parent here; SetManager passes the manager down
    // to the children once this container receives one.
    if (m_pManager)
        m_pManager->InitControls(pControl, this);
    else
        pControl->SetManager(nullptr, this, false);
    // In a hidden container there is nothing to lay out, so the child is hidden through its
    // inherited flag instead. Showing the container later reverses that, because SetVisible pushes
    // the new state to the children.
    if (IsVisible())
        NeedUpdate();
    else
        pControl->SetInternVisible(false);
    const bool added = m_items.InsertAt(iIndex, pControl);
    CControlUI::TreeChanged();
    return added;
}

template <class TBase>
bool CContainerBase<TBase>::Remove(CControlUI* pControl)
{
    if (!pControl)
        return false;
    int i = m_items.Find(pControl);
    if (i < 0)
        return false;
    // Detaching comes before the deletion below, so code that runs while the child is destroyed no
    // longer finds it in this list.
    NeedUpdate();
    m_items.Remove(i);
    CControlUI::TreeChanged();
    // With auto destroy off, ownership goes back to the caller. With it on, delayed destroy leaves
    // the deletion to the manager, which lets a control be removed while one of its own handlers
    // is still running. When there is no manager to take it, the child is deleted at once and
    // pControl dangles after the call.
    if (m_bAutoDestroy) {
        if (m_bDelayedDestroy && m_pManager)
            m_pManager->AddDelayedCleanup(pControl);
        else
            delete pControl;
    }
    return true;
}

// If GetItemAt yields null, Remove turns that into a false result.
template <class TBase>
bool CContainerBase<TBase>::RemoveAt(int iIndex) { return Remove(GetItemAt(iIndex)); }

template <class TBase>
void CContainerBase<TBase>::RemoveAll()
{
    // The list is copied and emptied before the first child is deleted, so code reached from a
    // child's destructor sees an empty container and not half-deleted entries. With auto destroy
    // off the loop does not run, and the caller must already hold the pointers, since the list is
    // gone afterwards.
    CStdPtrArray items = m_items;
    m_items.Empty();
    CControlUI::TreeChanged();
    for (int i = 0; m_bAutoDestroy && i < items.GetSize(); ++i) {
        auto* c = static_cast<CControlUI*>(items[i]);
        if (m_bDelayedDestroy && m_pManager)
            m_pManager->AddDelayedCleanup(c);
        else
            delete c;
    }
    // A position left over from the old children would shift the next ones upward in the following
    // layout.
    if (m_pVerticalScrollBar)
        m_pVerticalScrollBar->SetScrollPos(0);
    NeedUpdate();
}

template <class TBase>
void CContainerBase<TBase>::DoEvent(TEventUI& event)
{
    // Focus changes are used up here: the flag is recorded and TBase::DoEvent does not see the
    // event.
    if (event.Type == UIEVENT_SETFOCUS) {
        m_bFocused = true;
        return;
    }
    if (event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = false;
        return;
    }
    // The wheel scrolls just when the vertical bar can be used; otherwise the event goes on to the
    // base class like other input. A low word of 0 in wParam means up, other values mean down.
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() && m_pVerticalScrollBar->IsEnabled()) {
        if (event.Type == UIEVENT_SCROLLWHEEL) {
            if (LOWORD(event.wParam) == 0)
                LineUp();
            else
                LineDown();
            return;
        }
    }
    TBase::DoEvent(event);
}

template <class TBase>
void CContainerBase<TBase>::SetVisible(bool bVisible)
{
    if (m_bVisible == bVisible)
        return;
    TBase::SetVisible(bVisible);
    // The children get the result of IsVisible(), not bVisible, so a container that stays hidden
    // for another reason keeps its children hidden too.
    for (int i = 0; i < m_items.GetSize(); ++i)
        static_cast<CControlUI*>(m_items[i])->SetInternVisible(IsVisible());
}

// Carries the visibility of an ancestor down the tree. Child containers run this same method, so
// the state reaches the whole subtree while the children's own visible flags are left to
// SetVisible.
template <class TBase>
void CContainerBase<TBase>::SetInternVisible(bool bVisible)
{
    TBase::SetInternVisible(bVisible);
    if (m_items.IsEmpty())
        return;
    for (int i = 0; i < m_items.GetSize(); ++i)
        static_cast<CControlUI*>(m_items[i])->SetInternVisible(IsVisible());
}

// There is no separate inherited flag as there is for visibility: children receive the value
// itself, and what they were set to before is not remembered here. The early return also means
// that repeating the current value does not bring a child that was changed on its own back into
// line.
template <class TBase>
void CContainerBase<TBase>::SetEnabled(bool bEnabled)
{
    if (m_bEnabled == bEnabled)
        return;
    m_bEnabled = bEnabled;
    for (int i = 0; i < m_items.GetSize(); ++i)
        static_cast<CControlUI*>(m_items[i])->SetEnabled(m_bEnabled);
    Invalidate();
}

// Covers the container and its bars but leaves the children alone; whether the mouse can reach
// those is decided by m_bMouseChildEnabled in FindControl.
template <class TBase>
void CContainerBase<TBase>::SetMouseEnabled(bool bEnable)
{
    if (m_pVerticalScrollBar)
        m_pVerticalScrollBar->SetMouseEnabled(bEnable);
    if (m_pHorizontalScrollBar)
        m_pHorizontalScrollBar->SetMouseEnabled(bEnable);
    TBase::SetMouseEnabled(bEnable);
}

// m_rcInset is kept unscaled and scaled on each read, so a DPI change needs no rewrite of the
// member. Layout code has to go through this getter; the child padding and the scroll step work
// alike.
template <class TBase>
RECT CContainerBase<TBase>::GetInset() const
{
    return m_pManager ? m_pManager->GetDPIObj()->Scale(m_rcInset) : m_rcInset;
}

template <class TBase>
void CContainerBase<TBase>::SetInset(RECT rcInset)
{
    m_rcInset = rcInset;
    NeedUpdate();
}

template <class TBase>
int CContainerBase<TBase>::GetChildPadding() const
{
    return m_pManager ? m_pManager->GetDPIObj()->Scale(m_iChildPadding) : m_iChildPadding;
}

template <class TBase>
void CContainerBase<TBase>::SetChildPadding(int iPadding)
{
    m_iChildPadding = iPadding;
    NeedUpdate();
}

template <class TBase>
UINT CContainerBase<TBase>::GetChildAlign() const { return m_iChildAlign; }
template <class TBase>
void CContainerBase<TBase>::SetChildAlign(UINT iAlign) { m_iChildAlign = iAlign; NeedUpdate(); }
template <class TBase>
UINT CContainerBase<TBase>::GetChildVAlign() const { return m_iChildVAlign; }
template <class TBase>
void CContainerBase<TBase>::SetChildVAlign(UINT iVAlign) { m_iChildVAlign = iVAlign; NeedUpdate(); }
template <class TBase>
bool CContainerBase<TBase>::IsAutoDestroy() const { return m_bAutoDestroy; }
template <class TBase>
void CContainerBase<TBase>::SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
template <class TBase>
bool CContainerBase<TBase>::IsDelayedDestroy() const { return m_bDelayedDestroy; }
template <class TBase>
void CContainerBase<TBase>::SetDelayedDestroy(bool bDelayed) { m_bDelayedDestroy = bDelayed; }
template <class TBase>
bool CContainerBase<TBase>::IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
template <class TBase>
void CContainerBase<TBase>::SetMouseChildEnabled(bool bEnable) { m_bMouseChildEnabled = bEnable; }

// Finds the nearest visible, enabled list item from iIndex on and returns its index, or -1.
// Searching backward it falls back to a forward search from the start: with five items of which
// just number 3 qualifies, starting backward at 1 tries 1 and 0, then finds 3.
template <class TBase>
int CContainerBase<TBase>::FindSelectable(int iIndex, bool bForward) const
{
    // This has to come before the clamp, which would otherwise get an upper bound of -1 below its
    // lower bound of 0.
    if (GetCount() == 0)
        return -1;
    iIndex = std::clamp(iIndex, 0, GetCount() - 1);
    auto selectable = [this](int i) {
        CControlUI* c = GetItemAt(i);
        return c->GetInterface(L"ListItem") && c->IsVisible() && c->IsEnabled();
    };
    if (bForward) {
        for (int i = iIndex; i < GetCount(); ++i)
            if (selectable(i))
                return i;
        return -1;
    }
    for (int i = iIndex; i >= 0; --i)
        if (selectable(i))
            return i;
    return FindSelectable(0, true);
}

// The area left for children after the scaled inset and the visible bars are taken off. An item
// from 0 to 200 with 10 of inset on each side and a visible bar 12 wide ends at 200 - 10 - 12 =
// 178. A hidden bar takes nothing here.
template <class TBase>
RECT CContainerBase<TBase>::GetClientPos() const
{
    RECT rc = m_rcItem;
    RECT inset = GetInset();
    rc.left += inset.left;
    rc.top += inset.top;
    rc.right -= inset.right;
    rc.bottom -= inset.bottom;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        rc.right -= m_pVerticalScrollBar->GetFixedWidth();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        rc.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
    return rc;
}

template <class TBase>
void CContainerBase<TBase>::SetPos(RECT rc, bool bNeedInvalidate)
{
    // The base call has to come first, because GetClientPos and SetFloatPos work from the m_rcItem
    // it stores.
    TBase::SetPos(rc, bNeedInvalidate);
    if (m_items.IsEmpty())
        return;
    RECT client = GetClientPos();
    // The plain container does not divide its space: each child that does not float is placed
    // against the same client area, so several of them overlap. Hidden children keep their old
    // rectangle until a pass finds them visible.
    for (int i = 0; i < m_items.GetSize(); ++i) {
        auto* c = static_cast<CControlUI*>(m_items[i]);
        if (!c->IsVisible())
            continue;
        if (c->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        c->SetPos(ChildRect(c, client), false);
    }
}

// An estimate of zero or less means the child has no size of its own and takes the client size,
// before its limits apply. With a client width of 300, an estimate of 0 and limits of 50 to 200,
// the child becomes 200 wide.
template <class TBase>
RECT CContainerBase<TBase>::ChildRect(CControlUI* c, const RECT& client) const
{
    SIZE sz = c->EstimateSize(SIZE{client.right - client.left, client.bottom - client.top});
    int w = sz.cx > 0 ? sz.cx : client.right - client.left;
    int h = sz.cy > 0 ? sz.cy : client.bottom - client.top;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. When the two limits contradict each other, the minimum wins.
    w = std::clamp(w, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth()));
    h = std::clamp(h, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight()));
    RECT pad = c->GetPadding();
    return RECT{client.left + pad.left, client.top + pad.top, client.left + pad.left + w, client.top + pad.top + h};
}

// Shifts what is already laid out without computing it again, so visible children, floating ones
// included, keep their place relative to the container.
template <class TBase>
void CContainerBase<TBase>::Move(SIZE szOffset, bool bNeedInvalidate)
{
    TBase::Move(szOffset, bNeedInvalidate);
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        m_pVerticalScrollBar->Move(szOffset, false);
    for (int i = 0; i < m_items.GetSize(); ++i) {
        auto* c = static_cast<CControlUI*>(m_items[i]);
        if (c->IsVisible())
            c->Move(szOffset, false);
    }
}

// Places a floating child against the container's whole rectangle, so inset and scroll bars do not
// count. Alignment bits, if set, decide the place; otherwise percentages and the fixed offset do.
template <class TBase>
void CContainerBase<TBase>::SetFloatPos(int iIndex)
{
    auto* c = GetItemAt(iIndex);
    if (!c || !c->IsVisible() || !c->IsFloat())
        return;
    SIZE xy = c->GetFixedXY();
    SIZE sz{c->GetFixedWidth(), c->GetFixedHeight()};
    int W = m_rcItem.right - m_rcItem.left;
    int H = m_rcItem.bottom - m_rcItem.top;
    RECT rc;
    UINT align = c->GetFloatAlign();
    if (align != 0) {
        rc = RECT{0, 0, sz.cx, sz.cy};
        // DT_CENTER is tested before DT_RIGHT and wins if both are set. With W = 200 and a child
        // 50 wide, centre gives 75 and right gives 150. DT_LEFT and DT_TOP are 0 and cannot be
        // tested as bits, so an axis without a bit uses the fixed offset.
        int dx = (align & DT_CENTER) ? (W - sz.cx) / 2 : (align & DT_RIGHT) ? W - sz.cx : xy.cx;
        int dy = (align & DT_VCENTER) ? (H - sz.cy) / 2 : (align & DT_BOTTOM) ? H - sz.cy : xy.cy;
        OffsetRect(&rc, dx + m_rcItem.left, dy + m_rcItem.top);
    } else {
        TPercentInfo p = c->GetFloatPercent();
        // A negative offset counts back from the right or bottom edge. With the right edge at 300,
        // an offset of -60, a width of 50 and no percentages, the child spans 240 to 290.
        // Percentages are fractions of W and H: 0 for left and 1 for right with no fixed width
        // stretch it over the full width.
        LONG baseX = xy.cx < 0 ? m_rcItem.right : m_rcItem.left;
        LONG baseY = xy.cy < 0 ? m_rcItem.bottom : m_rcItem.top;
        rc.left = baseX + static_cast<LONG>(W * p.left) + xy.cx;
        rc.top = baseY + static_cast<LONG>(H * p.top) + xy.cy;
        rc.right = baseX + static_cast<LONG>(W * p.right) + xy.cx + sz.cx;
        rc.bottom = baseY + static_cast<LONG>(H * p.bottom) + xy.cy + sz.cy;
    }
    c->SetPos(rc, false);
}

// The result tells the caller whether to go on painting. False means pStopControl was reached, and
// it is handed up through the parents so that nothing after that control is drawn; having nothing
// to draw still gives true. Own content comes first, then the children in list order, then the
// vertical bar on top.
template <class TBase>
bool CContainerBase<TBase>::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl)
{
    RECT rcTemp;
    if (!::IntersectRect(&rcTemp, &rcPaint, &m_rcItem))
        return true;
    if (!TBase::DoPaint(hDC, rcPaint, pStopControl))
        return false;
    if (m_items.GetSize() > 0) {
        RECT rc = GetClientPos();
        RECT rcClient;
        bool clientVisible = ::IntersectRect(&rcClient, &rcTemp, &rc);
        for (int i = 0; i < m_items.GetSize(); ++i) {
            auto* c = static_cast<CControlUI*>(m_items[i]);
            // Tested before visibility, so a hidden stop control ends the painting as well.
            if (c == pStopControl)
                return false;
            if (!c->IsVisible())
                continue;
            RECT pos = c->GetPos();
            RECT tmp;
            // Floating children may cover the inset and the bar strip, so they are clipped to the
            // container's rectangle; the others are clipped to the client area, which keeps
            // scrolled children from being drawn over the edges.
            if (c->IsFloat()) {
                if (!::IntersectRect(&tmp, &rcTemp, &pos))
                    continue;
                hDC->save();
                hDC->setClipRect(toQRect(rcTemp), Qt::IntersectClip);
                bool ok = c->Paint(hDC, rcTemp, pStopControl);
                // The restore comes before the result is looked at, because the early return must
                // not leave the painter with this child's clip.
                hDC->restore();
                if (!ok)
                    return false;
            } else {
                if (!clientVisible || !::IntersectRect(&tmp, &rcClient, &pos))
                    continue;
                hDC->save();
                hDC->setClipRect(toQRect(rcClient), Qt::IntersectClip);
                bool ok = c->Paint(hDC, rcClient, pStopControl);
                hDC->restore();
                if (!ok)
                    return false;
            }
        }
    }
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
        if (m_pVerticalScrollBar == pStopControl)
            return false;
        if (!m_pVerticalScrollBar->Paint(hDC, rcPaint, pStopControl))
            return false;
    }
    return true;
}

template <class TBase>
void CContainerBase<TBase>::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    // Names that are not known here go on to TBase, so derived classes add their own attributes by
    // testing them first and then calling down.
    if (eqNoCase(pstrName, L"inset")) {
        SetInset(ParseRect(pstrValue));
    } else if (eqNoCase(pstrName, L"mousechild")) {
        SetMouseChildEnabled(ParseBool(pstrValue));
    } else if (eqNoCase(pstrName, L"vscrollbar")) {
        // EnableScrollBar takes the wanted state of both bars. Passing the present state of the
        // horizontal one keeps it from being deleted by a change to the vertical one; the
        // hscrollbar branch does the reverse.
        EnableScrollBar(ParseBool(pstrValue), GetHorizontalScrollBar() != nullptr);
    } else if (eqNoCase(pstrName, L"vscrollbarstyle")) {
        // The style is kept even when there is no bar yet, and EnableScrollBar applies it on
        // creation. The two attributes can therefore come in either order.
        m_sVerticalScrollBarStyle = pstrValue;
        if (m_pVerticalScrollBar)
            m_pVerticalScrollBar->ApplyAttributeList(pstrValue);
    } else if (eqNoCase(pstrName, L"hscrollbar")) {
        EnableScrollBar(GetVerticalScrollBar() != nullptr, ParseBool(pstrValue));
    } else if (eqNoCase(pstrName, L"hscrollbarstyle")) {
        m_sHorizontalScrollBarStyle = pstrValue;
        if (m_pHorizontalScrollBar)
            m_pHorizontalScrollBar->ApplyAttributeList(pstrValue);
    } else if (eqNoCase(pstrName, L"childpadding")) {
        SetChildPadding(ParseInt(pstrValue));
    } else if (eqExact(pstrName, L"childalign")) {
        // the alignments and their values are compared with their case
        if (eqExact(pstrValue, L"left")) m_iChildAlign = DT_LEFT;
        else if (eqExact(pstrValue, L"center")) m_iChildAlign = DT_CENTER;
        else if (eqExact(pstrValue, L"right")) m_iChildAlign = DT_RIGHT;
    } else if (eqExact(pstrName, L"childvalign")) {
        if (eqExact(pstrValue, L"top")) m_iChildVAlign = DT_TOP;
        else if (eqExact(pstrValue, L"vcenter")) m_iChildVAlign = DT_VCENTER;
        else if (eqExact(pstrValue, L"bottom")) m_iChildVAlign = DT_BOTTOM;
    } else if (eqNoCase(pstrName, L"scrollstepsize")) {
        SetScrollStepSize(ParseInt(pstrValue));
    } else {
        TBase::SetAttribute(pstrName, pstrValue);
    }
}

template <class TBase>
void CContainerBase<TBase>::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit)
{
    // scroll bars made before the window was known take the skin's defaults now
    if (bInit && pManager && pManager != m_pManager) {
        if (m_pVerticalScrollBar && m_sVerticalScrollBarStyle.IsEmpty())
            if (LPCTSTR style = pManager->GetDefaultAttributeList(L"VScrollBar"))
                m_pVerticalScrollBar->ApplyAttributeList(style);
        if (m_pHorizontalScrollBar && m_sHorizontalScrollBarStyle.IsEmpty())
            if (LPCTSTR style = pManager->GetDefaultAttributeList(L"HScrollBar"))
                m_pHorizontalScrollBar->ApplyAttributeList(style);
    }
    // The children's parent is this container, not the pParent passed in, which goes to the base
    // class for the container itself.
    for (int i = 0; i < m_items.GetSize(); ++i)
        static_cast<CControlUI*>(m_items[i])->SetManager(pManager, this, bInit);
    if (m_pVerticalScrollBar)
        m_pVerticalScrollBar->SetManager(pManager, this, bInit);
    if (m_pHorizontalScrollBar)
        m_pHorizontalScrollBar->SetManager(pManager, this, bInit);
    TBase::SetManager(pManager, pParent, bInit);
}

// Walks the subtree and returns the first control that Proc accepts. The flags prune hidden or
// disabled branches and decide whether the container is offered before or after its children. What
// pData points to is up to the callback, except that with UIFIND_HITTEST it must be a POINT.
template <class TBase>
CControlUI* CContainerBase<TBase>::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags)
{
    if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible())
        return nullptr;
    if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled())
        return nullptr;
    bool hit = (uFlags & UIFIND_HITTEST) != 0;
    if (hit && !::PtInRect(&m_rcItem, *static_cast<POINT*>(pData)))
        return nullptr;
    // Here the callback works the other way round: a match on this container means that the whole
    // branch is skipped.
    if ((uFlags & UIFIND_UPDATETEST) != 0 && Proc(this, pData) != nullptr)
        return nullptr;
    CControlUI* result = nullptr;
    // During a hit test a container with the mouse switched off cannot be the result itself, but
    // its children are still searched.
    if ((uFlags & UIFIND_ME_FIRST) != 0 && (!hit || IsMouseEnabled())) {
        result = Proc(this, pData);
        if (result)
            return result;
    }
    // The bar lies outside the client area, so in a hit test it is asked before the children.
    if (hit && m_pVerticalScrollBar) {
        result = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags);
        if (result)
            return result;
    }
    if (!hit || m_bMouseChildEnabled) {
        RECT rc = GetClientPos();
        auto check = [&](CControlUI* c) -> CControlUI* {
            CControlUI* r = c->FindControl(Proc, pData, uFlags);
            if (!r)
                return nullptr;
            // The part of a child that has been scrolled out of the client area is not painted, so
            // it must not be hit either. Floating controls are exempt, in line with the wider clip
            // they get in DoPaint.
            if (hit && !r->IsFloat() && !::PtInRect(&rc, *static_cast<POINT*>(pData)))
                return nullptr;
            return r;
        };
        // Children later in the list are painted over earlier ones, so going from the end finds
        // the one seen on top.
        if (uFlags & UIFIND_TOP_FIRST) {
            for (int i = m_items.GetSize() - 1; i >= 0; --i)
                if ((result = check(static_cast<CControlUI*>(m_items[i]))))
                    return result;
        } else {
            for (int i = 0; i < m_items.GetSize(); ++i)
                if ((result = check(static_cast<CControlUI*>(m_items[i]))))
                    return result;
        }
    }
    if ((uFlags & UIFIND_ME_FIRST) == 0 && (!hit || IsMouseEnabled()))
        result = Proc(this, pData);
    return result;
}

template <class TBase>
CControlUI* CContainerBase<TBase>::FindSubControl(LPCTSTR pstrSubControlName)
{
    if (!pstrSubControlName)
        return nullptr;
    // The const_cast is there just to fit the untyped callback parameter; findName does not write
    // through it.
    return FindControl(findName, const_cast<LPTSTR>(pstrSubControlName), UIFIND_ALL);
}

template <class TBase>
SIZE CContainerBase<TBase>::GetScrollPos() const
{
    // An axis whose bar is missing or hidden stays 0, so callers need no check of their own.
    SIZE sz{};
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        sz.cy = m_pVerticalScrollBar->GetScrollPos();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        sz.cx = m_pHorizontalScrollBar->GetScrollPos();
    return sz;
}

template <class TBase>
SIZE CContainerBase<TBase>::GetScrollRange() const
{
    SIZE sz{};
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        sz.cy = m_pVerticalScrollBar->GetScrollRange();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        sz.cx = m_pHorizontalScrollBar->GetScrollRange();
    return sz;
}

// Moves the bars, then shifts the children by the difference instead of laying them out again.
// Floating children stay where they are. If neither bar moved, there is no repaint and no
// notification.
template <class TBase>
void CContainerBase<TBase>::SetScrollPos(SIZE szPos, bool bMsg)
{
    int cx = 0, cy = 0;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
        int old = m_pVerticalScrollBar->GetScrollPos();
        m_pVerticalScrollBar->SetScrollPos(szPos.cy);
        // The position is read back because the bar limits it to its range. With a range of 100,
        // an old position of 90 and a request for 120, the bar stops at 100, cy is 10 and the
        // children go up by 10, not 30.
        cy = m_pVerticalScrollBar->GetScrollPos() - old;
    }
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) {
        int old = m_pHorizontalScrollBar->GetScrollPos();
        m_pHorizontalScrollBar->SetScrollPos(szPos.cx);
        cx = m_pHorizontalScrollBar->GetScrollPos() - old;
    }
    if (cx == 0 && cy == 0)
        return;
    for (int i = 0; i < m_items.GetSize(); ++i) {
        auto* c = static_cast<CControlUI*>(m_items[i]);
        if (c->IsVisible() && !c->IsFloat())
            c->Move(SIZE{-cx, -cy}, false);
    }
    Invalidate();
    if (bMsg && m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL, 0, 0, false);
}

template <class TBase>
void CContainerBase<TBase>::SetScrollStepSize(int nSize)
{
    // Zero and negative sizes are ignored and the previous step stays in force.
    if (nSize > 0)
        m_nScrollStepSize = nSize;
}

template <class TBase>
int CContainerBase<TBase>::GetScrollStepSize() const
{
    return m_pManager ? m_pManager->GetDPIObj()->Scale(m_nScrollStepSize) : m_nScrollStepSize;
}

// Scrolls up by one step. No limit is needed here, because the bar clamps the result: from
// position 5 with a step of 8 the request is -3 and the bar goes to 0. The other scroll commands
// depend on this too.
template <class TBase>
void CContainerBase<TBase>::LineUp()
{
    // The 8 steps in if the stored or scaled step is not positive, so a line command still moves.
    int step = GetScrollStepSize() > 0 ? GetScrollStepSize() : 8;
    SIZE sz = GetScrollPos();
    sz.cy -= step;
    SetScrollPos(sz);
}

template <class TBase>
void CContainerBase<TBase>::LineDown()
{
    int step = GetScrollStepSize() > 0 ? GetScrollStepSize() : 8;
    SIZE sz = GetScrollPos();
    sz.cy += step;
    SetScrollPos(sz);
}

template <class TBase>
void CContainerBase<TBase>::PageUp()
{
    SIZE sz = GetScrollPos();
    // At least one pixel, since a container smaller than its inset and bars has a client height of
    // zero or less, which would stop the page or turn it round.
    sz.cy -= std::max<int>(GetClientPos().bottom - GetClientPos().top, 1);
    SetScrollPos(sz);
}

template <class TBase>
void CContainerBase<TBase>::PageDown()
{
    SIZE sz = GetScrollPos();
    sz.cy += std::max<int>(GetClientPos().bottom - GetClientPos().top, 1);
    SetScrollPos(sz);
}

template <class TBase>
void CContainerBase<TBase>::HomeUp()
{
    SIZE sz = GetScrollPos();
    sz.cy = 0;
    SetScrollPos(sz);
}

template <class TBase>
void CContainerBase<TBase>::EndDown()
{
    // Pending layout is done first, so the range already covers children added since the last
    // pass. Without this the jump would end at the old bottom.
    if (m_pManager)
        m_pManager->UpdateLayout();
    SIZE sz = GetScrollPos();
    sz.cy = GetScrollRange().cy;
    SetScrollPos(sz);
}

template <class TBase>
void CContainerBase<TBase>::LineLeft()
{
    SIZE sz = GetScrollPos();
    sz.cx -= 8;
    SetScrollPos(sz);
}

template <class TBase>
void CContainerBase<TBase>::LineRight()
{
    SIZE sz = GetScrollPos();
    sz.cx += 8;
    SetScrollPos(sz);
}

template <class TBase>
void CContainerBase<TBase>::PageLeft()
{
    SIZE sz = GetScrollPos();
    sz.cx -= GetClientPos().right - GetClientPos().left;
    SetScrollPos(sz);
}

template <class TBase>
void CContainerBase<TBase>::PageRight()
{
    SIZE sz = GetScrollPos();
    sz.cx += GetClientPos().right - GetClientPos().left;
    SetScrollPos(sz);
}

template <class TBase>
void CContainerBase<TBase>::HomeLeft()
{
    SIZE sz = GetScrollPos();
    sz.cx = 0;
    SetScrollPos(sz);
}

template <class TBase>
void CContainerBase<TBase>::EndRight()
{
    if (m_pManager)
        m_pManager->UpdateLayout();
    SIZE sz = GetScrollPos();
    sz.cx = GetScrollRange().cx;
    SetScrollPos(sz);
}

template <class TBase>
CScrollBarUI* CContainerBase<TBase>::GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
template <class TBase>
CScrollBarUI* CContainerBase<TBase>::GetHorizontalScrollBar() const { return m_pHorizontalScrollBar; }

// Compares the height the children need with the height of rc and shows or hides the vertical bar.
// For a need of 500 in a height of 300 the range is 200, the distance to scroll and not the size
// of the content. An exact fit counts as fitting.
template <class TBase>
void CContainerBase<TBase>::ProcessScrollBar(RECT rc, int, int cyRequired)
{
    if (!m_pVerticalScrollBar)
        return;
    int height = rc.bottom - rc.top;
    if (cyRequired > height) {
        int range = cyRequired - height;
        m_pVerticalScrollBar->SetVisible(true);
        m_pVerticalScrollBar->SetScrollRange(range);
        int w = m_pVerticalScrollBar->GetFixedWidth();
        // The bar is put just right of rc, so the caller must already have taken the bar's width
        // off rc.right.
        m_pVerticalScrollBar->SetPos(RECT{rc.right, rc.top, rc.right + w, rc.bottom}, false);
    } else {
        m_pVerticalScrollBar->SetScrollPos(0);
        m_pVerticalScrollBar->SetScrollRange(0);
        m_pVerticalScrollBar->SetVisible(false);
    }
}


// Does nothing at this level; CContainerUI has the version that creates and deletes the bars.
template <class TBase>
void CContainerBase<TBase>::EnableScrollBar(bool, bool)
{
}

// The template bodies live in this .cpp, so these two instantiations are what other source files
// link against. A container over a further base class needs its own line here.
template class CContainerBase<CControlUI>;
template class CContainerBase<COptionUI>;

// ---- CContainerUI ----

CContainerUI::CContainerUI() = default;

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"Container"))
        return static_cast<CContainerUI*>(this);
    return CContainerBase<CControlUI>::GetInterface(pstrName);
}

// Brings both bars to the wanted state: creates a missing one, deletes an unwanted one, leaves a
// matching one alone. A null pointer stands for "no bar" in the checks of the container code, so
// it has to be cleared after a delete.
void CContainerUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal)
{
    if (bEnableVertical && !m_pVerticalScrollBar) {
        m_pVerticalScrollBar = new CScrollBarUI;
        // The bar reports paging, dragging and the wheel to its owner; without one those do
        // nothing.
        m_pVerticalScrollBar->SetOwner(this);
        m_pVerticalScrollBar->SetManager(m_pManager, nullptr, false);
        // The container's own style list wins over the manager's default. If there is no manager
        // yet and no own style, SetManager applies the default later.
        LPCTSTR defaults = m_pManager ? m_pManager->GetDefaultAttributeList(L"VScrollBar") : nullptr;
        if (!m_sVerticalScrollBarStyle.IsEmpty())
            m_pVerticalScrollBar->ApplyAttributeList(m_sVerticalScrollBarStyle);
        else if (defaults)
            m_pVerticalScrollBar->ApplyAttributeList(defaults);
    } else if (!bEnableVertical && m_pVerticalScrollBar) {
        delete m_pVerticalScrollBar;
        m_pVerticalScrollBar = nullptr;
    }
    if (bEnableHorizontal && !m_pHorizontalScrollBar) {
        m_pHorizontalScrollBar = new CScrollBarUI;
        m_pHorizontalScrollBar->SetHorizontal(true);
        m_pHorizontalScrollBar->SetOwner(this);
        m_pHorizontalScrollBar->SetManager(m_pManager, nullptr, false);
        LPCTSTR defaults = m_pManager ? m_pManager->GetDefaultAttributeList(L"HScrollBar") : nullptr;
        if (!m_sHorizontalScrollBarStyle.IsEmpty())
            m_pHorizontalScrollBar->ApplyAttributeList(m_sHorizontalScrollBarStyle);
        else if (defaults)
            m_pHorizontalScrollBar->ApplyAttributeList(defaults);
    } else if (!bEnableHorizontal && m_pHorizontalScrollBar) {
        delete m_pHorizontalScrollBar;
        m_pHorizontalScrollBar = nullptr;
    }
    NeedUpdate();
}

// ---- vertical and horizontal layouts ----

LPCTSTR CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"VerticalLayout"))
        return static_cast<CVerticalLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eqNoCase(pstrName, L"autoheight"))
        SetAutoHeight(ParseBool(pstrValue));
    else
        CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CVerticalLayoutUI::SetAutoHeight(bool on)
{
    if (m_bAutoHeight == on)
        return;
    m_bAutoHeight = on;
    // The height this layout reports to its parent has changed, so the parent has to place it
    // anew; a layout of this container alone would not be enough.
    NeedParentUpdate();
}

// With auto height on, the reported height is the sum of the shown children, their padding, the
// gaps and the inset. For an inset of 5 above and below, children of 20 and 30 and a gap of 4 that
// makes 10 + 50 + 4 = 64. The width comes from the base class.
SIZE CVerticalLayoutUI::EstimateSize(SIZE szAvailable)
{
    SIZE sz = CContainerUI::EstimateSize(szAvailable);
    if (!m_bAutoHeight)
        return sz;
    const RECT inset = GetInset();
    const SIZE inner{szAvailable.cx - inset.left - inset.right, szAvailable.cy - inset.top - inset.bottom};
    LONG height = inset.top + inset.bottom;
    int shown = 0;
    for (int i = 0; i < m_items.GetSize(); ++i) {
        auto* c = static_cast<CControlUI*>(m_items[i]);
        if (!c->IsVisible() || c->IsFloat())
            continue;
        const LONG cy = c->EstimateSize(inner).cy;
        if (cy <= 0)
            continue;   // a filler takes no room of its own
        const RECT pad = c->GetPadding();
        height += std::clamp<LONG>(cy, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight())) + pad.top
                  + pad.bottom;
        ++shown;
    }
    if (shown > 1)
        height += (shown - 1) * GetChildPadding();
    sz.cy = height;
    return sz;
}

// Stacks the children in two passes: the first adds up the fixed heights and counts the children
// without one, the second shares out what is left and sets the rectangles. The total then decides
// whether the scroll bar shows.
void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    // Calls CControlUI directly, since the container's own SetPos would first place the children
    // on top of each other.
    CControlUI::SetPos(rc, bNeedInvalidate);
    rc = m_rcItem;
    RECT inset = GetInset();
    rc.left += inset.left;
    rc.top += inset.top;
    rc.right -= inset.right;
    rc.bottom -= inset.bottom;
    bool vscroll = m_pVerticalScrollBar != nullptr;
    // The bar's width is set aside even while it is hidden, so the children do not change width
    // when it appears, and ProcessScrollBar can put it into that strip.
    if (vscroll)
        rc.right -= m_pVerticalScrollBar->GetFixedWidth();
    if (m_items.IsEmpty()) {
        // Still needed without children, to reset and hide a bar left from earlier content.
        ProcessScrollBar(rc, 0, 0);
        return;
    }
    int padding = GetChildPadding();
    SIZE szAvailable{rc.right - rc.left, rc.bottom - rc.top};
    // fixed heights first; the rest is shared by the controls without one
    int nAdjustables = 0;
    int cyFixed = 0;
    int nEstimateNum = 0;
    for (int i = 0; i < m_items.GetSize(); ++i) {
        auto* c = static_cast<CControlUI*>(m_items[i]);
        if (!c->IsVisible() || c->IsFloat())
            continue;
        SIZE sz = c->EstimateSize(szAvailable);
        RECT pad = c->GetPadding();
        // A height of 0 marks a child that shares the leftover space; in this pass it adds just
        // its padding and its gap.
        if (sz.cy == 0) {
            ++nAdjustables;
        } else {
            sz.cy = std::clamp<LONG>(sz.cy, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight()));
        }
        cyFixed += sz.cy + pad.top + pad.bottom;
        ++nEstimateNum;
    }
    if (nEstimateNum > 0)
        cyFixed += (nEstimateNum - 1) * padding;
    int cyExpand = 0;
    // With 301 available, one fixed child of 100, two sharing children and no gaps, each share is
    // 201 / 2 = 100 and the last one gets 301 - 100 - 100 = 101. If the fixed part is already too
    // tall, the share is 0.
    if (nAdjustables > 0)
        cyExpand = std::max<int>(0, (szAvailable.cy - cyFixed) / nAdjustables);
    int cyNeeded = 0;
    int iPosY = rc.top;
    // Starting higher by the scroll position puts the children where SetScrollPos had moved them,
    // so a new layout does not jump back to the top.
    if (vscroll && m_pVerticalScrollBar->IsVisible())
        iPosY -= m_pVerticalScrollBar->GetScrollPos();
    int iAdjustable = 0;
    for (int i = 0; i < m_items.GetSize(); ++i) {
        auto* c = static_cast<CControlUI*>(m_items[i]);
        if (!c->IsVisible())
            continue;
        if (c->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        RECT pad = c->GetPadding();
        SIZE sz = c->EstimateSize(szAvailable);
        if (sz.cy == 0) {
            ++iAdjustable;
            sz.cy = cyExpand;
            // the last adjustable control takes the rounding remainder
            if (iAdjustable == nAdjustables)
                sz.cy = std::max<int>(0, szAvailable.cy - (cyFixed) - cyExpand * (nAdjustables - 1));
        }
        // Limits apply after the sharing, and the space is not shared out again. A child held at
        // its maximum leaves a gap below the column; one raised to its minimum makes the column
        // taller and can bring up the scroll bar.
        sz.cy = std::clamp<LONG>(sz.cy, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight()));
        int width = sz.cx;
        if (width == 0)
            width = szAvailable.cx - pad.left - pad.right;
        width = std::clamp<int>(width, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth()));
        int x = rc.left + pad.left;
        // A child without a width of its own fills the row, so alignment matters just for those
        // with one. Centring uses the full available width and leaves the padding out of account.
        if (sz.cx != 0) {
            if (m_iChildAlign == DT_CENTER)
                x = rc.left + (szAvailable.cx - width) / 2;
            else if (m_iChildAlign == DT_RIGHT)
                x = rc.right - pad.right - width;
        }
        RECT rcCtrl{x, iPosY + pad.top, x + width, iPosY + pad.top + sz.cy};
        c->SetPos(rcCtrl, false);
        iPosY += sz.cy + padding + pad.top + pad.bottom;
        // Heights are added up apart from iPosY, which is shifted by the scroll position; the
        // required height must not depend on how far one has scrolled.
        cyNeeded += sz.cy + pad.top + pad.bottom;
    }
    if (nEstimateNum > 0)
        cyNeeded += (nEstimateNum - 1) * padding;
    ProcessScrollBar(rc, 0, cyNeeded);
}

LPCTSTR CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"HorizontalLayout"))
        return static_cast<CHorizontalLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

// Works like the vertical layout with the axes swapped: fixed widths first, then the rest shared
// by the children whose width is 0. It does not reserve space for a scroll bar or update one.
void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    rc = m_rcItem;
    RECT inset = GetInset();
    rc.left += inset.left;
    rc.top += inset.top;
    rc.right -= inset.right;
    rc.bottom -= inset.bottom;
    if (m_items.IsEmpty())
        return;
    int padding = GetChildPadding();
    SIZE szAvailable{rc.right - rc.left, rc.bottom - rc.top};
    int nAdjustables = 0;
    int cxFixed = 0;
    int nEstimateNum = 0;
    for (int i = 0; i < m_items.GetSize(); ++i) {
        auto* c = static_cast<CControlUI*>(m_items[i]);
        if (!c->IsVisible() || c->IsFloat())
            continue;
        SIZE sz = c->EstimateSize(szAvailable);
        RECT pad = c->GetPadding();
        if (sz.cx == 0)
            ++nAdjustables;
        else
            sz.cx = std::clamp<LONG>(sz.cx, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth()));
        cxFixed += sz.cx + pad.left + pad.right;
        ++nEstimateNum;
    }
    if (nEstimateNum > 0)
        cxFixed += (nEstimateNum - 1) * padding;
    int cxExpand = nAdjustables > 0 ? std::max<int>(0, (szAvailable.cx - cxFixed) / nAdjustables) : 0;
    int iPosX = rc.left;
    // The row can be aligned as a group just when no child takes up the spare width. With 300
    // available and 200 used, centre starts 50 further right and right starts 100 further. A row
    // wider than the space gives a negative shift.
    if (nAdjustables == 0) {
        if (m_iChildAlign == DT_CENTER)
            iPosX += (szAvailable.cx - cxFixed) / 2;
        else if (m_iChildAlign == DT_RIGHT)
            iPosX += szAvailable.cx - cxFixed;
    }
    int iAdjustable = 0;
    for (int i = 0; i < m_items.GetSize(); ++i) {
        auto* c = static_cast<CControlUI*>(m_items[i]);
        if (!c->IsVisible())
            continue;
        if (c->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        RECT pad = c->GetPadding();
        SIZE sz = c->EstimateSize(szAvailable);
        if (sz.cx == 0) {
            ++iAdjustable;
            sz.cx = cxExpand;
            // The last sharing child also gets what the integer division dropped, so the row ends
            // at the right edge unless limits change a width.
            if (iAdjustable == nAdjustables)
                sz.cx = std::max<int>(0, szAvailable.cx - cxFixed - cxExpand * (nAdjustables - 1));
        }
        sz.cx = std::clamp<LONG>(sz.cx, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth()));
        int height = sz.cy;
        if (height == 0)
            height = szAvailable.cy - pad.top - pad.bottom;
        height = std::clamp<int>(height, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight()));
        int y = rc.top + pad.top;
        // Children with a height of their own are aligned one by one; those without fill the
        // height less their padding.
        if (sz.cy != 0) {
            if (m_iChildVAlign == DT_VCENTER)
                y = rc.top + (szAvailable.cy - height) / 2;
            else if (m_iChildVAlign == DT_BOTTOM)
                y = rc.bottom - pad.bottom - height;
        }
        RECT rcCtrl{iPosX + pad.left, y, iPosX + pad.left + sz.cx, y + height};
        c->SetPos(rcCtrl, false);
        iPosX += sz.cx + padding + pad.left + pad.right;
    }
}

// ---- tab layouts ----

LPCTSTR CTabLayoutUI::GetClass() const { return L"TabLayoutUI"; }

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"TabLayout"))
        return static_cast<CTabLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

// Goes through the AddAt below, so appended pages get the selection handling too.
bool CTabLayoutUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!CContainerUI::AddAt(pControl, iIndex))
        return false;
    // The first visible page added becomes the selected one; pages added while there is a
    // selection are hidden.
    if (m_iCurSel == -1 && pControl->IsVisible()) {
        m_iCurSel = GetItemIndex(pControl);
    } else {
        // Inserting at or before the selected page pushes it one place on. With page 1 selected,
        // an insert at 0 moves it to 2, and the index has to follow to mean the same page.
        if (iIndex <= m_iCurSel && m_iCurSel >= 0 && GetCount() > 1)
            ++m_iCurSel;
        pControl->SetVisible(false);
    }
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl)
{
    if (!pControl)
        return false;
    // Looked up before the removal, because afterwards the control is out of the list and may
    // already be deleted.
    int index = GetItemIndex(pControl);
    if (!CContainerUI::Remove(pControl))
        return false;
    // When the selected page goes, the first remaining one is shown, and this method sends no
    // select notification for it. When an earlier page goes, the index drops by one: removing 0
    // while 2 is selected leaves 1, the same page.
    if (m_iCurSel == index) {
        if (GetCount() > 0) {
            m_iCurSel = 0;
            GetItemAt(0)->SetVisible(true);
        } else {
            m_iCurSel = -1;
        }
        NeedParentUpdate();
    } else if (m_iCurSel > index) {
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll()
{
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
    NeedParentUpdate();
}

int CTabLayoutUI::GetCurSel() const { return m_iCurSel; }

// Shows one page, hides the others and gives the new page the focus. Choosing the current page
// counts as success but changes and reports nothing; an index out of range gives false.
bool CTabLayoutUI::SelectItem(int iIndex, bool bTriggerEvent)
{
    if (iIndex < 0 || iIndex >= GetCount())
        return false;
    if (iIndex == m_iCurSel)
        return true;
    int iOldSel = m_iCurSel;
    // Stored before the pages change, so code reached from SetVisible or SetFocus already reads
    // the new selection. The old index is kept for the notification.
    m_iCurSel = iIndex;
    for (int i = 0; i < GetCount(); ++i) {
        if (i == iIndex) {
            GetItemAt(i)->SetVisible(true);
            GetItemAt(i)->SetFocus();
        } else {
            GetItemAt(i)->SetVisible(false);
        }
    }
    NeedParentUpdate();
    if (bTriggerEvent && m_pManager) {
        m_pManager->SetNextTabControl();
        m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, m_iCurSel, iOldSel);
    }
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl, bool bTriggerEvent)
{
    int index = GetItemIndex(pControl);
    return index >= 0 && SelectItem(index, bTriggerEvent);
}

// Gives the selected page the client area less its padding, without asking for its estimate or
// limits. Hidden pages keep old rectangles and are placed when they are selected and the next
// layout runs.
void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT client = GetClientPos();
    for (int i = 0; i < m_items.GetSize(); ++i) {
        auto* c = static_cast<CControlUI*>(m_items[i]);
        if (!c->IsVisible())
            continue;
        if (c->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        if (i != m_iCurSel)
            continue;
        RECT pad = c->GetPadding();
        RECT r{client.left + pad.left, client.top + pad.top, client.right - pad.right, client.bottom - pad.bottom};
        c->SetPos(r, false);
    }
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    // The value is a page index and takes effect at once, so the page must have been added
    // already; an index without a page leaves the selection alone.
    if (eq(pstrName, L"selectedid"))
        SelectItem(ParseInt(pstrValue));
    else
        CContainerUI::SetAttribute(pstrName, pstrValue);
}

LPCTSTR CAnimationTabLayoutUI::GetClass() const { return L"AnimationTabLayoutUI"; }

LPVOID CAnimationTabLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"AnimationTabLayout"))
        return static_cast<CAnimationTabLayoutUI*>(this);
    return CTabLayoutUI::GetInterface(pstrName);
}

// Selects the page through the base class, then starts a timer that slides it in. An invalid or
// unchanged index is left to the base class and starts nothing.
bool CAnimationTabLayoutUI::SelectItem(int iIndex, bool bTriggerEvent)
{
    if (iIndex < 0 || iIndex >= GetCount() || iIndex == m_iCurSel)
        return CTabLayoutUI::SelectItem(iIndex, bTriggerEvent);
    int old = m_iCurSel;
    // Worked out before the base call overwrites the selection: +1 when moving to a later page, -1
    // to an earlier one.
    m_nPositiveDirection = iIndex > old ? 1 : -1;
    if (!CTabLayoutUI::SelectItem(iIndex, bTriggerEvent))
        return false;
    m_pCurrentControl = GetItemAt(iIndex);
    // Without a window or before the first layout there is nothing to slide, so the page just
    // appears. Selecting again in mid-slide starts over from frame 0 with the new page.
    if (m_pManager && m_pManager->GetPaintWindow() && m_rcItem.right > m_rcItem.left) {
        m_nFrame = 0;
        m_bAnimating = true;
        m_pManager->SetTimer(this, TAB_ANIMATION_ID, TAB_ANIMATION_ELAPSE);
    }
    return true;
}

bool CAnimationTabLayoutUI::IsAnimationRunning(int nAnimationID) const
{
    return nAnimationID == TAB_ANIMATION_ID && m_bAnimating;
}

void CAnimationTabLayoutUI::StopAnimation(int nAnimationID)
{
    if (nAnimationID != TAB_ANIMATION_ID || !m_bAnimating)
        return;
    m_bAnimating = false;
    if (m_pManager)
        m_pManager->KillTimer(this, TAB_ANIMATION_ID);
    // One more layout is needed: with m_bAnimating now false, SetPos leaves out the offset and the
    // page comes to rest in its final place.
    NeedUpdate();
}

void CAnimationTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    // The base class sets the final rectangle anew in each pass and the offset is applied on top,
    // so offsets do not add up over the frames.
    CTabLayoutUI::SetPos(rc, bNeedInvalidate);
    if (!m_bAnimating || !m_pCurrentControl)
        return;
    // the page slides in from the side (or from below) over the frames
    RECT pos = m_pCurrentControl->GetPos();
    // The offset shrinks as frames pass. With half of them gone, a page 400 wide sits 200 to the
    // right of its place when moving to a later page, or 200 to the left when moving to an earlier
    // one. Multiplying before dividing keeps the steps from being rounded to 0.
    int remaining = TAB_ANIMATION_FRAME_COUNT - m_nFrame;
    int dx = 0, dy = 0;
    if (m_bIsVerticalDirection)
        dy = m_nPositiveDirection * (pos.bottom - pos.top) * remaining / TAB_ANIMATION_FRAME_COUNT;
    else
        dx = m_nPositiveDirection * (pos.right - pos.left) * remaining / TAB_ANIMATION_FRAME_COUNT;
    if (dx || dy)
        m_pCurrentControl->Move(SIZE{dx, dy}, false);
}

void CAnimationTabLayoutUI::DoEvent(TEventUI& event)
{
    // Each tick counts a frame and asks for a layout, and SetPos turns the frame number into the
    // offset. The last tick stops the timer. Ticks with this id are not passed on.
    if (event.Type == UIEVENT_TIMER && event.wParam == TAB_ANIMATION_ID) {
        if (++m_nFrame >= TAB_ANIMATION_FRAME_COUNT)
            StopAnimation(TAB_ANIMATION_ID);
        else
            NeedUpdate();
        return;
    }
    CTabLayoutUI::DoEvent(event);
}

void CAnimationTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    // A value other than "vertical" selects the horizontal slide.
    if (eq(pstrName, L"animation_direction"))
        m_bIsVerticalDirection = eq(pstrValue, L"vertical");
    else
        CTabLayoutUI::SetAttribute(pstrName, pstrValue);
}

// ---- scroll bar ----

CScrollBarUI::CScrollBarUI()
{
    // The same thickness on both axes suits either orientation. The bar starts hidden; for a
    // vertical one, ProcessScrollBar shows it once the content is too tall.
    m_cxyFixed = SIZE{12, 12};
    m_bVisible = false;
}

LPCTSTR CScrollBarUI::GetClass() const { return L"ScrollBarUI"; }

LPVOID CScrollBarUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"ScrollBar"))
        return this;
    return CControlUI::GetInterface(pstrName);
}

void CScrollBarUI::SetHorizontal(bool bHorizontal)
{
    m_bHorizontal = bHorizontal;
    UpdateThumb();
}

// The range is the largest scroll position, not the content size, and a negative one counts as 0.
// A shorter range pulls the position back with it.
void CScrollBarUI::SetScrollRange(int nRange)
{
    m_nRange = std::max(0, nRange);
    if (m_nScrollPos > m_nRange)
        m_nScrollPos = m_nRange;
    UpdateThumb();
}

// Changes the bar alone and does not tell the owner. To scroll the content as well, call
// SetScrollPos on the owner, which calls this and moves its children.
void CScrollBarUI::SetScrollPos(int nPos)
{
    m_nScrollPos = std::clamp(nPos, 0, m_nRange);
    UpdateThumb();
    Invalidate();
}

void CScrollBarUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    UpdateThumb();
}

// Derives the thumb from rectangle, range and position, so the setters of those call it. For a
// height of 300 and a range of 200 the thumb is 300 * 300 / 500 = 180 high, leaving 120 to travel;
// position 100 puts it 60 below the top. With a range of 0 it fills the rail.
void CScrollBarUI::UpdateThumb()
{
    RECT rc = m_rcItem;
    if (!m_bHorizontal) {
        int h = rc.bottom - rc.top;
        int total = h + m_nRange;
        // The minimum of 10 keeps the thumb large enough to grab when the content is very long.
        int th = total > 0 ? std::max(10, h * h / total) : h;
        int travel = h - th;
        int y = rc.top + (m_nRange > 0 ? travel * m_nScrollPos / m_nRange : 0);
        m_rcThumb = RECT{rc.left, y, rc.right, y + th};
    } else {
        int w = rc.right - rc.left;
        int total = w + m_nRange;
        int tw = total > 0 ? std::max(10, w * w / total) : w;
        int travel = w - tw;
        int x = rc.left + (m_nRange > 0 ? travel * m_nScrollPos / m_nRange : 0);
        m_rcThumb = RECT{x, rc.top, x + tw, rc.bottom};
    }
}

void CScrollBarUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    // The second press of a quick double click arrives as this event; treating it as a normal
    // press makes fast clicks on the rail page each time.
    case UIEVENT_DBLCLICK:
        if (::PtInRect(&m_rcThumb, event.ptMouse)) {
            // The mouse point and scroll position at the press are the fixed reference for the
            // whole drag.
            m_bDragging = true;
            m_ptLastMouse = event.ptMouse;
            m_nLastScrollPos = m_nScrollPos;
        } else if (m_pOwner) {
            // A press on the rail pages towards the mouse: back if it lies before the thumb,
            // forward otherwise.
            bool before = m_bHorizontal ? event.ptMouse.x < m_rcThumb.left : event.ptMouse.y < m_rcThumb.top;
            if (m_bHorizontal)
                before ? m_pOwner->PageLeft() : m_pOwner->PageRight();
            else
                before ? m_pOwner->PageUp() : m_pOwner->PageDown();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_bDragging && m_pOwner) {
            int travel = m_bHorizontal ? (m_rcItem.right - m_rcItem.left) - (m_rcThumb.right - m_rcThumb.left)
                                       : (m_rcItem.bottom - m_rcItem.top) - (m_rcThumb.bottom - m_rcThumb.top);
            int delta = m_bHorizontal ? event.ptMouse.x - m_ptLastMouse.x : event.ptMouse.y - m_ptLastMouse.y;
            // Reverses the thumb formula: with 120 of travel and a range of 200, dragging 30
            // pixels scrolls by 30 * 200 / 120 = 50. Counting from the start of the drag keeps
            // rounding errors from adding up. A thumb that fills the rail has no travel, so the
            // position stays put and nothing is divided by zero.
            int pos = travel > 0 ? m_nLastScrollPos + delta * m_nRange / travel : m_nLastScrollPos;
            // The owner's present position is read first so that the other axis keeps its value.
            // The owner then sets this bar, which applies the limits.
            SIZE sz = m_pOwner->GetScrollPos();
            if (m_bHorizontal)
                sz.cx = pos;
            else
                sz.cy = pos;
            m_pOwner->SetScrollPos(sz);
        }
        return;
    case UIEVENT_BUTTONUP:
        m_bDragging = false;
        return;
    case UIEVENT_SCROLLWHEEL:
        // The bar does not scroll by itself; the owner handles the wheel the same way as when the
        // mouse is over its content.
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        return;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

// A position is limited to the range in force when it is set, so in an attribute list "range" has
// to come before "value".
void CScrollBarUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"thumbcolor"))
        m_dwThumbColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"railcolor"))
        m_dwRailColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"thumbnormalimage"))
        m_sThumbNormalImage = pstrValue;
    else if (eq(pstrName, L"thumbhotimage"))
        m_sThumbHotImage = pstrValue;
    else if (eq(pstrName, L"railnormalimage") || eq(pstrName, L"bknormalimage"))
        m_sRailImage = pstrValue;
    else if (eq(pstrName, L"linesize"))
        SetLineSize(ParseInt(pstrValue));
    else if (eq(pstrName, L"range"))
        SetScrollRange(ParseInt(pstrValue));
    else if (eq(pstrName, L"value"))
        SetScrollPos(ParseInt(pstrValue));
    else if (eq(pstrName, L"hor"))
        SetHorizontal(ParseBool(pstrValue));
    else
        CControlUI::SetAttribute(pstrName, pstrValue);
}

bool CScrollBarUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl)
{
    if (!CControlUI::DoPaint(hDC, rcPaint, pStopControl))
        return false;
    // Limits image drawing to the part of the bar being repainted. Nothing to draw still gives
    // true, because false would stop the painting of the whole tree.
    if (!::IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem))
        return true;
    // The rail goes first and the thumb over it; for both, an image takes precedence over the
    // plain colour.
    if (!m_sRailImage.IsEmpty())
        CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, m_sRailImage);
    else
        CRenderEngine::DrawColor(hDC, m_rcItem, m_dwRailColor);
    const CDuiString& thumb = m_sThumbNormalImage;
    if (!thumb.IsEmpty())
        CRenderEngine::DrawImageString(hDC, m_pManager, m_rcThumb, m_rcPaint, thumb);
    else
        CRenderEngine::DrawColor(hDC, m_rcThumb, m_dwThumbColor);
    return true;
}
