/*
 * Checks what a mouse record takes from Config/DeviceFeature.ini: key map, LED codes and their
 * mask, DPI gears, version texts and profile stamps. One test loads a complete example model and
 * holds the record against the raw ini text and the factory configuration. The others write small
 * ini files into a scratch folder, or leave the file out, and look at limits, defaults and odd
 * values. Where gears matter, sensorType is set before the load.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "common/RecordFiles.h"
#include "device/TextHelpers.h"
#include "device/records/MouseConfigRecord.h"
#include "platform/win/Debug.h"
#include "platform/win/Ini.h"
#include "platform/win/JsonFile.h"

using testfiles::Put;
using testfiles::ScratchDir;

namespace {

// The sensor number goes in before the load because it picks the gear section: 3 reads [Chip3],
// and a file with only [Chip4] then gives no gears.
MouseConfigRecord LoadIni(const ScratchDir& dir, const std::string& ini, int sensor = 3)
{
    Put(dir / "Config/DeviceFeature.ini", ini);
    MouseConfigRecord r;
    r.sensorType = sensor;
    r.LoadDeviceFeature(dir.wide());
    return r;
}

// Reads the file directly, past the record, so loaded values have something independent to be
// compared with. An absent key gives an empty text, and a value longer than 259 characters would
// be cut to fit the buffer.
std::wstring IniText(const std::wstring& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t buf[260] = {};
    GetPrivateProfileStringW(section, key, L"", buf, 260, file.c_str());
    return buf;
}

} // namespace

TEST(DeviceFeature, ExampleModelIsConsistent)
{
    const auto folder = testfiles::Example("MouseVand/MouseA");
    const std::wstring ini = (folder / "Config/DeviceFeature.ini").wstring();
    MouseConfigRecord r;
    r.sensorType = 3;
    r.LoadDeviceFeature(folder.wstring());
    r.LoadMouseConfig(folder.wstring());

    EXPECT_EQ(r.KeyNum, 13);
    EXPECT_EQ(r.keyMap[0], 1);
    EXPECT_EQ(r.keyMap[12], 19); // the extra device button 18
    EXPECT_EQ(r.feature.writeTimes, 4);
    EXPECT_EQ(r.feature.uiDpiGearCount, 6);
    EXPECT_EQ(r.feature.dpiGearCount, 120);
    // The gear maps are keyed by the number written in the ini, so 16 means the line "16=" and not
    // a zero-based position.
    EXPECT_EQ(r.feature.gearText.at(16), L"1600");
    EXPECT_EQ(r.feature.gearValue.at(16), 1600);
    EXPECT_EQ(r.feature.gearCode.at(16), 0);
    EXPECT_EQ(r.feature.gearCode.at(120), 3);
    EXPECT_EQ(r.feature.ledModeMask, 0x00FF);
    EXPECT_EQ(std::wstring(r.remoteFirmwareVersion, 6), L"V1.0.3");
    for (uint16_t stamp : r.profileStamps)
        EXPECT_EQ(stamp, 0); // the first start stamps them

    // The program-wide keys of the fixed copy.
    EXPECT_FALSE(IniText(ini, L"Init", L"MutexName").empty());
    EXPECT_EQ(IniText(ini, L"Config", L"ResPath"), L"res/res_black");
    EXPECT_EQ(IniText(ini, L"Config", L"PreResPath1"), L"res/res_black");
    EXPECT_EQ(IniText(ini, L"Config", L"PreResPath2"), L"res/res_white");

    for (int p = 0; p < 3; ++p) {
        // The factory configuration agrees with the key defaults, the gear table and the
        // sensor's saved gears.
        for (int n = 0; n < r.KeyNum; ++n)
            EXPECT_EQ(r.buttonMaps[p].at(MouseConfigRecord::ButtonKeyName(n)).code, r.keyDefault[n]);
        std::wstring gears;
        // All eight levels need a gear the table knows, even those switched off: with
        // uiDpiGearCount 6, levels 0 to 5 are enabled and 6 and 7 are not, yet their gears still
        // enter the joined list.
        for (int j = 0; j < 8; ++j) {
            const DpiLevelInfo& level = r.dpiProfiles[p].levels[j];
            EXPECT_TRUE(r.feature.gearValue.count(level.gear)) << "profile " << p << " level " << j;
            EXPECT_EQ(level.enabled != 0, j < r.feature.uiDpiGearCount);
            gears += (j ? L"," : L"") + std::to_wstring(level.gear);
        }
        const std::wstring key = L"profile" + std::to_wstring(p);
        EXPECT_EQ(IniText(ini, L"ChipReset3", key.c_str()), gears);
        EXPECT_EQ(IniText(ini, L"ChipReset3", (L"profile_reset" + std::to_wstring(p)).c_str()), gears);
        // Each profile's LED mode exists on the model and is offered in the list.
        const int mode = r.ledModes[p * 14].curselmode;
        EXPECT_NE(r.feature.ledCodes.at(mode), 0);
        auto row = SplitString(IniText(ini, L"LEDEN", std::to_wstring(mode).c_str()), L",");
        // ASSERT ends the test on a mismatch, so row[2] below is not indexed in a row that is too
        // short.
        ASSERT_EQ(row.size(), 31u);
        EXPECT_EQ(row[2], L"1");
    }
    for (int m = 0; m < 14; ++m) {
        auto row = SplitString(IniText(ini, L"LEDEN", std::to_wstring(m).c_str()), L",");
        EXPECT_EQ(row.size(), 31u) << m;
        EXPECT_EQ(row[2] == L"1", r.feature.ledCodes.at(m) != 0) << m;
    }
}

TEST(DeviceFeature, ValueCases)
{
    struct Case {
        const char* name;
        const char* ini;
        void (*check)(const MouseConfigRecord&);
    };
    const Case cases[] = {
        {"WriteTimes 0", "[Config]\nWriteTimes=0\n", [](const MouseConfigRecord& r) { EXPECT_EQ(r.feature.writeTimes, 4); }},
        {"WriteTimes -3", "[Config]\nWriteTimes=-3\n", [](const MouseConfigRecord& r) { EXPECT_EQ(r.feature.writeTimes, 4); }},
        {"WriteTimes absent", "[Config]\n", [](const MouseConfigRecord& r) { EXPECT_EQ(r.feature.writeTimes, 4); }},
        {"WriteTimes 2", "[config]\nwritetimes=2\n", [](const MouseConfigRecord& r) { EXPECT_EQ(r.feature.writeTimes, 2); }},
        {"hex LED code reads 0", "[LEDMAP]\nLED0_MAP=0x81\n",
         [](const MouseConfigRecord& r) {
             // A hexadecimal value yields 0, the same as a mode the model lacks, so codes have to
             // be written in decimal.
             EXPECT_EQ(r.feature.ledCodes.at(0), 0);
             EXPECT_EQ(r.feature.ledModeMask, 0);
         }},
        {"LED 129 and 389", "[LEDMAP]\nLED0_MAP=129\nLED2_MAP=389\nLED5_MAP=0\nLED13_MAP=142\n",
         [](const MouseConfigRecord& r) {
             EXPECT_EQ(r.feature.ledCodes.at(0), 0x81);
             // Only the low byte is kept: 389 is 0x185, which leaves 0x85.
             EXPECT_EQ(r.feature.ledCodes.at(2), 0x85);
             EXPECT_EQ(r.feature.ledCodes.at(5), 0);
             EXPECT_EQ(r.feature.ledCodes.size(), 14u);
             // Mask bits come from the code minus 0x81, not from the mode number: 0x81 gives bit
             // 0, LED2's 0x85 gives bit 4 and LED13's 142 (0x8E) gives bit 13.
             EXPECT_EQ(r.feature.ledModeMask, (1 << 0) | (1 << 4) | (1 << 13));
         }},
        {"LED codes below 0x81 and far above", "[LEDMAP]\nLED0_MAP=16\nLED1_MAP=255\n",
         [](const MouseConfigRecord& r) {
             EXPECT_EQ(r.feature.ledModeMask, 1 << 15); // (16 - 0x81) mod 32 = 15; 0xFF gives bit 30, dropped
         }},
        {"gear line trimming", "[Chip3]\nDPI_GEAR_NUM=2\n1= 1600\t,3200, 1\n2=1600 \t,800\n",
         [](const MouseConfigRecord& r) {
             EXPECT_EQ(r.feature.gearText.at(1), L"1600");
             EXPECT_EQ(r.feature.gearValue.at(1), 3200);
             EXPECT_EQ(r.feature.gearCode.at(1), 1);
             // The tab before the comma is removed but the blank in front of it stays, so this
             // text would not equal gear 1's "1600".
             EXPECT_EQ(r.feature.gearText.at(2), L"1600 ");
             EXPECT_EQ(r.feature.gearValue.at(2), 800);
             EXPECT_EQ(r.feature.gearCode.at(2), 0); // missing third item
         }},
        {"stamp modulo 65536", "[RANDOM]\nProfile2=70000\nProfile3=65535\n",
         [](const MouseConfigRecord& r) {
             EXPECT_EQ(r.profileStamps[2], 4464);
             EXPECT_EQ(r.profileStamps[3], 65535);
         }},
        {"versions cut", "[Config]\nRemoteFirmWareVersion=ABCDEFGHIJ\nRemoteCustomVersion=0123456789abcdefXYZ\n",
         [](const MouseConfigRecord& r) {
             EXPECT_EQ(std::wstring(r.remoteFirmwareVersion, 8), L"ABCDEFGH");
             EXPECT_EQ(std::wstring(r.remoteCustomVersion, 16), L"0123456789abcdef");
             EXPECT_EQ(r.dongleFirmwareVersion[0], L'\0');
         }},
        {"KeyNum above 20 is cut", "[KEYMAP]\nKeyNum=50\nK20_MAP=7\nK21_MAP=9\n",
         [](const MouseConfigRecord& r) {
             EXPECT_EQ(r.KeyNum, 20);
             EXPECT_EQ(r.keyMap[19], 7);
         }},
        {"negative KeyNum", "[KEYMAP]\nKeyNum=-4\n", [](const MouseConfigRecord& r) { EXPECT_EQ(r.KeyNum, 0); }},
        {"no section for the sensor", "[Chip4]\nDPI_GEAR_NUM=3\n1=100,100,0\n",
         [](const MouseConfigRecord& r) {
             EXPECT_EQ(r.feature.dpiGearCount, 0);
             EXPECT_TRUE(r.feature.gearText.empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.check(LoadIni(dir, c.ini));
    }
}

TEST(DeviceFeature, KeysBeyondKeyNumKeepTheirValues)
{
    ScratchDir dir;
    Put(dir / "Config/DeviceFeature.ini", "[KEYMAP]\nKeyNum=13\nK13_MAP=5\nK14_MAP=6\nK14_DEF=40\n");
    MouseConfigRecord r;
    // Set before the load to show what it leaves alone: with KeyNum 13 the last index written is
    // 12, so index 13 keeps 99 and 98 although the file has K14 lines.
    r.keyMap[13] = 99;
    r.keyDefault[13] = 98;
    r.LoadDeviceFeature(dir.wide());
    EXPECT_EQ(r.keyMap[12], 5);
    EXPECT_EQ(r.keyMap[13], 99);
    EXPECT_EQ(r.keyDefault[13], 98);
}

TEST(DeviceFeature, MissingFileReadsAsAllKeysAbsent)
{
    ScratchDir dir;
    MouseConfigRecord r;
    r.sensorType = 3;
    r.keyMap[0] = 4;
    r.profileStamps[1] = 9;
    r.LoadDeviceFeature(dir.wide());
    EXPECT_EQ(r.KeyNum, 0);
    // Absent keys do not act alike: KeyNum becomes 0, so no key slot is written and the 4
    // survives, while the stamp is overwritten with 0 and the LED table still gets its 14 entries.
    EXPECT_EQ(r.keyMap[0], 4);
    EXPECT_EQ(r.feature.ledCodes.size(), 14u);
    EXPECT_EQ(r.feature.ledModeMask, 0);
    EXPECT_EQ(r.feature.writeTimes, 4);
    EXPECT_EQ(r.feature.dpiGearCount, 0);
    EXPECT_EQ(r.profileStamps[1], 0);
}

TEST(DeviceFeature, HugeGearCountIsCut)
{
    ScratchDir dir;
    // Has to exist before the load, or the message about the cut count would not be captured.
    plenk::DebugCapture debug;
    auto start = std::chrono::steady_clock::now();
    MouseConfigRecord r = LoadIni(dir, "[Chip3]\nDPI_GEAR_NUM=2000000000\n1=100,100,0\n");
    // A generous limit that still catches a loader that walks through two thousand million gear
    // numbers instead of stopping at 1024.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(r.feature.dpiGearCount, 1024);
    EXPECT_EQ(r.feature.gearValue.at(1), 100);
    EXPECT_TRUE(debug.Contains("DPI_GEAR_NUM"));
}
