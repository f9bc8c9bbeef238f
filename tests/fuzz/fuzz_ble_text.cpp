// Texts of the Bluetooth LE bridge over arbitrary bytes: the hex decoding, the search for the
// request an answer belongs to and the decoding of the answer into a record must stay inside
// their buffers and tables whatever the text says.
#include <cstdint>
#include <string>

#include "device/BleDecode.h"
#include "device/records/MouseConfigRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    static MouseConfigRecord record = [] {
        MouseConfigRecord r;
        r.EnsureFullShape();
        r.feature.gearValue = {{1, 400}, {2, 800}};
        r.feature.gearCode = {{1, 0}, {2, 1}};
        r.feature.ledCodes = {{0, 0x81}, {1, 0x82}};
        return r;
    }();
    static DeviceRequestRecord request{};
    // First bytes: the notification's operation, the step, the pages' profile and LED mode.
    const int notifyOp = data[0];
    const BYTE step = data[1] & 3;
    const int profile = (data[2] & 7) - 2;
    const int mode = (data[2] >> 3) - 4;
    std::wstring text;
    for (size_t i = 3; i < size; ++i)
        text.push_back(static_cast<wchar_t>(data[i]));

    BYTE answer[BleTextCapacity] = {};
    if (HexTextToBytes(text, answer, BleTextCapacity) <= 0)
        return 0;
    BlePendingRequests table;
    table.Add(static_cast<BYTE>(notifyOp | 0x80), answer[5], step, static_cast<uint16_t>(answer[6] | answer[7] << 8));
    BlePendingRequest pending;
    if (!table.Take(notifyOp | 0x80, answer, &pending))
        return 0;
    record.curporfile = profile;
    BleAnswerTarget target{&record, profile, mode, &request};
    DecodeBleAnswer(pending, answer, target);
    DecodeBleAnswer(BlePendingRequest{static_cast<BYTE>(notifyOp), answer[5], step, 0, 0}, answer, target);
    return 0;
}
