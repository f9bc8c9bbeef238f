#pragma once
// AnimLayout: a vertical layout that can play a one-shot transition over its own picture. It
// takes a snapshot of itself, hands it to an animation object of the effect library and, while
// the effect runs, paints the frames the library draws into the snapshot instead of its
// children. Without the library every start is refused and the layout paints normally.
#include <memory>

#include "dui/UIlib.h"
#include "effect/UiEffectApi.h"

class IUiEffectManagerImpl;

// Pixels whose alpha is 0 while a colour byte is not get alpha 255 (32-bit BGRA rows).
void FixBitmapAlpha(uint8_t* bits, int width, int height, int stride);

class AnimLayout : public CVerticalLayoutUI, public IUIEffectCallBack {
public:
    // With the process's effect manager, or with the given one.
    AnimLayout();
    explicit AnimLayout(std::shared_ptr<IUiEffectManagerImpl> manager);
    ~AnimLayout() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;

    // True when the effect was started: not running, the library there, a snapshot made.
    bool StartEffect(int effect, bool show);
    bool IsRunning() const { return m_running; }
    bool HasAnimation() const { return m_animation != nullptr; }
    // Snapshots held by all layouts of the process (each running layout holds one).
    static int LiveSnapshots();

    void OnEffectBegin(int reserved1, int reserved2) override;
    void OnEffectEnd(int finished, int reserved) override;
    void OnEffectDraw() override;

private:
    void FreeSnapshot();

    bool m_running = false;
    std::unique_ptr<QImage> m_snapshot;
    int m_effectCounter = 2;
    std::shared_ptr<IUiEffectManagerImpl> m_manager;
    IUIAnimation* m_animation = nullptr;
};
