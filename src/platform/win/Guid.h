#pragma once
#include <cstdint>
#include <string>

// The Windows GUID layout.
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

namespace plenk {
// A new random GUID as text in the "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" upper-case form.
std::string NewGuidText();
} // namespace plenk
