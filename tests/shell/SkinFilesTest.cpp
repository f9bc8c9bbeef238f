// Every skin file of both skins builds whole: no element is left out for want of a control of
// its tag, or for sitting under a control that holds no children. The builder drops such an
// element with everything inside it, so a mistyped tag would otherwise show only as controls
// that are never found.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"

#include <cwchar>
#include <filesystem>
#include <set>
#include <string>

#include "dui/UIDlgBuilder.h"
#include "dui/UIManager.h"
#include "dui/UIMenu.h"
#include "dui/UIVerticalLayoutEx.h"
#include "platform/win/Utf.h"
#include "uiext/AnimLayout.h"

namespace fs = std::filesystem;

namespace {

// The classes the program's windows make for the skins beyond the built-in ones: the option
// container (main window, step popup), the animated layout (the push popup) and the menu
// classes (every menu window).
class ProgramControls : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        if (std::wcscmp(cls, L"VerticalLayoutEx") == 0)
            return new CVerticalLayoutExUI;
        if (std::wcscmp(cls, L"AnimLayout") == 0)
            return new AnimLayout;
        if (std::wcscmp(cls, L"Menu") == 0)
            return new CMenuUI;
        if (std::wcscmp(cls, L"MenuElement") == 0)
            return new CMenuElementUI;
        return nullptr;
    }
};

TEST(SkinFiles, EverySkinFileOfBothSkinsBuildsWhole)
{
    const CDuiString previous = CPaintManagerUI::GetResourcePath();
    std::set<std::string> names[2];
    int index = 0;
    for (const char* skin : {"res_black", "res_white"}) {
        const fs::path folder = fs::path(PLENK_SOURCE_DIR) / "res" / skin;
        CPaintManagerUI::SetResourcePath(plenk::FromUtf8(folder.string() + "/").c_str());
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() != ".xml")
                continue;
            const std::string file = entry.path().filename().string();
            names[index].insert(file);
            SCOPED_TRACE(std::string(skin) + "/" + file);
            ProgramControls controls;
            CDialogBuilder builder;
            CControlUI* root = builder.Create(plenk::FromUtf8(file).c_str(), nullptr, &controls);
            ASSERT_NE(root, nullptr) << plenk::ToUtf8(builder.GetLastErrorMessage().str());
            for (const CDuiString& skipped : builder.GetSkippedElements())
                ADD_FAILURE() << plenk::ToUtf8(skipped.str());
            delete root;
        }
        ++index;
    }
    CPaintManagerUI::SetResourcePath(previous);
    EXPECT_GT(names[0].size(), 20u);
    EXPECT_EQ(names[0], names[1]) << "both skins carry the same skin files";
}

} // namespace
