// The battery level the system reports for a HID device on a hidraw node.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/hid/HidBackend.h"

namespace plenk::hid {
namespace {

namespace fs = std::filesystem;

// "/dev/hidraw3" -> "/sys/class/hidraw/hidraw3/device" (the HID device's folder).
fs::path HidDeviceFolder(const std::string& hidrawPath)
{
    const std::string node = fs::path(hidrawPath).filename().string();
    if (node.rfind("hidraw", 0) != 0 || node.find_first_not_of("0123456789", 6) != std::string::npos || node.size() == 6)
        return {};
    return fs::path("/sys/class/hidraw") / node / "device";
}

// A small text file of sysfs, one line.
bool ReadLine(const fs::path& file, std::string& line)
{
    std::ifstream in(file);
    if (!in)
        return false;
    char buffer[128] = {};
    in.getline(buffer, sizeof buffer);
    line = buffer;
    return true;
}

// The kernel's power-supply entry of the HID device (present when its report descriptor
// carries a battery strength).
int KernelBatteryLevel(const fs::path& device)
{
    std::error_code ec;
    fs::directory_iterator it(device / "power_supply", ec);
    if (ec)
        return -1;
    for (const auto& entry : it) {
        std::string text;
        if (!ReadLine(entry.path() / "capacity", text) || text.empty() || text.size() > 3
            || text.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int level = std::stoi(text);
        if (level >= 0 && level <= 100)
            return level;
    }
    return -1;
}

// The Bluetooth address of the HID device (HID_UNIQ of its uevent), "AA_BB_CC_DD_EE_FF" as the
// Bluetooth stack names its device objects; empty when it has none.
std::string DeviceAddress(const fs::path& device)
{
    std::ifstream in(device / "uevent");
    std::string line;
    int lines = 0;
    while (lines++ < 64 && std::getline(in, line)) {
        if (line.rfind("HID_UNIQ=", 0) != 0)
            continue;
        std::string address = line.substr(9);
        if (address.size() != 17)
            return {};
        for (size_t i = 0; i < address.size(); ++i) {
            const char c = address[i];
            if (i % 3 == 2) {
                if (c != ':')
                    return {};
                address[i] = '_';
            } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
                return {};
            } else {
                address[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return address;
    }
    return {};
}

// The Bluetooth stack's battery interface of the device, on the first adapters.
int BluezBatteryLevel(const std::string& address)
{
    if (address.empty() || !QCoreApplication::instance())
        return -1;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return -1;
    for (int adapter = 0; adapter < 4; ++adapter) {
        const QString path = QString::fromLatin1("/org/bluez/hci%1/dev_%2").arg(adapter).arg(QString::fromLatin1(address.c_str()));
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), path,
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << QStringLiteral("org.bluez.Battery1") << QStringLiteral("Percentage");
        QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 500);
        if (!reply.isValid())
            continue;
        bool ok = false;
        const uint level = reply.value().variant().toUInt(&ok);
        if (ok && level <= 100)
            return static_cast<int>(level);
    }
    return -1;
}

} // namespace

int SystemBatteryLevel(const std::string& hidrawPath)
{
    const fs::path device = HidDeviceFolder(hidrawPath);
    if (device.empty())
        return -1;
    const int kernel = KernelBatteryLevel(device);
    if (kernel >= 0)
        return kernel;
    return BluezBatteryLevel(DeviceAddress(device));
}

} // namespace plenk::hid
