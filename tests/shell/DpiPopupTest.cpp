// The DPI button pressed on the simulated mouse, through the program's window offscreen: with
// [Set] DpiPopEn 1 the popup shows the new level and its DPI value, with 0 nothing shows.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "shell/ScratchProgramWindow.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/hid/HidBackend.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"
#include "shell/PlenkMainWnd.h"
#include "shell/PopPush.h"
#include "shell/Preferences.h"
#include "sim/SimWorld.h"
#include "uiext/AnimLayout.h"
#include "uiext/UiEffectManager.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace plenktest;

class DpiPopupTest : public ScratchProgramWindow {
protected:
    void SetUp() override
    {
        ScratchProgramWindow::SetUp();
        if (IsSkipped())
            return;
        IUiEffectManagerImpl::ReplaceInstance(
            std::make_shared<IUiEffectManagerImpl>(plenk::FromUtf8(PLENK_EFFECT_LIBRARY)));
        // The preferences file the program reads: the program copy's own, gone with the copy.
        setIni = fs::path(plenk::NativePath(SetIniPath(CPaintManagerUI::GetInstancePath()).GetData()));
    }
    void TearDown() override
    {
        ScratchProgramWindow::TearDown();
        IUiEffectManagerImpl::ReplaceInstance(nullptr);
    }
    void Open()
    {
        ScratchProgramWindow::Open(L"res_black");
        ASSERT_NE(wnd->m_DpiPopup, nullptr) << "start-up creates the DPI popup";
        ASSERT_TRUE(PumpUntil([&] { return wnd->IsReaderRunning(0); }, 20s)) << "a reader follows the cable mouse";
        // The level the mouse reports is read against the profile the pages show, and its DPI
        // text against the mouse's sensor: start-up has its status answer, has taken the mouse's
        // active profile and is done with the pages.
        ASSERT_TRUE(PumpUntil(
            [&] {
                const MouseConfigRecord& r = wnd->m_MousePages.record;
                return !wnd->StatusQueryUnderWay() && wnd->m_MousePages.sensorTypeReported
                    && !wnd->m_MousePages.busy.IsBusy() && !r.dpiProfiles[r.curporfile & 3].levels.empty()
                    && r.curporfile == plenk::sim::DefaultWorld().mouse->State().activeProfile;
            },
            20s))
            << "start-up is done with the pages";
    }
    CDuiString PopupText(const wchar_t* name)
    {
        CControlUI* c = wnd->m_DpiPopup->GetPM().FindControl(name);
        return c ? c->GetText() : CDuiString(L"<missing>");
    }

    fs::path setIni;
};

TEST_F(DpiPopupTest, DpiButtonShowsThePopupOnlyWhenItIsSwitchedOn)
{
    for (int enabled : {0, 1}) {
        ASSERT_TRUE(WriteSetInt(SetIniPath(CPaintManagerUI::GetInstancePath()), L"DpiPopEn", enabled));
        Open();
        auto& world = plenk::sim::DefaultWorld();
        world.mouse->Press(7);   // the DPI switch
        world.mouse->Release(7);
        const int level = world.mouse->State().DpiLevel(world.mouse->State().activeProfile);
        ASSERT_GE(level, 1);
        if (enabled) {
            ASSERT_TRUE(PumpUntil([&] { return wnd->m_DpiPopup->m_Shown; }, 20s));
            EXPECT_EQ(PopupText(L"dpilevel"), CDuiString::Formatted(L"%d", level));
            const MouseConfigRecord& r = wnd->m_MousePages.record;
            const auto& levels = r.dpiProfiles[r.curporfile & 3].levels;
            ASSERT_LT(static_cast<size_t>(level - 1), levels.size());
            const int gear = levels[static_cast<size_t>(level - 1)].gear;
            // The gear's DPI text; "Null" while the mouse's sensor (and with it its gears) is
            // not known yet.
            const auto text = r.feature.gearText.find(gear == 0 ? 1 : gear);
            const bool known = gear <= r.feature.dpiGearCount && text != r.feature.gearText.end();
            EXPECT_EQ(PopupText(L"dpivalue"), known ? text->second : CDuiString(L"Null"));
            EXPECT_FALSE(PopupText(L"dev_name").IsEmpty()) << "the device's name";
            EXPECT_TRUE(::IsWindowVisible(wnd->m_DpiPopup->GetHWND()));
        } else {
            Pump(1s);
            EXPECT_FALSE(wnd->m_DpiPopup->m_Shown);
            EXPECT_FALSE(::IsWindowVisible(wnd->m_DpiPopup->GetHWND()));
        }
        ::DestroyWindow(hwnd);
        wnd = nullptr;
        Pump(100ms);
        ConsumeQuit();
    }
}

TEST_F(DpiPopupTest, SkinChangeReplacesThePopupEvenMidEffect)
{
    Open();
    CPopPush* old = wnd->m_DpiPopup;
    const HWND oldHwnd = old->GetHWND();
    old->ShowDpiChange(DpiPopupInfo{1, L"800", L"Mouse", 1});
    ASSERT_TRUE(PumpUntil([&] { return old->m_Placed; }, 20s));
    ASSERT_NE(old->m_AnimLayout, nullptr);
    ASSERT_TRUE(old->m_AnimLayout->IsRunning()) << "the show effect runs";

    CPaintManagerUI::SetResourcePath((plenk::CurrentDirectory() + L"/res/res_white/").c_str());
    wnd->RecreateDpiPopup();
    EXPECT_FALSE(::IsWindow(oldHwnd)) << "the old popup's window is closed";
    EXPECT_EQ(AnimLayout::LiveSnapshots(), 0) << "and its snapshot freed";
    ASSERT_NE(wnd->m_DpiPopup, nullptr);
    CControlUI* root = wnd->m_DpiPopup->GetPM().FindControl(L"pop_root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetBkColor(), 0xFFFFFFFFu) << "the new popup wears the new skin";
}

} // namespace
