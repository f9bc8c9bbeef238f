#pragma once
// Command frames and their transport. Every command is one 41-byte feature report 6 on the
// mouse's command collection (usage page 0xFF01); answers are read back as the same report.
// Over Bluetooth LE the same 41 bytes go to the bridge as hex text.
//
// One device request at a time: DeviceLinkLock guards the whole of a request (filling the
// request record, building and sending frames, the pauses, polling and reading the answer).
// It is recursive, so a caller may hold it around the record and the dispatcher call.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/ble/IBleBridge.h"
#include "platform/hid/Hid.h"
#include "platform/win/WinTypes.h"

inline constexpr BYTE ReportIdCommand = 6;
inline constexpr BYTE ReportIdInput = 5;
inline constexpr BYTE ReportIdDeviceInfo = 7;
inline constexpr int FrameDataMax = 32;
inline constexpr int CommandReportLength = 41;
inline constexpr BYTE OpReadFlag = 0x80;

// Pauses of the protocol, in milliseconds: the quiet the link keeps before every frame, and after
// every frame before anything else goes to the mouse.
inline constexpr DWORD PauseBeforeFrameMs = 30;
inline constexpr DWORD PauseAfterSendMs = 50;

// An answer frame holds an answer when its length byte is non-zero.
inline bool AnswerReady(const BYTE* answer) { return answer[8] != 0; }

// Link state, process-wide. Written by the thread that sees a change, read by all.
extern std::atomic<int> g_LinkOpen;         // 1 unless OpenDeviceByVidPid found nothing
extern std::atomic<HANDLE> g_FeatureHandle; // command collection of the current device
extern std::atomic<HANDLE> g_InputHandle;   // input collection of the current device
extern std::atomic<int> g_BleLinked;        // 1 while the bridge reports a connection
extern std::atomic<IBleBridge*> g_BleBridge;
extern std::atomic<HRESULT> g_BleBridgeResult; // creation result; non-zero fails every bridge call

// The frame being built, without its report id (frame byte n+1 is buffer byte n), and the
// sequence counter (the first frame carries 1; wraps from 255 to 0).
extern BYTE g_CommandFrame[64];
extern BYTE g_FrameSequence;

// Lock order, outermost first: the device link (DeviceLinkLock), the device catalogue of the
// main window, the macro store, the configuration records, the event queue (g_EventQueueMutex).
// A thread holding one of them may take only those after it. Nobody holds the device link while sending a message to the UI
// thread (the UI thread may itself be waiting for the link): post, or send after releasing it.
//
// Holds the device link for one request. The try form is for the UI thread, which never waits.
class DeviceLinkLock {
public:
    DeviceLinkLock();
    explicit DeviceLinkLock(std::try_to_lock_t);
    ~DeviceLinkLock();
    DeviceLinkLock(const DeviceLinkLock&) = delete;
    DeviceLinkLock& operator=(const DeviceLinkLock&) = delete;
    bool OwnsLock() const { return m_lock.owns_lock(); }
    // Whether the calling thread holds the link (a send to the UI thread must not wait then).
    static bool HeldByThisThread();

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};

// Pacing of the link. The pause owed after a frame is not slept at once: it is slept together
// with the next pause (PauseLink) or just before the next frame or read, whichever comes first,
// so that back-to-back pauses cost one sleep while the mouse sees the same gaps. The pause before
// a frame only spaces frames: when the link has already been quiet that long (and the pause owed
// after the last frame has passed), the frame goes at once.
//
// Waits ms here, together with the pause still owed after the last frame: one sleep of both.
void PauseLink(DWORD ms);

// Builds a frame (op, sub, address, length, data) in g_CommandFrame and sends it, PauseBeforeFrameMs
// after the link's last frame, read or pause. data may be null (read requests). Returns the send
// result.
int SendCommand(BYTE op, BYTE sub, int address, int length, const BYTE* data);
// Sends the first count bytes of a frame (without report id) as one 41-byte report once the pause
// owed after the last frame has passed; non-zero on success. More than 40 bytes sends nothing.
// PauseAfterSendMs is owed on the link afterwards.
int SendFeatureFrame(const BYTE* frame, int count);
// Reads one report 6 from g_FeatureHandle into answer (41 bytes, report id included), once the
// pause owed after the last frame has passed.
int ReadFeatureFrame(BYTE* answer);
// Opens the two vendor collections of the device with these ids (and this product string,
// when not empty) into g_InputHandle and g_FeatureHandle; returns g_LinkOpen. Handles it opened
// before and replaces now are closed.
int OpenDeviceByVidPid(int productId, int vendorId, const char* productName);
// Makes the handles of a catalogue record (which owns them) the current device's, under the
// device link, so that no request is split between the old device and the new one. A handle that
// OpenDeviceByVidPid opened and that is replaced here is closed. True when either handle changed;
// handles that are already the current ones return at once, without waiting for the link.
bool SetLinkHandles(HANDLE feature, HANDLE input);

// The hex text of a 41-byte report as the bridge takes it: two lower-case digits and a blank
// per byte.
std::wstring FrameToHexText(const BYTE* report);
