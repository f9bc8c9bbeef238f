// The DPI change popup on a fake clock: one show effect for changes close together, the 2-second
// hide and what holds it back, "btn_close", other timer ids, its place at the work area's corner,
// that it never takes the focus, and its picture in both skins (mid-effect and at rest).
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/win/Paths.h"
#include "platform/win/Utf.h"
#include "shell/PopPush.h"
#include "uiext/AnimLayout.h"
#include "uiext/UiEffectManager.h"
#include "uiext/UiTimers.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace plenktest;

// Fixture that drives one popup on a clock the tests move by hand. SetUp points the paint manager
// at the built resource tree and installs an effect manager. A test then creates the window with
// OpenPopup, shows it with FirstShow, moves time with timers.Advance and reads back the control
// texts and the window state. A non-null popup means there is still a window or an object for
// ClosePopup to release.
class PopPushTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin = fs::path(PLENK_BINARY_DIR) / "bin";
        // One layout file stands for the whole tree. TearDown runs after a skip too, with popup
        // still null.
        if (!fs::exists(bin / "res" / "res_black" / "poppush.xml"))
            GTEST_SKIP() << "the resource tree is not beside the program";
        IUiEffectManagerImpl::ReplaceInstance(
            std::make_shared<IUiEffectManagerImpl>(plenk::FromUtf8(PLENK_EFFECT_LIBRARY)));
        UseSkin(L"res_black");
    }
    void TearDown() override
    {
        // The popup goes first, while the effect manager and the fake timers are still in place
        // for whatever its destruction does.
        ClosePopup();
        IUiEffectManagerImpl::ReplaceInstance(nullptr);
    }
    void UseSkin(const std::wstring& skin)
    {
        // The path ends in a slash: bin folder /b/bin and skin res_black give
        // /b/bin/res/res_black/.
        CPaintManagerUI::SetResourcePath((plenk::FromUtf8(bin.string()) + L"/res/" + skin + L"/").c_str());
    }
    void OpenPopup()
    {
        popup = CPopPush::CreatePopup();
        ASSERT_NE(popup, nullptr);
        hwnd = popup->GetHWND();
    }
    void ClosePopup()
    {
        if (!popup)
            return;
        // The window may already be gone by the time this runs, so the handle is checked before it
        // is destroyed.
        if (::IsWindow(hwnd))
            ::DestroyWindow(hwnd);
        delete popup;
        // Null makes a second call harmless: the picture test closes the popup on each turn and
        // TearDown calls this again.
        popup = nullptr;
    }
    // The first show places the window when it is initialised ("windowinit" is posted).
    void FirstShow(const DpiPopupInfo& info)
    {
        popup->ShowDpiChange(info);
        // Real events are pumped here but the fake clock is not advanced, so a test's own Advance
        // calls account for the time it checks.
        ASSERT_TRUE(PumpUntil([&] { return popup->m_Placed; }, 20s));
    }
    CDuiString Text(const wchar_t* name)
    {
        CControlUI* c = popup->GetPM().FindControl(name);
        // A missing control gives a text that no expectation matches, so the test fails with a
        // readable message instead of dereferencing null.
        return c ? c->GetText() : CDuiString(L"<missing>");
    }
    bool OnScreen() { return popup->m_Shown && ::IsWindowVisible(hwnd); }
    AnimLayout* Layout() { return popup->m_AnimLayout; }
    // Where the popup should sit: flush with the right and bottom edges of the work area. With a
    // work area ending at 1920,1040 and a size of 300 by 120 this is 1620,920,1920,1040.
    RECT Corner()
    {
        RECT wa{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0);
        // The size comes from the layout, not from the window, because a hidden popup has size 0.
        const SIZE size = popup->GetPM().GetInitSize();
        return RECT{wa.right - size.cx, wa.bottom - size.cy, wa.right, wa.bottom};
    }

    fs::path bin;
    // Order matters for these three: the timers refer to the clock and useTimers to the timers.
    // Members are built from top to bottom and destroyed in reverse.
    plenk::FakeClock clock;
    plenk::ManualUiTimers timers{clock};
    plenk::ScopedUiTimers useTimers{timers};
    CPopPush* popup = nullptr;
    HWND hwnd = nullptr;
    // The two changes differ in level, value and slider position, so a control left over from the
    // first one is noticed after the second.
    const DpiPopupInfo first{2, L"1600", L"Plenk Mouse", 5};
    const DpiPopupInfo second{3, L"3200", L"Plenk Mouse", 9};
};

// RECT has no comparison of its own. The first corner check prints the four edges itself, since
// EXPECT_TRUE would only report false.
bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(PopPushTest, ChangesWithinTwoSecondsShareOneShowAndHideTwoSecondsAfterTheLast)
{
    OpenPopup();
    // The maximum, the caption and the profile text are not part of DpiPopupInfo, so they are set
    // on the popup before it shows.
    popup->SetSliderMax(12);
    popup->m_DpiText = L"Current DPI";
    popup->m_ModeText = L"Profile 1";
    FirstShow(first);
    EXPECT_TRUE(OnScreen());
    ASSERT_NE(Layout(), nullptr);
    EXPECT_TRUE(Layout()->IsRunning()) << "the show effect plays";
    EXPECT_EQ(Text(L"dpilevel"), CDuiString(L"2"));
    EXPECT_EQ(Text(L"dpivalue"), CDuiString(L"1600"));
    EXPECT_EQ(Text(L"dev_name"), CDuiString(L"Plenk Mouse"));
    EXPECT_EQ(Text(L"DPIText"), CDuiString(L"Current DPI"));
    EXPECT_EQ(Text(L"curmode"), CDuiString(L"Profile 1"));
    auto* slider = static_cast<CSliderUI*>(popup->GetPM().FindControl(L"slider_dpi")->GetInterface(L"Slider"));
    EXPECT_EQ(slider->GetValue(), 5);
    EXPECT_EQ(slider->GetMaxValue(), 12);

    // 1000 ms is past the effect but inside the first 2 seconds, so the second change meets a
    // popup that is still shown.
    timers.Advance(1000);
    EXPECT_FALSE(Layout()->IsRunning()) << "the effect took about 300 ms";
    popup->m_ModeText = L"Profile 2";
    popup->ShowDpiChange(second);
    EXPECT_FALSE(Layout()->IsRunning()) << "a change while shown plays no second effect";
    EXPECT_EQ(Text(L"dpilevel"), CDuiString(L"3"));
    EXPECT_EQ(Text(L"dpivalue"), CDuiString(L"3200"));
    EXPECT_EQ(Text(L"curmode"), CDuiString(L"Profile 2"));
    EXPECT_EQ(slider->GetValue(), 9);

    // The second change came at 1000 ms, so the hide is due at 3000. This step reaches 2999, well
    // past 2000, where the first change alone would have hidden it.
    timers.Advance(1999);
    EXPECT_TRUE(OnScreen()) << "2 s count from the last change";
    timers.Advance(1);
    EXPECT_FALSE(OnScreen());
    EXPECT_FALSE(timers.IsSet(hwnd, TIMER_PopPushHide));
}

TEST_F(PopPushTest, SitsInTheWorkAreasCornerEachTimeItShows)
{
    OpenPopup();
    FirstShow(first);
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    EXPECT_TRUE(r == Corner()) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    popup->Hide();
    ::GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, 0) << "a hidden popup is a window of size 0";
    EXPECT_FALSE(OnScreen());
    ASSERT_TRUE(PumpPosted()); // a close that hiding posted would be handled by now
    ASSERT_TRUE(::IsWindow(hwnd)) << "hiding never closes the window";

    // No pumping is needed this time: the window was initialised at the first show, so the result
    // can be checked as soon as the call returns.
    popup->ShowDpiChange(second);
    EXPECT_TRUE(OnScreen());
    EXPECT_TRUE(Layout()->IsRunning()) << "showing again plays the show effect";
    ::GetWindowRect(hwnd, &r);
    EXPECT_TRUE(r == Corner()) << "with the size saved at the first show";
}

TEST_F(PopPushTest, PointerOnThePopupKeepsItLeavingHidesItTwoSecondsLater)
{
    OpenPopup();
    FirstShow(first);
    timers.Advance(500);
    ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(120, 60));
    // Far longer than 2 seconds, so a hide still pending from the show would have fired by now.
    timers.Advance(10000);
    EXPECT_TRUE(OnScreen()) << "it stays while the pointer rests on it";
    ::SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
    // Leaving starts a full 2 seconds: the pointer leaves at 10500 ms, the popup still shows at
    // 12499 and is gone at 12500.
    timers.Advance(1999);
    EXPECT_TRUE(OnScreen());
    timers.Advance(1);
    EXPECT_FALSE(OnScreen());
}

TEST_F(PopPushTest, CloseButtonHidesAtOnceOtherTimersDoNot)
{
    OpenPopup();
    FirstShow(first);
    ::SendMessageW(hwnd, WM_TIMER, 7, 0);
    EXPECT_TRUE(OnScreen()) << "only timer 1 hides the popup";
    ::SendMessageW(hwnd, WM_TIMER, TIMER_PopPushHide, 0);
    EXPECT_FALSE(OnScreen());

    popup->ShowDpiChange(second);
    ASSERT_TRUE(OnScreen());
    // Lets the show effect end, so that the button's position is final when it is read, yet stays
    // under 2 seconds so that the timer cannot be what hides the popup.
    timers.Advance(400);
    CControlUI* close = popup->GetPM().FindControl(L"btn_close");
    ASSERT_NE(close, nullptr);
    const RECT pos = close->GetPos();
    // The middle of the button in client coordinates, x in the low word and y in the high word.
    const LPARAM at = MAKELPARAM((pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2);
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(PumpPosted());
    EXPECT_FALSE(OnScreen()) << "\"btn_close\" hides it at once";
    EXPECT_FALSE(timers.IsSet(hwnd, TIMER_PopPushHide));
}

// A window the user is typing in.
class TypingWindow : public WindowImplBase {
protected:
    LPCTSTR GetWindowClassName() const override { return L"TypingWnd"; }
    // The layout is given as XML text here, so this window needs no file from the skin folders.
    CDuiString GetSkinFile() override { return L"<Window size=\"200,100\"><VerticalLayout bkcolor=\"#FF808080\" /></Window>"; }
};

TEST_F(PopPushTest, ShowingNeverTakesTheFocus)
{
    TypingWindow typing;
    ASSERT_NE(typing.Create(nullptr, L"typing", WS_POPUP, 0, 0, 0, 200, 100), nullptr);
    typing.ShowWindow(true, true);
    // The typing window must really be active first, or the comparison at the end would prove
    // nothing.
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == typing.GetWidget(); }, 20s));
    OpenPopup();
    FirstShow(first);
    // Covers the other path too: a change while the popup already shows.
    popup->ShowDpiChange(second);
    // what the showing asked of the window system (an activation among it) is handled by now
    ASSERT_TRUE(PumpPosted());
    EXPECT_EQ(QApplication::activeWindow(), typing.GetWidget());
    EXPECT_FALSE(popup->GetWidget()->isActiveWindow());
    ::DestroyWindow(typing.GetHWND());
}

TEST_F(PopPushTest, PictureMidEffectAndAtRestInBothSkins)
{
    // The pictures go to this folder when the variable is set, otherwise to the system's temporary
    // folder.
    const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
    const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
    fs::create_directories(out);
    struct Skin {
        const wchar_t* folder;
        QRgb panel;
        QRgb accent;
    };
    for (const Skin skin : {Skin{L"res_black", qRgb(0x1E, 0x22, 0x2A), qRgb(0xFF, 0x7A, 0x1A)},
                            Skin{L"res_white", qRgb(0xFF, 0xFF, 0xFF), qRgb(0x1F, 0x6F, 0xFF)}}) {
        const std::string name = plenk::ToUtf8(skin.folder);
        UseSkin(skin.folder);
        OpenPopup();
        popup->SetSliderMax(12);
        popup->m_DpiText = L"Current DPI";
        popup->m_ModeText = L"Profile 1";
        FirstShow(DpiPopupInfo{2, L"1600", L"Plenk Mouse", 5});
        // 120 ms falls inside the effect of about 300 ms. The further 400 below make 520, after
        // the effect and before the hide at 2000.
        timers.Advance(120);
        ASSERT_TRUE(Layout()->IsRunning()) << name;
        const QImage mid = popup->GetPM().RenderToImage();
        EXPECT_TRUE(mid.save(QString::fromStdString((out / ("poppush_" + name + "_mid.png")).string())));
        timers.Advance(400);
        ASSERT_FALSE(Layout()->IsRunning()) << name;
        const QImage rest = popup->GetPM().RenderToImage();
        EXPECT_TRUE(rest.save(QString::fromStdString((out / ("poppush_" + name + "_rest.png")).string())));

        EXPECT_EQ(rest.size(), popup->GetWidget()->size()) << name;
        // The mask drops the alpha byte, so only red, green and blue count: qRgb(0x1E, 0x22, 0x2A)
        // is 0xFF1E222A and compares as 0x1E222A.
        EXPECT_EQ(rest.pixel(4, rest.height() / 2) & 0xFFFFFF, skin.panel & 0xFFFFFF) << name;
        EXPECT_EQ(rest.pixel(21, 58) & 0xFFFFFF, skin.accent & 0xFFFFFF) << name << ": the level badge";
        EXPECT_NE(mid, rest) << name << ": half-way the content is still sliding in";
        EXPECT_EQ(mid.pixel(4, mid.height() / 2) & 0xFFFFFF, skin.panel & 0xFFFFFF) << name << ": the panel stays";
        // Each skin gets a popup of its own. If an assertion leaves the loop early, TearDown
        // closes the one still open.
        ClosePopup();
    }
}

} // namespace
