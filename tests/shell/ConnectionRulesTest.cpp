// The connection state's rules: the link the catalogue gives, and the image that shows it.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "shell/ConnectionRules.h"

namespace {

TEST(ConnectionRules, TheCatalogueDecidesTheLink)
{
    struct Case {
        bool cable, receiver;
        // In these cases 1 stands for the cable and 2 for the receiver, as in the link type of the
        // result.
        uint8_t previousLink;
        int previousIndex, previousOnline;
        LinkDecision want;
        const char* name;
    };
    // want: link type, index, present, online, changed, handles taken from the entry
    const Case cases[] = {
        {true, false, 1, 0, 0, {1, 0, 1, 1, false, true}, "cable again: online, not changed"},
        {true, false, 2, 1, 0, {1, 0, 1, 1, true, true}, "receiver to cable"},
        {true, true, 2, 1, 0, {1, 0, 1, 1, true, true}, "cable and receiver: the cable wins"},
        {false, true, 1, 0, 1, {2, 1, 1, 1, true, true}, "cable to receiver keeps the online state"},
        {false, true, 2, 1, 0, {2, 1, 1, 0, false, true}, "receiver with the mouse off"},
        {false, true, 2, 1, 1, {2, 1, 1, 1, false, true}, "receiver with the mouse on"},
        {false, false, 1, 0, 1, {1, 0, 0, 0, true, false}, "nothing: cable link, offline, changed"},
        {false, false, 2, 1, 1, {1, 1, 0, 0, true, false}, "receiver gone: the index stays"},
    };
    // The last two cases show what a lost link keeps: both fall back to link 1 with nothing
    // present and offline, but the index stays as it was, 0 in the one and 1 in the other.
    for (const auto& c : cases) {
        const LinkDecision d = DecideLink(c.cable, c.receiver, c.previousLink, c.previousIndex, c.previousOnline);
        EXPECT_EQ(d.linkType, c.want.linkType) << c.name;
        EXPECT_EQ(d.deviceIndex, c.want.deviceIndex) << c.name;
        EXPECT_EQ(d.devicePresent, c.want.devicePresent) << c.name;
        EXPECT_EQ(d.mouseOnline, c.want.mouseOnline) << c.name;
        // Changed is not simply a difference in the online state: the first case goes from offline
        // to online on the same cable and expects false, while losing the cable expects true
        // although the link type stays 1.
        EXPECT_EQ(d.changed, c.want.changed) << c.name;
        EXPECT_EQ(d.useEntryHandles, c.want.useEntryHandles) << c.name;
    }
}

TEST(ConnectionRules, EachLinkHasItsImage)
{
    struct Case {
        int link, ble, online;
        const wchar_t* image;
    };
    // All eight combinations of the two links and the two flags. Bluetooth decides before the link
    // type, and the online state matters only for link 2 without Bluetooth: 2, 0, 0 gives the
    // NoConnect image and 2, 0, 1 the Connect one.
    const Case cases[] = {
        {1, 0, 0, L"res/Home/UsbConnect.png"},     {1, 0, 1, L"res/Home/UsbConnect.png"},
        {1, 1, 0, L"res/Home/bluetooth.png"},      {1, 1, 1, L"res/Home/bluetooth.png"},
        {2, 1, 0, L"res/Home/bluetooth.png"},      {2, 1, 1, L"res/Home/bluetooth.png"},
        {2, 0, 0, L"res/Home/2.4GNoConnect.png"},  {2, 0, 1, L"res/Home/2.4GConnect.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(ConnectionImageFor(c.link, c.ble, c.online)), c.image)
            << "link " << c.link << " ble " << c.ble << " online " << c.online;
}

TEST(ConnectionRules, AModelFolderIsARelativePathWithoutParentSteps)
{
    struct Case {
        const wchar_t* folder;
        bool safe;
    };
    // Both slash directions separate steps, and only a whole step of two dots is refused:
    // "Mouse..A" passes, "Mice\\.." does not. An empty name, a leading separator and a drive
    // letter are refused too.
    const Case cases[] = {
        {L"MouseA", true},         {L"Mice/MouseA", true},      {L"Mice\\MouseA", true},
        {L"Mouse..A", true},       {L"", false},                {L"..", false},
        {L"../MouseA", false},     {L"Mice/../../etc", false},  {L"Mice\\..", false},
        {L"/etc", false},          {L"\\server\\share", false}, {L"C:\\Windows", false},
    };
    // The failure text narrows each wide character by itself, which keeps the names readable
    // because they are all ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeModelFolder(c.folder), c.safe) << std::string(c.folder, c.folder + std::wcslen(c.folder));
}

} // namespace
