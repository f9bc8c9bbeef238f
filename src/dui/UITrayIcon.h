#pragma once
// The notification-area icon. Activations reach the window as its tray message (wParam: the
// icon id, lParam: WM_LBUTTONDBLCLK, WM_LBUTTONUP or WM_RBUTTONUP).
#include <functional>
#include <memory>

#include "dui/UIDefine.h"

class QSystemTrayIcon;
class QObject;

class CTrayIcon {
public:
    CTrayIcon();
    ~CTrayIcon();
    // Creates the icon; the image is the file set with SetIconFile (or the application icon).
    // While the session bus is being joined the icon comes once the join has ended.
    void CreateTrayIcon(HWND hWnd, UINT uIconIDResource, LPCTSTR pstrToolTip = nullptr, UINT uMessage = WM_USER + 1);
    void DeleteTrayIcon();
    bool SetTooltipText(LPCTSTR pstrToolTip);
    CDuiString GetTooltipText() const { return m_sToolTip; }
    void SetIconFile(LPCTSTR path) { m_sIconFile = path; }
    bool SetShowIcon();
    bool SetHideIcon();
    bool IsVisible() const;
    // Where the icon is on the screen (empty when the desktop does not tell).
    RECT GetIconRect() const;
    bool Enabled() const { return m_bEnabled; }
    // Whether the desktop offers a notification area at all (a question to the desktop).
    static bool IsTrayAvailable();
    // Replaces the question to the desktop (tests); null restores it.
    static void SetTrayProbe(std::function<bool()> probe);
    // Joins the desktop's session bus on a thread of its own (dui/UISessionBus.h), so that the
    // icon's creation finds the connection made (or known to be missing): making it can take tens
    // of milliseconds, and a bus that never answers is never waited for. The application must
    // exist.
    static void ConnectSessionBusAhead();
    // Shows the icon when a notification area is there now, hides it when there is none. A
    // created icon does so by itself whenever the desktop says that an area came or went (the
    // owner of the X notification-area selection, the status-notifier host's bus name), so
    // nothing asks while nothing changes.
    void Refresh() { ShowWhenHostThere(); }

private:
    void ShowWhenHostThere();
    void MakeIcon();

    std::unique_ptr<QSystemTrayIcon> m_pIcon;
    std::unique_ptr<QObject> m_pWatch;
    bool m_bWanted = false; // shown unless SetHideIcon
    HWND m_hWnd = nullptr;
    UINT m_uMessage = 0;
    UINT m_uID = 0;
    bool m_bEnabled = false;
    CDuiString m_sToolTip;
    CDuiString m_sIconFile;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // for the icon made later
};
