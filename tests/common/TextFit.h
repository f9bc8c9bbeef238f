#pragma once
// Whether a label's text shows whole in its control, as the window draws it.
#include <algorithm>

#include "dui/UIlib.h"

namespace plenktest {

// The room a label's text needs and has, with its padding: a wrapping text the height its lines
// take inside the control's width (byHeight), a single-line text its width. A text drawn with an
// ellipsis at its end is cut to the control's width however it wraps, so it needs that width too.
struct TextNeed {
    int needed = 0;
    int room = 0;
    bool byHeight = false;
    bool Fits() const { return needed <= room; }
};

inline TextNeed MeasureText(CPaintManagerUI& pm, CLabelUI& label)
{
    const RECT rc = label.GetPos();
    const RECT pad = label.GetTextPadding();
    const int width = rc.right - rc.left - pad.left - pad.right;
    const UINT style = label.GetTextStyle();
    const SIZE line = CRenderEngine::GetTextSize(&pm, label.GetText(), label.GetFont(), 0);
    if (style & DT_WORDBREAK) {
        RECT need{rc.left + pad.left, rc.top + pad.top, rc.right - pad.right, rc.bottom - pad.bottom};
        const int room = need.bottom - need.top;
        CRenderEngine::DrawText(nullptr, &pm, need, label.GetText(), 0, label.GetFont(), style | DT_CALCRECT);
        TextNeed out{need.bottom - need.top, room, true};
        if ((style & DT_END_ELLIPSIS) && line.cx > width)
            out = TextNeed{int(line.cx + pad.left + pad.right), int(rc.right - rc.left), false};
        return out;
    }
    return TextNeed{int(line.cx + pad.left + pad.right), int(rc.right - rc.left), false};
}

} // namespace plenktest
