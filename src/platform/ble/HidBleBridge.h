#pragma once
// The Bluetooth LE bridge on Linux. The Bluetooth stack exposes a connected HID-over-GATT mouse
// as a hidraw node on the Bluetooth bus; the bridge connects to the node whose product name is
// one of the names it was given, sends the command frames it receives as hex text to the node's
// command collection, and posts what comes back to the registered window:
//   1 connected, 2 disconnected, 3 connect failed, 4 a matching mouse appeared (connect again),
//   0x10 battery (one hex byte), 0x500 | report id an input report, 0x600 | op an answer,
// the last two as upper-case hex texts ("05 00 1F ..."), each message owning its text.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ble/IBleBridge.h"

namespace plenk::ble {

// Bytes of a hex text: blank-separated pairs of hex digits (either case), a trailing blank
// allowed, at most capacity bytes. Returns the count, or -1 when a token within the capacity
// is not exactly two hex digits.
int ParseHexText(const std::wstring& text, uint8_t* out, int capacity);
// The upper-case hex text of bytes, pairs separated by single blanks.
std::wstring UpperHexText(const uint8_t* bytes, size_t count);

// A bridge over the process's HID backend (hidraw, or sim/'s Bluetooth LE face).
std::unique_ptr<IBleBridge> MakeHidBleBridge();

} // namespace plenk::ble
