/*
 * Sends each diagnostic text through Emit, which hands it to the installed sink and, when enabled,
 * to stderr. One mutex guards both, so texts from several threads don't mix.
 */
#include "platform/win/Debug.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/win/Utf.h"

namespace plenk {

namespace {
std::mutex g_debugLock;
DebugSink g_sink;

bool DebugEnabled()
{
    // Read once, at the first text; later changes to the environment have no effect.
    static const bool enabled = std::getenv("PLENK_DEBUG") != nullptr;
    return enabled;
}

void Emit(std::string_view text)
{
    std::lock_guard<std::mutex> g(g_debugLock);
    // The sink runs with the lock held, so it must not write debug output or call SetDebugSink
    // itself.
    if (g_sink)
        g_sink(text);
    if (DebugEnabled()) {
        // Every text is a line of its own on stderr, whether or not its writer ended it.
        std::fwrite(text.data(), 1, text.size(), stderr);
        if (!text.empty() && text.back() != '\n')
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}
} // namespace

void DebugPrintf(const char* fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the full length even when it cuts the text: for 2000 bytes, 1023 are
    // passed on.
    Emit(std::string_view(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1)));
}

void SetDebugSink(DebugSink sink)
{
    std::lock_guard<std::mutex> g(g_debugLock);
    g_sink = std::move(sink);
}

struct DebugCapture::State {
    std::mutex lock;
    std::string text;
};

DebugCapture::DebugCapture() : m_state(std::make_shared<State>())
{
    // The sink holds its own reference to the state, so it doesn't depend on the capture object's
    // address.
    auto state = m_state;
    SetDebugSink([state](std::string_view t) {
        std::lock_guard<std::mutex> g(state->lock);
        state->text.append(t);
    });
}

DebugCapture::~DebugCapture()
{
    // Waits for a running sink call, then leaves no sink installed, not an earlier one.
    SetDebugSink(nullptr);
}

std::string DebugCapture::Text() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->text;
}

} // namespace plenk

void OutputDebugStringA(const char* text)
{
    if (text)
        plenk::Emit(text);
}

void OutputDebugStringW(const wchar_t* text)
{
    if (text)
        plenk::Emit(plenk::ToUtf8(text));
}
