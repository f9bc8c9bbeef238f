/*
 * Turns notifications, window messages and device bytes into plain results without touching a
 * window or control. The functions keep no state and do not call each other: each result depends
 * on the arguments alone. Input that fits no case gives a neutral result, such as None, a default
 * structure, -1 or profile 0, which the caller has to check for.
 */
#include "shell/HubRules.h"

#include "device/CustomMessages.h"

namespace hub {

NotifyTarget RouteTarget(const RouteInput& in)
{
    const bool profileOrMore = in.senderName == L"btn_Mouse_SelProfile" || in.senderName == L"btn_Mouse_More";
    // The profile and More buttons stay with the mouse pages even while the macro page is
    // selected.
    if (in.macroPageSelected && !profileOrMore) {
        // The configuration menu keeps working on the macro page.
        if (in.type == L"MyMenuClick"
            && (in.menuItem == L"Import" || in.menuItem == L"Export" || in.menuItem == L"Reset"))
            return NotifyTarget::MousePages;
        return NotifyTarget::MacroEditor;
    }
    if (in.hasSender || in.type == L"WM_RecordKey")
        return NotifyTarget::MousePages;
    return NotifyTarget::None;
}

ApplyDecision DecideApply(bool busy, int devicePresent, WPARAM wParam, LPARAM lParam)
{
    ApplyDecision d;
    if (busy || devicePresent == 0)
        return d;
    d.start = true;
    d.profile = static_cast<int>(lParam);
    // The low byte packs two values: 0x82 gives kind 2 and, from bit 7, mode 1.
    d.kind = static_cast<int>(wParam & 0x7F);
    d.mode = (wParam & 0x80) ? 1 : 0;
    return d;
}

SettingChange SettingChangeFor(UINT message)
{
    switch (message) {
    case WM_SavePowerChanged: return {true, PendingFlag::None, 9};
    case WM_SleepTimeChanged: return {true, PendingFlag::SleepTime, 2};
    case WM_SensorOptionChanged: return {true, PendingFlag::SensorOptions, 2};
    case WM_LodHeightChanged: return {true, PendingFlag::LodHeight, 2};
    case WM_PdTimeChanged: return {true, PendingFlag::PdTime, 2};
    case WM_MoveWakeChanged: return {true, PendingFlag::MoveWake, 10};
    default: return {};
    }
}

StatusShown DecodeStatus(int linkType, int onlineByte, int batteryByte)
{
    StatusShown s;
    if (linkType == 1) {
        s.online = 1;
        s.charging = 1;
    } else {
        s.online = onlineByte;
        s.charging = (batteryByte & 0x80) ? 1 : 0;
    }
    // Bit 7 is the charging mark and must be masked off before the level is compared: 0x99 is 25
    // percent and charging, which still counts as low.
    s.battery = batteryByte & 0x7F;
    if (s.battery > 100)
        s.battery = 100;
    s.lowColour = s.battery <= kStatusLowBattery;
    s.chargeMark = s.online != 0 && s.charging != 0;
    return s;
}

int DpiLevelFromEvent(WPARAM wParam, int levelCount)
{
    // Byte 0 becomes -1 and falls out of the range, as does a level beyond the profile's: with 4
    // levels, 4 gives 3 and 5 gives -1.
    const int level = static_cast<int>(wParam & 0xFF) - 1;
    return level >= 0 && level < levelCount ? level : -1;
}

int ProfileFromEvent(WPARAM wParam)
{
    const int n = static_cast<int>(wParam & 0xFF);
    return n > 2 ? 0 : n;
}

int RateOptionFromCode(int code)
{
    switch (code) {
    case 1: return 3;
    case 2: return 2;
    case 4: return 1;
    case 8: return 0;
    default: return -1;
    }
}

POINT CentredOver(const RECT& over, int w, int h)
{
    const LONG ow = over.right - over.left;
    const LONG oh = over.bottom - over.top;
    // A box wider or taller than the rectangle gets a negative offset and overhangs on both sides.
    return POINT{over.left + (ow - w) / 2, over.top + (oh - h) / 2};
}

} // namespace hub
