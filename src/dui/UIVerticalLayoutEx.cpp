#include "dui/UIVerticalLayoutEx.h"

#include <algorithm>

LPVOID CVerticalLayoutExUI::GetInterface(LPCTSTR pstrName)
{
    const CDuiString name(pstrName);
    if (name.CompareNoCase(L"IContainer") == 0 || name.CompareNoCase(L"CVerticalLayoutExUI") == 0)
        return static_cast<IContainerUI*>(this);
    if (name.CompareNoCase(L"COptionUI") == 0)
        return static_cast<COptionUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

void CVerticalLayoutExUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    if (m_items.IsEmpty())
        return;
    const RECT client = GetClientPos();
    for (int i = 0; i < m_items.GetSize(); ++i) {
        auto* c = static_cast<CControlUI*>(m_items[i]);
        if (!c->IsVisible())
            continue;
        if (c->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        // every child overlaps the others; padding and alignment are kept but not applied
        int w = client.right - client.left;
        int h = client.bottom - client.top;
        w = std::min(std::max(w, c->GetMinWidth()), c->GetMaxWidth());
        h = std::min(std::max(h, c->GetMinHeight()), c->GetMaxHeight());
        c->SetPos(RECT{client.left, client.top, client.left + w, client.top + h}, false);
    }
}

void CVerticalLayoutExUI::DoEvent(TEventUI& event)
{
    COptionUI::DoEvent(event);
}

void CVerticalLayoutExUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    const CDuiString name(pstrName);
    const CDuiString value(pstrValue);
    if (name == L"childalign") {
        if (value == L"left") m_iChildAlign = DT_LEFT;
        else if (value == L"center") m_iChildAlign = DT_CENTER;
        else if (value == L"right") m_iChildAlign = DT_RIGHT;
    } else if (name == L"childvalign") {
        if (value == L"top") m_iChildVAlign = DT_TOP;
        else if (value == L"vcenter") m_iChildVAlign = DT_VCENTER;
        else if (value == L"bottom") m_iChildVAlign = DT_BOTTOM;
    } else if (name.CompareNoCase(L"childalign") == 0 || name.CompareNoCase(L"childvalign") == 0) {
        COptionUI::SetAttribute(pstrName, pstrValue);
    } else {
        CContainerBase<COptionUI>::SetAttribute(pstrName, pstrValue);
    }
}
