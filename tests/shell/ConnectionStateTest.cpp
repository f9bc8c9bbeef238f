// The device page follows the link on the simulated mouse: the receiver box with its four lines
// when the mouse behind the receiver is off, the no-device box when nothing is plugged, no box
// while the window is hidden, and the image of each link.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "common/ProgramCopy.h"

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

class ConnectionStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path bin = fs::path(PLENK_BINARY_DIR) / "bin";
        if (!fs::exists(bin / "res" / "res_black" / "MainWnd.xml"))
            GTEST_SKIP() << "the resource tree is not beside the program";
        oldDir = plenk::CurrentDirectory();
        programCopy = plenktest::EnterResourceCopy("connstate-prog");
        config = fs::temp_directory_path() / ("plenk-connection-" + std::to_string(::getpid()));
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        std::wcsncpy(g_MainWndClassName, L"PlenkConnectionTest", 259);
        plenk::hid::SetBackend(plenk::sim::DefaultWorld().backend);
        CreateBleBridge(); // as the program does before its window
    }
    void TearDown() override
    {
        if (wnd && ::IsWindow(hwnd))
            ::DestroyWindow(hwnd);
        Pump(50ms);
        ConsumeQuit();
        ReleaseBleBridge();
        // The simulated world as the other tests expect it: the cable mouse, switched on.
        auto& mouse = *plenk::sim::DefaultWorld().mouse;
        mouse.Unplug(Face::Receiver);
        mouse.SetOnline(true);
        if (!mouse.IsPlugged(Face::Cable))
            mouse.Plug(Face::Cable);
        if (!oldDir.empty())
            plenk::SetCurrentDirectory(oldDir);
        if (!programCopy.empty())
            fs::remove_all(programCopy);
        fs::remove_all(config);
        plenk::hid::SetBackend(nullptr);
    }
    void Open(const std::wstring& skin)
    {
        g_ResourcePath = L"./res/" + skin;
        CPaintManagerUI::SetResourcePath((plenk::CurrentDirectory() + L"/res/" + skin + L"/").c_str());
        wnd = new CPlenkMainWnd();
        hwnd = wnd->Create(nullptr, g_MainWndClassName,
                           WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 990, 690);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(wnd->SkinDefects().empty());
        Pump(300ms);
    }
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

    std::wstring oldDir;
    fs::path programCopy;
    fs::path config;
    CPlenkMainWnd* wnd = nullptr;
    HWND hwnd = nullptr;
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
        ASSERT_TRUE(PumpUntil([&] { return wnd->m_LinkType == 2 && wnd->m_MsgBox != nullptr && wnd->m_MsgBox->kind == 2; }, 8s))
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
        ASSERT_TRUE(PumpUntil([&] { return wnd->m_MsgBox != nullptr && wnd->m_MsgBox->kind == 1; }, 8s));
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
        ASSERT_TRUE(PumpUntil([&] { return wnd->m_DevicePresent != 0 && wnd->m_LinkType == 1; }, 8s));
        Pump(200ms);
        EXPECT_EQ(wnd->m_MsgBox, nullptr);
        EXPECT_EQ(ConnectionImage(), CDuiString(L"res/Home/UsbConnect.png"));
        ::DestroyWindow(hwnd);
        wnd = nullptr;
        Pump(100ms);
    }
}

} // namespace
