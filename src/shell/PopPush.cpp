#include "shell/PopPush.h"

#include "uiext/AnimLayout.h"
#include "uiext/UiTimers.h"

CPopPush::~CPopPush() = default;

CPopPush* CPopPush::CreatePopup()
{
    auto* popup = new CPopPush();
    if (!popup->CreatePopupWindow()) {
        delete popup;
        return nullptr;
    }
    return popup;
}

bool CPopPush::CreatePopupWindow()
{
    // Topmost and never activated: it must not take the focus from what the user is typing in.
    return Create(nullptr, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, 0, 0, 0, 0) != nullptr;
}

void CPopPush::InitWindow()
{
    if (CControlUI* c = m_pm.FindControl(L"animlayout"))
        m_AnimLayout = static_cast<AnimLayout*>(c->GetInterface(L"AnimLayout"));
}

CControlUI* CPopPush::CreateControl(LPCTSTR pstrClass)
{
    if (pstrClass && DuiKeywordEquals(pstrClass, L"AnimLayout"))
        return new AnimLayout();
    return nullptr;
}

void CPopPush::RestartHideTimer()
{
    plenk::UiTimers().Kill(m_hWnd, TIMER_PopPushHide);
    plenk::UiTimers().Set(m_hWnd, TIMER_PopPushHide, kPopPushHideMs);
}

void CPopPush::StopHideTimer() { plenk::UiTimers().Kill(m_hWnd, TIMER_PopPushHide); }

void CPopPush::MoveToCorner()
{
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = m_WindowRect.right - m_WindowRect.left;
    const int height = m_WindowRect.bottom - m_WindowRect.top;
    ::MoveWindow(m_hWnd, work.right - width, work.bottom - height, width, height, TRUE);
}

void CPopPush::StartEffect(int effect, bool show)
{
    if (m_AnimLayout)
        m_AnimLayout->StartEffect(effect, show); // without the effect library: no transition
}

void CPopPush::SetLabel(const wchar_t* name, const CDuiString& text)
{
    if (CControlUI* c = m_pm.FindControl(name))
        c->SetText(text);
}

void CPopPush::ShowDpiChange(const DpiPopupInfo& info)
{
    // The texts come first, so that the show transition plays the new ones.
    SetLabel(L"dpilevel", CDuiString::Formatted(L"%d", info.level));
    SetLabel(L"dpivalue", info.valueText);
    SetLabel(L"dev_name", info.deviceName);
    if (CControlUI* c = m_pm.FindControl(L"slider_dpi"))
        if (auto* slider = static_cast<CSliderUI*>(c->GetInterface(L"Slider")))
            slider->SetValue(info.sliderValue);
    SetLabel(L"DPIText", m_DpiText);
    SetLabel(L"curmode", m_ModeText);

    if (!m_Shown) {
        if (m_Placed) {
            MoveToCorner();
            StartEffect(kEffectShow, true);
        } else {
            // first show: already in the corner, where "windowinit" places it and starts the effect
            ::GetWindowRect(m_hWnd, &m_WindowRect);
            MoveToCorner();
        }
        // A notification: shown without taking the focus from what the user is typing in.
        ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
        m_Shown = true;
    }
    RestartHideTimer();
}

void CPopPush::Hide()
{
    StopHideTimer();
    StartEffect(kEffectHide, false);
    ::MoveWindow(m_hWnd, 0, 0, 0, 0, TRUE);
    // A window of size 0 is still mapped on some desktops: the hidden popup is hidden as well.
    ::ShowWindow(m_hWnd, SW_HIDE);
    m_Shown = false;
}

void CPopPush::SetSliderMax(int max)
{
    if (CControlUI* c = m_pm.FindControl(L"slider_dpi"))
        if (auto* progress = static_cast<CProgressUI*>(c->GetInterface(L"Progress")))
            progress->SetMaxValue(max);
}

void CPopPush::Notify(TNotifyUI& msg)
{
    RestartHideTimer();
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        ::GetWindowRect(m_hWnd, &m_WindowRect);
        MoveToCorner();
        StartEffect(kEffectShow, true);
        m_Placed = true;
        RestartHideTimer();
    } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"btn_close") {
        Hide();
    }
}

LRESULT CPopPush::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    switch (uMsg) {
    case WM_TIMER:
        if (wParam == TIMER_PopPushHide) // the paint manager's own timers pass on
            Hide();
        break;
    case WM_MOUSEHOVER:
    case WM_MOUSEMOVE:
        // The window layer reports no hover of its own: the pointer over the popup keeps it.
        if (m_Shown)
            StopHideTimer();
        break;
    case WM_MOUSELEAVE:
        if (m_Shown)
            RestartHideTimer();
        break;
    default:
        break;
    }
    return 0;
}
