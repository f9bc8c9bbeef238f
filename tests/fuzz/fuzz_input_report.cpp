// Input reports of the mouse over arbitrary bytes: the reader's interpretation must never index
// outside its tables, whatever the report says (levels, profiles, buttons, lengths).
#include <cstdint>
#include <map>

#include "device/InputReportReader.h"

namespace {

class Host : public IInputReportHost {
public:
    DeviceEventQueue queue;
    int previous = -1;
    DeviceEventQueue& EventQueue() override { return queue; }
    void LoadKeyAndLedMaps(const CDuiString&) override {}
    bool LookupKeyMap(int key, int* ui) override
    {
        if (key < 1 || key > 13)
            return false;
        *ui = key - 1;
        return true;
    }
    bool KeyFunction(int ui, int* code) override
    {
        static const int codes[] = {1, 3, 2, 4, 5, 11, 12, 6, 22, 21, 10, 16, 26};
        if (ui < 0 || ui >= 13)
            return false;
        *code = codes[ui];
        return true;
    }
    bool DpiLevelEnabled(int level) override { return level >= 0 && level < 6; }
    void SendStatusQuery(WPARAM, LPARAM) override {}
    void RequestBleConnect() override {}
    void StoreInputValues(int, int dpi, int) override { previous = dpi; }
    int PreviousDpiValue() override { return previous; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Host host;
    ReaderDeviceInfo dev;
    dev.isUsb = size > 0 && (data[0] & 1);
    // Split the input into reports of up to 16 bytes, as a stream from the device.
    for (size_t at = 1; at < size; at += 16) {
        const size_t n = size - at < 16 ? size - at : 16;
        HandleInputReport(data + at, n, dev, host);
        while (host.queue.Size() > 50)
            host.queue.Clear();
    }
    host.queue.Clear();
    return 0;
}
