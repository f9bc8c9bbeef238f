#pragma once
// Pop-up menus from a skin file: <Menu> with <MenuElement> items. A click on an item closes the
// menu and posts WM_MENUCLICK to the window of the paint manager handed to Init: wParam points to
// a new MenuCmd (its first field is the item name; release it with CPaintManagerUI::DeletePtr),
// lParam is the item control (valid while the CMenuWnd object lives).
#include <map>

#include "dui/UIBase.h"
#include "dui/UIList.h"

struct MenuCmd {
    wchar_t szName[256];
    wchar_t szUserData[1024];
    wchar_t szText[1024];
    BOOL bChecked;
};

enum MenuAlignment : DWORD {
    eMenuAlignment_Left = 1 << 1,
    eMenuAlignment_Top = 1 << 2,
    eMenuAlignment_Right = 1 << 3,
    eMenuAlignment_Bottom = 1 << 4,
};

using MenuCheckInfo = std::map<CDuiString, bool>;

class CMenuUI : public CListUI {
public:
    CMenuUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
};

class CMenuWnd;

class CMenuElementUI : public CListContainerElementUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    bool GetChecked() const { return m_bChecked; }
    void SetChecked(bool bCheck = true) { m_bChecked = bCheck; Invalidate(); }
    void SetMenuWnd(CMenuWnd* pWnd) { m_pMenuWnd = pWnd; }

protected:
    bool m_bChecked = false;
    bool m_bCheckItem = false;
    CMenuWnd* m_pMenuWnd = nullptr;
    DWORD m_dwLineColor = 0;
    bool m_bDrawLine = false;
    // the item's own colours, over the menu's item colours
    DWORD m_dwTextColor = 0;
    DWORD m_dwHotTextColor = 0;
    DWORD m_dwHotBkColor = 0;
};

class CMenuWnd : public WindowImplBase {
public:
    CMenuWnd();
    ~CMenuWnd() override;
    // Builds the menu from the skin and shows it at point (screen coordinates) with the
    // alignment; pMainPaintManager's window receives the clicks.
    void Init(CMenuElementUI* pOwner, LPCTSTR xml, POINT point, CPaintManagerUI* pMainPaintManager,
              MenuCheckInfo* pMenuCheckInfo = nullptr,
              DWORD dwAlignment = eMenuAlignment_Left | eMenuAlignment_Top);
    // Builds the menu and shows it below pButton (a control of pMainPaintManager's window): its
    // left edge on the button's, or its right edge with eMenuAlignment_Right; above the button
    // when the screen has no room below it. A press on the button closes the open menu.
    void InitBelow(LPCTSTR xml, CControlUI* pButton, CPaintManagerUI* pMainPaintManager,
                   DWORD dwAlignment = eMenuAlignment_Left);
    // Sizes the menu to its visible items and places it at m_BasedPoint by the alignment.
    void ResizeMenu();
    CMenuUI* GetMenuUI() const { return m_pLayout; }
    CMenuElementUI* FindMenuItem(LPCTSTR name) const;
    void OnItemClick(CMenuElementUI* pItem);
    // The menu's window is open (shown and not closed yet).
    bool IsOpen() const;

    POINT m_BasedPoint{};
    DWORD m_dwAlignment = eMenuAlignment_Left | eMenuAlignment_Top;

protected:
    LPCTSTR GetWindowClassName() const override { return L"DuiMenuWnd"; }
    bool IsPopupWindow() const override { return true; }
    CDuiString GetSkinFile() override { return m_sXml; }
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    void OnFinalMessage(HWND hWnd) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(TNotifyUI& msg) override;

    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

    CDuiString m_sXml;
    CPaintManagerUI* m_pMainManager = nullptr;
    bool m_bBelowButton = false;
    RECT m_rcButton{};
    CMenuUI* m_pLayout = nullptr;
    MenuCheckInfo* m_pCheckInfo = nullptr;
    bool m_bClosed = false;
};
