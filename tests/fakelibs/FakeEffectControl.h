#pragma once
// What the fake effect library records and lets a test do: the test finds it with
// dlsym(handle, "FakeEffectState") on the already loaded library.
#include "effect/UiEffectApi.h"

struct FakeEffectControl {
    int created = 0;
    int released = 0;
    int appended = 0;
    int stopped = 0;
    int runs = 0;
    IEffectTimerHost* host = nullptr;
    IUIEffectCallBack* callback = nullptr;  // of the last run
    AnimationParam lastParam{};
    // The pixel at (width / 2, height / 3) of the surface, read when the run was stopped: the
    // layout's snapshot must still be there.
    uint32_t pixelAtStop = 0;
};

using FakeEffectControlFn = FakeEffectControl* (*)();
