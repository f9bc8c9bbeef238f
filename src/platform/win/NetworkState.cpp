/*
 * Tells whether the machine is connected, through three probes that do not call one another: the
 * NetworkManager service over the system D-Bus, a routing table file, and a directory of network
 * interfaces. Each gives Unknown when its source cannot be opened or reached, and Offline when the
 * source was read but shows no connection.
 */
#include "platform/win/NetworkState.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <filesystem>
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
    // Blocks the calling thread until the service answers or timeoutMs has passed; an error reply
    // counts as Unknown.
    const QDBusMessage answer = bus.call(call, QDBus::Block, timeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return NetworkState::Unknown;
    // Properties.Get wraps the value in a D-Bus variant, which has to be unpacked before the
    // number can be read.
    const QVariant value = answer.arguments().first().value<QDBusVariant>().variant();
    bool ok = false;
    const uint state = value.toUInt(&ok);
    if (!ok)
        return NetworkState::Unknown;
    constexpr uint kConnectedGlobal = 70;
    // Only the exact value counts, so a reply of 60 gives Offline.
    return state == kConnectedGlobal ? NetworkState::Online : NetworkState::Offline;
}

NetworkState DefaultRouteState(const std::string& routeTable)
{
    std::ifstream in(routeTable);
    if (!in)
        return NetworkState::Unknown;
    std::string line;
    if (!std::getline(in, line))   // the heading; a table without one has no route either
        return NetworkState::Offline;
    // The cap bounds the work on a very long file.
    for (int lines = 0; lines < 4096 && std::getline(in, line); ++lines) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (!(fields >> iface >> destination >> gateway >> flags))
            continue;
        constexpr unsigned kRouteUp = 0x1;
        unsigned long flagBits = 0;
        try {
            // The column is hexadecimal: 0003 gives 3, whose lowest bit marks the route as up.
            flagBits = std::stoul(flags, nullptr, 16);
        } catch (const std::exception&) {
            continue;
        }
        if (destination == "00000000" && (flagBits & kRouteUp) && iface != "lo")
            return NetworkState::Online;
    }
    return NetworkState::Offline;
}

NetworkState InterfaceState(const std::string& netClass)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(netClass, ec);
    if (ec)
        return NetworkState::Unknown;
    // A missing or empty file gives an empty word, which matches no state and makes stoul throw
    // below, so that interface is passed over.
    auto firstWord = [](const fs::path& file) {
        std::ifstream in(file);
        std::string word;
        in >> word;
        return word;
    };
    int seen = 0;
    for (; it != fs::directory_iterator() && seen < 4096; it.increment(ec), ++seen) {
        if (ec)
            return NetworkState::Unknown;
        const fs::path dir = it->path();
        if (dir.filename() == "lo")
            continue;
        const std::string operstate = firstWord(dir / "operstate");
        if (operstate == "up")
            return NetworkState::Online;
        // Interfaces without a carrier state of their own (tunnels) say "unknown": up and running
        // in their flags counts.
        if (operstate == "unknown") {
            // Both bits are required: flags of 0x1003 leave only 0x1 under the mask 0x41 and do
            // not count, while 0x10d1 leaves 0x41 and does.
            constexpr unsigned long kUpRunning = 0x1 | 0x40;
            unsigned long flags = 0;
            try {
                flags = std::stoul(firstWord(dir / "flags"), nullptr, 16);
            } catch (const std::exception&) {
                continue;
            }
            if ((flags & kUpRunning) == kUpRunning)
                return NetworkState::Online;
        }
    }
    return NetworkState::Offline;
}

} // namespace plenk
