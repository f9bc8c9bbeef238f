// The main window on the simulated mouse: both skins render, a button pressed on the mouse
// reaches the window as its device-event message, the settings window opens over it, and the
// window lets its status box go.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "shell/IdleProgramWindow.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <thread>

#include "device/CustomMessages.h"
#include "platform/hid/HidBackend.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"
#include "shell/MsgWnd.h"
#include "shell/PlenkMainWnd.h"
#include "sim/SimWorld.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace plenktest;

struct Seen {
    UINT msg;
    WPARAM w;
    LPARAM l;
};

class MainWindowTest : public IdleProgramWindow {
protected:
    void SetUp() override
    {
        IdleProgramWindow::SetUp();
        if (IsSkipped())
            return;
        // Every message the window's hub receives is seen, before its handling.
        afterWindowCreated = [this] {
            wnd->SetMessageTap([this](UINT m, WPARAM w, LPARAM l) {
                std::lock_guard lock(seenLock);
                seen.push_back({m, w, l});
            });
        };
    }
    std::vector<Seen> Seen_(UINT msg)
    {
        std::lock_guard lock(seenLock);
        std::vector<Seen> out;
        for (const auto& s : seen)
            if (s.msg == msg)
                out.push_back(s);
        return out;
    }
    void ClearSeen()
    {
        std::lock_guard lock(seenLock);
        seen.clear();
    }

    std::mutex seenLock;
    std::vector<Seen> seen;
};

TEST_F(MainWindowTest, BothSkinsRenderCompletely)
{
    const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
    const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
    fs::create_directories(out);
    struct Skin {
        const char* folder;
        QRgb titleBar;
    };
    for (const Skin skin : {Skin{"res_black", qRgb(0x0E, 0x10, 0x14)}, Skin{"res_white", qRgb(0xFF, 0xFF, 0xFF)}}) {
        StartIdle(skin.folder);
        for (const wchar_t* name : CPlenkMainWnd::RequiredControls())
            EXPECT_NE(Find(name), nullptr);
        QImage img = wnd->GetWidget()->grab().toImage();
        ASSERT_EQ(img.width(), 990);
        ASSERT_EQ(img.height(), 690);
        const fs::path file = out / (std::string("mainwnd_") + skin.folder + ".png");
        EXPECT_TRUE(img.save(QString::fromStdString(file.string())));
        EXPECT_EQ(img.pixel(300, 4) & 0xFFFFFF, skin.titleBar & 0xFFFFFF) << skin.folder;
    }
}

TEST_F(MainWindowTest, DpiButtonOnTheMouseBecomesOneDpiLevelMessage)
{
    auto& world = plenk::sim::DefaultWorld();
    StartIdle("res_black");
    ASSERT_TRUE(PumpUntil([&] { return wnd->IsReaderRunning(0); }, 20s)) << "a reader follows the cable mouse";
    ClearSeen();

    // UI button 7 carries the DPI switch (function 6); K8_MAP = 8 puts it on device bit 7.
    const auto press = [&] {
        world.mouse->Press(7);
        world.mouse->Release(7);
        return world.mouse->State().DpiLevel(world.mouse->State().activeProfile);
    };
    const int level = press();
    ASSERT_GE(level, 1);
    ASSERT_TRUE(PumpUntil([&] { return !Seen_(WM_DeviceDpiLevel).empty(); }, 20s));
    // A second press comes after whatever the first could still bring: its message is the second.
    const int next = press();
    ASSERT_TRUE(PumpUntil([&] { return Seen_(WM_DeviceDpiLevel).size() >= 2; }, 20s));
    ASSERT_TRUE(PumpPosted());
    const auto msgs = Seen_(WM_DeviceDpiLevel);
    ASSERT_EQ(msgs.size(), 2u) << "one message per press";
    EXPECT_EQ(msgs[0].w, static_cast<WPARAM>(7 * 256 + level));
    EXPECT_EQ(msgs[0].l, 0);
    EXPECT_EQ(msgs[1].w, static_cast<WPARAM>(7 * 256 + next));
}

TEST_F(MainWindowTest, BurstOfPressesArrivesInOrderAndUnplugEndsTheReader)
{
    auto& world = plenk::sim::DefaultWorld();
    StartIdle("res_black");
    ASSERT_TRUE(PumpUntil([&] { return wnd->IsReaderRunning(0); }, 20s));
    ClearSeen();
    std::vector<WPARAM> expected;
    for (int i = 0; i < 40; ++i) {
        // The mouse moves through its enabled levels (1 to 6, counted from 1) as it would.
        const int level = 1 + i % 6;
        world.mouse->Mutate([level](plenk::sim::MouseState& s) { s.Active().dpi[1] = static_cast<uint8_t>(level); });
        world.mouse->Press(7);
        world.mouse->Release(7);
        expected.push_back(static_cast<WPARAM>(7 * 256 + level));
    }
    ASSERT_TRUE(PumpUntil([&] { return Seen_(WM_DeviceDpiLevel).size() >= expected.size(); }, 20s));
    const auto msgs = Seen_(WM_DeviceDpiLevel);
    ASSERT_EQ(msgs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(msgs[i].w, expected[i]) << i;

    world.mouse->Unplug(plenk::sim::Face::Cable);
    EXPECT_TRUE(PumpUntil([&] { return !wnd->IsReaderRunning(0); }, 20s)) << "unplugging ends the reader";
    world.mouse->Plug(plenk::sim::Face::Cable);
    EXPECT_TRUE(PumpUntil([&] { return wnd->IsReaderRunning(0); }, 20s)) << "plugging in again starts one";
}

TEST_F(MainWindowTest, SettingsWindowOpensOverTheMainWindowAndGoesAway)
{
    StartIdle("res_black");
    CControlUI* overlay = Find(L"tranWnd_setting");
    ASSERT_NE(overlay, nullptr);
    bool sawOverlay = false;
    CDuiString chargeText;
    // The settings window runs modally inside the click: it is looked at and closed from its loop.
    const bool shown = WhileModal(
        L"setting", [&] { Click(L"btn_set"); },
        [&](WindowImplBase& setting) {
            sawOverlay = overlay->IsVisible();
            if (CControlUI* count = setting.GetPM().FindControl(L"ChargeCntLabel"))
                chargeText = count->GetText();
            ClickIn(setting.GetPM(), L"btn_close");
        });
    EXPECT_TRUE(shown) << "the settings window opens";
    EXPECT_TRUE(sawOverlay) << "the main window is dimmed while the settings window is open";
    EXPECT_FALSE(chargeText.IsEmpty());
    EXPECT_NE(chargeText, CDuiString(L"ChargeCntLabel"));
    ASSERT_TRUE(PumpPosted());
    EXPECT_FALSE(overlay->IsVisible());
    EXPECT_EQ(::FindWindowW(L"setting", nullptr), nullptr);
}

} // namespace

namespace {

// The no-device box comes and goes with the mouse; the window forgets the box whichever way it
// goes.
TEST_F(MainWindowTest, StatusBoxPointerIsClearedWhenTheBoxGoesAway)
{
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    StartIdle("res_black");
    ASSERT_EQ(wnd->StatusBox(), nullptr);
    mouse.Unplug(plenk::sim::Face::Cable);
    ASSERT_TRUE(PumpUntil([&] { return wnd->StatusBox() != nullptr; }, 20s)) << "the no-device box";

    // The box goes away by itself.
    HWND box = wnd->StatusBox()->GetHWND();
    ::DestroyWindow(box);
    EXPECT_TRUE(PumpUntil([&] { return wnd->StatusBox() == nullptr; }, 20s)) << "the window forgets it";

    // A double click on the tray icon looks for the mouse again and shows a new box, which the
    // window closes when the mouse comes.
    ::PostMessageW(hwnd, WM_TrayIcon, 107, WM_LBUTTONDBLCLK); // what the notification area delivers
    ASSERT_TRUE(PumpUntil([&] { return wnd->StatusBox() != nullptr; }, 20s)) << "the no-device box again";
    box = wnd->StatusBox()->GetHWND();
    mouse.Plug(plenk::sim::Face::Cable);
    ASSERT_TRUE(PumpUntil([&] { return wnd->DevicePresent() != 0 && wnd->StatusBox() == nullptr; }, 20s));
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(box) && !::FindWindowW(L"MsgWnd", nullptr); }, 20s))
        << "the box is gone, not hidden";
    ASSERT_TRUE(WaitPagesIdle()) << "the synchronisation after the plug ends";

    // A box still open when the program ends is not left writing to the window.
    mouse.Unplug(plenk::sim::Face::Cable);
    ASSERT_TRUE(PumpUntil([&] { return wnd->StatusBox() != nullptr; }, 20s));
    const HWND last = wnd->StatusBox()->GetHWND();
    ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd); }, 20s)) << "the program ends";
    if (::IsWindow(last))
        ::DestroyWindow(last);
    ASSERT_TRUE(PumpPosted());
}

} // namespace
