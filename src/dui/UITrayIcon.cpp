#include "dui/UITrayIcon.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

#include "platform/win/Paths.h"

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon() { DeleteTrayIcon(); }

bool CTrayIcon::IsTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void CTrayIcon::CreateTrayIcon(HWND hWnd, UINT uIconIDResource, LPCTSTR pstrToolTip, UINT uMessage)
{
    DeleteTrayIcon();
    m_hWnd = hWnd;
    m_uID = uIconIDResource;
    m_uMessage = uMessage;
    m_sToolTip = pstrToolTip;
    QIcon icon = m_sIconFile.IsEmpty() ? QApplication::windowIcon()
                                       : QIcon(QString::fromStdString(plenk::NativePath(m_sIconFile.str())));
    m_pIcon = std::make_unique<QSystemTrayIcon>(icon);
    m_pIcon->setToolTip(QString::fromWCharArray(m_sToolTip.GetData()));
    QObject::connect(m_pIcon.get(), &QSystemTrayIcon::activated, m_pIcon.get(), [this](QSystemTrayIcon::ActivationReason reason) {
        LPARAM what = 0;
        switch (reason) {
        case QSystemTrayIcon::Trigger: what = WM_LBUTTONUP; break;
        case QSystemTrayIcon::DoubleClick: what = WM_LBUTTONDBLCLK; break;
        case QSystemTrayIcon::Context: what = WM_RBUTTONUP; break;
        case QSystemTrayIcon::MiddleClick: what = WM_MBUTTONUP; break;
        default: return;
        }
        ::PostMessageW(m_hWnd, m_uMessage, m_uID, what);
    });
    m_bEnabled = true;
    if (IsTrayAvailable())
        m_pIcon->show();
}

void CTrayIcon::DeleteTrayIcon()
{
    if (m_pIcon) {
        m_pIcon->hide();
        m_pIcon.reset();
    }
    m_bEnabled = false;
}

bool CTrayIcon::SetTooltipText(LPCTSTR pstrToolTip)
{
    m_sToolTip = pstrToolTip;
    if (!m_pIcon)
        return false;
    m_pIcon->setToolTip(QString::fromWCharArray(m_sToolTip.GetData()));
    return true;
}

bool CTrayIcon::SetShowIcon()
{
    if (!m_pIcon || !IsTrayAvailable())
        return false;
    m_pIcon->show();
    return true;
}

bool CTrayIcon::SetHideIcon()
{
    if (!m_pIcon)
        return false;
    m_pIcon->hide();
    return true;
}

bool CTrayIcon::IsVisible() const { return m_pIcon && m_pIcon->isVisible(); }
