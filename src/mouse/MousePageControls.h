#pragma once
// Control look-ups the mouse pages and the key popup share: a control of a window by name, the
// numbered names of button rows, and the name prefixes of the button labels.
#include <string>

#include "dui/UIManager.h"
#include "platform/win/CDuiString.h"

namespace mousepage {

inline constexpr wchar_t kLabelPrefix[] = L"btn_MouseKey_Click";
inline constexpr wchar_t kMarkPrefix[] = L"btn_MouseKey_Mark";

template <typename T>
T* Find(CPaintManagerUI* pm, const CDuiString& name)
{
    return pm ? dynamic_cast<T*>(pm->FindControl(name.GetData())) : nullptr;
}

inline CDuiString Numbered(const wchar_t* prefix, int n) { return prefix + std::to_wstring(n); }

inline void SetText(CPaintManagerUI* pm, const CDuiString& name, const CDuiString& text)
{
    if (CControlUI* c = pm ? pm->FindControl(name.GetData()) : nullptr)
        c->SetText(text.GetData());
}

} // namespace mousepage
