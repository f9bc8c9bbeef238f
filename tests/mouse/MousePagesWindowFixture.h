#pragma once
// The main window with the example model's mouse pages, in a scratch copy of the model, for the
// mouse pages' window tests. Renders the window to PNG on request.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "common/ProgramCopy.h"

#include <QImage>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "device/CustomMessages.h"
#include "platform/hid/HidBackend.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"
#include "shell/PlenkMainWnd.h"
#include "sim/SimWorld.h"

namespace plenktest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MousePagesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path bin = fs::path(PLENK_BINARY_DIR) / "bin";
        if (!fs::exists(bin / "res" / "res_black" / "MainWnd.xml"))
            GTEST_SKIP() << "the resource tree is not beside the program";
        oldDir = plenk::CurrentDirectory();
        programCopy = plenktest::EnterResourceCopy("mousepages-prog");
        scratch = fs::temp_directory_path() / ("plenk-mousepages-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch / "model");
        fs::copy(fs::path(PLENK_SOURCE_DIR) / "res/MouseVand/MouseA/Config", scratch / "model/Config");
        setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
        std::wcsncpy(g_MainWndClassName, L"PlenkMousePagesTest", 259);
        plenk::hid::SetBackend(plenk::sim::DefaultWorld().backend);
    }
    void TearDown() override
    {
        if (wnd && ::IsWindow(hwnd))
            ::DestroyWindow(hwnd);
        Pump(50ms);
        ConsumeQuit();
        if (!oldDir.empty())
            plenk::SetCurrentDirectory(oldDir);
        plenktest::LeaveResourceCopy(programCopy);
        fs::remove_all(scratch);
        plenk::hid::SetBackend(nullptr);
    }
    void Open(const std::wstring& skin)
    {
        g_ResourcePath = L"./res/" + skin;
        CPaintManagerUI::SetResourcePath((plenk::CurrentDirectory() + L"/res/" + skin + L"/").c_str());
        wnd = new CPlenkMainWnd();
        wnd->SetMessageTap([this](UINT m, WPARAM w, LPARAM l) {
            std::lock_guard lock(seenLock);
            if (m == WM_ApplySetting)
                applies.push_back({static_cast<int>(w), static_cast<int>(l)});
        });
        hwnd = wnd->Create(nullptr, g_MainWndClassName,
                           WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 990, 690);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(wnd->SkinDefects().empty());
        // The window's own start-up opens the model of the program folder and synchronises it;
        // the page is pointed at the scratch model once that run has ended.
        ASSERT_TRUE(WaitQuiet());
        page().modelFolder = plenk::FromUtf8((scratch / "model").string());
        page().deviceName = L"MouseA";
        page().Init(&wnd->GetPM(), hwnd);
        page().LoadProfiles();
        wnd->GetPM().UpdateLayout();
        Pump(100ms);
    }
    CMouseConfigPage& page() { return wnd->m_MousePages; }
    // No run under way and none waiting to follow.
    bool WaitQuiet()
    {
        for (int round = 0; round < 100; ++round) {
            if (!PumpUntil([&] { return !page().busy.IsBusy() && !page().HasDeferred(); }, 20s))
                return false;
            Pump(200ms);
            if (!page().busy.IsBusy() && !page().HasDeferred())
                return true;
        }
        return false;
    }
    // Renders the window to a PNG in $PLENK_TEST_ARTIFACTS (or the temporary folder) and closes it.
    void SaveAndClose(const std::string& name)
    {
        const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
        const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
        fs::create_directories(out);
        QImage img = wnd->GetWidget()->grab().toImage();
        EXPECT_TRUE(img.save(QString::fromStdString((out / name).string())));
        ::DestroyWindow(hwnd);
        wnd = nullptr;
        Pump(100ms);
        ConsumeQuit();
    }
    template <class T>
    T* Find(const CDuiString& name)
    {
        auto* c = dynamic_cast<T*>(wnd->GetPM().FindControl(name));
        EXPECT_NE(c, nullptr) << plenk::ToUtf8(name.str());
        return c;
    }
    std::vector<std::pair<int, int>> TakeApplies()
    {
        Pump(50ms);
        std::lock_guard lock(seenLock);
        return std::exchange(applies, {});
    }

    std::wstring oldDir;
    fs::path programCopy;
    fs::path scratch;
    CPlenkMainWnd* wnd = nullptr;
    HWND hwnd = nullptr;
    std::mutex seenLock;
    std::vector<std::pair<int, int>> applies;
};

} // namespace plenktest
