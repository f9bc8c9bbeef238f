/*
 * Implements the skin controls of a window drawn by a shared paint manager: text labels, buttons,
 * options, progress and slider bars, a text edit, an animated image and a colour picker. Name and
 * value strings from the skin reach a control through SetAttribute, which handles its own names
 * and passes the rest to its base class. Events arrive through DoEvent, change state bits or
 * values and ask for a repaint, and user actions are reported with SendNotify on the manager. The
 * paint methods then choose colours and images from those bits. Much work depends on m_pManager,
 * so controls can be configured before they have one, and some of their actions wait until they
 * do.
 */
#include "dui/UICommonControls.h"

#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QWidget>

#include <algorithm>
#include <cwchar>

#include "dui/UIAttrHelpers.h"
#include "dui/UIManager.h"
#include "dui/UIRender.h"
#include "platform/win/Files.h"
#include "platform/win/Utf.h"

namespace {
using duiattr::eq;

// The tests are substring searches run in a fixed order, so if several words occur the last match
// wins: "left,right" ends as DT_RIGHT. DT_LEFT is zero in the Windows headers, so it is the
// clearing of the other two bits that makes text left aligned. A value with none of the words
// returns the style unchanged.
UINT parseAlign(LPCTSTR value, UINT style)
{
    CDuiString v(value);
    if (v.Find(L"left") >= 0) { style &= ~(DT_CENTER | DT_RIGHT); style |= DT_LEFT; }
    if (v.Find(L"center") >= 0) { style &= ~(DT_LEFT | DT_RIGHT); style |= DT_CENTER; }
    if (v.Find(L"right") >= 0) { style &= ~(DT_LEFT | DT_CENTER); style |= DT_RIGHT; }
    return style;
}

// Works like parseAlign for the vertical bits. DT_TOP is zero too, so clearing DT_BOTTOM and
// DT_VCENTER is what selects it. A bare "center" matches nothing here and leaves the style alone.
UINT parseVAlign(LPCTSTR value, UINT style)
{
    CDuiString v(value);
    if (v.Find(L"top") >= 0) { style &= ~(DT_BOTTOM | DT_VCENTER); style |= DT_TOP; }
    if (v.Find(L"vcenter") >= 0) { style &= ~(DT_TOP | DT_BOTTOM); style |= DT_VCENTER; }
    if (v.Find(L"bottom") >= 0) { style &= ~(DT_TOP | DT_VCENTER); style |= DT_BOTTOM; }
    return style;
}
} // namespace

// ---- CLabelUI ----

LPCTSTR CLabelUI::GetClass() const { return L"LabelUI"; }

// Each class answers to its own name and hands other names to its base, so a derived control can
// be fetched under the name of an ancestor as well. The cast to the exact class before the
// conversion to LPVOID matters, because the caller has to cast the untyped pointer back to that
// same class.
LPVOID CLabelUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"Label"))
        return static_cast<CLabelUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT uStyle) { m_uTextStyle = uStyle; Invalidate(); }
void CLabelUI::SetTextColor(DWORD c) { m_dwTextColor = c; Invalidate(); }
void CLabelUI::SetDisabledTextColor(DWORD c) { m_dwDisabledTextColor = c; Invalidate(); }
void CLabelUI::SetTextPadding(RECT rc) { m_rcTextPadding = rc; Invalidate(); }

// Keeps the last measurement and repeats it while text and font are the same. The font is compared
// by value, so a different font behind the same m_iFont is measured again. There is room for one
// entry, and measuring another string replaces it. Without a manager there is no font, and the
// size is zero.
SIZE CLabelUI::MeasureText(const CDuiString& text)
{
    if (!m_pManager)
        return SIZE{};
    const QFont& font = m_pManager->GetQFont(m_iFont);
    if (!m_measured.valid || m_measured.text != text.str() || !(m_measured.font == font)) {
        m_measured.size = CRenderEngine::GetTextSize(m_pManager, text, m_iFont, m_uTextStyle);
        m_measured.text = text.str();
        m_measured.font = font;
        m_measured.valid = true;
    }
    return m_measured.size;
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable)
{
    if (m_bAutoCalcWidth) {
        SIZE t = MeasureText(GetText());
        return SIZE{t.cx + m_rcTextPadding.left + m_rcTextPadding.right,
                    m_cxyFixed.cy ? m_cxyFixed.cy : t.cy + m_rcTextPadding.top + m_rcTextPadding.bottom};
    }
    // The letter "A" stands in for the real text, so the height does not depend on the content and
    // an empty label still takes up a line.
    if (m_cxyFixed.cy == 0 && m_pManager) {
        // height of one text line
        SIZE t = MeasureText(L"A");
        return SIZE{m_cxyFixed.cx, t.cy + 4 + m_rcTextPadding.top + m_rcTextPadding.bottom};
    }
    (void)szAvailable;
    return m_cxyFixed;
}

void CLabelUI::DoEvent(TEventUI& event)
{
    // Focus events end here: the flag is set without a repaint, and the base class does not get
    // the event. CButtonUI handles both events itself because its look depends on focus.
    if (event.Type == UIEVENT_SETFOCUS) {
        m_bFocused = true;
        return;
    }
    if (event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = false;
        return;
    }
    CControlUI::DoEvent(event);
}

// The style attributes change single bits of the current m_uTextStyle, so they add up in the order
// they are applied. DT_WORDBREAK and DT_SINGLELINE are swapped for each other, as a single line
// cannot wrap. "showhtml" is accepted without changing the style, and "multiline" acts only when
// true; switching wrapping off again takes "wordbreak" with a false value.
void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"align"))
        SetTextStyle(parseAlign(pstrValue, m_uTextStyle));
    else if (eq(pstrName, L"valign"))
        SetTextStyle(parseVAlign(pstrValue, m_uTextStyle));
    else if (eq(pstrName, L"endellipsis"))
        SetTextStyle(ParseBool(pstrValue) ? (m_uTextStyle | DT_END_ELLIPSIS) : (m_uTextStyle & ~DT_END_ELLIPSIS));
    else if (eq(pstrName, L"wordbreak"))
        SetTextStyle(ParseBool(pstrValue) ? ((m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK) : ((m_uTextStyle & ~DT_WORDBREAK) | DT_SINGLELINE));
    else if (eq(pstrName, L"noprefix"))
        SetTextStyle(ParseBool(pstrValue) ? (m_uTextStyle | DT_NOPREFIX) : (m_uTextStyle & ~DT_NOPREFIX));
    else if (eq(pstrName, L"textcolor"))
        SetTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"disabledtextcolor"))
        SetDisabledTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"textpadding"))
        SetTextPadding(ParseRect(pstrValue));
    else if (eq(pstrName, L"autocalcwidth"))
        SetAutoCalcWidth(ParseBool(pstrValue));
    else if (eq(pstrName, L"showhtml") || eq(pstrName, L"multiline"))
        SetTextStyle(ParseBool(pstrValue) && eq(pstrName, L"multiline") ? ((m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK) : m_uTextStyle);
    else
        CControlUI::SetAttribute(pstrName, pstrValue);
}

// A colour of 0 means "not set": the manager's default is used, and the constant only when there
// is no manager. Fully transparent black can therefore not be asked for as a text colour.
void CLabelUI::PaintText(HDC hDC)
{
    DWORD textColor = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
    DWORD disabledColor = m_dwDisabledTextColor ? m_dwDisabledTextColor : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
    CDuiString text = GetText();
    if (text.IsEmpty())
        return;
    RECT rc = DeflateRect(m_rcItem, m_rcTextPadding);
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, IsEnabled() ? textColor : disabledColor, m_iFont, m_uTextStyle);
}

// Replaces the label's style as a whole instead of adding to it, so no other style bit is left
// beside the word wrap.
CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK; }
LPCTSTR CTextUI::GetClass() const { return L"TextUI"; }

LPVOID CTextUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"Text"))
        return static_cast<CTextUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

// ---- CButtonUI ----

CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CButtonUI::GetClass() const { return L"ButtonUI"; }

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"Button"))
        return static_cast<CButtonUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

// The two flags are independent: the tab stop follows the keyboard setting, the cursor flag
// follows the enabled state.
UINT CButtonUI::GetControlFlags() const { return (IsKeyboardEnabled() ? UINT(UIFLAG_TABSTOP) : 0u) | (IsEnabled() ? UINT(UIFLAG_SETCURSOR) : 0u); }

// The base class decides whether activation is allowed; if it refuses, no click is sent. The
// keyboard path and the mouse release in DoEvent both come through here, so an override such as
// the one in COptionUI covers both.
bool CButtonUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
    return true;
}

// Clearing the state also drops UISTATE_CAPTURED. A button disabled while held down therefore does
// not fire when the mouse is released.
void CButtonUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event)
{
    // A control that is closed to the mouse passes mouse events to its parent, as if it were not
    // there. The comparison leaves out the two boundary values themselves, which only mark the
    // range.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        return;
    case UIEVENT_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        return;
    case UIEVENT_KEYDOWN:
        // Space and Enter act on key down. Other keys leave the switch and go on to the label's
        // handler.
        if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
            Activate();
            return;
        }
        break;
    // A double click counts as another press, so the second of two quick clicks is not lost.
    // CAPTURED remembers that the press began on this button, PUSHED that it should look pressed
    // now.
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (::PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        // While captured, leaving the button clears PUSHED but keeps CAPTURED. Dragging back in
        // presses it again, and letting go outside cancels the click.
        if (m_uButtonState & UISTATE_CAPTURED) {
            if (::PtInRect(&m_rcItem, event.ptMouse))
                m_uButtonState |= UISTATE_PUSHED;
            else
                m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_CAPTURED) {
            // Both bits are cleared before Activate runs, so whatever the click sets off finds the
            // button already released. The release counts as a click only inside the rectangle.
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            if (::PtInRect(&m_rcItem, event.ptMouse))
                Activate();
        }
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        // The enter and leave notifications go out for a disabled button too; only the hot look
        // depends on being enabled.
        if (m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_MOUSEENTER);
        return;
    case UIEVENT_MOUSELEAVE:
        if (IsEnabled()) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        if (m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_MOUSELEAVE);
        return;
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"normalimage")) SetNormalImage(pstrValue);
    else if (eq(pstrName, L"hotimage")) SetHotImage(pstrValue);
    else if (eq(pstrName, L"pushedimage")) SetPushedImage(pstrValue);
    else if (eq(pstrName, L"focusedimage")) SetFocusedImage(pstrValue);
    else if (eq(pstrName, L"disabledimage")) SetDisabledImage(pstrValue);
    else if (eq(pstrName, L"hotforeimage")) SetHotForeImage(pstrValue);
    else if (eq(pstrName, L"pushedforeimage")) m_sPushedForeImage = pstrValue;
    else if (eq(pstrName, L"hotbkcolor")) SetHotBkColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"pushedbkcolor")) SetPushedBkColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"hottextcolor")) SetHotTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"pushedtextcolor")) SetPushedTextColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"focusedtextcolor")) SetFocusedTextColor(ParseColor(pstrValue));
    else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CButtonUI::PaintText(HDC hDC)
{
    // The focus and disabled bits are brought up to date from the control's real state at paint
    // time. This stands before the return for empty text so that buttons without a caption get it
    // as well.
    if (IsFocused())
        m_uButtonState |= UISTATE_FOCUSED;
    else
        m_uButtonState &= ~UISTATE_FOCUSED;
    if (!IsEnabled())
        m_uButtonState |= UISTATE_DISABLED;
    else
        m_uButtonState &= ~UISTATE_DISABLED;
    CDuiString text = GetText();
    if (text.IsEmpty())
        return;
    DWORD color = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
    // The first state that is active and has a colour wins, in the order pushed, hot, focused. A
    // button that is pushed and hot but has only a hot colour is drawn in the hot colour. Being
    // disabled overrides all of them afterwards.
    if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor)
        color = m_dwPushedTextColor;
    else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor)
        color = m_dwHotTextColor;
    else if ((m_uButtonState & UISTATE_FOCUSED) && m_dwFocusedTextColor)
        color = m_dwFocusedTextColor;
    if (!IsEnabled())
        color = m_dwDisabledTextColor ? m_dwDisabledTextColor : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
    RECT rc = DeflateRect(m_rcItem, m_rcTextPadding);
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, m_iFont, m_uTextStyle);
}

// Pushed comes before hot, and a state whose colour is 0 is passed over. If neither applies, the
// plain background colour of the base class is painted.
void CButtonUI::PaintBkColor(HDC hDC)
{
    if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedBkColor) {
        CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwPushedBkColor);
        return;
    }
    if ((m_uButtonState & UISTATE_HOT) && m_dwHotBkColor) {
        CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwHotBkColor);
        return;
    }
    CControlUI::PaintBkColor(hDC);
}

// Exactly one state branch is taken, with disabled first, then pushed, hot and focused. If its
// image is missing or DrawImage reports failure, control reaches the normal image at the end. A
// pushed button without a pushed image thus shows the normal image and not the hot one.
void CButtonUI::PaintStatusImage(HDC hDC)
{
    if (!IsEnabled()) {
        if (!m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage))
            return;
    } else if (m_uButtonState & UISTATE_PUSHED) {
        if (!m_sPushedImage.IsEmpty() && DrawImage(hDC, m_sPushedImage)) {
            // The foreground image is an addition to the pushed image, so it is drawn after it and
            // only when that one succeeded.
            if (!m_sPushedForeImage.IsEmpty())
                DrawImage(hDC, m_sPushedForeImage);
            return;
        }
    } else if (m_uButtonState & UISTATE_HOT) {
        if (!m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) {
            if (!m_sHotForeImage.IsEmpty())
                DrawImage(hDC, m_sHotForeImage);
            return;
        }
        // A hot foreground image can also be used without a hot background. The normal image is
        // then painted first, so the foreground has something beneath it, and the return keeps the
        // normal image from covering it again.
        if (!m_sHotForeImage.IsEmpty()) {
            if (!m_sNormalImage.IsEmpty())
                DrawImage(hDC, m_sNormalImage);
            DrawImage(hDC, m_sHotForeImage);
            return;
        }
    } else if (m_uButtonState & UISTATE_FOCUSED) {
        if (!m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage))
            return;
    }
    if (!m_sNormalImage.IsEmpty())
        DrawImage(hDC, m_sNormalImage);
}

// ---- COptionUI ----

COptionUI::~COptionUI()
{
    // The manager's group list holds plain pointers to its options. Selected on another member
    // walks that list, so a destroyed option must not stay in it.
    if (!m_sGroupName.IsEmpty() && m_pManager)
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPCTSTR COptionUI::GetClass() const { return L"OptionUI"; }

LPVOID COptionUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"Option"))
        return static_cast<COptionUI*>(this);
    return CButtonUI::GetInterface(pstrName);
}

// The option leaves its group in the old manager before the base call, because m_pManager is the
// way to reach that group and is expected to change there. Joining the group comes after the base
// call, so it goes to the manager then in force, and only when bInit is set.
void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit)
{
    if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty())
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    CControlUI::SetManager(pManager, pParent, bInit);
    if (bInit && !m_sGroupName.IsEmpty() && m_pManager)
        m_pManager->AddOptionGroup(m_sGroupName, this);
}

// The old group is left while m_sGroupName still holds its name; after the assignment it could no
// longer be found. Without a manager the name is just stored, and SetManager registers it later.
void COptionUI::SetGroup(LPCTSTR pStrGroupName)
{
    CDuiString name(pStrGroupName);
    if (name == m_sGroupName)
        return;
    if (!m_sGroupName.IsEmpty() && m_pManager)
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = name;
    if (!m_sGroupName.IsEmpty() && m_pManager)
        m_pManager->AddOptionGroup(m_sGroupName, this);
    Selected(m_bSelected, false);
}

// Selecting a grouped option clears the others, and only the newly selected one is reported. If A
// is selected and B is chosen, B sets its flag, calls Selected(false) on A, which clears its bit
// and repaints silently, and then B sends one notification. An ungrouped option reports changes
// both ways. Without a manager only the flag and the state bit change.
void COptionUI::Selected(bool bSelected, bool bTriggerEvent)
{
    // Setting the same value again does nothing, which also makes the walk over the group cheap:
    // members that are already clear return here at once.
    if (m_bSelected == bSelected)
        return;
    m_bSelected = bSelected;
    if (m_bSelected)
        m_uButtonState |= UISTATE_SELECTED;
    else
        m_uButtonState &= ~UISTATE_SELECTED;
    if (m_pManager) {
        if (!m_sGroupName.IsEmpty()) {
            if (m_bSelected) {
                CStdPtrArray* group = m_pManager->GetOptionGroup(m_sGroupName);
                for (int i = 0; group && i < group->GetSize(); ++i) {
                    auto* other = static_cast<COptionUI*>(group->GetAt(i));
                    if (other != this)
                        other->Selected(false, bTriggerEvent);
                }
                if (bTriggerEvent)
                    m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
            }
        } else if (bTriggerEvent) {
            m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
        }
    }
    Invalidate();
}

// The click notification of the button is sent before the selection changes. In a group a click
// can only select, so clicking the selected option changes nothing; without a group each click
// toggles.
bool COptionUI::Activate()
{
    if (!CButtonUI::Activate())
        return false;
    if (!m_sGroupName.IsEmpty())
        Selected(true);
    else
        Selected(!m_bSelected);
    return true;
}

// Calls CControlUI directly, since the button's version would wipe every bit. The hot, pushed and
// captured bits go, while the selected bit is rebuilt from m_bSelected.
void COptionUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled())
        m_uButtonState = m_bSelected ? UINT(UISTATE_SELECTED) : 0u;
}

// Asking for the colour also stores it: the first call on an unset colour writes the default into
// the field, and later calls return that value even if the manager's default has changed since.
DWORD COptionUI::GetSelectedTextColor()
{
    if (m_dwSelectedTextColor == 0)
        m_dwSelectedTextColor = m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000;
    return m_dwSelectedTextColor;
}

SIZE COptionUI::EstimateSize(SIZE szAvailable)
{
    return CButtonUI::EstimateSize(szAvailable);
}

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"group")) SetGroup(pstrValue);
    else if (eq(pstrName, L"selected")) Selected(ParseBool(pstrValue), false);
    else if (eq(pstrName, L"selectedimage")) SetSelectedImage(pstrValue);
    else if (eq(pstrName, L"selectedhotimage")) SetSelectedHotImage(pstrValue);
    else if (eq(pstrName, L"selectedpushedimage")) SetSelectedPushedImage(pstrValue);
    else if (eq(pstrName, L"selectedforeimage")) m_sSelectedForeImage = pstrValue;
    else if (eq(pstrName, L"selectedbkcolor")) SetSelectedBkColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"selectedtextcolor")) SetSelectedTextColor(ParseColor(pstrValue));
    else CButtonUI::SetAttribute(pstrName, pstrValue);
}

// The selected background goes before the hot and pushed ones, so with that colour set a selected
// option looks the same under the mouse.
void COptionUI::PaintBkColor(HDC hDC)
{
    if (IsSelected() && m_dwSelectedBkColor) {
        CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwSelectedBkColor);
        return;
    }
    CButtonUI::PaintBkColor(hDC);
}

// A selected option tries its pushed, hot and plain selected image in turn, each only if the one
// before was not applicable or failed to draw. If none is drawn, the ordinary button images serve
// instead. The jumps skip those images, which would otherwise cover the selected one, and the
// selected foreground is laid on top in either case.
void COptionUI::PaintStatusImage(HDC hDC)
{
    if (IsSelected()) {
        if ((m_uButtonState & UISTATE_PUSHED) && !m_sSelectedPushedImage.IsEmpty() && DrawImage(hDC, m_sSelectedPushedImage))
            goto fore;
        if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty() && DrawImage(hDC, m_sSelectedHotImage))
            goto fore;
        if (!m_sSelectedImage.IsEmpty() && DrawImage(hDC, m_sSelectedImage))
            goto fore;
    }
    CButtonUI::PaintStatusImage(hDC);
fore:
    if (IsSelected() && !m_sSelectedForeImage.IsEmpty())
        DrawImage(hDC, m_sSelectedForeImage);
}

// A selected option has one text colour whatever the mouse does; the hot, pushed and focused
// colours apply only to the unselected state. The fallback runs from the selected colour to the
// normal one and then to the default.
void COptionUI::PaintText(HDC hDC)
{
    if (!IsSelected()) {
        CButtonUI::PaintText(hDC);
        return;
    }
    CDuiString text = GetText();
    if (text.IsEmpty())
        return;
    DWORD color = m_dwSelectedTextColor ? m_dwSelectedTextColor : (m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000));
    if (!IsEnabled())
        color = m_dwDisabledTextColor ? m_dwDisabledTextColor : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
    RECT rc = DeflateRect(m_rcItem, m_rcTextPadding);
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, m_iFont, m_uTextStyle);
}

// ---- CCheckBoxUI ----

LPCTSTR CCheckBoxUI::GetClass() const { return L"CheckBoxUI"; }

LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"CheckBox"))
        return static_cast<CCheckBoxUI*>(this);
    return COptionUI::GetInterface(pstrName);
}

// The two names are taken here and dropped, so they do not travel on through the base classes as
// unknown attributes.
void CCheckBoxUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"EnableAutoCheck") || eq(pstrName, L"autocheck"))
        return; // a check box always toggles on click
    COptionUI::SetAttribute(pstrName, pstrValue);
}

// ---- CProgressUI and CSliderUI ----

LPCTSTR CProgressUI::GetClass() const { return L"ProgressUI"; }

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"Progress"))
        return static_cast<CProgressUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetHorizontal(bool b) { m_bHorizontal = b; Invalidate(); }

// A new limit pulls the value along only when the value would fall outside: raising the minimum to
// 20 turns a value of 5 into 20, while lowering it changes nothing. SetMaxValue does the same from
// above.
void CProgressUI::SetMinValue(int nMin)
{
    m_nMin = nMin;
    if (m_nValue < m_nMin) m_nValue = m_nMin;
    Invalidate();
}

void CProgressUI::SetMaxValue(int nMax)
{
    m_nMax = nMax;
    if (m_nValue > m_nMax) m_nValue = m_nMax;
    Invalidate();
}

// An empty or reversed range has no valid position, so the value is then held at the minimum. An
// unchanged value causes no repaint. No notification is sent from here, so code can set the value
// freely and CSliderUI reports user input itself.
void CProgressUI::SetValue(int nValue)
{
    if (m_nMax > m_nMin)
        nValue = std::clamp(nValue, m_nMin, m_nMax);
    else
        nValue = m_nMin;
    if (nValue == m_nValue)
        return;
    m_nValue = nValue;
    Invalidate();
}

// The order of attributes matters, since "value" is limited to the range in force at that moment.
// With a maximum of 100, a value of 150 is cut to 100 and stays there even if "max" is raised to
// 200 afterwards.
void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"hor")) SetHorizontal(ParseBool(pstrValue));
    else if (eq(pstrName, L"min")) SetMinValue(ParseInt(pstrValue));
    else if (eq(pstrName, L"max")) SetMaxValue(ParseInt(pstrValue));
    else if (eq(pstrName, L"value")) SetValue(ParseInt(pstrValue));
    else if (eq(pstrName, L"forecolor")) SetForeColor(ParseColor(pstrValue));
    else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CProgressUI::PaintStatusImage(HDC hDC)
{
    // This also protects the division below from a range of zero.
    if (m_nMax <= m_nMin)
        return;
    RECT rc = m_rcItem;
    // The cast makes this a real division; in integers the share would be 0 for any value below
    // the maximum. With a range of 0 to 200, value 50 gives 0.25, which fills 100 pixels of a bar
    // 400 wide. Vertical bars grow upwards from the bottom edge.
    double frac = static_cast<double>(m_nValue - m_nMin) / (m_nMax - m_nMin);
    if (m_bHorizontal)
        rc.right = rc.left + static_cast<LONG>((m_rcItem.right - m_rcItem.left) * frac);
    else
        rc.top = rc.bottom - static_cast<LONG>((m_rcItem.bottom - m_rcItem.top) * frac);
    if (!m_sForeImage.IsEmpty()) {
        // The coordinates are relative to the control. The same rectangle is used as source and
        // destination, so the image is uncovered piece by piece instead of being squeezed, which
        // suits an image drawn at the size of the control. If an image is set, the colour is not
        // used.
        RECT dest{rc.left - m_rcItem.left, rc.top - m_rcItem.top, rc.right - m_rcItem.left, rc.bottom - m_rcItem.top};
        CDuiString modify = CDuiString::Formatted(L"dest='%d,%d,%d,%d' source='%d,%d,%d,%d'", (int)dest.left, (int)dest.top,
                                                  (int)dest.right, (int)dest.bottom, (int)dest.left, (int)dest.top, (int)dest.right, (int)dest.bottom);
        DrawImage(hDC, m_sForeImage, modify);
    } else if (m_dwForeColor) {
        CRenderEngine::DrawColor(hDC, rc, m_dwForeColor);
    }
}

CSliderUI::CSliderUI() { m_uTextStyle = DT_SINGLELINE | DT_CENTER; }

LPCTSTR CSliderUI::GetClass() const { return L"SliderUI"; }

// Unlike a button, the slider does not offer itself as a tab stop.
UINT CSliderUI::GetControlFlags() const { return IsEnabled() ? UINT(UIFLAG_SETCURSOR) : 0u; }

LPVOID CSliderUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"Slider"))
        return static_cast<CSliderUI*>(this);
    return CProgressUI::GetInterface(pstrName);
}

// Dropping the captured bit ends a drag in progress, so later mouse moves no longer change the
// value.
void CSliderUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled())
        m_uButtonState = 0;
}

// The thumb travels over the length of the control less its own size, so it stays inside at both
// ends. In a control 210 wide with a thumb of 10, the halfway value puts its left edge at 100. In
// a vertical slider the minimum is at the bottom. With an empty range the thumb rests at the
// minimum end.
RECT CSliderUI::GetThumbRect() const
{
    double frac = m_nMax > m_nMin ? static_cast<double>(m_nValue - m_nMin) / (m_nMax - m_nMin) : 0;
    if (m_bHorizontal) {
        int left = m_rcItem.left + static_cast<int>((m_rcItem.right - m_rcItem.left - m_szThumb.cx) * frac);
        int top = (m_rcItem.bottom + m_rcItem.top - m_szThumb.cy) / 2;
        return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
    }
    int left = (m_rcItem.right + m_rcItem.left - m_szThumb.cx) / 2;
    int top = m_rcItem.bottom - m_szThumb.cy - static_cast<int>((m_rcItem.bottom - m_rcItem.top - m_szThumb.cy) * frac);
    return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
}

// The reverse of GetThumbRect: half the thumb is taken off so that the thumb's centre lands under
// the pointer. In a control 210 wide with a thumb of 10, x = 105 gives (105 - 5) / 200 = 0.5,
// which is 50 in a range of 0 to 100. Points beyond the ends are held to 0 or 1, so a drag may
// leave the control.
int CSliderUI::ValueAt(POINT pt) const
{
    double frac;
    if (m_bHorizontal) {
        int travel = m_rcItem.right - m_rcItem.left - m_szThumb.cx;
        frac = travel > 0 ? static_cast<double>(pt.x - m_rcItem.left - m_szThumb.cx / 2) / travel : 0;
    } else {
        int travel = m_rcItem.bottom - m_rcItem.top - m_szThumb.cy;
        frac = travel > 0 ? static_cast<double>(m_rcItem.bottom - pt.y - m_szThumb.cy / 2) / travel : 0;
    }
    frac = std::clamp(frac, 0.0, 1.0);
    int v = m_nMin + static_cast<int>(frac * (m_nMax - m_nMin) + 0.5);
    // Rounds to the nearest step counted from the minimum: with step 10 and minimum 0, 47 becomes
    // (47 + 5) / 10 * 10 = 50. Rounding may pass the end, as when 95 becomes 100 with a maximum of
    // 95, so the result is clamped once more.
    if (m_nStep > 1)
        v = m_nMin + ((v - m_nMin + m_nStep / 2) / m_nStep) * m_nStep;
    return std::clamp(v, m_nMin, m_nMax);
}

// A press anywhere on the slider moves the thumb there and starts a drag. Changes during the drag
// are reported as MOVEVALUECHANGED, and only if m_bSendMove is set; VALUECHANGED marks the final
// value at release.
void CSliderUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CProgressUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_CAPTURED;
            int v = ValueAt(event.ptMouse);
            // The comparison keeps the move notification to real changes, since many pointer
            // positions map to the same value.
            if (v != m_nValue) {
                SetValue(v);
                if (m_bSendMove && m_pManager)
                    m_pManager->SendNotify(this, DUI_MSGTYPE_MOVEVALUECHANGED);
            }
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_uButtonState & UISTATE_CAPTURED) {
            int v = ValueAt(event.ptMouse);
            if (v != m_nValue) {
                SetValue(v);
                if (m_bSendMove && m_pManager)
                    m_pManager->SendNotify(this, DUI_MSGTYPE_MOVEVALUECHANGED);
            }
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_CAPTURED) {
            m_uButtonState &= ~UISTATE_CAPTURED;
            // The value is taken once more from the release point, which may differ from the last
            // move. VALUECHANGED is sent at the end of each drag, even if the value is back where
            // it began.
            SetValue(ValueAt(event.ptMouse));
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
            Invalidate();
        }
        return;
    case UIEVENT_SCROLLWHEEL:
        if (IsEnabled()) {
            // A low word of 0 steps up, anything else steps down. SetValue stops at the limits and
            // repaints if needed, but the notification is sent even when the value is already at
            // its limit.
            SetValue(m_nValue + (LOWORD(event.wParam) == 0 ? m_nStep : -m_nStep));
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
        }
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        if (IsEnabled()) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    default:
        break;
    }
    CProgressUI::DoEvent(event);
}

void CSliderUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"thumbimage")) SetThumbImage(pstrValue);
    else if (eq(pstrName, L"thumbhotimage")) SetThumbHotImage(pstrValue);
    else if (eq(pstrName, L"thumbpushedimage")) SetThumbPushedImage(pstrValue);
    else if (eq(pstrName, L"thumbsize")) SetThumbSize(ParseSize(pstrValue));
    else if (eq(pstrName, L"step")) SetChangeStep(ParseInt(pstrValue));
    else if (eq(pstrName, L"sendmove")) SetCanSendMove(ParseBool(pstrValue));
    else CProgressUI::SetAttribute(pstrName, pstrValue);
}

// The filled bar is painted first so that the thumb lies on top of it. A captured thumb without a
// pushed image falls back to the hot image if the mouse is over the control, and then to the
// normal one.
void CSliderUI::PaintStatusImage(HDC hDC)
{
    CProgressUI::PaintStatusImage(hDC);
    RECT thumb = GetThumbRect();
    RECT rel{thumb.left - m_rcItem.left, thumb.top - m_rcItem.top, thumb.right - m_rcItem.left, thumb.bottom - m_rcItem.top};
    CDuiString modify = CDuiString::Formatted(L"dest='%d,%d,%d,%d'", (int)rel.left, (int)rel.top, (int)rel.right, (int)rel.bottom);
    const CDuiString* img = &m_sThumbImage;
    if ((m_uButtonState & UISTATE_CAPTURED) && !m_sThumbPushedImage.IsEmpty())
        img = &m_sThumbPushedImage;
    else if ((m_uButtonState & UISTATE_HOT) && !m_sThumbHotImage.IsEmpty())
        img = &m_sThumbHotImage;
    if (!img->IsEmpty())
        DrawImage(hDC, *img, modify);
}

// ---- CEditUI ----

CEditUI::CEditUI()
{
    // The inset serves the painted text as well as the placing of the line editor, so both use the
    // same box inside the control.
    m_rcTextPadding = RECT{4, 3, 4, 3};
    m_dwBackColor = 0xFFFFFFFF;
}

// The line editor is a child of the host widget and would outlive this control if it were left
// alone. deleteLater leaves the deletion to the event loop, which is allowed even while the editor
// is still handling an event.
CEditUI::~CEditUI()
{
    if (m_pEdit)
        m_pEdit->deleteLater();
}

LPCTSTR CEditUI::GetClass() const { return L"EditUI"; }

LPVOID CEditUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"Edit"))
        return static_cast<CEditUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const { return IsEnabled() ? (UIFLAG_SETCURSOR | UIFLAG_TABSTOP) : 0; }

// Null unless the control is being edited, as the line editor exists only between OpenNativeEdit
// and CloseNativeEdit.
QLineEdit* CEditUI::GetNativeEdit() const { return m_pEdit.data(); }

void CEditUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    // A disabled control must not keep accepting input. Closing the editor also saves what was
    // typed so far into m_sText.
    if (!IsEnabled()) {
        m_uButtonState = 0;
        CloseNativeEdit();
    }
}

void CEditUI::SetText(LPCTSTR pstrText)
{
    CLabelUI::SetText(pstrText);
    if (m_pEdit) {
        QString t = QString::fromWCharArray(m_sText.GetData());
        // QLineEdit::setText moves the cursor to the end and drops the selection and undo history,
        // so it is skipped when the text is already the same. The blocker keeps the editor's
        // signals quiet during a change made by code.
        if (m_pEdit->text() != t) {
            QSignalBlocker block(m_pEdit.data());
            m_pEdit->setText(t);
        }
    }
}

// The limit is kept in the field, from which OpenNativeEdit sets up each new editor; an editor
// already open is changed on the spot. The read-only, password and number setters follow the same
// pattern.
void CEditUI::SetMaxChar(UINT uMax)
{
    m_uMaxChar = uMax;
    if (m_pEdit)
        m_pEdit->setMaxLength(static_cast<int>(uMax));
}

void CEditUI::SetReadOnly(bool bReadOnly)
{
    m_bReadOnly = bReadOnly;
    if (m_pEdit)
        m_pEdit->setReadOnly(bReadOnly);
    Invalidate();
}

void CEditUI::SetPasswordMode(bool b)
{
    m_bPasswordMode = b;
    if (m_pEdit)
        m_pEdit->setEchoMode(b ? QLineEdit::Password : QLineEdit::Normal);
    Invalidate();
}

void CEditUI::SetNumberOnly(bool b)
{
    m_bNumberOnly = b;
    // The pattern accepts the digits 0 to 9 and an empty text, but no sign or decimal point.
    // QLineEdit does not take ownership of a validator, so the editor is made its parent and frees
    // it when it is deleted itself.
    if (m_pEdit)
        m_pEdit->setValidator(b ? new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pEdit) : nullptr);
}

// Does nothing unless the editor is open. An end that is negative or too large means the end of
// the text, and a negative start does too: (0, -1) selects everything, and (-1, -1) puts the
// cursor at the end with nothing selected.
void CEditUI::SetSel(long nStartChar, long nEndChar)
{
    if (!m_pEdit)
        return;
    int len = m_pEdit->text().size();
    if (nEndChar < 0 || nEndChar > len)
        nEndChar = len;
    if (nStartChar < 0)
        nStartChar = len;
    m_pEdit->setSelection(static_cast<int>(nStartChar), static_cast<int>(nEndChar - nStartChar));
}

void CEditUI::SetSelAll()
{
    if (m_pEdit)
        m_pEdit->selectAll();
}

void CEditUI::SetReplaceSel(LPCTSTR lpszReplace)
{
    // insert replaces the selected text, or adds at the cursor if there is none. A null pointer
    // counts as empty text and so just deletes the selection.
    if (m_pEdit)
        m_pEdit->insert(QString::fromWCharArray(lpszReplace ? lpszReplace : L""));
}

void CEditUI::SetNativeEditBkColor(DWORD dwBkColor)
{
    m_dwEditbkColor = dwBkColor;
    // PlaceNativeEdit also rebuilds the style sheet that carries the colours, so calling it makes
    // the new background visible.
    if (m_pEdit)
        PlaceNativeEdit();
}

void CEditUI::SetNativeEditTextColor(LPCTSTR pStrColor)
{
    m_dwEditTextColor = ParseColor(pStrColor);
}

// The real QLineEdit exists only while the control has focus; the rest of the time PaintText draws
// the content. Nothing happens if one is already open or there is no host widget to hold it.
// m_pEdit has to be set before PlaceNativeEdit, which works through that member.
void CEditUI::OpenNativeEdit()
{
    if (m_pEdit || !m_pManager || !m_pManager->GetHostWidget())
        return;
    auto* edit = new QLineEdit(m_pManager->GetHostWidget());
    m_pEdit = edit;
    edit->setFrame(false);
    edit->setMaxLength(static_cast<int>(m_uMaxChar));
    edit->setReadOnly(m_bReadOnly);
    edit->setEchoMode(m_bPasswordMode ? QLineEdit::Password : QLineEdit::Normal);
    if (m_bNumberOnly)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setFont(m_pManager->GetQFont(m_iFont));
    edit->setText(QString::fromWCharArray(m_sText.GetData()));
    PlaceNativeEdit();
    // textEdited fires for changes made by the user and not for setText, so text set by code is
    // not reported as typed. The text is written straight to m_sText, since SetText would push it
    // back into the editor. With the editor as context object, both connections end when it is
    // deleted.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString& t) {
        m_sText = CDuiString(t.toStdWString());
        if (m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
    });
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [this]() {
        if (m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
    });
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    // With the whole text selected, the first key typed replaces it.
    edit->selectAll();
}

// Takes the text over into m_sText and gets rid of the editor. The order matters: m_pEdit is
// cleared first, so a second call caused by the focus change below returns at once, and the
// signals are cut before hiding so that nothing more is reported. deleteLater is used because this
// may run from within one of the editor's own signals.
void CEditUI::CloseNativeEdit()
{
    if (!m_pEdit)
        return;
    QLineEdit* edit = m_pEdit.data();
    m_pEdit.clear();
    m_sText = CDuiString(edit->text().toStdWString());
    edit->disconnect();
    edit->hide();
    edit->deleteLater();
    // Focus goes back to the host widget so that keys keep arriving at the window once the editor
    // is gone.
    if (m_pManager && m_pManager->GetHostWidget())
        m_pManager->GetHostWidget()->setFocus(Qt::OtherFocusReason);
    Invalidate();
}

// The size is kept to at least 1 by 1, because the padding can be larger than the control: a width
// of 6 less 4 on each side would be -2. The text colour falls back from the editor's own colour to
// the label's and then to black.
void CEditUI::PlaceNativeEdit()
{
    if (!m_pEdit)
        return;
    RECT rc = DeflateRect(m_rcItem, m_rcTextPadding);
    m_pEdit->setGeometry(rc.left, rc.top, std::max<int>(1, rc.right - rc.left), std::max<int>(1, rc.bottom - rc.top));
    QColor bk = CRenderEngine::ToQColor(m_dwEditbkColor);
    QColor fg = CRenderEngine::ToQColor(m_dwEditTextColor ? m_dwEditTextColor : (m_dwTextColor ? m_dwTextColor : 0xFF000000));
    m_pEdit->setStyleSheet(QStringLiteral("QLineEdit{background:rgba(%1,%2,%3,%4);color:rgba(%5,%6,%7,%8);border:none;}")
                               .arg(bk.red()).arg(bk.green()).arg(bk.blue()).arg(bk.alpha())
                               .arg(fg.red()).arg(fg.green()).arg(fg.blue()).arg(fg.alpha()));
}

// The line editor is a widget of its own in the host's coordinates and does not follow the control
// by itself, so each change of position has to be passed on. Move does the same.
void CEditUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    PlaceNativeEdit();
}

void CEditUI::Move(SIZE szOffset, bool bNeedInvalidate)
{
    CControlUI::Move(szOffset, bNeedInvalidate);
    PlaceNativeEdit();
}

void CEditUI::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
    // The actual visibility is asked for after the base call instead of using the argument,
    // because showing by one of the two setters need not make the control visible. An editor left
    // open would go on standing over a hidden control.
    if (!IsVisible())
        CloseNativeEdit();
}

void CEditUI::SetInternVisible(bool bVisible)
{
    CControlUI::SetInternVisible(bVisible);
    if (!IsVisible())
        CloseNativeEdit();
}

// Without a fixed height the result is the font height plus 8, so a font 16 high gives 24. The
// label's version is bypassed, so automatic width by content plays no part here.
SIZE CEditUI::EstimateSize(SIZE szAvailable)
{
    if (m_cxyFixed.cy == 0 && m_pManager)
        return SIZE{m_cxyFixed.cx, m_pManager->GetFontInfo(m_iFont)->tmHeight + 8};
    return CControlUI::EstimateSize(szAvailable);
}

void CEditUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
        // Focus is the only thing here that opens the editor, and a disabled control ignores it.
        // Losing focus closes it again, which also saves the text.
        if (IsEnabled()) {
            m_bFocused = true;
            OpenNativeEdit();
            Invalidate();
        }
        return;
    case UIEVENT_KILLFOCUS:
        m_bFocused = false;
        CloseNativeEdit();
        Invalidate();
        return;
    case UIEVENT_WINDOWSIZE:
        PlaceNativeEdit();
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        if (IsEnabled()) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    // These mouse events are swallowed, so neither the label nor the base control acts on them;
    // editing starts with the focus event instead.
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
    case UIEVENT_BUTTONUP:
    case UIEVENT_MOUSEMOVE:
        return;
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"readonly")) SetReadOnly(ParseBool(pstrValue));
    else if (eq(pstrName, L"numberonly")) SetNumberOnly(ParseBool(pstrValue));
    else if (eq(pstrName, L"password")) SetPasswordMode(ParseBool(pstrValue));
    else if (eq(pstrName, L"maxchar")) SetMaxChar(static_cast<UINT>(ParseInt(pstrValue)));
    else if (eq(pstrName, L"normalimage")) SetNormalImage(pstrValue);
    else if (eq(pstrName, L"hotimage")) SetHotImage(pstrValue);
    else if (eq(pstrName, L"focusedimage")) SetFocusedImage(pstrValue);
    else if (eq(pstrName, L"disabledimage")) SetDisabledImage(pstrValue);
    else if (eq(pstrName, L"tipvalue")) SetTipValue(pstrValue);
    else if (eq(pstrName, L"tipvaluecolor")) m_dwTipValueColor = ParseColor(pstrValue);
    else if (eq(pstrName, L"nativebkcolor")) SetNativeEditBkColor(ParseColor(pstrValue));
    else if (eq(pstrName, L"nativetextcolor")) SetNativeEditTextColor(pstrValue);
    else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CEditUI::PaintStatusImage(HDC hDC)
{
    if (IsFocused())
        m_uButtonState |= UISTATE_FOCUSED;
    else
        m_uButtonState &= ~UISTATE_FOCUSED;
    // For a disabled control the state is DISABLED alone, so leftover hot or focus bits cannot
    // bring up another image.
    UINT state = IsEnabled() ? m_uButtonState : UINT(UISTATE_DISABLED);
    DrawStateImages(hDC, state, {{UISTATE_DISABLED, &m_sDisabledImage}, {UISTATE_FOCUSED, &m_sFocusedImage}, {UISTATE_HOT, &m_sHotImage}},
                    m_sNormalImage);
}

// Chooses between the content, a row of mask characters and the hint for an empty field. The hint
// is shown in plain text even in password mode, since the mask applies only when there is content.
// When the control is disabled, its colour replaces that of the hint too.
void CEditUI::PaintText(HDC hDC)
{
    if (m_pEdit)
        return; // the line editor shows the text
    CDuiString text = GetText();
    DWORD color = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
    if (text.IsEmpty()) {
        if (m_sTipValue.IsEmpty())
            return;
        text = m_sTipValue;
        color = m_dwTipValueColor;
    } else if (m_bPasswordMode) {
        // One mask character for each character of the text, so the length can still be seen.
        text = CDuiString(std::wstring(text.GetLength(), m_cPasswordChar));
    }
    if (!IsEnabled())
        color = m_dwDisabledTextColor ? m_dwDisabledTextColor : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
    RECT rc = DeflateRect(m_rcItem, m_rcTextPadding);
    // Only the horizontal alignment is taken from the label style. The rest is fixed to one
    // vertically centred line, like the line editor that takes this text's place.
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, m_iFont, DT_SINGLELINE | DT_VCENTER | (m_uTextStyle & (DT_CENTER | DT_RIGHT)));
}

// ---- CGifAnimUI ----

CGifAnimUI::CGifAnimUI() = default;

CGifAnimUI::~CGifAnimUI()
{
    // Stops the timer so that it does not call into a control that is gone.
    if (m_pManager)
        m_pManager->KillTimer(this, EVENT_TIME_ID);
}

LPCTSTR CGifAnimUI::GetClass() const { return L"GifAnimUI"; }

LPVOID CGifAnimUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"GifAnim"))
        return static_cast<CGifAnimUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

void CGifAnimUI::DoInit()
{
    // The frames have to be loaded before PlayGif, which refuses to start with fewer than two. An
    // image set before there was a manager gets its start here.
    LoadFrames();
    if (m_bIsAutoPlay)
        PlayGif();
}

// Everything is reset first, so any early return leaves the control with no frames, and DoPaint
// then draws no image. m_frames and m_delays always grow together, because the same index is used
// for both.
void CGifAnimUI::LoadFrames()
{
    m_frames.clear();
    m_delays.clear();
    m_nFramePosition = 0;
    m_rcDest = RECT{};
    if (m_sGifImage.IsEmpty())
        return;
    TDrawInfo info;
    if (!info.Parse(m_sGifImage))
        return;
    m_rcDest = info.rcDest;
    CDuiString path = CPaintManagerUI::ResolveResourcePath(info.sFile);
    const std::string file = plenk::ToUtf8(path.str());
    if (!plenk::IsRegularFile(file))
        return;
    const std::unique_ptr<QImageReader> frames = CRenderEngine::ImageFileReader(QString::fromStdString(file));
    QImageReader& reader = *frames;
    while (true) {
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        m_frames.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        int delay = reader.nextImageDelay();
        // A missing or zero delay becomes 100 ms; otherwise the timer would run through such
        // frames as fast as it could.
        m_delays.push_back(delay > 0 ? delay : 100);
        if (!reader.canRead())
            break;
    }
    // A spin applies only to a picture with a single frame; real animations keep their own. One
    // turn takes about a second: 12 frames get 1000 / 12 = 83 ms each, and frame 3 stands at 90
    // degrees. Above 1000 frames the division gives 0, so the delay is held at 1 ms or more.
    if (m_frames.size() == 1 && m_nSpinFrames > 1) {
        // The still image turned about its centre, a step a frame.
        const QImage still = m_frames.front();
        const int delay = std::max(1, 1000 / m_nSpinFrames);
        m_delays.front() = delay;
        for (int i = 1; i < m_nSpinFrames; ++i) {
            QImage frame(still.size(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined content, and the turned picture does not cover the
            // corners, so the frame is cleared first.
            frame.fill(Qt::transparent);
            QPainter p(&frame);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setRenderHint(QPainter::Antialiasing);
            // QPainter applies the last transformation first: the picture is moved with its centre
            // to the origin, turned, and moved back. The frame keeps the original size, so corners
            // that swing outside are cut off; a picture 40 by 20 turned by 90 degrees loses its
            // upper and lower ends.
            p.translate(still.width() / 2.0, still.height() / 2.0);
            p.rotate(360.0 * i / m_nSpinFrames);
            p.translate(-still.width() / 2.0, -still.height() / 2.0);
            p.drawImage(0, 0, still);
            // The painter has to let go of the image before it is moved into the list.
            p.end();
            m_frames.push_back(std::move(frame));
            m_delays.push_back(delay);
        }
    }
    if (m_bIsAutoSize && !m_frames.empty()) {
        SetFixedWidth(m_frames[0].width());
        SetFixedHeight(m_frames[0].height());
    }
}

// Starts from the current position, so it continues after a pause and begins anew after StopGif.
// Because the start is refused without a manager or while hidden, DoInit and the visibility
// setters try again later.
void CGifAnimUI::PlayGif()
{
    // Only while it can be seen: a hidden animation would wake the program for nothing.
    if (m_bIsPlaying || m_frames.size() < 2 || !m_pManager || !IsVisible())
        return;
    m_bIsPlaying = true;
    m_pManager->SetTimer(this, EVENT_TIME_ID, static_cast<UINT>(m_delays[m_nFramePosition]));
}

// Keeps the frame position, unlike StopGif, which goes back to the first frame even if nothing was
// playing.
void CGifAnimUI::PauseGif()
{
    if (!m_bIsPlaying || !m_pManager)
        return;
    m_pManager->KillTimer(this, EVENT_TIME_ID);
    m_bIsPlaying = false;
    Invalidate();
}

void CGifAnimUI::StopGif()
{
    PauseGif();
    m_nFramePosition = 0;
    Invalidate();
}

void CGifAnimUI::OnTimer(UINT_PTR idEvent)
{
    if (idEvent != EVENT_TIME_ID || m_frames.empty())
        return;
    if (!IsVisible()) {
        // Hidden with its container: it stops until it shows again.
        if (m_pManager)
            m_pManager->KillTimer(this, EVENT_TIME_ID);
        // The flag has to be cleared, or PlayGif would take the animation for running and not
        // start it again.
        m_bIsPlaying = false;
        return;
    }
    // Moves on one frame and wraps round: with three frames, 2 is followed by 0. The timer is set
    // again at each step because every frame can have its own delay.
    m_nFramePosition = (m_nFramePosition + 1) % static_cast<int>(m_frames.size());
    if (m_pManager)
        m_pManager->SetTimer(this, EVENT_TIME_ID, static_cast<UINT>(m_delays[m_nFramePosition]));
    Invalidate();
}

bool CGifAnimUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl)
{
    if (!CControlUI::DoPaint(hDC, rcPaint, pStopControl))
        return false;
    if (m_frames.empty())
        return true;
    const QImage& frame = m_frames[m_nFramePosition];
    RECT dest = m_rcItem;
    // An empty m_rcDest means the whole control. Otherwise it is an offset from the control's
    // corner, cut at the right and bottom edges: a control from 10 to 50 with a destination of 5
    // to 60 gives 15 to 50.
    if (m_rcDest.right > m_rcDest.left && m_rcDest.bottom > m_rcDest.top)
        dest = RECT{m_rcItem.left + m_rcDest.left, m_rcItem.top + m_rcDest.top,
                    std::min(m_rcItem.right, m_rcItem.left + m_rcDest.right),
                    std::min(m_rcItem.bottom, m_rcItem.top + m_rcDest.bottom)};
    CRenderEngine::DrawImage(hDC, frame, dest, rcPaint, RECT{0, 0, frame.width(), frame.height()}, RECT{}, 255, false, false, false);
    return true;
}

void CGifAnimUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_TIMER) {
        OnTimer(event.wParam);
        return;
    }
    CControlUI::DoEvent(event);
}

// Hiding by this setter stops the animation at once and rewinds it, so it starts from the first
// frame when shown again.
void CGifAnimUI::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
    if (bVisible && m_bIsAutoPlay)
        PlayGif();
    else if (!bVisible)
        StopGif();
}

// Hiding this way leaves the timer to OnTimer, which stops at its next tick without rewinding, so
// the animation later continues at the same frame.
void CGifAnimUI::SetInternVisible(bool bVisible)
{
    CControlUI::SetInternVisible(bVisible);
    if (IsVisible() && m_bIsAutoPlay)
        PlayGif();
}

void CGifAnimUI::SetSpinFrames(int frames)
{
    if (frames == m_nSpinFrames)
        return;
    // Playing must end before LoadFrames replaces the lists that the timer code indexes. It also
    // clears m_bIsPlaying, without which the PlayGif below would return at once.
    StopGif();
    m_nSpinFrames = frames;
    LoadFrames();
    if (m_bIsAutoPlay && m_pManager)
        PlayGif();
}

void CGifAnimUI::SetBkImage(LPCTSTR pStrImage)
{
    // Setting the same image again returns early, so a running animation is not thrown back to its
    // start. A null pointer compares as an empty name.
    if (m_sGifImage == (pStrImage ? pStrImage : L""))
        return;
    StopGif();
    m_sGifImage = pStrImage;
    LoadFrames();
    if (m_bIsAutoPlay && m_pManager)
        PlayGif();
    Invalidate();
}

// "bkimage" is taken here and not passed to the base class, which keeps it from being treated as
// an ordinary background as well. A "spin" value that is not a number reads as 0, which means no
// spinning.
void CGifAnimUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"bkimage")) SetBkImage(pstrValue);
    else if (eq(pstrName, L"autoplay")) SetAutoPlay(ParseBool(pstrValue));
    else if (eq(pstrName, L"autosize")) SetAutoSize(ParseBool(pstrValue));
    else if (eq(pstrName, L"spin")) SetSpinFrames(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else CControlUI::SetAttribute(pstrName, pstrValue);
}

// ---- CColorPaletteUI ----

CColorPaletteUI::CColorPaletteUI() = default;

LPCTSTR CColorPaletteUI::GetClass() const { return L"ColorPaletteUI"; }

LPVOID CColorPaletteUI::GetInterface(LPCTSTR pstrName)
{
    if (eq(pstrName, L"ColorPalette"))
        return static_cast<CColorPaletteUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

// QColor takes hues from 0 to 359, so 360 is wrapped to 0. The result is always fully opaque.
DWORD CColorPaletteUI::GetSelectColor() const
{
    QColor c = QColor::fromHsv(m_nCurH % 360, m_nCurS, m_nCurB);
    return 0xFF000000u | (static_cast<DWORD>(c.red()) << 16) | (static_cast<DWORD>(c.green()) << 8) | static_cast<DWORD>(c.blue());
}

// Greys have no hue and QColor reports -1 for them, which is stored as 0: 0xFF808080 becomes hue
// 0, saturation 0, brightness 128. The alpha part is ignored, and no notification is sent for a
// colour set by code.
void CColorPaletteUI::SetSelectColor(DWORD dwColor)
{
    QColor c((dwColor >> 16) & 0xFF, (dwColor >> 8) & 0xFF, dwColor & 0xFF);
    int h, s, v;
    c.getHsv(&h, &s, &v);
    m_nCurH = h < 0 ? 0 : h;
    m_nCurS = s;
    m_nCurB = v;
    Invalidate();
}

void CColorPaletteUI::SetPalletHeight(int n) { m_nPalletHeight = n; NeedUpdate(); }
void CColorPaletteUI::SetBarHeight(int n) { m_nBarHeight = n; NeedUpdate(); }

void CColorPaletteUI::SetPos(RECT rc, bool bNeedInvalidate) { CControlUI::SetPos(rc, bNeedInvalidate); }

// m_nDragging tells what the point means: 1 is the field, with hue across and saturation down, 2
// is the brightness bar. The position is clamped first, so dragging outside stays at the nearest
// edge. With a field 101 high, y = 50 gives 255 - 50 * 255 / 100 = 128. Dividing by the size less
// one makes the last pixel reach the full 359 or 255, and the lower bound of 1 avoids a division
// by zero.
void CColorPaletteUI::PickAt(POINT pt, bool notify)
{
    int w = std::max<int>(1, m_rcItem.right - m_rcItem.left);
    int x = std::clamp<int>(pt.x - m_rcItem.left, 0, w - 1);
    if (m_nDragging == 1) {
        int y = std::clamp<int>(pt.y - m_rcItem.top, 0, std::max(0, m_nPalletHeight - 1));
        m_nCurH = x * 359 / std::max(1, w - 1);
        m_nCurS = 255 - y * 255 / std::max(1, m_nPalletHeight - 1);
    } else if (m_nDragging == 2) {
        m_nCurB = x * 255 / std::max(1, w - 1);
    }
    Invalidate();
    if (notify && m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_COLORCHANGED, GetSelectColor());
}

void CColorPaletteUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        if (!IsEnabled())
            return;
        // The zone is chosen at the press and holds until release, so a drag from the field down
        // over the bar goes on changing hue and saturation. A press in the gap between the two
        // starts nothing.
        if (event.ptMouse.y < m_rcItem.top + m_nPalletHeight)
            m_nDragging = 1;
        else if (event.ptMouse.y >= m_rcItem.bottom - m_nBarHeight)
            m_nDragging = 2;
        else
            return;
        PickAt(event.ptMouse, false);
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_nDragging)
            PickAt(event.ptMouse, false);
        return;
    case UIEVENT_BUTTONUP:
        if (m_nDragging) {
            // PickAt reads m_nDragging, so it has to run before the reset. COLORCHANGED is sent
            // only here; the moves before it just repaint.
            PickAt(event.ptMouse, true);
            m_nDragging = 0;
        }
        return;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

void CColorPaletteUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (eq(pstrName, L"palletheight")) SetPalletHeight(ParseInt(pstrValue));
    else if (eq(pstrName, L"barheight")) SetBarHeight(ParseInt(pstrValue));
    else if (eq(pstrName, L"thumbimage")) SetThumbImage(pstrValue);
    else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CColorPaletteUI::PaintBkColor(HDC hDC)
{
    int w = m_rcItem.right - m_rcItem.left;
    if (w <= 0)
        return;
    // the hue-saturation field at the current brightness
    QImage field(w, std::max(1, m_nPalletHeight), QImage::Format_RGB32);
    // Uses the same formulas as PickAt, so the colour seen under the pointer is the one picked.
    // The field depends on the brightness, and it is computed anew at each paint: 300 by 200
    // pixels take 60000 conversions.
    for (int y = 0; y < field.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(field.scanLine(y));
        int s = 255 - y * 255 / std::max(1, field.height() - 1);
        for (int x = 0; x < w; ++x)
            line[x] = QColor::fromHsv(x * 359 / std::max(1, w - 1), s, m_nCurB).rgb();
    }
    hDC->drawImage(QPoint(m_rcItem.left, m_rcItem.top), field);
    // The bar runs from black to the current hue and saturation at full brightness, matching
    // PickAt, where the left end is brightness 0 and the right end 255.
    QLinearGradient g(m_rcItem.left, 0, m_rcItem.right, 0);
    g.setColorAt(0, Qt::black);
    g.setColorAt(1, QColor::fromHsv(m_nCurH % 360, m_nCurS, 255));
    hDC->fillRect(QRect(m_rcItem.left, m_rcItem.bottom - m_nBarHeight, w, m_nBarHeight), g);
    // Turns hue and saturation back into a position. Both directions round down, so the marker can
    // sit a pixel off the click: at width 181, x = 90 gives hue 179, which leads back to 89.
    int px = m_rcItem.left + m_nCurH * std::max(1, w - 1) / 359;
    int py = m_rcItem.top + (255 - m_nCurS) * std::max(1, m_nPalletHeight - 1) / 255;
    if (!m_strThumbImage.IsEmpty()) {
        CRenderEngine::DrawImageString(hDC, m_pManager, RECT{px - 5, py - 5, px + 5, py + 5}, m_rcPaint, m_strThumbImage);
    } else {
        // The pen is changed for the ring only, and restoring it keeps the white out of whatever
        // is drawn next on the same context.
        hDC->save();
        hDC->setPen(QPen(Qt::white, 1));
        hDC->drawEllipse(QPoint(px, py), 4, 4);
        hDC->restore();
    }
}
