// What the mouse sends, fed from the fuzzer: answer frames polled by the read dispatcher
// (through a device whose feature reports are the input), macro images, and the report
// descriptors read during enumeration.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "device/DeviceProtocol.h"
#include "platform/hid/HidDescriptor.h"
#include "platform/win/Clock.h"

namespace {

// Answers every get of report 6 with the next 41 bytes of the input.
class FuzzDevice final : public plenk::hid::IHidDevice {
public:
    // Keeps a pointer to the input without copying it, so the device must not be read after the
    // fuzzer call ends.
    FuzzDevice(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int SetFeature(const uint8_t*, size_t length) override { return static_cast<int>(length); }
    int GetFeature(uint8_t* out, size_t length) override
    {
        // Used-up input is reported as a failed read, not as an empty answer.
        if (m_pos >= m_size)
            return -1;
        // With 50 input bytes and a large enough buffer, the first read gives 41 bytes, the second
        // 9 and the third fails.
        size_t n = std::min({length, size_t{41}, m_size - m_pos});
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return static_cast<int>(n);
    }
    int ReadInput(uint8_t*, size_t, int) override { return -1; }
    void Close() override {}

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class FuzzBackend final : public plenk::hid::IHidBackend {
public:
    FuzzBackend(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    const char* Name() const override { return "fuzz"; }
    std::vector<plenk::hid::HidDeviceInfo> Enumerate() override { return {}; }
    std::shared_ptr<plenk::hid::IHidDevice> Open(const std::string&, uint16_t, uint16_t) override
    {
        // Each opened device starts again at the first byte of the input.
        return std::make_shared<FuzzDevice>(m_data, m_size);
    }
    uint64_t Subscribe(plenk::hid::HidChangeCallback) override { return 0; }
    void Unsubscribe(uint64_t) override {}

private:
    const uint8_t* m_data;
    size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The two parsers get the whole input, even one too short for the dispatcher run below.
    plenk::hid::ParseReportDescriptor(data, size);
    DecodeMacroImage(data, size);
    if (size < 2)
        return 0;

    static plenk::FakeClock clock;
    plenk::ScopedClock scoped(clock);
    // The clock is static and outlives the run, so its sleeps are cleared for each input.
    clock.ClearSleeps();
    // The first two bytes choose the request below; the device answers with the rest, which may be
    // empty.
    plenk::hid::SetBackend(std::make_shared<FuzzBackend>(data + 2, size - 2));
    HANDLE handle = plenk::hid::Open("fuzz", 0xFF01, 1);
    g_FeatureHandle = handle;
    g_LinkOpen = 1;
    g_BleLinked = 0;

    static const uint8_t ops[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x70, 0x71};
    // The request is global: clearing it keeps fields of an earlier input out of this run.
    ClearDeviceRequest();
    // Any byte selects a listed operation: 23 % 12 = 11 gives 0x71.
    g_DeviceRequest.op = ops[data[0] % sizeof ops];
    g_DeviceRequest.sub = data[1] % 8;
    // Shares its byte with sub: 20 gives sub 4 and index 3.
    g_DeviceRequest.payload.button.index = data[1] % 17;
    DeviceRead();

    CloseHandle(handle);
    g_FeatureHandle = nullptr;
    // The backend still points into this input, so it is removed before the call returns.
    plenk::hid::SetBackend(nullptr);
    return 0;
}
