#pragma once
// Number reading shared by the configuration record's loaders.
#include <string_view>

// The integer value of a text as _wtoi and atoi read it: white space, a sign, decimal digits
// up to the first other character; no digits give 0. Values beyond the int range saturate.
inline int TextToInt(std::wstring_view s)
{
    size_t pos = 0;
    while (pos < s.size() && (s[pos] == L' ' || (s[pos] >= L'\t' && s[pos] <= L'\r')))
        ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == L'+' || s[pos] == L'-'))
        negative = s[pos++] == L'-';
    long long v = 0;
    for (; pos < s.size() && s[pos] >= L'0' && s[pos] <= L'9'; ++pos) {
        v = v * 10 + (s[pos] - L'0');
        if (v > 2147483648LL)
            v = 2147483648LL;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        v = 2147483647LL;
    return static_cast<int>(v);
}
