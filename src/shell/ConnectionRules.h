#pragma once
// The rules of the connection state, free of the window: which link the catalogue gives, which
// image shows it, and the texts that are fixed in the program.
#include <cstdint>

#include "platform/win/CDuiString.h"

// Debug text of a reader thread started for a catalogue record.
inline constexpr const char* kReaderStartedDebugText = "reader thread started\n";

struct LinkDecision {
    uint8_t linkType = 1;   // 1 cable (or no device), 2 receiver
    int deviceIndex = 0;    // catalogue index of the current device
    int devicePresent = 0;
    int mouseOnline = 0;
    bool changed = true;    // the link type differs from before (always when nothing is present)
    bool useEntryHandles = false; // the device handles are taken from the entry at deviceIndex
};

// The link from the catalogue: entry 0 (the cable mouse) wins over entry 1 (the receiver); a
// missing entry counts as not present. On a receiver the online state stays as it was.
LinkDecision DecideLink(bool entry0Present, bool entry1Present, uint8_t previousLinkType, int previousDeviceIndex,
                        int previousOnline);

// A cable or receiver link to the mouse answers: a Bluetooth LE connect is not needed.
bool MouseAnswersWithoutBle(int bleLinked, int devicePresent, int mouseOnline);

// The image of the control "connect_state" for a link type, the Bluetooth LE link and the
// online state of the mouse.
const wchar_t* ConnectionImageFor(int linkType, int bleLinked, int mouseOnline);

// A model folder (DevFolder) from the catalogue may become a folder only when it is a relative
// path without "..": not empty, not rooted ("/x", "\\x", "C:"), no ".." step.
bool IsSafeModelFolder(const CDuiString& folder);
