/*
 * Pins the binary layout of the step block and the copy and move behaviour of the macro and group
 * records. The layout test writes fields by name and reads them back at fixed byte offsets, so a
 * reordered or resized field fails here. The record test takes one macro through copy, move
 * construction and move assignment, then moves a group.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/records/MacroRecords.h"

namespace {

template <typename T>
T At(const MacroStepData& d, size_t offset)
{
    T v;
    // Copying the bytes reads a T at any offset without alignment or aliasing trouble.
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&d) + offset, sizeof v);
    return v;
}

} // namespace

TEST(MacroStepData, FieldsSitAtTheirByteOffsets)
{
    MacroStepData d = EmptyMacroStepData();
    d.macName[1] = 0x4E2D;
    d.rptType = 0x81;
    d.macRpt = 0x1234;
    d.num = 500;
    d.numXY = 3;
    d.numMedia = 0x0708;
    d.numLed = 5;
    d.numCode251 = 6;
    d.YStep = 0x77;
    d.macSta[499] = 2;
    d.macVal[0] = 246;
    d.extVal[2][1] = 0xBEEF;
    d.macDly[1] = 0x01020304;
    d.ledTable[4][67] = 0xAA;
    d.code251Table[5][68] = 0xBB;

    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&d);
    EXPECT_EQ(raw[2], 0x2D);
    EXPECT_EQ(raw[3], 0x4E);
    EXPECT_EQ(raw[60], 0x81);
    EXPECT_EQ(raw[62], 0x34); // little-endian
    EXPECT_EQ(raw[63], 0x12);
    EXPECT_EQ(At<uint16_t>(d, 64), 500);
    EXPECT_EQ(At<uint16_t>(d, 66), 3);
    EXPECT_EQ(At<uint16_t>(d, 72), 0x0708);
    EXPECT_EQ(raw[74], 5);
    EXPECT_EQ(raw[75], 6);
    EXPECT_EQ(raw[77], 0x77);
    EXPECT_EQ(raw[82 + 499], 2);
    EXPECT_EQ(raw[582], 246);
    // A row is two 16-bit values, so row 2 starts at 1082 + 8 = 1090 and its second value at 1092.
    EXPECT_EQ(At<uint16_t>(d, 1082 + 2 * 4 + 2), 0xBEEF);
    EXPECT_EQ(At<uint32_t>(d, 3084 + 4), 0x01020304u);
    // This is byte 5423, the last one before code251Table begins at 5424.
    EXPECT_EQ(raw[5084 + 4 * 68 + 67], 0xAA);
    EXPECT_EQ(raw[5424 + 5 * 69 + 68], 0xBB);
    EXPECT_EQ(sizeof(MacroStepData), 5840u);
}

TEST(MacroRecord, CopyDuplicatesBindingsAndMoveTakesThem)
{
    MacroRecord a;
    EXPECT_EQ(a.steps.num, 0);
    EXPECT_EQ(a.BindKeys, 0);
    a.MacroGuid = L"7C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5";
    a.MacroName = L"Hello";
    a.steps.num = 4;
    a.steps.ledTable[0][0] = 9;
    a.BindKeys = 2;
    a.BindKeysInfo[L"Plenk M1"] = {{L"MouseProfile1", L"Left"}, {L"MouseProfile2", L"Right"}};

    MacroRecord copy = a;
    // Changing the copy shows that it owns its bindings: the source still has both.
    copy.BindKeysInfo[L"Plenk M1"].pop_back();
    EXPECT_EQ(a.BindKeysInfo.at(L"Plenk M1").size(), 2u);

    MacroRecord moved = std::move(a);
    EXPECT_EQ(moved.BindKeysInfo.at(L"Plenk M1").size(), 2u);
    EXPECT_EQ(moved.steps.ledTable[0][0], 9);
    EXPECT_TRUE(a.BindKeysInfo.empty());
    EXPECT_EQ(a.MacroGuid, moved.MacroGuid); // texts, block and count are copied
    EXPECT_EQ(a.steps.num, 4);

    MacroRecord target;
    // An entry that must vanish: move assignment replaces the map and does not merge into it.
    target.BindKeysInfo[L"Other"] = {};
    target = std::move(moved);
    EXPECT_EQ(target.BindKeysInfo.size(), 1u);
    EXPECT_TRUE(target.BindKeysInfo.count(L"Plenk M1"));

    std::vector<MacroRecord> macros{target};
    MacroGroupRecord g({L"GRP", L"Office"}, macros);
    MacroGroupRecord taken = std::move(g);
    EXPECT_EQ(taken.macros.size(), 1u);
    EXPECT_TRUE(g.macros.empty());
    EXPECT_EQ(g.GrpName, L"Office");
}
