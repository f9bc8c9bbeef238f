#pragma once
// A stand-in of hidapi, linked into the test program in place of the library: its nodes live in
// this process, and their paths name no device node that the program could open itself, as with
// hidapi built on libusb. The hidraw backend then reads input reports through hidapi alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hidapi_standin {

// A node that hid_enumerate lists (usage page 0xFF00, usage 1) and hid_open_path opens.
void AddNode(const std::string& path, uint16_t vendorId, uint16_t productId, const std::wstring& product);
// An input report that the next read of the node's open devices returns.
void PushInputReport(const std::string& path, const std::vector<uint8_t>& report);
// How many reads (hid_read_timeout) of the node's devices have begun.
size_t ReadsBegun(const std::string& path);
// No nodes, no devices.
void Reset();

} // namespace hidapi_standin
