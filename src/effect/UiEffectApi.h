#pragma once
// What the animated layout and the effect library UiFeatureEffect share: the record of one effect,
// the animation object with its callbacks, and the timer host that gives the library its frames.
// Both sides are built from this header; the library is loaded at run time (dlopen) and found
// through its three exports, all three or none.
//
// Frames come from the UI loop: the library never starts a thread. The layout's manager hands
// every animation object a timer host right after creating it; the library asks the host for
// ticks at the effect's frame interval and calls the layout back from those ticks only.
#include <cstddef>
#include <cstdint>

// One effect over a snapshot. The surface is the layout's own: 32-bit pixels, premultiplied
// alpha, byte order blue, green, red, alpha, rows of `stride` bytes. The library keeps a copy of
// the snapshot as it is when the effect is added and draws every frame into `bits`.
struct AnimationParam {
    void* owner;            // the layout that asked for the effect
    void* surface;          // the layout's handle of the snapshot; opaque to the library
    int32_t width;          // pixels
    int32_t height;         // pixels
    uint8_t* bits;          // first pixel of the top row
    int32_t stride;         // bytes from one row to the next
    int32_t effect;         // effect code: 7 shows the control, 8 hides it
    int32_t frameInterval;  // milliseconds between frames
    int32_t show;           // 1 for an effect that shows the control, 0 for one that hides it
};
static_assert(sizeof(void*) == 8, "the effect record is laid out for 64-bit builds");
static_assert(offsetof(AnimationParam, surface) == 8 && offsetof(AnimationParam, width) == 16 &&
              offsetof(AnimationParam, bits) == 24 && offsetof(AnimationParam, stride) == 32 &&
              offsetof(AnimationParam, effect) == 36 && offsetof(AnimationParam, frameInterval) == 40 &&
              offsetof(AnimationParam, show) == 44 && sizeof(AnimationParam) == 48);

inline constexpr int32_t kEffectShow = 7;
inline constexpr int32_t kEffectHide = 8;
inline constexpr int32_t kEffectFrameInterval = 30;

// What the layout answers to the library, on the UI thread.
class IUIEffectCallBack {
public:
    virtual void OnEffectBegin(int reserved1, int reserved2) = 0;
    // finished != 0: the run is over and the surface is no longer the library's to draw into.
    virtual void OnEffectEnd(int finished, int reserved) = 0;
    // A new frame is in the surface.
    virtual void OnEffectDraw() = 0;

protected:
    ~IUIEffectCallBack() = default;
};

// Receives the ticks a timer host delivers.
class IEffectTickSink {
public:
    virtual void OnEffectTick() = 0;

protected:
    ~IEffectTickSink() = default;
};

// The UI loop's timers and clock, as the library sees them.
class IEffectTimerHost {
public:
    virtual uint64_t NowMs() = 0;
    // Ticks sink every intervalMs on the UI thread until StopTicks; a second start of the same
    // sink replaces the first.
    virtual void StartTicks(IEffectTickSink* sink, int intervalMs) = 0;
    virtual void StopTicks(IEffectTickSink* sink) = 0;

protected:
    ~IEffectTimerHost() = default;
};

// An animation object of the library.
class IUIAnimation {
public:
    // Adds the effect the next run plays (it replaces one added before). False when the record
    // is not usable (no pixels, a size out of range, an effect code the library does not know).
    virtual bool AppendAnimation(const AnimationParam* param) = 0;
    // The timer host the object takes its frames and its time from.
    virtual void SetTimerHost(IEffectTimerHost* host) = 0;
    // Stops a run at once: no further frame, no end callback.
    virtual void ClearAllAnimation() = 0;
    // Plays the added effect. Every run ends with exactly one OnEffectEnd(1, 0) unless it is
    // stopped; a run that cannot start ends at once (and answers false).
    virtual bool Animation(IUIEffectCallBack* callback, int reserved) = 0;

protected:
    ~IUIAnimation() = default;
};

// The exports, by name.
extern "C" {
using GetAnimationFn = IUIAnimation* (*)();
using ReleaseAnimationFn = void (*)(IUIAnimation** animation);
// The effect codes the library plays, as a list of count codes.
using GetSurportAnimationTypeFn = const int32_t* (*)(int32_t* count);
}
inline constexpr const char* kGetAnimationExport = "GetAnimation";
inline constexpr const char* kReleaseAnimationExport = "ReleaseAnimation";
inline constexpr const char* kGetSurportAnimationTypeExport = "GetSurportAnimationType";
