// Layout JSON files: reading the container and items, choosing appliers, and applying them to
// the controls of a built skin.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <typeinfo>

#include "dui/UIlib.h"
#include "platform/win/Debug.h"
#include "platform/win/Utf.h"
#include "uiext/HomeLayoutLoader.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Builds a root that holds every container field, so a test can take it as valid and then erase or
// replace just the one field it is about. The items go in unchanged under "Controlinfo", and the
// default is an empty list.
json Container(json items = json::array())
{
    return json{{"Containerinfo",
                 {{"containname", "page"}, {"width", 300}, {"height", 200}, {"bkimage", "bk.png"},
                  {"normalimage", "n.png"}, {"overimage", "o.png"}, {"downimage", "d.png"}}},
                {"Controlinfo", items}};
}

TEST(LayoutContainerInfo, TypeSelectsTheApplier)
{
    // The type is kept by reference because std::type_info cannot be copied; typeid results live
    // until the program ends, so the reference stays valid.
    struct Case {
        json item;
        const std::type_info& type;
    };
    // The first six rows pair each known type string with its class. The last three show the
    // fallback to COptionAttributes: matching is case-sensitive, so "Button" is not "button", and
    // a missing type or a number in its place is handled the same way.
    const Case cases[] = {
        {{{"type", "option"}, {"ctrlname", "a"}}, typeid(COptionAttributes)},
        {{{"type", "button"}, {"ctrlname", "a"}}, typeid(CButtonAttributes)},
        {{{"type", "optver"}, {"ctrlname", "a"}}, typeid(VerExAuttributes)},
        {{{"type", "slider"}, {"ctrlname", "a"}, {"thumbimage", "t.png"}}, typeid(SliderAttributes)},
        {{{"type", "label"}, {"ctrlname", "a"}}, typeid(CLabelAttributes)},
        {{{"type", "combo"}, {"ctrlname", "a"}}, typeid(CComboAttributes)},
        {{{"type", "Button"}, {"ctrlname", "a"}}, typeid(COptionAttributes)},
        {{{"ctrlname", "a"}}, typeid(COptionAttributes)},
        {{{"type", 3}, {"ctrlname", "a"}}, typeid(COptionAttributes)},
    };
    for (const auto& c : cases) {
        LayoutContainerInfo info;
        info.LoadFromJson(Container(json::array({c.item})));
        ASSERT_EQ(info.Appliers().size(), 1u) << c.item.dump();
        const CControlAttributes& a = *info.Appliers()[0];
        // typeid on a reference to a polymorphic object gives its dynamic type, so this demands
        // the exact class; a class derived from the expected one would fail.
        EXPECT_EQ(typeid(a), c.type) << c.item.dump();
    }
}

TEST(LayoutContainerInfo, ReadsContainerAndItems)
{
    LayoutContainerInfo info;
    // The position of each item matters, because the checks below index the appliers by it: 0 is
    // complete, 1 has only a name, 2 is null, 3 is a slider, 4 and 5 have a broken "pos", and 6
    // repeats the name of 0.
    info.LoadFromJson(Container(json::array({
        {{"type", "button"}, {"ctrlname", "btn_一"}, {"visible", "false"}, {"pos", {10, 20, 30, 40}}},
        {{"type", "label"}, {"ctrlname", "lab"}},
        nullptr,
        {{"type", "slider"}, {"ctrlname", "sl"}, {"thumbimage", "thumb.png"}, {"visible", "false"}, {"pos", {1, 2, 3, 4}}},
        {{"type", "option"}, {"ctrlname", "bad"}, {"visible", "true"}, {"pos", {1, 2, 3}}},
        {{"type", "option"}, {"ctrlname", "bad2"}, {"pos", {1, 2, "3", 4}}},
        {{"type", "option"}, {"ctrlname", "btn_一"}},
    })));
    EXPECT_EQ(info.GetContainName(), CDuiString(L"page"));
    EXPECT_EQ(info.GetWidth(), 300);
    EXPECT_EQ(info.GetHeight(), 200);
    EXPECT_EQ(info.GetBkImage(), CDuiString(L"bk.png"));
    EXPECT_EQ(info.GetNormalImage(), CDuiString(L"n.png"));
    EXPECT_EQ(info.GetOverImage(), CDuiString(L"o.png"));
    EXPECT_EQ(info.GetDownImage(), CDuiString(L"d.png"));

    const auto& a = info.Appliers();
    // An ASSERT, since the indexing below would run past the end of a shorter list.
    ASSERT_EQ(a.size(), 7u) << "items with reading errors are still appended";
    const auto names = info.GetControlNames();
    EXPECT_EQ(names[0], CDuiString(L"btn_一"));
    EXPECT_EQ(names[6], CDuiString(L"btn_一")) << "duplicates kept";

    // "pos" is given as x, y, width, height, while the RECT holds edges: 10 + 30 = 40 for right
    // and 20 + 40 = 60 for bottom.
    const RECT r = a[0]->GetPos();
    EXPECT_EQ((std::array<LONG, 4>{r.left, r.top, r.right, r.bottom}), (std::array<LONG, 4>{10, 20, 40, 60}));
    EXPECT_EQ(a[0]->GetVisible(), CDuiString(L"false"));
    // An empty position text means a "pos" was read; the text "PosNotExist" marks one that was
    // absent or malformed.
    EXPECT_TRUE(a[0]->GetPosText().IsEmpty());

    // Absent fields leave marker strings instead of empty ones, so an applier can tell "not given"
    // from a real value.
    EXPECT_EQ(a[1]->GetVisible(), CDuiString(L"VisNoChange"));
    EXPECT_EQ(a[1]->GetPosText(), CDuiString(L"PosNotExist"));

    EXPECT_TRUE(a[2]->GetCtrlName().IsEmpty()) << "a null item reads as an empty object";

    EXPECT_TRUE(a[3]->GetVisible().IsEmpty()) << "a slider never reads \"visible\"";
    // The cast is unchecked and relies on "slider" selecting SliderAttributes, which
    // TypeSelectsTheApplier verifies.
    EXPECT_EQ(static_cast<SliderAttributes&>(*a[3]).GetThumbImage(), CDuiString(L"thumb.png"));
    EXPECT_EQ(a[3]->GetPos().right, 4);

    // A malformed "pos" leaves the control where the skin put it.
    for (size_t i : {size_t(4), size_t(5)}) {
        // Item 4 has three numbers instead of four, and item 5 has a string as its third element.
        EXPECT_EQ(a[i]->GetPosText(), CDuiString(L"PosNotExist")) << i;
        // The rectangle stays zero: item 5 has two good numbers ahead of the bad one, yet no right
        // edge results.
        EXPECT_EQ(a[i]->GetPos().right, 0) << i;
    }
    // "visible" is read before "pos", so the error in "pos" comes too late to undo it.
    EXPECT_EQ(a[4]->GetVisible(), CDuiString(L"true")) << "fields read before the error stay";
}

TEST(LayoutContainerInfo, PosEdgesSaturateAtTheIntRange)
{
    // The limits are held as long long so that the cases can add to them, and compare with them,
    // without overflowing int.
    constexpr long long kMin = std::numeric_limits<int>::min();
    constexpr long long kMax = std::numeric_limits<int>::max();
    struct Case {
        json pos;
        long long left, top, right, bottom;
    };
    // Each input is clamped to the int range first, and then each sum is clamped again. The fifth
    // row shows the order: -(1LL << 40) becomes kMin and adding 5 gives kMin + 5, whereas clamping
    // only the final sum would give kMin. In the fourth row kMin + kMax is -1, which needs no
    // clamping. The unsigned 64-bit maximum must become kMax and not wrap round to -1.
    const Case cases[] = {
        {{kMin, kMin, -5, -1}, kMin, kMin, kMin, kMin},
        {{kMin + 3, 0, -10, 7}, kMin + 3, 0, kMin, 7},
        {{kMax, kMax, 1, kMax}, kMax, kMax, kMax, kMax},
        {{kMin, 0, kMax, 0}, kMin, 0, -1, 0},
        {{-(1LL << 40), 1LL << 40, 5, 5}, kMin, kMax, kMin + 5, kMax},
        {{json(std::numeric_limits<uint64_t>::max()), 0, 1, 1}, kMax, 0, kMax, 1},
        {{std::numeric_limits<long long>::min(), 0, std::numeric_limits<long long>::min(), 0}, kMin, 0, kMin, 0},
    };
    for (const Case& c : cases) {
        LayoutContainerInfo info;
        info.LoadFromJson(Container(json::array({{{"type", "button"}, {"ctrlname", "b"}, {"pos", c.pos}}})));
        ASSERT_EQ(info.Appliers().size(), 1u) << c.pos.dump();
        const RECT rc = info.Appliers()[0]->GetPos();
        EXPECT_EQ(rc.left, c.left) << c.pos.dump();
        EXPECT_EQ(rc.top, c.top) << c.pos.dump();
        EXPECT_EQ(rc.right, c.right) << c.pos.dump();
        EXPECT_EQ(rc.bottom, c.bottom) << c.pos.dump();
        // An out-of-range position still counts as a valid one: it is clamped, not rejected as
        // "PosNotExist".
        EXPECT_TRUE(info.Appliers()[0]->GetPosText().IsEmpty()) << c.pos.dump();
    }
}

TEST(LayoutContainerInfo, ErrorsEndTheOperationAndKeepWhatWasRead)
{
    // Declared ahead of all the loads so that it is already capturing when they report their
    // errors; the text is checked at the end.
    plenk::DebugCapture debug;
    {
        LayoutContainerInfo info;   // "downimage" missing: no appliers
        json root = Container(json::array({{{"ctrlname", "a"}}}));
        root["Containerinfo"].erase("downimage");
        info.LoadFromJson(root);
        EXPECT_EQ(info.GetContainName(), CDuiString(L"page"));
        // "overimage" is read before "downimage", so it survives. The error then ends the load
        // before the items are reached, which is why the well-formed item "a" yields no applier.
        EXPECT_EQ(info.GetOverImage(), CDuiString(L"o.png"));
        EXPECT_TRUE(info.Appliers().empty());
    }
    {
        LayoutContainerInfo info;   // an item that is neither an object nor null ends the loop
        info.LoadFromJson(Container(json::array({{{"ctrlname", "a"}}, 5, {{"ctrlname", "b"}}})));
        // Only "a" is kept. The number 5 stops the loop, so "b" is never reached, unlike a null
        // item, which is appended and passed over.
        EXPECT_EQ(info.Appliers().size(), 1u);
    }
    {
        LayoutContainerInfo info;   // width of the wrong type
        json root = Container();
        // A numeric string is not converted. The container name comes before the width and is
        // kept; the background comes after it and stays empty.
        root["Containerinfo"]["width"] = "300";
        info.LoadFromJson(root);
        EXPECT_EQ(info.GetContainName(), CDuiString(L"page"));
        EXPECT_TRUE(info.GetBkImage().IsEmpty());
    }
    // Roots with nothing to read: null, an array, and a container section without fields. Each
    // must leave the object in its initial state without throwing.
    for (const json& root : {json(), json::array(), json{{"Containerinfo", json::object()}}}) {
        LayoutContainerInfo info;
        info.LoadFromJson(root);
        EXPECT_TRUE(info.GetContainName().IsEmpty());
        EXPECT_TRUE(info.Appliers().empty());
    }
    EXPECT_FALSE(debug.Text().empty()) << "every error goes to the debug output";
}

// An option that records the attributes set on it, in order.
class RecordingOption : public COptionUI {
public:
    // Copies both strings into the log and then forwards the call, so the control still behaves as
    // a real option. Neither pointer may be null, because each is used to construct a
    // std::wstring.
    void SetAttribute(LPCTSTR name, LPCTSTR value) override
    {
        set.emplace_back(name, value);
        COptionUI::SetAttribute(name, value);
    }
    std::vector<std::pair<std::wstring, std::wstring>> set;
};

class RecordingBuilder : public IDialogBuilderCallback {
public:
    // Handles just the one extra class name used by the skin in SetUp and returns null for any
    // other. No pointer to the new control is kept here.
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        return std::wstring(cls) == L"RecordingOption" ? new RecordingOption : nullptr;
    }
};

// A skin with one container and controls of every kind, built into a paint manager.
class LayoutApplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDialogBuilder builder;
        // Several values here are baselines for later checks: "old.png" and the 5,5,15,15 of "btn"
        // must survive when nothing is applied. "btn2" has no position, and "switch" and "value"
        // are the children that an "optver" item places.
        root = builder.Create(
            L"<Window size=\"300,200\"><VerticalLayout name=\"page\" bkimage=\"old.png\">"
            L"<Button name=\"btn\" float=\"true\" pos=\"5,5,15,15\" />"
            L"<Button name=\"btn2\" />"
            L"<Combo name=\"cmb\" />"
            L"<Label name=\"lab\" />"
            L"<Option name=\"opt\" />"
            L"<Slider name=\"sl\" float=\"true\" pos=\"0,0,10,10\" />"
            L"<VerticalLayout name=\"ver\"><Option name=\"switch\" /><Label name=\"value\" /></VerticalLayout>"
            L"<RecordingOption name=\"rec\" />"
            L"</VerticalLayout></Window>",
            nullptr, &callback, &pm);
        // A failed assertion leaves SetUp at once, so a null root is never attached, and the test
        // body is then skipped.
        ASSERT_NE(root, nullptr);
        pm.AttachDialog(root);
    }
    // The attribute's value as the control holds it.
    CDuiString Attr(const wchar_t* control, const wchar_t* attr)
    {
        // An unknown name yields a marker text, so a comparison fails with a readable message
        // instead of dereferencing null.
        CControlUI* c = pm.FindControl(control);
        if (!c)
            return L"<missing>";
        const std::wstring a = attr;
        if (a == L"pos") {
            // The position is rebuilt as edges from the fixed offset and size, so no layout pass
            // is needed: offset 5,5 with size 10 by 10 reads as "5,5,15,15".
            const SIZE xy = c->GetFixedXY();
            return CDuiString::Formatted(L"%d,%d,%d,%d", xy.cx, xy.cy, xy.cx + c->GetFixedWidth(), xy.cy + c->GetFixedHeight());
        }
        // An option is also a button, so the three button pictures can be read from both kinds;
        // only the selected picture needs the option cast.
        auto* button = dynamic_cast<CButtonUI*>(c);
        auto* option = dynamic_cast<COptionUI*>(c);
        if (a == L"normalimage" && button)
            return button->GetNormalImage();
        if (a == L"hotimage" && button)
            return button->GetHotImage();
        if (a == L"pushedimage" && button)
            return button->GetPushedImage();
        if (a == L"selectedimage" && option)
            return option->GetSelectedImage();
        return c->GetAttribute(attr);
    }
    // Expects a name that the skin defines.
    bool Visible(const wchar_t* control) { return pm.FindControl(control)->IsVisible(); }
    // Runs the whole path from JSON to controls. An empty "normal" stands for sheets that are not
    // set. The layout object is gone on return, so tests look only at what the controls hold.
    bool Apply(const json& items, const char* normal = "n.png")
    {
        json root = Container(items);
        root["Containerinfo"]["normalimage"] = normal;
        LayoutContainerInfo info;
        info.LoadFromJson(root);
        return info.ApplyToPaintManager(&pm);
    }
    RecordingBuilder callback;
    CPaintManagerUI pm;
    CControlUI* root = nullptr;
};

TEST_F(LayoutApplyTest, ButtonGetsPositionAndStatePicturesFromTheSheets)
{
    ASSERT_TRUE(Apply(json::array({{{"type", "button"}, {"ctrlname", "btn"}, {"visible", "false"}, {"pos", {0, 0, 50, 20}}}})));
    EXPECT_EQ(Attr(L"btn", L"pos"), CDuiString(L"0,0,50,20"));
    // The source rectangle equals the control's own position: each sheet is a picture of the whole
    // page, from which the control takes the part it covers.
    EXPECT_EQ(Attr(L"btn", L"normalimage"), CDuiString(L"file='n.png' source='0,0,50,20'"));
    EXPECT_EQ(Attr(L"btn", L"hotimage"), CDuiString(L"file='o.png' source='0,0,50,20'"));
    EXPECT_EQ(Attr(L"btn", L"pushedimage"), CDuiString(L"file='d.png' source='0,0,50,20'"));
    EXPECT_FALSE(Visible(L"btn"));
    EXPECT_EQ(Attr(L"page", L"bkimage"), CDuiString(L"bk.png"));
}

TEST_F(LayoutApplyTest, WhatEachKindSetsWithoutAPositionOrSheets)
{
    // A button without "pos" hides itself only when the sheets are set.
    Apply(json::array({{{"type", "button"}, {"ctrlname", "btn2"}, {"visible", "false"}}}), "");
    // Both calls pass the same item and differ only in the normal sheet's name, so that name alone
    // decides whether "visible" is honoured.
    EXPECT_TRUE(Visible(L"btn2"));
    Apply(json::array({{{"type", "button"}, {"ctrlname", "btn2"}, {"visible", "false"}}}));
    EXPECT_FALSE(Visible(L"btn2"));

    // Combo, label and option without "pos" change nothing, even with "visible".
    for (const char* kind : {"combo", "label", "option"}) {
        const std::wstring name = kind == std::string("combo") ? L"cmb" : kind == std::string("label") ? L"lab" : L"opt";
        Apply(json::array({{{"type", kind}, {"ctrlname", plenk::ToUtf8(name)}, {"visible", "false"}}}));
        EXPECT_TRUE(Visible(name.c_str())) << kind;
    }

    // A label's picture is its background, cut from the normal sheet.
    Apply(json::array({{{"type", "label"}, {"ctrlname", "lab"}, {"pos", {1, 2, 3, 4}}}}));
    // The source uses edges, so 1,2,3,4 becomes 1, 2, 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(Attr(L"lab", L"bkimage"), CDuiString(L"file='n.png' source='1,2,4,6'"));

    // An option gets its pictures under these names, in this order; the selected picture is
    // the pressed sheet.
    auto* rec = static_cast<RecordingOption*>(pm.FindControl(L"rec"));
    ASSERT_NE(rec, nullptr);
    // Drops what was logged while the skin was being built, so that only the attributes set by the
    // layout are compared.
    rec->set.clear();
    Apply(json::array({{{"type", "option"}, {"ctrlname", "rec"}, {"visible", "true"}, {"pos", {0, 0, 10, 10}}}}));
    const std::vector<std::pair<std::wstring, std::wstring>> expectedSet = {
        {L"pos", L"0,0,10,10"},
        {L"normalimage", L"file='n.png' source='0,0,10,10'"},
        {L"hotimage", L"file='o.png' source='0,0,10,10'"},
        {L"pushedimage", L"file='d.png' source='0,0,10,10'"},
        {L"Selectedimage", L"file='d.png' source='0,0,10,10'"},
        {L"visible", L"true"},
    };
    // The whole list is compared, so an extra, missing, renamed or reordered attribute fails, and
    // so does a change to the capital S in "Selectedimage".
    EXPECT_EQ(rec->set, expectedSet);

    // A slider only moves.
    Apply(json::array({{{"type", "slider"}, {"ctrlname", "sl"}, {"thumbimage", "t.png"}, {"pos", {7, 8, 9, 10}}}}));
    EXPECT_EQ(Attr(L"sl", L"pos"), CDuiString(L"7,8,16,18"));

    // An "optver" item never changes visibility and places its children.
    Apply(json::array({{{"type", "optver"}, {"ctrlname", "ver"}, {"visible", "false"}, {"pos", {0, 0, 40, 90}}}}), "");
    EXPECT_TRUE(Visible(L"ver"));
    // The child and its picture have the same size: 67 - 34 and 255 - 222 are both 33, and 15 - 9
    // and 53 - 47 are both 6. With an empty sheet name the picture is still set, as file=''.
    EXPECT_EQ(Attr(L"switch", L"pos"), CDuiString(L"34,9,67,15"));
    EXPECT_EQ(Attr(L"switch", L"normalimage"), CDuiString(L"file='' source='222,47,255,53'"));
    EXPECT_EQ(Attr(L"value", L"pos"), CDuiString(L"0,40,40,70"));
}

TEST_F(LayoutApplyTest, LaterItemsWinAndAnEmptyBackgroundClearsIt)
{
    json root = Container(json::array({{{"type", "button"}, {"ctrlname", "btn"}, {"pos", {0, 0, 10, 10}}},
                                       {{"type", "button"}, {"ctrlname", "btn"}, {"pos", {5, 5, 10, 10}}},
                                       {{"type", "button"}, {"ctrlname", "nowhere"}, {"pos", {5, 5, 10, 10}}}}));
    root["Containerinfo"]["bkimage"] = "";
    LayoutContainerInfo info;
    info.LoadFromJson(root);
    // The result stays true although no control is called "nowhere"; an item without a control
    // does not fail the layout as a whole.
    EXPECT_TRUE(info.ApplyToPaintManager(&pm));
    // Items are applied in list order, so the second entry for "btn" replaces the first: 5 + 10 =
    // 15 on both axes.
    EXPECT_EQ(Attr(L"btn", L"pos"), CDuiString(L"5,5,15,15"));
    EXPECT_TRUE(Attr(L"page", L"bkimage").IsEmpty());
    // Applied on its own, the same item does report that its control was not found.
    EXPECT_FALSE(info.Appliers()[2]->Apply(&pm, L"n.png", L"o.png", L"d.png"));
}

TEST_F(LayoutApplyTest, MissingContainerAppliesNothing)
{
    plenk::DebugCapture debug;
    json root = Container(json::array({{{"type", "button"}, {"ctrlname", "btn"}, {"pos", {0, 0, 50, 20}}}}));
    root["Containerinfo"]["containname"] = "no_such_page";
    LayoutContainerInfo info;
    info.LoadFromJson(root);
    // The container is looked up before any item is applied, so "btn" keeps its skin position even
    // though its own item is valid.
    EXPECT_FALSE(info.ApplyToPaintManager(&pm));
    EXPECT_EQ(Attr(L"btn", L"pos"), CDuiString(L"5,5,15,15"));
    EXPECT_TRUE(debug.Contains("layout: no container named no_such_page\n"));
}

class HomeLoaderTest : public LayoutApplyTest {
protected:
    // The base SetUp runs first to build the skin. The process id in the folder name keeps
    // parallel test processes apart, and removing the folder first clears what an earlier run may
    // have left under the same id.
    void SetUp() override
    {
        LayoutApplyTest::SetUp();
        dir = fs::temp_directory_path() / ("plenk-home-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "Home");
        // Records each message box instead of showing it, which would block the test. The handler
        // captures this fixture, so TearDown must unset it before the fixture is destroyed.
        SetMessageBoxHandler([this](HWND owner, const CDuiString& text, const CDuiString& caption, UINT type) {
            boxes.push_back({owner, text.str(), caption.str(), type});
            return 1;
        });
        loader.SetResourceRoot(CDuiString(plenk::FromUtf8(dir.string())));
    }
    void TearDown() override
    {
        SetMessageBoxHandler(nullptr);
        fs::remove_all(dir);
    }
    // Holds the texts as its own strings, so they remain readable after the handler has returned.
    struct Box {
        HWND owner;
        std::wstring text, caption;
        UINT type;
    };
    fs::path dir;
    std::vector<Box> boxes;
    CHomeLayoutLoader loader;
};

TEST_F(HomeLoaderTest, LoadsTheFileAndCollectsNamesOnEveryLoad)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the loader opens it.
    std::ofstream(dir / "Home" / "Home.json")
        << Container(json::array({{{"type", "button"}, {"ctrlname", "btn"}, {"pos", {1, 1, 2, 2}}},
                                  {{"type", "label"}, {"ctrlname", "lab"}}}))
               .dump();
    EXPECT_EQ(loader.Load(&pm).size(), 2u);
    // The loader appends names instead of starting afresh, so a second load of the two items gives
    // four, and index 2 is the first name from that second load.
    const auto names = loader.Load(&pm);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[2], CDuiString(L"btn"));
    EXPECT_EQ(Attr(L"btn", L"pos"), CDuiString(L"1,1,3,3"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HomeLoaderTest, MissingOrMalformedFile)
{
    loader.SetOpenFailedText(L"The home page layout could not be opened.");
    // The file has not been written yet, so opening fails: no names are returned and exactly one
    // box appears, with the text set above, no owner and an empty caption.
    EXPECT_TRUE(loader.Load(&pm).empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, L"The home page layout could not be opened.");
    EXPECT_EQ(boxes[0].caption, L"");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(Attr(L"page", L"bkimage"), CDuiString(L"old.png")) << "the page stays as the skin built it";

    // The file now exists and opens, but its JSON breaks off in the middle, so only parsing can
    // fail.
    std::ofstream(dir / "Home" / "Home.json") << "{ \"Containerinfo\": ";
    plenk::DebugCapture debug;
    EXPECT_TRUE(loader.Load(&pm).empty());
    // The one box is still that of the first load; a parse error is reported through the debug
    // output instead.
    EXPECT_EQ(boxes.size(), 1u) << "a file that does not parse shows no box";
    EXPECT_FALSE(debug.Text().empty());
}

// Checks the real data files in the source tree rather than a built skin, so a control renamed in
// the skin XML but not in its layout file is caught here.
TEST(ShippedHomeLayouts, EveryNamedControlExistsInItsSkin)
{
    for (const char* skin : {"res_black", "res_white"}) {
        const std::string folder = std::string(PLENK_SOURCE_DIR) + "/res/" + skin;
        nlohmann::json root;
        ASSERT_TRUE(ReadLayoutFile(CDuiString(plenk::FromUtf8(folder + "/Home/Home.json")), root)) << skin;
        LayoutContainerInfo info;
        info.LoadFromJson(root);
        // Without this an empty list would let the loop over the names pass with nothing checked.
        ASSERT_FALSE(info.Appliers().empty()) << skin;
        std::string xml;
        std::ifstream in(folder + "/MainWnd.xml");
        xml.assign(std::istreambuf_iterator<char>(in), {});
        // A plain text search, so it depends on the XML writing the attribute as name="..." with
        // double quotes. The closing quote keeps a name from matching a longer one that starts the
        // same way.
        EXPECT_NE(xml.find("name=\"" + plenk::ToUtf8(info.GetContainName().str()) + "\""), std::string::npos);
        for (const CDuiString& name : info.GetControlNames())
            EXPECT_NE(xml.find("name=\"" + plenk::ToUtf8(name.str()) + "\""), std::string::npos) << plenk::ToUtf8(name.str());
        // Sheet names are resolved relative to the skin's folder.
        for (const CDuiString& sheet : {info.GetBkImage(), info.GetNormalImage(), info.GetOverImage(), info.GetDownImage()})
            EXPECT_TRUE(fs::exists(folder + "/" + plenk::ToUtf8(sheet.str()))) << plenk::ToUtf8(sheet.str());
    }
}

} // namespace
