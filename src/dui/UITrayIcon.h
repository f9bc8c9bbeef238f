#pragma once
// The notification-area icon. Activations reach the window as its tray message (wParam: the
// icon id, lParam: WM_LBUTTONDBLCLK, WM_LBUTTONUP or WM_RBUTTONUP).
#include <memory>

#include "dui/UIDefine.h"

class QSystemTrayIcon;

class CTrayIcon {
public:
    CTrayIcon();
    ~CTrayIcon();
    // Creates the icon; the image is the file set with SetIconFile (or the application icon).
    void CreateTrayIcon(HWND hWnd, UINT uIconIDResource, LPCTSTR pstrToolTip = nullptr, UINT uMessage = WM_USER + 1);
    void DeleteTrayIcon();
    bool SetTooltipText(LPCTSTR pstrToolTip);
    CDuiString GetTooltipText() const { return m_sToolTip; }
    void SetIconFile(LPCTSTR path) { m_sIconFile = path; }
    bool SetShowIcon();
    bool SetHideIcon();
    bool IsVisible() const;
    bool Enabled() const { return m_bEnabled; }
    // Whether the desktop offers a notification area at all.
    static bool IsTrayAvailable();

private:
    std::unique_ptr<QSystemTrayIcon> m_pIcon;
    HWND m_hWnd = nullptr;
    UINT m_uMessage = 0;
    UINT m_uID = 0;
    bool m_bEnabled = false;
    CDuiString m_sToolTip;
    CDuiString m_sIconFile;
};
