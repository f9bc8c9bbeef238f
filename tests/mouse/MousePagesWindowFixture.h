#pragma once
// The main window with the example model's mouse pages, in a scratch copy of the model, for the
// mouse pages' window tests. Renders the window to PNG on request.
#include <gtest/gtest.h>

#include "platform/win/Files.h"
#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "shell/ScratchProgramWindow.h"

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

class MousePagesWindowTest : public ScratchProgramWindow {
protected:
    void SetUp() override
    {
        ScratchProgramWindow::SetUp();
        if (IsSkipped())
            return;
        scratch = fs::temp_directory_path() / ("plenk-mousepages-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch / "model");
        fs::copy(fs::path(PLENK_SOURCE_DIR) / "res/MouseVand/MouseA/Config", scratch / "model/Config");
    }
    void TearDown() override
    {
        ScratchProgramWindow::TearDown();
        plenk::FlushFileWrites(); // the queued saves land before their folder goes
        fs::remove_all(scratch);
    }
    void BeforeCreate() override
    {
        wnd->SetMessageTap([this](UINT m, WPARAM w, LPARAM l) {
            std::lock_guard lock(seenLock);
            if (m == WM_ApplySetting)
                applies.push_back({static_cast<int>(w), static_cast<int>(l)});
        });
    }
    void Open(const std::wstring& skin)
    {
        ScratchProgramWindow::Open(skin);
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
        CloseWindow();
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

    fs::path scratch;
    std::mutex seenLock;
    std::vector<std::pair<int, int>> applies;
};

} // namespace plenktest
