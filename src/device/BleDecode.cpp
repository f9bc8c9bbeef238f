/*
 * Turns the bridge's hex texts into changes of the mouse's settings and into button events. Both
 * text functions at the end parse into a zeroed buffer first. An answer then takes its request out
 * of g_BlePending, and that request decides how the data bytes are read and where they are stored;
 * a report is compared with g_ButtonStates, which carries over from one report to the next. A
 * request must therefore be in the table before its answer is handled. The table guards itself
 * with its own lock, while the decoders take none for the records they write.
 */
#include "device/BleDecode.h"

#include <algorithm>
#include <cstring>

#include "device/records/MouseConfigRecord.h"
#include "platform/ble/HidBleBridge.h"
#include "platform/win/Clock.h"

BlePendingRequests g_BlePending;

namespace {

// Answer data byte n is frame byte 9 + n.
inline const BYTE* AnswerData(const BYTE* answer) { return answer + 9; }

// Gives an opaque colour: 0x12, 0x34, 0x56 become 0xFF123456. Callers pick the bytes out of the
// frame in the order green, red, blue, so their index order looks swapped.
uint32_t Argb(BYTE red, BYTE green, BYTE blue)
{
    return 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue;
}

} // namespace

int HexTextToBytes(const std::wstring& text, BYTE* out, int capacity)
{
    return plenk::ble::ParseHexText(text, out, capacity);
}

void BlePendingRequests::Add(BYTE op, BYTE sub, BYTE step, uint16_t address)
{
    const uint64_t now = plenk::Clock().NowMs();
    std::lock_guard lock(m_lock);
    // New entries go to the back, so the sweep can stop at the first one still within its
    // lifetime. An age of exactly 30000 ms still counts as alive.
    while (!m_requests.empty() && now - m_requests.front().sentAtMs > kLifetimeMs)
        m_requests.pop_front();
    if (m_requests.size() >= kCapacity)
        m_requests.pop_front();
    m_requests.push_back(BlePendingRequest{op, sub, step, address, now});
}

void BlePendingRequests::Forget(BYTE op, BYTE sub, uint16_t address)
{
    std::lock_guard lock(m_lock);
    // Searched from the back because the failed send is the latest one; an older request with the
    // same fields may still get its answer.
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
        if (it->op == op && it->sub == sub && it->address == address) {
            // A reverse iterator's base() lies one element further on, so the step by one is
            // needed to erase the element found and not its neighbour. The erase invalidates the
            // iterators, hence the immediate return.
            m_requests.erase(std::next(it).base());
            return;
        }
    }
}

// When nothing matches, out is left untouched and the table keeps its live requests. The answer
// must have at least 8 readable bytes.
bool BlePendingRequests::Take(int notifyOp, const BYTE* answer, BlePendingRequest* out)
{
    const uint64_t now = plenk::Clock().NowMs();
    std::lock_guard lock(m_lock);
    while (!m_requests.empty() && now - m_requests.front().sentAtMs > kLifetimeMs)
        m_requests.pop_front();
    // A bridge that names the whole operation (read flag set) is matched on all of it; one that
    // names only the low four bits, on those.
    const bool wholeOp = (notifyOp & OpReadFlag) != 0;
    const BYTE echoedOp = answer[3];
    const BYTE echoedSub = answer[5];
    // Low byte first: 0x34 followed by 0x12 is address 0x1234.
    const uint16_t echoedAddress = static_cast<uint16_t>(answer[6] | answer[7] << 8);
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        // A notifyOp of 4 accepts a pending 0x84, since only the low four bits are compared then.
        if (wholeOp ? it->op != (notifyOp & 0xFF) : (it->op & 0x0F) != (notifyOp & 0x0F))
            continue;
        // An operation byte of 0 means the frame does not repeat its header; notifyOp alone then
        // decides. Otherwise all three fields must agree, which tells apart two reads of the same
        // operation.
        if (echoedOp != 0 && (echoedOp != it->op || echoedSub != it->sub || echoedAddress != it->address))
            continue;
        *out = *it;
        m_requests.erase(it);
        return true;
    }
    return false;
}

void BlePendingRequests::Clear()
{
    std::lock_guard lock(m_lock);
    m_requests.clear();
}

// Expired requests are counted until the next Add or Take sweeps them out.
size_t BlePendingRequests::Size() const
{
    std::lock_guard lock(m_lock);
    return m_requests.size();
}

// Being const, this cannot sweep the table, so it checks each entry's age itself; an expired
// request does not count as waiting.
bool BlePendingRequests::Waiting(BYTE op, BYTE sub) const
{
    const uint64_t now = plenk::Clock().NowMs();
    std::lock_guard lock(m_lock);
    return std::any_of(m_requests.begin(), m_requests.end(), [&](const BlePendingRequest& r) {
        return r.op == op && r.sub == sub && now - r.sentAtMs <= kLifetimeMs;
    });
}

// An event is queued on release only: with r[2] at 0x01 and then 0x00, the first report just marks
// button 0 as held and the second queues its event.
void DecodeBleInputReport(const BYTE* r, const CDuiString& modelFolder, IInputReportHost& host)
{
    host.LoadKeyAndLedMaps(CDuiString(L"./res/MouseVand/") + modelFolder);
    for (int n = 0; n < 20; ++n) {
        // Bits 16 to 19 have no byte in the report and always read 0.
        const int state = n < 8 ? (r[2] >> n) & 1 : n < 16 ? (r[3] >> (n - 8)) & 1 : 0;
        if (state == g_ButtonStates[n])
            continue;
        if (state) {
            g_ButtonStates[n] = 1;
            continue;
        }
        // Stored before the function is looked up, so that a button without a usable function does
        // not count as released again in the next report.
        g_ButtonStates[n] = 0;
        int ui = n;
        // The map is asked with numbers from 1; without an entry the button stands for itself.
        if (!host.LookupKeyMap(n + 1, &ui))
            ui = n;
        int code = 0;
        if (!host.KeyFunction(ui, &code))
            continue;
        int kind = 0;
        int value = 0;
        if (IsDpiLevelFunction(code)) {
            // A level byte above 8 names no level.
            const int levelByte = r[8];
            // Bytes 0 and 1 both test level index 0, and 8 tests index 7. The event carries the
            // byte as received, not the index.
            if (levelByte > 8 || !host.DpiLevelEnabled(levelByte == 0 ? 0 : levelByte - 1))
                continue;
            kind = DeviceEventDpiLevel;
            value = levelByte;
        } else if (IsProfileFunction(code)) {
            kind = DeviceEventProfile;
            value = r[6];
        } else if (IsLedModeFunction(code)) {
            kind = DeviceEventLedMode;
            value = r[9];
        } else {
            continue;
        }
        host.EventQueue().PushNoWait(DeviceEventRecord{0, kind, n, value});
    }
}

// Values are written straight into the target, and the returned kind tells the caller what to
// refresh. It stays None when the needed record is null, a checked value is out of range or the
// sub-operation is unknown.
BleAnswerEffect DecodeBleAnswer(const BlePendingRequest& request, const BYTE* answer, BleAnswerTarget& target)
{
    BleAnswerEffect effect;
    const BYTE* d = AnswerData(answer);
    MouseConfigRecord* record = target.record;
    DeviceRequestRecord* req = target.request;
    const int recordProfile = record ? record->curporfile : -1;
    // Without a record the index is -1, so this one flag covers both the missing record and a
    // profile number outside the array.
    const bool recordProfileValid = recordProfile >= 0 && recordProfile < MouseConfigRecord::kProfiles;
    switch (request.op & 0x7F) {
    case 1:
        effect.kind = BleAnswerEffect::Status;
        effect.battery = d[1];
        effect.sensorType = d[2];
        break;
    case 2:
        switch (request.sub) {
        case SubProfileStamp:
            effect.kind = BleAnswerEffect::DeviceStamps;
            // The first byte is the high one here: 0x12, 0x34 give 0x1234. The other two-byte
            // values in this function have the low byte first.
            for (int n = 0; n < 4; ++n) // stamps travel big-endian
                effect.stamps[n] = static_cast<uint16_t>(d[2 * n] << 8 | d[2 * n + 1]);
            break;
        case SubActiveProfile:
            effect.kind = BleAnswerEffect::ActiveProfile;
            effect.profile = d[0] > 2 ? 0 : d[0];
            break;
        case SubSleepTime: {
            if (!record)
                break;
            int seconds = d[0] + 256 * d[1];
            // Outside one minute to one hour the time falls back to 60 seconds. The record holds
            // whole minutes: 0x2C, 0x01 is 300 seconds and is stored as 5, while 119 seconds
            // become 1.
            if (seconds < 60 || seconds > 3600)
                seconds = 60;
            record->SleepTime = seconds / 60;
            effect.kind = BleAnswerEffect::RecordChanged;
            break;
        }
        case SubPowerDownTime:
            if (req) {
                req->payload.profileSetting.powerDownTime = static_cast<uint16_t>(d[0] + 256 * d[1]);
                effect.kind = BleAnswerEffect::RequestChanged;
            }
            break;
        case SubSensorFlags:
            if (!record)
                break;
            record->StraightLineCorrectEn = d[0] & 1;
            record->RippleCtrlEn = (d[0] >> 1) & 1;
            effect.kind = BleAnswerEffect::RecordChanged;
            break;
        case SubLodCode:
            if (!record)
                break;
            record->LODHeight = d[0];
            effect.kind = BleAnswerEffect::RecordChanged;
            break;
        default: break;
        }
        break;
    case 4:
        effect.kind = BleAnswerEffect::ReadBackEntry;
        std::memcpy(effect.entry, d, 4);
        break;
    case 5:
        if (req) {
            std::memcpy(req->payload.button.entry, d, 4);
            effect.kind = BleAnswerEffect::RequestChanged;
        }
        break;
    case 6: {
        if (!record || !recordProfileValid)
            break;
        DpiProfileInfo& profile = record->dpiProfiles[recordProfile];
        // Checked before anything is written, because the loop below indexes every level up to
        // kDpiLevels.
        if (profile.levels.size() < MouseConfigRecord::kDpiLevels)
            break;
        // A level byte outside 1..8 names no level: the current one stays.
        if (d[1] >= 1 && d[1] <= 8)
            profile.cruseldpi = d[1] - 1;
        // Two bits for each level, the lowest pair for level 0: 0x00E4 gives the codes 0, 1, 2, 3
        // to levels 0 to 3.
        const int codes = d[18] + 256 * d[19];
        for (int j = 0; j < MouseConfigRecord::kDpiLevels; ++j) {
            DpiLevelInfo& level = profile.levels[static_cast<size_t>(j)];
            level.enabled = (d[0] >> j) & 1;
            const int value = d[2 + 2 * j] + 256 * d[3 + 2 * j];
            const int code = (codes >> (2 * j)) & 3;
            // The value alone does not settle the gear; its code must match too. Without a match
            // the level keeps the gear it had.
            for (const auto& [gear, gearValue] : record->feature.gearValue) {
                auto c = record->feature.gearCode.find(gear);
                if (gearValue == value && c != record->feature.gearCode.end() && c->second == code)
                    level.gear = gear; // the last match wins
            }
        }
        effect.kind = BleAnswerEffect::RecordChanged;
        break;
    }
    case 7: {
        if (!record || !recordProfileValid)
            break;
        DpiProfileInfo& profile = record->dpiProfiles[recordProfile];
        const size_t levels = std::min<size_t>(profile.levels.size(), MouseConfigRecord::kDpiLevels);
        // Three bytes per level, green first: 0x10, 0x20, 0x30 become 0xFF201030.
        for (size_t j = 0; j < levels; ++j)
            profile.levels[j].colour = Argb(d[3 * j + 1], d[3 * j], d[3 * j + 2]);
        effect.kind = BleAnswerEffect::RecordChanged;
        break;
    }
    case 9:
        // Both lighting reads share one operation, so only the step noted with the request tells a
        // header answer from a block answer.
        if (request.step == 1) {
            BYTE h = d[0];
            // Clears bit 6 above 0x89: 0xC3 becomes 0x83 and passes the range test below, while
            // 0x8A stays as it is and is left without a mode.
            if (h > 0x89)
                h = static_cast<BYTE>(h & ~0x40);
            if (req)
                req->payload.lighting.header = h;
            effect.kind = BleAnswerEffect::LightingHeader;
            effect.header = h;
            if (h >= 0x81 && h <= 0x89 && record) {
                record->feature.ledModeMask = static_cast<uint16_t>(d[1] + 256 * d[2]);
                for (const auto& [mode, code] : record->feature.ledCodes)
                    if (code == (h & ~0x40))
                        effect.ledMode = mode;
            }
        } else if (request.step == 2) {
            const int p = target.currentProfile;
            const int m = target.currentLedMode;
            // Both indexes are checked before they are combined, since a mode beyond its range
            // would land in the next profile's modes.
            if (!record || d[0] < 1 || d[0] > 7 || p < 0 || p >= MouseConfigRecord::kProfiles || m < 0
                || m >= MouseConfigRecord::kLedModesPerProfile)
                break;
            LedModeInfo& mode = record->ledModes[p * MouseConfigRecord::kLedModesPerProfile + m];
            mode.frequencyvalue = d[0];
            mode.directionsel = d[1];
            // The scale runs the other way in the record: 1 on the wire is 5 here, and 5 is 1.
            mode.brightnessvalue = 6 - d[2];
            const size_t colours = std::min<size_t>(mode.colours.size(), MouseConfigRecord::kLedColours);
            for (size_t j = 0; j < colours; ++j) {
                // One enable bit per colour in d[3]; the colours follow from d[4], green first.
                mode.colours[j].enabled = (d[3] >> j) & 1;
                mode.colours[j].colour = Argb(d[5 + 3 * j], d[4 + 3 * j], d[6 + 3 * j]);
            }
            effect.kind = BleAnswerEffect::RecordChanged;
        }
        break;
    case 10:
        if (!req)
            break;
        if (request.sub == 1)
            req->payload.misc.sub1Value = d[0];
        else if (request.sub == 5)
            req->payload.misc.sub5Value = d[0];
        else
            break;
        effect.kind = BleAnswerEffect::RequestChanged;
        break;
    default:
        break;
    }
    return effect;
}

// True means the answer was matched and its request used up, even if the decoded effect is None.
// The effect pointer may be null.
bool DecodeBleAnswerText(const std::wstring& text, int notifyOp, BleAnswerTarget& target, BleAnswerEffect* effect)
{
    BYTE answer[BleTextCapacity] = {};
    BlePendingRequest request;
    // The text is parsed first, so an unreadable one does not use up a pending request.
    if (HexTextToBytes(text, answer, BleTextCapacity) <= 0 || !g_BlePending.Take(notifyOp, answer, &request))
        return false;
    const BleAnswerEffect e = DecodeBleAnswer(request, answer, target);
    if (effect)
        *effect = e;
    return true;
}

bool DecodeBleInputReportText(const std::wstring& text, const CDuiString& modelFolder, IInputReportHost& host)
{
    // Zeroed, so bytes a short text does not reach read as 0, which for the button bytes means not
    // pressed.
    BYTE report[BleTextCapacity] = {};
    if (HexTextToBytes(text, report, BleTextCapacity) <= 0)
        return false;
    DecodeBleInputReport(report, modelFolder, host);
    return true;
}
