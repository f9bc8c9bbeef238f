#include "dui/UITrayIcon.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QSystemTrayIcon>

#include <chrono>
#include <cstdlib>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "dui/UISessionBus.h"
#include "platform/win/Paths.h"

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon() { DeleteTrayIcon(); }

namespace {
std::function<bool()>& trayProbe()
{
    static std::function<bool()> probe;
    return probe;
}

// Tells when a notification area came or went, by the desktop's own events: under X11 the
// owner of the selection _NET_SYSTEM_TRAY_S<screen> (XFixes reports each new owner and the
// owner's end), on the session bus the owner of the status-notifier host's name.
class TrayHostWatch : public QObject, public QAbstractNativeEventFilter {
public:
    explicit TrayHostWatch(std::function<void()> changed) : m_changed(std::move(changed))
    {
        WatchSelection();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            auto* names = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                                  QDBusServiceWatcher::WatchForOwnerChange, this);
            QObject::connect(names, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { m_changed(); });
        }
    }
    ~TrayHostWatch() override
    {
        if (m_conn && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (!m_conn || type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
            return false;
        auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection != m_selection)
            return false;
        // Answered once the event is handled: the answer asks the X server again.
        QMetaObject::invokeMethod(this, [this] { m_changed(); }, Qt::QueuedConnection);
        return true;
    }

private:
    void WatchSelection()
    {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
        if (!conn)
            return;
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(conn, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            return;
        std::free(xcb_xfixes_query_version_reply(conn, xcb_xfixes_query_version(conn, 5, 0), nullptr));
        int screen = 0;
        char* host = nullptr;
        int display = 0;
        if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
            screen = 0;
        std::free(host);
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(conn));
        for (int i = 0; i < screen && roots.rem > 1; ++i)
            xcb_screen_next(&roots);
        if (!roots.data)
            return;
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        if (!atom)
            return;
        m_selection = atom->atom;
        std::free(atom);
        xcb_xfixes_select_selection_input(conn, roots.data->root, m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(conn);
        m_conn = conn;
        m_xfixesFirstEvent = xfixes->first_event;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    std::function<void()> m_changed;
    xcb_connection_t* m_conn = nullptr;
    xcb_atom_t m_selection = XCB_NONE;
    uint8_t m_xfixesFirstEvent = 0;
};
} // namespace

namespace {
// How long the icon's creation waits for the session bus being joined before it leaves the icon
// for when the join ends: a bus that is there answers within milliseconds.
constexpr std::chrono::milliseconds kTrayBusWait{250};
} // namespace

bool CTrayIcon::IsTrayAvailable()
{
    if (trayProbe())
        return trayProbe()();
    // The toolkit asks the session bus for a notification host: not while the join is under way.
    return SessionBusJoined(std::chrono::milliseconds(0)) && QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayIcon::SetTrayProbe(std::function<bool()> probe)
{
    trayProbe() = std::move(probe);
}

void CTrayIcon::ConnectSessionBusAhead()
{
    JoinSessionBusAhead();
}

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
    m_bEnabled = true;
    m_bWanted = true;
    // The toolkit's icon asks the session bus for a notification host: while the bus is being
    // joined, the icon comes once the join ends (never when the bus does not answer).
    if (!SessionBusJoined(kTrayBusWait)) {
        std::weak_ptr<int> alive = m_alive;
        WhenSessionBusJoined([this, alive] {
            if (!alive.expired() && m_bEnabled && !m_pIcon)
                MakeIcon();
        });
        return;
    }
    MakeIcon();
}

void CTrayIcon::MakeIcon()
{
    QIcon icon = m_sIconFile.IsEmpty() ? QApplication::windowIcon()
                                       : QIcon(QString::fromStdString(plenk::NativePath(m_sIconFile.str())));
    m_pIcon = std::make_unique<QSystemTrayIcon>(icon);
    m_pIcon->setToolTip(QString::fromWCharArray(m_sToolTip.GetData()));
    QObject::connect(m_pIcon.get(), &QSystemTrayIcon::activated, m_pIcon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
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
    // A notification area may appear after the program started (the panel starts later, or
    // restarts): the icon is shown as soon as there is one, and hidden while there is none.
    m_pWatch = std::make_unique<TrayHostWatch>([this] { ShowWhenHostThere(); });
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
