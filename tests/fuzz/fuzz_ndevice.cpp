// Ndevice.json parsing over arbitrary text.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/DeviceCatalog.h"
#include "platform/win/JsonFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Read as the catalogue load reads it: nesting limited before parsing.
    nlohmann::json root;
    if (!plenk::ParseJsonText(std::string_view(reinterpret_cast<const char*>(data), size), root))
        return 0;
    std::vector<DeviceCatalogRecord> catalog;
    std::vector<CDuiString> typeNames;
    std::string error;
    bool ok = plenk::ParseDeviceCatalog(root, catalog, typeNames, &error);
    if (ok != error.empty())
        __builtin_trap();
    for (const auto& r : catalog)
        if (r.Present != 0 || r.InputHandle.Get() != nullptr)
            __builtin_trap();
    // The interface path parse over the same bytes as a path.
    std::wstring path(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    uint32_t vid = 0, pid = 0;
    plenk::IdsFromInterfacePath(path.c_str(), &vid, &pid);
    return 0;
}
