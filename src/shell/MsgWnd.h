#pragma once
// Message boxes: a small skinned window with a title, a message text and up to two buttons.
#include <vector>

#include "dui/UIlib.h"

class CMsgWnd : public WindowImplBase {
public:
    CMsgWnd() = default;

    int kind = 0;            // 0 plain, 1 no device (confirm ends the program), 2 receiver not connected
    int layout = 0;          // 1 "msg.xml", 2 "msg3.xml", otherwise "msg2.xml"; set before Create
    int quitOnConfirm = 0;   // confirm ends the program's message loop
    CControlUI* closeButton = nullptr;

    void SetTitle(const CDuiString& text);
    void SetMessageText(const CDuiString& text);
    // Sets the caption of a button ("confirm_btn", "cancel_btn") when text is not empty.
    void SetButtonText(const wchar_t* name, const CDuiString& text);
    // The message text wraps and keeps its whole height; the box grows when the skin's room
    // for it is too small. Call it once the texts are in.
    void FitMessageText();

    // A pointer kept elsewhere to this box; it is set to null when the box deletes itself, so no
    // holder is left with a dangling pointer. A slot already pointing at another box is left alone.
    void ClearOnDelete(CMsgWnd** slot);
    // The holder goes away first: its slot is no longer touched.
    void ForgetSlot(CMsgWnd** slot);

    LPCTSTR GetWindowClassName() const override { return L"MsgWnd"; }
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

protected:
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

private:
    ~CMsgWnd() override = default;   // deletes itself in OnFinalMessage
    std::vector<CMsgWnd**> m_slots;
};

// A notice: the text and one OK button (the skin's text when okText is empty); returns 1 when
// confirmed, 0 when closed otherwise.
int ShowNoticeBox(HWND parent, const CDuiString& title, const CDuiString& text, const CDuiString& okText);
// A modal box owned by parent; 1 when confirmed, 0 when cancelled or closed. Empty texts leave
// the skin's texts in place.
int ShowModalMessageBox(HWND parent, const CDuiString& title, const CDuiString& text, int layout,
                        const CDuiString& confirmText, const CDuiString& cancelText);
// A notice of layout 0 (one button, with cancelText) that returns at once and deletes itself
// when closed; the parent takes no input while it is open.
void ShowModelessMessageBox(HWND parent, const CDuiString& title, const CDuiString& text,
                                const CDuiString& cancelText);
