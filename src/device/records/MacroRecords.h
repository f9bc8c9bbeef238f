#pragma once
// The records of the macro library: groups, macros, button bindings, and the fixed step block
// of one macro. MacroStepData is a byte layout shared with older macro files, the device
// upload and the built-in macro lists; its size and offsets are pinned below.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win/CDuiString.h"

inline constexpr int kMacroMaxSteps = 500;
inline constexpr int kMacroLedEntries = 5;
inline constexpr int kMacroCode251Slots = 6;

// Step codes of the library (macVal).
enum MacroStepCode : uint8_t {
    MacroCodeDelay = 0,
    MacroCodeLeftClick = 241,
    MacroCodeMiddleClick = 242,
    MacroCodeRightClick = 243,
    MacroCodeMouse4 = 244,
    MacroCodeMouse5 = 245,
    MacroCodeMove = 246,
    MacroCodeWheel = 247,
    MacroCodeDpi = 248,
    MacroCodeLed = 249,
    MacroCodeMedia = 250,
    MacroCode251 = 251,
    MacroCodeUnknownKey = 255,
};

// One macro's steps, 5840 bytes, little-endian. Only plain integer members, so a block is
// copied as raw bytes wherever it is copied.
struct MacroStepData {
    uint16_t macName[30];      // name from an older macro file, UTF-16, zero-terminated
    uint8_t rptType;           // repeat mode in bits 0-1; bits 2-7 carried
    uint8_t reserved61;
    uint16_t macRpt;           // play count of the count mode
    uint16_t num;              // valid steps, 0 to 500
    uint16_t numXY;            // pointer-move steps (246)
    uint16_t numWhl;           // wheel steps (247)
    uint16_t numCpi;           // DPI steps (248)
    uint16_t numMedia;         // media steps (250)
    uint8_t numLed;            // LED steps (249) = used entries of ledTable, 0 to 5
    uint8_t numCode251;        // code-251 steps = used slots of code251Table, 0 to 6
    uint8_t YStepEn;
    uint8_t YStep;
    uint8_t reserved78[4];
    uint8_t macSta[kMacroMaxSteps];        // action of step i
    uint8_t macVal[kMacroMaxSteps];        // code of step i
    uint16_t extVal[kMacroMaxSteps][2];    // two parameters of step i
    uint8_t reserved3082[2];
    uint32_t macDly[kMacroMaxSteps];       // delay in ms after step i
    uint8_t ledTable[kMacroLedEntries][68];
    uint8_t code251Table[kMacroCode251Slots][69];
    uint8_t code251Spare[2];
};

static_assert(sizeof(MacroStepData) == 5840);
static_assert(offsetof(MacroStepData, macName) == 0);
static_assert(offsetof(MacroStepData, rptType) == 60);
static_assert(offsetof(MacroStepData, reserved61) == 61);
static_assert(offsetof(MacroStepData, macRpt) == 62);
static_assert(offsetof(MacroStepData, num) == 64);
static_assert(offsetof(MacroStepData, numXY) == 66);
static_assert(offsetof(MacroStepData, numWhl) == 68);
static_assert(offsetof(MacroStepData, numCpi) == 70);
static_assert(offsetof(MacroStepData, numMedia) == 72);
static_assert(offsetof(MacroStepData, numLed) == 74);
static_assert(offsetof(MacroStepData, numCode251) == 75);
static_assert(offsetof(MacroStepData, YStepEn) == 76);
static_assert(offsetof(MacroStepData, YStep) == 77);
static_assert(offsetof(MacroStepData, reserved78) == 78);
static_assert(offsetof(MacroStepData, macSta) == 82);
static_assert(offsetof(MacroStepData, macVal) == 582);
static_assert(offsetof(MacroStepData, extVal) == 1082);
static_assert(offsetof(MacroStepData, reserved3082) == 3082);
static_assert(offsetof(MacroStepData, macDly) == 3084);
static_assert(offsetof(MacroStepData, ledTable) == 5084);
static_assert(offsetof(MacroStepData, code251Table) == 5424);
static_assert(offsetof(MacroStepData, code251Spare) == 5838);

// An all-zero block (count mode, no steps).
inline MacroStepData EmptyMacroStepData()
{
    MacroStepData d;
    std::memset(&d, 0, sizeof d);
    return d;
}

// Repeat mode of rptType bits 0-1.
inline int MacroRepeatMode(const MacroStepData& d) { return d.rptType & 3; }

// One mouse button bound to a macro.
struct MacroBindKeyInfo {
    CDuiString Config;   // "MouseProfile" + profile number counted from 1
    CDuiString KeyName;  // display name of the bound button
};

// One macro. Moving it copies the texts, the block and BindKeys and takes over the bindings.
struct MacroRecord {
    CDuiString MacroGuid;
    CDuiString MacroName;
    MacroStepData steps;
    int32_t BindKeys = 0;
    std::map<CDuiString, std::vector<MacroBindKeyInfo>> BindKeysInfo; // by device name

    MacroRecord();
    MacroRecord(const MacroRecord&) = default;
    MacroRecord& operator=(const MacroRecord&) = default;
    MacroRecord(MacroRecord&& other) noexcept;
    MacroRecord& operator=(MacroRecord&& other) noexcept;
};

// One group of the library.
struct MacroGroupRecord {
    CDuiString GrpGuid;
    CDuiString GrpName;
    std::vector<MacroRecord> macros; // display order

    MacroGroupRecord() = default;
    MacroGroupRecord(const std::pair<CDuiString, CDuiString>& guidAndName, const std::vector<MacroRecord>& list);
    MacroGroupRecord(const MacroGroupRecord&) = default;
    MacroGroupRecord& operator=(const MacroGroupRecord&) = default;
    MacroGroupRecord(MacroGroupRecord&& other) noexcept;
    MacroGroupRecord& operator=(MacroGroupRecord&& other) noexcept;
};

// The recorder's key state, embedded in the store.
class MacVkAndText {
public:
    MacVkAndText() = default;
    virtual ~MacVkAndText() = default;

    int heldKeyCount = 0;
    int heldKeys[9] = {};      // scan codes in press order
    bool stepInsertLock = false; // set by the older-file reader; blocks step inserts
};

// The macro library's groups in display order and the lock that guards them: the part of the
// library the device encoder reads a bound macro from. The macro store (macro/MacroStore.h) is
// one and keeps the library file behind it.
class MacroLibraryGroups {
public:
    std::vector<MacroGroupRecord> groups;

    // Every store operation holds this lock; code that reads or changes the groups from
    // another thread holds it too.
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(m_lock); }

protected:
    MacroLibraryGroups() = default;
    ~MacroLibraryGroups() = default;
    MacroLibraryGroups(const MacroLibraryGroups&) = delete;
    MacroLibraryGroups& operator=(const MacroLibraryGroups&) = delete;

    std::recursive_mutex m_lock;
};
