#pragma once
// Small helpers the control sources share: attribute-name comparisons and the rectangle
// conversion of their painting.
#include <QRect>

#include "dui/UIDefine.h"

namespace duiattr {

inline bool eq(LPCTSTR a, LPCTSTR b) { return DuiKeywordEquals(a, b); }
inline bool eqNoCase(LPCTSTR a, LPCTSTR b) { return CDuiString(a).CompareNoCase(b) == 0; }
inline QRect toQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

} // namespace duiattr
