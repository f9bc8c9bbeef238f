#include "shell/MsgWnd.h"

#include "device/CustomMessages.h"
#include "platform/win/Debug.h"
#include "platform/win/Utf.h"

void CMsgWnd::SetTitle(const CDuiString& text)
{
    if (text.IsEmpty())
        return;
    if (CControlUI* c = m_pm.FindControl(L"MessageTitle"))
        c->SetText(text);
    ::SetWindowTextW(m_hWnd, text);
}

void CMsgWnd::SetMessageText(const CDuiString& text)
{
    if (text.IsEmpty())
        return;
    if (layout != 2) {
        if (CControlUI* c = m_pm.FindControl(L"MessageText"))
            c->SetText(text);
        return;
    }
    CControlUI* noDevice = m_pm.FindControl(L"MessageTextNoDevice");
    CControlUI* wireless = m_pm.FindControl(L"MessageTextWirelessUnconnect");
    if (kind == 1) {
        if (noDevice) {
            noDevice->SetVisible(true);
            noDevice->SetText(text);
        }
        if (wireless)
            wireless->SetVisible(false);
    } else if (kind == 2) {
        if (wireless) {
            wireless->SetVisible(true);
            wireless->SetText(text);
        }
        if (noDevice)
            noDevice->SetVisible(false);
    }
}

void CMsgWnd::SetButtonText(const wchar_t* name, const CDuiString& text)
{
    if (text.IsEmpty())
        return;
    if (CControlUI* c = m_pm.FindControl(name))
        c->SetText(text);
}

void CMsgWnd::ClearOnDelete(CMsgWnd** slot)
{
    if (slot)
        m_slots.push_back(slot);
}

void CMsgWnd::ForgetSlot(CMsgWnd** slot)
{
    std::erase(m_slots, slot);
}

void CMsgWnd::OnFinalMessage(HWND hWnd)
{
    for (CMsgWnd** slot : m_slots)
        if (*slot == this)
            *slot = nullptr;
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

void CMsgWnd::InitWindow()
{
    closeButton = m_pm.FindControl(L"closebtn");
}

void CMsgWnd::OnClick(TNotifyUI& msg)
{
    if (closeButton && msg.pSender == closeButton) {
        if (layout == 2)
            ::SendMessageW(m_hWndOwner, WM_HideToTray, 0, 0);
        else
            Close(0);
        return;
    }
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name.CompareNoCase(L"confirm_btn") == 0) {
        Close(1);
        if (kind == 1)
            ::PostQuitMessage(0);
        if (quitOnConfirm) {
            quitOnConfirm = 0;
            ::PostQuitMessage(0);
        }
    } else if (name.CompareNoCase(L"cancel_btn") == 0) {
        // the connection box dims its owner; going without it gives the owner back
        if (layout == 2)
            ::PostMessageW(m_hWndOwner, WM_ShowOverlay, 0, 0);
        Close(0);
    }
}

CDuiString CMsgWnd::GetSkinFile()
{
    if (layout == 1)
        return L"msg.xml";
    if (layout == 2)
        return L"msg3.xml";
    return L"msg2.xml";
}

LRESULT CMsgWnd::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

namespace {

// Creates the window of a new box. A box whose skin file cannot be built has deleted itself when
// Create returns: null then, and the log names the file and the text nobody saw.
CMsgWnd* CreateBox(HWND parent, int layout, DWORD style, DWORD exStyle, const CDuiString& text)
{
    auto* box = new CMsgWnd();
    box->layout = layout;
    const CDuiString skinFile = box->GetSkinFile();
    if (box->Create(parent, L"", style, exStyle))
        return box;
    plenk::DebugPrintf("message box: the skin file %s cannot be used; not shown: %s\n",
                       plenk::ToUtf8(skinFile.str()).c_str(), plenk::ToUtf8(text.str()).c_str());
    return nullptr;
}

} // namespace

int ShowNoticeBox(HWND parent, const CDuiString& title, const CDuiString& text, const CDuiString& okText)
{
    CMsgWnd* box = CreateBox(parent, 0, WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, text);
    if (!box)
        return 0;
    box->CenterWindow();
    box->SetTitle(title);
    box->SetMessageText(text);
    box->SetButtonText(L"confirm_btn", okText);
    if (CControlUI* cancel = box->GetPM().FindControl(L"cancel_btn"))
        cancel->SetVisible(false);
    return static_cast<int>(box->ShowModal());
}

int ShowModalMessageBox(HWND parent, const CDuiString& title, const CDuiString& text, int layout,
                        const CDuiString& confirmText, const CDuiString& cancelText)
{
    CMsgWnd* box = CreateBox(parent, layout, WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, text);
    if (!box)
        return 0;
    box->CenterWindow();
    box->SetTitle(title);
    box->SetMessageText(text);
    box->SetButtonText(L"confirm_btn", confirmText);
    box->SetButtonText(L"cancel_btn", cancelText);
    return static_cast<int>(box->ShowModal());
}

void ShowModelessMessageBox(HWND parent, const CDuiString& title, const CDuiString& text,
                                const CDuiString& cancelText)
{
    CMsgWnd* box = CreateBox(parent, 0, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, text);
    if (!box)
        return;
    box->CenterWindow();
    box->SetTitle(title);
    box->SetMessageText(text);
    box->SetButtonText(L"cancel_btn", cancelText);
    box->ShowWindow(true, true);
}
