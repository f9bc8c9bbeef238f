#include "device/DeviceTransport.h"

#include <algorithm>
#include <cstring>

#include "platform/win/Clock.h"
#include "platform/win/Utf.h"

std::atomic<int> g_LinkOpen{1};
std::atomic<HANDLE> g_FeatureHandle{nullptr};
std::atomic<HANDLE> g_InputHandle{nullptr};
std::atomic<int> g_BleLinked{0};
std::atomic<IBleBridge*> g_BleBridge{nullptr};
// Until the bridge has been created every bridge call fails.
std::atomic<HRESULT> g_BleBridgeResult{REGDB_E_CLASSNOTREG};

BYTE g_CommandFrame[64];
BYTE g_FrameSequence = 0;

namespace {

std::recursive_mutex& LinkMutex()
{
    static std::recursive_mutex m;
    return m;
}

// Handles that OpenDeviceByVidPid opened itself (the catalogue's records own all others). Read
// and written with the link held.
HANDLE g_ownInput = nullptr;
HANDLE g_ownFeature = nullptr;

// Puts handle into current with the link held; a replaced handle that the transport opened
// itself is closed.
void ReplaceHandle(std::atomic<HANDLE>& current, HANDLE& own, HANDLE handle, bool opened)
{
    const HANDLE old = current.exchange(handle);
    if (own && own != handle && old == own)
        CloseHandle(own);
    if (own != handle)
        own = opened ? handle : nullptr;
}

} // namespace

bool SetLinkHandles(HANDLE feature, HANDLE input)
{
    // Handles already in place stay as they are: keeping the link does not wait for a request
    // under way on it. (They change only with the link held, so this is the answer the call
    // would give had it come just before such a change.)
    if (g_FeatureHandle.load() == feature && g_InputHandle.load() == input)
        return false;
    DeviceLinkLock link;
    const bool changed = g_FeatureHandle.load() != feature || g_InputHandle.load() != input;
    ReplaceHandle(g_FeatureHandle, g_ownFeature, feature, false);
    ReplaceHandle(g_InputHandle, g_ownInput, input, false);
    return changed;
}

namespace {
thread_local int t_linkDepth = 0;
}

DeviceLinkLock::DeviceLinkLock() : m_lock(LinkMutex()) { ++t_linkDepth; }

DeviceLinkLock::DeviceLinkLock(std::try_to_lock_t) : m_lock(LinkMutex(), std::try_to_lock)
{
    if (m_lock.owns_lock())
        ++t_linkDepth;
}

DeviceLinkLock::~DeviceLinkLock()
{
    if (m_lock.owns_lock())
        --t_linkDepth;
}

bool DeviceLinkLock::HeldByThisThread() { return t_linkDepth > 0; }

namespace {

// The link's pacing, read and written with the link held. owedMs is the pause still owed after
// the last frame; quietSinceMs the clock's time when the link's last frame, read or pause ended.
struct LinkPacing {
    bool known = false; // nothing went to the mouse yet
    uint64_t quietSinceMs = 0;
    DWORD owedMs = 0;
};
LinkPacing g_pacing;

// Sleeps what the link owes before its next frame or read, with spacingMs of quiet on top. The
// whole pause is slept unless the link has already been quiet for longer: the clock counts whole
// milliseconds, so only a reading more than the pause after the last stamp proves it has passed.
void PayLinkPause(DWORD spacingMs)
{
    const DWORD needed = g_pacing.owedMs + spacingMs;
    g_pacing.owedMs = 0;
    if (needed == 0 || !g_pacing.known)
        return;
    const uint64_t now = plenk::Clock().NowMs();
    // A clock that went back is another clock (monotonic time never does): its stamps say nothing.
    if (now < g_pacing.quietSinceMs || now - g_pacing.quietSinceMs > needed)
        return;
    Sleep(needed);
}

// Notes a frame or read that just went to the mouse, and the pause it is owed afterwards.
void NoteLinkUse(DWORD owedMs)
{
    g_pacing.known = true;
    g_pacing.quietSinceMs = plenk::Clock().NowMs();
    g_pacing.owedMs = owedMs;
}

// Sends a frame spacingMs after the link's last frame, read or pause.
int SendFrame(const BYTE* frame, int count, DWORD spacingMs)
{
    DeviceLinkLock link;
    if (g_LinkOpen == 0 || count > CommandReportLength - 1 || count < 0)
        return 0;
    BYTE report[CommandReportLength] = {};
    report[0] = ReportIdCommand;
    std::memcpy(report + 1, frame, static_cast<size_t>(count));
    PayLinkPause(spacingMs);
    int result = 0;
    if (g_BleLinked == 0) {
        result = HidD_SetFeature(g_FeatureHandle, report, CommandReportLength);
    } else if (g_BleBridgeResult == 0) {
        IBleBridge* bridge = g_BleBridge;
        int16_t status = 0;
        if (bridge && SUCCEEDED(bridge->Send(FrameToHexText(report), &status)))
            result = status;
    }
    NoteLinkUse(PauseAfterSendMs);
    return result;
}

} // namespace

void PauseLink(DWORD ms)
{
    DeviceLinkLock link;
    const DWORD total = g_pacing.owedMs + ms;
    g_pacing.owedMs = 0;
    if (total > 0)
        Sleep(total);
    if (g_pacing.known)
        g_pacing.quietSinceMs = plenk::Clock().NowMs();
}

std::wstring FrameToHexText(const BYTE* report)
{
    static const char digits[] = "0123456789abcdef";
    std::wstring text;
    text.reserve(CommandReportLength * 3);
    for (int i = 0; i < CommandReportLength; ++i) {
        text.push_back(static_cast<wchar_t>(digits[report[i] >> 4]));
        text.push_back(static_cast<wchar_t>(digits[report[i] & 0x0F]));
        text.push_back(L' ');
    }
    return text;
}

int SendCommand(BYTE op, BYTE sub, int address, int length, const BYTE* data)
{
    DeviceLinkLock link;
    if (length < 0)
        return 0; // its length byte would claim 255 data bytes
    std::memset(g_CommandFrame, 0, sizeof g_CommandFrame);
    g_CommandFrame[2] = op;
    g_CommandFrame[3] = ++g_FrameSequence;
    g_CommandFrame[4] = sub;
    g_CommandFrame[5] = static_cast<BYTE>(address & 0xFF);
    g_CommandFrame[6] = static_cast<BYTE>((address / 256) & 0xFF);
    g_CommandFrame[7] = static_cast<BYTE>(length & 0xFF);
    // Only as much data as the frame holds is copied; a longer request is refused below.
    if (data && length > 0)
        std::memcpy(g_CommandFrame + 8, data, static_cast<size_t>(std::min(length, FrameDataMax)));
    return SendFrame(g_CommandFrame, length + 8, PauseBeforeFrameMs);
}

int SendFeatureFrame(const BYTE* frame, int count)
{
    return SendFrame(frame, count, 0);
}

int ReadFeatureFrame(BYTE* answer)
{
    DeviceLinkLock link;
    if (g_LinkOpen == 0)
        return 0;
    BYTE buffer[CommandReportLength] = {};
    buffer[0] = ReportIdCommand;
    PayLinkPause(0);
    BOOLEAN ok = HidD_GetFeature(g_FeatureHandle, buffer, CommandReportLength);
    NoteLinkUse(0);
    std::memcpy(answer, buffer, CommandReportLength);
    return ok;
}

int OpenDeviceByVidPid(int productId, int vendorId, const char* productName)
{
    DeviceLinkLock link;
    std::wstring wanted = productName ? plenk::FromUtf8(productName) : std::wstring();
    HANDLE input = nullptr;
    HANDLE feature = nullptr;
    bool found = false;
    int index = 0;
    for (const auto& e : plenk::hid::Enumerate()) {
        if (index++ >= 100)
            break;
        if (e.vendorId != vendorId || e.productId != productId)
            continue;
        if (!wanted.empty() && e.productString != wanted)
            continue;
        found = true;
        if (e.usagePage == 0xFF00 && e.usage == 1 && !input) {
            HANDLE h = plenk::hid::Open(e.path, e.usagePage, e.usage, GENERIC_READ);
            if (h != INVALID_HANDLE_VALUE)
                input = h;
        } else if (e.usagePage == 0xFF01 && e.usage == 1 && !feature) {
            HANDLE h = plenk::hid::Open(e.path, e.usagePage, e.usage, GENERIC_WRITE);
            if (h != INVALID_HANDLE_VALUE)
                feature = h;
        }
        if (input && feature)
            break;
    }
    if (input)
        ReplaceHandle(g_InputHandle, g_ownInput, input, true);
    if (feature)
        ReplaceHandle(g_FeatureHandle, g_ownFeature, feature, true);
    g_LinkOpen = found ? 1 : 0;
    return g_LinkOpen;
}
