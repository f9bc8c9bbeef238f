#pragma once
// CDuiString: the program's text type, a value string over std::wstring.
#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

class CDuiString {
public:
    CDuiString() = default;
    CDuiString(const wchar_t* s) : m_s(s ? s : L"") {}
    CDuiString(const wchar_t* s, int len);
    CDuiString(wchar_t ch) : m_s(1, ch) {}
    CDuiString(std::wstring s) : m_s(std::move(s)) {}
    CDuiString(std::wstring_view s) : m_s(s) {}

    const wchar_t* GetData() const { return m_s.c_str(); }
    operator const wchar_t*() const { return m_s.c_str(); }
    const std::wstring& str() const { return m_s; }
    std::wstring& str() { return m_s; }

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    wchar_t GetAt(int i) const;
    void SetAt(int i, wchar_t ch);
    wchar_t operator[](int i) const { return GetAt(i); }

    void Append(const wchar_t* s) { if (s) m_s += s; }
    void Assign(const wchar_t* s, int len = -1);

    CDuiString& operator=(const wchar_t* s) { m_s = s ? s : L""; return *this; }
    CDuiString& operator=(wchar_t ch) { m_s.assign(1, ch); return *this; }
    CDuiString& operator+=(const CDuiString& s) { m_s += s.m_s; return *this; }
    CDuiString& operator+=(const wchar_t* s) { if (s) m_s += s; return *this; }
    CDuiString& operator+=(wchar_t ch) { m_s += ch; return *this; }

    friend CDuiString operator+(const CDuiString& a, const CDuiString& b) { return CDuiString(a.m_s + b.m_s); }
    friend CDuiString operator+(const CDuiString& a, const wchar_t* b) { return CDuiString(a.m_s + (b ? b : L"")); }
    friend CDuiString operator+(const wchar_t* a, const CDuiString& b) { return CDuiString((a ? std::wstring(a) : std::wstring()) + b.m_s); }
    friend CDuiString operator+(const CDuiString& a, wchar_t ch) { return CDuiString(a.m_s + ch); }

    friend bool operator==(const CDuiString& a, const CDuiString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CDuiString& a, const wchar_t* b) { return a.m_s == (b ? b : L""); }
    friend bool operator!=(const CDuiString& a, const CDuiString& b) { return a.m_s != b.m_s; }
    friend bool operator!=(const CDuiString& a, const wchar_t* b) { return !(a == b); }
    friend bool operator<(const CDuiString& a, const CDuiString& b) { return a.m_s < b.m_s; }
    friend bool operator>(const CDuiString& a, const CDuiString& b) { return a.m_s > b.m_s; }
    friend bool operator<=(const CDuiString& a, const CDuiString& b) { return a.m_s <= b.m_s; }
    friend bool operator>=(const CDuiString& a, const CDuiString& b) { return a.m_s >= b.m_s; }

    // <0, 0, >0 as wcscmp; the NoCase form folds case first.
    int Compare(const wchar_t* s) const;
    int CompareNoCase(const wchar_t* s) const;

    void MakeUpper();
    void MakeLower();

    CDuiString Left(int len) const;
    CDuiString Mid(int pos, int len = -1) const;
    CDuiString Right(int len) const;

    // Position of the first match at or after pos, or -1.
    int Find(wchar_t ch, int pos = 0) const;
    int Find(const wchar_t* s, int pos = 0) const;
    int ReverseFind(wchar_t ch) const;
    // Replaces every occurrence; returns how many were replaced.
    int Replace(const wchar_t* from, const wchar_t* to);

    // printf-style formatting with the wide-function conventions of the original platform:
    // %s and %c take wide arguments, %S and %C narrow ones. Returns the new length.
    int Format(const wchar_t* fmt, ...);
    int FormatV(const wchar_t* fmt, va_list args);
    // A formatted text as a new string.
    static CDuiString Formatted(const wchar_t* fmt, ...);

private:
    std::wstring m_s;
};

template <>
struct std::hash<CDuiString> {
    size_t operator()(const CDuiString& s) const noexcept { return std::hash<std::wstring>()(s.str()); }
};
