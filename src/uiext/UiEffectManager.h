#pragma once
// The effect manager: loads the effect library UiFeatureEffect from beside the program (by its
// absolute path, never through the library search path), resolves its three exports (all three
// or none), creates and releases animation objects and gives them the UI loop's timers.
//
// One manager serves the process. Every animated layout holds a share of it, so the library is
// unloaded only after the last animation object has been released, even when a layout outlives
// the end of main().
#include <map>
#include <memory>
#include <string>

#include "effect/UiEffectApi.h"
#include "platform/win/WinTypes.h"

class IUiEffectManagerImpl {
public:
    // libraryPath: absolute path of the library file.
    explicit IUiEffectManagerImpl(std::wstring libraryPath);
    virtual ~IUiEffectManagerImpl();
    IUiEffectManagerImpl(const IUiEffectManagerImpl&) = delete;
    IUiEffectManagerImpl& operator=(const IUiEffectManagerImpl&) = delete;

    // The process's manager (created on first use, with the library beside the program).
    static std::shared_ptr<IUiEffectManagerImpl> Instance();
    // Replaces the process's manager for the layouts created from now on (tests, tools).
    static void ReplaceInstance(std::shared_ptr<IUiEffectManagerImpl> manager);
    // The folder of the installed program (never a per-user copy) + "/UiFeatureEffect.so".
    static std::wstring DefaultLibraryPath();

    // True when the library and its three exports are there; loads it on the first call.
    bool LoadUiEffectLibrary();
    bool IsLoaded() const { return m_module != nullptr; }
    // A new animation object that ticks on this manager's timer host; null without the library.
    IUIAnimation* NewAnimation();
    // Stops and releases an animation object made by NewAnimation; clears the pointer.
    void ReleaseAnimation(IUIAnimation** animation);
    IEffectTimerHost& TimerHost();

private:
    class WindowTimerHost;

    std::wstring m_path;
    void* m_module = nullptr;
    GetAnimationFn m_getAnimation = nullptr;
    ReleaseAnimationFn m_releaseAnimation = nullptr;
    GetSurportAnimationTypeFn m_getSupportedTypes = nullptr;
    std::unique_ptr<WindowTimerHost> m_timerHost;
};
