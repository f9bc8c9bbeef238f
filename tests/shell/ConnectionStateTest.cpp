// The device page follows the link on the simulated mouse: the receiver box with its four lines
// when the mouse behind the receiver is off, the no-device box when nothing is plugged, no box
// while the window is hidden, and the image of each link.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "shell/IdleProgramWindow.h"

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "device/CustomMessages.h"
#include "device/InputReportReader.h"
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
using plenk::sim::Face;

class ConnectionStateTest : public IdleProgramWindow {
protected:
    void SetUp() override
    {
        IdleProgramWindow::SetUp();
        if (IsSkipped())
            return;
        // The desktop has a tray: the window can hide there.
        afterWindowCreated = [this] { wnd->SetTrayHostForTest(1); };
    }
    void TearDown() override
    {
        Stop();
        // The simulated world as the other tests expect it: the cable mouse, switched on.
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        mouse.Unplug(Face::Receiver);
        mouse.SetOnline(true);
        IdleProgramWindow::TearDown();
    }
    CDuiString ConnectionImage()
    {
        CControlUI* c = Find(L"connect_state");
        return c ? CDuiString(c->GetBkImage()) : CDuiString();
    }
    CDuiString BoxText(const wchar_t* name)
    {
        if (!wnd->StatusBox())
            return {};
        CControlUI* c = wnd->StatusBox()->GetPM().FindControl(name);
        return c && c->IsVisible() ? CDuiString(c->GetText()) : CDuiString();
    }
    int BoxKind() { return wnd->StatusBox() ? wnd->StatusBox()->kind : -1; }
    void Save(QImage img, const std::string& name)
    {
        const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
        const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
        fs::create_directories(out);
        img.save(QString::fromStdString((out / name).string()));
    }
};

TEST_F(ConnectionStateTest, TheBoxesFollowTheLinkAndNoneShowsWhileHidden)
{
    auto& mouse = *plenk::sim::DefaultWorld().mouse;
    for (const char* skin : {"res_black", "res_white"}) {
        SCOPED_TRACE(skin);
        mouse.SetOnline(true);
        if (!mouse.IsPlugged(Face::Cable))
            mouse.Plug(Face::Cable);
        mouse.Unplug(Face::Receiver);
        StartShown(skin);
        EXPECT_EQ(wnd->LinkType(), 1);
        EXPECT_EQ(wnd->StatusBox(), nullptr);
        EXPECT_EQ(ConnectionImage(), CDuiString(L"res/Home/UsbConnect.png"));

        // Only the receiver, with the mouse behind it off.
        mouse.SetOnline(false);
        mouse.Plug(Face::Receiver);
        mouse.Unplug(Face::Cable);
        ASSERT_TRUE(PumpUntil([&] { return wnd->LinkType() == 2 && BoxKind() == 2; }, 20s))
            << "link " << int(wnd->LinkType()) << " box " << BoxKind() << " present " << wnd->DevicePresent()
            << " online " << g_MouseOnline.load();
        const CDuiString lines = BoxText(L"MessageTextWirelessUnconnect");
        EXPECT_EQ(std::count(lines.str().begin(), lines.str().end(), L'\n'), 3) << plenk::ToUtf8(lines.str());
        EXPECT_GT(lines.GetLength(), 20) << "the four lines carry their texts";
        EXPECT_FALSE(BoxText(L"MessageTitle").IsEmpty());
        EXPECT_EQ(ConnectionImage(), CDuiString(L"res/Home/2.4GNoConnect.png"));
        ASSERT_TRUE(PumpPosted());
        Save(wnd->StatusBox()->GetWidget()->grab().toImage(), std::string("receiver_box_") + skin + ".png");

        // Nothing plugged: the no-device box replaces it.
        mouse.Unplug(Face::Receiver);
        ASSERT_TRUE(PumpUntil([&] { return BoxKind() == 1; }, 20s));
        EXPECT_EQ(wnd->LinkType(), 1);
        EXPECT_FALSE(BoxText(L"MessageTextNoDevice").IsEmpty());
        EXPECT_EQ(ConnectionImage(), CDuiString(L"res/Home/UsbConnect.png"));
        EXPECT_FALSE(Find(L"in_charge")->IsVisible());
        Save(wnd->GetWidget()->grab().toImage(), std::string("no_device_") + skin + ".png");

        // The box's close button hides the window in the tray: the box goes, and no other comes
        // when the receiver is plugged in meanwhile.
        const HWND box = wnd->StatusBox()->GetHWND();
        ClickIn(box, L"closebtn");
        ASSERT_TRUE(PumpUntil([&] { return wnd->HiddenInTray() && !::IsWindow(box); }, 20s));
        EXPECT_FALSE(::IsWindowVisible(hwnd));
        mouse.Plug(Face::Receiver);
        // The device page has taken the receiver (its image) and the status query has told
        // that the mouse behind it is off: where a box would have come, it has.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return wnd->LinkType() == 2 && ConnectionImage() == CDuiString(L"res/Home/2.4GNoConnect.png")
                    && !wnd->StatusQueryUnderWay();
            },
            20s))
            << "the receiver is seen";
        ASSERT_TRUE(PumpPosted());
        EXPECT_EQ(wnd->StatusBox(), nullptr);
        EXPECT_FALSE(::IsWindow(::FindWindowW(L"MsgWnd", nullptr)));

        // The tray menu's "show" brings the window back with the box the link calls for.
        ::PostMessageW(hwnd, WM_TrayIcon, 107, WM_RBUTTONUP); // a right click on the tray icon
        ClickMenuItem(L"show");
        ASSERT_TRUE(PumpUntil([&] { return !wnd->HiddenInTray() && BoxKind() == 2; }, 20s)) << "box " << BoxKind();
        EXPECT_TRUE(::IsWindowVisible(hwnd));

        // The cable again: no box, the cable image.
        mouse.SetOnline(true);
        mouse.Plug(Face::Cable);
        mouse.Unplug(Face::Receiver);
        ASSERT_TRUE(
            PumpUntil([&] { return wnd->DevicePresent() != 0 && wnd->LinkType() == 1 && !wnd->StatusBox(); }, 20s));
        EXPECT_EQ(ConnectionImage(), CDuiString(L"res/Home/UsbConnect.png"));
        EXPECT_TRUE(PumpUntil([] { return !::IsWindow(::FindWindowW(L"MsgWnd", nullptr)); }, 20s)) << "the box is gone";
    }
}

} // namespace
