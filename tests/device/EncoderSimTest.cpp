// The example model written through the encoder and the real transport into the simulated
// mouse, and read back from it; macros uploaded and downloaded; failed frames in the middle
// of a synchronisation.
#include <algorithm>
#include <map>

#include "device/MouseCommandEncoder.h"
#include "EncoderTestSupport.h"
#include "macro/MacroListFile.h"
#include "macro/MacroStore.h"
#include "platform/win/Utf.h"

using namespace encodertest;

namespace {

// The source folder comes from the build as UTF-8 and is joined without adding a separator, so a
// relative path has to start with a slash. An empty one gives the root itself.
CDuiString SourcePath(const wchar_t* relative)
{
    return CDuiString(plenk::FromUtf8(PLENK_SOURCE_DIR)) + relative;
}

const CDuiString& ModelFolder()
{
    // Built on the first call and kept for the rest of the run, so the reference handed out stays
    // valid.
    static const CDuiString folder = SourcePath(L"/res/MouseVand/MouseA");
    return folder;
}

// The lowest function code that has the same entry: codes that the mouse cannot tell apart
// (20 and 21, 32 and 98, the disabled ones) compare equal.
int CanonicalCode(int code)
{
    const ButtonEntry entry = FixedButtonEntry(code);
    // The search runs upwards from 0, so the first hit is the lowest code. Both sides of a
    // comparison have to use that choice, and CodeOfEntry searches in the same direction.
    for (int c = 0; c < FunctionCodeBuiltinMacroFirst; ++c) {
        if (FixedButtonEntry(c) == entry)
            return c;
    }
    // Reached only by codes outside the searched range whose entry matches none of the fixed ones;
    // they stand for themselves.
    return code;
}

// Turns the four bytes of a button entry back into a function code, or gives -1 when no code has
// that entry. Where several codes share an entry the lowest one is returned, which is why the
// model's code goes through CanonicalCode before the two are compared.
int CodeOfEntry(const BYTE* e)
{
    // Key entries carry the key in byte 1 and map to 256 plus that byte, so 0x04 becomes 260. The
    // two excluded keys are left to the search below instead.
    if (e[0] == BtnFnKey && e[1] != 0x4B && e[1] != 0x4E)
        return 256 + e[1];
    for (int c = 0; c < FunctionCodeBuiltinMacroFirst + 20; ++c) {
        const ButtonEntry entry = FixedButtonEntry(c);
        if (std::equal(entry.begin(), entry.end(), e))
            return c;
    }
    return -1;
}

// Per-profile reads and writes act on the active profile, so this has to run before them. A failed
// ASSERT only leaves this function; the caller goes on.
void SelectProfileOnMouse(int p)
{
    g_DeviceRequest.op = OpSetProfileSetting;
    g_DeviceRequest.sub = SubActiveProfile;
    g_DeviceRequest.payload.profileSetting.profile = static_cast<BYTE>(p);
    ASSERT_NE(DeviceWrite(), 0);
}

// Clears the record first, so fill only needs to set the index or slot that the read depends on.
// The answer stays in g_DeviceRequest until the next request, and callers must copy what they want
// to keep.
template <typename Fill>
bool Read(BYTE op, BYTE sub, Fill fill)
{
    ClearDeviceRequest();
    g_DeviceRequest.op = op;
    g_DeviceRequest.sub = sub;
    fill(g_DeviceRequest.payload);
    return DeviceRead() != 0;
}

// The mouse keeps red in the lowest byte while the model has blue there, so the outer bytes change
// places and full alpha is added: 0x0000FF becomes 0xFFFF0000.
uint32_t ArgbOfImageColour(int c)
{
    return 0xFF000000u | static_cast<uint32_t>((c & 0xFF) << 16 | ((c >> 8) & 0xFF) << 8 | ((c >> 16) & 0xFF));
}

// Reads everything the mouse holds into a fresh record of the model (its capability file
// gives the gear and lighting tables to decode with).
MouseConfigRecord ReadMouseBack()
{
    MouseConfigRecord r;
    r.sensorType = 3;
    // The gear and lighting tables have to be loaded before anything is decoded, because the loops
    // below search them. None of the values compared later is taken from the model under test.
    r.LoadDeviceFeature(ModelFolder());
    r.EnsureFullShape();
    auto none = [](DeviceRequestPayload&) {};
    for (int p = 0; p < 3; ++p) {
        SelectProfileOnMouse(p);
        DpiProfileInfo& dpi = r.dpiProfiles[p];
        EXPECT_TRUE(Read(OpSetDpiTable, 0, none));
        // A copy, since the next Read clears the record while the levels are still needed.
        const DpiTableView table = g_DeviceRequest.payload.dpiTable;
        // The mouse counts levels from 1, the model from 0.
        dpi.cruseldpi = table.currentLevel - 1;
        for (int j = 0; j < 8; ++j) {
            dpi.levels[j].enabled = (table.enabledMask >> j) & 1;
            // Each level has two bits, so level 3 sits in bits 6 and 7. The gear is accepted only
            // if both its value and this code match, as the value alone need not settle which gear
            // was meant.
            const int code = (table.levelCodes >> (2 * j)) & 3;
            for (const auto& [gear, value] : r.feature.gearValue) {
                if (value == table.dpiValues[j] && r.feature.gearCode[gear] == code)
                    dpi.levels[j].gear = gear;
            }
        }
        EXPECT_TRUE(Read(OpSetDpiColors, 0, none));
        for (int j = 0; j < 8; ++j)
            dpi.levels[j].colour = ArgbOfImageColour(g_DeviceRequest.payload.dpiColors.colours[j]);
        EXPECT_TRUE(Read(OpSetReportRate, 0, none));
        // Translates the rate code of the mouse into the index the model uses: 8 becomes 0, 4
        // becomes 1, 2 becomes 2 and 1 becomes 3. The -1 entries make an unexpected code fail the
        // comparison. Codes above 8 are treated as 8, which keeps the index inside the array.
        const int rates[] = {0, 3, 2, -1, 1, -1, -1, -1, 0};
        dpi.rateusbvalue = rates[std::min<int>(g_DeviceRequest.payload.rate.rateCode, 8)];

        EXPECT_TRUE(Read(OpSetLighting, 0, none));
        const LightingView led = g_DeviceRequest.payload.lighting;
        r.SavePowerSelect = (led.header >> 6) & 1;
        for (const auto& [mode, code] : r.feature.ledCodes) {
            // The power-saving bit 0x40 is not part of the mode, so it is masked out first: 0xC3
            // is looked up as 0x83. Modes with code 0 are skipped.
            if (code != 0 && code == (led.header & ~0x40)) {
                // Each profile owns 14 entries. The first one holds the selected mode, and the
                // entry at the mode's own number holds its settings.
                r.ledModes[p * 14].curselmode = mode;
                LedModeInfo& info = r.ledModes[p * 14 + mode];
                // The mouse stores brightness the other way round: a stored 2 is 4 in the model.
                info.brightnessvalue = 6 - led.invBrightness;
                info.frequencyvalue = led.speed;
                info.directionsel = led.direction;
                for (int j = 0; j < 7; ++j)
                    info.colours[j] = {(led.colourMask >> j) & 1, ArgbOfImageColour(led.colours[j])};
            }
        }

        for (int i = 0; i < r.KeyNum; ++i) {
            // The key map counts device buttons from 1. From 18 on they belong to the extra table,
            // which starts again at 0, so device button 18 is read as extra button 0.
            const int m = r.keyMap[i] - 1;
            const bool extra = m >= 18;
            EXPECT_TRUE(Read(extra ? OpSetExtraButton : OpSetButton, 0, [&](DeviceRequestPayload& v) {
                v.button.index = static_cast<BYTE>(extra ? m - 18 : m);
            }));
            r.buttonMaps[p][MouseConfigRecord::ButtonKeyName(i)].code = CodeOfEntry(g_DeviceRequest.payload.button.entry);
        }
    }
    EXPECT_TRUE(Read(OpSetProfileSetting, SubProfileStamp, none));
    // One answer carries the stamps of all profiles, so this is read once, outside the loop.
    std::copy_n(g_DeviceRequest.payload.profileSetting.stamps, 4, r.profileStamps);
    EXPECT_TRUE(Read(OpSetProfileSetting, SubSleepTime, none));
    // The mouse keeps both times in seconds and the model in minutes, so 300 comes back as 5.
    r.SleepTime = g_DeviceRequest.payload.profileSetting.sleepTime / 60;
    EXPECT_TRUE(Read(OpSetProfileSetting, SubPowerDownTime, none));
    r.PDTime = g_DeviceRequest.payload.profileSetting.powerDownTime / 60;
    EXPECT_TRUE(Read(OpSetProfileSetting, SubSensorFlags, none));
    const BYTE flags = g_DeviceRequest.payload.profileSetting.sensorFlags;
    // Bit 0 is the straight-line setting, bit 1 the ripple setting and bit 7 the smooth-line
    // setting; the first and last together give 0x81.
    r.StraightLineCorrectEn = flags & 1;
    r.RippleCtrlEn = (flags >> 1) & 1;
    r.SmoothLineEn = (flags >> 7) & 1;
    return r;
}

// Compares the model with what came back, after evening out the differences that the device format
// brings with it. Buttons that play a macro are left out, since their entries depend on the slot
// they were given.
void ExpectSameOnTheMouse(const MouseConfigRecord& model, const MouseConfigRecord& back)
{
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("profile " + std::to_string(p));
        const DpiProfileInfo& a = model.dpiProfiles[p];
        const DpiProfileInfo& b = back.dpiProfiles[p];
        EXPECT_EQ(b.cruseldpi, a.cruseldpi);
        EXPECT_EQ(b.rateusbvalue, a.rateusbvalue);
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(b.levels[j].enabled != 0, a.levels[j].enabled != 0) << "level " << j;
            // A level without a gear, stored as 0 in the model, comes back as gear 1.
            EXPECT_EQ(b.levels[j].gear, a.levels[j].gear == 0 ? 1 : a.levels[j].gear) << "level " << j;
            // The mouse has no alpha, and decoding adds full alpha, so the model's colour gets the
            // same before the comparison.
            EXPECT_EQ(b.levels[j].colour, a.levels[j].colour | 0xFF000000u) << "level " << j;
        }
        // Only the selected mode is compared, because reading back fills in the settings of that
        // mode alone.
        const int mode = model.ledModes[p * 14].curselmode;
        EXPECT_EQ(back.ledModes[p * 14].curselmode, mode);
        const LedModeInfo& la = model.ledModes[p * 14 + mode];
        const LedModeInfo& lb = back.ledModes[p * 14 + mode];
        EXPECT_EQ(lb.brightnessvalue, la.brightnessvalue);
        EXPECT_EQ(lb.frequencyvalue, la.frequencyvalue);
        EXPECT_EQ(lb.directionsel, la.directionsel);
        for (int j = 0; j < 7; ++j) {
            EXPECT_EQ(lb.colours[j].enabled != 0, la.colours[j].enabled != 0) << "colour " << j;
            EXPECT_EQ(lb.colours[j].colour, la.colours[j].colour | 0xFF000000u) << "colour " << j;
        }
        for (int i = 0; i < model.KeyNum; ++i) {
            const CDuiString key = MouseConfigRecord::ButtonKeyName(i);
            const int code = model.buttonMaps[p].at(key).code;
            if (IsLibraryMacroCode(code) || IsBuiltinMacroCode(code))
                continue; // checked with their slots
            EXPECT_EQ(back.buttonMaps[p].at(key).code, CanonicalCode(code)) << "button " << i;
        }
    }
    EXPECT_EQ(back.SavePowerSelect != 0, model.SavePowerSelect != 0);
    EXPECT_EQ(back.SleepTime, model.SleepTime);
    EXPECT_EQ(back.PDTime, model.PDTime);
    EXPECT_EQ(back.StraightLineCorrectEn, model.StraightLineCorrectEn);
    EXPECT_EQ(back.RippleCtrlEn, model.RippleCtrlEn);
    EXPECT_EQ(back.SmoothLineEn, model.SmoothLineEn);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(back.profileStamps[p], model.profileStamps[p]) << "stamp " << p;
}

// The steps of a downloaded macro against the block that was uploaded (device codes).
void ExpectSameSteps(const MacroStepData& sent, const MacroStepData& got)
{
    // Must hold before the loop, which indexes both blocks by the number of steps sent.
    ASSERT_EQ(got.num, sent.num);
    EXPECT_EQ(got.macRpt, sent.macRpt);
    for (int i = 0; i < sent.num; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(got.macVal[i], sent.macVal[i]);
        EXPECT_EQ(got.macDly[i], sent.macDly[i]);
        if (sent.macVal[i] == MacroStepMove) {
            // The upload gives distances and a direction, while the download brings signed
            // offsets. Direction 3 makes both negative, 4 only x, 5 only y; distances 5 and 2 with
            // direction 3 come back as -5 and -2. The cast to 16 bits restores the sign of the
            // stored value.
            const int sx = sent.macSta[i] == 3 || sent.macSta[i] == 4 ? -1 : 1;
            const int sy = sent.macSta[i] == 3 || sent.macSta[i] == 5 ? -1 : 1;
            EXPECT_EQ(static_cast<int16_t>(got.extVal[i][0]), sx * sent.extVal[i][0]);
            EXPECT_EQ(static_cast<int16_t>(got.extVal[i][1]), sy * sent.extVal[i][1]);
        } else if (sent.macVal[i] == MacroStepDpi) {
            // The mouse keeps one byte of this value, so only the low byte can be compared.
            EXPECT_EQ(got.extVal[i][0], sent.extVal[i][0] & 0xFF);
        } else {
            // Action 1 comes back as 1, and any other action of a key step comes back as 2.
            EXPECT_EQ(got.macSta[i], sent.macSta[i] == 1 ? 1 : 2);
        }
    }
}

// Returns a copy, so the steps outlast the next request. A failed read is reported here, but the
// function still returns the steps found in the record.
MacroStepData DownloadSlot(int slot)
{
    ClearDeviceRequest();
    g_DeviceRequest.op = OpSetMacro;
    g_DeviceRequest.payload.macro.slot = static_cast<BYTE>(slot);
    EXPECT_NE(DeviceRead(), 0);
    return g_DeviceRequest.payload.macro.steps;
}

class ExampleModelOnSim : public SimLinkTest {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        // Same order as in ReadMouseBack: sensor type, then the capability file; the model's own
        // configuration is loaded after that.
        record.sensorType = 3;
        record.LoadDeviceFeature(ModelFolder());
        record.LoadMouseConfig(ModelFolder());
        // The tests use index 12 as the last button, so a model with another number of keys must
        // stop them here.
        ASSERT_EQ(record.KeyNum, 13);
        record.SleepTime = 5;
        record.PDTime = 30;
        record.StraightLineCorrectEn = 1;
        record.SmoothLineEn = 1;
        record.MoveWakeEn = 1;
        // Three different stamps, so a stamp written for the wrong profile is noticed. The second
        // and third also have unequal bytes, which would reveal a swapped byte order.
        record.profileStamps[0] = 0x1111;
        record.profileStamps[1] = 0xA2B3;
        record.profileStamps[2] = 0x0F0E;
        store.SetRootFolder(SourcePath(L""));
        store.Load();
        ASSERT_FALSE(store.groups.empty());
        encoder.shortcutMacros = LoadMacroListFile(SourcePath(L"/res/MouseVand/ShortCutMac.json"));
        encoder.specialMacros = LoadMacroListFile(SourcePath(L"/res/MouseVand/OtherKeyMac.json"));
        // The third macro of this list, index 2, is the base of what the tests expect for the fire
        // button.
        ASSERT_EQ(encoder.specialMacros.size(), 3u);
    }

    // Writes every profile once, each command repeat times; true when all arrived.
    bool SynchroniseAll(int repeat = 1)
    {
        bool ok = true;
        for (int p = 0; p < 3; ++p) {
            // The profile and the repeat count are set before the encoder loads the configuration,
            // which in turn has to happen before InitApply sends it.
            record.curporfile = p;
            encoder.repeatCount = repeat;
            encoder.LoadFromConfig(record, &store);
            // The call stands left of the &&, so the remaining profiles are still written after
            // one has failed, while the failure stays in the result.
            ok = encoder.InitApply() == 1 && ok;
        }
        return ok;
    }

    void Bind(int profile, int key, const MacroGroupRecord& group, const MacroRecord& macro)
    {
        // The code only says that the button plays a library macro; the two identifiers say which
        // one. The mouse learns of it when the encoder next loads the record and writes it.
        KeyAssignInfo& a = record.buttonMaps[profile][MouseConfigRecord::ButtonKeyName(key)];
        a.code = FunctionCodeMacroFirst + 1;
        a.grpGuid = group.GrpGuid;
        a.macGuid = macro.MacroGuid;
    }

    MouseConfigRecord record;
    CMacroStore store;
    // Declared after the store, so it is destroyed first; the store it is given at each load is
    // still there until then.
    CMouseCommandEncoder encoder;
};

TEST_F(ExampleModelOnSim, EveryProfileReadsBackEqual)
{
    // With power saving on, the lighting header carries one more bit. Both rounds must find the
    // same mode and settings.
    for (int savePower : {0, 1}) {
        record.SavePowerSelect = savePower;
        ASSERT_TRUE(SynchroniseAll());
        ExpectSameOnTheMouse(record, ReadMouseBack());
        // Looked up in the state of the mouse, because move-to-wake cannot be read over the link.
        EXPECT_EQ(mouse->State().moveWake, 1);
    }
}

TEST_F(ExampleModelOnSim, RepeatedWritesOnAReceiverLinkEndTheSame)
{
    ASSERT_TRUE(SynchroniseAll(4));
    ExpectSameOnTheMouse(record, ReadMouseBack());
}

TEST_F(ExampleModelOnSim, EveryLibraryMacroReadsBackEqual)
{
    int slot = 0;
    for (const MacroGroupRecord& group : store.groups) {
        for (const MacroRecord& macro : group.macros) {
            SCOPED_TRACE(plenk::ToUtf8(macro.MacroGuid.str()));
            // The library keeps its own step codes. The mouse receives and returns the device's
            // codes, so the translated block is the one to compare with.
            const MacroStepData sent = TranslateMacroStepCodes(macro.steps);
            ClearDeviceRequest();
            g_DeviceRequest.op = OpSetMacro;
            g_DeviceRequest.payload.macro.slot = static_cast<BYTE>(slot);
            g_DeviceRequest.payload.macro.steps = sent;
            ASSERT_EQ(DeviceWrite(), 1);
            ExpectSameSteps(sent, DownloadSlot(slot));
            // Each macro is read back before the next one is written, so the slots can be used
            // again from 0 after 15.
            slot = (slot + 1) % 16;
        }
    }
    EXPECT_GE(slot, 4);
}

// Every macro button of every profile, read back as the mouse plays it: the entry, read over
// the link, names a slot, and that slot holds the button's own macro. No two buttons of a profile
// share a slot, the extra button (the model's 13th, device button 18) included.
TEST_F(ExampleModelOnSim, EveryMacroButtonPlaysItsOwnMacro)
{
    ASSERT_GE(store.groups.front().macros.size(), 2u);
    const MacroGroupRecord& group = store.groups.front();
    const MacroRecord& first = group.macros[0];
    const MacroRecord& second = group.macros[1];
    const CDuiString extra = MouseConfigRecord::ButtonKeyName(12);
    const CDuiString button0 = MouseConfigRecord::ButtonKeyName(0);
    record.buttonMaps[1][extra].code = FunctionCodeShortcutFirst;       // Copy on the extra button
    record.buttonMaps[1][button0].code = FunctionCodeShortcutFirst + 1; // Paste on device button 0
    Bind(2, 12, group, first);                                          // two library macros
    Bind(2, 0, group, second);
    Bind(0, 3, group, first);
    record.buttonMaps[0][extra].code = FunctionCodeFire;
    // The fire button adds this value to every delay of its macro, so a step of 10 would be played
    // with 25.
    record.dpiProfiles[0].firevalue = 15;
    ASSERT_TRUE(SynchroniseAll());
    ExpectSameOnTheMouse(record, ReadMouseBack());

    // The steps a button's code uploads, in the device's codes.
    auto expected = [&](int p, int key) {
        const KeyAssignInfo& a = record.buttonMaps[p].at(MouseConfigRecord::ButtonKeyName(key));
        // The checks go from the library macros to the shortcuts to the fire button, which takes
        // whatever is left. A code that plays some other macro would need a branch of its own
        // here.
        if (IsLibraryMacroCode(a.code))
            return TranslateMacroStepCodes(a.macGuid == first.MacroGuid ? first.steps : second.steps);
        if (a.code >= FunctionCodeShortcutFirst)
            return encoder.shortcutMacros[static_cast<size_t>(a.code - FunctionCodeShortcutFirst)].steps;
        // Shortcut steps are compared as loaded, while this list, like the library, goes through
        // the translation first.
        MacroStepData fire = TranslateMacroStepCodes(encoder.specialMacros[2].steps);
        for (int i = 0; i < fire.num; ++i)
            fire.macDly[i] += 15;
        return fire;
    };
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("profile " + std::to_string(p));
        SelectProfileOnMouse(p);
        // New for each profile: a slot may serve one button in profile 0 and another in profile 1,
        // but not two buttons of the same profile.
        std::map<int, int> keyOfSlot;
        for (int i = 0; i < record.KeyNum; ++i) {
            const int code = record.buttonMaps[p].at(MouseConfigRecord::ButtonKeyName(i)).code;
            if (!IsLibraryMacroCode(code) && !IsBuiltinMacroCode(code))
                continue;
            SCOPED_TRACE("button " + std::to_string(i));
            const int m = record.keyMap[i] - 1;
            ASSERT_TRUE(Read(m >= 18 ? OpSetExtraButton : OpSetButton, 0, [&](DeviceRequestPayload& v) {
                v.button.index = static_cast<BYTE>(m >= 18 ? m - 18 : m);
            }));
            // Points into the shared record, which DownloadSlot clears. The slot number is
            // therefore copied out before the download.
            const BYTE* entry = g_DeviceRequest.payload.button.entry;
            ASSERT_EQ(entry[0], BtnFnMacro);
            const int slot = entry[2];
            // emplace refuses a slot that is already in the map, and the message then names the
            // button that took it first.
            EXPECT_TRUE(keyOfSlot.emplace(slot, i).second)
                << "slot " << slot << " is button " << keyOfSlot[slot] << "'s too";
            ExpectSameSteps(expected(p, i), DownloadSlot(slot));
        }
        // Keeps the loop from passing without having checked anything, and two buttons are the
        // least that can show a shared slot.
        EXPECT_GE(keyOfSlot.size(), 2u);
    }
}

TEST_F(ExampleModelOnSim, MacroTooLargeForTheMouseDisablesItsButton)
{
    // 150 key steps with long delays: 6 bytes each, far beyond the 512 bytes of a slot.
    store.groups.push_back(OneMacroGroup(L"big-group", L"big-macro", KeySteps(150, 1000)));
    // The button held a working macro before.
    mouse->Mutate([](plenk::sim::MouseState& s) { s.profiles[0].buttons[3] = {BtnFnMacro, 0, 3, 0}; });
    Bind(0, 3, store.groups.back(), store.groups.back().macros.front());

    record.curporfile = 0;
    encoder.repeatCount = 1;
    encoder.LoadFromConfig(record, &store);
    TakeFrames();
    record.profileStamps[0] = 0x1234;
    encoder.LoadFromConfig(record, &store);
    // The counter adds up over calls, so it starts from 0 here; the single button write further
    // down raises it to 2.
    encoder.disabledButtons = 0;
    // The disabled entry is all the button can hold: once it arrived the profile is written
    // (the caller tells the user), and the stamp goes out, so no later synchronisation
    // rewrites the profile for it again.
    EXPECT_EQ(encoder.InitApply(), 1);
    EXPECT_EQ(encoder.disabledButtons, 1);
    const std::vector<Frame> frames = TakeFrames();
    // The size is judged before the first chunk leaves, so the slot is not overwritten with part
    // of a macro.
    EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](const Frame& f) { return f.op == OpSetMacro; }));
    const plenk::sim::MouseState s = mouse->State();
    EXPECT_EQ(s.profiles[0].buttons[3], (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(s.profiles[0].buttons[0], (std::array<uint8_t, 4>{0x01, 0x01, 0x00, 0x00}));
    EXPECT_EQ(s.stamps[0], 0x1234);

    // The same through one button write.
    encoder.currentKey = 3;
    encoder.LoadFromConfig(record, &store);
    EXPECT_EQ(encoder.SendSetting(4, 0, 0), 1);
    EXPECT_EQ(encoder.disabledButtons, 2);

    // A failed link is no such case: the write fails and the stamp says out of step.
    mouse->SetFaults({.failSetAt = 1});
    EXPECT_EQ(encoder.SendSetting(4, 0, 0), 0);
}

// Position (1-based, among the commands of one synchronisation) of the nth frame of op/sub.
int PositionOf(const std::vector<Frame>& frames, int op, int sub, int nth)
{
    int seen = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        // The counter goes up only when op and sub both match, since && stops at the first
        // mismatch.
        if (frames[k].op == op && frames[k].sub == sub && ++seen == nth)
            return static_cast<int>(k) + 1;
    }
    return 0;
}

TEST_F(ExampleModelOnSim, FailedFrameInTheMiddleIsReportedAndTheStampSaysSo)
{
    // A macro of 30 key steps: 64 bytes, two chunks.
    store.groups.push_back(OneMacroGroup(L"two-chunk-group", L"two-chunk-macro", KeySteps(30, 10)));
    Bind(0, 3, store.groups.back(), store.groups.back().macros.front());
    record.curporfile = 0;
    encoder.repeatCount = 1;
    encoder.LoadFromConfig(record, &store);
    TakeFrames();
    // This run without faults serves as the map: a later run sends the same commands in the same
    // order up to the lost frame, so positions taken from it can be used as failSetAt.
    ASSERT_EQ(encoder.InitApply(), 1);
    const std::vector<Frame> clean = TakeFrames();
    ASSERT_EQ(mouse->State().stamps[0], 0x1111);

    struct Case {
        const char* what;
        int op;
        int sub;
        int nth;
    };
    // For a macro the sub is the slot, here 3 for device button 3. Its 64 bytes go out as two
    // frames of 32, and nth tells them apart.
    const Case cases[] = {
        {"DPI table", OpSetDpiTable, 0, 1},
        {"lighting header", OpSetLighting, 0, 1},
        {"first chunk of a macro", OpSetMacro, 3, 1},
        {"second chunk of a macro", OpSetMacro, 3, 2},
        {"sleep time", OpSetProfileSetting, SubSleepTime, 1},
        {"move-to-wake", OpSetMisc, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the factory state, so that neither the stamp nor the button entry of the run
        // before can satisfy the checks.
        mouse->Mutate([](plenk::sim::MouseState& s) { s = plenk::sim::FactoryState(); });
        plenk::sim::Faults faults;
        faults.failSetAt = PositionOf(clean, c.op, c.sub, c.nth);
        // A position of 0 would inject no fault at all, and the failure expected below would then
        // be looked for in a run without one.
        ASSERT_GT(faults.failSetAt, 0);
        mouse->SetFaults(faults);
        EXPECT_EQ(encoder.InitApply(), 0);
        mouse->SetFaults({});
        const plenk::sim::MouseState s = mouse->State();
        // The mouse does not claim to hold the profile.
        EXPECT_NE(s.stamps[0], record.profileStamps[0]);
        // A button never points at a slot whose macro did not arrive whole.
        if (c.op == OpSetMacro) {
            // The entry is all zeros rather than the old binding: with half a macro in the slot,
            // the button is switched off.
            EXPECT_EQ(s.profiles[0].buttons[3], (std::array<uint8_t, 4>{0, 0, 0, 0}));
        } else {
            // A failure elsewhere does not cost the button its macro, because the chunks of slot 3
            // all arrived.
            EXPECT_EQ(s.profiles[0].buttons[3], (std::array<uint8_t, 4>{BtnFnMacro, 0, 3, 0}));
        }
    }

    // With two writes of each command, one lost frame is made good by the other: the mouse
    // holds everything and the synchronisation reports success.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("repeated: ") + c.what);
        mouse->Mutate([](plenk::sim::MouseState& s) { s = plenk::sim::FactoryState(); });
        encoder.repeatCount = 2;
        TakeFrames();
        // The positions have to be measured again, since sending each command twice moves every
        // frame. The count of nth then includes the repeats, so the second macro frame need not be
        // the second chunk.
        ASSERT_EQ(encoder.InitApply(), 1);
        const std::vector<Frame> twice = TakeFrames();
        // The measuring run has already written everything. Without this reset the checks below
        // would pass even if the run with the fault had written nothing.
        mouse->Mutate([](plenk::sim::MouseState& s) { s = plenk::sim::FactoryState(); });
        plenk::sim::Faults faults;
        faults.failSetAt = PositionOf(twice, c.op, c.sub, c.nth);
        mouse->SetFaults(faults);
        EXPECT_EQ(encoder.InitApply(), 1);
        mouse->SetFaults({});
        const plenk::sim::MouseState s = mouse->State();
        EXPECT_EQ(s.stamps[0], record.profileStamps[0]);
        EXPECT_EQ(s.profiles[0].buttons[3], (std::array<uint8_t, 4>{BtnFnMacro, 0, 3, 0}));
        encoder.repeatCount = 1;
    }
}

} // namespace
