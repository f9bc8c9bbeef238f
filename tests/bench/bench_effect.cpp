// Figures of the show transition of the DPI popup, offscreen, with the real effect library and
// the UI loop's timers: CPU time per animation frame (library frame plus repaint of the popup)
// and the share of frames that came later than their 30 ms interval (by more than 5 ms).
// Targets: under 2 ms per frame, no late frames on an idle machine.
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <vector>

#include "platform/win/Utf.h"
#include "shell/PopPush.h"
#include "uiext/AnimLayout.h"
#include "uiext/UiEffectManager.h"

namespace {

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double WallMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The popup's layout, timing each frame the library hands over.
class TimedLayout : public AnimLayout {
public:
    void OnEffectDraw() override
    {
        AnimLayout::OnEffectDraw();
        const double cpu = ThreadCpuMs();
        const double wall = WallMs();
        if (m_frames > 0) {
            cpuPerFrame.push_back(cpu - m_lastCpu);
            gaps.push_back(wall - m_lastWall);
        }
        ++m_frames;
        m_lastCpu = cpu;
        m_lastWall = wall;
    }
    void OnEffectBegin(int, int) override
    {
        m_frames = 0;
        m_lastCpu = ThreadCpuMs();
        m_lastWall = WallMs();
        m_frames = 1; // the start counts as the frame before the first tick
    }
    std::vector<double> cpuPerFrame;
    std::vector<double> gaps;

private:
    int m_frames = 0;
    double m_lastCpu = 0;
    double m_lastWall = 0;
};

class TimedPopup : public CPopPush {
public:
    TimedLayout* layout = nullptr;

protected:
    CControlUI* CreateControl(LPCTSTR pstrClass) override
    {
        if (!DuiKeywordEquals(pstrClass, L"AnimLayout"))
            return nullptr;
        layout = new TimedLayout();
        return layout;
    }
};

bool PumpUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::filesystem::path res = std::filesystem::path(PLENK_BINARY_DIR) / "bin" / "res" / "res_black";
    if (!std::filesystem::exists(res / "poppush.xml")) {
        std::fprintf(stderr, "bench_effect: build the resource tree first (%s)\n", res.c_str());
        return 1;
    }
    CPaintManagerUI::SetResourcePath((plenk::FromUtf8(res.string()) + L"/").c_str());
    IUiEffectManagerImpl::ReplaceInstance(std::make_shared<IUiEffectManagerImpl>(plenk::FromUtf8(PLENK_EFFECT_LIBRARY)));

    auto* popup = new TimedPopup();
    if (!popup->Create(nullptr, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, 0, 0, 0, 0) ||
        !popup->layout || !popup->layout->HasAnimation()) {
        std::fprintf(stderr, "bench_effect: the popup or the effect library is not available\n");
        return 1;
    }
    const DpiPopupInfo info{2, L"1600", L"Plenk Mouse", 5};
    popup->ShowDpiChange(info);
    PumpUntil([&] { return popup->m_Placed; }, 2000);

    constexpr int kRuns = 30;
    for (int run = 0; run < kRuns; ++run) {
        PumpUntil([&] { return !popup->layout->IsRunning(); }, 2000);
        popup->Hide();
        PumpUntil([&] { return !popup->layout->IsRunning(); }, 2000);
        popup->ShowDpiChange(info);
        if (!popup->layout->IsRunning()) {
            std::fprintf(stderr, "bench_effect: the show effect did not start\n");
            return 1;
        }
    }
    PumpUntil([&] { return !popup->layout->IsRunning(); }, 2000);

    const auto& cpu = popup->layout->cpuPerFrame;
    const auto& gaps = popup->layout->gaps;
    const double mean = cpu.empty() ? 0 : std::accumulate(cpu.begin(), cpu.end(), 0.0) / cpu.size();
    const double worst = cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end());
    const auto late = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > kEffectFrameInterval + 5.0; });
    std::printf("effect frames: %zu in %d show effects of a %dx%d popup\n", cpu.size(), kRuns,
                popup->GetWidget()->width(), popup->GetWidget()->height());
    std::printf("CPU per frame: median %.3f ms, mean %.3f ms, worst %.3f ms (target < 2 ms)\n", Median(cpu), mean, worst);
    std::printf("frame interval: median %.1f ms; late (> %d ms): %lld of %zu = %.1f%% (target 0)\n", Median(gaps),
                kEffectFrameInterval + 5, static_cast<long long>(late), gaps.size(),
                gaps.empty() ? 0.0 : 100.0 * static_cast<double>(late) / static_cast<double>(gaps.size()));

    ::DestroyWindow(popup->GetHWND());
    delete popup;
    IUiEffectManagerImpl::ReplaceInstance(nullptr);
    return 0;
}
