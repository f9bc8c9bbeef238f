#pragma once
// CMouseCommandEncoder: the device-side image of one model's settings, and the encoder
// between that image (with the macro library) and the request record of the device link.
// It writes one setting at a time, a whole profile in a fixed order, and reads the mouse's
// lighting mode, DPI level and report rate back.
#include <cstdint>
#include <map>
#include <vector>

#include "device/ButtonEncoding.h"
#include "device/records/MacroRecords.h"
#include "platform/win/CDuiString.h"

struct MouseConfigRecord;

inline constexpr int EncoderProfiles = 3;
inline constexpr int EncoderButtons = 20;
inline constexpr int EncoderDpiLevels = 8;
inline constexpr int EncoderLedColours = 7;
inline constexpr int EncoderLedModes = 14;
// Device buttons written with operation 4 (0 to 15) and the two extra buttons of operation 5.
inline constexpr int EncoderLastPlainButton = 15;
inline constexpr int EncoderExtraButton0 = 18;
inline constexpr int EncoderExtraButton1 = 19;
inline constexpr int EncoderMacroSlots = 16;

// Setting types of SendSetting (the operation numbers of the write dispatcher).
enum EncoderSettingType : int {
    SettingProfile = 2,
    SettingReportRate = 3,
    SettingButton = 4,
    SettingExtraButton = 5,
    SettingDpiTable = 6,
    SettingDpiColours = 7,
    SettingLighting = 9,
    SettingMisc = 10,
};

class CMouseCommandEncoder {
public:
    CMouseCommandEncoder();
    CMouseCommandEncoder(const CMouseCommandEncoder&) = default;
    CMouseCommandEncoder& operator=(const CMouseCommandEncoder&) = default;

    // Rebuilds the image from the record and the macro store. Over Bluetooth LE with
    // bleMacroReset set it puts macro buttons of the record back to their default function.
    void LoadFromConfig(MouseConfigRecord& record, MacroLibraryGroups* store);

    // Writes the current profile, each command repeatCount times; with buttonsOnly set only
    // the button entries (and their macros). Returns 1 when every command reached the mouse
    // at least once, 0 otherwise. The profile's stamp is written last, and only after
    // everything else arrived; after a failure the stamp 0 goes out instead, so that the
    // next synchronisation sees the profile as out of step.
    int InitApply(int = 0, int = 0);

    // Fills the request record for one setting and writes it. Returns the write's result:
    // non-zero when the mouse took the setting, 0 when it did not or nothing was written.
    int SendSetting(int type, uint8_t profile, int kind);

    // Reads the lighting mode, DPI level and report rate back into the read fields; each is
    // -1 when its read got no usable answer.
    void ReadDeviceState();

    // Report-rate option index -> poll interval code.
    static int ReportRateToInterval(int rateIndex);

    // Fills the request's button entry for code; a macro code first uploads its macro into
    // the button's slot, and only a macro that arrived whole gets an entry pointing at it.
    // Returns 1 when the entry the caller is about to write does what the code asks (a
    // library macro without steps: the disabled entry), 0 when the disabled entry stands in
    // for a macro that is missing or could not be uploaded.
    int EncodeButtonFunction(int code, uint8_t profile);

    // Asks the Bluetooth LE bridge to query its state (write operation 129).
    int QueryBleBridge();

    // The macro slot of a button entry: a plain device button's macro goes into the slot of its
    // own number; an extra button (0 or 1 of operation 5) has the slot LoadFromConfig gave it,
    // -1 when none was free.
    int MacroSlotOf(int index, bool extra) const;

    // The image, per profile [3] and per DPI level or colour and profile [n][3].
    const std::vector<MacroGroupRecord>* macroGroups = nullptr;
    std::vector<MacroRecord> shortcutMacros; // codes 103 to 110
    std::vector<MacroRecord> specialMacros;  // codes 100 to 102
    int buttonCodes[EncoderProfiles][EncoderButtons] = {};
    CDuiString groupIdByKey[EncoderProfiles][EncoderButtons];
    CDuiString macroIdByKey[EncoderProfiles][EncoderButtons];
    CDuiString groupIdByButton[EncoderProfiles][EncoderButtons];
    CDuiString macroIdByButton[EncoderProfiles][EncoderButtons];
    int currentKey = 0;
    int currentButton = 0;
    int fireChanged = 0;
    int buttonsOnly = 0;
    int keyCount = EncoderButtons;
    int repeatCount = 4;
    int buttonOfKey[EncoderButtons] = {}; // -1: the capability file maps the button nowhere
    // Macro slots of extra buttons 0 and 1: each one the model maps takes the highest slot that
    // neither a plain button of the model nor the other extra button takes; -1 when none is free.
    int extraMacroSlot[2] = {-1, -1};
    int dpiColour[EncoderDpiLevels][EncoderProfiles] = {};
    int dpiCode[EncoderDpiLevels][EncoderProfiles] = {};
    int dpiEnabled[EncoderDpiLevels][EncoderProfiles] = {};
    int dpiValue[EncoderDpiLevels][EncoderProfiles] = {};
    uint8_t currentProfile = 0;
    uint8_t dpiLevel[EncoderProfiles] = {};
    uint8_t rateCode[EncoderProfiles] = {};
    int fireValue[EncoderProfiles] = {};
    std::map<int, int> ledCodes;
    int readLedMode = -1;
    int readLedDirection = -1;
    int readDpiLevel = -1;
    int readRateIndex = -1;
    uint8_t ledHeader[EncoderProfiles] = {};
    bool ledModeKnown[EncoderProfiles] = {}; // the profile's lighting mode is one of the 14
    int ledInvBrightness[EncoderProfiles] = {};
    uint8_t ledSpeed[EncoderProfiles] = {};
    int ledDirection[EncoderProfiles] = {};
    uint16_t ledModeMask = 0;
    int ledColour[EncoderLedColours][EncoderProfiles] = {};
    uint8_t ledColourMask[EncoderProfiles] = {};
    uint16_t stamps[4] = {};
    int sleepMinutes = 0;
    int powerDownMinutes = 0;
    int straightLine = 0;
    int rippleControl = 0;
    int smoothLine = 0;
    uint8_t sensorFlags = 0;
    int lodCode = 0;
    int moveWake = 0;
    int bleMacroReset = 0;
    // Set by EncodeButtonFunction when its disabled entry is on purpose (the bound macro is gone
    // from the library, or it is too large for the mouse) rather than a failed upload.
    int disabledOnPurpose = 0;
    // Button entries written disabled on purpose that arrived (reset by the caller).
    int disabledButtons = 0;
    int savePower = 0;

private:
    // The block a built-in macro code uploads, or nullptr when its list lacks the entry.
    const MacroRecord* BuiltinMacro(int code) const;
    // The library macro bound to the current key of profile, or nullptr.
    const MacroRecord* BoundMacro(uint8_t profile) const;
    // Writes one button (type 4 or 5) for currentButton; with disableOnFailure a button whose
    // macro did not arrive is written as disabled.
    int WriteButton(int type, uint8_t profile, bool disableOnFailure);
    // Sends one setting repeatCount times; true when at least one send arrived.
    bool Repeat(int type, uint8_t profile, int kind);

    bool m_disableOnFailure = true;
    MacroLibraryGroups* m_store = nullptr; // owner of macroGroups, locked while a macro is read
};

// Image colour (0x00BBGGRR) of a record colour (0xAARRGGBB).
int ImageColourFromArgb(uint32_t argb);
