#pragma once
// HIDP_CAPS: what the device code learns of a HID collection, with the Windows field names.
// On this platform it is filled from the enumeration (usage and report lengths); the counts of
// the Windows structure that nothing reads stay zero.
#include <cstdint>

using USAGE = uint16_t;
using USHORT = uint16_t;

struct HIDP_CAPS {
    USAGE Usage = 0;
    USAGE UsagePage = 0;
    USHORT InputReportByteLength = 0;   // longest input report, id byte included
    USHORT OutputReportByteLength = 0;
    USHORT FeatureReportByteLength = 0; // longest feature report, id byte included
    USHORT Reserved[17] = {};
    USHORT NumberLinkCollectionNodes = 0;
    USHORT NumberInputButtonCaps = 0;
    USHORT NumberInputValueCaps = 0;
    USHORT NumberInputDataIndices = 0;
    USHORT NumberOutputButtonCaps = 0;
    USHORT NumberOutputValueCaps = 0;
    USHORT NumberOutputDataIndices = 0;
    USHORT NumberFeatureButtonCaps = 0;
    USHORT NumberFeatureValueCaps = 0;
    USHORT NumberFeatureDataIndices = 0;
};
