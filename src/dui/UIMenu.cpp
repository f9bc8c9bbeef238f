/*
 * Runs a pop-up menu from its skin to the click it reports. Init or InitBelow creates the window,
 * finds the list inside it, hands the items a pointer to the window and calls ResizeMenu, which
 * measures the visible items, picks a place in the work area and shows the result. An item turns a
 * mouse release or Return into OnItemClick, which posts a heap-allocated MenuCmd to the main
 * window and closes the menu. An optional check map, owned by the caller, is read while building
 * and written on clicks.
 */
#include "dui/UIMenu.h"

#include <QWidget>

#include <algorithm>
#include <cwchar>

#include "dui/UIAttrHelpers.h"
#include "dui/UIRender.h"

namespace {
using duiattr::eq;

// Cuts text longer than cap - 1 characters, so a 300-character name arrives in szName as its first
// 255. wcsncpy writes no terminator when it cuts, hence the explicit zero; cap must be at least 1.
void copyText(wchar_t* dst, size_t cap, const CDuiString& s)
{
    std::wcsncpy(dst, s.GetData(), cap - 1);
    dst[cap - 1] = 0;
}
} // namespace

// ---- CMenuUI ----

CMenuUI::CMenuUI()
{
    // Zero alpha is what CRenderEngine::DrawColor skips as transparent, while the hot colour is
    // fully opaque.
    m_ListInfo.dwSelectedBkColor = 0;
    m_ListInfo.dwHotBkColor = 0xFFE9F5FF;
}

LPCTSTR CMenuUI::GetClass() const { return L"MenuUI"; }

LPVOID CMenuUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"Menu"))
        return static_cast<CMenuUI*>(this);
    return CListUI::GetInterface(pstrName);
}

// Stacks the visible items: heights add up, the widest sets the width. Items of 100x20 and 140x20
// with insets of 2 on each side give 144x44. A fixed width replaces the measured one, insets
// included; the height always comes from the items.
SIZE CMenuUI::EstimateSize(SIZE szAvailable)
{
    int cx = 0;
    int cy = 0;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* c = GetItemAt(i);
        if (!c->IsVisible())
            continue;
        SIZE sz = c->EstimateSize(szAvailable);
        cy += sz.cy;
        cx = std::max<int>(cx, sz.cx);
    }
    RECT inset = GetInset();
    if (m_cxyFixed.cx > 0)
        cx = m_cxyFixed.cx;
    else
        cx += inset.left + inset.right;
    cy += inset.top + inset.bottom;
    return SIZE{cx, cy};
}

void CMenuUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) { CListUI::SetAttribute(pstrName, pstrValue); }

// ---- CMenuElementUI ----

LPCTSTR CMenuElementUI::GetClass() const { return L"MenuElementUI"; }

LPVOID CMenuElementUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"MenuElement"))
        return static_cast<CMenuElementUI*>(this);
    return CListContainerElementUI::GetInterface(pstrName);
}

bool CMenuElementUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl)
{
    // Besides testing for overlap, this stores the part to repaint in m_rcPaint.
    if (!::IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem))
        return true;
    if (m_bDrawLine) {
        // A one-pixel line in the middle of the item: top 10 and bottom 16 give a line from 13 to
        // 14. A line colour of 0 means unset and takes the grey.
        RECT line{m_rcItem.left, (m_rcItem.top + m_rcItem.bottom) / 2, m_rcItem.right, (m_rcItem.top + m_rcItem.bottom) / 2 + 1};
        CRenderEngine::DrawColor(hDC, line, m_dwLineColor ? m_dwLineColor : 0xFFBCBFC4);
        return true;
    }
    // The calls go from back to front: list background, the item's hot colour, its own images,
    // text, then child controls. Moving one changes what covers what.
    DrawItemBk(hDC, m_rcItem);
    if (m_dwHotBkColor && IsEnabled() && (m_uButtonState & UISTATE_HOT))
        CRenderEngine::DrawColor(hDC, m_rcItem, m_dwHotBkColor);
    CControlUI::DoPaint(hDC, rcPaint, pStopControl); // own colours and images
    DrawItemText(hDC, m_rcItem);
    return CContainerUI::DoPaint(hDC, rcPaint, pStopControl);
}

void CMenuElementUI::DrawItemText(HDC hDC, const RECT& rcItem)
{
    CDuiString text = GetText();
    if (text.IsEmpty() || !m_pOwner)
        return;
    TListInfoUI* info = m_pOwner->GetListInfo();
    const bool hot = (m_uButtonState & UISTATE_HOT) != 0;
    // Disabled wins over hot, and hot over the item's own colour, with the list's colour as the
    // last resort. A hot item for which neither it nor the list has a hot colour falls through to
    // its normal text colour.
    DWORD color = info->dwTextColor;
    if (!IsEnabled())
        color = info->dwDisabledTextColor;
    else if (hot && (m_dwHotTextColor || info->dwHotTextColor))
        color = m_dwHotTextColor ? m_dwHotTextColor : info->dwHotTextColor;
    else if (m_dwTextColor)
        color = m_dwTextColor;
    RECT rc = DeflateRect(rcItem, info->rcTextPadding);
    // The mark goes into the local copy only, so GetText and the szText sent with a click stay
    // without it.
    if (m_bChecked)
        text = CDuiString(L"\u2713 ") + text;
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, info->nFont, DT_SINGLELINE | DT_VCENTER | (info->uTextStyle & (DT_CENTER | DT_RIGHT)));
}

SIZE CMenuElementUI::EstimateSize(SIZE szAvailable)
{
    // An unset fixed width reports 0 here, so a separator never widens the menu.
    if (m_bDrawLine)
        return SIZE{m_cxyFixed.cx, m_cxyFixed.cy > 0 ? m_cxyFixed.cy : 6};
    TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
    int font = info ? info->nFont : -1;
    SIZE t = CRenderEngine::GetTextSize(m_pManager, GetText(), font, DT_SINGLELINE);
    RECT pad = info ? info->rcTextPadding : RECT{};
    // A 60x16 text with 10 of padding left and right gives 104x24. Fixed sizes below replace each
    // dimension separately.
    SIZE sz{t.cx + pad.left + pad.right + 24, t.cy + pad.top + pad.bottom + 8};
    if (m_cxyFixed.cx > 0)
        sz.cx = m_cxyFixed.cx;
    if (m_cxyFixed.cy > 0)
        sz.cy = m_cxyFixed.cy;
    (void)szAvailable;
    return sz;
}

void CMenuElementUI::DoEvent(TEventUI& event)
{
    if (m_bDrawLine)
        return;
    switch (event.Type) {
    case UIEVENT_BUTTONUP:
        // The click counts on release and only inside the item, so dragging off before letting go
        // cancels it. Button events end here and do not reach the base class.
        if (IsEnabled() && m_pMenuWnd && ::PtInRect(&m_rcItem, event.ptMouse))
            m_pMenuWnd->OnItemClick(this);
        return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
        return;
    case UIEVENT_KEYDOWN:
        if (event.chKey == VK_RETURN && IsEnabled() && m_pMenuWnd) {
            m_pMenuWnd->OnItemClick(this);
            return;
        }
        break;
    default:
        break;
    }
    CListContainerElementUI::DoEvent(event);
}

void CMenuElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"checkitem"))
        m_bCheckItem = ParseBool(pstrValue);
    else if (eq(pstrName, L"checked"))
        SetChecked(ParseBool(pstrValue));
    else if (eq(pstrName, L"linetype"))
        m_bDrawLine = ParseBool(pstrValue);
    else if (eq(pstrName, L"linecolor"))
        m_dwLineColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"textcolor"))
        m_dwTextColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"hottextcolor"))
        m_dwHotTextColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"hotbkcolor"))
        m_dwHotBkColor = ParseColor(pstrValue);
    else
        CListContainerElementUI::SetAttribute(pstrName, pstrValue);
}

// ---- CMenuWnd ----

CMenuWnd::CMenuWnd() = default;

CMenuWnd::~CMenuWnd()
{
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

CControlUI* CMenuWnd::CreateControl(LPCTSTR pstrClass)
{
    if (eq(pstrClass, L"Menu"))
        return new CMenuUI;
    if (eq(pstrClass, L"MenuElement"))
        return new CMenuElementUI;
    return nullptr;
}

void CMenuWnd::Init(CMenuElementUI*, LPCTSTR xml, POINT point, CPaintManagerUI* pMainPaintManager,
                    MenuCheckInfo* pMenuCheckInfo, DWORD dwAlignment)
{
    // These members must be set before Create: GetSkinFile returns m_sXml, and the built control
    // tree is read right afterwards. The check map is kept by pointer, so it must outlive the
    // clicks.
    m_sXml = xml;
    m_BasedPoint = point;
    m_pMainManager = pMainPaintManager;
    m_pCheckInfo = pMenuCheckInfo;
    m_dwAlignment = dwAlignment;
    HWND owner = pMainPaintManager ? pMainPaintManager->GetPaintWindow() : nullptr;
    if (!Create(owner, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST))
        return;
    CControlUI* root = m_pm.GetRoot();
    // The menu may be the skin's root or sit deeper inside it. The interface is called "Menu" but
    // the class "MenuUI", so the two lookups use different names.
    m_pLayout = root ? static_cast<CMenuUI*>(root->GetInterface(L"Menu")) : nullptr;
    if (!m_pLayout && root)
        m_pLayout = static_cast<CMenuUI*>(m_pm.FindSubControlByClass(root, L"MenuUI"));
    if (m_pLayout) {
        for (int i = 0; i < m_pLayout->GetCount(); ++i) {
            auto* item = static_cast<CMenuElementUI*>(m_pLayout->GetItemAt(i)->GetInterface(L"MenuElement"));
            if (!item)
                continue;
            item->SetMenuWnd(this);
            if (m_pCheckInfo) {
                // find adds no entry, so an item missing from the map keeps the checked state its
                // skin gave it.
                auto it = m_pCheckInfo->find(item->GetName());
                if (it != m_pCheckInfo->end())
                    item->SetChecked(it->second);
            }
        }
    }
    ResizeMenu();
}

void CMenuWnd::InitBelow(LPCTSTR xml, CControlUI* pButton, CPaintManagerUI* pMainPaintManager, DWORD dwAlignment)
{
    RECT rc = pButton ? pButton->GetPos() : RECT{};
    HWND owner = pMainPaintManager ? pMainPaintManager->GetPaintWindow() : nullptr;
    // The button's position is in client coordinates of the main window, whereas placement works
    // in screen coordinates.
    POINT topLeft{rc.left, rc.top};
    POINT bottomRight{rc.right, rc.bottom};
    ::ClientToScreen(owner, &topLeft);
    ::ClientToScreen(owner, &bottomRight);
    m_rcButton = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    // Must be set before Init, whose closing ResizeMenu call chooses the placement by this flag.
    m_bBelowButton = true;
    SetPopupAnchor(m_rcButton);
    Init(nullptr, xml, POINT{m_rcButton.left, m_rcButton.bottom}, pMainPaintManager, nullptr,
         (dwAlignment & eMenuAlignment_Right) ? eMenuAlignment_Right : eMenuAlignment_Left);
}

LRESULT CMenuWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam == VK_ESCAPE) {
        ShowWindow(false, false); // its hiding closes the window
        return TRUE;
    }
    return WindowImplBase::ResponseDefaultKeyEvent(wParam);
}

CMenuElementUI* CMenuWnd::FindMenuItem(LPCTSTR name) const
{
    if (!m_pLayout || !name)
        return nullptr;
    for (int i = 0; i < m_pLayout->GetCount(); ++i) {
        CControlUI* c = m_pLayout->GetItemAt(i);
        // The first item with the name decides: if it is not a menu element, the result is null
        // even when a later one matches.
        if (c->GetName() == name)
            return static_cast<CMenuElementUI*>(c->GetInterface(L"MenuElement"));
    }
    return nullptr;
}

void CMenuWnd::ResizeMenu()
{
    if (!GetWidget() || !m_pLayout)
        return;
    SIZE sz = m_pLayout->EstimateSize(SIZE{9999, 9999});
    SIZE init = m_pm.GetInitSize();
    if (sz.cx <= 0)
        sz.cx = init.cx > 0 ? init.cx : 120;
    // Right and Bottom count only without their opposites, so Left together with Right acts as
    // Left. With Right alone, a point at x 500 and a width of 120 put the left edge at 380.
    LONG x = (m_dwAlignment & eMenuAlignment_Right) && !(m_dwAlignment & eMenuAlignment_Left) ? m_BasedPoint.x - sz.cx : m_BasedPoint.x;
    LONG y = (m_dwAlignment & eMenuAlignment_Bottom) && !(m_dwAlignment & eMenuAlignment_Top) ? m_BasedPoint.y - sz.cy : m_BasedPoint.y;
    RECT wa = GetWorkArea();
    if (m_bBelowButton) {
        x = (m_dwAlignment & eMenuAlignment_Right) ? m_rcButton.right - sz.cx : m_rcButton.left;
        y = m_rcButton.bottom;
        // Flips above only if the menu overflows below and fits above. For a button from 700 to
        // 730, a work area from 0 to 760 and a height of 100, the bottom would be 830, so y
        // becomes 600.
        if (y + sz.cy > wa.bottom && m_rcButton.top - sz.cy >= wa.top)
            y = m_rcButton.top - sz.cy;
    }
    // The inner max keeps the upper bound from dropping under the lower one, which std::clamp does
    // not allow. A menu larger than the work area therefore starts at its left or top edge.
    x = std::clamp<LONG>(x, wa.left, std::max<LONG>(wa.left, wa.right - sz.cx));
    y = std::clamp<LONG>(y, wa.top, std::max<LONG>(wa.top, wa.bottom - sz.cy));
    GetWidget()->setGeometry(x, y, std::max<LONG>(1, sz.cx), std::max<LONG>(1, sz.cy));
    m_pm.NeedUpdate();
    ShowWindow(true, true);
}

void CMenuWnd::OnItemClick(CMenuElementUI* pItem)
{
    if (!pItem)
        return;
    auto* cmd = new MenuCmd{};
    copyText(cmd->szName, 256, pItem->GetName());
    copyText(cmd->szUserData, 1024, pItem->GetUserData());
    copyText(cmd->szText, 1024, pItem->GetText());
    bool checked = pItem->GetChecked();
    if (m_pCheckInfo) {
        // With a check map every click toggles the item, adding an entry if there was none, and
        // the message carries the new state. Without a map the current state is sent unchanged.
        checked = !checked;
        (*m_pCheckInfo)[pItem->GetName()] = checked;
        pItem->SetChecked(checked);
    }
    cmd->bChecked = checked ? TRUE : FALSE;
    HWND target = m_pMainManager ? m_pMainManager->GetPaintWindow() : nullptr;
    // The message is handled after this call returns, so the command lives on the heap and belongs
    // to the receiver once posted. If posting fails, the menu stays open.
    if (!plenk::PostMessageOwned(target, WM_MENUCLICK, reinterpret_cast<WPARAM>(cmd), reinterpret_cast<LPARAM>(pItem),
                                 [cmd] { delete cmd; }))
        return;
    ShowWindow(false, false);
    Close();
}

bool CMenuWnd::IsOpen() const
{
    // A hidden window already counts as not open, even before its final message sets m_bClosed.
    return !m_bClosed && m_hWnd && ::IsWindow(m_hWnd) && ::IsWindowVisible(m_hWnd);
}

void CMenuWnd::OnFinalMessage(HWND hWnd)
{
    m_bClosed = true;
    // the object stays with its controls: the owner releases it, and a click's item control
    // stays valid until then
    WindowImplBase::OnFinalMessage(hWnd);
}

LRESULT CMenuWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        Close();
        bHandled = TRUE;
        return 0;
    }
    bHandled = FALSE;
    return 0;
}

// Control notifications are ignored; clicks leave through OnItemClick instead.
void CMenuWnd::Notify(TNotifyUI&) {}
