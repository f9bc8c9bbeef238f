#pragma once
// The program's main window on the simulated mouse, in a program folder of its own (a copy of
// the built resource tree), so that what the window writes (Set.ini, ResPath, the model's
// configuration) never reaches the build tree.
#include <gtest/gtest.h>

#include "common/EventLoopSupport.h"
#include "common/ProgramCopy.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "device/DeviceTransport.h"
#include "device/InputReportReader.h"
#include "platform/hid/HidBackend.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"
#include "shell/PlenkMainWnd.h"
#include "sim/SimWorld.h"

class ScratchProgramWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        const fs::path bin = fs::path(PLENK_BINARY_DIR) / "bin";
        if (!fs::exists(bin / "res" / "res_black" / "MainWnd.xml"))
            GTEST_SKIP() << "the resource tree is not beside the program";
        oldDir = plenk::CurrentDirectory();
        folder = plenktest::EnterResourceCopy("window");
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        std::wcsncpy(g_MainWndClassName, L"PlenkScratchWindow", 259);
        plenk::hid::SetBackend(plenk::sim::DefaultWorld().backend);
        // The link state a fresh program starts with, whatever an earlier window left.
        g_MouseOnline = 0;
        g_BleLinked = 0;
    }
    void TearDown() override
    {
        CloseWindow();
        if (!oldDir.empty())
            plenk::SetCurrentDirectory(oldDir);
        plenk::hid::SetBackend(nullptr);
        plenktest::LeaveResourceCopy(folder);
    }
    void Open(const std::wstring& skin, int trayHost = -1)
    {
        g_ResourcePath = L"./res/" + skin;
        CPaintManagerUI::SetResourcePath((plenk::CurrentDirectory() + L"/res/" + skin + L"/").c_str());
        wnd = new CPlenkMainWnd();
        BeforeCreate();
        if (trayHost >= 0)
            wnd->SetTrayHostForTest(trayHost);
        hwnd = wnd->Create(nullptr, g_MainWndClassName,
                           WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 990, 690);
        ASSERT_NE(hwnd, nullptr);
        std::string defects;
        for (const CDuiString& d : wnd->SkinDefects())
            defects += plenk::ToUtf8(d.str()) + " ";
        ASSERT_TRUE(wnd->SkinDefects().empty()) << defects;
        // A loaded machine may take a moment to read the macro library; start-up goes on after.
        ASSERT_TRUE(plenktest::PumpUntil([&] { return wnd->StartupHasLibrary(); }, std::chrono::seconds(20)));
        // The start-up status query reads off the UI thread; its answer starts the synchronisation.
        ASSERT_TRUE(plenktest::PumpUntil([&] { return !wnd->StatusQueryUnderWay(); }, std::chrono::seconds(20)));
        // What the answer posted (the device page, the synchronisation's start) is handled.
        ASSERT_TRUE(plenktest::PumpPosted());
    }
    // Called between the window object's construction and its creation.
    virtual void BeforeCreate() {}
    void CloseWindow()
    {
        if (wnd && ::IsWindow(hwnd))
            ::DestroyWindow(hwnd);
        wnd = nullptr;
        // What the window's end posted is handled before the next window comes.
        plenktest::PumpPosted();
        plenktest::ConsumeQuit();
    }

    std::filesystem::path folder;
    std::wstring oldDir;
    CPlenkMainWnd* wnd = nullptr;
    HWND hwnd = nullptr;
};
