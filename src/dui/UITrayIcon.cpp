#include "dui/UITrayIcon.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>

#include "platform/win/Paths.h"

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon() { DeleteTrayIcon(); }

namespace {
std::function<bool()>& trayProbe()
{
    static std::function<bool()> probe;
    return probe;
}
int& watchMs()
{
    static int ms = 0;
    return ms;
}
} // namespace

int CTrayIcon::WatchMs() { return watchMs() > 0 ? watchMs() : kTrayWatchMs; }

void CTrayIcon::SetWatchMs(int ms) { watchMs() = ms; }

bool CTrayIcon::IsTrayAvailable() { return trayProbe() ? trayProbe()() : QSystemTrayIcon::isSystemTrayAvailable(); }

void CTrayIcon::SetTrayProbe(std::function<bool()> probe) { trayProbe() = std::move(probe); }

void CTrayIcon::ShowWhenHostThere()
{
    if (!m_pIcon || !m_bWanted)
        return;
    if (IsTrayAvailable()) {
        if (!m_pIcon->isVisible())
            m_pIcon->show();
    } else if (m_pIcon->isVisible()) {
        m_pIcon->hide(); // the area went away: shown again when it comes back
    }
}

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
    m_bWanted = true;
    // A notification area may appear after the program started (the panel starts later, or
    // restarts): the icon is shown as soon as there is one.
    m_pWatch = std::make_unique<QTimer>();
    m_pWatch->setInterval(WatchMs());
    QObject::connect(m_pWatch.get(), &QTimer::timeout, m_pWatch.get(), [this] { ShowWhenHostThere(); });
    m_pWatch->start();
    ShowWhenHostThere();
}

void CTrayIcon::DeleteTrayIcon()
{
    m_pWatch.reset();
    if (m_pIcon) {
        m_pIcon->hide();
        m_pIcon.reset();
    }
    m_bEnabled = false;
    m_bWanted = false;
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
    if (!m_pIcon)
        return false;
    m_bWanted = true;
    ShowWhenHostThere();
    return m_pIcon->isVisible();
}

bool CTrayIcon::SetHideIcon()
{
    if (!m_pIcon)
        return false;
    m_bWanted = false;
    m_pIcon->hide();
    return true;
}

bool CTrayIcon::IsVisible() const { return m_pIcon && m_pIcon->isVisible(); }

RECT CTrayIcon::GetIconRect() const
{
    const QRect r = m_pIcon ? m_pIcon->geometry() : QRect();
    if (!r.isValid())
        return RECT{};
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
