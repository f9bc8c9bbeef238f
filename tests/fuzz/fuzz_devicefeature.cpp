// DeviceFeature.ini through the INI reader into the configuration record.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/records/MouseConfigRecord.h"
#include "tests/fuzz/ScratchFolder.h"

namespace {

const std::filesystem::path& Root()
{
    // FuzzScratchFolder keeps one folder per process, so both calls give the same path. Config has
    // to exist before the stream can create the file in it.
    static const std::filesystem::path root = [] {
        std::filesystem::create_directories(FuzzScratchFolder("fuzz_devicefeature") / "Config");
        return FuzzScratchFolder("fuzz_devicefeature");
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        // Closing the stream at the end of the block makes the file complete before it is loaded.
        std::ofstream out(Root() / "Config/DeviceFeature.ini", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    MouseConfigRecord r;
    r.sensorType = 3;
    r.LoadDeviceFeature(Root().wstring());
    // These limits must hold for any file. The range of dpiGearCount is tested before the cast, so
    // -1 aborts there and never becomes a huge size_t.
    if (r.KeyNum < 0 || r.KeyNum > 20 || r.feature.writeTimes < 1 || r.feature.ledCodes.size() != 14 ||
        r.feature.dpiGearCount < 0 || r.feature.dpiGearCount > 1024 ||
        r.feature.gearText.size() != size_t(r.feature.dpiGearCount))
        std::abort();
    for (const auto& [mode, code] : r.feature.ledCodes)
        if (code < 0 || code > 255)
            std::abort();
    return 0;
}
