// The effect library: plays the show (7) and hide (8) transitions of the animated layout over a
// snapshot of it. Each frame is drawn from the kept snapshot into the layout's surface with
// premultiplied source-over; the frames follow the ticks of the timer host the layout's manager
// hands over, so everything here runs on the UI thread.
#include <algorithm>
#include <cstring>
#include <vector>

#include "effect/UiEffectApi.h"

#define EFFECT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint64_t kDurationMs = 300;
constexpr int32_t kMaxSide = 8192;          // larger snapshots are refused
constexpr int32_t kSlideDivisor = 4;        // the content travels a quarter of the width

inline uint32_t Scale(uint32_t pixel, uint32_t alpha)
{
    // All four premultiplied channels times alpha / 255, rounded.
    uint32_t rb = (pixel & 0x00FF00FFu) * alpha + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((pixel >> 8) & 0x00FF00FFu) * alpha + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

// Premultiplied source-over of src (times the constant alpha) onto dst.
inline uint32_t Over(uint32_t dst, uint32_t src, uint32_t alpha)
{
    const uint32_t s = alpha == 255 ? src : Scale(src, alpha);
    const uint32_t inverse = 255 - (s >> 24);
    return s + (inverse == 0 ? 0 : Scale(dst, inverse));
}

class CEffectAnimation final : public IUIAnimation, private IEffectTickSink {
public:
    ~CEffectAnimation() { ClearAllAnimation(); }

    bool AppendAnimation(const AnimationParam* param) override
    {
        if (!param || !param->bits || param->width <= 0 || param->height <= 0 || param->width > kMaxSide ||
            param->height > kMaxSide || param->stride < param->width * 4 ||
            (param->effect != kEffectShow && param->effect != kEffectHide))
            return false;
        if (m_running)
            Finish(); // the run over the earlier surface ends before that surface is let go
        m_param = *param;
        m_source.resize(static_cast<size_t>(param->width) * static_cast<size_t>(param->height));
        for (int32_t y = 0; y < param->height; ++y)
            std::memcpy(&m_source[static_cast<size_t>(y) * static_cast<size_t>(param->width)],
                        param->bits + static_cast<size_t>(y) * static_cast<size_t>(param->stride),
                        static_cast<size_t>(param->width) * 4);
        m_hasEffect = true;
        return true;
    }

    void SetTimerHost(IEffectTimerHost* host) override
    {
        if (m_running)
            Finish(); // a run never changes hosts half-way
        m_host = host;
    }

    void ClearAllAnimation() override
    {
        if (m_running && m_host)
            m_host->StopTicks(this);
        m_running = false;
        m_callback = nullptr;
        m_hasEffect = false;
    }

    bool Animation(IUIEffectCallBack* callback, int) override
    {
        if (m_running)
            Finish(); // the earlier run ends first, with its own end callback
        if (!callback)
            return false;
        if (!m_hasEffect || !m_host) {
            m_hasEffect = false;
            callback->OnEffectEnd(1, 0);
            return false;
        }
        m_callback = callback;
        m_running = true;
        m_start = m_host->NowMs();
        DrawFrame(0.0);
        m_host->StartTicks(this, Interval());
        callback->OnEffectBegin(0, 0);
        return true;
    }

private:
    int Interval() const { return m_param.frameInterval > 0 ? m_param.frameInterval : kEffectFrameInterval; }

    void OnEffectTick() override
    {
        if (!m_running || !m_callback)
            return;
        const uint64_t now = m_host->NowMs();
        const uint64_t elapsed = now > m_start ? now - m_start : 0;
        if (elapsed >= kDurationMs) {
            Finish();
            return;
        }
        DrawFrame(static_cast<double>(elapsed) / static_cast<double>(kDurationMs));
        m_callback->OnEffectDraw();
    }

    // Draws the last frame and ends the run. The callback comes last: the layout frees the
    // surface there and may release this object.
    void Finish()
    {
        IUIEffectCallBack* callback = m_callback;
        DrawFrame(1.0);
        m_host->StopTicks(this);
        m_running = false;
        m_callback = nullptr;
        m_hasEffect = false;
        if (callback) {
            callback->OnEffectDraw();
            callback->OnEffectEnd(1, 0);
        }
    }

    // t from 0 to 1: the show effect slides in from the right while it fades in (easing out);
    // the hide effect slides on to the right while it fades out (easing in).
    void DrawFrame(double t)
    {
        t = std::clamp(t, 0.0, 1.0);
        const bool show = m_param.effect == kEffectShow;
        const double inverse = 1.0 - t;
        const double eased = show ? 1.0 - inverse * inverse * inverse : t * t;
        const double visible = show ? eased : 1.0 - eased;
        const int32_t width = m_param.width;
        const int32_t offset = static_cast<int32_t>((1.0 - visible) * width / kSlideDivisor + 0.5);
        const uint32_t alpha = static_cast<uint32_t>(visible * 255.0 + 0.5);
        for (int32_t y = 0; y < m_param.height; ++y) {
            auto* dst = reinterpret_cast<uint32_t*>(m_param.bits + static_cast<size_t>(y) * static_cast<size_t>(m_param.stride));
            const uint32_t* src = &m_source[static_cast<size_t>(y) * static_cast<size_t>(width)];
            std::fill(dst, dst + width, 0u);
            if (alpha == 0)
                continue;
            for (int32_t x = offset; x < width; ++x)
                dst[x] = Over(dst[x], src[x - offset], alpha);
        }
    }

    AnimationParam m_param{};
    std::vector<uint32_t> m_source;
    IEffectTimerHost* m_host = nullptr;
    IUIEffectCallBack* m_callback = nullptr;
    uint64_t m_start = 0;
    bool m_hasEffect = false;
    bool m_running = false;
};

const int32_t kSupported[] = {kEffectShow, kEffectHide};

} // namespace

EFFECT_EXPORT IUIAnimation* GetAnimation()
{
    return new CEffectAnimation();
}

EFFECT_EXPORT void ReleaseAnimation(IUIAnimation** animation)
{
    if (!animation || !*animation)
        return;
    delete static_cast<CEffectAnimation*>(*animation);
    *animation = nullptr;
}

EFFECT_EXPORT const int32_t* GetSurportAnimationType(int32_t* count)
{
    if (count)
        *count = static_cast<int32_t>(sizeof(kSupported) / sizeof(kSupported[0]));
    return kSupported;
}
