#include <algorithm>
#include <cstring>

#include "device/BleDecode.h"
#include "device/ButtonEncoding.h"
#include "device/DeviceRequest.h"
#include "platform/win/Clock.h"

namespace {

constexpr int PollAttempts = 5;
constexpr DWORD PollPauseMs = 80;

// Answer data byte n (frame byte 9 + n).
inline const BYTE* Data(const BYTE* answer) { return answer + 9; }

// Number of answer data bytes, bounded to what a frame holds.
inline int AnswerLength(const BYTE* answer) { return std::min<int>(answer[8], FrameDataMax); }

int Colour(const BYTE* gbr)
{
    // green, red, blue -> 0x00BBGGRR
    return gbr[2] << 16 | gbr[0] << 8 | gbr[1];
}

// Sends the read request and polls its answer: up to five attempts of request, 80 ms pause,
// read, and another 80 ms when no answer came. Returns 1 with the answer frame in answer when
// an answer arrived and was read; 0 otherwise. An attempt whose request could not be sent
// reads nothing, so an answer left over from an earlier request is never taken for this one.
int PollAnswer(BYTE op, BYTE sub, int address, int length, BYTE* answer)
{
    for (int attempt = 0; attempt < PollAttempts; ++attempt) {
        int sent = SendCommand(op, sub, address, length, nullptr);
        PauseLink(PollPauseMs);
        if (sent) {
            BYTE frame[CommandReportLength] = {};
            int ok = ReadFeatureFrame(frame);
            if (AnswerReady(frame)) {
                if (!ok)
                    return 0;
                std::memcpy(answer, frame, CommandReportLength);
                return 1;
            }
        }
        PauseLink(PollPauseMs);
    }
    return 0;
}

// Over Bluetooth LE a read only sends its request; the answer comes through the bridge and is
// decoded against the request noted here (before the send: the answer may be handled before
// the send returns).
int SendBleRequest(BYTE op, BYTE sub, int address, int length, DWORD pauseMs, BYTE step = 0)
{
    const auto at = static_cast<uint16_t>(address & 0xFFFF);
    g_BlePending.Add(op, sub, step, at);
    if (!SendCommand(op, sub, address, length, nullptr))
        g_BlePending.Forget(op, sub, at);
    PauseLink(pauseMs);
    return 1;
}

void CopyBlock(const BYTE* answer, BYTE* block, int capacity)
{
    // The block starts at data byte 4; no more than the answer holds nor the block takes.
    int n = std::min(AnswerLength(answer) , capacity);
    n = std::min(n, FrameDataMax - 4);
    if (n > 0)
        std::memcpy(block, Data(answer) + 4, static_cast<size_t>(n));
}

struct ReadRequest {
    BYTE op;
    BYTE sub;
    int length;
    bool blePath;
    DWORD blePauseMs;
};

// The request of a plain read, by operation and sub-operation.
bool RequestOf(BYTE op, BYTE sub, ReadRequest& out)
{
    switch (op) {
    case ReqStatus: out = {0x81, 0, 3, true, 80}; return true;
    case OpSetProfileSetting:
        switch (sub) {
        case SubProfileStamp: out = {0x82, 1, 8, true, 160}; return true;
        case SubActiveProfile: out = {0x82, 2, 1, true, 80}; return true;
        case SubSleepTime: out = {0x82, 3, 2, true, 80}; return true;
        case SubPowerDownTime: out = {0x82, 4, 2, true, 80}; return true;
        case SubSensorFlags: out = {0x82, 5, 1, true, 80}; return true;
        case SubLodCode: out = {0x82, 6, 1, true, 80}; return true;
        case SubChargeCount: out = {0x82, 7, 1, false, 0}; return true;
        default: return false;
        }
    case OpSetReportRate: out = {0x83, 0, 1, false, 0}; return true;
    case OpSetDpiTable: out = {0x86, 0, 20, true, 80}; return true;
    case OpSetMisc:
        if (sub == 1 || sub == 5) {
            out = {0x8A, sub, 1, true, 80};
            return true;
        }
        return false;
    case OpSetBlock70:
        if (sub == 1 || sub == 2) {
            out = {0xF0, sub, sub == 1 ? 8 : 16, true, 80};
            return true;
        }
        return false;
    case OpSetBlock71: out = {0xF1, 1, 8, true, 80}; return true;
    default: return false;
    }
}

} // namespace

void DecodeAnswer(BYTE op, BYTE sub, const BYTE* answer, DeviceRequestRecord& record)
{
    const BYTE* d = Data(answer);
    DeviceRequestPayload& p = record.payload;
    switch (op) {
    case ReqStatus:
        p.status.online = d[0];
        p.status.battery = d[1];
        p.status.sensorType = d[2];
        break;
    case OpSetProfileSetting:
        switch (sub) {
        case SubProfileStamp:
            for (int n = 0; n < 4; ++n)
                p.profileSetting.stamps[n] = static_cast<uint16_t>(d[2 * n] * 256 + d[2 * n + 1]);
            break;
        case SubActiveProfile: p.profileSetting.profile = d[0]; break;
        case SubSleepTime: p.profileSetting.sleepTime = static_cast<uint16_t>(d[0] + d[1] * 256); break;
        case SubPowerDownTime: p.profileSetting.powerDownTime = static_cast<uint16_t>(d[0] + d[1] * 256); break;
        case SubSensorFlags: p.profileSetting.sensorFlags = d[0]; break;
        case SubLodCode: p.profileSetting.lodCode = d[0]; break;
        case SubChargeCount: p.profileSetting.chargeCount = d[0]; break;
        default: break;
        }
        break;
    case OpSetReportRate: p.rate.rateCode = d[0]; break;
    case OpSetButton:
    case OpSetExtraButton: std::memcpy(p.button.entry, d, 4); break;
    case OpSetDpiTable:
        p.dpiTable.enabledMask = d[0];
        p.dpiTable.currentLevel = d[1];
        for (int n = 0; n < 8; ++n)
            p.dpiTable.dpiValues[n] = d[2 + 2 * n] + d[3 + 2 * n] * 256;
        p.dpiTable.levelCodes = d[18] + d[19] * 256;
        break;
    case OpSetDpiColors:
        for (int n = 0; n < 8; ++n)
            p.dpiColors.colours[n] = Colour(d + 3 * n);
        break;
    case OpSetMisc:
        if (sub == 1)
            p.misc.sub1Value = d[0];
        else if (sub == 5)
            p.misc.sub5Value = d[0];
        break;
    case OpSetBlock70:
        if (sub == 1)
            CopyBlock(answer, p.block70.first, sizeof p.block70.first);
        else if (sub == 2)
            CopyBlock(answer, p.block70.second, sizeof p.block70.second);
        break;
    case OpSetBlock71: CopyBlock(answer, p.block70.first, sizeof p.block70.first); break;
    default: break;
    }
}

int ReadButtonEntry(BYTE index, BYTE* entry, int extra)
{
    DeviceLinkLock link;
    BYTE op = extra == 0 ? 0x84 : 0x85;
    if (index > (extra == 0 ? 15 : 1))
        return g_BleLinked ? 1 : 0;
    if (g_BleLinked)
        return SendBleRequest(op, 0, 4 * index, 4, PollPauseMs);
    BYTE answer[CommandReportLength];
    if (!PollAnswer(op, 0, 4 * index, 4, answer))
        return 0;
    std::memcpy(entry, Data(answer), 4);
    return 1;
}

int ReadColourTable(int* colours)
{
    DeviceLinkLock link;
    if (g_BleLinked)
        return SendBleRequest(0x87, 0, 0, 24, PollPauseMs);
    BYTE answer[CommandReportLength];
    if (!PollAnswer(0x87, 0, 0, 24, answer))
        return 0;
    for (int n = 0; n < 8; ++n)
        colours[n] = Colour(Data(answer) + 3 * n);
    return 1;
}

int ReadSlotBlock(BYTE* header, uint16_t* modeMask, BYTE* speed, BYTE* direction, BYTE* invBrightness,
                  BYTE* colourMask, int* colours, BYTE bleStep)
{
    DeviceLinkLock link;
    if (g_BleLinked) {
        if (bleStep == 1)
            SendBleRequest(0x89, 0, 0, 25, PollPauseMs, 1);
        else if (bleStep == 2)
            SendBleRequest(0x89, 0, 25 * (*header & 0x7F), 25, PollPauseMs, 2);
        return 1;
    }
    BYTE answer[CommandReportLength];
    // Without the mouse's header the block to read is unknown: a header left in the record
    // from an earlier read is not taken for the mouse's.
    if (!PollAnswer(0x89, 0, 0, 25, answer))
        return 0;
    *header = Data(answer)[0];
    *modeMask = static_cast<uint16_t>(Data(answer)[1] + Data(answer)[2] * 256);
    int mode = (*header & ~0x40) & 0x7F;
    if (!PollAnswer(0x89, 0, 25 * mode, 25, answer))
        return 0;
    const BYTE* d = Data(answer);
    *speed = d[0];
    *direction = d[1];
    *invBrightness = d[2];
    *colourMask = d[3];
    for (int n = 0; n < 7; ++n)
        colours[n] = d[6 + 3 * n] << 16 | d[4 + 3 * n] << 8 | d[5 + 3 * n];
    return 1;
}

MacroStepData DecodeMacroImage(const BYTE* image, size_t length)
{
    MacroStepData block = EmptyMacroStepData();
    if (!image || length < 4)
        return block;
    block.macRpt = static_cast<uint16_t>(image[0] | image[1] << 8);
    size_t end = std::min(length, 4 + static_cast<size_t>(image[2] | image[3] << 8));
    auto ext24 = [&](size_t at) -> uint32_t { return image[at] | image[at + 1] << 8 | image[at + 2] << 16; };
    // A long form: the mark at `at` and a non-zero 24-bit extension after it (the packer only
    // extends a delay that the short form cannot hold, so the extension is at least 1). Three
    // zeros after a 0xFF are a step of another kind padded with zeros.
    auto longForm = [&](size_t at) { return at + 4 <= end && image[at] == MacroDelayMark && ext24(at + 1) != 0; };
    size_t pos = 4;
    size_t previousTail = 0; // bytes the previous step took after its code byte
    int num = 0;
    while (pos < end && num < kMacroMaxSteps) {
        const BYTE code = image[pos];
        size_t tail = 0;
        if (code >= MacroStepKeyFirst && code <= MacroStepKeyLast) { // key or mouse button
            if (pos + 2 > end)
                break;
            const BYTE b = image[pos + 1];
            block.macVal[num] = code;
            block.macSta[num] = (b & 0x80) ? 2 : 1;
            block.macDly[num] = b & 0x7F;
            // The long form always carries 0x7F or 0xFF before its mark; after any other delay
            // byte a 0xFF is the code of the next step.
            tail = 1;
            if ((b & 0x7F) == 0x7F && longForm(pos + 2)) {
                block.macDly[num] += ext24(pos + 3);
                tail = 5;
            }
            ++num;
        } else if (code == MacroStepDpi) {
            if (pos + 2 > end)
                break;
            block.macVal[num] = code;
            block.extVal[num][0] = image[pos + 1];
            tail = 1;
            if (longForm(pos + 2)) {
                block.macDly[num] = ext24(pos + 3);
                tail = 5;
            }
            ++block.numCpi;
            ++num;
        } else if (code == MacroStepMove) {
            if (pos + 6 > end)
                break;
            block.macVal[num] = code;
            block.macDly[num] = image[pos + 1];
            block.extVal[num][0] = static_cast<uint16_t>(image[pos + 2] | image[pos + 3] << 8);
            block.extVal[num][1] = static_cast<uint16_t>(image[pos + 4] | image[pos + 5] << 8);
            tail = 5;
            // Only the long form has 0xFF in place of the delay.
            if (image[pos + 1] == MacroDelayMark && longForm(pos + 6)) {
                block.macDly[num] += ext24(pos + 7);
                tail = 9;
            }
            ++block.numXY;
            ++num;
        } else {
            // A step the mouse does not read back: its code and as many zeros as the step
            // before it took after its code.
            tail = previousTail;
        }
        pos += 1 + tail;
        previousTail = tail;
    }
    block.num = static_cast<uint16_t>(num);
    return block;
}

MacroStepData DownloadMacro(const MacroStepData& /*block*/, BYTE slot, int flag, bool* ok)
{
    DeviceLinkLock link;
    if (ok)
        *ok = false;
    if (slot > 15 || (flag != 0 && slot > 1))
        return EmptyMacroStepData();
    BYTE image[MacroImageMax] = {};
    BYTE answer[CommandReportLength];
    if (!PollAnswer(0x88, slot, 0, 32, answer))
        return EmptyMacroStepData();
    int take = AnswerLength(answer);
    std::memcpy(image, Data(answer), static_cast<size_t>(take));
    size_t length = 4 + static_cast<size_t>(Data(answer)[2] + Data(answer)[3] * 256);
    size_t chunks = (length + 31) / 32;
    if (chunks < 1 || chunks > 16)
        return EmptyMacroStepData();
    for (size_t k = 1; k < chunks; ++k) {
        if (!PollAnswer(0x88, slot, static_cast<int>(32 * k), 32, answer))
            return EmptyMacroStepData();
        take = AnswerLength(answer);
        std::memcpy(image + 32 * k, Data(answer), static_cast<size_t>(take));
    }
    if (ok)
        *ok = true;
    return DecodeMacroImage(image, length);
}

int DeviceRead()
{
    DeviceLinkLock link;
    DeviceRequestRecord& r = g_DeviceRequest;
    const bool ble = g_BleLinked != 0;
    switch (r.op) {
    case OpSetButton:
    case OpSetExtraButton:
        return ReadButtonEntry(r.payload.button.index, r.payload.button.entry, r.op == OpSetButton ? 0 : 1);
    case OpSetDpiColors:
        return ReadColourTable(r.payload.dpiColors.colours);
    case OpSetMacro: {
        if (ble)
            return SendBleRequest(0x88, r.payload.macro.slot, 0, 32, PollPauseMs);
        bool ok = false;
        MacroStepData steps = DownloadMacro(r.payload.macro.steps, r.payload.macro.slot, r.payload.macro.slotFlag, &ok);
        r.payload.macro.steps = steps;
        return ok ? 1 : 0;
    }
    case OpSetLighting: {
        LightingView& v = r.payload.lighting;
        return ReadSlotBlock(&v.header, &v.modeMask, &v.speed, &v.direction, &v.invBrightness, &v.colourMask,
                             v.colours, r.bleStep);
    }
    default:
        break;
    }
    ReadRequest q;
    if (!RequestOf(r.op, r.sub, q))
        return 0;
    if (ble && q.blePath)
        return SendBleRequest(q.op, q.sub, 0, q.length, q.blePauseMs);
    BYTE answer[CommandReportLength];
    if (!PollAnswer(q.op, q.sub, 0, q.length, answer)) {
        if (r.op == OpSetReportRate)
            r.payload.rate.rateCode = 0; // no rate known
        return 0;
    }
    DecodeAnswer(r.op, r.sub, answer, r);
    return 1;
}
