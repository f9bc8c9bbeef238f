#pragma once
// Windows: CWindowWnd hosts a frameless Qt widget behind a registered window handle and turns the
// widget's events into window messages; WindowImplBase builds a window from a skin file.
#include <functional>
#include <memory>

#include "dui/UIDlgBuilder.h"
#include "dui/UIManager.h"
#include "platform/win/Messages.h"

class CDuiHostWidget;
class QWidget;

enum : UINT {
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

// The system message box: MB_OK, MB_OKCANCEL or MB_YESNO buttons, modal to the owner (if any).
enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
int MessageBoxW(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType);
// Replaces the box with a function (for tests and unattended runs); null restores the box.
using MessageBoxHandler = std::function<int(HWND, const CDuiString& text, const CDuiString& caption, UINT type)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

class CWindowWnd : public IWindowHost {
public:
    CWindowWnd();
    ~CWindowWnd() override;
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // Creates the window (hidden unless WS_VISIBLE). Popup and caption styles give a frameless
    // window; WS_EX_TOOLWINDOW a tool window; WS_EX_TOPMOST keeps it above others. The owner
    // window is the one ShowModal disables.
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc);
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT);
    HWND CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle = 0, DWORD dwExStyle = 0);
    HWND GetOwner() const { return m_hWndOwner; }

    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Runs a nested loop until the window is closed or destroyed; the owner is disabled meanwhile.
    // Returns the code passed to Close.
    UINT ShowModal();
    // Shows the window modal to its owner without a loop of its own: the owner takes no input
    // while it is open and the desktop keeps it above the owner; the caller goes on at once.
    void ShowOwnerModal();
    // Closes the window (posted WM_CLOSE with the code).
    void Close(UINT nRet = IDOK);
    void CenterWindow();
    void SetIcon(UINT nRes);
    void ResizeClient(int cx = -1, int cy = -1);
    void Minimize();
    void Restore();
    void Maximize();
    bool IsModal() const { return m_pModal != nullptr; }
    // False while a modal window of its own blocks it.
    bool IsInputEnabled() const;
    // The screen rectangle of the control that opened this pop-up (its button): a press there
    // while the pop-up is open only closes the pop-up, as a second click on a menu's button does.
    void SetPopupAnchor(const RECT& rcScreen) { m_rcPopupAnchor = rcScreen; }
    RECT GetPopupAnchor() const { return m_rcPopupAnchor; }
    // Closes every open pop-up (menus). Answers whether the screen point lies on the button of
    // one of them.
    static bool CloseOpenPopups(POINT ptScreen = POINT{-32768, -32768});
    static bool IsAnyPopupOpen();
    // True once the window is gone or its destruction waits for a nested loop opened by one of
    // its handlers: code that ran such a loop (a message box, a modal window) checks this after
    // it and stops instead of going on with the window.
    bool IsClosing() const { return !m_hWnd || plenk::IsWindowClosing(m_hWnd); }

    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

    QWidget* GetWidget() const;
    DWORD GetStyle() const { return m_dwStyle; }
    DWORD GetExStyle() const { return m_dwExStyle; }

    // IWindowHost
    void HostShow(int nCmdShow) override;
    void HostForeground() override;
    bool HostIsIconic() const override;
    bool HostIsVisible() const override;
    void HostMove(int x, int y, int cx, int cy, bool repaint) override;
    RECT HostWindowRect() const override;
    void HostInvalidate() override;
    void HostSetTopmost(bool topmost) override;
    void HostSetEnabled(bool enabled) override;
    void HostRepaintNow() override;
    void HostFlash() override;
    LONG HostGetLong(int index) const override;
    LONG HostSetLong(int index, LONG value) override;
    void HostSetTitle(const wchar_t* title) override;

    // The program's name in the language in use and its icon: every window shows the icon, and a
    // window without a title of its own (menus, pop-ups, a box before its title is set) shows the
    // name, so that no window is nameless in the task bar or the window list.
    static void SetProgramTitle(LPCTSTR title);
    static void SetProgramIcon(LPCTSTR path);
    static CDuiString GetProgramTitle();

    // The window of a handle made by this layer, or null.
    static CWindowWnd* FromHandle(HWND hwnd);

protected:
    virtual LPCTSTR GetWindowClassName() const = 0;
    virtual LPCTSTR GetSuperClassName() const { return nullptr; }
    virtual UINT GetClassStyle() const { return 0; }
    // A pop-up closes when the user clicks outside it (menus).
    virtual bool IsPopupWindow() const { return false; }
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // The last message of the window; the object may delete itself here.
    virtual void OnFinalMessage(HWND hWnd);
    // Paints the client area (the window layer's paint manager does it).
    virtual void PaintClient(HDC hDC, const RECT& rcPaint);
    // The paint manager behind the window, if any.
    virtual CPaintManagerUI* GetPaintManager() { return nullptr; }

    HWND m_hWnd = nullptr;
    HWND m_hWndOwner = nullptr;
    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;
    // Cleared when the object goes away: code that called out (a handler may destroy the window
    // and delete its object) checks it before touching the object again.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

private:
    friend class CDuiHostWidget;
    struct ModalState;
    LRESULT Dispatch(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // Closes the open pop-ups on what dismisses a desktop menu: a press anywhere else, Escape,
    // the window losing the focus. Answers true when the message is used up by that.
    bool DismissPopups(UINT uMsg, WPARAM wParam, LPARAM lParam);
    static void WatchFocusForPopups();
    void KeepAboveOwner();
    // A window not yet shown becomes modal to its owner (Qt's window modality).
    void MarkOwnerModal();
    std::unique_ptr<CDuiHostWidget> m_pWidget;
    RECT m_rcPopupAnchor{};
    bool m_bSwallowButtonUp = false;
    ModalState* m_pModal = nullptr;
};

class WindowImplBase : public CWindowWnd, public INotifyUI, public IMessageFilterUI,
                       public IDialogBuilderCallback, public IQueryControlText {
public:
    WindowImplBase() = default;
    ~WindowImplBase() override = default;

    virtual void InitWindow() {}
    void OnFinalMessage(HWND hWnd) override;
    void Notify(TNotifyUI& msg) override;
    virtual void OnClick(TNotifyUI& msg);
    CPaintManagerUI* GetPaintManager() override { return &m_pm; }
    CPaintManagerUI& GetPM() { return m_pm; }
    // What the skin builder left out of this window (see CDialogBuilder::GetSkippedElements):
    // empty for a sound skin.
    const std::vector<CDuiString>& GetSkippedSkinElements() const { return m_skippedSkin; }

protected:
    virtual CDuiString GetSkinFolder() { return CDuiString(); }
    virtual CDuiString GetSkinFile() = 0;
    virtual LPCTSTR GetResourceID() const { return nullptr; }
    LPCTSTR GetWindowClassName() const override = 0;
    virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);
    // A key that answers as a button does (Escape as Cancel): the click of the named control,
    // when it is shown and enabled. False when there is no such control.
    bool ClickFromKey(LPCTSTR name);

    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnChar(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseHover(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LONG GetStyle();
    // Whether a control belongs to the draggable background of the caption (labels, texts,
    // plain containers and controls).
    bool IsInStaticControl(CControlUI* pControl);

    CPaintManagerUI m_pm;
    std::vector<CDuiString> m_skippedSkin;
};
