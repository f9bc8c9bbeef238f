/*
 * Converts text between wide strings, UTF-8 bytes and UTF-16 units, and maps the case of single
 * characters. Each wchar_t is taken as one whole code point, which relies on the 32-bit wchar_t of
 * Linux. The converters keep no state between calls and put U+FFFD in place of what they cannot
 * represent, so callers get a string back without an error to check. Case mapping goes through a
 * private locale handle, apart from the process locale that InitTextLocale changes.
 */
#include "platform/win/Utf.h"

#include <locale.h>
#include <wctype.h>

#include <clocale>

namespace plenk {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool IsValidScalar(char32_t c)
{
    // Surrogates are excluded because they are halves of a UTF-16 pair, not characters. A negative
    // wchar_t has become a huge unsigned value by now and fails the upper limit.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}
} // namespace

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        char32_t c = static_cast<char32_t>(wc);
        if (!IsValidScalar(c))
            c = kReplacement;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // For example U+00E9: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring FromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        int len = 0;
        char32_t c = 0;
        // The smallest code point that needs len bytes. It rejects overlong forms: C0 80 decodes
        // to 0, which is below 0x80.
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0) { len = 2; c = b & 0x1F; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { len = 3; c = b & 0x0F; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { len = 4; c = b & 0x07; min = 0x10000; }
        else { out += static_cast<wchar_t>(kReplacement); ++i; continue; }
        int got = 1;
        // Stops before the first byte that is not a continuation, so that byte is decoded afresh:
        // E2 82 41 yields one U+FFFD and then 'A'.
        while (got < len && i + got < n && (static_cast<unsigned char>(text[i + got]) & 0xC0) == 0x80) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + got]) & 0x3F);
            ++got;
        }
        if (got < len || c < min || !IsValidScalar(c)) {
            out += static_cast<wchar_t>(kReplacement);
            i += got; // skip the lead byte and the continuation bytes it claimed
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

std::vector<uint16_t> ToUtf16Units(std::wstring_view text)
{
    std::vector<uint16_t> out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        char32_t c = static_cast<char32_t>(wc);
        if (!IsValidScalar(c))
            c = kReplacement;
        if (c < 0x10000) {
            out.push_back(static_cast<uint16_t>(c));
        } else {
            // For example U+1F600 leaves 0xF600: the top ten bits 0x3D give D83D, the low ten
            // 0x200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

std::wstring FromUtf16Units(const uint16_t* units, size_t count)
{
    std::wstring out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint16_t u = units[i];
        // The test of i + 1 comes before the read of the next unit, so a high surrogate at the
        // very end falls through to the lone case.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            out += static_cast<wchar_t>(c);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += static_cast<wchar_t>(kReplacement); // a lone surrogate
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return out;
}

namespace {

// A UTF-8 C locale of our own, kept for the life of the process.
locale_t UnicodeLocale()
{
    // Created on first use. A failed creation is remembered too, as a null handle, and the case
    // functions then return characters from 0x80 up unchanged.
    static const locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l)
            l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

} // namespace

wchar_t UpperCase(wchar_t c)
{
    // ASCII is answered without the locale, so it works even when no UTF-8 locale exists.
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
    locale_t l = UnicodeLocale();
    return l ? static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(c), l)) : c;
}

wchar_t LowerCase(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    locale_t l = UnicodeLocale();
    return l ? static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), l)) : c;
}

void InitTextLocale()
{
    // Only LC_CTYPE changes, so number formatting keeps its locale. If both spellings are refused,
    // the current setting stays.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "C.utf8");
}

} // namespace plenk
