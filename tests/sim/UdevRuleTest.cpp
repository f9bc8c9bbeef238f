// The udev rule (written from the device catalogue at build time) gives the desktop user the nodes
// the program opens: the cable mouse and the receiver by their USB ids, and the Bluetooth LE
// mouse's hidraw node the way the bridge finds it: on the Bluetooth bus (the kernel names the HID
// device bus:vendor:product.instance with bus 0005), by the HID device's name.
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "sim/SimMouse.h"

namespace {

struct Rule {
    std::string kernels; // KERNELS== pattern, empty when the rule matches by USB ids
    std::string vendor, product;
    std::string hidName; // ENV{HID_NAME}== pattern
    bool importsName = false; // IMPORT{parent}="HID_NAME": the HID device's name is read
    bool uaccess = false;
    bool hidraw = false;
};

std::vector<Rule> ReadRules()
{
    std::ifstream in(PLENK_BINARY_DIR "/install/70-plenk.rules");
    std::vector<Rule> rules;
    std::string line;
    const std::regex kernels(R"re(KERNELS=="([^"]*)")re"), vendor(R"re(ATTRS\{idVendor\}=="([^"]*)")re"),
        product(R"re(ATTRS\{idProduct\}=="([^"]*)")re"), hidName(R"re(ENV\{HID_NAME\}=="([^"]*)")re");
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        Rule r;
        std::smatch m;
        if (std::regex_search(line, m, kernels))
            r.kernels = m[1];
        if (std::regex_search(line, m, vendor))
            r.vendor = m[1];
        if (std::regex_search(line, m, product))
            r.product = m[1];
        if (std::regex_search(line, m, hidName))
            r.hidName = m[1];
        r.importsName = line.find("IMPORT{parent}=\"HID_NAME\"") != std::string::npos;
        r.uaccess = line.find("TAG+=\"uaccess\"") != std::string::npos;
        r.hidraw = line.find("SUBSYSTEM==\"hidraw\"") != std::string::npos;
        rules.push_back(r);
    }
    return rules;
}

std::string Hex4(unsigned v, bool upper)
{
    char b[8];
    std::snprintf(b, sizeof b, upper ? "%04X" : "%04x", v);
    return b;
}

TEST(UdevRule, CoversEveryNodeTheProgramOpens)
{
    const auto rules = ReadRules();
    ASSERT_FALSE(rules.empty());
    using plenk::sim::Face;
    for (Face face : {Face::Cable, Face::Receiver}) {
        const std::string pid = Hex4(plenk::sim::ProductId(face), false);
        bool covered = false;
        for (const auto& r : rules)
            covered |= r.hidraw && r.uaccess && r.vendor == Hex4(plenk::sim::kVendorId, false) && r.product == pid;
        EXPECT_TRUE(covered) << "USB product " << pid;
    }
    // The Bluetooth LE mouse: its HID device on bus 0005 (upper-case hex, any instance) and the name
    // the bridge looks for. The product id plays no part: the bridge goes by the name.
    const std::string bluetoothDevice = "0005:" + Hex4(plenk::sim::kVendorId, true) + ":0001.000B";
    char name[64];
    std::snprintf(name, sizeof name, "%ls", plenk::sim::ProductString(Face::Ble));
    bool nameRead = false;
    for (const auto& r : rules)
        nameRead |= r.hidraw && r.importsName && fnmatch(r.kernels.c_str(), bluetoothDevice.c_str(), 0) == 0;
    EXPECT_TRUE(nameRead) << "the HID device's name is not read for " << bluetoothDevice;
    auto grants = [&](const std::string& device, const char* hidName) {
        bool granted = false;
        for (const auto& r : rules)
            granted |= r.hidraw && r.uaccess && !r.kernels.empty() && fnmatch(r.kernels.c_str(), device.c_str(), 0) == 0
                       && fnmatch(r.hidName.c_str(), hidName, 0) == 0;
        return granted;
    };
    EXPECT_TRUE(grants(bluetoothDevice, name)) << bluetoothDevice << " named " << name;
    // Nothing broader than the mouse's own names: no other Bluetooth HID device, and no Bluetooth
    // rule without a name.
    EXPECT_FALSE(grants("0005:1234:0001.0001", "Other Mouse"));
    EXPECT_FALSE(grants(bluetoothDevice, ""));
    for (const auto& r : rules) {
        if (!r.kernels.empty() && r.uaccess) {
            EXPECT_EQ(r.hidName.find_first_of("*?[|"), std::string::npos) << r.hidName;
        }
    }
}

} // namespace
