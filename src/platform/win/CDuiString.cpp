/*
 * Handles wide text through int positions and counts, turning odd arguments into defined results:
 * reading past the end, for example, yields a terminator, and searching from beyond it yields -1.
 * The cutting methods return new strings, while case changes, Replace and formatting work in
 * place. Formatting runs through FormatV, which first translates the conversions for the C library
 * and then prints into a growing buffer.
 */
#include "platform/win/CDuiString.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <vector>

CDuiString::CDuiString(const wchar_t* s, int len)
{
    Assign(s, len);
}

wchar_t CDuiString::GetAt(int i) const
{
    if (i < 0 || i >= GetLength())
        return L'\0';
    return m_s[static_cast<size_t>(i)];
}

void CDuiString::SetAt(int i, wchar_t ch)
{
    // Writing L'\0' leaves the length unchanged: == still sees the characters behind it, while
    // Compare stops there.
    if (i >= 0 && i < GetLength())
        m_s[static_cast<size_t>(i)] = ch;
}

void CDuiString::Assign(const wchar_t* s, int len)
{
    if (!s) {
        m_s.clear();
        return;
    }
    if (len < 0) {
        m_s = s;
        return;
    }
    // Like the original: a length stops at the terminator if that comes first.
    size_t n = 0;
    // The count is tested before s[n] is read, so a buffer of exactly len characters needs no
    // terminator. For "abcdef", len 3 gives "abc" and len 9 gives all six.
    while (n < static_cast<size_t>(len) && s[n] != L'\0')
        ++n;
    m_s.assign(s, n);
}

int CDuiString::Compare(const wchar_t* s) const
{
    return std::wcscmp(m_s.c_str(), s ? s : L"");
}

int CDuiString::CompareNoCase(const wchar_t* s) const
{
    const wchar_t* a = m_s.c_str();
    const wchar_t* b = s ? s : L"";
    // The terminator takes part in the comparison, so a shorter text sorts first: "ab" against
    // "ABC" ends with 0 < 'c' and gives -1.
    for (;; ++a, ++b) {
        wint_t ca = std::towlower(static_cast<wint_t>(*a));
        wint_t cb = std::towlower(static_cast<wint_t>(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

void CDuiString::MakeUpper()
{
    for (auto& c : m_s)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

void CDuiString::MakeLower()
{
    for (auto& c : m_s)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

CDuiString CDuiString::Left(int len) const
{
    if (len < 0)
        len = 0;
    return CDuiString(m_s.substr(0, static_cast<size_t>(std::min(len, GetLength()))));
}

CDuiString CDuiString::Mid(int pos, int len) const
{
    // A negative start moves to 0 without shortening len: Mid(-2, 3) of "abcdef" is "abc".
    if (pos < 0)
        pos = 0;
    if (pos >= GetLength())
        return CDuiString();
    size_t n = len < 0 ? std::wstring::npos : static_cast<size_t>(len);
    return CDuiString(m_s.substr(static_cast<size_t>(pos), n));
}

CDuiString CDuiString::Right(int len) const
{
    if (len <= 0)
        return CDuiString();
    if (len >= GetLength())
        return *this;
    return CDuiString(m_s.substr(m_s.size() - static_cast<size_t>(len)));
}

int CDuiString::Find(wchar_t ch, int pos) const
{
    if (pos < 0 || pos > GetLength())
        return -1;
    size_t r = m_s.find(ch, static_cast<size_t>(pos));
    return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CDuiString::Find(const wchar_t* s, int pos) const
{
    // A start equal to the length is allowed, so an empty needle is found there: Find(L"", 3) in
    // "abc" gives 3.
    if (!s || pos < 0 || pos > GetLength())
        return -1;
    size_t r = m_s.find(s, static_cast<size_t>(pos));
    return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CDuiString::ReverseFind(wchar_t ch) const
{
    size_t r = m_s.rfind(ch);
    return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CDuiString::Replace(const wchar_t* from, const wchar_t* to)
{
    if (!from || !*from)
        return 0;
    // Copies, because either argument may point into this string, which the loop changes.
    std::wstring f(from), t(to ? to : L"");
    int count = 0;
    size_t pos = 0;
    while ((pos = m_s.find(f, pos)) != std::wstring::npos) {
        m_s.replace(pos, f.size(), t);
        // Continues behind the inserted text, so a replacement holding the search text ends: "a"
        // to "aa" turns "aba" into "aabaa" and counts 2.
        pos += t.size();
        ++count;
    }
    return count;
}

namespace {

// Rewrites a format of the original platform's wide printf (%s wide, %S narrow) into the
// C library's (%ls wide, %s narrow).
std::wstring TranslateFormat(const wchar_t* fmt)
{
    // Only the conversion letter and the I64 prefix change: "%-5s %S" becomes "%-5ls %s", and
    // "%I64d" becomes "%lld".
    std::wstring out;
    for (const wchar_t* p = fmt; *p; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        ++p;
        if (*p == L'%') {
            out += L'%';
            continue;
        }
        // flags, width, precision, length
        while (*p && std::wcschr(L"-+ #0123456789.*hlLzjtI", *p)) {
            // Must come before the plain copy, since 'I' is also in the set above.
            if (*p == L'I' && p[1] == L'6' && p[2] == L'4') { // %I64d
                out += L"ll";
                p += 3;
                continue;
            }
            out += *p++;
        }
        // A format ending inside a conversion, such as "50%", stops here; the outer loop would
        // otherwise step past the terminator.
        if (!*p)
            break;
        switch (*p) {
        case L's': out += L"ls"; break;
        case L'c': out += L"lc"; break;
        case L'S': out += L's'; break;
        case L'C': out += L'c'; break;
        default: out += *p; break;
        }
    }
    return out;
}

} // namespace

int CDuiString::FormatV(const wchar_t* fmt, va_list args)
{
    if (!fmt) {
        m_s.clear();
        return 0;
    }
    std::wstring f = TranslateFormat(fmt);
    std::vector<wchar_t> buf(256);
    for (;;) {
        // Each try needs a fresh copy, because printing uses up the argument list.
        va_list copy;
        va_copy(copy, args);
        int n = std::vswprintf(buf.data(), buf.size(), f.c_str(), copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
            // Stored only after printing, so an argument may point at this string's own text.
            m_s.assign(buf.data(), static_cast<size_t>(n));
            return n;
        }
        // vswprintf gives a negative result for both causes and no needed size. The buffer grows
        // from 256 by fours, and the last try has 4194304 characters.
        if (buf.size() > (1u << 20)) { // an encoding error, not a short buffer
            m_s.clear();
            return 0;
        }
        buf.resize(buf.size() * 4);
    }
}

int CDuiString::Format(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = FormatV(fmt, args);
    va_end(args);
    return n;
}

CDuiString CDuiString::Formatted(const wchar_t* fmt, ...)
{
    CDuiString s;
    va_list args;
    va_start(args, fmt);
    s.FormatV(fmt, args);
    va_end(args);
    return s;
}
