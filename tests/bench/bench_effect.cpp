// Figures of the show transition of the DPI popup, offscreen, with the real effect library and
// the UI loop's timers: CPU time per animation frame (library frame plus repaint of the popup)
// and the share of frames that came later than their 30 ms interval (by more than 5 ms).
// Targets: under 2 ms per frame, no late frames on an idle machine.
#include <QApplication>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <vector>

#include "bench/BenchGoals.h"
#include "bench/ThreadCpu.h"
#include "platform/win/Utf.h"
#include "shell/PopPush.h"
#include "uiext/AnimLayout.h"
#include "uiext/UiEffectManager.h"

namespace {

double WallMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The popup's layout, timing each frame the library hands over while the popup is on screen.
class TimedLayout : public AnimLayout {
public:
    void OnEffectBegin(int, int) override
    {
        m_started = true;
        m_lastCpu = plenkbench::ThreadCpuMs();
        m_lastWall = WallMs();
    }
    void OnEffectDraw() override
    {
        AnimLayout::OnEffectDraw();
        const double cpu = plenkbench::ThreadCpuMs();
        const double wall = WallMs();
        if (measuring && m_started) {
            cpuPerFrame.push_back(cpu - m_lastCpu);
            gaps.push_back(wall - m_lastWall);
        }
        m_lastCpu = cpu;
        m_lastWall = wall;
    }
    void OnEffectEnd(int finished, int reserved) override
    {
        AnimLayout::OnEffectEnd(finished, reserved);
        m_started = false;
        if (finished && onEnd)
            QTimer::singleShot(0, onEnd);
    }
    bool measuring = false;
    std::function<void()> onEnd;
    std::vector<double> cpuPerFrame;
    std::vector<double> gaps;

private:
    bool m_started = false;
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
        plenkbench::Goals goals("bench_effect");
        goals.NotMeasured("effect frames", "no resource tree");
        return goals.Finish();
    }
    CPaintManagerUI::SetResourcePath((plenk::FromUtf8(res.string()) + L"/").c_str());
    IUiEffectManagerImpl::ReplaceInstance(std::make_shared<IUiEffectManagerImpl>(plenk::FromUtf8(PLENK_EFFECT_LIBRARY)));

    auto* popup = new TimedPopup();
    if (!popup->CreatePopupWindow() ||
        !popup->layout || !popup->layout->HasAnimation()) {
        std::fprintf(stderr, "bench_effect: the popup or the effect library is not available\n");
        plenkbench::Goals goals("bench_effect");
        goals.NotMeasured("effect frames", "no popup or effect library");
        return goals.Finish();
    }
    const DpiPopupInfo info{2, L"1600", L"Plenk Mouse", 5};
    // Show, hide, show again...: the loop waits for the UI loop's timers between frames, so the
    // thread's CPU time between two frames is the work of one frame.
    constexpr int kRuns = 30;
    int shows = 0;
    TimedLayout* layout = popup->layout;
    layout->onEnd = [&] {
        if (popup->m_Shown) {
            layout->measuring = false;
            popup->Hide();
        } else if (shows < kRuns) {
            ++shows;
            layout->measuring = true;
            popup->ShowDpiChange(info);
        } else {
            QCoreApplication::quit();
        }
    };
    layout->measuring = true;
    ++shows;
    popup->ShowDpiChange(info);
    QTimer::singleShot(60000, [] { QCoreApplication::quit(); });
    app.exec();

    const auto& cpu = popup->layout->cpuPerFrame;
    const auto& gaps = popup->layout->gaps;
    const double mean = cpu.empty() ? 0 : std::accumulate(cpu.begin(), cpu.end(), 0.0) / cpu.size();
    const double worst = cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end());
    const auto late = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > kEffectFrameInterval + 5.0; });
    std::printf("effect frames: %zu in %d show effects of a %dx%d popup\n", cpu.size(), shows,
                static_cast<int>(popup->m_WindowRect.right - popup->m_WindowRect.left),
                static_cast<int>(popup->m_WindowRect.bottom - popup->m_WindowRect.top));
    std::printf("CPU per frame: median %.3f ms, mean %.3f ms, worst %.3f ms (target < 2 ms)\n", Median(cpu), mean, worst);
    std::printf("frame interval: median %.1f ms; late (> %d ms): %lld of %zu = %.1f%% (target 0)\n", Median(gaps),
                kEffectFrameInterval + 5, static_cast<long long>(late), gaps.size(),
                gaps.empty() ? 0.0 : 100.0 * static_cast<double>(late) / static_cast<double>(gaps.size()));

    ::DestroyWindow(popup->GetHWND());
    delete popup;
    IUiEffectManagerImpl::ReplaceInstance(nullptr);
    plenkbench::Goals goals("bench_effect");
    goals.Under("CPU per frame, median", Median(cpu), 2, "ms");
    goals.AtMost("late frames", static_cast<double>(late), 0, "frames");
    return goals.Finish();
}
