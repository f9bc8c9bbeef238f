// The main window on the simulated mouse: both skins render, and a button pressed on the mouse
// reaches the window as its device-event message.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "shell/ScratchProgramWindow.h"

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

class MainWindowTest : public ScratchProgramWindow {
protected:
    void BeforeCreate() override
    {
        wnd->SetMessageTap([this](UINT m, WPARAM w, LPARAM l) {
            std::lock_guard lock(seenLock);
            seen.push_back({m, w, l});
        });
    }
    void Open(const std::wstring& skin)
    {
        ScratchProgramWindow::Open(skin);
        wnd->CenterWindow();
        // The start-up synchronisation of the simulated mouse ends before the test acts.
        ASSERT_TRUE(PumpUntil([&] { return !wnd->m_MousePages.busy.IsBusy(); }, 20s));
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

    std::mutex seenLock;
    std::vector<Seen> seen;
};

TEST_F(MainWindowTest, BothSkinsRenderCompletely)
{
    const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
    const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
    fs::create_directories(out);
    struct Skin {
        const wchar_t* folder;
        QRgb titleBar;
    };
    for (const Skin skin : {Skin{L"res_black", qRgb(0x0E, 0x10, 0x14)}, Skin{L"res_white", qRgb(0xFF, 0xFF, 0xFF)}}) {
        Open(skin.folder);
        for (const wchar_t* name : CPlenkMainWnd::RequiredControls())
            EXPECT_NE(wnd->GetPM().FindControl(name), nullptr);
        QImage img = wnd->GetWidget()->grab().toImage();
        ASSERT_EQ(img.width(), 990);
        ASSERT_EQ(img.height(), 690);
        const fs::path file = out / ("mainwnd_" + plenk::ToUtf8(skin.folder) + ".png");
        EXPECT_TRUE(img.save(QString::fromStdString(file.string())));
        EXPECT_EQ(img.pixel(300, 4) & 0xFFFFFF, skin.titleBar & 0xFFFFFF) << plenk::ToUtf8(skin.folder);
        ::DestroyWindow(hwnd);
        wnd = nullptr;
        Pump(100ms);
        ConsumeQuit();
    }
}

TEST_F(MainWindowTest, DpiButtonOnTheMouseBecomesOneDpiLevelMessage)
{
    auto& world = plenk::sim::DefaultWorld();
    Open(L"res_black");
    ASSERT_TRUE(PumpUntil([&] { return wnd->IsReaderRunning(0); }, 20s)) << "a reader follows the cable mouse";
    seen.clear();

    // UI button 7 carries the DPI switch (function 6); K8_MAP = 8 puts it on device bit 7.
    world.mouse->Press(7);
    world.mouse->Release(7);
    const int level = world.mouse->State().DpiLevel(world.mouse->State().activeProfile);
    ASSERT_GE(level, 1);
    ASSERT_TRUE(PumpUntil([&] { return !Seen_(WM_DeviceDpiLevel).empty(); }, 20s));
    Pump(200ms);
    const auto msgs = Seen_(WM_DeviceDpiLevel);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].w, static_cast<WPARAM>(7 * 256 + level));
    EXPECT_EQ(msgs[0].l, 0);
}

TEST_F(MainWindowTest, BurstOfPressesArrivesInOrderAndUnplugEndsTheReader)
{
    auto& world = plenk::sim::DefaultWorld();
    Open(L"res_black");
    ASSERT_TRUE(PumpUntil([&] { return wnd->IsReaderRunning(0); }, 20s));
    seen.clear();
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

} // namespace

namespace {

TEST_F(MainWindowTest, StatusBoxPointerIsClearedWhenTheBoxGoesAway)
{
    Open(L"res_black");
    for (int round = 0; round < 2; ++round) {
        auto* box = new CMsgWnd();
        box->layout = 2;
        box->kind = 1;
        box->Create(hwnd, L"msgwnd", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
        wnd->KeepStatusBox(box);
        ASSERT_EQ(wnd->m_MsgBox, box);
        if (round == 0)
            ::DestroyWindow(box->GetHWND());   // the box goes away by itself
        else
            wnd->CloseStatusBox();
        Pump(100ms);
        EXPECT_EQ(wnd->m_MsgBox, nullptr) << round;
        EXPECT_EQ(::FindWindowW(L"MsgWnd", nullptr), nullptr);
    }
    // A box still open when the main window goes is not left writing to it.
    auto* last = new CMsgWnd();
    last->Create(hwnd, L"msgwnd", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
    wnd->KeepStatusBox(last);
    const HWND lastHwnd = last->GetHWND();
    ::DestroyWindow(hwnd);
    wnd = nullptr;
    Pump(50ms);
    ConsumeQuit();
    if (::IsWindow(lastHwnd))
        ::DestroyWindow(lastHwnd);
    Pump(50ms);
}

TEST_F(MainWindowTest, SettingsWindowOpensOverTheMainWindowAndGoesAway)
{
    Open(L"res_black");
    CControlUI* overlay = wnd->GetPM().FindControl(L"tranWnd_setting");
    ASSERT_NE(overlay, nullptr);
    bool sawWindow = false;
    bool sawOverlay = false;
    CDuiString chargeText;
    std::atomic<bool> closerDone{false};
    // The settings window runs modally inside the click: it is looked at and closed from its loop.
    std::thread closer([&] {
        std::this_thread::sleep_for(400ms);
        plenk::RunOnUiThread([&] {
            const HWND setting = ::FindWindowW(L"setting", nullptr);
            sawWindow = setting != nullptr;
            sawOverlay = overlay->IsVisible();
            if (auto* w = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(setting))) {
                if (CControlUI* count = w->GetPM().FindControl(L"ChargeCntLabel"))
                    chargeText = count->GetText();
                w->GetPM().SendNotify(w->GetPM().FindControl(L"btn_close"), L"click");
            }
        }, true);
        std::this_thread::sleep_for(1s);
        plenk::RunOnUiThread([] {
            if (HWND left = ::FindWindowW(L"setting", nullptr))
                ::DestroyWindow(left);
        }, true);
        closerDone = true;
    });
    wnd->GetPM().SendNotify(wnd->GetPM().FindControl(L"btn_set"), L"click");
    PumpUntil([&] { return closerDone.load(); }, 30s);
    closer.join();
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(sawOverlay) << "the main window is dimmed while the settings window is open";
    EXPECT_FALSE(chargeText.IsEmpty());
    EXPECT_NE(chargeText, CDuiString(L"ChargeCntLabel"));
    EXPECT_FALSE(overlay->IsVisible());
    EXPECT_EQ(::FindWindowW(L"setting", nullptr), nullptr);
}

} // namespace
