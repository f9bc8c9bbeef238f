// The udev rule gives the desktop user the nodes the program opens: the cable mouse and the
// receiver by their USB ids, and the Bluetooth LE mouse's hidraw node, whose HID device the
// kernel names bus:vendor:product.instance with bus 0005.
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
    bool uaccess = false;
    bool hidraw = false;
};

std::vector<Rule> ReadRules()
{
    std::ifstream in(PLENK_SOURCE_DIR "/res/udev/70-plenk.rules");
    std::vector<Rule> rules;
    std::string line;
    const std::regex kernels(R"re(KERNELS=="([^"]*)")re"), vendor(R"re(ATTRS\{idVendor\}=="([^"]*)")re"),
        product(R"re(ATTRS\{idProduct\}=="([^"]*)")re");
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
    // The kernel's name of the Bluetooth LE mouse's HID device (upper-case hex, any instance).
    const std::string bluetoothDevice = "0005:" + Hex4(plenk::sim::kVendorId, true) + ":"
                                        + Hex4(plenk::sim::ProductId(Face::Ble), true) + ".000B";
    bool covered = false;
    for (const auto& r : rules)
        covered |= r.hidraw && r.uaccess && !r.kernels.empty() && fnmatch(r.kernels.c_str(), bluetoothDevice.c_str(), 0) == 0;
    EXPECT_TRUE(covered) << bluetoothDevice;
    // Nothing broader than the mouse's own ids: no rule for every Bluetooth HID device.
    for (const auto& r : rules)
        if (!r.kernels.empty())
            EXPECT_NE(fnmatch(r.kernels.c_str(), "0005:1234:0001.0001", 0), 0) << r.kernels;
}

} // namespace
