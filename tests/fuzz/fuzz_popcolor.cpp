// The colour picker's swatch file and typed colours: any bytes as PopColor.ini give sixteen
// swatches, and any text typed into the edits gives a 24-bit colour.
#include <cstdint>
#include <string>

#include "ScratchFolder.h"
#include "platform/win/Files.h"
#include "platform/win/Utf.h"
#include "shell/PopColorWnd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = (FuzzScratchFolder("plenk-fuzz-popcolor") / "PopColor.ini").string();
    if (!plenk::WriteFileAtomic(path, bytes))
        return 0;
    const CDuiString file(plenk::FromUtf8(path).c_str());
    for (const wchar_t* section : {L"Default", L"SelfDefine"})
        if (ReadSwatches(file, section).size() != 8)
            __builtin_trap();

    // The same bytes as typed text, whole and in three parts.
    const std::wstring text = plenk::FromUtf8(bytes);
    const CDuiString typed(text.c_str());
    if (ParseHexColour(typed, 0xFFFFFFFF) > 0xFFFFFF)
        __builtin_trap();
    const size_t third = text.size() / 3;
    const DWORD rgb = ParseRgb(CDuiString(text.substr(0, third).c_str()), CDuiString(text.substr(third, third).c_str()),
                               CDuiString(text.substr(2 * third).c_str()));
    if (rgb > 0xFFFFFF)
        __builtin_trap();
    const int channel = ParseColourChannel(typed);
    if (channel < 0 || channel > 255)
        __builtin_trap();
    ParseSwatchValue(typed);
    return 0;
}
