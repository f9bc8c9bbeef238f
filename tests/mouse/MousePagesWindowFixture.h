#pragma once
// The mouse pages' controller alone, on a window of the skin's main layout, with the example
// model in a scratch copy, for the unit tests of the pages. The window only hosts the controls
// and records the apply requests the page posts to it; the tests hand those to the page as the
// main window does. Renders the window to PNG on request.
#include <gtest/gtest.h>

#include "platform/win/Files.h"
#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "common/ProgramCopy.h"

#include <QImage>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "device/CustomMessages.h"
#include "dui/UIlib.h"
#include "macro/MacroStore.h"
#include "mouse/MouseConfigPage.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"
#include "shell/Languages.h"

namespace plenktest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The skin's main window layout, showing the English texts of its controls. It hands nothing
// to the page: what the page posts to its window is recorded.
class MousePageHost : public WindowImplBase {
public:
    explicit MousePageHost(const CDuiString& languageFile)
        : m_mouseTexts(ReadIniSection(languageFile, L"MouseUI")),
          m_otherTexts(ReadIniSection(languageFile, L"OthersUI"))
    {
    }
    CPaintManagerUI& PM() { return m_pm; }
    // The apply requests (kind, profile) posted to the window since the last Take.
    std::vector<std::pair<int, int>> TakeApplies() { return std::exchange(m_applies, {}); }
    LPCTSTR QueryControlText(LPCTSTR key, LPCTSTR) override
    {
        const wchar_t* text = FindLanguageText(m_mouseTexts, key);
        return text ? text : FindLanguageText(m_otherTexts, key);
    }

protected:
    LPCTSTR GetWindowClassName() const override { return L"PlenkMousePageHost"; }
    CDuiString GetSkinFile() override { return L"MainWnd.xml"; }
    void Notify(TNotifyUI&) override {}
    CControlUI* CreateControl(LPCTSTR pstrClass) override
    {
        if (pstrClass && std::wcscmp(pstrClass, L"VerticalLayoutEx") == 0)
            return new CVerticalLayoutExUI;
        return nullptr;
    }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override
    {
        if (uMsg == WM_ApplySetting) {
            m_applies.push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
            bHandled = TRUE;
        }
        return 0;
    }

private:
    std::vector<LanguageTextPair> m_mouseTexts, m_otherTexts;
    std::vector<std::pair<int, int>> m_applies;
};

class MousePagesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(BuiltProgramFolder() / "res" / "res_black" / "MainWnd.xml"))
            GTEST_SKIP() << "the resource tree is not beside the program";
        oldDir = plenk::CurrentDirectory();
        folder = EnterResourceCopy("mousepages");
        scratch = folder / "scratch";
        fs::create_directories(scratch / "model");
        fs::copy(fs::path(PLENK_SOURCE_DIR) / "res/MouseVand/MouseA/Config", scratch / "model/Config");
        previousTexts = CResourceManager::GetInstance()->GetTextQueryInterface();
    }
    void TearDown() override
    {
        CloseWindow();
        CResourceManager::GetInstance()->SetTextQueryInterface(previousTexts);
        if (!oldDir.empty())
            plenk::SetCurrentDirectory(oldDir);
        LeaveResourceCopy(folder);
    }
    // The page on a window of the skin (res_black or res_white), with the scratch model loaded.
    void Open(const std::wstring& skin)
    {
        resourceRoot = L"./res/" + skin;
        CPaintManagerUI::SetResourcePath((plenk::CurrentDirectory() + L"/res/" + skin + L"/").c_str());
        host = std::make_unique<MousePageHost>(LanguageFilePath(CPaintManagerUI::GetInstancePath(), -1));
        CResourceManager::GetInstance()->SetTextQueryInterface(host.get());
        hwnd = host->Create(nullptr, L"PlenkMousePageHost", WS_POPUP | WS_VISIBLE, 0, 0, 0, 990, 690);
        ASSERT_NE(hwnd, nullptr);
        pagePtr = std::make_unique<CMouseConfigPage>();
        CMouseConfigPage& pg = *pagePtr;
        pg.modelFolder = plenk::FromUtf8((scratch / "model").string());
        pg.deviceName = L"MouseA";
        pg.resourceRoot = resourceRoot;
        pg.macroStore = &store;
        pg.linkType = &linkType;
        pg.messageBox = [this](const CDuiString&, const CDuiString&) { ++messages; };
        pg.Init(&host->PM(), hwnd);
        pg.LoadProfiles();
        host->PM().UpdateLayout();
        ASSERT_TRUE(PumpPosted());
    }
    CMouseConfigPage& page() { return *pagePtr; }
    CPaintManagerUI& PM() { return host->PM(); }
    // Waits until no run is under way and none waits to follow.
    bool WaitQuiet()
    {
        return PumpUntil(
            [&] {
                page().WaitForWorker();
                return !page().busy.IsBusy() && !page().HasDeferred();
            },
            20s);
    }
    // Hands the apply requests the page posted to it, as the main window does, and waits until
    // every run they started (and any run kept for after them) has ended.
    void Apply()
    {
        for (const auto& [kind, profile] : TakeApplies())
            page().RequestApply(kind, profile);
        ASSERT_TRUE(WaitQuiet());
        page().WaitForWorker();
    }
    // Renders the window to a PNG in $PLENK_TEST_ARTIFACTS (or the temporary folder) and closes it.
    void SaveAndClose(const std::string& name)
    {
        const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
        const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
        fs::create_directories(out);
        QImage img = host->GetWidget()->grab().toImage();
        EXPECT_TRUE(img.save(QString::fromStdString((out / name).string())));
        CloseWindow();
    }
    // The page goes first (it holds the window's controls), then the window.
    void CloseWindow()
    {
        if (pagePtr) {
            pagePtr->WaitForWorker();
            pagePtr.reset();
        }
        if (host) {
            if (::IsWindow(hwnd))
                ::DestroyWindow(hwnd);
            EXPECT_TRUE(PumpPosted());
            CResourceManager::GetInstance()->SetTextQueryInterface(previousTexts);
            host.reset();
        }
        hwnd = nullptr;
    }
    template <class T>
    T* Find(const CDuiString& name)
    {
        auto* c = dynamic_cast<T*>(PM().FindControl(name));
        EXPECT_NE(c, nullptr) << plenk::ToUtf8(name.str());
        return c;
    }
    // The apply requests the page has posted to its window since the last call.
    std::vector<std::pair<int, int>> TakeApplies()
    {
        EXPECT_TRUE(PumpPosted());
        return host->TakeApplies();
    }

    fs::path folder;
    fs::path scratch;
    std::wstring oldDir;
    std::wstring resourceRoot;
    IQueryControlText* previousTexts = nullptr;
    std::unique_ptr<MousePageHost> host;
    std::unique_ptr<CMouseConfigPage> pagePtr;
    HWND hwnd = nullptr;
    CMacroStore store;
    uint8_t linkType = 0;
    int messages = 0;
};

} // namespace plenktest
