#pragma once
// The rules of the status query, free of the window and the device: when a query waits for its
// turn, which read stands for the mouse's answer, what an answer back on the UI thread changes
// and what follows it. The window (DeviceStatusHandlers.cpp) asks these and does the effects.
#include <chrono>
#include <cstdint>

#include "device/DeviceRequest.h"
#include "platform/win/WinTypes.h"
#include "shell/HubRules.h"

namespace statusrules {

// A query is asked one at a time, and not while a run or a selection of the pages is under way
// (either may change the link): such a query is kept to be asked again.
bool QueryWaits(bool queryOut, bool pagesBusy);

// The query kept to be asked again: a changed link (wParam) and a query that reads the sensor
// type (lParam) stay asked for until the query runs, whatever the later queries ask.
struct PendingQuery {
    WPARAM w = 0;
    LPARAM l = 0;
    bool pending = false;
};
PendingQuery KeepForRetry(const PendingQuery& kept, WPARAM wParam, LPARAM lParam);

// A status read made ahead at start-up on the link found then.
struct ReadAhead {
    HANDLE feature = nullptr;
    HANDLE input = nullptr;
    int ok = 0;
    StatusView status{};
    std::chrono::steady_clock::time_point at;
};
// The read ahead stands for the query's own read only on the same cable or receiver link
// (handles unchanged, no device change seen since), and only while it is fresh.
bool ReadAheadStands(const ReadAhead& ahead, bool viaBridge, bool voided, HANDLE feature, HANDLE input,
                     std::chrono::steady_clock::time_point now, std::chrono::milliseconds fresh);

// An answer back on the UI thread, and the state it meets there.
struct AnswerFacts {
    uint64_t answerDecision = 0;  // the link decision the query was asked under
    uint64_t currentDecision = 0; // the link decision now
    bool asked = false;           // false: another request held the link, nothing was read
    bool viaBridge = false;
    int ok = 0;
    StatusView status{};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool pagesBusy = false;    // a run or a selection of the pages holds them
    bool retryPending = false; // a query refused meanwhile waits to be asked again
    int linkType = 2;
    int bleLinked = 0;
    int devicePresent = 0;
};

enum class AnswerUse {
    AskAgain,     // stale (the link was decided again) or the pages are busy: asked again
    LinkWasTaken, // nothing was read
    ViaBridge,    // the request went out over Bluetooth LE; the answer comes as a notice
    Read,         // the mouse answered
    ReadFailed,
};

struct AnswerPlan {
    AnswerUse use = AnswerUse::AskAgain;
    bool askAgain = false;       // kept for retry with the answer's wParam and lParam
    bool resumeRetry = false;    // the query kept meanwhile is asked again shortly
    bool holdPages = false;      // the query holds the pages while it takes the answer
    hub::StatusShown shown{};    // for Read: online, battery and its low mark, charge mark
    bool takeSensorType = false; // for Read: the sensor type is taken into the pages
    bool stopBleRetries = false; // the cable or the receiver answers for the mouse
    bool clearOnline = false;    // for ReadFailed: the mouse behind the receiver is off
};
AnswerPlan PlanAnswer(const AnswerFacts& in);

// After the answer is taken, with the mouse's online state as it then is: the device page is
// brought up to date (a full synchronisation) when the mouse came or went, the link changed or
// the pages still take the mouse's profile; the DPI page follows the sensor type and the link.
struct FollowUp {
    bool updateDevicePage = false;
    bool refreshDpiPage = false;
};
FollowUp FollowUpFor(int online, int lastOnline, WPARAM wParam, LPARAM lParam, bool adoptProfilePending);

// Start-up's Bluetooth LE connect that waited for the answer: tried only when the mouse did not
// answer behind the receiver and no Bluetooth LE link is made or being made.
bool ConnectBleAfterAnswer(int mouseOnline, int bleConnecting, int bleLinked);

} // namespace statusrules
