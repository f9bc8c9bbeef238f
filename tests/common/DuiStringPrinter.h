#pragma once
// Lets GoogleTest print CDuiString values as text in failure messages.
#include <ostream>

#include "platform/win/CDuiString.h"
#include "platform/win/Utf.h"

inline void PrintTo(const CDuiString& s, std::ostream* os)
{
    *os << '"' << plenk::ToUtf8(s.str()) << '"';
}
