/*
 * Supplies the geometry, pointer-array and text-parsing helpers of the control layer, and answers
 * cursor and work-area queries through Qt. Rectangles are half-open: left and top belong to them,
 * right and bottom do not, and the tests and the screen conversion keep to that. The parsers
 * accept null and give zero or false for it, and numbers that cannot be read stay 0. Array edits
 * check their index first and return false without changing anything when it is out of range.
 */
#include "dui/UIDefine.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cwchar>
#include <cwctype>

CDuiRect::CDuiRect(LPCTSTR text) : RECT(ParseRect(text)) {}

// A rectangle of all zeros still counts as the point 0,0: joining 10,10,20,20 to it gives
// 0,0,20,20.
void CDuiRect::Join(const RECT& r)
{
    if (r.left < left) left = r.left;
    if (r.top < top) top = r.top;
    if (r.right > right) right = r.right;
    if (r.bottom > bottom) bottom = r.bottom;
}

void CDuiRect::Normalize()
{
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
}

CDuiString CDuiRect::ToString() const
{
    return CDuiString::Formatted(L"%d,%d,%d,%d", static_cast<int>(left), static_cast<int>(top),
                                 static_cast<int>(right), static_cast<int>(bottom));
}

CDuiPoint::CDuiPoint(LPARAM lParam)
{
    // Each half is read as a signed 16-bit number, so a low word of 0xFFFF gives x = -1.
    x = GET_X_LPARAM(lParam);
    y = GET_Y_LPARAM(lParam);
}

bool IntersectRect(RECT* dst, const RECT* a, const RECT* b)
{
    // Built in a local first, so dst may be the same rectangle as a or b.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
    // Rectangles that only touch do not intersect: spans 0..10 and 10..20 give left 10 and right
    // 10.
    if (r.left >= r.right || r.top >= r.bottom) {
        *dst = RECT{};
        return false;
    }
    *dst = r;
    return true;
}

bool PtInRect(const RECT* r, POINT pt)
{
    return pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}

bool IsRectEmpty(const RECT* r) { return r->right <= r->left || r->bottom <= r->top; }

void OffsetRect(RECT* r, int dx, int dy)
{
    r->left += dx; r->right += dx; r->top += dy; r->bottom += dy;
}

void SetRect(RECT* r, int l, int t, int rr, int b) { *r = RECT{l, t, rr, b}; }

BOOL GetCursorPos(POINT* pt)
{
    if (!pt)
        return FALSE;
    QPoint p = QCursor::pos();
    pt->x = p.x();
    pt->y = p.y();
    return TRUE;
}

RECT GetWorkArea()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return RECT{0, 0, 1920, 1080};
    QRect r = screen->availableGeometry();
    // QRect::right() is left + width - 1, so the exclusive edges are computed from the size.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

BOOL SystemParametersInfoW(UINT uiAction, UINT, void* pvParam, UINT)
{
    if (uiAction != SPI_GETWORKAREA || !pvParam)
        return FALSE;
    *static_cast<RECT*>(pvParam) = GetWorkArea();
    return TRUE;
}

int CStdPtrArray::Find(LPVOID item) const
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

bool CStdPtrArray::SetAt(int index, LPVOID item)
{
    if (index < 0 || index >= GetSize())
        return false;
    m_items[index] = item;
    return true;
}

bool CStdPtrArray::InsertAt(int index, LPVOID item)
{
    // An index equal to the size appends.
    if (index == GetSize())
        return Add(item);
    if (index < 0 || index > GetSize())
        return false;
    m_items.insert(m_items.begin() + index, item);
    return true;
}

bool CStdPtrArray::Remove(int index, int count)
{
    if (index < 0 || count <= 0 || index + count > GetSize())
        return false;
    m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    return true;
}

DWORD ParseColor(LPCTSTR text)
{
    if (!text)
        return 0;
    while (*text == L' ') ++text;
    if (*text == L'#')
        ++text;
    else if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
        text += 2;
    wchar_t* end = nullptr;
    unsigned long v = std::wcstoul(text, &end, 16);
    // The prefix is already skipped, so the difference counts digits: "#FF8000" becomes
    // 0xFFFF8000, while eight digits keep their own alpha.
    if (end - text == 6)
        v |= 0xFF000000u;
    return static_cast<DWORD>(v);
}

RECT ParseRect(LPCTSTR text)
{
    LONG v[4] = {0, 0, 0, 0};
    if (text) {
        const wchar_t* p = text;
        for (int i = 0; i < 4 && *p; ++i) {
            wchar_t* end = nullptr;
            v[i] = static_cast<LONG>(std::wcstol(p, &end, 10));
            // Parsing ends at the first missing number and the rest stay 0: "4,,6" gives 4,0,0,0.
            if (end == p)
                break;
            p = end;
            if (*p)
                ++p; // one separator character
        }
    }
    return RECT{v[0], v[1], v[2], v[3]};
}

SIZE ParseSize(LPCTSTR text)
{
    RECT r = ParseRect(text);
    return SIZE{r.left, r.top};
}

bool ParseBool(LPCTSTR text)
{
    if (!text)
        return false;
    std::wstring s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    // The whole text must match, so "1" or " true" is false.
    return s == L"true";
}

int ParseInt(LPCTSTR text)
{
    if (!text)
        return 0;
    return static_cast<int>(std::wcstol(text, nullptr, 10));
}

bool DuiKeywordEquals(LPCTSTR a, LPCTSTR b)
{
    // Null equals only null, not an empty text.
    if (!a || !b)
        return a == b;
    auto fold = [](wchar_t ch) { return (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch - L'A' + L'a') : ch; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b))
            return false;
    // Equal only if both texts ended together; "text" and "textcolor" differ here.
    return *a == *b;
}
