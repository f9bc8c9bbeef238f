#pragma once
// Debug output: the program's diagnostic texts go to stderr when PLENK_DEBUG is set, else
// nowhere. Tests can install a sink to read them.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

void OutputDebugStringA(const char* text);
void OutputDebugStringW(const wchar_t* text);

namespace plenk {

// printf-style convenience for the program's own "name===%d\n" texts.
void DebugPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

using DebugSink = std::function<void(std::string_view)>;
// Installs a sink that receives every debug text (UTF-8), whether or not PLENK_DEBUG is set.
// An empty function removes it.
void SetDebugSink(DebugSink sink);

// Collects debug output for one scope (tests).
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    std::string Text() const;
    bool Contains(std::string_view needle) const { return Text().find(needle) != std::string::npos; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace plenk
