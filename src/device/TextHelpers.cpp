/*
 * Converts text through plenk::ToUtf8 and plenk::FromUtf8, a null pointer giving an empty string,
 * and splits and trims strings taken by value, so the caller's own text stays as it was.
 */
#include "device/TextHelpers.h"

#include <algorithm>

#include "platform/win/Utf.h"

std::string WideToUtf8(const wchar_t* text)
{
    return text ? plenk::ToUtf8(text) : std::string();
}

std::string Utf8ToAnsi(const char* text)
{
    return text ? plenk::ToUtf8(plenk::FromUtf8(text)) : std::string();
}

std::string AnsiToUtf8(const char* text)
{
    return text ? plenk::ToUtf8(plenk::FromUtf8(text)) : std::string();
}

std::vector<CDuiString> SplitString(CDuiString text, CDuiString separator)
{
    std::vector<CDuiString> pieces;
    const std::wstring& s = text.str();
    const std::wstring& sep = separator.str();
    if (sep.empty())
        return {text};
    size_t start = 0;
    // Adjacent separators leave an empty piece: "a,,b" cut at "," gives "a", "" and "b".
    for (size_t k = s.find(sep); k != std::wstring::npos; k = s.find(sep, start)) {
        pieces.emplace_back(s.substr(start, k - start));
        start = k + sep.size();
    }
    pieces.emplace_back(s.substr(start));
    return pieces;
}

CDuiString TrimLeftSpaces(CDuiString text)
{
    std::wstring& s = text.str();
    // In text of spaces alone the search gives npos, which min turns into the full length, so
    // everything is erased.
    s.erase(0, std::min(s.find_first_not_of(L' '), s.size()));
    return text;
}

CDuiString TrimRightSpaces(CDuiString text)
{
    std::wstring& s = text.str();
    size_t last = s.find_last_not_of(L' ');
    s.erase(last == std::wstring::npos ? 0 : last + 1);
    return text;
}

CDuiString TrimSpaces(CDuiString text)
{
    return TrimRightSpaces(TrimLeftSpaces(std::move(text)));
}
