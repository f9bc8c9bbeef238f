#pragma once
// The Bluetooth LE bridge: the component that owns the Bluetooth LE link to the mouse. The
// program asks it to connect by name, hands it every command frame as hex text, and hears back
// through one window message (connection events, battery, input reports and answers).
#include <cstdint>
#include <string>

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

class IBleBridge {
public:
    virtual ~IBleBridge() = default;
    // Where to post the bridge message (window handle and message number), and a request to
    // connect to a mouse whose Bluetooth name is one of deviceNames (joined by commas).
    virtual HRESULT Register(const std::wstring& deviceNames, long windowHandle, long messageNumber) = 0;
    // Asks the bridge to look at the link again; result is the bridge's 16-bit status.
    virtual HRESULT Query(int16_t* result) = 0;
    // Sends one 41-byte frame given as hex text ("06 00 ... " lower-case pairs, a blank after
    // each); result is the bridge's 16-bit status.
    virtual HRESULT Send(const std::wstring& hexText, int16_t* result) = 0;
};
