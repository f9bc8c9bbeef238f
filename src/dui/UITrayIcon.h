#pragma once
// The notification-area icon. Activations reach the window as its tray message (wParam: the
// icon id, lParam: WM_LBUTTONDBLCLK, WM_LBUTTONUP or WM_RBUTTONUP).
#include <functional>
#include <memory>

#include "dui/UIDefine.h"

class QSystemTrayIcon;
class QTimer;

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
    // Where the icon is on the screen (empty when the desktop does not tell).
    RECT GetIconRect() const;
    bool Enabled() const { return m_bEnabled; }
    // Whether the desktop offers a notification area at all.
    static bool IsTrayAvailable();
    // Replaces the question to the desktop (tests); null restores it.
    static void SetTrayProbe(std::function<bool()> probe);
    // How often a created icon looks for a notification area that appeared (or went): seldom,
    // since a tray utility runs all day; Refresh asks at once, before the answer matters.
    static constexpr int kTrayWatchMs = 10000;
    static int WatchMs();
    // Replaces the watch's period for icons created later (tests); 0 restores kTrayWatchMs.
    static void SetWatchMs(int ms);
    // Shows the icon when a notification area is there now, hides it when there is none.
    void Refresh() { ShowWhenHostThere(); }

private:
    void ShowWhenHostThere();

    std::unique_ptr<QSystemTrayIcon> m_pIcon;
    std::unique_ptr<QTimer> m_pWatch;
    bool m_bWanted = false; // shown unless SetHideIcon
    HWND m_hWnd = nullptr;
    UINT m_uMessage = 0;
    UINT m_uID = 0;
    bool m_bEnabled = false;
    CDuiString m_sToolTip;
    CDuiString m_sIconFile;
};
