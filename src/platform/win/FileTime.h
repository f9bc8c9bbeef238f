#pragma once
// FILETIME: 100-nanosecond intervals since 1601-01-01 UTC, split in two 32-bit halves.
#include <cstdint>

#include "platform/win/WinTypes.h"

struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

namespace plenk {

// The FILETIME of 1970-01-01 00:00 UTC.
inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

inline uint64_t FileTimeValue(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline FILETIME MakeFileTime(uint64_t value)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

// Seconds since 1970-01-01 UTC (negative before it) as a FILETIME, and back (whole seconds,
// rounded down; the remainder in 100 ns units goes to *rest when given).
inline FILETIME FileTimeFromUnixSeconds(int64_t seconds)
{
    return MakeFileTime(static_cast<uint64_t>(static_cast<int64_t>(kFileTimeUnixEpoch) + seconds * 10000000LL));
}

inline int64_t UnixSecondsFromFileTime(const FILETIME& ft, int64_t* rest = nullptr)
{
    int64_t v = static_cast<int64_t>(FileTimeValue(ft)) - static_cast<int64_t>(kFileTimeUnixEpoch);
    int64_t s = v / 10000000LL;
    int64_t r = v % 10000000LL;
    if (r < 0) {
        r += 10000000LL;
        --s;
    }
    if (rest)
        *rest = r;
    return s;
}

} // namespace plenk
