#pragma once
// The option container: an option button (selectable, with state pictures and option
// notifications) that also holds child controls, declared in skins with the tag
// "VerticalLayoutEx". Its container part is the shared container behaviour; it never has scroll
// bars, and its children all take the whole client rectangle.
#include "dui/UICommonControls.h"

extern template class CContainerBase<COptionUI>;

class CVerticalLayoutExUI : public CContainerBase<COptionUI> {
public:
    CVerticalLayoutExUI() = default;

    // "IContainer" and "CVerticalLayoutExUI" give the container interface, "COptionUI" the option
    // part; the option's own "Option" and "Button" names are not answered.
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(TEventUI& event) override;

protected:
    // Every child takes the whole client rectangle within its own size limits, so children
    // overlap; fixed sizes, padding and the alignments do not place them.
    RECT ChildRect(CControlUI* pControl, const RECT& rcClient) const override;
};
