#include "device/MouseCommandEncoder.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "device/DeviceProtocol.h"
#include "device/KeyCodes.h"
#include "device/records/MouseConfigRecord.h"

namespace {

constexpr int kKeyPrefixLength = 18; // "btn_MouseKey_Click"

// The UI button number of a key-map name, or -1 when the name carries no valid number.
int KeyNumberOfName(const CDuiString& name)
{
    if (name.GetLength() <= kKeyPrefixLength)
        return -1;
    const int n = static_cast<int>(std::wcstol(name.GetData() + kKeyPrefixLength, nullptr, 10));
    return n >= 0 && n < EncoderButtons ? n : -1;
}

// The text a button shows for a fixed function: the function's label, or "Unknown Key".
CDuiString LabelText(const MouseConfigRecord& record, int code)
{
    auto it = record.functionTexts.find(code);
    return it != record.functionTexts.end() ? it->second.labelText : CDuiString(L"Unknown Key");
}

void ClearPayload()
{
    std::memset(&g_DeviceRequest.payload, 0, sizeof g_DeviceRequest.payload);
}

} // namespace

int ImageColourFromArgb(uint32_t argb)
{
    const uint32_t r = (argb >> 16) & 0xFF;
    const uint32_t g = (argb >> 8) & 0xFF;
    const uint32_t b = argb & 0xFF;
    return static_cast<int>(r | (g << 8) | (b << 16));
}

CMouseCommandEncoder::CMouseCommandEncoder()
{
    std::fill(std::begin(buttonOfKey), std::end(buttonOfKey), -1);
}

int CMouseCommandEncoder::ReportRateToInterval(int rateIndex)
{
    switch (rateIndex) {
    case 3: return 1;
    case 2: return 2;
    case 1: return 4;
    default: return 8;
    }
}

void CMouseCommandEncoder::LoadFromConfig(MouseConfigRecord& record, MacroLibraryGroups* store)
{
    // Power and sensor options.
    savePower = record.SavePowerSelect;
    sleepMinutes = record.SleepTime;
    powerDownMinutes = record.PDTime;
    moveWake = record.MoveWakeEn;
    straightLine = record.StraightLineCorrectEn;
    rippleControl = record.RippleCtrlEn;
    smoothLine = record.SmoothLineEn;
    sensorFlags = static_cast<uint8_t>(straightLine + 2 * rippleControl + 128 * smoothLine);
    if (record.sensorType == 6)
        lodCode = record.LODHeight == 0 ? 0 : record.LODHeight == 1 ? 2 : record.LODHeight;
    else if (record.sensorType == 7)
        lodCode = record.LODHeight == 0 ? 2 : record.LODHeight == 1 ? 3 : record.LODHeight;
    else
        lodCode = 0;

    m_store = store;
    macroGroups = store ? &store->groups : nullptr;
    currentProfile = static_cast<uint8_t>(std::clamp(record.curporfile, 0, EncoderProfiles - 1));

    // Button assignments by UI button number. A button without an entry keeps its factory code.
    int codeByKey[EncoderProfiles][EncoderButtons];
    for (int p = 0; p < EncoderProfiles; ++p) {
        for (int n = 0; n < EncoderButtons; ++n) {
            codeByKey[p][n] = record.keyDefault[n];
            groupIdByKey[p][n].Empty();
            macroIdByKey[p][n].Empty();
        }
    }
    const int maps = std::min<int>(EncoderProfiles, static_cast<int>(record.buttonMaps.size()));
    for (int p = 0; p < maps; ++p) {
        for (auto& [name, assign] : record.buttonMaps[p]) {
            const int n = KeyNumberOfName(name);
            if (n < 0)
                continue;
            if (g_BleLinked == 1 && bleMacroReset && IsLibraryMacroCode(assign.code)) {
                assign.code = assign.defaultCode;
                if (assign.defaultCode >= 256)
                    assign.text = KeyNameFromScanCode(HidUsageToScanCode(
                        static_cast<uint8_t>((assign.defaultCode - 256) & 0xFF)));
                else
                    assign.text = LabelText(record, assign.defaultCode);
            }
            codeByKey[p][n] = assign.code;
            groupIdByKey[p][n] = assign.grpGuid;
            macroIdByKey[p][n] = assign.macGuid;
        }
    }
    bleMacroReset = 0;

    // Device buttons. The key map holds device button + 1; a value that names no device
    // button leaves the UI button unwritten.
    keyCount = std::clamp(record.KeyNum, 0, EncoderButtons);
    for (int p = 0; p < EncoderProfiles; ++p) {
        for (int m = 0; m < EncoderButtons; ++m) {
            buttonCodes[p][m] = 0;
            groupIdByButton[p][m].Empty();
            macroIdByButton[p][m].Empty();
        }
    }
    std::fill(std::begin(buttonOfKey), std::end(buttonOfKey), -1);
    currentButton = -1;
    for (int p = 0; p < EncoderProfiles; ++p) {
        for (int i = 0; i < keyCount; ++i) {
            const int m = record.keyMap[i] - 1;
            if (m < 0 || m >= EncoderButtons)
                continue;
            buttonOfKey[i] = m;
            buttonCodes[p][m] = codeByKey[p][i];
            groupIdByButton[p][m] = groupIdByKey[p][i];
            macroIdByButton[p][m] = macroIdByKey[p][i];
            if (i == currentKey && p == currentProfile)
                currentButton = m;
        }
    }

    // Macro slots of the extra buttons. The slots of the plain buttons the model has are theirs
    // (slot = device button); an extra button never shares one, or the two buttons would play
    // whichever macro arrived last.
    bool slotTaken[EncoderMacroSlots] = {};
    for (int i = 0; i < keyCount; ++i) {
        if (buttonOfKey[i] >= 0 && buttonOfKey[i] <= EncoderLastPlainButton)
            slotTaken[buttonOfKey[i]] = true;
    }
    for (int e = 0; e < 2; ++e) {
        extraMacroSlot[e] = -1;
        const int device = e == 0 ? EncoderExtraButton0 : EncoderExtraButton1;
        if (std::find(buttonOfKey, buttonOfKey + keyCount, device) == buttonOfKey + keyCount)
            continue;
        for (int s = EncoderMacroSlots - 1; s >= 0 && extraMacroSlot[e] < 0; --s) {
            if (!slotTaken[s]) {
                extraMacroSlot[e] = s;
                slotTaken[s] = true;
            }
        }
    }

    // Lighting.
    ledCodes = record.feature.ledCodes;
    ledModeMask = record.feature.ledModeMask;
    for (int p = 0; p < EncoderProfiles; ++p) {
        const DpiProfileInfo& dpi = record.dpiProfiles[p];
        dpiLevel[p] = static_cast<uint8_t>(std::clamp(dpi.cruseldpi, 0, EncoderDpiLevels - 1));
        rateCode[p] = static_cast<uint8_t>(g_BleLinked == 1 ? 8 : ReportRateToInterval(dpi.rateusbvalue));
        fireValue[p] = dpi.firevalue;

        ledHeader[p] = 0;
        ledInvBrightness[p] = 0;
        ledSpeed[p] = 0;
        ledDirection[p] = 0;
        ledColourMask[p] = 0;
        for (int j = 0; j < EncoderLedColours; ++j)
            ledColour[j][p] = 0;
        const int modeEntry = p * EncoderLedModes;
        const int mode = record.ledModes[modeEntry].curselmode;
        ledModeKnown[p] = mode >= 0 && mode < EncoderLedModes;
        if (ledModeKnown[p]) {
            auto code = ledCodes.find(mode);
            if (code != ledCodes.end())
                ledHeader[p] = static_cast<uint8_t>(code->second | (savePower ? 0x40 : 0x00));
            const LedModeInfo& led = record.ledModes[modeEntry + mode];
            ledInvBrightness[p] = 6 - led.brightnessvalue;
            ledSpeed[p] = static_cast<uint8_t>(led.frequencyvalue);
            ledDirection[p] = led.directionsel;
            const int colours = std::min<int>(EncoderLedColours, static_cast<int>(led.colours.size()));
            for (int j = 0; j < colours; ++j) {
                ledColour[j][p] = ImageColourFromArgb(led.colours[j].colour);
                if (led.colours[j].enabled)
                    ledColourMask[p] = static_cast<uint8_t>(ledColourMask[p] | (1u << j));
            }
        }

        // DPI levels: value and 2-bit code of each level's gear. Gear 0 stands for gear 1; a
        // gear the sensor lacks takes the sensor's first gear.
        for (int j = 0; j < EncoderDpiLevels; ++j) {
            dpiValue[j][p] = 0;
            dpiCode[j][p] = 0;
            dpiEnabled[j][p] = 0;
            dpiColour[j][p] = 0;
            if (j >= static_cast<int>(dpi.levels.size()))
                continue;
            const DpiLevelInfo& level = dpi.levels[j];
            const int gear = level.gear == 0 ? 1 : level.gear;
            auto value = record.feature.gearValue.find(gear);
            auto code = record.feature.gearCode.find(gear);
            if (value == record.feature.gearValue.end() && !record.feature.gearValue.empty()) {
                value = record.feature.gearValue.begin();
                code = record.feature.gearCode.find(value->first);
            }
            if (value != record.feature.gearValue.end())
                dpiValue[j][p] = value->second;
            if (code != record.feature.gearCode.end())
                dpiCode[j][p] = code->second & 3;
            dpiEnabled[j][p] = level.enabled ? 1 : 0;
            dpiColour[j][p] = ImageColourFromArgb(level.colour);
        }
    }

    for (int s = 0; s < 4; ++s)
        stamps[s] = record.profileStamps[s];
}

const MacroRecord* CMouseCommandEncoder::BoundMacro(uint8_t profile) const
{
    if (!macroGroups || profile >= EncoderProfiles || currentKey < 0 || currentKey >= EncoderButtons)
        return nullptr;
    const CDuiString& group = groupIdByKey[profile][currentKey];
    const CDuiString& macro = macroIdByKey[profile][currentKey];
    const MacroRecord* found = nullptr;
    for (const MacroGroupRecord& g : *macroGroups) {
        if (g.GrpGuid != group)
            continue;
        for (const MacroRecord& m : g.macros) {
            if (m.MacroGuid == macro)
                found = &m; // the last match wins
        }
    }
    return found;
}

const MacroRecord* CMouseCommandEncoder::BuiltinMacro(int code) const
{
    if (code >= FunctionCodeShortcutFirst) {
        const size_t k = static_cast<size_t>(code - FunctionCodeShortcutFirst);
        return k < shortcutMacros.size() ? &shortcutMacros[k] : nullptr;
    }
    const size_t k = static_cast<size_t>(code - FunctionCodeBuiltinMacroFirst);
    return k < specialMacros.size() ? &specialMacros[k] : nullptr;
}

int CMouseCommandEncoder::MacroSlotOf(int index, bool extra) const
{
    if (!extra)
        return index >= 0 && index < EncoderMacroSlots ? index : -1;
    return index == 0 || index == 1 ? extraMacroSlot[index] : -1;
}

int CMouseCommandEncoder::EncodeButtonFunction(int code, uint8_t profile)
{
    ButtonEntryView& button = g_DeviceRequest.payload.button;
    std::memset(button.entry, 0, sizeof button.entry);
    disabledOnPurpose = 0;

    if (!IsLibraryMacroCode(code) && !IsBuiltinMacroCode(code)) {
        const ButtonEntry entry = FixedButtonEntry(code);
        std::memcpy(button.entry, entry.data(), entry.size());
        return 1;
    }

    // A macro function: the macro goes into the slot of the button first, and the entry that
    // points at the slot is written only once the whole macro has arrived.
    MacroStepData block = EmptyMacroStepData();
    uint8_t repeatMode = 0;
    bool haveBlock = false;
    if (IsLibraryMacroCode(code)) {
        // The library may change on the UI thread meanwhile: copy the block under its lock.
        std::unique_lock<std::recursive_mutex> lock;
        if (m_store)
            lock = m_store->Lock();
        const MacroRecord* macro = BoundMacro(profile);
        if (!macro) {
            disabledOnPurpose = 1;
            return 0; // the bound macro is gone: the button is written as disabled
        }
        if (macro->steps.num == 0)
            return 1; // a macro without steps: the button does nothing, written as disabled
        block = TranslateMacroStepCodes(macro->steps);
        const int rpt = MacroRepeatMode(macro->steps);
        // Bits 0-1 hold the mode: 1 and 2 are their own, 0 and 3 both mean "a number of times".
        repeatMode = static_cast<uint8_t>(rpt == 1 || rpt == 2 ? rpt : 0);
        haveBlock = true;
    } else if (const MacroRecord* macro = BuiltinMacro(code)) {
        haveBlock = true;
        if (code == FunctionCodeFire)
            fireChanged = 0;
        if (code == FunctionCodeBuiltinMacroFirst || code >= FunctionCodeShortcutFirst) {
            block = macro->steps;
        } else {
            block = TranslateMacroStepCodes(macro->steps);
            if (code == FunctionCodeFire) {
                repeatMode = 1;
                const int steps = std::min<int>(block.num, kMacroMaxSteps);
                if (profile < EncoderProfiles) {
                    for (int i = 0; i < steps; ++i)
                        block.macDly[i] += static_cast<uint32_t>(fireValue[profile]);
                }
            }
        }
    }
    if (!haveBlock)
        return 0; // the built-in list lacks the entry: the button is written as disabled

    const uint8_t index = button.index;
    const int extra = button.extra;
    const int slot = MacroSlotOf(index, extra != 0);
    if (slot < 0) {
        disabledOnPurpose = 1;
        return 0; // no slot of its own is left for the button: it is written as disabled
    }
    const uint8_t op = g_DeviceRequest.op;
    MacroUploadView& upload = g_DeviceRequest.payload.macro;
    upload.slot = static_cast<uint8_t>(slot);
    upload.steps = block;
    upload.slotFlag = 0;
    g_DeviceRequest.op = OpSetMacro;
    const int uploaded = DeviceWrite();

    g_DeviceRequest.op = op;
    button.index = index;
    button.extra = extra;
    std::memset(button.entry, 0, sizeof button.entry);
    if (uploaded != 1) {
        disabledOnPurpose = uploaded < 0 ? 1 : 0; // too large for the mouse
        return 0;
    }
    button.entry[0] = BtnFnMacro;
    button.entry[1] = repeatMode;
    button.entry[2] = static_cast<uint8_t>(slot);
    return 1;
}

int CMouseCommandEncoder::WriteButton(int type, uint8_t profile, bool disableOnFailure)
{
    if (profile >= EncoderProfiles)
        return 0;
    uint8_t index = 0;
    if (type == SettingButton) {
        if (currentButton < 0 || currentButton > EncoderLastPlainButton)
            return 0;
        index = static_cast<uint8_t>(currentButton);
    } else {
        if (currentButton != EncoderExtraButton0 && currentButton != EncoderExtraButton1)
            return 0;
        index = currentButton == EncoderExtraButton0 ? 0 : 1;
    }
    const int code = buttonCodes[profile][currentButton];
    ClearPayload();
    g_DeviceRequest.op = static_cast<uint8_t>(type);
    g_DeviceRequest.payload.button.index = index;
    g_DeviceRequest.payload.button.extra = type == SettingExtraButton ? 1 : 0;
    const int encoded = EncodeButtonFunction(code, profile);
    if (!encoded && !disableOnFailure)
        return 0; // an earlier repetition already wrote this button whole
    const int written = DeviceWrite();
    if (!encoded && disabledOnPurpose) {
        // The disabled entry is what this button can hold: once it arrived the button is
        // written, and the caller tells the user.
        if (written)
            ++disabledButtons;
        return written ? 1 : 0;
    }
    return encoded && written ? 1 : 0;
}

int CMouseCommandEncoder::SendSetting(int type, uint8_t profile, int kind)
{
    if (profile >= EncoderProfiles)
        return 0;
    // One request (and for a macro button its upload with the entry) at a time on the link.
    DeviceLinkLock link;
    DeviceRequestRecord& req = g_DeviceRequest;
    switch (type) {
    case SettingProfile: {
        if (kind < 1 || kind > 6)
            return 0;
        ClearPayload();
        req.op = OpSetProfileSetting;
        req.sub = static_cast<uint8_t>(kind);
        ProfileSettingView& v = req.payload.profileSetting;
        v.profile = profile;
        switch (kind) {
        case 1: v.stamps[profile] = stamps[profile]; break;
        case 3: v.sleepTime = static_cast<uint16_t>(sleepMinutes * 60); break;
        case 4: v.powerDownTime = static_cast<uint16_t>(powerDownMinutes * 60); break;
        case 5: v.sensorFlags = sensorFlags; break;
        case 6: v.lodCode = static_cast<uint8_t>(lodCode); break;
        default: break;
        }
        return DeviceWrite();
    }
    case SettingReportRate:
        ClearPayload();
        req.op = OpSetReportRate;
        req.payload.rate.rateCode = rateCode[profile];
        return DeviceWrite();
    case SettingButton:
    case SettingExtraButton:
        return WriteButton(type, profile, m_disableOnFailure);
    case SettingDpiTable: {
        ClearPayload();
        req.op = OpSetDpiTable;
        DpiTableView& v = req.payload.dpiTable;
        v.currentLevel = static_cast<uint8_t>(dpiLevel[profile] + 1);
        unsigned mask = 0;
        unsigned codes = 0;
        for (int j = 0; j < EncoderDpiLevels; ++j) {
            mask |= static_cast<unsigned>(dpiEnabled[j][profile] ? 1 : 0) << j;
            codes |= static_cast<unsigned>(dpiCode[j][profile] & 3) << (2 * j);
            v.dpiValues[j] = dpiValue[j][profile];
        }
        // The mouse needs one level in use: a profile stored without any goes out with level
        // 1 in use, while the record (and the file) keep what was stored.
        if (mask == 0)
            mask = 1;
        v.enabledMask = static_cast<uint8_t>(mask);
        v.levelCodes = static_cast<int>(codes);
        return DeviceWrite();
    }
    case SettingDpiColours:
        ClearPayload();
        req.op = OpSetDpiColors;
        for (int j = 0; j < EncoderDpiLevels; ++j)
            req.payload.dpiColors.colours[j] = dpiColour[j][profile];
        return DeviceWrite();
    case SettingLighting: {
        if (!ledModeKnown[profile])
            return 0; // no lighting mode to write: nothing goes out
        ClearPayload();
        req.op = OpSetLighting;
        LightingView& v = req.payload.lighting;
        v.header = ledHeader[profile];
        v.speed = ledSpeed[profile];
        v.direction = static_cast<uint8_t>(ledDirection[profile]);
        v.invBrightness = static_cast<uint8_t>(ledInvBrightness[profile]);
        v.colourMask = ledColourMask[profile];
        v.modeMask = ledModeMask;
        for (int j = 0; j < EncoderLedColours; ++j)
            v.colours[j] = ledColour[j][profile];
        return DeviceWrite();
    }
    case SettingMisc:
        if (kind != 6)
            return 0;
        ClearPayload();
        req.op = OpSetMisc;
        req.sub = 6;
        req.payload.misc.moveWake = static_cast<uint8_t>(moveWake);
        return DeviceWrite();
    default:
        return 0;
    }
}

bool CMouseCommandEncoder::Repeat(int type, uint8_t profile, int kind)
{
    bool arrived = false;
    for (int r = 0; r < std::max(1, repeatCount); ++r) {
        // Once a button with a macro has arrived whole, a later repetition that fails must not
        // disable it again: the slot holds the same complete macro.
        m_disableOnFailure = !arrived;
        if (SendSetting(type, profile, kind))
            arrived = true;
    }
    m_disableOnFailure = true;
    return arrived;
}

int CMouseCommandEncoder::InitApply(int, int)
{
    const uint8_t p = currentProfile;
    bool ok = true;

    auto writeButtons = [&] {
        for (int i = 0; i < keyCount; ++i) {
            const int m = buttonOfKey[i];
            if (m < 0)
                continue;
            int type = 0;
            if (m <= EncoderLastPlainButton)
                type = SettingButton;
            else if (m == EncoderExtraButton0 || m == EncoderExtraButton1)
                type = SettingExtraButton;
            else
                continue; // device buttons 16 and 17 have no write operation
            if (g_BleLinked == 1 && IsLibraryMacroCode(buttonCodes[p][m]))
                continue;
            currentButton = m;
            currentKey = i;
            ok = Repeat(type, p, 0) && ok;
        }
    };

    if (buttonsOnly) {
        writeButtons();
        return ok ? 1 : 0;
    }

    ok = Repeat(SettingProfile, p, 2) && ok;
    if (g_BleLinked != 1)
        ok = Repeat(SettingReportRate, p, 0) && ok;
    writeButtons();
    ok = Repeat(SettingDpiTable, p, 0) && ok;
    ok = Repeat(SettingDpiColours, p, 0) && ok;
    if (ledModeKnown[p])
        ok = Repeat(SettingLighting, p, 0) && ok;
    ok = Repeat(SettingProfile, p, 3) && ok;
    ok = Repeat(SettingProfile, p, 4) && ok;
    ok = Repeat(SettingProfile, p, 5) && ok;
    ok = Repeat(SettingProfile, p, 6) && ok;
    ok = Repeat(SettingMisc, p, 6) && ok;

    // The stamp tells the next synchronisation that the mouse holds this profile: it goes out
    // only when everything above arrived. Otherwise the stamp 0 (never stamped) marks the
    // profile as out of step.
    const uint16_t stamp = stamps[p];
    if (!ok)
        stamps[p] = 0;
    ok = Repeat(SettingProfile, p, 1) && ok;
    stamps[p] = stamp;
    return ok ? 1 : 0;
}

void CMouseCommandEncoder::ReadDeviceState()
{
    readLedMode = -1;
    readLedDirection = -1;
    readDpiLevel = -1;
    readRateIndex = -1;
    // Over Bluetooth LE a read only sends the request; its answer arrives later through the
    // bridge, so nothing can be read back here.
    if (g_BleLinked == 1)
        return;

    DeviceLinkLock link;
    DeviceRequestRecord& req = g_DeviceRequest;
    ClearPayload();
    req.op = OpSetLighting;
    if (DeviceRead()) {
        LightingView& v = req.payload.lighting;
        v.header = static_cast<uint8_t>(v.header & ~0x40);
        if (v.header != 0) {
            for (const auto& [mode, code] : ledCodes) {
                if (code != 0 && code == v.header && mode >= 0 && mode < EncoderLedModes) {
                    readLedMode = mode;
                    readLedDirection = v.direction;
                    break;
                }
            }
        }
    }

    ClearPayload();
    req.op = OpSetDpiTable;
    if (DeviceRead()) {
        const int level = req.payload.dpiTable.currentLevel;
        if (level >= 1 && level <= EncoderDpiLevels)
            readDpiLevel = level - 1;
    }

    ClearPayload();
    req.op = OpSetReportRate;
    if (DeviceRead()) {
        switch (req.payload.rate.rateCode) {
        case 1: readRateIndex = 3; break;
        case 2: readRateIndex = 2; break;
        case 4: readRateIndex = 1; break;
        case 8: readRateIndex = 0; break;
        default: break; // no answer, or one that names no report rate
        }
    }
}

int CMouseCommandEncoder::QueryBleBridge()
{
    DeviceLinkLock link;
    g_DeviceRequest.op = ReqBleQuery;
    return DeviceWrite();
}
