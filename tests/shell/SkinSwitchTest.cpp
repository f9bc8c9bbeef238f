// The skin switch as the user meets it: after a click on the skin button every page looks as a
// fresh start in that skin draws it, the macro page's step rows and group tree included.
#include "shell/ProgramStartWindow.h"

#include "common/ImageCompare.h"

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using namespace std::chrono_literals;
using plenktest::DifferingShare;
using plenktest::ProgramStartWindow;

// A separator or a list of key names left in the other skin's colours is well above this.
constexpr double kTolerance = 0.0005;

class SkinSwitchTest : public ProgramStartWindow {
protected:
    QImage Shot(const std::string& file)
    {
        // The pointer leaves the last control clicked, so that no hover look is compared.
        ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        SaveShot(file);
        return wnd->GetWidget()->grab().toImage();
    }
    // The function panel of a mouse button, open on its list of mouse functions; closed again.
    QImage ButtonPanelShot(const std::string& file)
    {
        Click(L"opt_MousePage_Keys");
        Click(L"btn_MouseKey_Click1");
        QImage shot = Shot(file);
        Click(L"btn_MouseKey_Cancel");
        return shot;
    }
    // The macro page with a macro of several steps shown.
    void OpenMacroWithSteps()
    {
        OpenMacro(L"Office", L"Hello");
        auto* steps = dynamic_cast<CListUI*>(Find(L"list_Macro_KeyDisplay"));
        ASSERT_NE(steps, nullptr);
        ASSERT_GT(steps->GetCount(), 3) << "the macro's steps are listed";
    }
};

TEST_F(SkinSwitchTest, AfterASwitchThePagesLookAsAFreshStartInThatSkin)
{
    const char* const skins[] = {"res_black", "res_white"};
    for (int to = 0; to < 2; ++to) {
        const std::string target = skins[to];
        const std::string other = skins[1 - to];
        SCOPED_TRACE("switch from " + other + " to " + target);

        Start(target);
        const QImage freshDevice = Shot("skin-fresh-" + target + "-device.png");
        Click(L"opt_MousePage_Power");
        const QImage freshPower = Shot("skin-fresh-" + target + "-power.png");
        const QImage freshPanel = ButtonPanelShot("skin-fresh-" + target + "-panel.png");
        OpenMacroWithSteps();
        const QImage freshMacro = Shot("skin-fresh-" + target + "-macro.png");
        Stop();

        Start(other);
        // The macro page is built in the other skin before the switch, rows and all.
        OpenMacroWithSteps();
        Click(L"btn_Null");
        Click(L"ChangeSkin");
        ASSERT_TRUE(WaitMouseQuiet());
        const QImage switchedDevice = Shot("skin-switched-" + target + "-device.png");
        Click(L"opt_MousePage_Power");
        const QImage switchedPower = Shot("skin-switched-" + target + "-power.png");
        const QImage switchedPanel = ButtonPanelShot("skin-switched-" + target + "-panel.png");
        OpenMacroWithSteps();
        const QImage switchedMacro = Shot("skin-switched-" + target + "-macro.png");
        Stop();

        EXPECT_LT(DifferingShare(freshDevice, switchedDevice), kTolerance) << "the device page";
        EXPECT_LT(DifferingShare(freshPower, switchedPower), kTolerance) << "the power page with its section markers";
        EXPECT_LT(DifferingShare(freshPanel, switchedPanel), kTolerance) << "the button-function panel";
        EXPECT_LT(DifferingShare(freshMacro, switchedMacro), kTolerance) << "the macro page with steps";
    }
}

} // namespace
