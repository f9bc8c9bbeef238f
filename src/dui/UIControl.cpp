/*
 * Implements the base control: its stored position, sizes, colours, images and flags, and the
 * default event, search and paint behaviour. Setters store a value and then ask for either a
 * repaint, through Invalidate, or a new layout, through NeedParentUpdate, and both go to the paint
 * manager once one is attached. Layout results come back through SetPos, which fixes the rectangle
 * that painting and hit-testing use. Painting enters at Paint and runs the layers in DoPaint from
 * background to border. Events a control does not handle climb to its parent. Markup reaches the
 * same setters through ApplyAttributeList and SetAttribute.
 */
#include "dui/UIControl.h"

#include <QPainter>
#include <QPainterPath>

#include <cwchar>

#include "dui/UIAttrHelpers.h"
#include "dui/UIManager.h"
#include "dui/UIRender.h"
#include "dui/UIResourceManager.h"

namespace {
using duiattr::eqNoCase;
using duiattr::eq;
} // namespace

CControlUI::CControlUI() = default;

// The manager is told about the control while the pointer is still valid, so a manager must
// outlive the controls attached to it. A control that was never attached skips that step.
CControlUI::~CControlUI()
{
    TreeChanged();
    if (m_pManager)
        m_pManager->ReapObjects(this);
}

CDuiString CControlUI::GetName() const { return m_sName; }

void CControlUI::SetName(LPCTSTR pstrName)
{
    // The name is stored before TreeChanged is called, so whatever reacts to the change already
    // sees the new name.
    m_sName = pstrName;
    TreeChanged();
}

LPCTSTR CControlUI::GetClass() const { return L"ControlUI"; }

// Null is the answer for a name this class does not know, so a caller has to test the result
// before using it.
LPVOID CControlUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"Control"))
        return this;
    return nullptr;
}

UINT CControlUI::GetControlFlags() const { return 0; }

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }

// Attaches the control to a manager and a parent. Both pointers are stored before Init runs, so
// DoInit can rely on them. A control without a parent is attached but not initialised here, and
// nothing guards against a second run: each call with bInit set and a parent given calls Init
// again.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit)
{
    m_pManager = pManager;
    m_pParent = pParent;
    TreeChanged();
    if (bInit && m_pParent)
        Init();
}

CControlUI* CControlUI::GetParent() const { return m_pParent; }

// In resource mode m_sText holds a key, and the shown text is looked up on each call with the
// class name as a second argument. A change in the resources is therefore picked up without
// setting the text again, while GetAttribute still returns the raw key.
CDuiString CControlUI::GetText() const
{
    if (m_bResourceText)
        return CResourceManager::GetInstance()->GetText(m_sText, GetClass());
    return m_sText;
}

void CControlUI::SetText(LPCTSTR pstrText)
{
    // A null pointer compares as empty text, so passing null to a control that has no text ends
    // here without a repaint.
    if (m_sText == (pstrText ? pstrText : L""))
        return;
    m_sText = pstrText;
    Invalidate();
}

void CControlUI::SetResourceText(bool b)
{
    if (m_bResourceText == b)
        return;
    m_bResourceText = b;
    Invalidate();
}

void CControlUI::SetBkColor(DWORD c)
{
    if (m_dwBackColor == c)
        return;
    m_dwBackColor = c;
    Invalidate();
}

void CControlUI::SetBkColor2(DWORD c)
{
    if (m_dwBackColor2 == c)
        return;
    m_dwBackColor2 = c;
    Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR pStrImage)
{
    if (m_sBkImage == (pStrImage ? pStrImage : L""))
        return;
    m_sBkImage = pStrImage;
    Invalidate();
}

void CControlUI::SetForeImage(LPCTSTR pStrImage)
{
    if (m_sForeImage == (pStrImage ? pStrImage : L""))
        return;
    m_sForeImage = pStrImage;
    Invalidate();
}

void CControlUI::SetBorderColor(DWORD c)
{
    m_dwBorderColor = c;
    Invalidate();
}

void CControlUI::SetFocusBorderColor(DWORD c)
{
    m_dwFocusBorderColor = c;
    Invalidate();
}

// One number gives all four sides the same width. Only a repaint is requested, because
// EstimateSize takes no account of the border.
void CControlUI::SetBorderSize(int nSize)
{
    m_rcBorderSize = RECT{nSize, nSize, nSize, nSize};
    Invalidate();
}

void CControlUI::SetBorderSize(RECT rc)
{
    m_rcBorderSize = rc;
    Invalidate();
}

void CControlUI::SetBorderRound(SIZE cxyRound)
{
    m_cxyBorderRound = cxyRound;
    Invalidate();
}

// The image is placed relative to m_rcItem, with m_rcPaint as the part being redrawn. DoPaint sets
// m_rcPaint, so this is meant to be called from within a paint pass.
bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify)
{
    return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, pStrImage, pStrModify);
}

// The first entry whose state bit is set in uState decides, so callers list the states by
// priority. With a list of disabled, pushed, hot and a control both pushed and hot, the pushed
// picture is tried. If it is empty or fails to draw, the normal picture follows and the hot one is
// not tried.
void CControlUI::DrawStateImages(HDC hDC, UINT uState, std::initializer_list<StateImage> images, const CDuiString& normal)
{
    for (const StateImage& si : images) {
        if (!(uState & si.state))
            continue;
        if (!si.image->IsEmpty() && DrawImage(hDC, *si.image))
            return;
        break; // the state with no picture shows the normal one
    }
    if (!normal.IsEmpty())
        DrawImage(hDC, normal);
}

const RECT& CControlUI::GetPos() const { return m_rcItem; }

// Positions are kept in the same coordinates for parent and child, so the parent's corner is
// subtracted. With the parent at 100,50 and this control at 110,60,150,80 the result is
// 10,10,50,30. Without a parent the rectangle is returned unchanged.
RECT CControlUI::GetRelativePos() const
{
    if (!m_pParent)
        return m_rcItem;
    RECT p = m_pParent->GetPos();
    return RECT{m_rcItem.left - p.left, m_rcItem.top - p.top, m_rcItem.right - p.left, m_rcItem.bottom - p.top};
}

RECT CControlUI::GetClientPos() const { return m_rcItem; }

void CControlUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    // An inverted rectangle collapses to zero size at its left or top edge: left 50 and right 30
    // become 50 and 50. Later code can then count on a width and height that are not negative.
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    // A control that moves is drawn again at both places, also in a layout pass.
    if (rc.left != m_rcItem.left || rc.top != m_rcItem.top || rc.right != m_rcItem.right || rc.bottom != m_rcItem.bottom)
        bNeedInvalidate = true;
    // Invalidate works on m_rcItem, so it has to run once before the assignment for the old place
    // and once after it for the new one. Dropping the first call would leave the old picture on
    // screen.
    if (bNeedInvalidate)
        Invalidate();
    m_rcItem = rc;
    // Being placed settles the pending layout request of this control.
    m_bUpdateNeeded = false;
    // a float control keeps the place it was given, relative to its parent
    bool percent = m_piFloatPercent.left != 0 || m_piFloatPercent.top != 0 || m_piFloatPercent.right != 0 || m_piFloatPercent.bottom != 0;
    // Only a float placed by plain coordinates records its position. With an alignment or
    // percentages the place is not given by m_cXY, so it is left alone. For a parent at 100,50 and
    // rc 120,60,180,90 the stored offset is 20,10 and the size 60 by 30. The fields are written
    // directly because the setters would request another layout from inside this one.
    if (m_bFloat && m_pParent && m_uFloatAlign == 0 && !percent) {
        RECT parent = m_pParent->GetPos();
        m_cXY = SIZE{rc.left - parent.left, rc.top - parent.top};
        m_cxyFixed = SIZE{rc.right - rc.left, rc.bottom - rc.top};
    }
    if (bNeedInvalidate)
        Invalidate();
}

// Shifts the rectangle without a layout. Unlike SetPos it leaves the pending update flag and a
// float's stored offset as they were.
void CControlUI::Move(SIZE szOffset, bool bNeedInvalidate)
{
    if (bNeedInvalidate)
        Invalidate();
    OffsetRect(&m_rcItem, szOffset.cx, szOffset.cy);
    if (bNeedInvalidate)
        Invalidate();
}

int CControlUI::GetWidth() const { return m_rcItem.right - m_rcItem.left; }
int CControlUI::GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
int CControlUI::GetX() const { return m_rcItem.left; }
int CControlUI::GetY() const { return m_rcItem.top; }

RECT CControlUI::GetPadding() const { return m_rcPadding; }

// Padding affects where the parent puts this control, so the parent is laid out again, not just
// this control repainted.
void CControlUI::SetPadding(RECT rcPadding)
{
    m_rcPadding = rcPadding;
    NeedParentUpdate();
}

SIZE CControlUI::GetFixedXY() const { return m_cXY; }

void CControlUI::SetFixedXY(SIZE szXY)
{
    m_cXY = szXY;
    NeedParentUpdate();
}

TPercentInfo CControlUI::GetFloatPercent() const { return m_piFloatPercent; }

void CControlUI::SetFloatPercent(TPercentInfo p)
{
    m_piFloatPercent = p;
    NeedParentUpdate();
}

UINT CControlUI::GetFloatAlign() const { return m_uFloatAlign; }

void CControlUI::SetFloatAlign(UINT uAlign)
{
    m_uFloatAlign = uAlign;
    NeedParentUpdate();
}

int CControlUI::GetFixedWidth() const { return m_cxyFixed.cx; }

void CControlUI::SetFixedWidth(int cx)
{
    // Negative sizes are ignored and the earlier value stays, here and in the height, minimum and
    // maximum setters.
    if (cx < 0)
        return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

int CControlUI::GetFixedHeight() const { return m_cxyFixed.cy; }

void CControlUI::SetFixedHeight(int cy)
{
    if (cy < 0)
        return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

int CControlUI::GetMinWidth() const { return m_cxyMin.cx; }
void CControlUI::SetMinWidth(int cx) { if (cx >= 0) { m_cxyMin.cx = cx; NeedParentUpdate(); } }
int CControlUI::GetMaxWidth() const { return m_cxyMax.cx; }
void CControlUI::SetMaxWidth(int cx) { if (cx >= 0) { m_cxyMax.cx = cx; NeedParentUpdate(); } }
int CControlUI::GetMinHeight() const { return m_cxyMin.cy; }
void CControlUI::SetMinHeight(int cy) { if (cy >= 0) { m_cxyMin.cy = cy; NeedParentUpdate(); } }
int CControlUI::GetMaxHeight() const { return m_cxyMax.cy; }
void CControlUI::SetMaxHeight(int cy) { if (cy >= 0) { m_cxyMax.cy = cy; NeedParentUpdate(); } }

CDuiString CControlUI::GetToolTip() const
{
    // A control whose texts are resource keys has its tooltip looked up the same way.
    if (m_bResourceText && !m_sToolTip.IsEmpty())
        return CResourceManager::GetInstance()->GetText(m_sToolTip, GetClass());
    return m_sToolTip;
}
void CControlUI::SetToolTip(LPCTSTR pstrText) { m_sToolTip = pstrText; }
TCHAR CControlUI::GetShortcut() const { return m_chShortcut; }
void CControlUI::SetShortcut(TCHAR ch) { m_chShortcut = ch; }
bool CControlUI::IsContextMenuUsed() const { return m_bMenuUsed; }
void CControlUI::SetContextMenuUsed(bool b) { m_bMenuUsed = b; }
const CDuiString& CControlUI::GetUserData() const { return m_sUserData; }
void CControlUI::SetUserData(LPCTSTR pstrText) { m_sUserData = pstrText; }
UINT_PTR CControlUI::GetTag() const { return m_pTag; }
void CControlUI::SetTag(UINT_PTR pTag) { m_pTag = pTag; }

// Two independent flags must both be on. GetAttribute reports only m_bVisible, so the two can
// differ.
bool CControlUI::IsVisible() const { return m_bVisible && m_bInternVisible; }

void CControlUI::SetVisible(bool bVisible)
{
    if (m_bVisible == bVisible)
        return;
    // The effective visibility is remembered before the change. If m_bInternVisible is off,
    // switching m_bVisible changes nothing on screen, and the comparison at the end then saves a
    // layout.
    bool v = IsVisible();
    // Hidden: its place shows what is under it again.
    if (v)
        Invalidate();
    // The flag changes only after the repaint request above, since Invalidate does nothing for a
    // hidden control.
    m_bVisible = bVisible;
    if (m_bFocused)
        m_bFocused = false;
    // A hidden control must not keep the keyboard focus, so the manager is told to drop it.
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this)
        m_pManager->SetFocus(nullptr);
    if (IsVisible() != v)
        NeedParentUpdate();
}

// Sets the second visibility flag and releases the focus when hiding. It requests neither a
// repaint nor a layout, so that is left to the caller.
void CControlUI::SetInternVisible(bool bVisible)
{
    m_bInternVisible = bVisible;
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this)
        m_pManager->SetFocus(nullptr);
}

bool CControlUI::IsEnabled() const { return m_bEnabled; }

void CControlUI::SetEnabled(bool bEnable)
{
    if (m_bEnabled == bEnable)
        return;
    m_bEnabled = bEnable;
    Invalidate();
}

bool CControlUI::IsMouseEnabled() const { return m_bMouseEnabled; }
void CControlUI::SetMouseEnabled(bool bEnable) { m_bMouseEnabled = bEnable; }
bool CControlUI::IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
void CControlUI::SetKeyboardEnabled(bool bEnable) { m_bKeyboardEnabled = bEnable; }
bool CControlUI::IsFocused() const { return m_bFocused; }

// Only asks the manager. m_bFocused itself is switched on when the UIEVENT_SETFOCUS event arrives
// in DoEvent.
void CControlUI::SetFocus()
{
    if (m_pManager)
        m_pManager->SetFocus(this);
}

bool CControlUI::IsFloat() const { return m_bFloat; }

void CControlUI::SetFloat(bool bFloat)
{
    if (m_bFloat == bFloat)
        return;
    m_bFloat = bFloat;
    NeedParentUpdate();
}

// Each filter in uFlags can rule the control out before Proc is asked, and Proc then decides what
// is returned. With UIFIND_HITTEST, pData must point to a POINT. PtInRect leaves out the right and
// bottom edges, so a control from 0 to 10 is hit at 9 but not at 10, and adjoining controls never
// both claim a point.
CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags)
{
    if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible())
        return nullptr;
    if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled())
        return nullptr;
    if ((uFlags & UIFIND_HITTEST) != 0 &&
        (!m_bMouseEnabled || !::PtInRect(&m_rcItem, *static_cast<POINT*>(pData))))
        return nullptr;
    return Proc(this, pData);
}

void CControlUI::Invalidate()
{
    // Hidden or unattached controls have nothing on screen to redraw, so setters may call this at
    // any time, even before SetManager.
    if (!IsVisible() || !m_pManager)
        return;
    m_pManager->Invalidate(m_rcItem);
}

bool CControlUI::IsUpdateNeeded() const { return m_bUpdateNeeded; }

// Requests a layout starting at this control, whereas NeedParentUpdate marks the parent. A hidden
// control ignores the request.
void CControlUI::NeedUpdate()
{
    if (!IsVisible())
        return;
    m_bUpdateNeeded = true;
    Invalidate();
    if (m_pManager)
        m_pManager->NeedLayout();
}

void CControlUI::NeedParentUpdate()
{
    // Its own place is drawn again now; the layout draws again whatever it moves (at its old
    // and its new place), so the rest of the parent stays as it is.
    Invalidate();
    if (m_pParent) {
        // The mark goes on the parent because it is the one that places this control. A control
        // without a parent marks itself instead.
        if (m_pParent->IsVisible())
            m_pParent->m_bUpdateNeeded = true;
    } else if (IsVisible()) {
        m_bUpdateNeeded = true;
    }
    // The manager is asked for a layout even when the control is hidden; otherwise hiding it would
    // leave its space unclaimed, since Invalidate has no effect by then.
    if (m_pManager)
        m_pManager->NeedLayout();
}

void CControlUI::Init()
{
    DoInit();
}

void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI& event)
{
    DoEvent(event);
}

// Focus, timer and cursor events end here, as does a context menu request if the control uses
// menus. Everything else is passed to the parent, and so on up to the root, where an event nobody
// handled is dropped. A subclass that overrides this must call it for events it does not consume,
// or the chain breaks.
void CControlUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_SETCURSOR)
        return;
    if (event.Type == UIEVENT_SETFOCUS) {
        m_bFocused = true;
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = false;
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_TIMER) {
        if (m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
        return;
    }
    // Without the menu flag the request climbs on, so a parent that has it can offer its menu for
    // the children inside it.
    if (event.Type == UIEVENT_CONTEXTMENU && IsContextMenuUsed()) {
        if (m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
        return;
    }
    if (m_pParent)
        m_pParent->DoEvent(event);
}

// Returns stored values as text: resource keys stay untranslated, the position is relative to the
// parent, and the visible and enabled values are this control's own flags. A name not listed gives
// an empty string.
CDuiString CControlUI::GetAttribute(LPCTSTR pstrName)
{
    if (eqNoCase(pstrName, L"name"))
        return m_sName;
    if (eqNoCase(pstrName, L"text"))
        return m_sText;
    if (eqNoCase(pstrName, L"tooltip"))
        return m_sToolTip;
    if (eqNoCase(pstrName, L"userdata"))
        return m_sUserData;
    if (eqNoCase(pstrName, L"bkimage"))
        return m_sBkImage;
    if (eqNoCase(pstrName, L"pos"))
        return CDuiRect(GetRelativePos()).ToString();
    if (eqNoCase(pstrName, L"visible"))
        return m_bVisible ? L"true" : L"false";
    if (eqNoCase(pstrName, L"enabled"))
        return m_bEnabled ? L"true" : L"false";
    return CDuiString();
}

// Maps a markup name to its setter, so the checks, repaints and layout requests of the setters
// apply here too. An unknown name is ignored without a report.
void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"pos")) {
        RECT rc = ParseRect(pstrValue);
        // A negative left or top makes the opposite edge the anchor. Left 10 and right 110 give x
        // 10 and width 100, while left -100 and right -10 give x -10 and width 90.
        SIZE szXY = {rc.left >= 0 ? rc.left : rc.right, rc.top >= 0 ? rc.top : rc.bottom};
        SetFixedXY(szXY);
        SetFixedWidth(rc.right - rc.left);
        SetFixedHeight(rc.bottom - rc.top);
    } else if (eq(pstrName, L"float")) {
        CDuiString v(pstrValue);
        // The comma tells the two forms apart: without one the value is a plain boolean.
        if (v.Find(L',') < 0) {
            SetFloat(ParseBool(pstrValue));
        } else {
            // "0.5,0,0.5,0": float with percentages
            TPercentInfo p;
            // Numbers missing from the text keep the zero set here, so "0.5,0" gives 0.5 for the
            // left and 0 for the other three.
            double d[4] = {0, 0, 0, 0};
            std::swscanf(pstrValue, L"%lf,%lf,%lf,%lf", &d[0], &d[1], &d[2], &d[3]);
            p.left = d[0]; p.top = d[1]; p.right = d[2]; p.bottom = d[3];
            SetFloatPercent(p);
            SetFloat(true);
        }
    } else if (eq(pstrName, L"floatalign")) {
        UINT align = 0;
        CDuiString v(pstrValue);
        if (v.Find(L"left") >= 0) align |= DT_LEFT;
        if (v.Find(L"center") >= 0) align |= DT_CENTER;
        if (v.Find(L"right") >= 0) align |= DT_RIGHT;
        if (v.Find(L"top") >= 0) align |= DT_TOP;
        if (v.Find(L"vcenter") >= 0) align |= DT_VCENTER;
        if (v.Find(L"bottom") >= 0) align |= DT_BOTTOM;
        SetFloatAlign(align);
    } else if (eq(pstrName, L"padding")) {
        SetPadding(ParseRect(pstrValue));
    } else if (eq(pstrName, L"bkcolor") || eq(pstrName, L"bkcolor1")) {
        SetBkColor(ParseColor(pstrValue));
    } else if (eq(pstrName, L"bkcolor2")) {
        SetBkColor2(ParseColor(pstrValue));
    } else if (eq(pstrName, L"bordercolor")) {
        SetBorderColor(ParseColor(pstrValue));
    } else if (eq(pstrName, L"focusbordercolor")) {
        SetFocusBorderColor(ParseColor(pstrValue));
    } else if (eq(pstrName, L"bordersize")) {
        CDuiString v(pstrValue);
        // "1" sets all four sides, while "0,0,0,1" gives a line along the bottom only.
        if (v.Find(L',') < 0)
            SetBorderSize(ParseInt(pstrValue));
        else
            SetBorderSize(ParseRect(pstrValue));
    } else if (eq(pstrName, L"borderround")) {
        SetBorderRound(ParseSize(pstrValue));
    } else if (eq(pstrName, L"bkimage")) {
        SetBkImage(pstrValue);
    } else if (eq(pstrName, L"foreimage")) {
        SetForeImage(pstrValue);
    } else if (eq(pstrName, L"width")) {
        SetFixedWidth(ParseInt(pstrValue));
    } else if (eq(pstrName, L"height")) {
        SetFixedHeight(ParseInt(pstrValue));
    } else if (eq(pstrName, L"minwidth")) {
        SetMinWidth(ParseInt(pstrValue));
    } else if (eq(pstrName, L"minheight")) {
        SetMinHeight(ParseInt(pstrValue));
    } else if (eq(pstrName, L"maxwidth")) {
        SetMaxWidth(ParseInt(pstrValue));
    } else if (eq(pstrName, L"maxheight")) {
        SetMaxHeight(ParseInt(pstrValue));
    } else if (eq(pstrName, L"name")) {
        SetName(pstrValue);
    } else if (eq(pstrName, L"text")) {
        SetText(pstrValue);
    } else if (eq(pstrName, L"resourcetext")) {
        SetResourceText(ParseBool(pstrValue));
    } else if (eq(pstrName, L"tooltip")) {
        SetToolTip(pstrValue);
    } else if (eq(pstrName, L"userdata")) {
        SetUserData(pstrValue);
    } else if (eq(pstrName, L"tag")) {
        SetTag(static_cast<UINT_PTR>(ParseInt(pstrValue)));
    } else if (eq(pstrName, L"enabled")) {
        SetEnabled(ParseBool(pstrValue));
    } else if (eq(pstrName, L"mouse")) {
        SetMouseEnabled(ParseBool(pstrValue));
    } else if (eq(pstrName, L"keyboard")) {
        SetKeyboardEnabled(ParseBool(pstrValue));
    } else if (eq(pstrName, L"visible")) {
        SetVisible(ParseBool(pstrValue));
    } else if (eq(pstrName, L"float")) {
        SetFloat(ParseBool(pstrValue));
    } else if (eq(pstrName, L"shortcut")) {
        SetShortcut(pstrValue ? pstrValue[0] : 0);
    } else if (eq(pstrName, L"menu")) {
        SetContextMenuUsed(ParseBool(pstrValue));
    } else if (eq(pstrName, L"font")) {
        SetFont(ParseInt(pstrValue));
    }
}

// Applies a list such as width="80" name='ok' from left to right. Parsing stops at the first
// malformed entry, and the attributes before it stay applied. The control itself is returned, for
// a null list too.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList)
{
    if (!pstrList)
        return this;
    const wchar_t* p = pstrList;
    while (*p) {
        while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
        if (!*p)
            break;
        CDuiString name;
        while (*p && *p != L'=' && *p != L' ') name += *p++;
        while (*p == L' ') ++p;
        if (*p != L'=')
            break;
        ++p;
        while (*p == L' ') ++p;
        // Either quote character may open a value, and the same one must close it, so the other
        // kind can appear inside unescaped.
        wchar_t quote = *p;
        if (quote != L'"' && quote != L'\'')
            break;
        ++p;
        CDuiString value;
        while (*p && *p != quote) {
            // a backslash-escaped quote inside the value
            if (*p == L'\\' && p[1] == quote) {
                // Only a backslash directly before the closing kind of quote is dropped. Any other
                // backslash is copied as it stands, so paths survive.
                value += quote;
                p += 2;
                continue;
            }
            value += *p++;
        }
        // The text ended before the closing quote, so the incomplete value is not applied.
        if (*p != quote)
            break;
        ++p;
        SetAttribute(name, value);
    }
    return this;
}

// The available size is ignored here: a plain control wants its fixed size. Classes that size
// themselves to their content override this.
SIZE CControlUI::EstimateSize(SIZE)
{
    return m_cxyFixed;
}

// False tells the caller that the stop control was reached and painting should end. The test comes
// before DoPaint, so the stop control itself is not drawn.
bool CControlUI::Paint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl)
{
    if (pStopControl == this)
        return false;
    return DoPaint(hDC, rcPaint, pStopControl);
}

bool CControlUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI*)
{
    // The overlap is kept in m_rcPaint for the layer methods below. No overlap still returns true,
    // because painting has to go on with the other controls.
    if (!::IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem))
        return true;
    hDC->save();
    hDC->setClipRect(QRect(m_rcPaint.left, m_rcPaint.top, m_rcPaint.right - m_rcPaint.left, m_rcPaint.bottom - m_rcPaint.top), Qt::IntersectClip);
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
        QPainterPath path;
        // The round size is a full corner diameter and Qt takes radii, so a value of 8 gives
        // corners of radius 4. Intersecting keeps the rectangular clip set above in force.
        path.addRoundedRect(QRectF(m_rcItem.left, m_rcItem.top, m_rcItem.right - m_rcItem.left, m_rcItem.bottom - m_rcItem.top),
                            m_cxyBorderRound.cx / 2.0, m_cxyBorderRound.cy / 2.0);
        hDC->setClipPath(path, Qt::IntersectClip);
    }
    // The order is the stacking order: each layer covers the ones before it, so text ends up above
    // the images.
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintForeColor(hDC);
    PaintForeImage(hDC);
    PaintText(hDC);
    // The border is painted after the clip is undone, so the rounded clip path does not cut into
    // its outline.
    hDC->restore();
    PaintBorder(hDC);
    return true;
}

void CControlUI::PaintBkColor(HDC hDC)
{
    if (m_dwBackColor == 0)
        return;
    // The gradient spans the whole control, because stretching it over just the repainted part
    // would shift its shades on a partial redraw. A solid colour looks the same everywhere, so
    // filling m_rcPaint is enough.
    if (m_dwBackColor2 != 0)
        CRenderEngine::DrawGradient(hDC, m_rcItem, m_dwBackColor, m_dwBackColor2, true);
    else
        CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwBackColor);
}

void CControlUI::PaintBkImage(HDC hDC)
{
    if (m_sBkImage.IsEmpty())
        return;
    DrawImage(hDC, m_sBkImage);
}

void CControlUI::PaintStatusImage(HDC) {}

void CControlUI::PaintForeColor(HDC hDC)
{
    if (m_dwForeColor != 0)
        CRenderEngine::DrawColor(hDC, m_rcItem, m_dwForeColor);
}

void CControlUI::PaintForeImage(HDC hDC)
{
    if (!m_sForeImage.IsEmpty())
        DrawImage(hDC, m_sForeImage);
}

void CControlUI::PaintText(HDC) {}

void CControlUI::PaintBorder(HDC hDC)
{
    // The focus colour replaces the normal one only if it is set; a zero colour means none, so a
    // focused control without one keeps its usual border.
    DWORD color = (m_bFocused && m_dwFocusBorderColor != 0) ? m_dwFocusBorderColor : m_dwBorderColor;
    if (color == 0)
        return;
    const RECT& b = m_rcBorderSize;
    if (b.left <= 0 && b.top <= 0 && b.right <= 0 && b.bottom <= 0)
        return;
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
        // A rounded outline has a single thickness, taken from the left side; the other three
        // widths are not used.
        CRenderEngine::DrawRoundRect(hDC, m_rcItem, b.left, m_cxyBorderRound.cx, m_cxyBorderRound.cy, color);
        return;
    }
    if (b.left == b.top && b.left == b.right && b.left == b.bottom) {
        CRenderEngine::DrawRect(hDC, m_rcItem, b.left, color);
        return;
    }
    // Unequal sides are drawn as separate filled bars lying inside the control. With a bottom
    // width of 1 and the bottom edge at 40, the bar covers 39 to 40.
    const RECT& r = m_rcItem;
    if (b.left > 0) CRenderEngine::DrawColor(hDC, RECT{r.left, r.top, r.left + b.left, r.bottom}, color);
    if (b.top > 0) CRenderEngine::DrawColor(hDC, RECT{r.left, r.top, r.right, r.top + b.top}, color);
    if (b.right > 0) CRenderEngine::DrawColor(hDC, RECT{r.right - b.right, r.top, r.right, r.bottom}, color);
    if (b.bottom > 0) CRenderEngine::DrawColor(hDC, RECT{r.left, r.bottom - b.bottom, r.right, r.bottom}, color);
}

void CControlUI::DoPostPaint(HDC, const RECT&) {}

// A different font can change the size a text needs, so this asks for a layout and not only a
// repaint.
void CControlUI::SetFont(int index)
{
    m_iFont = index;
    NeedParentUpdate();
}
