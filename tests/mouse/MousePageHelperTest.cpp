// Option groups, DPI slots and the lighting controls of an LED mode.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"

#include <string>
#include <vector>

#include "dui/UIlib.h"
#include "mouse/MousePageHelper.h"

namespace {

// Counts "selectchanged" notifications by sender name.
class Recorder : public INotifyUI {
public:
    void Notify(TNotifyUI& msg) override
    {
        // Other notification types are dropped, and a message without a sender is skipped because
        // its name could not be read.
        if (msg.sType == L"selectchanged" && msg.pSender)
            selected.push_back(msg.pSender->GetName());
    }
    // Names stay in arrival order, so back() is the latest selection.
    std::vector<CDuiString> selected;
};

// Each test gets its own manager, control tree and recorder, so no selection or recorded name
// carries over to the next test.
class PageHelperTest : public ::testing::Test {
protected:
    // Must return void, since ASSERT_NE leaves the function with a plain return when it fails.
    void Build(const std::wstring& body)
    {
        CDialogBuilder builder;
        // DuiLib takes a string starting with '<' as markup, not as a file name. The body sits
        // inside one layout, so it may hold several sibling controls.
        root = builder.Create((L"<Window size=\"400,300\"><VerticalLayout name=\"root\">" + body + L"</VerticalLayout></Window>").c_str(),
                              nullptr, nullptr, &pm);
        ASSERT_NE(root, nullptr);
        pm.AttachDialog(root);
        // Added last, so the recorder sees only what is sent once the tree is attached.
        pm.AddNotifier(&recorder);
    }
    CPaintManagerUI pm;
    CControlUI* root = nullptr;
    Recorder recorder;
};

TEST_F(PageHelperTest, SelectedOptionIndex)
{
    Build(L"<Option name=\"a0\" group=\"g\" /><Option name=\"a1\" group=\"g\" /><Option name=\"a2\" group=\"g\" selected=\"true\" />"
          L"<Option name=\"b0\" group=\"none\" />");
    // Indexes count from 0 within the group: a2 is the third option of g, hence 2.
    EXPECT_EQ(GetSelectedOptionIndex(&pm, L"g"), 2);
    // This group exists but has nothing selected; it gives the same -1 as a group that doesn't
    // exist.
    EXPECT_EQ(GetSelectedOptionIndex(&pm, L"none"), -1);
    EXPECT_EQ(GetSelectedOptionIndex(&pm, L"nosuchgroup"), -1);
    EXPECT_EQ(COptionGroupHelper().GetSelectedOptionIndex(&pm, L"g"), 2);
}

TEST_F(PageHelperTest, ReselectNotifiesEvenForTheSelectedOption)
{
    Build(L"<Option name=\"a0\" group=\"g\" /><Option name=\"a1\" group=\"g\" selected=\"true\" />");
    // Drops whatever came before, so the checks below judge this call alone.
    recorder.selected.clear();
    EXPECT_TRUE(ReselectOptionInGroup(&pm, L"g", 1));
    EXPECT_EQ(GetSelectedOptionIndex(&pm, L"g"), 1);
    // Stops the test here if nothing arrived, because back() on an empty vector is undefined.
    ASSERT_FALSE(recorder.selected.empty());
    // Only the last name is compared, so further notifications ahead of it would not fail the
    // test.
    EXPECT_EQ(recorder.selected.back(), CDuiString(L"a1"));

    recorder.selected.clear();
    // With two options the valid indexes are 0 and 1. An index outside them, or an unknown group,
    // still returns true but selects and notifies nothing.
    EXPECT_TRUE(ReselectOptionInGroup(&pm, L"g", 5));
    EXPECT_TRUE(ReselectOptionInGroup(&pm, L"g", -1));
    EXPECT_TRUE(ReselectOptionInGroup(&pm, L"nosuchgroup", 0));
    EXPECT_TRUE(recorder.selected.empty());
    EXPECT_EQ(GetSelectedOptionIndex(&pm, L"g"), 1);
}

TEST_F(PageHelperTest, EnableDpiSlotTouchesOnlyItsLevel)
{
    Build(L"<Option name=\"chk_MouseAdv_SelDPI2\" /><Button name=\"btn_MouseAdv_Color2\" />"
          L"<Option name=\"chk_MouseAdv_SelDPI3\" /><Button name=\"btn_MouseAdv_Color3\" />");
    // The second argument is the level, matched to the digit ending the control names; the third
    // is 0 for off and 1 for on.
    EnableDpiSlot(&pm, 3, 0);
    EXPECT_FALSE(pm.FindControl(L"chk_MouseAdv_SelDPI3")->IsEnabled());
    EXPECT_FALSE(pm.FindControl(L"btn_MouseAdv_Color3")->IsEnabled());
    EXPECT_TRUE(pm.FindControl(L"chk_MouseAdv_SelDPI2")->IsEnabled());
    EXPECT_TRUE(pm.FindControl(L"btn_MouseAdv_Color2")->IsEnabled());
    EnableDpiSlot(&pm, 3, 1);
    EXPECT_TRUE(pm.FindControl(L"chk_MouseAdv_SelDPI3")->IsEnabled());
    EnableDpiSlot(&pm, 7, 0);   // no such slot: nothing happens
}

TEST_F(PageHelperTest, LedModeRowSwitchesControlsAndPictures)
{
    Build(L"<Button name=\"LedColorButton\" /><Label name=\"label_MouseLed_ColText\" />"
          L"<Button name=\"btn_MouseLed_ColVal0\" /><Button name=\"btn_MouseLed_ColVal1\" />"
          L"<Button name=\"LedBrightButton\" /><Label name=\"label_MouseLed_BrightText\" />"
          L"<Option name=\"opt_MouseLed_CoverVal\" />"
          L"<Label name=\"gif_key\" /><Label name=\"gif_light\" />"
          L"<HorizontalLayout name=\"MouseLed_ColourRow\" /><HorizontalLayout name=\"MouseLed_BrightRow\" />"
          L"<Option name=\"opt_MouseLed_Single0\" /><Option name=\"opt_MouseLed_Single1\" />");
    // Builds a table row of 31 cells, indexes 0 to 30: the picture name in cell 1, "1" in the
    // listed cells and "0" in the others. The listed cells are written last, so listing 1 would
    // overwrite the picture.
    auto row = [](std::vector<int> ones, const wchar_t* picture) {
        std::vector<CDuiString> items(31, L"0");
        items[1] = picture;
        for (int i : ones)
            items[static_cast<size_t>(i)] = L"1";
        return items;
    };
    CMousePageHelper helper;
    // The table is filled by hand, so no file is needed. With cells 3, 5 and 30 on, the colour
    // controls, the second colour slot and the cover option show, while brightness and the first
    // slot hide.
    helper.ledEnableTable[2] = row({3, 5, 30}, L"breath.gif");
    helper.ApplyLedMode(&pm, 2);
    EXPECT_TRUE(pm.FindControl(L"LedColorButton")->IsVisible());
    EXPECT_TRUE(pm.FindControl(L"label_MouseLed_ColText")->IsVisible());
    EXPECT_FALSE(pm.FindControl(L"btn_MouseLed_ColVal0")->IsVisible());
    EXPECT_TRUE(pm.FindControl(L"btn_MouseLed_ColVal1")->IsVisible());
    EXPECT_FALSE(pm.FindControl(L"LedBrightButton")->IsVisible());
    EXPECT_FALSE(pm.FindControl(L"label_MouseLed_BrightText")->IsVisible());
    EXPECT_TRUE(pm.FindControl(L"opt_MouseLed_CoverVal")->IsVisible());
    // A setting's row goes with it, and the single-colour choice with its colour slot.
    EXPECT_TRUE(pm.FindControl(L"MouseLed_ColourRow")->IsVisible());
    EXPECT_FALSE(pm.FindControl(L"MouseLed_BrightRow")->IsVisible());
    EXPECT_FALSE(pm.FindControl(L"opt_MouseLed_Single0")->IsVisible());
    EXPECT_TRUE(pm.FindControl(L"opt_MouseLed_Single1")->IsVisible());
    // The row holds only the bare file name; the folder is put in front of it, and both labels get
    // the same picture.
    EXPECT_EQ(CDuiString(pm.FindControl(L"gif_key")->GetBkImage()), CDuiString(L"./res/MouseVand/mouseled/breath.gif"));
    EXPECT_EQ(CDuiString(pm.FindControl(L"gif_light")->GetBkImage()), CDuiString(L"./res/MouseVand/mouseled/breath.gif"));

    // A short row, or a mode without a row, changes nothing.
    auto shortRow = row({}, L"x.gif");
    // Leaves 30 cells, one too few.
    shortRow.pop_back();
    helper.ledEnableTable[3] = shortRow;
    helper.ApplyLedMode(&pm, 3);
    helper.ApplyLedMode(&pm, 9);
    EXPECT_TRUE(pm.FindControl(L"LedColorButton")->IsVisible());
    // Had the short row been applied, its zeros would have hidden the colour button and the
    // picture would now be x.gif.
    EXPECT_EQ(CDuiString(pm.FindControl(L"gif_key")->GetBkImage()), CDuiString(L"./res/MouseVand/mouseled/breath.gif"));
}

} // namespace
