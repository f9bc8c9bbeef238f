// The report descriptor reader behind the hidraw enumeration, and the hidraw backend on a
// machine without a readable hidraw node.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/hid/HidDescriptor.h"
#include "platform/hid/HidapiBackend.h"
#include "platform/win/Debug.h"

using namespace plenk::hid;

namespace {

// Two vendor collections on one node: input report 5 (14 data bytes) on 0xFF00, feature
// reports 6 (40 bytes) and 7 (15 bytes) on 0xFF01.
const std::vector<uint8_t> kVendorNode = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,       // usage page FF00, usage 1, application
    0x85, 0x05, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x0E, 0x81, 0x02, // id 5, 14 bytes in
    0xC0,
    0x06, 0x01, 0xFF, 0x09, 0x01, 0xA1, 0x01,       // usage page FF01, usage 1
    0x85, 0x06, 0x09, 0x01, 0x75, 0x08, 0x95, 0x28, 0xB1, 0x02, // id 6, 40 bytes feature
    0x85, 0x07, 0x09, 0x01, 0x95, 0x0F, 0xB1, 0x02,             // id 7, 15 bytes feature
    0xC0,
};

TEST(HidDescriptor, ListsEachTopLevelCollectionWithItsReports)
{
    auto c = ParseReportDescriptor(kVendorNode.data(), kVendorNode.size());
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].usagePage, 0xFF00);
    EXPECT_EQ(c[0].usage, 1);
    EXPECT_EQ(c[0].inputReportIds, (std::vector<uint8_t>{5}));
    EXPECT_EQ(c[0].inputReportLength, 15);
    EXPECT_TRUE(c[0].featureReportIds.empty());
    EXPECT_EQ(c[1].usagePage, 0xFF01);
    EXPECT_TRUE(c[1].inputReportIds.empty());
    EXPECT_EQ(c[1].featureReportIds, (std::vector<uint8_t>{6, 7}));
    EXPECT_EQ(c[1].featureReportLength, 41);
}

TEST(HidDescriptor, NestedCollectionsExtendedUsagesAndTruncation)
{
    // A mouse: generic desktop / mouse, a physical collection inside, no report ids; then a
    // consumer collection named by a 4-byte usage.
    const std::vector<uint8_t> d = {
        0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00,
        0x05, 0x09, 0x19, 0x01, 0x29, 0x05, 0x75, 0x01, 0x95, 0x05, 0x81, 0x02, // 5 button bits
        0x75, 0x03, 0x95, 0x01, 0x81, 0x03,                                     // padding
        0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x75, 0x10, 0x95, 0x02, 0x81, 0x06, // x, y
        0xC0, 0xC0,
        0x0B, 0x01, 0x00, 0x0C, 0x00, 0xA1, 0x01, 0x85, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0,
    };
    auto c = ParseReportDescriptor(d.data(), d.size());
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].usagePage, 0x01);
    EXPECT_EQ(c[0].usage, 0x02);
    EXPECT_EQ(c[0].inputReportLength, 5); // 8 bits of buttons, 32 of x and y, no id byte
    EXPECT_EQ(c[1].usagePage, 0x0C);
    EXPECT_EQ(c[1].usage, 0x01);
    EXPECT_EQ(c[1].inputReportLength, 3);

    // Cut in the middle of an item: what was read before stands.
    auto cut = ParseReportDescriptor(kVendorNode.data(), 30);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].usagePage, 0xFF01);
    EXPECT_TRUE(ParseReportDescriptor(nullptr, 10).empty());
}

TEST(HidapiBackend, WithoutHidrawNodesItFindsNothingAndSaysSo)
{
    std::error_code ec;
    bool anyNode = false;
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec))
        anyNode = anyNode || e.path().filename().string().rfind("hidraw", 0) == 0;
    if (anyNode)
        GTEST_SKIP() << "this machine has hidraw nodes";
    plenk::DebugCapture debug;
    HidapiBackend backend;
    EXPECT_TRUE(backend.Enumerate().empty());
    EXPECT_TRUE(debug.Contains("no HID devices found"));
    EXPECT_EQ(backend.Open("/dev/hidraw0", 0xFF01, 1), nullptr);
}

} // namespace
