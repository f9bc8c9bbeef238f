/*
 * Gives the option container its three behaviours: interface lookup by name, child placement and
 * event routing, the last left wholly to the option base.
 */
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

RECT CVerticalLayoutExUI::ChildRect(CControlUI* c, const RECT& client) const
{
    // The maximum is applied last and so beats a larger minimum: a 300-wide client with limits 50
    // and 200 gives 200.
    const int w = std::min(std::max(static_cast<int>(client.right - client.left), c->GetMinWidth()), c->GetMaxWidth());
    const int h = std::min(std::max(static_cast<int>(client.bottom - client.top), c->GetMinHeight()), c->GetMaxHeight());
    return RECT{client.left, client.top, client.left + w, client.top + h};
}

void CVerticalLayoutExUI::DoEvent(TEventUI& event)
{
    COptionUI::DoEvent(event);
}

