#include "shell/PopTipWnd.h"

#include "platform/win/Messages.h"

CPopTipWnd* CPopTipWnd::CreateHidden(HWND owner)
{
    auto* tip = new CPopTipWnd();
    // Made without WS_VISIBLE: it is first shown where and when a tip is due.
    if (!tip->Create(owner, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 800, 572)) {
        delete tip;
        return nullptr;
    }
    return tip;
}

void CPopTipWnd::Hide()
{
    if (m_hWnd)
        ::ShowWindow(m_hWnd, SW_HIDE);
}

LRESULT CPopTipWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled)
{
    if (uMsg == WM_MOUSEMOVE)
        Hide();
    bHandled = FALSE;
    return 0;
}
