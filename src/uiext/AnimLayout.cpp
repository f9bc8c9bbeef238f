/*
 * Plays a one-shot transition over a layout's own picture. StartEffect renders the layout into a
 * snapshot, hands its pixels to the effect library and sets m_running; OnEffectDraw then forces
 * repaints, and DoPaint shows the snapshot in place of the children. OnEffectEnd drops the
 * snapshot and brings the children back. The library works directly on the snapshot's memory, so
 * the snapshot must outlive that use.
 */
#include "uiext/AnimLayout.h"

#include <atomic>
#include <cstring>

#include "uiext/UiEffectManager.h"

namespace {
std::atomic<int> g_liveSnapshots{0};
} // namespace

void FixBitmapAlpha(uint8_t* bits, int width, int height, int stride)
{
    if (!bits || width <= 0 || height <= 0 || stride < width * 4)
        return;
    // GDI drawing commonly leaves alpha at 0: a pixel 10,0,0 with alpha 0 becomes opaque, while an
    // all-zero pixel stays transparent.
    for (int y = 0; y < height; ++y) {
        uint8_t* px = bits + static_cast<size_t>(y) * static_cast<size_t>(stride);
        for (int x = 0; x < width; ++x, px += 4)
            if (px[3] == 0 && (px[0] | px[1] | px[2]) != 0)
                px[3] = 255;
    }
}

AnimLayout::AnimLayout() : AnimLayout(IUiEffectManagerImpl::Instance()) {}

AnimLayout::AnimLayout(std::shared_ptr<IUiEffectManagerImpl> manager) : m_manager(std::move(manager))
{
    if (m_manager && m_manager->LoadUiEffectLibrary())
        m_animation = m_manager->NewAnimation();
}

AnimLayout::~AnimLayout()
{
    // The library stops drawing into the snapshot before the snapshot goes.
    if (m_animation && m_manager)
        m_manager->ReleaseAnimation(&m_animation);
    FreeSnapshot();
}

LPCTSTR AnimLayout::GetClass() const { return L"AnimLayoutUI"; }

LPVOID AnimLayout::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && std::wcscmp(pstrName, L"AnimLayout") == 0)
        return static_cast<AnimLayout*>(this);
    return CVerticalLayoutUI::GetInterface(pstrName);
}

void AnimLayout::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) { CVerticalLayoutUI::SetAttribute(pstrName, pstrValue); }

int AnimLayout::LiveSnapshots() { return g_liveSnapshots.load(); }

bool AnimLayout::StartEffect(int effect, bool show)
{
    if (m_running || !m_animation)
        return false;
    if (m_effectCounter > 80) {
        m_effectCounter = 2;
        return false;
    }
    if (!m_pManager)
        return false;
    // A window just moved from size 0 has not laid its controls out yet.
    m_pManager->UpdateLayout();
    const RECT rc = m_rcItem;
    if (rc.right <= rc.left || rc.bottom <= rc.top)
        return false;
    // m_running is still false, so a DoPaint made for this picture draws the children. Until the
    // snapshot is adopted below, an early return frees it and leaves g_liveSnapshots alone.
    auto snapshot = std::make_unique<QImage>(CRenderEngine::GenerateBitmap(m_pManager, this, rc));
    if (snapshot->isNull())
        return false;
    uint8_t* bits = snapshot->bits();
    const int width = snapshot->width();
    const int height = snapshot->height();
    const int stride = static_cast<int>(snapshot->bytesPerLine());
    FixBitmapAlpha(bits, width, height, stride);

    AnimationParam param{};
    param.owner = static_cast<CControlUI*>(this);
    param.surface = snapshot.get();
    param.width = width;
    param.height = height;
    param.bits = bits;
    param.stride = stride;
    param.effect = effect;
    param.frameInterval = kEffectFrameInterval;
    param.show = show ? 1 : 0;
    if (!m_animation->AppendAnimation(&param))
        return false;
    // Moving the pointer leaves the QImage where it is, so the surface and bits addresses in param
    // stay valid.
    m_snapshot = std::move(snapshot);
    ++g_liveSnapshots;
    // Set before Animation: OnEffectEnd ignores an end that arrives while the flag is false, and
    // the snapshot would stay held.
    m_running = true;
    m_animation->Animation(this, 0);
    return true;
}

bool AnimLayout::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl)
{
    if (!m_running || !m_snapshot)
        return CContainerUI::DoPaint(hDC, rcPaint, pStopControl);
    const RECT source{0, 0, m_snapshot->width(), m_snapshot->height()};
    // Takes the snapshot's own size at the layout's present corner, so a resize during the effect
    // does not stretch the picture.
    const RECT dest{m_rcItem.left, m_rcItem.top, m_rcItem.left + source.right, m_rcItem.top + source.bottom};
    // premultiplied source-over of the frame the library drew
    CRenderEngine::DrawImage(hDC, *m_snapshot, dest, rcPaint, source, RECT{}, 255, false, false, false);
    return true;
}

void AnimLayout::OnEffectBegin(int, int) {}

void AnimLayout::OnEffectEnd(int finished, int)
{
    if (!finished || !m_running)
        return;
    m_running = false;
    FreeSnapshot();
    Invalidate();
}

void AnimLayout::OnEffectDraw()
{
    // RDW_UPDATENOW paints before the call returns, so the frame is painted within the callback.
    if (m_pManager && m_pManager->GetPaintWindow())
        ::RedrawWindow(m_pManager->GetPaintWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void AnimLayout::FreeSnapshot()
{
    // Both the effect's end and the destructor come here; the test keeps the count from dropping
    // twice for one snapshot.
    if (!m_snapshot)
        return;
    m_snapshot.reset();
    --g_liveSnapshots;
}
