// A macro recorded from key events, bound to a mouse button and synchronised, arrives in the
// simulated mouse as the macro image of that button's slot.
#include <gtest/gtest.h>

#include "common/RecordFiles.h"
#include "device/ButtonEncoding.h"
#include "device/EncoderTestSupport.h"
#include "device/MouseCommandEncoder.h"
#include "device/DeviceRequest.h"
#include "macro/MacroRecorder.h"
#include "macro/MacroStore.h"
#include "platform/win/Utf.h"

using namespace encodertest;

namespace {

// Replays timed key events into a macro store, binds the resulting macro to button 3 of profile 1,
// sends the configuration through the encoder to the simulated mouse, and reads the slot back. The
// fixture's record, store and encoder are shared by these stages, so recording must finish before
// the binding copies the macro's identifiers, and the binding must exist before the encoder loads
// the record.
class RecordedMacroOnSim : public SimLinkTest {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        const CDuiString model = CDuiString(plenk::FromUtf8(PLENK_SOURCE_DIR)) + L"/res/MouseVand/MouseA";
        record.sensorType = 3;
        record.LoadDeviceFeature(model);
        record.LoadMouseConfig(model);
        std::filesystem::create_directories(dir / "res/MacroVand/MacroData");
        store.SetRootFolder(dir.wide());
        MacroRecord empty;
        empty.MacroGuid = L"00000000-0000-4000-8000-0000000000C1";
        empty.MacroName = L"Recorded";
        store.groups.emplace_back(std::make_pair(CDuiString(L"00000000-0000-4000-8000-00000000000C"), CDuiString(L"Rec")),
                                  std::vector<MacroRecord>{empty});
        store.RebuildJson();
        // Selects the one empty macro added above, so that the recorded steps end up in
        // groups[0].macros[0], where the test looks for them.
        store.SelectMacro(0, 0);
    }

    testfiles::ScratchDir dir;
    MouseConfigRecord record;
    CMacroStore store;
    CMouseCommandEncoder encoder;
};

} // namespace

TEST_F(RecordedMacroOnSim, RecordedMacroBoundToAButtonIsTheSlotImage)
{
    // Shift down, A down and up, Shift up, with gaps of 30, 200 and 5 ms.
    g_LastRecordMessage = g_LastRecordScanCode = 0;
    store.recordedCount = 0;
    store.vkText.heldKeyCount = 0;
    store.currentMacro.steps.rptType = 2;   // recorded with "repeat times" selected
    struct Key {
        int scan;
        UINT message;
        int afterMs;
    };
    const Key keys[] = {{0x2A, WM_KEYDOWN, 0}, {0x1E, WM_KEYDOWN, 30}, {0x1E, WM_KEYUP, 200}, {0x2A, WM_KEYUP, 5}};
    for (const Key& k : keys) {
        // The clock moves before the event is delivered, so afterMs is the gap in front of that
        // key, not behind it.
        clock.SetUtcMs(clock.UtcNowMs() + static_cast<uint64_t>(k.afterMs));
        TNotifyUI n;
        n.lParam = k.scan;
        ASSERT_NE(store.RecordKeyEvent(n, k.message), L"Error");
    }
    store.StopRecording(0, 0);
    // This is a reference into the store, so the group and macro lists must not be resized while
    // it is in use.
    const MacroRecord& macro = store.groups[0].macros[0];
    ASSERT_EQ(macro.steps.num, 4);
    // A gap is kept on the step before it: the 30 ms ahead of A down belong to step 0, Shift down.
    // The last step has no following event and holds 20.
    const uint32_t delays[] = {30, 200, 5, 20};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(macro.steps.macDly[i], delays[i]) << i;

    KeyAssignInfo& a = record.buttonMaps[1][MouseConfigRecord::ButtonKeyName(3)];
    a.code = FunctionCodeMacroFirst + 1;
    a.grpGuid = store.groups[0].GrpGuid;
    a.macGuid = macro.MacroGuid;
    // The profile index is set before each load; only the pass with p = 1 meets the binding made
    // above.
    for (int p = 0; p < 3; ++p) {
        record.curporfile = p;
        encoder.LoadFromConfig(record, &store);
        ASSERT_EQ(encoder.InitApply(), 1) << p;
    }

    // The mouse shows profile 1, the one that holds the binding.
    g_DeviceRequest.op = OpSetProfileSetting;
    g_DeviceRequest.sub = SubActiveProfile;
    g_DeviceRequest.payload.profileSetting.profile = 1;
    ASSERT_NE(DeviceWrite(), 0);
    // The third byte, 3, matches the button's index and the macro slot read below.
    EXPECT_EQ(mouse->State().profiles[1].buttons[3], (std::array<uint8_t, 4>{BtnFnMacro, 0, 3, 0}));

    ClearDeviceRequest();
    g_DeviceRequest.op = OpSetMacro;
    g_DeviceRequest.payload.macro.slot = 3;
    ASSERT_NE(DeviceRead(), 0);
    const MacroStepData got = g_DeviceRequest.payload.macro.steps;
    const MacroStepData sent = TranslateMacroStepCodes(macro.steps);
    ASSERT_EQ(got.num, 4);
    EXPECT_EQ(got.macRpt, 1);
    // Literal key usages, 225 for left Shift and 4 for A, catch a wrong translation that comparing
    // with sent alone would miss.
    const uint8_t usages[] = {225, 4, 4, 225};
    const uint8_t actions[] = {1, 1, 2, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got.macVal[i], sent.macVal[i]) << i;
        EXPECT_EQ(got.macVal[i], usages[i]) << i;
        EXPECT_EQ(got.macSta[i], actions[i]) << i;
        EXPECT_EQ(got.macDly[i], delays[i]) << i;
    }
}
