// The recorder inside the store: one press or release step per key event, the gaps between
// events, the size the mouse can hold; and the hook procedures that feed it.
#include "macro/MacroRecorder.h"

#include <algorithm>
#include <iterator>

#include "device/CustomMessages.h"
#include "device/KeyCodes.h"
#include "dui/UIKeyHook.h"
#include "macro/MacroStore.h"
#include "platform/win/Clock.h"
#include "platform/win/Debug.h"

// Turns low-level keyboard events into the steps of the store's current macro. A hook procedure
// normalises the scan code and hands the key to a window; RecordKeyEvent appends one press or
// release step and writes the time since the previous event into the step before it.
// ExceedsMacroBudget measures the steps after each append, and StopRecording fixes the step count,
// saves the macro and removes the hook. The globals carry the last event from call to call, so the
// next one can be compared with it and timed.
int g_LastRecordMessage = 0;
int g_LastRecordScanCode = 0;
int g_LastRecordMs = 0;
HWND g_MacroHookTarget = nullptr;

namespace {

constexpr int kDayMs = 86400000;
constexpr int kMaxGapMs = 50000;

using Deliver = void (*)(UINT msg, WPARAM wParam, LPARAM lParam);

LRESULT HookProc(int nCode, WPARAM wParam, LPARAM lParam, Deliver deliver)
{
    if (nCode < 0 || !lParam)
        return 1;
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    const UINT message = static_cast<UINT>(wParam);
    LPARAM scan = static_cast<LPARAM>(key->scanCode);
    // Tab's key-down travels under its own message with the fixed scan code 15; its release, and a
    // Tab pressed with Alt, take the ordinary route below.
    if (nCode == 0 && key->scanCode == 15 && message == WM_KEYDOWN) {
        deliver(WM_RecordTabKey, 0, 15);
        return 1;
    }
    // Extended keys can share their low byte with a plain key, so the 0xE000 prefix keeps them
    // apart: right Ctrl, an extended 0x1D, becomes 0xE01D, while left Ctrl stays 0x1D.
    if (key->flags & LLKHF_EXTENDED)
        scan = 0xE000 + (key->scanCode & 0xFF);
    if (message == WM_SYSKEYDOWN && scan == 0x21D)
        return 1;
    deliver(message, key->vkCode, scan);
    return 1;
}

} // namespace

LRESULT RecordKeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    return HookProc(nCode, wParam, lParam,
                    [](UINT msg, WPARAM w, LPARAM l) { ::SendMessageW(g_MacroHookTarget, msg, w, l); });
}

LRESULT StepKeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    return HookProc(nCode, wParam, lParam, [](UINT msg, WPARAM w, LPARAM l) {
        // Without a popup window the key is dropped, though still swallowed.
        if (HWND popup = ::FindWindowW(L"CPopMacroSetWnd", nullptr))
            ::PostMessageW(popup, msg, w, l);
    });
}

CDuiString CMacroStore::RecordKeyEvent(const TNotifyUI& notify, UINT message)
{
    auto lock = Lock();
    const int scan = static_cast<int>(notify.lParam);
    const bool press = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const int n = recordedCount;
    // Holding a key makes Windows repeat its key-down; the same scan code with the same message as
    // last time is refused, so one press stays one step.
    if (scan == g_LastRecordScanCode && static_cast<int>(message) == g_LastRecordMessage)
        return L"Error";
    if (n < 0 || n >= kMacroMaxSteps)
        return L"Over";
    MacroStepData& d = currentMacro.steps;
    MacVkAndText& held = vkText;
    const int capacity = static_cast<int>(std::size(held.heldKeys));
    if (press) {
        if (held.heldKeyCount < 0 || held.heldKeyCount >= capacity)
            return L"Error";   // no room for another held key
        held.heldKeys[held.heldKeyCount++] = scan;
        d.macSta[n] = 1;
    } else {
        int at = -1;
        for (int i = 0; i < held.heldKeyCount && i < capacity; ++i) {
            if (held.heldKeys[i] == scan) {
                at = i;
                break;
            }
        }
        if (at < 0)
            return L"Error";   // a key held before the recording began
        // Closes the gap so the held keys stay packed in press order: with 30, 31, 32 held,
        // releasing 31 leaves 30, 32.
        for (int i = at; i + 1 < held.heldKeyCount && i + 1 < capacity; ++i)
            held.heldKeys[i] = held.heldKeys[i + 1];
        --held.heldKeyCount;
        held.heldKeys[held.heldKeyCount] = 0;
        d.macSta[n] = 2;
    }
    d.macVal[n] = ScanCodeToHidUsage(static_cast<uint32_t>(scan));

    const int now = plenk::UtcMsOfDay();
    int gap = now - g_LastRecordMs;
    // Example: 86399900 before midnight and 150 after it give -86399750, which becomes 250 ms.
    if (gap < 0)
        gap += kDayMs;   // across midnight, or the clock was set back
    if (gap > kMaxGapMs)
        gap = kMaxGapMs;
    g_LastRecordMs = now;

    // A gap belongs to the step before it, because a delay is the pause after a step; the first
    // step has no predecessor to fill.
    if (n > 0)
        d.macDly[n - 1] = static_cast<uint32_t>(gap);
    // Stands until the next event overwrites it; the last step of a recording keeps 20.
    d.macDly[n] = 20;
    d.extVal[n][0] = 0;
    d.extVal[n][1] = 0;
    newestStepIndex = n;
    // While recording, num is the newest step's index, one less than recordedCount; StopRecording
    // stores the full count.
    d.num = static_cast<uint16_t>(n);
    recordedCount = n + 1;
    if (ExceedsMacroBudget(d))
        return L"Over";
    g_LastRecordMessage = static_cast<int>(message);
    g_LastRecordScanCode = scan;
    return KeyNameFromScanCode(static_cast<uint32_t>(scan));
}

bool CMacroStore::ExceedsMacroBudget(MacroStepData steps)
{
    const int num = std::min<int>(steps.num, kMacroMaxSteps);
    if (num == 0)
        return false;
    // Sums the packed size: 4 bytes, then one byte per step plus its cost. Two key steps with
    // delays of 200 and 20 ms cost 5 and 1, so the total is 4 + 6 + 2 = 12. Exactly 500 still
    // fits.
    int size = 4;
    int previous = 0;
    for (int i = 0; i < num; ++i) {
        const int code = steps.macVal[i];
        const uint32_t delay = steps.macDly[i];
        int cost;
        if ((code >= 4 && code <= 236) || (code >= MacroCodeLeftClick && code <= MacroCodeMouse5) || code == MacroCodeDpi
            || code == MacroCodeMove) {
            if (code == MacroCodeDpi)
                cost = delay != 0 ? 5 : 1;
            else if (code == MacroCodeMove)
                cost = delay > 255 ? 9 : 5;
            else
                cost = delay > 127 ? 5 : 1;
        } else {
            cost = previous;   // packed as its code and as many zero bytes as the step before
        }
        size += 1 + cost;
        previous = cost;
    }
    return size > 500;
}

void CMacroStore::StopRecording(int g, int m)
{
    // SetCycleMode takes the same lock while this one is held, so Lock must allow nested locking
    // by one thread.
    auto lock = Lock();
    MacroStepData& d = currentMacro.steps;
    d.num = static_cast<uint16_t>(std::clamp(recordedCount, 0, kMacroMaxSteps));
    d.numXY = 0;
    d.numWhl = 0;
    d.numCpi = 0;
    d.numMedia = 0;
    d.macRpt = 1;
    const bool valid = g >= 0 && size_t(g) < groups.size() && m >= 0 && size_t(m) < groups[size_t(g)].macros.size();
    if (valid) {
        groups[size_t(g)].macros[size_t(m)] = currentMacro;
        const wchar_t* option = d.rptType == 0   ? L"opt_Macro_CycleUntilRelease"
                                : d.rptType == 1 ? L"opt_Macro_CycleUntilClick"
                                                 : L"opt_Macro_CycleTimes";
        SetCycleMode(g, m, option, 1);
    } else {
        plenk::DebugPrintf("StopRecording: no macro %d of group %d; the steps stay in the current macro\n", m, g);
    }
    if (recordHook) {
        ::UnhookWindowsHookEx(static_cast<HHOOK>(recordHook));
        recordHook = nullptr;
    }
}
