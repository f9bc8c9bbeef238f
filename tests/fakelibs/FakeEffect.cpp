// A fake effect library: records what the layout asks and runs nothing by itself; the test plays
// the library's part through FakeEffectControl (end callbacks, frames).
#include <cstring>

#include "fakelibs/FakeEffectControl.h"

// C linkage keeps the names unmangled, so dlsym finds them as spelled, and default visibility
// exports them even from a build that hides its symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One record for the whole library: every animation writes here, and nothing in the library resets
// the counters.
FakeEffectControl g_control;

class FakeAnimation final : public IUIAnimation {
public:
    bool AppendAnimation(const AnimationParam* param) override
    {
        ++g_control.appended;
        g_control.lastParam = *param;
        // Keeps the surface's address, not its pixels, so the memory must stay valid until
        // ClearAllAnimation has read it.
        m_bits = param->bits;
        return true;
    }
    void SetTimerHost(IEffectTimerHost* host) override { g_control.host = host; }
    void ClearAllAnimation() override
    {
        ++g_control.stopped;
        if (m_bits) {
            const AnimationParam& p = g_control.lastParam;
            // With a 100 x 90 surface and a stride of 400 the offset is 30 * 400 + 50 * 4 = 12200.
            std::memcpy(&g_control.pixelAtStop, m_bits + (p.height / 3) * p.stride + (p.width / 2) * 4, 4);
        }
        // A repeated stop is still counted but reads no pixel.
        m_bits = nullptr;
    }
    bool Animation(IUIEffectCallBack* callback, int) override
    {
        ++g_control.runs;
        g_control.callback = callback;
        return true;
    }

private:
    uint8_t* m_bits = nullptr;
};

} // namespace

FAKE_EXPORT FakeEffectControl* FakeEffectState()
{
    return &g_control;
}

FAKE_EXPORT IUIAnimation* GetAnimation()
{
    ++g_control.created;
    return new FakeAnimation();
}

FAKE_EXPORT void ReleaseAnimation(IUIAnimation** animation)
{
    ++g_control.released;
    delete static_cast<FakeAnimation*>(*animation);
    *animation = nullptr;
}

#ifndef FAKE_EFFECT_WITHOUT_TYPE_EXPORT
FAKE_EXPORT const int32_t* GetSurportAnimationType(int32_t* count)
{
    // Static, because the caller gets a pointer into it.
    static const int32_t codes[] = {kEffectShow, kEffectHide};
    *count = 2;
    return codes;
}
#endif
