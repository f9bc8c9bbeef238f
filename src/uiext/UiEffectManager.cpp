/*
 * Opens the effect library, hands out its animation objects and feeds them ticks from window
 * timers. NewAnimation gives an object only after LoadUiEffectLibrary has succeeded, and connects
 * it to the one WindowTimerHost of the manager, which maps timer ids to sinks. Objects go back
 * through ReleaseAnimation, so the manager has to outlive them. Instance and ReplaceInstance share
 * one slot under a mutex; whoever still holds the previous shared_ptr keeps that manager and its
 * library alive.
 */
#include "uiext/UiEffectManager.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/win/Debug.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/UserData.h"
#include "platform/win/Utf.h"
#include "uiext/UiTimers.h"

// Ticks through window timers of a hidden window of our own, so they are served by the UI loop
// (and, in tests, by the fake clock's timers).
class IUiEffectManagerImpl::WindowTimerHost final : public IEffectTimerHost {
public:
    WindowTimerHost()
    {
        // The window procedure captures this, so the window must not outlive the host; the
        // destructor unregisters it.
        m_hwnd = plenk::RegisterWindow(L"PlenkEffectTimer", L"", [this](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
            if (msg == WM_TIMER)
                Tick(w);
            return 0;
        });
    }
    ~WindowTimerHost()
    {
        // Killing needs the window handle, so the timers go before the window does.
        for (const auto& [id, sink] : m_sinks)
            plenk::UiTimers().Kill(m_hwnd, id);
        plenk::UnregisterWindow(m_hwnd);
    }

    uint64_t NowMs() override { return plenk::UiTimers().NowMs(); }

    void StartTicks(IEffectTickSink* sink, int intervalMs) override
    {
        // Keeps one timer per sink: a second start replaces the interval instead of adding ticks.
        StopTicks(sink);
        // Ids are not reused. If a sink restarts and moves from id 1 to id 2, a WM_TIMER still
        // waiting for id 1 finds no entry in Tick and is dropped.
        const UINT_PTR id = m_nextId++;
        m_sinks[id] = sink;
        plenk::UiTimers().Set(m_hwnd, id, static_cast<UINT>(intervalMs > 0 ? intervalMs : kEffectFrameInterval));
    }

    void StopTicks(IEffectTickSink* sink) override
    {
        for (auto it = m_sinks.begin(); it != m_sinks.end();) {
            if (it->second == sink) {
                plenk::UiTimers().Kill(m_hwnd, it->first);
                it = m_sinks.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    void Tick(UINT_PTR id)
    {
        auto it = m_sinks.find(id);
        if (it != m_sinks.end())
            it->second->OnEffectTick(); // may stop its own ticks
    }

    HWND m_hwnd = nullptr;
    std::map<UINT_PTR, IEffectTickSink*> m_sinks;
    UINT_PTR m_nextId = 1;
};

namespace {
std::mutex g_instanceLock;
// The slot is built on first call, so it does not depend on the order in which globals of
// different sources are initialised.
std::shared_ptr<IUiEffectManagerImpl>& instanceSlot()
{
    static std::shared_ptr<IUiEffectManagerImpl> slot;
    return slot;
}
} // namespace

IUiEffectManagerImpl::IUiEffectManagerImpl(std::wstring libraryPath) : m_path(std::move(libraryPath)) {}

IUiEffectManagerImpl::~IUiEffectManagerImpl()
{
    // The host goes first: its destructor kills the timers, so no tick can call into library code
    // after dlclose.
    m_timerHost.reset();
    if (m_module)
        dlclose(m_module);
}

std::shared_ptr<IUiEffectManagerImpl> IUiEffectManagerImpl::Instance()
{
    std::lock_guard lock(g_instanceLock);
    auto& slot = instanceSlot();
    if (!slot) {
        slot = std::make_shared<IUiEffectManagerImpl>(DefaultLibraryPath());
        // A failed load still leaves the manager in the slot. Later calls to Instance return it
        // without trying again, and its NewAnimation gives null.
        slot->LoadUiEffectLibrary();
    }
    return slot;
}

void IUiEffectManagerImpl::ReplaceInstance(std::shared_ptr<IUiEffectManagerImpl> manager)
{
    std::lock_guard lock(g_instanceLock);
    instanceSlot() = std::move(manager);
}

std::wstring IUiEffectManagerImpl::DefaultLibraryPath()
{
    // Code is loaded from where the program is installed, never from a per-user copy.
    return plenk::JoinPath(plenk::InstallFolder(), L"UiFeatureEffect.so");
}

bool IUiEffectManagerImpl::LoadUiEffectLibrary()
{
    if (m_module)
        return true;
    const std::string path = plenk::NativePath(m_path);
    // dlopen looks up a bare name such as "UiFeatureEffect.so" in its search path, and a relative
    // one depends on the working directory; both are refused here.
    if (path.empty() || path.front() != '/') {
        plenk::DebugPrintf("effect library: not an absolute path, not loaded\n");
        return false;
    }
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of an animation;
    // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded later.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return false;
    m_getAnimation = reinterpret_cast<GetAnimationFn>(dlsym(module, kGetAnimationExport));
    m_releaseAnimation = reinterpret_cast<ReleaseAnimationFn>(dlsym(module, kReleaseAnimationExport));
    m_getSupportedTypes = reinterpret_cast<GetSurportAnimationTypeFn>(dlsym(module, kGetSurportAnimationTypeExport));
    // m_module is set only after this check, so a non-null m_module means that all three pointers
    // are usable.
    if (!m_getAnimation || !m_releaseAnimation || !m_getSupportedTypes) {
        plenk::DebugPrintf("effect library: an export is missing, not used\n");
        m_getAnimation = nullptr;
        m_releaseAnimation = nullptr;
        m_getSupportedTypes = nullptr;
        dlclose(module);
        return false;
    }
    m_module = module;
    return true;
}

IEffectTimerHost& IUiEffectManagerImpl::TimerHost()
{
    // Made on demand, since building the host registers a window that a manager without animations
    // does not need.
    if (!m_timerHost)
        m_timerHost = std::make_unique<WindowTimerHost>();
    return *m_timerHost;
}

IUIAnimation* IUiEffectManagerImpl::NewAnimation()
{
    if (!m_module || !m_getAnimation)
        return nullptr;
    IUIAnimation* animation = m_getAnimation();
    if (animation)
        animation->SetTimerHost(&TimerHost());
    return animation;
}

void IUiEffectManagerImpl::ReleaseAnimation(IUIAnimation** animation)
{
    // Releasing twice through the same pointer is harmless, because the first call leaves it null.
    if (!animation || !*animation)
        return;
    (*animation)->ClearAllAnimation();
    if (m_module && m_releaseAnimation)
        m_releaseAnimation(animation);
    *animation = nullptr;
}
