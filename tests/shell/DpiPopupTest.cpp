// The DPI button pressed on the simulated mouse, on the program started as main() starts it: with
// [Set] DpiPopEn 1 the popup shows the new level and its DPI value, with 0 nothing shows; a skin
// change while the popup slides in replaces it with one in the new skin.
#include "shell/ProgramStartWindow.h"

#include "common/DuiStringPrinter.h"

#include <chrono>
#include <string>

#include "device/CustomMessages.h"
#include "shell/PopPush.h"
#include "uiext/AnimLayout.h"
#include "uiext/UiEffectManager.h"

using namespace std::chrono_literals;

namespace {

using plenktest::ProgramStartWindow;
using plenktest::PumpUntil;

class DpiPopupTest : public ProgramStartWindow {
protected:
    void SetUp() override
    {
        ProgramStartWindow::SetUp();
        // The program loads the effect library from its own folder when it first needs it; an
        // earlier program of this process must not have chosen it already.
        IUiEffectManagerImpl::ReplaceInstance(nullptr);
    }
    void TearDown() override
    {
        ProgramStartWindow::TearDown();
        IUiEffectManagerImpl::ReplaceInstance(nullptr);
    }
    // Starts the program with [Set] DpiPopEn as the user left it, and waits until it follows the
    // mouse's buttons and is done with the pages.
    void StartWithPopup(int enabled)
    {
        SetIniLine(folder / "res" / "Set.ini", "DpiPopEn=", "DpiPopEn=" + std::to_string(enabled));
        Start();
        ASSERT_NE(wnd->DpiPopup(), nullptr) << "start-up creates the DPI popup";
        wnd->SetMessageTap([this](UINT msg, WPARAM, LPARAM) {
            if (msg == WM_DeviceDpiLevel)
                ++levelMessages;
        });
        ASSERT_TRUE(PumpUntil([&] { return wnd->IsReaderRunning(0); }, 20s)) << "a reader follows the cable mouse";
        // The level the mouse reports is read against the profile the pages show, and its DPI
        // text against the mouse's sensor: start-up has its status answer, has taken the mouse's
        // active profile and is done with the pages.
        ASSERT_TRUE(PumpUntil(
            [&] {
                const MouseConfigRecord& r = wnd->MousePages().record;
                return !wnd->StatusQueryUnderWay() && wnd->MousePages().sensorTypeReported
                    && !wnd->MousePages().busy.IsBusy() && !r.dpiProfiles[r.curporfile & 3].levels.empty()
                    && r.curporfile == plenk::sim::DefaultWorld().mouse->State().activeProfile;
            },
            20s))
            << "start-up is done with the pages";
    }
    // The DPI switch pressed and released: the mouse reports its level as it leaves the button.
    void PressDpiButton()
    {
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        mouse.Press(7);
        mouse.Release(7);
    }
    CDuiString PopupText(const wchar_t* name)
    {
        CControlUI* c = wnd->DpiPopup()->GetPM().FindControl(name);
        return c ? c->GetText() : CDuiString(L"<missing>");
    }

    int levelMessages = 0;
};

TEST_F(DpiPopupTest, DpiButtonShowsThePopupOnlyWhenItIsSwitchedOn)
{
    for (int enabled : {0, 1}) {
        SCOPED_TRACE(enabled);
        ASSERT_NO_FATAL_FAILURE(StartWithPopup(enabled));
        levelMessages = 0;
        PressDpiButton();
        const auto& mouse = *plenk::sim::DefaultWorld().mouse;
        const int level = mouse.State().DpiLevel(mouse.State().activeProfile);
        ASSERT_GE(level, 1);
        CPopPush* popup = wnd->DpiPopup();
        if (enabled) {
            ASSERT_TRUE(PumpUntil([&] { return popup->m_Shown; }, 20s));
            EXPECT_EQ(PopupText(L"dpilevel"), CDuiString::Formatted(L"%d", level));
            const MouseConfigRecord& r = wnd->MousePages().record;
            const auto& levels = r.dpiProfiles[r.curporfile & 3].levels;
            ASSERT_LT(static_cast<size_t>(level - 1), levels.size());
            const int gear = levels[static_cast<size_t>(level - 1)].gear;
            // The gear's DPI text; "Null" while the mouse's sensor (and with it its gears) is
            // not known yet.
            const auto text = r.feature.gearText.find(gear == 0 ? 1 : gear);
            const bool known = gear <= r.feature.dpiGearCount && text != r.feature.gearText.end();
            EXPECT_EQ(PopupText(L"dpivalue"), known ? text->second : CDuiString(L"Null"));
            EXPECT_FALSE(PopupText(L"dev_name").IsEmpty()) << "the device's name";
            EXPECT_TRUE(::IsWindowVisible(popup->GetHWND()));
        } else {
            // The window has had the mouse's level message and has handled it: a popup for it
            // would be up by now.
            ASSERT_TRUE(PumpUntil([&] { return levelMessages > 0; }, 20s)) << "the window hears of the DPI level";
            ASSERT_TRUE(plenktest::PumpPosted());
            EXPECT_FALSE(popup->m_Shown);
            EXPECT_FALSE(::IsWindowVisible(popup->GetHWND()));
        }
        Stop();
    }
}

TEST_F(DpiPopupTest, SkinChangeReplacesThePopupEvenMidEffect)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPopup(1));
    CPopPush* old = wnd->DpiPopup();
    const HWND oldHwnd = old->GetHWND();
    PressDpiButton();
    ASSERT_TRUE(PumpUntil([&] { return old->m_Placed; }, 20s));
    ASSERT_NE(old->m_AnimLayout, nullptr);
    ASSERT_TRUE(old->m_AnimLayout->IsRunning()) << "the show effect runs";

    Click(L"ChangeSkin");
    EXPECT_FALSE(::IsWindow(oldHwnd)) << "the old popup's window is closed";
    EXPECT_EQ(AnimLayout::LiveSnapshots(), 0) << "and its snapshot freed";
    ASSERT_NE(wnd->DpiPopup(), nullptr);
    CControlUI* root = wnd->DpiPopup()->GetPM().FindControl(L"pop_root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetBkColor(), 0xFFFFFFFFu) << "the new popup wears the new skin";
}

} // namespace
