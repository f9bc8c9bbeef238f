// The device page follows the link on the simulated mouse: the receiver box with its four lines
// when the mouse behind the receiver is off, the no-device box when nothing is plugged, no box
// while the window is hidden, and the image of each link.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "shell/ScratchProgramWindow.h"

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "device/BleComponent.h"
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

class ConnectionStateTest : public ScratchProgramWindow {
protected:
    void SetUp() override
    {
        ScratchProgramWindow::SetUp();
        if (IsSkipped())
            return;
        CreateBleBridge(); // as the program does before its window
    }
    void TearDown() override
    {
        CloseWindow();
        ReleaseBleBridge();
        // The simulated world as the other tests expect it: the cable mouse, switched on.
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        mouse.Unplug(Face::Receiver);
        mouse.SetOnline(true);
        if (!mouse.IsPlugged(Face::Cable))
            mouse.Plug(Face::Cable);
        ScratchProgramWindow::TearDown();
    }
    void Open(const std::wstring& skin) { ScratchProgramWindow::Open(skin); }
    CDuiString ConnectionImage()
    {
        CControlUI* c = wnd->GetPM().FindControl(L"connect_state");
        return c ? CDuiString(c->GetBkImage()) : CDuiString();
    }
    CDuiString BoxText(const wchar_t* name)
    {
        if (!wnd->m_MsgBox)
            return {};
        CControlUI* c = wnd->m_MsgBox->GetPM().FindControl(name);
        return c && c->IsVisible() ? CDuiString(c->GetText()) : CDuiString();
    }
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
    for (const wchar_t* skin : {L"res_black", L"res_white"}) {
        SCOPED_TRACE(plenk::ToUtf8(skin));
        mouse.SetOnline(true);
        if (!mouse.IsPlugged(Face::Cable))
            mouse.Plug(Face::Cable);
        mouse.Unplug(Face::Receiver);
        Open(skin);
        EXPECT_EQ(wnd->m_LinkType, 1);
        EXPECT_EQ(wnd->m_MsgBox, nullptr);
        EXPECT_EQ(ConnectionImage(), CDuiString(L"res/Home/UsbConnect.png"));

        // Only the receiver, with the mouse behind it off.
        mouse.SetOnline(false);
        mouse.Plug(Face::Receiver);
        mouse.Unplug(Face::Cable);
        ASSERT_TRUE(PumpUntil([&] { return wnd->m_LinkType == 2 && wnd->m_MsgBox != nullptr && wnd->m_MsgBox->kind == 2; }, 20s))
            << "link " << int(wnd->m_LinkType) << " box " << (wnd->m_MsgBox ? wnd->m_MsgBox->kind : -1) << " present "
            << wnd->m_DevicePresent << " online " << g_MouseOnline.load();
        const CDuiString lines = BoxText(L"MessageTextWirelessUnconnect");
        EXPECT_EQ(std::count(lines.str().begin(), lines.str().end(), L'\n'), 3) << plenk::ToUtf8(lines.str());
        EXPECT_GT(lines.GetLength(), 20) << "the four lines carry their texts";
        EXPECT_FALSE(BoxText(L"MessageTitle").IsEmpty());
        EXPECT_EQ(ConnectionImage(), CDuiString(L"res/Home/2.4GNoConnect.png"));
        Pump(100ms);
        Save(wnd->m_MsgBox->GetWidget()->grab().toImage(), "receiver_box_" + plenk::ToUtf8(skin) + ".png");

        // Nothing plugged: the no-device box replaces it.
        mouse.Unplug(Face::Receiver);
        ASSERT_TRUE(PumpUntil([&] { return wnd->m_MsgBox != nullptr && wnd->m_MsgBox->kind == 1; }, 20s));
        EXPECT_EQ(wnd->m_LinkType, 1);
        EXPECT_FALSE(BoxText(L"MessageTextNoDevice").IsEmpty());
        EXPECT_EQ(ConnectionImage(), CDuiString(L"res/Home/UsbConnect.png"));
        EXPECT_FALSE(wnd->GetPM().FindControl(L"in_charge")->IsVisible());
        Save(wnd->GetWidget()->grab().toImage(), "no_device_" + plenk::ToUtf8(skin) + ".png");

        // Hidden in the tray: the box goes and no other comes.
        wnd->m_Hidden = 1;
        wnd->UpdateDevicePage(0);
        Pump(50ms);
        EXPECT_EQ(wnd->m_MsgBox, nullptr);
        EXPECT_FALSE(::IsWindow(::FindWindowW(L"MsgWnd", nullptr)));
        wnd->m_Hidden = 0;

        // The cable again: no box, the cable image.
        mouse.SetOnline(true);
        mouse.Plug(Face::Cable);
        ASSERT_TRUE(PumpUntil([&] { return wnd->m_DevicePresent != 0 && wnd->m_LinkType == 1; }, 20s));
        Pump(200ms);
        EXPECT_EQ(wnd->m_MsgBox, nullptr);
        EXPECT_EQ(ConnectionImage(), CDuiString(L"res/Home/UsbConnect.png"));
        ::DestroyWindow(hwnd);
        wnd = nullptr;
        Pump(100ms);
    }
}

} // namespace
