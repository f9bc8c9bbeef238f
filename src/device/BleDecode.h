#pragma once
// What the Bluetooth LE bridge hands back: hex texts of input reports and answer frames, and
// the table of the requests that are still waiting for their answer.
//
// Over Bluetooth LE a read only sends its request; the answer arrives later as a window message.
// Every request sent is noted in the pending table (operation, sub-operation, lighting step and
// address), and an answer is decoded against the request it answers, never against whatever the
// request record holds when it arrives. An answer nobody asked for is dropped.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "device/DeviceRequest.h"
#include "device/InputReportReader.h"

struct MouseConfigRecord;

// Capacities of the decoded texts: reports and answers, and the battery byte.
inline constexpr int BleTextCapacity = 64;
inline constexpr int BleBatteryCapacity = 1;

// Notification codes of WM_BleNotify (lParam).
enum BleStatusCode : int {
    BleStatusConnected = 1,
    BleStatusDisconnected = 2,
    BleStatusConnectFailed = 3,
    BleStatusReconnect = 4,
    BleStatusBattery = 0x10,
    BleStatusRequery = 0x11,
    BleInputReportBase = 0x500,
    BleResponseBase = 0x600,
};

// Decodes blank-separated pairs of hex digits (either case) into out, at most capacity bytes;
// a trailing blank is allowed. Returns the number of bytes, or -1 when a token within the
// capacity is not exactly two hex digits (the whole text is then refused).
int HexTextToBytes(const std::wstring& text, BYTE* out, int capacity);

// One request sent over Bluetooth LE whose answer has not come yet.
struct BlePendingRequest {
    BYTE op = 0;        // read operation as sent (read flag set)
    BYTE sub = 0;
    BYTE step = 0;      // lighting read: 1 header, 2 block
    uint16_t address = 0;
    uint64_t sentAtMs = 0;
};

class BlePendingRequests {
public:
    static constexpr size_t kCapacity = 64;     // the oldest is forgotten beyond this
    static constexpr uint64_t kLifetimeMs = 30000; // an answer later than this is not taken

    // Notes a request at the time it is sent.
    void Add(BYTE op, BYTE sub, BYTE step, uint16_t address);
    // Forgets the newest such request (its send failed, so no answer will come).
    void Forget(BYTE op, BYTE sub, uint16_t address);
    // Finds and removes the request an answer belongs to. notifyOp is the operation the bridge
    // named (the low byte of the notification code); the answer frame's own header (bytes 3 to
    // 7) narrows the choice when the mouse repeats it there. The oldest matching request wins.
    bool Take(int notifyOp, const BYTE* answer, BlePendingRequest* out);
    void Clear();
    size_t Size() const;
    // True while a request of op (read flag set) and sub waits for its answer.
    bool Waiting(BYTE op, BYTE sub) const;

private:
    mutable std::mutex m_lock;
    std::deque<BlePendingRequest> m_requests;
};

// The table of the process (filled by the read dispatcher).
extern BlePendingRequests g_BlePending;

// The input report of a Bluetooth LE text (decoded, 64 bytes): queues the events its released
// buttons stand for, as a reader does for a cable or receiver report. The events refer to
// catalogue record 0, whose model folder is given. Runs on the UI thread: it never waits for
// room in the queue (the dispatcher may be waiting for the UI thread).
void DecodeBleInputReport(const BYTE* report, const CDuiString& modelFolder, IInputReportHost& host);

// What an answer changed that lies outside the configuration record and the request record.
struct BleAnswerEffect {
    enum Kind {
        None,
        Status,          // sensorType, battery (bit 7 charging, bits 0-6 level)
        DeviceStamps,    // stamps
        ActiveProfile,   // profile
        RecordChanged,   // the record was changed (sleep time, sensor flags, LOD, DPI, colours, lighting)
        ReadBackEntry,   // entry (operation 4)
        LightingHeader,  // ledMode (-1: none), header; the block is to be asked for next
        RequestChanged,  // only the request record was changed
    } kind = None;
    int sensorType = 0;
    int battery = 0;
    uint16_t stamps[4] = {};
    int profile = 0;
    BYTE entry[4] = {};
    int ledMode = -1;
    BYTE header = 0;
};

// Where an answer's values go: the model's record with the pages' current profile and LED mode,
// and the request record (the values the read dispatcher keeps there).
struct BleAnswerTarget {
    MouseConfigRecord* record = nullptr;
    int currentProfile = 0;   // of the mouse pages
    int currentLedMode = 0;   // of the mouse pages
    DeviceRequestRecord* request = nullptr; // may be null: the request-record values are skipped
};

// Decodes an answer frame (64 bytes, zero beyond the text) against its own request.
BleAnswerEffect DecodeBleAnswer(const BlePendingRequest& request, const BYTE* answer, BleAnswerTarget& target);

// The whole handling of a bridge text on the UI thread. An answer (notification 0x600 | op):
// decoded from its text, matched to its own pending request and decoded into the target; false
// when the text is not hex pairs or nobody asked for the answer (it is dropped).
bool DecodeBleAnswerText(const std::wstring& text, int notifyOp, BleAnswerTarget& target, BleAnswerEffect* effect);
// An input report (notification 0x500 | id); false when the text is not hex pairs.
bool DecodeBleInputReportText(const std::wstring& text, const CDuiString& modelFolder, IInputReportHost& host);
