/*
 * Implements a list and a combo box whose rows are separate item controls, either plain text rows
 * or containers. Both owners expose an IListOwnerUI, through which rows read the shared
 * TListInfoUI style and report selection; owners reach rows through IListItemUI. A click runs from
 * the row's DoEvent through handleItemEvent to Select, then to the owner's SelectItem, which
 * deselects the old row, stores m_iCurSel and notifies. Owner and row call each other here, so
 * both stop when the state already matches. The list keeps its rows in an inner body below a
 * header, while the combo lays its rows out in a popup window created on first opening.
 */
#include "dui/UIList.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cwchar>

#include "dui/UIAttrHelpers.h"
#include "dui/UIManager.h"
#include "dui/UIRender.h"

namespace {
using duiattr::eq;

// Parses the item style attributes that the list and the combo have in common. handled starts as
// true and is reset in the final branch, so a caller can pass unknown names on to its base class.
void applyListInfo(TListInfoUI& info, LPCTSTR pstrName, LPCTSTR pstrValue, bool* handled)
{
    *handled = true;
    // Values are stored straight into the shared info, which rows read when they measure or paint
    // themselves. No row keeps a copy, so nothing has to be pushed to the rows here.
    if (eq(pstrName, L"itemfont")) info.nFont = ParseInt(pstrValue);
    else if (eq(pstrName, L"itemalign")) {
        // The old alignment bits are cleared first because the attribute may be applied more than
        // once: "right" after "center" must leave only DT_RIGHT. A value naming neither leaves
        // both bits clear, which is left alignment.
        CDuiString v(pstrValue);
        info.uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (v.Find(L"center") >= 0) info.uTextStyle |= DT_CENTER;
        else if (v.Find(L"right") >= 0) info.uTextStyle |= DT_RIGHT;
    } else if (eq(pstrName, L"itemendellipsis")) {
        if (ParseBool(pstrValue)) info.uTextStyle |= DT_END_ELLIPSIS; else info.uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (eq(pstrName, L"itemtextpadding")) info.rcTextPadding = ParseRect(pstrValue);
    else if (eq(pstrName, L"itemtextcolor")) info.dwTextColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"itembkcolor")) info.dwBkColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"itembkimage")) info.sBkImage = pstrValue;
    else if (eq(pstrName, L"itemaltbk")) info.bAlternateBk = ParseBool(pstrValue);
    else if (eq(pstrName, L"itemselectedtextcolor")) info.dwSelectedTextColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"itemselectedbkcolor")) info.dwSelectedBkColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"itemselectedimage")) info.sSelectedImage = pstrValue;
    else if (eq(pstrName, L"itemhottextcolor")) info.dwHotTextColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"itemhotbkcolor")) info.dwHotBkColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"itemhotimage")) info.sHotImage = pstrValue;
    else if (eq(pstrName, L"itemdisabledtextcolor")) info.dwDisabledTextColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"itemdisabledbkcolor")) info.dwDisabledBkColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"itemdisabledimage")) info.sDisabledImage = pstrValue;
    else if (eq(pstrName, L"itemlinecolor")) info.dwLineColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"itemshowhtml")) info.bShowHtml = ParseBool(pstrValue);
    else if (eq(pstrName, L"multiexpanding")) info.bMultiExpandable = ParseBool(pstrValue);
    else *handled = false;
}

// Background of a list item by its state.
void drawItemBk(HDC hDC, CControlUI* item, IListOwnerUI* owner, bool selected, UINT state, int index, const RECT& rcItem, const RECT& rcPaint)
{
    // The colours and images belong to the owner, so a row that has not been added to one paints
    // no background.
    if (!owner)
        return;
    TListInfoUI* info = owner->GetListInfo();
    CPaintManagerUI* pm = item->GetManager();
    DWORD color = 0;
    const CDuiString* image = nullptr;
    // The states are ranked disabled, selected, hot, normal, and the first match decides both
    // colour and image. A selected row under the pointer therefore keeps its selected look.
    // drawItemText uses the same ranking, and the two must agree or the text colour would not fit
    // its background.
    if (!item->IsEnabled()) {
        color = info->dwDisabledBkColor;
        image = &info->sDisabledImage;
    } else if (selected) {
        color = info->dwSelectedBkColor;
        image = &info->sSelectedImage;
    } else if (state & UISTATE_HOT) {
        color = info->dwHotBkColor;
        image = &info->sHotImage;
    } else {
        color = info->dwBkColor;
        // With alternation on, rows 1, 3, 5 and so on skip the normal colour and let what lies
        // behind show through, while rows 0, 2, 4 are filled. The normal image is drawn for both,
        // and disabled, selected or hot rows are not affected.
        if (info->bAlternateBk && index % 2 == 1)
            color = 0;
        image = &info->sBkImage;
    }
    // A colour of 0 means "not set", so nothing is filled.
    if (color)
        CRenderEngine::DrawColor(hDC, rcItem, color);
    if (image && !image->IsEmpty())
        CRenderEngine::DrawImageString(hDC, pm, rcItem, rcPaint, *image);
    // The separator goes on last so that neither fill nor image covers it. It takes the bottom
    // pixel row inside the item: for a row from 20 to 44 it spans 43 to 44.
    if (info->dwLineColor)
        CRenderEngine::DrawColor(hDC, RECT{rcItem.left, rcItem.bottom - 1, rcItem.right, rcItem.bottom}, info->dwLineColor);
}

// Draws the row's text with the owner's font, padding and style. Empty text or a missing owner
// draws nothing, and DT_SINGLELINE is added whatever the configured style holds.
void drawItemText(HDC hDC, CControlUI* item, IListOwnerUI* owner, bool selected, UINT state, const RECT& rcItem)
{
    CDuiString text = item->GetText();
    if (text.IsEmpty() || !owner)
        return;
    TListInfoUI* info = owner->GetListInfo();
    DWORD color = info->dwTextColor;
    if (!item->IsEnabled()) color = info->dwDisabledTextColor;
    else if (selected) color = info->dwSelectedTextColor;
    else if (state & UISTATE_HOT) color = info->dwHotTextColor;
    RECT rc = DeflateRect(rcItem, info->rcTextPadding);
    CRenderEngine::DrawText(hDC, item->GetManager(), rc, text, color, info->nFont, info->uTextStyle | DT_SINGLELINE);
}

// Input handling shared by the two kinds of list item: clicks select (then "itemclick"), the right
// button selects and raises "itemrclick", a double click or Return activates, the pointer makes the
// item hot. Returns whether the event was taken.
bool handleItemEvent(CControlUI* self, IListItemUI* item, UINT& state, TEventUI& event, bool notifyHover)
{
    CPaintManagerUI* pm = self->GetManager();
    switch (event.Type) {
    // A disabled row does nothing but still reports the event as taken, so the click does not
    // travel on to the list. The same holds for the button cases below.
    case UIEVENT_DBLCLICK:
        if (self->IsEnabled()) {
            self->Activate();
            self->Invalidate();
        }
        return true;
    case UIEVENT_KEYDOWN:
        // Only Return on an enabled row is consumed. Other keys yield false and reach the owner
        // through the row's DoEvent, which is how the arrow keys move the selection while a row
        // has the focus.
        if (self->IsEnabled() && event.chKey == VK_RETURN) {
            self->Activate();
            self->Invalidate();
            return true;
        }
        return false;
    case UIEVENT_BUTTONDOWN:
        if (self->IsEnabled()) {
            // Selected first, so that whoever hears "itemclick" reads the clicked item as the
            // list's selection.
            item->Select();
            if (pm)
                pm->SendNotify(self, DUI_MSGTYPE_ITEMCLICK);
            self->Invalidate();
        }
        return true;
    case UIEVENT_RBUTTONDOWN:
        if (self->IsEnabled()) {
            // As with the left button, the row is selected before the notification, so a context
            // menu opened by the listener can work on the list's current selection.
            item->Select();
            if (pm)
                pm->SendNotify(self, DUI_MSGTYPE_ITEMRCLICK);
            self->Invalidate();
        }
        return true;
    case UIEVENT_BUTTONUP:
    case UIEVENT_MOUSEMOVE:
        return true;
    case UIEVENT_MOUSEENTER:
        // The hot look is limited to enabled rows, but the notification below goes out for
        // disabled ones too when notifyHover is set. Container rows ask for it and plain rows do
        // not.
        if (self->IsEnabled()) {
            state |= UISTATE_HOT;
            self->Invalidate();
        }
        if (notifyHover && pm)
            pm->SendNotify(self, DUI_MSGTYPE_MOUSEENTER);
        return true;
    case UIEVENT_MOUSELEAVE:
        // The bit is tested without asking whether the row is enabled, so a row disabled while hot
        // can still lose its highlight.
        if (state & UISTATE_HOT) {
            state &= ~UISTATE_HOT;
            self->Invalidate();
        }
        if (notifyHover && pm)
            pm->SendNotify(self, DUI_MSGTYPE_MOUSELEAVE);
        return true;
    default:
        return false;
    }
}

// Selecting an item: the owner learns of it and notifies.
bool selectItem(CControlUI* self, bool& selected, IListOwnerUI* owner, int index, bool bSelect, bool bTriggerEvent)
{
    // A disabled row refuses both selecting and deselecting, and reports that by returning false.
    if (!self->IsEnabled())
        return false;
    // This ends the mutual calls: when a click has already set the flag and the owner's SelectItem
    // calls Select(true, false) back, the row returns here and reports success.
    if (bSelect == selected)
        return true;
    // The flag must change before the owner is called, because the owner calls back into this
    // function and relies on the check above. Only selecting is passed on to the owner;
    // deselecting changes just the row's own flag.
    selected = bSelect;
    if (bSelect && owner)
        owner->SelectItem(index, false, bTriggerEvent);
    self->Invalidate();
    return true;
}

// A hidden item is no longer selected (one hidden only with its list, on a page not shown, stays).
void dropHiddenSelection(CControlUI* self, bool& selected, IListOwnerUI* owner)
{
    // Testing the row's own visibility rather than the effective one keeps the selection when an
    // entire page is switched away. The flag is cleared first, so the owner's Select(false, false)
    // on this row finds nothing left to do.
    if (!self->IsSelfVisible() && selected) {
        selected = false;
        if (owner)
            owner->SelectItem(-1);
    }
}

// The cast from the untyped pointer is valid because the owners shown here convert to
// IListOwnerUI* before returning it for this name. Returning a plain this there would give rows a
// wrong pointer, since the interface is a secondary base.
IListOwnerUI* listOwnerOf(CControlUI* owner)
{
    return owner ? static_cast<IListOwnerUI*>(owner->GetInterface(L"IListOwner")) : nullptr;
}
} // namespace

// ---- CListUI ----

CListUI::CListUI()
{
    // The parts are added with the base class's AddAt on purpose: the list's own AddAt sends
    // controls into m_pList, which is meant for rows. The header sits at 0 and the body at 1, and
    // the header stays hidden until a column arrives or the "header" attribute shows it.
    m_pList = new CListBodyUI(this);
    m_pHeader = new CListHeaderUI;
    CVerticalLayoutUI::AddAt(m_pHeader, 0);
    CVerticalLayoutUI::AddAt(m_pList, 1);
    m_pHeader->SetVisible(false);
}

LPCTSTR CListUI::GetClass() const { return L"ListUI"; }

UINT CListUI::GetControlFlags() const { return UIFLAG_TABSTOP; }

// Each name must return a pointer already cast to the type its callers expect, because the result
// passes through an untyped pointer and the caller's static_cast cannot adjust it afterwards.
LPVOID CListUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"List"))
        return static_cast<CListUI*>(this);
    if (eq(pstrName, L"IList") || eq(pstrName, L"IListOwner"))
        return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(pstrName);
}

CContainerUI* CListUI::GetList() const { return m_pList; }

CControlUI* CListUI::GetItemAt(int iIndex) const { return m_pList->GetItemAt(iIndex); }

// A header is looked up among the list's direct children and anything else among the rows, so the
// two kinds of index come from different containers and must not be mixed.
int CListUI::GetItemIndex(CControlUI* pControl) const
{
    if (pControl && pControl->GetInterface(L"ListHeader"))
        return CVerticalLayoutUI::GetItemIndex(pControl);
    return m_pList->GetItemIndex(pControl);
}

// Rewrites the position stored in each row from the given one to the end. A row hands that number
// to the owner when it is selected, so a stale value would select a different row. Children that
// are not list items are skipped but still take up a position.
static void reindex(CContainerUI* body, int from)
{
    for (int i = std::max(0, from); i < body->GetCount(); ++i) {
        auto* item = static_cast<IListItemUI*>(body->GetItemAt(i)->GetInterface(L"ListItem"));
        if (item)
            item->SetIndex(i);
    }
}

bool CListUI::SetItemIndex(CControlUI* pControl, int iIndex)
{
    int old = m_pList->GetItemIndex(pControl);
    if (old < 0 || !m_pList->SetItemIndex(pControl, iIndex))
        return false;
    // Moving a row shifts those between its old and new place, so numbering restarts at the lower
    // of the two: a move from 5 to 2 renumbers from 2.
    reindex(m_pList, std::min(old, iIndex));
    if (m_iCurSel == old)
        m_iCurSel = iIndex;
    return true;
}

int CListUI::GetCount() const { return m_pList->GetCount(); }

bool CListUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

// Sorts a new child by the interface it offers: a header replaces the built-in one, a column goes
// into the header, and the rest become rows of the body. iIndex is used for rows only.
bool CListUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!pControl)
        return false;
    if (pControl->GetInterface(L"ListHeader")) {
        // a header element replaces the built-in one
        if (m_pHeader != pControl && m_pHeader->GetCount() == 0) {
            CVerticalLayoutUI::Remove(m_pHeader);
            m_pHeader = static_cast<CListHeaderUI*>(pControl);
            return CVerticalLayoutUI::AddAt(pControl, 0);
        }
        return false;
    }
    if (pControl->GetInterface(L"ListHeaderItem")) {
        // The first column makes the header visible, so markup that lists columns needs no
        // separate attribute to show them.
        m_pHeader->SetVisible(true);
        return m_pHeader->Add(pControl);
    }
    if (!m_pList->AddAt(pControl, iIndex))
        return false;
    // A row needs its owner before it can measure or paint, as style and font come from there. Its
    // index follows in reindex, once the body has placed it.
    auto* item = static_cast<IListItemUI*>(pControl->GetInterface(L"ListItem"));
    if (item)
        item->SetOwner(this);
    reindex(m_pList, iIndex);
    // Rows at or after the insertion point move down by one and the selection moves with them:
    // with row 3 selected, an insert at 1 or at 3 makes it row 4.
    if (m_iCurSel >= iIndex)
        ++m_iCurSel;
    return true;
}

bool CListUI::Remove(CControlUI* pControl)
{
    int iIndex = m_pList->GetItemIndex(pControl);
    if (iIndex < 0)
        return false;
    if (!m_pList->RemoveAt(iIndex))
        return false;
    reindex(m_pList, iIndex);
    // Removing the selected row leaves no selection and sends no notification. Removing an earlier
    // one pulls the index back, so with row 4 selected, removing row 1 gives 3.
    if (iIndex == m_iCurSel)
        m_iCurSel = -1;
    else if (iIndex < m_iCurSel)
        --m_iCurSel;
    return true;
}

// Goes through Remove so that renumbering and the selection index are handled in one place.
bool CListUI::RemoveAt(int iIndex) { return Remove(GetItemAt(iIndex)); }

// Clears the rows only; the header and its columns stay. The index is reset first so that it does
// not refer to a row that is being removed.
void CListUI::RemoveAll()
{
    m_iCurSel = -1;
    m_pList->RemoveAll();
}

// Moves the selection to iIndex, or clears it for a negative index. Clearing returns false
// although it has taken effect, so the result tells whether a row is now selected rather than
// whether the call worked.
bool CListUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent)
{
    // Besides saving work, this stops the recursion: Select below reports back to this function
    // with the index that has just been stored.
    if (iIndex == m_iCurSel)
        return true;
    int iOldSel = m_iCurSel;
    // The old row is released before the new index is checked. An index that is then refused, for
    // example a disabled row, leaves the list without a selection.
    if (m_iCurSel >= 0) {
        CControlUI* old = GetItemAt(m_iCurSel);
        if (old) {
            auto* item = static_cast<IListItemUI*>(old->GetInterface(L"ListItem"));
            if (item)
                item->Select(false, false);
        }
        m_iCurSel = -1;
    }
    if (iIndex < 0) {
        // Listeners get the new index in wParam and the previous one in lParam, so a cleared
        // selection arrives as -1 together with the row that was selected before.
        if (bTriggerEvent && m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(-1), iOldSel);
        return false;
    }
    CControlUI* pControl = GetItemAt(iIndex);
    if (!pControl || !pControl->IsEnabled())
        return false;
    auto* item = static_cast<IListItemUI*>(pControl->GetInterface(L"ListItem"));
    if (!item)
        return false;
    // The index is stored before the row is told, because the row calls SelectItem again and must
    // meet the equality check at the top. If the row refuses, the index is taken back.
    m_iCurSel = iIndex;
    if (!item->Select(true, false)) {
        m_iCurSel = -1;
        return false;
    }
    EnsureVisible(m_iCurSel);
    if (bTakeFocus)
        pControl->SetFocus();
    if (bTriggerEvent && m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, m_iCurSel, iOldSel);
    return true;
}

// Scrolls by the smallest distance that brings the row in. With a client area from 100 to 300, a
// row from 290 to 314 scrolls by 14 and a row starting at 80 scrolls by -20. Without a visible
// vertical bar nothing happens.
void CListUI::EnsureVisible(int iIndex)
{
    CControlUI* c = GetItemAt(iIndex);
    if (!c || !m_pList->GetVerticalScrollBar() || !m_pList->GetVerticalScrollBar()->IsVisible())
        return;
    RECT item = c->GetPos();
    RECT client = m_pList->GetClientPos();
    if (item.top < client.top)
        Scroll(0, item.top - client.top);
    else if (item.bottom > client.bottom)
        Scroll(0, item.bottom - client.bottom);
}

void CListUI::Scroll(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return;
    SIZE sz = m_pList->GetScrollPos();
    m_pList->SetScrollPos(SIZE{sz.cx + dx, sz.cy + dy});
}

void CListUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CVerticalLayoutUI::SetPos(rc, bNeedInvalidate);
}

void CListUI::DoEvent(TEventUI& event)
{
    // A list with the mouse disabled lets its parent handle mouse events, as if the pointer were
    // over the parent. Keyboard and focus events do not fall in this range and are still handled
    // here.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CVerticalLayoutUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
        m_bFocused = true;
        return;
    case UIEVENT_KILLFOCUS:
        m_bFocused = false;
        return;
    case UIEVENT_KEYDOWN:
        switch (event.chKey) {
        case VK_UP: SelectItem(m_pList->FindSelectable(m_iCurSel - 1, false), true); return;
        // With nothing selected m_iCurSel is -1, so Down starts its search at row 0. The second
        // argument of FindSelectable is the search direction, here forwards.
        case VK_DOWN: SelectItem(m_pList->FindSelectable(m_iCurSel + 1, true), true); return;
        case VK_HOME: SelectItem(m_pList->FindSelectable(0, true), true); return;
        case VK_END: SelectItem(m_pList->FindSelectable(GetCount() - 1, false), true); return;
        case VK_RETURN:
            if (m_iCurSel != -1 && GetItemAt(m_iCurSel))
                GetItemAt(m_iCurSel)->Activate();
            return;
        default:
            break;
        }
        break;
    case UIEVENT_SCROLLWHEEL:
        // A low word of 0 stands for scrolling up, any other value for down. The body sends the
        // wheel here when its own vertical bar is missing or hidden.
        if (LOWORD(event.wParam) == 0)
            LineUp();
        else
            LineDown();
        return;
    default:
        break;
    }
    CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    bool handled = false;
    applyListInfo(m_ListInfo, pstrName, pstrValue, &handled);
    if (handled) {
        // Font and padding feed the height computed by CListLabelElementUI::EstimateSize, so a
        // style change calls for a new layout and not just a repaint.
        NeedUpdate();
        return;
    }
    if (eq(pstrName, L"header"))
        m_pHeader->SetVisible(!eq(pstrValue, L"hidden"));
    else if (eq(pstrName, L"headerbkimage"))
        m_pHeader->SetBkImage(pstrValue);
    else if (eq(pstrName, L"scrollselect"))
        return;
    else
        CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

// The list does not scroll itself. These calls forward to the body, so the header stays in place
// while the rows move beneath it.
SIZE CListUI::GetScrollPos() const { return m_pList->GetScrollPos(); }
SIZE CListUI::GetScrollRange() const { return m_pList->GetScrollRange(); }
void CListUI::SetScrollPos(SIZE szPos, bool bMsg) { m_pList->SetScrollPos(szPos, bMsg); }
void CListUI::LineUp() { m_pList->LineUp(); }
void CListUI::LineDown() { m_pList->LineDown(); }
void CListUI::PageUp() { m_pList->PageUp(); }
void CListUI::PageDown() { m_pList->PageDown(); }
void CListUI::HomeUp() { m_pList->HomeUp(); }
void CListUI::EndDown() { m_pList->EndDown(); }
void CListUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) { m_pList->EnableScrollBar(bEnableVertical, bEnableHorizontal); }
CScrollBarUI* CListUI::GetVerticalScrollBar() const { return m_pList->GetVerticalScrollBar(); }
CScrollBarUI* CListUI::GetHorizontalScrollBar() const { return m_pList->GetHorizontalScrollBar(); }

void CListBodyUI::DoEvent(TEventUI& event)
{
    // Keys go to the list, which knows the selection. The wheel is kept here while the vertical
    // bar is visible and otherwise goes to the list as well; all other events take the normal
    // layout path.
    if (m_pOwner && (event.Type == UIEVENT_SCROLLWHEEL || event.Type == UIEVENT_KEYDOWN)) {
        if (event.Type == UIEVENT_SCROLLWHEEL && GetVerticalScrollBar() && GetVerticalScrollBar()->IsVisible()) {
            CVerticalLayoutUI::DoEvent(event);
            return;
        }
        m_pOwner->DoEvent(event);
        return;
    }
    CVerticalLayoutUI::DoEvent(event);
}

LPCTSTR CListHeaderUI::GetClass() const { return L"ListHeaderUI"; }

LPVOID CListHeaderUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"ListHeader"))
        return this;
    return CHorizontalLayoutUI::GetInterface(pstrName);
}

// Without a fixed height the header is as tall as its first column, so later columns do not
// influence it. With neither a fixed height nor columns the height is 0.
SIZE CListHeaderUI::EstimateSize(SIZE szAvailable)
{
    SIZE sz = m_cxyFixed;
    if (sz.cy == 0 && GetCount() > 0)
        sz.cy = GetItemAt(0)->EstimateSize(szAvailable).cy;
    return sz;
}

LPCTSTR CListHeaderItemUI::GetClass() const { return L"ListHeaderItemUI"; }

LPVOID CListHeaderItemUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"ListHeaderItem"))
        return this;
    return CLabelUI::GetInterface(pstrName);
}

// ---- list elements ----

LPCTSTR CListElementUI::GetClass() const { return L"ListElementUI"; }
UINT CListElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }

LPVOID CListElementUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"ListItem"))
        return static_cast<IListItemUI*>(this);
    if (eq(pstrName, L"ListElement"))
        return static_cast<CListElementUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

void CListElementUI::SetOwner(CControlUI* pOwner) { m_pOwner = listOwnerOf(pOwner); }

// The base call must come first, because dropHiddenSelection checks the new visibility to decide
// whether the selection has to go.
void CListElementUI::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
    dropHiddenSelection(this, m_bSelected, m_pOwner);
}

void CListElementUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    // Clearing the state here keeps a row that was hot when disabled from showing the highlight
    // again as soon as it is enabled.
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CListElementUI::Invalidate()
{
    CControlUI::Invalidate();
}

bool CListElementUI::Select(bool bSelect, bool bTriggerEvent)
{
    return selectItem(this, m_bSelected, m_pOwner, m_iIndex, bSelect, bTriggerEvent);
}

// The notification is sent only if the base class accepts the activation. Double click and Return
// both end up here through handleItemEvent.
bool CListElementUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

void CListElementUI::DoEvent(TEventUI& event)
{
    bool mouse = event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND;
    // A row with the mouse disabled skips its own handling of mouse events and hands them to the
    // owner, while keys are still tried here first. Whatever handleItemEvent does not take, such
    // as the wheel, goes to the owner as well.
    if ((IsMouseEnabled() || !mouse) && handleItemEvent(this, this, m_uButtonState, event, false))
        return;
    if (m_pOwner)
        m_pOwner->DoEvent(event);
    else
        CControlUI::DoEvent(event);
}

void CListElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    // Before the row has an owner this merely sets its flag. CComboUI::AddAt looks at that flag
    // later and takes the row as its selection if it has none yet.
    if (eq(pstrName, L"selected"))
        Select(ParseBool(pstrValue));
    else
        CControlUI::SetAttribute(pstrName, pstrValue);
}

void CListElementUI::DrawItemBk(HDC hDC, const RECT& rcItem)
{
    drawItemBk(hDC, this, m_pOwner, m_bSelected, m_uButtonState, m_iIndex, rcItem, m_rcPaint);
}

LPCTSTR CListLabelElementUI::GetClass() const { return L"ListLabelElementUI"; }

LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"ListLabelElement"))
        return static_cast<CListLabelElementUI*>(this);
    return CListElementUI::GetInterface(pstrName);
}

void CListLabelElementUI::DoEvent(TEventUI& event) { CListElementUI::DoEvent(event); }

// A fixed height wins. Otherwise the height comes from one sample letter in the owner's font and
// not from the row's text, so empty and long rows are equally tall. With a letter height of 14 and
// padding of 2 above and below, the result is 14 + 8 + 4 = 26.
SIZE CListLabelElementUI::EstimateSize(SIZE szAvailable)
{
    if (!m_pOwner)
        return SIZE{};
    if (m_cxyFixed.cy > 0)
        return m_cxyFixed;
    TListInfoUI* info = m_pOwner->GetListInfo();
    SIZE t = CRenderEngine::GetTextSize(m_pManager, L"A", info->nFont, info->uTextStyle);
    (void)szAvailable;
    return SIZE{m_cxyFixed.cx, t.cy + 8 + info->rcTextPadding.top + info->rcTextPadding.bottom};
}

bool CListLabelElementUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI*)
{
    // The intersection is stored in m_rcPaint, which DrawItemBk passes on when drawing images, so
    // it has to be computed before the background is drawn.
    if (!::IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem))
        return true;
    DrawItemBk(hDC, m_rcItem);
    DrawItemText(hDC, m_rcItem);
    return true;
}

void CListLabelElementUI::DrawItemText(HDC hDC, const RECT& rcItem)
{
    drawItemText(hDC, this, m_pOwner, m_bSelected, m_uButtonState, rcItem);
}

LPCTSTR CListTextElementUI::GetClass() const { return L"ListTextElementUI"; }

LPVOID CListTextElementUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"ListTextElement"))
        return static_cast<CListTextElementUI*>(this);
    return CListLabelElementUI::GetInterface(pstrName);
}

// ---- CListContainerElementUI ----

LPCTSTR CListContainerElementUI::GetClass() const { return L"ListContainerElementUI"; }
UINT CListContainerElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }

LPVOID CListContainerElementUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"ListItem"))
        return static_cast<IListItemUI*>(this);
    if (eq(pstrName, L"ListContainerElement"))
        return static_cast<CListContainerElementUI*>(this);
    return CHorizontalLayoutUI::GetInterface(pstrName);
}

void CListContainerElementUI::SetOwner(CControlUI* pOwner) { m_pOwner = listOwnerOf(pOwner); }

void CListContainerElementUI::SetVisible(bool bVisible)
{
    CContainerUI::SetVisible(bVisible);
    dropHiddenSelection(this, m_bSelected, m_pOwner);
}

void CListContainerElementUI::SetEnabled(bool bEnable)
{
    CContainerUI::SetEnabled(bEnable);
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CListContainerElementUI::Invalidate() { CControlUI::Invalidate(); }

bool CListContainerElementUI::Select(bool bSelect, bool bTriggerEvent)
{
    return selectItem(this, m_bSelected, m_pOwner, m_iIndex, bSelect, bTriggerEvent);
}

// Records the state and requests a new layout. It succeeds in every case and sends no
// notification.
bool CListContainerElementUI::Expand(bool bExpand)
{
    m_bExpanded = bExpand;
    NeedUpdate();
    return true;
}

bool CListContainerElementUI::Activate()
{
    if (!CContainerUI::Activate())
        return false;
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

void CListContainerElementUI::DoEvent(TEventUI& event)
{
    bool mouse = event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND;
    if ((IsMouseEnabled() || !mouse) && handleItemEvent(this, this, m_uButtonState, event, true))
        return;
    if (m_pOwner)
        m_pOwner->DoEvent(event);
    else
        CContainerUI::DoEvent(event);
}

void CListContainerElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"selected"))
        Select(ParseBool(pstrValue));
    else if (eq(pstrName, L"expand"))
        Expand(ParseBool(pstrValue));
    else
        CHorizontalLayoutUI::SetAttribute(pstrName, pstrValue);
}

bool CListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl)
{
    if (!::IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem))
        return true;
    // The background is drawn before the base class paints the children, which would otherwise be
    // covered by it.
    DrawItemBk(hDC, m_rcItem);
    return CContainerUI::DoPaint(hDC, rcPaint, pStopControl);
}

// Empty because a container row shows its content through child controls, which paint themselves.
void CListContainerElementUI::DrawItemText(HDC, const RECT&) {}

void CListContainerElementUI::DrawItemBk(HDC hDC, const RECT& rcItem)
{
    drawItemBk(hDC, this, m_pOwner, m_bSelected, m_uButtonState, m_iIndex, rcItem, m_rcPaint);
}

// ---- CComboUI and its drop-down ----

class CComboWnd : public QWidget {
public:
    explicit CComboWnd(CComboUI* owner)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), m_pOwner(owner)
    {
        // The combo holds this window in m_pWindow and reuses it, so Qt must not delete it when it
        // closes. Mouse tracking is needed for move events without a pressed button, which drive
        // the hover highlight.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setMouseTracking(true);
    }

    // Measures the visible rows, sizes and places the window below the box, then lays out and
    // shows it. The order matters: Layout uses the window's width, and bringing the selected row
    // into view needs the final height and the row positions.
    void Open()
    {
        CPaintManagerUI* pm = m_pOwner->GetManager();
        QWidget* host = pm ? pm->GetHostWidget() : nullptr;
        RECT rc = m_pOwner->GetPos();
        int itemsHeight = 0;
        for (int i = 0; i < m_pOwner->GetCount(); ++i) {
            CControlUI* c = m_pOwner->GetItemAt(i);
            if (c->IsVisible())
                itemsHeight += c->EstimateSize(SIZE{rc.right - rc.left, 0}).cy;
        }
        // A drop box size of 0 means automatic: the width of the combo and the full height of the
        // rows. A given height acts as an upper limit. Ten rows of 20 with a limit of 150 give a
        // window of 150 and a scroll range of 50.
        SIZE box = m_pOwner->GetDropBoxSize();
        int w = box.cx > 0 ? box.cx : rc.right - rc.left;
        int h = std::min<int>(itemsHeight, box.cy > 0 ? box.cy : itemsHeight);
        m_nRange = std::max(0, itemsHeight - h);
        m_nScroll = 0;
        // The popup is a top-level window and needs screen coordinates, while the combo's
        // rectangle is relative to the host widget. The size below is kept at 1 or more so that an
        // empty combo still gets a valid window.
        QPoint origin = host ? host->mapToGlobal(QPoint(rc.left, rc.bottom)) : QPoint(rc.left, rc.bottom);
        setGeometry(origin.x(), origin.y(), std::max(1, w), std::max(1, h));
        Layout();
        show();
        m_pOwner->EnsureSelectedVisible();
    }

    // Places the visible rows one below another in window coordinates, starting above the top edge
    // by the scroll offset. Painting and hit tests can then use row positions without knowing
    // about scrolling.
    void Layout()
    {
        int y = -m_nScroll;
        for (int i = 0; i < m_pOwner->GetCount(); ++i) {
            CControlUI* c = m_pOwner->GetItemAt(i);
            if (!c->IsVisible())
                continue;
            int h = c->EstimateSize(SIZE{width(), 0}).cy;
            c->SetPos(RECT{0, y, width(), y + h}, false);
            y += h;
        }
    }

    void ScrollBy(int dy)
    {
        // The clamp keeps the offset between 0 and the hidden height, so callers may pass any
        // distance: at 40 of 50, a step of 20 stops at 50. The rows must then be placed again,
        // since their positions contain the offset.
        m_nScroll = std::clamp(m_nScroll + dy, 0, m_nRange);
        Layout();
        update();
    }

    int ItemAt(QPoint p) const
    {
        for (int i = 0; i < m_pOwner->GetCount(); ++i) {
            CControlUI* c = m_pOwner->GetItemAt(i);
            RECT r = c->GetPos();
            // Layout does not touch hidden rows, which keep an old rectangle, so visibility has to
            // be checked along with the position.
            if (c->IsVisible() && ::PtInRect(&r, POINT{p.x(), p.y()}))
                return i;
        }
        return -1;
    }

    int m_nHot = -1;
    int m_nScroll = 0;
    int m_nRange = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // the box takes the colours and border of the combo's "dropbox" attributes
        CControlUI style;
        // A temporary control serves to parse the "dropbox" attribute text, so the popup needs no
        // parser of its own. It is rebuilt for each paint and therefore picks up a changed list.
        style.ApplyAttributeList(m_pOwner->GetDropBoxAttributeList());
        DWORD bk = style.GetBkColor() ? style.GetBkColor() : 0xFFFFFFFF;
        p.fillRect(rect(), CRenderEngine::ToQColor(bk));
        RECT all{0, 0, width(), height()};
        for (int i = 0; i < m_pOwner->GetCount(); ++i) {
            CControlUI* c = m_pOwner->GetItemAt(i);
            if (c->IsVisible())
                c->Paint(&p, all, nullptr);
        }
        // The border is drawn after the rows, which span the whole window width and would
        // otherwise cover its sides.
        if (style.GetBorderColor() && style.GetBorderSize() > 0)
            CRenderEngine::DrawRect(&p, all, style.GetBorderSize(), style.GetBorderColor());
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        int hot = ItemAt(e->position().toPoint());
        // Moving within one row changes nothing, so a row gets one enter and one leave per visit.
        // The old row is told to leave before the new one is entered, which keeps two rows from
        // being hot together.
        if (hot == m_nHot)
            return;
        sendHover(m_nHot, UIEVENT_MOUSELEAVE);
        m_nHot = hot;
        sendHover(m_nHot, UIEVENT_MOUSEENTER);
        update();
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        // A Qt popup also receives presses made outside it, and such a press closes it without
        // changing the selection.
        if (!rect().contains(e->position().toPoint())) {
            m_pOwner->CloseDropDown();
            return;
        }
        int i = ItemAt(e->position().toPoint());
        if (i >= 0 && e->button() == Qt::LeftButton) {
            CComboUI* owner = m_pOwner;
            // Selection comes before closing, so "itemselect" goes out while the drop-down is
            // still open. The window closes even if the row refuses to be selected, for instance
            // because it is disabled.
            owner->SelectItem(i, false, true);
            owner->CloseDropDown();
        }
    }

    void wheelEvent(QWheelEvent* e) override { ScrollBy(e->angleDelta().y() > 0 ? -20 : 20); }

    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            m_pOwner->CloseDropDown();
            return;
        }
        if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
            int next = m_pOwner->FindSelectable(m_pOwner->GetCurSel() + (e->key() == Qt::Key_Down ? 1 : -1), e->key() == Qt::Key_Down);
            // A negative result means no row was found; passing it on would clear the selection in
            // SelectItem.
            if (next >= 0)
                m_pOwner->SelectItem(next, false, true);
        }
    }

    // Hiding the window by any route ends here, so the clean-up lives in this handler and
    // CloseDropDown just hides. The hot row gets its leave event, as it would otherwise still be
    // highlighted at the next opening.
    void hideEvent(QHideEvent*) override
    {
        sendHover(m_nHot, UIEVENT_MOUSELEAVE);
        m_nHot = -1;
        m_pOwner->OnDropClosed();
    }

private:
    void sendHover(int index, int type)
    {
        CControlUI* c = index >= 0 ? m_pOwner->GetItemAt(index) : nullptr;
        if (!c)
            return;
        TEventUI ev;
        ev.Type = type;
        ev.pSender = c;
        c->Event(ev);
    }

    CComboUI* m_pOwner;
};

CComboUI::CComboUI()
{
    m_ListInfo.uTextStyle = DT_VCENTER | DT_SINGLELINE;
    m_rcTextPadding = RECT{4, 0, 4, 0};
}

CComboUI::~CComboUI()
{
    // Hiding an open window runs hideEvent, which calls back into the combo and its rows. Doing it
    // here guarantees that both still exist; the base class destructor has not started yet.
    if (m_pWindow) {
        m_pWindow->hide();
        m_pWindow.reset();
    }
}

LPCTSTR CComboUI::GetClass() const { return L"ComboUI"; }

LPVOID CComboUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"Combo"))
        return static_cast<CComboUI*>(this);
    if (eq(pstrName, L"IListOwner"))
        return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

UINT CComboUI::GetControlFlags() const { return UIFLAG_TABSTOP | UIFLAG_SETCURSOR; }

// The box shows the text of the selected row. With no selection it shows the combo's own text,
// which can thus serve as a prompt.
CDuiString CComboUI::GetText() const
{
    if (m_iCurSel < 0)
        return CControlUI::GetText();
    CControlUI* c = GetItemAt(m_iCurSel);
    return c ? c->GetText() : CDuiString();
}

void CComboUI::SetEnabled(bool bEnable)
{
    CContainerUI::SetEnabled(bEnable);
    if (!IsEnabled()) {
        m_uButtonState = 0;
        // An open drop-down would still accept clicks for a combo that is now disabled, so it is
        // closed as well.
        CloseDropDown();
    }
}

// Works like CListUI::SelectItem, with the same early return against recursion, but ignores the
// focus argument and sends no notification when a negative index clears the selection.
bool CComboUI::SelectItem(int iIndex, bool, bool bTriggerEvent)
{
    if (iIndex == m_iCurSel)
        return true;
    int iOldSel = m_iCurSel;
    if (m_iCurSel >= 0) {
        CControlUI* old = GetItemAt(m_iCurSel);
        auto* item = old ? static_cast<IListItemUI*>(old->GetInterface(L"ListItem")) : nullptr;
        if (item)
            item->Select(false, false);
        m_iCurSel = -1;
    }
    if (iIndex < 0) {
        Invalidate();
        return false;
    }
    CControlUI* c = GetItemAt(iIndex);
    // An item hidden only with the box (its page not shown) can be the selection.
    if (!c || !c->IsSelfVisible() || !c->IsEnabled())
        return false;
    auto* item = static_cast<IListItemUI*>(c->GetInterface(L"ListItem"));
    if (!item)
        return false;
    // Stored before Select for the row's call back into this function, which must find the index
    // already current.
    m_iCurSel = iIndex;
    item->Select(true, false);
    // The rows are painted by the popup and not by the box, so an open popup needs its own repaint
    // to show the new selection.
    if (m_pWindow && m_pWindow->isVisible())
        m_pWindow->update();
    if (bTriggerEvent && m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, m_iCurSel, iOldSel);
    Invalidate();
    return true;
}

bool CComboUI::SetItemIndex(CControlUI* pControl, int iIndex)
{
    int old = GetItemIndex(pControl);
    if (!CContainerUI::SetItemIndex(pControl, iIndex))
        return false;
    reindex(this, std::min(old, iIndex));
    if (m_iCurSel == old)
        m_iCurSel = iIndex;
    return true;
}

bool CComboUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CComboUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!CContainerUI::AddAt(pControl, iIndex))
        return false;
    auto* item = static_cast<IListItemUI*>(pControl->GetInterface(L"ListItem"));
    if (item) {
        // The owner is set first so that the row can reach the shared style. A row that arrives
        // already marked as selected becomes the current one only if the combo has no selection
        // yet.
        item->SetOwner(this);
        if (item->IsSelected() && m_iCurSel < 0)
            m_iCurSel = iIndex;
    }
    reindex(this, iIndex);
    if (m_iCurSel >= iIndex && GetItemAt(m_iCurSel) != pControl)
        ++m_iCurSel;
    return true;
}

bool CComboUI::Remove(CControlUI* pControl)
{
    // The index has to be read before the base class removes the control, since it cannot be
    // looked up afterwards.
    int iIndex = GetItemIndex(pControl);
    if (iIndex < 0 || !CContainerUI::Remove(pControl))
        return false;
    reindex(this, iIndex);
    if (iIndex == m_iCurSel)
        m_iCurSel = -1;
    else if (iIndex < m_iCurSel)
        --m_iCurSel;
    Invalidate();
    return true;
}

bool CComboUI::RemoveAt(int iIndex) { return Remove(GetItemAt(iIndex)); }

void CComboUI::RemoveAll()
{
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

bool CComboUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    // Sent before Open measures the rows, so rows filled in by a listener at this point are
    // included in the window size. DUI_MSGTYPE_DROPDOWN follows once the window is shown.
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_PREDROPDOWN);
    if (!m_pWindow)
        m_pWindow = std::make_unique<CComboWnd>(this);
    m_pWindow->Open();
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_DROPDOWN);
    Invalidate();
    return true;
}

void CComboUI::CloseDropDown()
{
    if (m_pWindow && m_pWindow->isVisible())
        m_pWindow->hide();
}

// Called from the popup's hideEvent. The pushed look set by the mouse press lasts as long as the
// drop-down is open and ends here, not when the button is released.
void CComboUI::OnDropClosed()
{
    m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
    Invalidate();
}

void CComboUI::EnsureSelectedVisible()
{
    if (!m_pWindow || m_iCurSel < 0)
        return;
    CControlUI* c = GetItemAt(m_iCurSel);
    if (!c)
        return;
    RECT r = c->GetPos();
    // Open starts at scroll offset 0, so the selected row can only lie too far down. A row ending
    // at 200 in a window of 150 scrolls by 50.
    if (r.bottom > m_pWindow->height())
        m_pWindow->ScrollBy(r.bottom - m_pWindow->height());
}

bool CComboUI::IsDroppedDown() const { return m_pWindow && m_pWindow->isVisible(); }

QWidget* CComboUI::GetDropWidget() const { return m_pWindow.get(); }

void CComboUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    // the items are laid out by the drop-down, not inside the box
    CControlUI::SetPos(rc, bNeedInvalidate);
}

// Rows have coordinates of the popup window, so they must not shift along with the box; the plain
// control version moves the box alone.
void CComboUI::Move(SIZE szOffset, bool bNeedInvalidate) { CControlUI::Move(szOffset, bNeedInvalidate); }

void CComboUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CContainerUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        Invalidate();
        return;
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            // Opening comes first and the pushed state is set afterwards; OnDropClosed removes it
            // again. Releasing the button clears just the captured bit, so the box keeps its
            // pushed look while the drop-down is open.
            Activate();
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_CAPTURED) {
            m_uButtonState &= ~UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        return;
    case UIEVENT_KEYDOWN:
        switch (event.chKey) {
        case VK_F4: Activate(); return;
        case VK_UP: SelectItem(FindSelectable(m_iCurSel - 1, false)); return;
        case VK_DOWN: SelectItem(FindSelectable(m_iCurSel + 1, true)); return;
        case VK_PRIOR: SelectItem(FindSelectable(m_iCurSel - 1, false)); return;
        case VK_NEXT: SelectItem(FindSelectable(m_iCurSel + 1, true)); return;
        case VK_HOME: SelectItem(FindSelectable(0, false)); return;
        case VK_END: SelectItem(FindSelectable(GetCount() - 1, true)); return;
        default: break;
        }
        break;
    case UIEVENT_SCROLLWHEEL: {
        // A non-zero low word means scrolling down. The wheel moves the selection by one
        // selectable row and does not open the drop-down.
        bool down = LOWORD(event.wParam) != 0;
        SelectItem(FindSelectable(m_iCurSel + (down ? 1 : -1), down));
        return;
    }
    case UIEVENT_MOUSEENTER:
        if (::PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        if (m_uButtonState & UISTATE_HOT) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

void CComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    bool handled = false;
    applyListInfo(m_ListInfo, pstrName, pstrValue, &handled);
    // No new layout is requested, unlike in CListUI: the item style does not affect the box's
    // size, and the rows are measured again each time the drop-down opens.
    if (handled)
        return;
    // These attributes style the box itself, while the "item" names above style the rows:
    // "textcolor" colours the box text and "itemtextcolor" the rows.
    if (eq(pstrName, L"textpadding")) SetTextPadding(ParseRect(pstrValue));
    else if (eq(pstrName, L"normalimage")) SetNormalImage(pstrValue);
    else if (eq(pstrName, L"hotimage")) SetHotImage(pstrValue);
    else if (eq(pstrName, L"pushedimage")) SetPushedImage(pstrValue);
    else if (eq(pstrName, L"focusedimage")) m_sFocusedImage = pstrValue;
    else if (eq(pstrName, L"disabledimage")) SetDisabledImage(pstrValue);
    else if (eq(pstrName, L"textcolor")) SetTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"dropbox")) SetDropBoxAttributeList(pstrValue);
    else if (eq(pstrName, L"dropboxsize")) SetDropBoxSize(ParseSize(pstrValue));
    else CContainerUI::SetAttribute(pstrName, pstrValue);
}

// Paints the box as a plain control. The container version would also draw the rows, whose
// positions belong to the popup window.
bool CComboUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl)
{
    return CControlUI::DoPaint(hDC, rcPaint, pStopControl);
}

void CComboUI::PaintStatusImage(HDC hDC)
{
    // The focus bit is brought up to date at paint time, so the state word need not be changed on
    // every focus event. For a disabled combo the whole word is replaced, so pushed, hot and focus
    // have no influence on its image.
    if (IsFocused())
        m_uButtonState |= UISTATE_FOCUSED;
    else
        m_uButtonState &= ~UISTATE_FOCUSED;
    UINT state = IsEnabled() ? m_uButtonState : UINT(UISTATE_DISABLED);
    DrawStateImages(hDC, state,
                    {{UISTATE_DISABLED, &m_sDisabledImage}, {UISTATE_PUSHED, &m_sPushedImage}, {UISTATE_HOT, &m_sHotImage},
                     {UISTATE_FOCUSED, &m_sFocusedImage}},
                    m_sNormalImage);
}

void CComboUI::PaintText(HDC hDC)
{
    CDuiString text = GetText();
    if (text.IsEmpty())
        return;
    RECT rc = DeflateRect(m_rcItem, m_rcTextPadding);
    // A text colour of 0 counts as not set and falls back to the row colour. A disabled combo uses
    // the disabled row colour whatever was set for the box.
    DWORD color = m_dwTextColor ? m_dwTextColor : m_ListInfo.dwTextColor;
    if (!IsEnabled())
        color = m_ListInfo.dwDisabledTextColor;
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, m_ListInfo.nFont, m_ListInfo.uTextStyle | DT_SINGLELINE);
}

CControlUI* CComboUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags)
{
    // hit tests stop at the box: its items live in the drop-down
    if (uFlags & UIFIND_HITTEST)
        return CControlUI::FindControl(Proc, pData, uFlags);
    // Other searches keep the container's behaviour, so the rows can still be found even though
    // they are not inside the box on screen.
    return CContainerUI::FindControl(Proc, pData, uFlags);
}
