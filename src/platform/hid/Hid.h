#pragma once
// The Win32 HID calls the device code is written against, over handles that are ids into a
// table of open collections. An id is never issued twice, so a handle that was closed stays
// invalid for good: nothing can reach another device through it, unlike a reused descriptor.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid/HidBackend.h"
#include "platform/win/WinTypes.h"

using HANDLE = void*;
using BOOLEAN = unsigned char;
using ULONG = uint32_t;
using PVOID = void*;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// Access flags of plenk::hid::Open (those of CreateFileW).
enum : DWORD {
    GENERIC_READ = 0x80000000u,
    GENERIC_WRITE = 0x40000000u,
};

// Sets a feature report; buffer[0] is the report id. TRUE when the whole report went out.
BOOLEAN HidD_SetFeature(HANDLE device, PVOID buffer, ULONG length);
// Gets a feature report; buffer[0] holds the report id asked for. TRUE on success.
BOOLEAN HidD_GetFeature(HANDLE device, PVOID buffer, ULONG length);
// Closes a handle from plenk::hid::Open. FALSE for a handle that is not open (closed before, zero,
// INVALID_HANDLE_VALUE); nothing else is touched then.
BOOL CloseHandle(HANDLE handle);

namespace plenk::hid {

// The present collections of the process's backend.
std::vector<HidDeviceInfo> Enumerate();
// Opens a collection of the node at path (the CreateFileW of a HID interface path);
// INVALID_HANDLE_VALUE on failure.
HANDLE Open(const std::string& path, uint16_t usagePage, uint16_t usage, DWORD access = GENERIC_READ | GENERIC_WRITE);
// Reads one input report (the ReadFile of an input handle) with a time-out: its length,
// 0 on time-out, -1 when the handle is not open or the device is gone.
int ReadInputReport(HANDLE handle, void* buffer, ULONG length, int timeoutMs);
// Makes a read of the handle that waits (or the next one) return 0 at once.
void WakeInputReader(HANDLE handle);
// True while the handle names an open collection.
bool IsOpen(HANDLE handle);
// Number of open handles (tests).
size_t OpenHandleCount();

} // namespace plenk::hid
