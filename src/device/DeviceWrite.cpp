/*
 * Turns the shared request record into command frames or link actions, depending on its op. A
 * caller fills g_DeviceRequest and then calls DeviceWrite, which holds the device link while it
 * packs the payload into bytes and passes them to SendCommand, or opens, closes or queries a
 * device instead. An op or sub-op with no case returns 0 and sends nothing. Callers that clear,
 * fill and dispatch must hold the link across all three steps, or another thread could change the
 * record in between.
 */
#include <cstring>

#include "device/DeviceRequest.h"
#include "platform/win/Utf.h"

DeviceRequestRecord g_DeviceRequest{};

namespace {

// Writes three bytes at out, so callers space their colours 3 apart: 0x00112233 becomes 22 33 11.
// The top byte of the int is dropped.
void PutColour(BYTE* out, int colour)
{
    // 0x00BBGGRR travels as green, red, blue.
    out[0] = static_cast<BYTE>((colour >> 8) & 0xFF);
    out[1] = static_cast<BYTE>(colour & 0xFF);
    out[2] = static_cast<BYTE>((colour >> 16) & 0xFF);
}

int WriteProfileSetting(const DeviceRequestRecord& r)
{
    const ProfileSettingView& v = r.payload.profileSetting;
    BYTE data[2] = {};
    switch (r.sub) {
    case SubProfileStamp:
        // Checked before profile serves as index and address; 0 to 3 give addresses 0, 2, 4 and 6.
        if (v.profile > 3)
            return 0;
        data[0] = static_cast<BYTE>(v.stamps[v.profile] >> 8); // stamps travel big-endian
        data[1] = static_cast<BYTE>(v.stamps[v.profile] & 0xFF);
        return SendCommand(OpSetProfileSetting, SubProfileStamp, 2 * v.profile, 2, data);
    case SubActiveProfile:
        data[0] = v.profile;
        return SendCommand(OpSetProfileSetting, SubActiveProfile, 0, 1, data);
    case SubSleepTime:
        // Both times travel low byte first, unlike the stamps: 300 (0x012C) goes out as 2C 01.
        data[0] = static_cast<BYTE>(v.sleepTime & 0xFF);
        data[1] = static_cast<BYTE>(v.sleepTime >> 8);
        return SendCommand(OpSetProfileSetting, SubSleepTime, 0, 2, data);
    case SubPowerDownTime:
        data[0] = static_cast<BYTE>(v.powerDownTime & 0xFF);
        data[1] = static_cast<BYTE>(v.powerDownTime >> 8);
        return SendCommand(OpSetProfileSetting, SubPowerDownTime, 0, 2, data);
    case SubSensorFlags:
        data[0] = v.sensorFlags;
        return SendCommand(OpSetProfileSetting, SubSensorFlags, 0, 1, data);
    case SubLodCode:
        data[0] = v.lodCode;
        return SendCommand(OpSetProfileSetting, SubLodCode, 0, 1, data);
    default:
        return 0;
    }
}

} // namespace

void ClearDeviceRequest()
{
    DeviceLinkLock link;
    // Zeroes op and sub along with the payload, so nothing of the previous request remains in
    // fields the next caller leaves unset.
    std::memset(&g_DeviceRequest, 0, sizeof g_DeviceRequest);
}

// A non-zero extra selects a separate table with its own opcode and only indexes 0 and 1; the main
// one takes 0 to 15. Entries are 4 bytes each, so index 5 is written at address 20.
int WriteButtonEntry(BYTE index, const BYTE* entry, int extra)
{
    if (extra == 0) {
        if (index > 15)
            return 0;
        return SendCommand(OpSetButton, 0, 4 * index, 4, entry);
    }
    if (index > 1)
        return 0;
    return SendCommand(OpSetExtraButton, 0, 4 * index, 4, entry);
}

int WriteSlotBlock(uint16_t modeMask, BYTE header, BYTE speed, BYTE direction, BYTE invBrightness, BYTE colourMask,
                   const int* colours)
{
    // Covers both frames, so no other request gets between header and block. DeviceWrite already
    // holds the link here, which works because the lock is recursive.
    DeviceLinkLock link;
    BYTE head[25] = {};
    head[0] = header;
    head[1] = static_cast<BYTE>(modeMask & 0xFF);
    head[2] = static_cast<BYTE>(modeMask >> 8);
    // A header that did not arrive fails the write; its block is not sent without it.
    if (!SendCommand(OpSetLighting, 0, 0, 25, head))
        return 0;
    // The low six bits of the header pick the block: 0x43 gives mode 3. The header frame has
    // already gone out by now, so a 0 returned for a mode outside 1 to 8 doesn't mean that nothing
    // was sent.
    int mode = header & 0x3F;
    if (mode < 1 || mode > 8)
        return 0;
    BYTE block[25] = {};
    block[0] = speed;
    block[1] = direction;
    block[2] = invBrightness;
    block[3] = colourMask;
    // Seven colours of 3 bytes after the 4 leading bytes fill the 25-byte block exactly.
    for (int i = 0; i < 7; ++i)
        PutColour(block + 4 + 3 * i, colours[i]);
    // Address 0 holds the header, so the blocks start at 25: mode 3 goes to 75, mode 8 to 200.
    return SendCommand(OpSetLighting, 0, 25 * mode, 25, block);
}

int DeviceWrite()
{
    DeviceLinkLock link;
    DeviceRequestRecord& r = g_DeviceRequest;
    switch (r.op) {
    case ReqOpenByVidPid: {
        // One byte longer than the field and zero-filled, so the copy ends in a null even when
        // productName uses its full width.
        char name[sizeof r.payload.openById.productName + 1] = {};
        std::memcpy(name, r.payload.openById.productName, sizeof r.payload.openById.productName);
        return OpenDeviceByVidPid(r.payload.openById.productId, r.payload.openById.vendorId, name);
    }
    // Returns 0 whether or not the registration was made, so the result tells the caller nothing.
    case ReqBleRegister: {
        IBleBridge* bridge = g_BleBridge;
        if (g_BleBridgeResult == 0 && bridge) {
            const char* names = r.payload.bleRegister.deviceNames;
            bridge->Register(plenk::FromUtf8(names ? names : ""), r.payload.bleRegister.windowHandle,
                             r.payload.bleRegister.messageNumber);
        }
        return 0;
    }
    case OpSetProfileSetting:
        return WriteProfileSetting(r);
    case OpSetReportRate:
        return SendCommand(OpSetReportRate, 0, 0, 1, &r.payload.rate.rateCode);
    case OpSetButton:
    case OpSetExtraButton:
        return WriteButtonEntry(r.payload.button.index, r.payload.button.entry, r.payload.button.extra);
    case OpSetDpiTable: {
        const DpiTableView& v = r.payload.dpiTable;
        BYTE data[20] = {};
        data[0] = v.enabledMask;
        data[1] = v.currentLevel;
        for (int i = 0; i < 8; ++i) {
            // Level i takes bytes 2+2i and 3+2i, low byte first: 1600 (0x0640) at level 2 puts 40
            // in byte 6 and 06 in byte 7. The eight levels end at byte 17, just before levelCodes.
            data[2 + 2 * i] = static_cast<BYTE>(v.dpiValues[i] & 0xFF);
            data[3 + 2 * i] = static_cast<BYTE>((v.dpiValues[i] >> 8) & 0xFF);
        }
        data[18] = static_cast<BYTE>(v.levelCodes & 0xFF);
        data[19] = static_cast<BYTE>((v.levelCodes >> 8) & 0xFF);
        return SendCommand(OpSetDpiTable, 0, 0, 20, data);
    }
    case OpSetDpiColors: {
        BYTE data[24] = {};
        for (int i = 0; i < 8; ++i)
            PutColour(data + 3 * i, r.payload.dpiColors.colours[i]);
        return SendCommand(OpSetDpiColors, 0, 0, 24, data);
    }
    case OpSetMacro:
        return UploadMacro(r.payload.macro.slot, r.payload.macro.steps, r.payload.macro.slotFlag);
    case OpSetLighting: {
        const LightingView& v = r.payload.lighting;
        return WriteSlotBlock(v.modeMask, v.header, v.speed, v.direction, v.invBrightness, v.colourMask, v.colours);
    }
    case OpSetMisc: {
        const MiscView& v = r.payload.misc;
        switch (r.sub) {
        case 1: return SendCommand(OpSetMisc, 1, 0, 1, &v.sub1Value);
        case 5: return SendCommand(OpSetMisc, 5, 0, 1, &v.sub5Value);
        case 6: return SendCommand(OpSetMisc, 6, 0, 1, &v.moveWake);
        default: return 0;
        }
    }
    case OpSetBlock70:
        if (r.sub == 1)
            return SendCommand(OpSetBlock70, 1, 0, 8, r.payload.block70.first);
        if (r.sub == 2)
            return SendCommand(OpSetBlock70, 2, 0, 16, r.payload.block70.second);
        return 0;
    case OpSetBlock71:
        // Shares the block70 payload and always sends sub 1, whatever r.sub holds.
        return SendCommand(OpSetBlock71, 1, 0, 8, r.payload.block70.first);
    case ReqCloseDevice: {
        // The handle table never hands a closed handle's id out again, so whoever still holds
        // one of these handles fails cleanly instead of reaching another device.
        HANDLE input = g_InputHandle.exchange(nullptr);
        // Exchanging before closing means that threads loading the globals from here on get null,
        // not a handle about to be closed.
        HANDLE feature = g_FeatureHandle.exchange(nullptr);
        if (input && input != INVALID_HANDLE_VALUE)
            CloseHandle(input);
        // When both globals held the same handle, it was closed just above and must not be closed
        // twice.
        if (feature && feature != INVALID_HANDLE_VALUE && feature != input)
            CloseHandle(feature);
        return 1;
    }
    case ReqBleQuery: {
        IBleBridge* bridge = g_BleBridge;
        if (g_BleBridgeResult != 0 || !bridge)
            return 0;
        // A 0 from this case can be the bridge's own answer as well as a missing bridge or a
        // failed query.
        int16_t result = 0;
        if (FAILED(bridge->Query(&result)))
            return 0;
        return result;
    }
    default:
        return 0;
    }
}
