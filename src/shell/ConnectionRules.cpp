/*
 * These functions work only on the values passed in and keep no state of their own, so the window
 * reads the catalogue under its lock and stores the outcome itself.
 */
#include "shell/ConnectionRules.h"

LinkDecision DecideLink(bool entry0Present, bool entry1Present, uint8_t previousLinkType, int previousDeviceIndex,
                        int previousOnline)
{
    LinkDecision d;
    d.deviceIndex = previousDeviceIndex;
    d.mouseOnline = previousOnline;
    if (entry0Present) {
        d.deviceIndex = 0;
        d.devicePresent = 1;
        d.mouseOnline = 1;
        d.useEntryHandles = true;
        d.changed = previousLinkType != 1;
        d.linkType = 1;
    } else if (entry1Present) {
        d.deviceIndex = 1;
        d.devicePresent = 1;
        d.useEntryHandles = true;
        d.changed = previousLinkType != 2;
        d.linkType = 2;
    } else {
        // The device index stays the previous one and useEntryHandles stays false, so
        // DetectConnection leaves the link's handles as they are.
        d.linkType = 1;
        d.mouseOnline = 0;
        d.changed = true;
    }
    return d;
}

bool MouseAnswersWithoutBle(int bleLinked, int devicePresent, int mouseOnline)
{
    return bleLinked == 0 && devicePresent != 0 && mouseOnline == 1;
}

const wchar_t* ConnectionImageFor(int linkType, int bleLinked, int mouseOnline)
{
    if (bleLinked)
        return L"res/Home/bluetooth.png";
    if (linkType == 2)
        return mouseOnline ? L"res/Home/2.4GConnect.png" : L"res/Home/2.4GNoConnect.png";
    return L"res/Home/UsbConnect.png";
}

bool IsSafeModelFolder(const CDuiString& folder)
{
    const std::wstring& f = folder.str();
    if (f.empty() || f[0] == L'/' || f[0] == L'\\' || f.find(L':') != std::wstring::npos)
        return false;
    size_t start = 0;
    // A start equal to the size is still a valid empty last step, as after "a/"; one past it ends
    // the loop before compare could throw.
    while (start <= f.size()) {
        size_t end = f.find_first_of(L"/\\", start);
        if (end == std::wstring::npos)
            end = f.size();
        // Whole steps are compared: "a/../b" fails at the step from 2 to 4, while "a/..b" passes.
        if (f.compare(start, end - start, L"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}
