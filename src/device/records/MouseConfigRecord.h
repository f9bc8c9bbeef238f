#pragma once
// The settings of one mouse model: capabilities and key tables of its DeviceFeature.ini, the
// user's settings of its MouseConfig.json, power and sensor values, the sensor type the mouse
// reports, and the display texts of the button functions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win/CDuiString.h"

// Capabilities of the model (DeviceFeature.ini).
struct DeviceFeatureInfo {
    int ledModeSwitch = 0;                 // [Config] LED_MODE_SW_EN, kept only
    int writeTimes = 0;                    // [Config] WriteTimes; 4 when absent or below 1
    std::map<int, int> ledCodes;           // LED mode 0..13 -> device code (low 8 bits)
    uint16_t ledModeMask = 0;              // bit (code - 0x81) for every mode with a code
    int dpiGearCount = 0;                  // [Chip<t>] DPI_GEAR_NUM
    int uiDpiGearCount = 0;                // [Config] UI_DPI_GEAR_NUM
    std::map<int, CDuiString> gearText;    // gear 1..dpiGearCount -> DPI text
    std::map<int, int> gearValue;          // gear -> 16-bit DPI value sent to the mouse
    std::map<int, int> gearCode;           // gear -> 2-bit level code sent to the mouse
};

// One button's assignment.
struct KeyAssignInfo {
    int defaultCode = 0;   // factory function code (keyDefault of the button)
    int code = 0;          // function code: <120 fixed, 120..259 macros, >=260 keyboard keys
    CDuiString text;       // display text; "InitNull" until one is given
    CDuiString macGuid;    // bound macro, empty when none
    CDuiString grpGuid;    // bound macro's group, empty when none
};

// One DPI level.
struct DpiLevelInfo {
    int enabled = 0;
    int gear = 0;          // DPI gear 1..dpiGearCount; 0 counts as 1
    uint32_t colour = 0;   // 0xAARRGGBB
};

// One profile's DPI block.
struct DpiProfileInfo {
    std::vector<DpiLevelInfo> levels; // eight levels once loaded
    int firevalue = 0;
    int rateusbvalue = 0;
    int cruseldpi = 0;                // current DPI level 0..7
};

// One colour slot of an LED mode.
struct LedColorInfo {
    int enabled = 0;
    uint32_t colour = 0;   // 0xAARRGGBB
};

// The lighting of one profile and one LED mode.
struct LedModeInfo {
    int curselmode = 0;       // in mode 0's entry of a profile: the profile's LED mode 0..13
    int brightnessvalue = 0;
    int frequencyvalue = 0;
    int directionsel = 0;
    std::vector<LedColorInfo> colours; // seven slots once loaded
};

// Display texts of one function code.
struct FunctionTextInfo {
    CDuiString listName;   // name in the lists of the button-assignment panel
    CDuiString labelText;  // text on a button carrying the function
};

struct MouseConfigRecord {
    static constexpr int kProfiles = 3;
    static constexpr int kButtonSlots = 4;
    static constexpr int kMaxKeys = 20;
    static constexpr int kDpiLevels = 8;
    static constexpr int kLedModesPerProfile = 14;
    static constexpr int kLedColours = 7;

    int singleColourModes[2] = {};
    int singleColourSlots[2] = {};
    DeviceFeatureInfo feature;
    wchar_t remoteFirmwareVersion[8] = {};   // raw, not necessarily terminated
    wchar_t remoteCustomVersion[16] = {};
    wchar_t dongleFirmwareVersion[8] = {};
    int SavePowerSelect = 0;
    int SleepTime = 0;
    int PDTime = 0;
    // The power-down times in minutes the settings window offers (its slider's range).
    static constexpr int kPowerDownMinutesMin = 1;
    static constexpr int kPowerDownMinutesMax = 30;
    int StraightLineCorrectEn = 0;
    int RippleCtrlEn = 0;
    int SmoothLineEn = 0;
    int LODHeight = 0;
    int MoveWakeEn = 0;
    int ver = 0;
    int curporfile = 0;                      // active profile 0..2
    uint16_t profileStamps[4] = {};          // 0: never stamped
    int KeyNum = 0;                          // UI buttons, at most 20
    int keyMap[kMaxKeys] = {};               // device button number + 1 of UI button n
    int keyDefault[kMaxKeys] = {};           // factory function code of UI button n
    std::vector<std::map<CDuiString, KeyAssignInfo>> buttonMaps; // profile slots 0..3
    std::map<CDuiString, KeyAssignInfo> buttonTemplate;          // the 20 keys, empty
    DpiProfileInfo dpiProfiles[kProfiles];
    LedModeInfo ledModes[kProfiles * kLedModesPerProfile];       // profile * 14 + mode
    int sensorType = 0;
    std::map<int, FunctionTextInfo> functionTexts;
    // MouseConfig.json exists but could not be read (or set aside) at load: it is never
    // saved over.
    bool fileUnreadable = false;
    // The last LoadMouseConfig found no configuration to read (the file is missing, cannot be
    // read or does not parse): the record holds defaults, not the user's settings.
    bool noUserConfig = false;
    // The values the last FromJson found outside what the pages offer or the key tables know,
    // each as where it stood and what it was; the load brought each into range (a button's
    // unknown function became its factory function).
    std::vector<std::string> valuesOutOfRange;

    // DeviceFeature.ini of the model folder (folder + "/Config/DeviceFeature.ini").
    void LoadDeviceFeature(CDuiString folder);
    // The sensor type of the model's only DPI gear table ([Chip<t>] of its DeviceFeature.ini),
    // or 0 when it has none or several.
    static int SingleSensorType(const CDuiString& folder);

    // MouseConfig.json of the model folder (folder + "/Config/MouseConfig.json").
    void LoadMouseConfig(CDuiString folder);
    // The factory settings of the model folder (folder + "/Config/ResetMouseConfig.json"), for a
    // record whose MouseConfig.json could not be loaded; noUserConfig stays as it is.
    void LoadFactoryConfig(CDuiString folder);
    // Writes the record to the path; false when nothing was written (nothing loaded, or the
    // file that was loaded could not be read).
    bool SaveMouseConfig(CDuiString path);
    // The same save in two halves, for a record owned by one thread whose file another thread
    // writes: TakeSave takes the bytes where the record is owned (empty when nothing may be
    // saved), WriteSave writes them anywhere. Of two saves of one file the one taken later
    // wins: an older one whose write comes after it is dropped.
    struct PendingSave {
        std::string nativePath;
        std::string bytes;
        uint64_t order = 0;
    };
    std::optional<PendingSave> TakeSave(CDuiString path) const;
    static bool WriteSave(const PendingSave& save);
    // WriteSave without the wait: the bytes are queued for the program's writer thread
    // (plenk::QueueFileWrite) and read back at once; false when a newer save replaced them.
    static bool QueueSave(const PendingSave& save);
    void ToJson(nlohmann::json& out) const;
    // Loads the document; never throws. False when a part of it could not be loaded.
    bool FromJson(const nlohmann::json& in);

    // Function texts (LanguageText.json "MouseFunctionText").
    void LoadFunctionText(const nlohmann::json& doc);
    void RefreshFunctionNames();
    CDuiString GetFunctionText(int code) const;
    CDuiString GetFunctionText2(int code) const;

    // Brings the record to the shape the pages and the encoder index: four button maps with
    // the 20 keys, eight levels per profile, seven colours per LED entry, indexes in range.
    void EnsureFullShape();
    // True once a MouseConfig.json (or defaults for a missing one) has been loaded.
    bool IsLoaded() const { return !buttonMaps.empty(); }

    static CDuiString ButtonKeyName(int n);
};
