#pragma once
// Lossless conversions between the program's wide text and UTF-8 / UTF-16 code units.
// Malformed input never fails: a bad sequence becomes U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plenk {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// UTF-16 code units (surrogate pairs for characters above U+FFFF) and back.
std::vector<uint16_t> ToUtf16Units(std::wstring_view text);
std::wstring FromUtf16Units(const uint16_t* units, size_t count);
inline std::wstring FromUtf16Units(const std::vector<uint16_t>& units) { return FromUtf16Units(units.data(), units.size()); }

// Makes the C library's wide character functions (towupper, wide printf) work on all of
// Unicode, whatever the environment's locale. Called once at start by the program and the tests.
void InitTextLocale();

// Simple case mapping of one character over all of Unicode, the same whatever locale the
// process runs in (the C locale included).
wchar_t UpperCase(wchar_t c);
wchar_t LowerCase(wchar_t c);

} // namespace plenk
