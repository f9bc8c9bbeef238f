#pragma once
// Reads the top-level collections out of a HID report descriptor: their usage, the report ids
// that belong to each, and the longest input and feature report of each.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plenk::hid {

struct HidCollectionInfo {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    std::vector<uint8_t> inputReportIds;   // 0 stands for reports without an id
    std::vector<uint8_t> featureReportIds;
    uint16_t inputReportLength = 0;        // bytes, id byte included
    uint16_t featureReportLength = 0;
};

// Parses a descriptor. Malformed input ends the parse; what was read before stands.
std::vector<HidCollectionInfo> ParseReportDescriptor(const uint8_t* data, size_t size);

} // namespace plenk::hid
