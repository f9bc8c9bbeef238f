#include "platform/win/NetworkState.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <fstream>
#include <sstream>

namespace plenk {

NetworkState NetworkManagerState(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return NetworkState::Unknown;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.NetworkManager") << QStringLiteral("State");
    const QDBusMessage answer = bus.call(call, QDBus::Block, timeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return NetworkState::Unknown;
    const QVariant value = answer.arguments().first().value<QDBusVariant>().variant();
    bool ok = false;
    const uint state = value.toUInt(&ok);
    if (!ok)
        return NetworkState::Unknown;
    constexpr uint kConnectedGlobal = 70;
    return state == kConnectedGlobal ? NetworkState::Online : NetworkState::Offline;
}

NetworkState DefaultRouteState(const std::string& routeTable)
{
    std::ifstream in(routeTable);
    if (!in)
        return NetworkState::Unknown;
    std::string line;
    if (!std::getline(in, line))   // the heading
        return NetworkState::Unknown;
    for (int lines = 0; lines < 4096 && std::getline(in, line); ++lines) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (!(fields >> iface >> destination >> gateway >> flags))
            continue;
        constexpr unsigned kRouteUp = 0x1;
        unsigned long flagBits = 0;
        try {
            flagBits = std::stoul(flags, nullptr, 16);
        } catch (const std::exception&) {
            continue;
        }
        if (destination == "00000000" && (flagBits & kRouteUp) && iface != "lo")
            return NetworkState::Online;
    }
    return NetworkState::Offline;
}

} // namespace plenk
