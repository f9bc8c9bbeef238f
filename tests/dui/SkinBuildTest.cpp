// Building windows from skin XML: the control tree, names, includes, defaults, fonts, custom
// controls, sub-trees built into live containers and re-applying a skin to live controls.
#include <gtest/gtest.h>

#include <QImage>

#include "DuiTestSupport.h"
#include "platform/win/Utf.h"

using namespace duitest;

namespace {
class SkinBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareSkin();
        wnd = new TestWindow();
        ASSERT_NE(wnd->Create(nullptr, L"skin test", WS_POPUP, 0), nullptr);
        wnd->ShowWindow(true, false);
        pm = &wnd->PM();
        pm->UpdateLayout();
    }
    void TearDown() override
    {
        if (IsWindow(wnd->GetHWND()))
            DestroyWindow(wnd->GetHWND());
        delete wnd;
        Pump();
    }
    TestWindow* wnd = nullptr;
    CPaintManagerUI* pm = nullptr;
};
} // namespace

TEST_F(SkinBuild, BuildsTheTreeWithNamesClassesAndWindowSettings)
{
    struct Row {
        const wchar_t* name;
        const wchar_t* cls;
    };
    const Row rows[] = {
        {L"root", L"VerticalLayoutUI"}, {L"title", L"LabelUI"}, {L"btn_ok", L"ButtonUI"}, {L"opt1", L"OptionUI"},
        {L"chk", L"CheckBoxUI"}, {L"combo", L"ComboUI"}, {L"combo_b", L"ListLabelElementUI"}, {L"slider", L"SliderUI"},
        {L"progress", L"ProgressUI"}, {L"edit", L"EditUI"}, {L"tabs", L"TabLayoutUI"}, {L"page1", L"VerticalLayoutUI"},
        {L"gif", L"GifAnimUI"}, {L"palette", L"ColorPaletteUI"}, {L"list", L"ListUI"}, {L"li2", L"ListContainerElementUI"},
        {L"li2_label", L"LabelUI"}, {L"tree", L"TreeViewUI"}, {L"float", L"ControlUI"}, {L"custom", L"ControlUI"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(plenk::ToUtf8(r.name));
        CControlUI* c = pm->FindControl(r.name);
        ASSERT_NE(c, nullptr) ;
        EXPECT_STREQ(c->GetClass(), r.cls);
        EXPECT_EQ(c->GetManager(), pm);
    }
    EXPECT_EQ(pm->FindControl(L"nothing"), nullptr);
    EXPECT_EQ(pm->GetInitSize().cx, 400);
    EXPECT_EQ(pm->GetInitSize().cy, 320);
    EXPECT_EQ(pm->GetCaptionRect().bottom, 30);
    EXPECT_EQ(wnd->GetWidget()->width(), 400);
    // the custom element came from the window's callback, with the skin's attributes applied
    EXPECT_EQ(pm->FindControl(L"custom")->GetUserData(), L"custom-made");
    EXPECT_EQ(pm->FindControl(L"custom")->GetBkColor(), 0xFFABCDEFu);
    EXPECT_EQ(wnd->initCount, 1);
}
