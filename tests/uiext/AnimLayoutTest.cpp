// The animated layout and the effect library: loading (all three exports or none, absolute path
// only), one effect at a time, the end callback, freeing the snapshot, painting from the
// snapshot, and the real library's show and hide effects on a fake clock.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "fakelibs/FakeEffectControl.h"
#include "platform/win/Paths.h"
#include "platform/win/UserData.h"
#include "platform/win/Utf.h"
#include "uiext/AnimLayout.h"
#include "uiext/UiEffectManager.h"
#include "uiext/UiTimers.h"

namespace {

// Checks the animated layout in a real window and the effect library on its own. AnimLayoutTest
// builds a window from a small skin, over a fake library whose control block records what the
// layout passed and called, or over the real one. EffectLibrary skips the window and lets the real
// library draw into a plain pixel vector. Time is a fake clock, so a timed effect moves on only
// when a test calls Advance. Loaded libraries are counted per process, so a handle held by a test
// also keeps the manager's library in memory.
std::shared_ptr<IUiEffectManagerImpl> Manager(const char* path)
{
    return std::make_shared<IUiEffectManagerImpl>(plenk::FromUtf8(path));
}

// Keeps a library loaded for the test's life and reaches the fake's control block.
class LoadedLibrary {
public:
    // Opening a file that is already loaded returns the same library and raises its count, so this
    // handle and the manager see one control block. A failed load leaves null, which the
    // destructor and Control() check.
    explicit LoadedLibrary(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    FakeEffectControl* Control()
    {
        // Null when the library did not load or does not export the function.
        auto fn = m_handle ? reinterpret_cast<FakeEffectControlFn>(dlsym(m_handle, "FakeEffectState")) : nullptr;
        return fn ? fn() : nullptr;
    }

private:
    void* m_handle;
};

bool IsLoaded(const char* path)
{
    // RTLD_NOLOAD never loads anything: it gives a handle only if the library is already in
    // memory. That handle still raises the count, so it is closed again, or the probe itself would
    // keep the library loaded.
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

// These two must match the colours written in the skin below, because the pixel checks compare
// against them.
constexpr QRgb kBack = 0xFF102030;
constexpr QRgb kLabel = 0xFFFF8000;

// A window of 120 x 60 filled by an AnimLayout whose orange label lies at 10,10 - 110,28.
class EffectWindow : public WindowImplBase {
public:
    explicit EffectWindow(std::shared_ptr<IUiEffectManagerImpl> manager) : m_manager(std::move(manager)) {}
    // Filled by CreateControl while the window is being created, so it is null before that and
    // must not be used once the window is closed.
    AnimLayout* layout = nullptr;
    CPaintManagerUI& PM() { return m_pm; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"AnimLayoutTestWnd"; }
    CDuiString GetSkinFile() override
    {
        return L"<Window size=\"120,60\"><VerticalLayout bkcolor=\"#FF102030\">"
               L"<AnimLayout name=\"anim\" inset=\"10,10,10,10\"><Label name=\"lab\" bkcolor=\"#FFFF8000\" /></AnimLayout>"
               L"</VerticalLayout></Window>";
    }
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        // Null for another class name leaves that control to the skin builder.
        if (!DuiKeywordEquals(cls, L"AnimLayout"))
            return nullptr;
        // The layout gets its own share of the manager, besides the one the window keeps.
        layout = new AnimLayout(m_manager);
        return layout;
    }

private:
    std::shared_ptr<IUiEffectManagerImpl> m_manager;
};

class AnimLayoutTest : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function;
    // the calling test goes on.
    void Open(std::shared_ptr<IUiEffectManagerImpl> manager)
    {
        wnd = std::make_unique<EffectWindow>(std::move(manager));
        ASSERT_NE(wnd->Create(nullptr, L"anim", WS_POPUP, 0, 0, 0, 120, 60), nullptr);
        ASSERT_NE(wnd->layout, nullptr);
    }
    void Close()
    {
        // The native window is destroyed first, while the object that handles its messages still
        // exists. The checks let a test call Close itself and have TearDown call it again.
        if (wnd && ::IsWindow(wnd->GetHWND()))
            ::DestroyWindow(wnd->GetHWND());
        wnd.reset();
    }
    void TearDown() override { Close(); }
    // The window over the fake library, with the fake's record cleared.
    FakeEffectControl& OpenWithFake()
    {
        // Loaded before the window so that the record can be cleared before the layout makes its
        // first call. The handle also keeps the control block readable after the window and its
        // manager are gone.
        fake = std::make_unique<LoadedLibrary>(PLENK_FAKE_EFFECT_LIBRARY);
        FakeEffectControl* control = fake->Control();
        EXPECT_NE(control, nullptr);
        *control = FakeEffectControl{};
        Open(Manager(PLENK_FAKE_EFFECT_LIBRARY));
        return *control;
    }
    // Paints the whole window afresh on every call, so it shows the state at that moment.
    QRgb PixelAt(int x, int y) { return wnd->PM().RenderToImage().pixel(x, y); }

    // The order matters: the timers need the clock and the scope needs the timers. Destruction
    // runs the other way, so a window still open goes before the library and the timers it uses.
    plenk::FakeClock clock;
    plenk::ManualUiTimers timers{clock};
    plenk::ScopedUiTimers useTimers{timers};
    std::unique_ptr<LoadedLibrary> fake;
    std::unique_ptr<EffectWindow> wnd;
};

TEST_F(AnimLayoutTest, WithoutAUsableLibraryNothingIsCalledAndThePaintIsNormal)
{
    // Held for the whole test so that its counters outlive each manager's attempt to load the same
    // file.
    LoadedLibrary noType(PLENK_FAKE_EFFECT_NOTYPE_LIBRARY);
    ASSERT_NE(noType.Control(), nullptr);
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", std::string(PLENK_FAKE_EFFECT_LIBRARY) + ".missing"},
        {"an export missing", PLENK_FAKE_EFFECT_NOTYPE_LIBRARY},
        {"relative path (never the search path)", "UiFeatureEffect.so"},
    };
    for (const Case& c : cases) {
        auto manager = Manager(c.path.c_str());
        EXPECT_FALSE(manager->LoadUiEffectLibrary()) << c.what;
        EXPECT_FALSE(manager->IsLoaded()) << c.what;
        Open(manager);
        EXPECT_FALSE(wnd->layout->HasAnimation()) << c.what;
        // With no animation object the start is refused instead of running without a picture.
        EXPECT_FALSE(wnd->layout->StartEffect(kEffectShow, true)) << c.what;
        EXPECT_FALSE(wnd->layout->IsRunning()) << c.what;
        // 60,20 lies inside the label (10,10 - 110,28); 5,5 lies in the inset, where the window's
        // background shows.
        EXPECT_EQ(PixelAt(60, 20), kLabel) << c.what;
        EXPECT_EQ(PixelAt(5, 5), kBack) << c.what;
        Close();
    }
    EXPECT_EQ(noType.Control()->created, 0) << "a library without all three exports is never used";
    EXPECT_EQ(noType.Control()->released, 0);
}

TEST_F(AnimLayoutTest, OneEffectAtATimeOverASnapshotOfTheLayout)
{
    FakeEffectControl& control = OpenWithFake();
    ASSERT_TRUE(wnd->layout->HasAnimation());
    EXPECT_NE(control.host, nullptr) << "the manager hands every animation object its timer host";

    ASSERT_TRUE(wnd->layout->StartEffect(kEffectShow, true));
    EXPECT_TRUE(wnd->layout->IsRunning());
    // The counters below stay at 1, so the refused start never reached the library.
    EXPECT_FALSE(wnd->layout->StartEffect(kEffectHide, false)) << "a second start is refused while one runs";
    EXPECT_EQ(control.appended, 1);
    EXPECT_EQ(control.runs, 1);
    EXPECT_EQ(AnimLayout::LiveSnapshots(), 1);

    const AnimationParam& p = control.lastParam;
    // The owner travels as void*, so the layout is first turned into a CControlUI*: in a class
    // with several bases the two addresses can differ, and a void* cannot be adjusted afterwards.
    EXPECT_EQ(p.owner, static_cast<void*>(static_cast<CControlUI*>(wnd->layout)));
    EXPECT_EQ(p.width, 120);
    EXPECT_EQ(p.height, 60);
    // Rows may be padded, so code that walks the picture has to step by stride and not by width x
    // 4 = 480.
    EXPECT_GE(p.stride, p.width * 4);
    EXPECT_EQ(p.effect, kEffectShow);
    EXPECT_EQ(p.show, 1);
    EXPECT_EQ(p.frameInterval, 30);
    ASSERT_NE(p.bits, nullptr);
    uint32_t label, inset;
    // Row 20, column 60: offset 20 x stride + 240 from the start of the bits.
    std::memcpy(&label, p.bits + 20 * p.stride + 60 * 4, 4);
    std::memcpy(&inset, p.bits + 5 * p.stride + 5 * 4, 4);
    EXPECT_EQ(label, kLabel) << "the snapshot holds the layout's own picture";
    EXPECT_EQ(inset, 0u) << "and nothing of what lies behind it";

    // While it runs the layout paints the library's frame, blended over what lies behind.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint32_t px = x < p.width / 2 ? 0xFF00C000u : 0u;   // left half green, right half clear
            // p refers to the parameters the layout handed over, so this writes into the very
            // buffer it paints from, just as a library does.
            std::memcpy(p.bits + y * p.stride + x * 4, &px, 4);
        }
    EXPECT_EQ(PixelAt(20, 30), 0xFF00C000u);
    EXPECT_EQ(PixelAt(100, 30), kBack) << "a transparent frame shows what lies behind, not the children";
}

TEST_F(AnimLayoutTest, OnlyTheFinishedFlagEndsTheRunAndFreesTheSnapshot)
{
    FakeEffectControl& control = OpenWithFake();
    ASSERT_TRUE(wnd->layout->StartEffect(kEffectHide, false));
    ASSERT_NE(control.callback, nullptr);
    // Clears every row including padding. With an empty frame the label's place shows the
    // background, which proves that the children are not painted during the run.
    std::memset(control.lastParam.bits, 0, static_cast<size_t>(control.lastParam.stride) * control.lastParam.height);
    EXPECT_EQ(PixelAt(60, 20), kBack);

    // The test plays the library's part here and calls the layout directly; the first argument is
    // the finished flag.
    control.callback->OnEffectEnd(0, 0);
    EXPECT_TRUE(wnd->layout->IsRunning()) << "flag 0 changes nothing";
    EXPECT_EQ(AnimLayout::LiveSnapshots(), 1);

    control.callback->OnEffectEnd(1, 0);
    EXPECT_FALSE(wnd->layout->IsRunning());
    EXPECT_EQ(AnimLayout::LiveSnapshots(), 0);
    EXPECT_EQ(PixelAt(60, 20), kLabel) << "after the end the children paint again";
    EXPECT_TRUE(wnd->layout->StartEffect(kEffectShow, true)) << "and the next effect may start";
}

TEST_F(AnimLayoutTest, DestroyedMidEffectStopsTheLibraryThenFreesTheSnapshot)
{
    FakeEffectControl& control = OpenWithFake();
    ASSERT_TRUE(wnd->layout->StartEffect(kEffectShow, true));
    // Closes the window in mid-run. The library has to stop before the snapshot is freed, since it
    // may still draw into it.
    Close();
    EXPECT_EQ(control.stopped, 1);
    EXPECT_EQ(control.released, 1);
    EXPECT_EQ(control.pixelAtStop, kLabel) << "the snapshot was still there when the library stopped";
    EXPECT_EQ(AnimLayout::LiveSnapshots(), 0);
}

TEST_F(AnimLayoutTest, TheLibraryStaysLoadedWhileALayoutHoldsAnAnimation)
{
    // The fake is loaded by no one else here: its loaded state shows the manager's.
    ASSERT_FALSE(IsLoaded(PLENK_FAKE_EFFECT_LIBRARY));
    {
        // OpenWithFake is not used here, because its own handle would keep the library loaded and
        // hide whether the manager let go.
        auto manager = Manager(PLENK_FAKE_EFFECT_LIBRARY);
        Open(manager);
    } // the creator's share is gone, the layout's remains
    EXPECT_TRUE(IsLoaded(PLENK_FAKE_EFFECT_LIBRARY));
    // The run is left unfinished, so the unloading below has to work with an effect still active.
    ASSERT_TRUE(wnd->layout->StartEffect(kEffectShow, true));
    Close();
    EXPECT_FALSE(IsLoaded(PLENK_FAKE_EFFECT_LIBRARY)) << "unloaded after the last animation object went";
}

TEST(EffectLibraryPath, BesideTheInstalledProgramNeverInAPerUserCopy)
{
    // The path is worked out while the program folder points elsewhere; it must still come from
    // the install folder.
    plenk::UseProgramFolder(L"/tmp/plenk-per-user-copy");
    const std::wstring path = IUiEffectManagerImpl::DefaultLibraryPath();
    plenk::UseProgramFolder(L"");
    EXPECT_EQ(path, plenk::JoinPath(plenk::InstallFolder(), L"UiFeatureEffect.so"));
    EXPECT_EQ(path.front(), L'/') << "an absolute path: never the library search path";
}

TEST(FixBitmapAlpha, TextWithAlphaZeroBecomesOpaqueBlackStaysClear)
{
    struct Case {
        uint32_t in;   // 0xAARRGGBB as stored little-endian: B, G, R, A
        uint32_t out;
    };
    const Case cases[] = {
        {0x00000000, 0x00000000},  // transparent black stays transparent
        {0x00000001, 0xFF000001},  // any colour byte makes it opaque
        {0x00010000, 0xFF010000},
        {0x00FFFFFF, 0xFFFFFFFF},
        {0x80402010, 0x80402010},  // alpha already set: unchanged
        {0xFF000000, 0xFF000000},
    };
    for (const Case& c : cases) {
        // one pixel and a row padding word that must stay untouched
        uint32_t row[2] = {c.in, 0x00123456};
        // Width 1 with a stride of 8 bytes: the pixel is row[0] and row[1] is padding. Code that
        // walked the full stride would turn the padding into 0xFF123456.
        FixBitmapAlpha(reinterpret_cast<uint8_t*>(row), 1, 1, 8);
        EXPECT_EQ(row[0], c.out) << std::hex << c.in;
        EXPECT_EQ(row[1], 0x00123456u) << std::hex << c.in;
    }
}

// Records what the real library calls back and what each frame left in the surface.
class RecordingCallback : public IUIEffectCallBack {
public:
    // Keeps a reference to the surface the library draws into, so the surface must outlive this
    // object.
    explicit RecordingCallback(std::vector<uint32_t>& surface) : m_surface(surface) {}
    void OnEffectBegin(int, int) override { ++begins; }
    // Stores the flag of each end, so one comparison checks both how many ends came and what they
    // said.
    void OnEffectEnd(int finished, int) override { ends.push_back(finished); }
    // Copies the whole surface, because the next frame is drawn over it.
    void OnEffectDraw() override { frames.push_back(m_surface); }
    int begins = 0;
    std::vector<int> ends;
    std::vector<std::vector<uint32_t>> frames;

private:
    std::vector<uint32_t>& m_surface;
};

// The real library over a plain surface, on a fake clock.
class EffectLibrary : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on a loaded
    // library.
    void SetUp() override { ASSERT_TRUE(manager->LoadUiEffectLibrary()); }
    // The parameters point into pixels without owning it, so the vector must not be resized or
    // destroyed while an effect uses it. Fields not set here stay zero.
    static AnimationParam Param(std::vector<uint32_t>& pixels, int width, int height, int effect, int show)
    {
        AnimationParam p{};
        p.width = width;
        p.height = height;
        p.bits = reinterpret_cast<uint8_t*>(pixels.data());
        p.stride = width * 4;
        p.effect = effect;
        p.frameInterval = 30;
        p.show = show;
        return p;
    }

    plenk::FakeClock clock;
    plenk::ManualUiTimers timers{clock};
    plenk::ScopedUiTimers useTimers{timers};
    // Declared last and so destroyed first, while the timers still exist.
    std::shared_ptr<IUiEffectManagerImpl> manager = Manager(PLENK_EFFECT_LIBRARY);
};

TEST_F(EffectLibrary, ShowEndsOnTheSnapshotHideEndsTransparentWithOneEnd)
{

    constexpr int kW = 40, kH = 20;
    std::vector<uint32_t> snapshot(kW * kH);
    for (int i = 0; i < kW * kH; ++i)
        snapshot[i] = i % 3 == 0 ? 0xFF3366CCu : i % 3 == 1 ? 0x80402010u : 0u;   // opaque, half, clear

    struct Case {
        int effect;
        int show;
        std::vector<uint32_t> last;
    };
    const Case cases[] = {
        {kEffectShow, 1, snapshot},
        {kEffectHide, 0, std::vector<uint32_t>(kW * kH, 0u)},
    };
    for (const Case& c : cases) {
        // A fresh copy for each effect, since the library draws in place and the first run has
        // changed the pixels.
        std::vector<uint32_t> surface = snapshot;
        RecordingCallback cb(surface);
        IUIAnimation* anim = manager->NewAnimation();
        ASSERT_NE(anim, nullptr);
        const AnimationParam p = Param(surface, kW, kH, c.effect, c.show);
        ASSERT_TRUE(anim->AppendAnimation(&p));
        ASSERT_TRUE(anim->Animation(&cb, 0));
        EXPECT_EQ(cb.begins, 1);
        // About half of the 300 ms run, so the frame must differ from both the full picture and
        // the final one.
        timers.Advance(150);
        ASSERT_FALSE(cb.frames.empty()) << c.effect;
        EXPECT_TRUE(cb.ends.empty()) << c.effect << ": still running half-way";
        EXPECT_NE(cb.frames.back(), snapshot) << c.effect << ": half-way is neither end";
        EXPECT_NE(cb.frames.back(), c.last) << c.effect;
        // Far past the end, so a second end or a late frame would show up.
        timers.Advance(1000);
        EXPECT_EQ(cb.ends, std::vector<int>{1}) << c.effect << ": exactly one end, finished";
        EXPECT_EQ(cb.frames.back(), c.last) << c.effect;
        // 300 / 30 = 10 frames, with one either way allowed.
        EXPECT_GE(cb.frames.size(), 9u) << c.effect << ": about 300 ms of 30 ms frames";
        EXPECT_LE(cb.frames.size(), 11u) << c.effect;
        const size_t frames = cb.frames.size();
        timers.Advance(1000);
        EXPECT_EQ(cb.frames.size(), frames) << c.effect << ": no frame after the end";
        // Takes the address of the pointer because it also sets it to null.
        manager->ReleaseAnimation(&anim);
        EXPECT_EQ(anim, nullptr);
    }
}

TEST_F(EffectLibrary, StoppedRunsEndWithoutCallbackUnusableRunsEndAtOnce)
{
    std::vector<uint32_t> surface(16 * 16, 0xFFFFFFFFu);
    const AnimationParam p = Param(surface, 16, 16, kEffectShow, 1);

    IUIAnimation* anim = manager->NewAnimation();
    RecordingCallback stopped(surface);
    ASSERT_TRUE(anim->AppendAnimation(&p));
    ASSERT_TRUE(anim->Animation(&stopped, 0));
    timers.Advance(60);
    // Stops the run and also empties the list of added animations, which is why the next Animation
    // call has nothing to play.
    anim->ClearAllAnimation();
    timers.Advance(1000);
    EXPECT_TRUE(stopped.ends.empty()) << "a stopped run ends without a callback";

    RecordingCallback nothingAdded(surface);
    // The start fails, yet the end callback comes with flag 1, so a caller that waits for the end
    // is not left hanging.
    EXPECT_FALSE(anim->Animation(&nothingAdded, 0));
    EXPECT_EQ(nothingAdded.ends, std::vector<int>{1}) << "a run that cannot start ends at once";

    struct Bad {
        const char* what;
        AnimationParam param;
    };
    // Each copy starts from the valid parameters and spoils one field; a stride of 10, for
    // instance, is less than the 16 x 4 = 64 bytes of a row.
    AnimationParam noBits = p, badStride = p, badEffect = p, huge = p;
    noBits.bits = nullptr;
    badStride.stride = 10;
    badEffect.effect = 3;
    huge.width = 100000;
    for (const Bad& b : {Bad{"no pixels", noBits}, Bad{"short rows", badStride}, Bad{"unknown effect", badEffect},
                         Bad{"too large", huge}})
        EXPECT_FALSE(anim->AppendAnimation(&b.param)) << b.what;
    manager->ReleaseAnimation(&anim);
}

TEST_F(AnimLayoutTest, RealLibraryPlaysTheShowEffectOnTheLayout)
{
    Open(Manager(PLENK_EFFECT_LIBRARY));
    ASSERT_TRUE(wnd->layout->HasAnimation());
    ASSERT_TRUE(wnd->layout->StartEffect(kEffectShow, true));
    EXPECT_NE(PixelAt(60, 20), kLabel) << "the first frame is not yet the full picture";
    // 120 ms into a run of about 300 ms, the label's pixel is a blend and matches neither the
    // label nor the background.
    timers.Advance(120);
    EXPECT_TRUE(wnd->layout->IsRunning());
    const QRgb mid = PixelAt(60, 20);
    EXPECT_NE(mid, kLabel);
    EXPECT_NE(mid, kBack);
    // 420 ms in all, past the end: the layout has had its callback, freed the snapshot and paints
    // its children again.
    timers.Advance(300);
    EXPECT_FALSE(wnd->layout->IsRunning());
    EXPECT_EQ(AnimLayout::LiveSnapshots(), 0);
    EXPECT_EQ(PixelAt(60, 20), kLabel);
}

} // namespace
