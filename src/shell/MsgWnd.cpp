#include "shell/MsgWnd.h"

#include <cwchar>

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

// Creates the window of a new box, hidden until its texts are in. A box whose skin file cannot
// be built has deleted itself when Create returns: null then, and the log names the file and the
// text nobody saw.
CMsgWnd* CreateBox(HWND parent, int layout, DWORD style, DWORD exStyle, const CDuiString& text)
{
    auto* box = new CMsgWnd();
    box->layout = layout;
    const CDuiString skinFile = box->GetSkinFile();
    if (box->Create(parent, L"", style & ~WS_VISIBLE, exStyle))
        return box;
    plenk::DebugPrintf("message box: the skin file %s cannot be used; not shown: %s\n",
                       plenk::ToUtf8(skinFile.str()).c_str(), plenk::ToUtf8(text.str()).c_str());
    return nullptr;
}

// A notice: one button, the confirm button, with okText (the skin's caption when empty).
void MakeNotice(CMsgWnd* box, const CDuiString& okText)
{
    box->SetButtonText(L"confirm_btn", okText);
    if (CControlUI* cancel = box->GetPM().FindControl(L"cancel_btn"))
        cancel->SetVisible(false);
}

void PlaceBox(CMsgWnd* box, const CDuiString& title, const CDuiString& text)
{
    box->SetTitle(title);
    box->SetMessageText(text);
    box->FitMessageText();
    box->CenterWindow();
}

} // namespace

void CMsgWnd::FitMessageText()
{
    auto* label = dynamic_cast<CLabelUI*>(m_pm.FindControl(L"MessageText"));
    if (layout == 2 || !label || label->GetText().IsEmpty() || !m_hWnd)
        return;
    m_pm.UpdateLayout();
    const RECT pos = label->GetPos();
    const RECT pad = label->GetTextPadding();
    RECT need{pos.left + pad.left, pos.top + pad.top, pos.right - pad.right, pos.top + pad.top};
    if (need.right <= need.left)
        return;
    CRenderEngine::DrawText(nullptr, &m_pm, need, label->GetText(), 0, label->GetFont(),
                            (label->GetTextStyle() & ~DT_SINGLELINE) | DT_WORDBREAK | DT_CALCRECT);
    // The label holds the whole text; the space below it up to the buttons stays as the skin
    // has it, and a text longer than the skin's room makes the box taller.
    const int textHeight = static_cast<int>(need.bottom - need.top) + pad.top + pad.bottom;
    label->SetTextStyle((label->GetTextStyle() & ~DT_SINGLELINE) | DT_WORDBREAK);
    label->SetFixedHeight(textHeight);
    const int before = static_cast<int>(pos.bottom - pos.top);
    int room = before;
    // the filler below the text gives up its height first
    if (auto* parent = dynamic_cast<CContainerUI*>(label->GetParent())) {
        for (int i = parent->GetItemIndex(label) + 1; i < parent->GetCount(); ++i) {
            CControlUI* next = parent->GetItemAt(i);
            if (next && next->IsVisible() && std::wcscmp(next->GetClass(), L"ControlUI") == 0 && next->GetFixedHeight() == 0) {
                room += static_cast<int>(next->GetPos().bottom - next->GetPos().top);
                break;
            }
        }
    }
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (textHeight > room)
        ResizeClient(-1, static_cast<int>(client.bottom - client.top) + textHeight - room);
    m_pm.NeedUpdate();
}

LRESULT CMsgWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    // Escape answers as Cancel does, and a notice's Escape as its only button.
    if (wParam == VK_ESCAPE) {
        if (!ClickFromKey(L"cancel_btn") && !ClickFromKey(L"confirm_btn"))
            Close(0);
        return TRUE;
    }
    return WindowImplBase::ResponseDefaultKeyEvent(wParam);
}

int ShowNoticeBox(HWND parent, const CDuiString& title, const CDuiString& text, const CDuiString& okText)
{
    CMsgWnd* box = CreateBox(parent, 0, WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, text);
    if (!box)
        return 0;
    MakeNotice(box, okText);
    PlaceBox(box, title, text);
    return static_cast<int>(box->ShowModal());
}

int ShowModalMessageBox(HWND parent, const CDuiString& title, const CDuiString& text, int layout,
                        const CDuiString& confirmText, const CDuiString& cancelText)
{
    CMsgWnd* box = CreateBox(parent, layout, WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, text);
    if (!box)
        return 0;
    box->SetButtonText(L"confirm_btn", confirmText);
    box->SetButtonText(L"cancel_btn", cancelText);
    PlaceBox(box, title, text);
    return static_cast<int>(box->ShowModal());
}

void ShowModelessMessageBox(HWND parent, const CDuiString& title, const CDuiString& text,
                                const CDuiString& cancelText)
{
    CMsgWnd* box = CreateBox(parent, 0, WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, text);
    if (!box)
        return;
    // A notice: its one button carries the text given for it. The caller goes on at once, but
    // the window it belongs to waits for it, as for any box.
    MakeNotice(box, cancelText);
    PlaceBox(box, title, text);
    box->ShowOwnerModal();
}
