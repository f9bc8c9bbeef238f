#pragma once
// Moving text between the program's wide strings, UTF-8 and the ANSI code page, and cutting it
// up. The ANSI code page is UTF-8 on this platform, so every conversion is lossless; malformed
// UTF-8 becomes U+FFFD. All functions are pure and may run on any thread.
#include <string>
#include <vector>

#include "platform/win/CDuiString.h"

// Wide text as UTF-8. A null pointer gives the empty string.
std::string WideToUtf8(const wchar_t* text);
// UTF-8 text in the ANSI code page (here: UTF-8 again, with malformed sequences made U+FFFD).
std::string Utf8ToAnsi(const char* text);
// ANSI code page text as UTF-8 (the same repair as Utf8ToAnsi).
std::string AnsiToUtf8(const char* text);

// Cuts text at every occurrence of separator (case-sensitive). There is always one more piece
// than separators; pieces are not trimmed. An empty separator gives the text as one piece.
std::vector<CDuiString> SplitString(CDuiString text, CDuiString separator);

// Remove leading, trailing or both runs of the space character U+0020 (tabs and other blanks
// stay). Nothing else in the text changes.
CDuiString TrimLeftSpaces(CDuiString text);
CDuiString TrimRightSpaces(CDuiString text);
CDuiString TrimSpaces(CDuiString text);
