// The option container: an option button that holds children. Placement, attributes, the
// interfaces it answers, ownership of its children and its behaviour in a window.
#include <QImage>

#include <cstring>
#include <memory>

#include "DuiFixture.h"

using namespace duitest;

namespace {

// Writes the edges as "left,top,right,bottom", the form the tables use, so a failed comparison
// prints both rectangles readably.
std::wstring RectText(RECT r)
{
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) + L"," +
           std::to_wstring(r.bottom);
}

// A child that reports its own destruction.
class Tracked : public CControlUI {
public:
    // The flag is written from the destructor, so it must outlive the object. It is only ever set
    // to true, so each object needs a flag of its own.
    explicit Tracked(bool* gone) : m_gone(gone) {}
    ~Tracked() override { *m_gone = true; }

private:
    bool* m_gone;
};

// The limits are applied from the top left corner and may leave the container: minheight 80 gives
// a bottom of 20 + 80 = 100, past the container's 70, and maxwidth 30 gives a right edge of 10 +
// 30 = 40. An ordinary child's own width and height change nothing.
TEST(OptionContainer, PlacesEveryChildOverTheWholeClientArea)
{
    struct Child {
        const wchar_t* attrs;
        const wchar_t* expected; // "" when the child keeps its place
    };
    struct Case {
        const char* name;
        int dpi;                  // percent; 0: no manager
        const wchar_t* inset;
        std::vector<Child> children;
    };
    // The container sits at 10,20,110,70 (100 by 50).
    const Case cases[] = {
        {"two children both fill it", 0, L"0,0,0,0",
         {{L"", L"10,20,110,70"}, {L"", L"10,20,110,70"}}},
        {"fixed sizes are not placement", 0, L"0,0,0,0",
         {{L"width=\"20\" height=\"10\"", L"10,20,110,70"}}},
        {"size limits hold", 0, L"0,0,0,0",
         {{L"maxwidth=\"30\" minheight=\"80\"", L"10,20,40,100"}, {L"minwidth=\"150\" maxheight=\"5\"", L"10,20,160,25"}}},
        {"inset at 96 DPI", 100, L"4,4,4,4", {{L"", L"14,24,106,66"}}},
        {"inset scaled at 150%", 150, L"4,4,4,4", {{L"", L"16,26,104,64"}}},
        {"padding and alignment are not applied", 0, L"0,0,0,0",
         {{L"padding=\"5,5,5,5\"", L"10,20,110,70"}}},
        {"an invisible child keeps its place", 0, L"0,0,0,0", {{L"visible=\"false\"", L"0,0,0,0"}}},
        {"a float child aligned to the centre", 0, L"4,4,4,4",
         {{L"float=\"true\" width=\"20\" height=\"10\" floatalign=\"center,vcenter\"", L"50,40,70,50"}}},
        {"a float child aligned right and bottom", 0, L"0,0,0,0",
         {{L"float=\"true\" width=\"20\" height=\"10\" floatalign=\"right,bottom\"", L"90,60,110,70"}}},
        {"a float child at its position", 0, L"4,4,4,4", {{L"float=\"true\" pos=\"5,6,25,16\"", L"15,26,35,36"}}},
        {"a float child at a negative position counts from the far edges", 0, L"0,0,0,0",
         {{L"float=\"true\" pos=\"-30,-20,-10,-5\"", L"100,65,120,80"}}},
        {"a float child with percentages", 0, L"0,0,0,0",
         {{L"float=\"0.5,0.5,0.5,0.5\" pos=\"2,3,12,13\"", L"62,48,72,58"}}},
    };
    for (const Case& c : cases) {
        CPaintManagerUI pm;
        // A scale of 150 turns the inset of 4 into 6, so 10,20,110,70 shrinks to 16,26,104,64.
        // With dpi 0 the box never gets this manager and the inset stays as written.
        pm.GetDPIObj()->SetScale(c.dpi ? c.dpi : 100);
        CVerticalLayoutExUI box;
        if (c.dpi)
            box.SetManager(&pm, nullptr, false);
        box.SetAttribute(L"inset", c.inset);
        // The box owns the children; these pointers only let the test read their places, and are
        // valid as long as the box is.
        std::vector<CControlUI*> kids;
        for (const Child& k : c.children) {
            auto* child = new CControlUI;
            child->ApplyAttributeList(k.attrs);
            box.Add(child);
            kids.push_back(child);
        }
        // Percentages are taken of the container and pos is added: left 10 + 0.5 * 100 + 2 = 62,
        // top 20 + 0.5 * 50 + 3 = 48. The negative position gives left 110 - 10 = 100 and top 70 -
        // 5 = 65, and its size of 20 by 15 then reaches 120,80. Centring uses the inset area
        // 14,24,106,66, whose middle is 60,45, while a plain float position ignores the inset: 10
        // + 5 = 15.
        box.SetPos(RECT{10, 20, 110, 70}, false);
        for (size_t i = 0; i < kids.size(); ++i)
            EXPECT_EQ(RectText(kids[i]->GetPos()), std::wstring(c.children[i].expected)) << c.name << ", child " << i;
        if (c.dpi)
            box.SetManager(nullptr, nullptr, false);
    }
}

TEST(OptionContainer, AttributesOfTheContainerPart)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        const char* expected; // inset/padding/align/valign/step/mousechild after the attribute
    };
    // Names of inset, childpadding and mousechild match in any case, but "ChildAlign" or a value
    // such as "Center" leaves the alignment at 0. Missing inset numbers become 0, so "4,4" reads
    // as 4,4,0,0. A negative scroll step ends as 0.
    const Case cases[] = {
        {L"inset", L"1,2,3,4", "1,2,3,4 0 0 0 0 1"},
        {L"INSET", L"5,6,7,8", "5,6,7,8 0 0 0 0 1"},
        {L"inset", L"4,4", "4,4,0,0 0 0 0 0 1"},
        {L"inset", L"9", "9,0,0,0 0 0 0 0 1"},
        {L"childpadding", L"7", "0,0,0,0 7 0 0 0 1"},
        {L"ChildPadding", L"3", "0,0,0,0 3 0 0 0 1"},
        {L"childalign", L"center", "0,0,0,0 0 1 0 0 1"},
        {L"childalign", L"right", "0,0,0,0 0 2 0 0 1"},
        {L"childalign", L"Center", "0,0,0,0 0 0 0 0 1"},
        {L"ChildAlign", L"center", "0,0,0,0 0 0 0 0 1"},
        {L"childvalign", L"vcenter", "0,0,0,0 0 0 4 0 1"},
        {L"childvalign", L"bottom", "0,0,0,0 0 0 8 0 1"},
        {L"childvalign", L"VCenter", "0,0,0,0 0 0 0 0 1"},
        {L"scrollstepsize", L"12", "0,0,0,0 0 0 0 12 1"},
        {L"scrollstepsize", L"0", "0,0,0,0 0 0 0 0 1"},
        {L"scrollstepsize", L"-3", "0,0,0,0 0 0 0 0 1"},
        {L"mousechild", L"TRUE", "0,0,0,0 0 0 0 0 1"},
        {L"mousechild", L"no", "0,0,0,0 0 0 0 0 0"},
        {L"vscrollbar", L"true", "0,0,0,0 0 0 0 0 1"},
        {L"hscrollbar", L"true", "0,0,0,0 0 0 0 0 1"},
    };
    for (const Case& c : cases) {
        CVerticalLayoutExUI box;
        // Each row starts from a new box set to left and top, so the alignment columns begin at 0
        // whatever the constructor chose, and a 0 afterwards means the attribute did not move
        // them.
        box.SetAttribute(L"childalign", L"left");
        box.SetAttribute(L"childvalign", L"top");
        box.SetAttribute(c.name, c.value);
        char got[96];
        const RECT in = box.GetInset();
        // The casts make the arguments fit %ld whatever integer type the members of RECT have.
        std::snprintf(got, sizeof got, "%ld,%ld,%ld,%ld %d %u %u %d %d", static_cast<long>(in.left),
                      static_cast<long>(in.top), static_cast<long>(in.right), static_cast<long>(in.bottom),
                      box.GetChildPadding(), box.GetChildAlign(), box.GetChildVAlign(), box.GetScrollStepSize(),
                      box.IsMouseChildEnabled() ? 1 : 0);
        EXPECT_STREQ(got, c.expected) << "attribute " << CDuiString(c.name).GetData() << "=" << CDuiString(c.value).GetData();
        // Checked for every row, so even vscrollbar and hscrollbar set to true must make no scroll
        // bar.
        EXPECT_EQ(box.GetVerticalScrollBar(), nullptr);
        EXPECT_EQ(box.GetHorizontalScrollBar(), nullptr);
    }

    // Everything else belongs to the option.
    CVerticalLayoutExUI box;
    box.SetAttribute(L"selected", L"true");
    box.SetAttribute(L"text", L"Slot");
    EXPECT_TRUE(box.IsSelected());
    EXPECT_EQ(box.GetText(), CDuiString(L"Slot"));
    box.SetAttribute(L"vscrollbarstyle", L"width=\"8\"");
    EXPECT_EQ(box.GetVerticalScrollBar(), nullptr);
}

TEST(OptionContainer, AnswersAsContainerAndThroughItsOptionPart)
{
    CVerticalLayoutExUI box;
    EXPECT_STREQ(box.GetClass(), L"ContainerUI");
    // With several bases the container part and the option part can lie at different addresses.
    // Converting to each base first gives the address GetInterface() must return, as the void* in
    // the table no longer knows its type.
    IContainerUI* container = &box;
    COptionUI* option = &box;
    struct Case {
        const wchar_t* name;
        void* expected;
    };
    // Interface names match in any case, but the short names "Option", "Button", "Container" and
    // "Label" answer null. A caller has to ask for "IContainer" or "COptionUI" and cast the result
    // to just that type.
    const Case cases[] = {
        {L"IContainer", container},
        {L"icontainer", container},
        {L"CVerticalLayoutExUI", container},
        {L"cverticallayoutexui", container},
        {L"COptionUI", option},
        {L"coptionui", option},
        {L"Option", nullptr},
        {L"Button", nullptr},
        {L"Container", nullptr},
        {L"Label", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.GetInterface(c.name), c.expected) << CDuiString(c.name).GetData();
    EXPECT_NE(box.GetInterface(L"Control"), nullptr);
}

TEST(OptionContainer, ChildIndexesAndUnknownChildren)
{
    CVerticalLayoutExUI box;
    auto* a = new CControlUI;
    auto* b = new CControlUI;
    auto* c = new CControlUI;
    // Lives on the stack and is never added, so the box must neither find it nor take it over.
    CControlUI stranger;
    EXPECT_FALSE(box.Add(nullptr));
    ASSERT_TRUE(box.Add(a));
    ASSERT_TRUE(box.Add(b));
    // Inserting at 0 moves the others back, so the order is now c, a, b; index 0 gives c and index
    // 2 gives b.
    ASSERT_TRUE(box.AddAt(c, 0));
    EXPECT_EQ(box.GetCount(), 3);
    EXPECT_EQ(box.GetItemAt(0), c);
    EXPECT_EQ(box.GetItemAt(2), b);
    EXPECT_EQ(box.GetItemAt(3), nullptr);
    EXPECT_EQ(box.GetItemAt(-1), nullptr);
    EXPECT_EQ(box.GetItemIndex(&stranger), -1);
    EXPECT_EQ(a->GetParent(), &box) << "children get the option as their parent";
    EXPECT_FALSE(box.SetItemIndex(&stranger, 0));
    EXPECT_FALSE(box.Remove(&stranger));
    EXPECT_FALSE(box.RemoveAt(7));
    // Moves b from the end to the front without adding it again, so the order becomes b, c, a and
    // the count stays 3.
    EXPECT_TRUE(box.SetItemIndex(b, 0));
    EXPECT_EQ(box.GetItemIndex(b), 0);
    EXPECT_EQ(box.GetCount(), 3);
    // No list items among them: nothing selectable either way.
    EXPECT_EQ(box.FindSelectable(1, true), -1);
    EXPECT_EQ(box.FindSelectable(1, false), -1);
    CVerticalLayoutExUI empty;
    EXPECT_EQ(empty.FindSelectable(0), -1);
}

TEST(OptionContainer, OwnsItsChildrenUnlessToldOtherwise)
{
    // Declared outside the block because some of these flags are set only while the block's
    // objects are being destroyed.
    bool gone1 = false, gone2 = false, gone3 = false;
    {
        // Declared before the box, so it is destroyed after it.
        CPaintManagerUI pm;
        auto box = std::make_unique<CVerticalLayoutExUI>();
        auto* first = new Tracked(&gone1);
        box->Add(first);
        box->Add(new Tracked(&gone2));
        box->SetManager(&pm, nullptr, false);
        // with a manager and delayed destroy the manager's cleanup takes the child
        EXPECT_TRUE(box->Remove(first));
        // The child has left the box but is still alive, waiting for the manager. Its flag is
        // checked only after the block, once the manager is gone.
        EXPECT_FALSE(gone1);
        EXPECT_EQ(box->GetCount(), 1);
        // without delayed destroy it goes at once
        box->SetDelayedDestroy(false);
        // The first child has already left, so index 0 now means the second one.
        EXPECT_TRUE(box->RemoveAt(0));
        EXPECT_TRUE(gone2);
        // without auto destroy it is only let go
        box->SetAutoDestroy(false);
        // This child is on the stack, so auto destroy has to be off before the box lets it go;
        // deleting it would be an error. It is also removed before the block ends, because it is
        // destroyed before the box and would leave a dangling pointer there.
        Tracked kept(&gone3);
        box->Add(&kept);
        box->RemoveAll();
        EXPECT_FALSE(gone3);
        EXPECT_EQ(box->GetCount(), 0);
        box->SetManager(nullptr, nullptr, false);
    }
    EXPECT_TRUE(gone1) << "the delayed cleanup deleted it with the manager";

    // The destructor deletes what is left.
    bool gone4 = false;
    {
        CVerticalLayoutExUI box;
        box.Add(new Tracked(&gone4));
    }
    EXPECT_TRUE(gone4);
}

TEST(OptionContainer, EnablingAndVisibilityReachTheChildren)
{
    CVerticalLayoutExUI box;
    auto* child = new CControlUI;
    box.Add(child);
    // Enabling and visibility are both pushed down to the child, in both directions. The child's
    // own state is asked each time, not just the container's.
    box.SetEnabled(false);
    EXPECT_FALSE(box.IsEnabled());
    EXPECT_FALSE(child->IsEnabled());
    box.SetEnabled(true);
    EXPECT_TRUE(child->IsEnabled());
    box.SetVisible(false);
    EXPECT_FALSE(child->IsVisible());
    box.SetVisible(true);
    EXPECT_TRUE(child->IsVisible());
    // a child added while the container is hidden is hidden with it
    box.SetVisible(false);
    auto* late = new CControlUI;
    box.Add(late);
    EXPECT_FALSE(late->IsVisible());
}

TEST(OptionContainer, ScrollingMovesNothing)
{
    CVerticalLayoutExUI box;
    auto* child = new CControlUI;
    box.Add(child);
    box.SetPos(RECT{0, 0, 50, 50}, false);
    // The table holds pointers to IContainerUI members, so each call goes through the interface,
    // as a caller that knows only a container would make it. The child fills the box at 0,0,50,50
    // and has to stay there.
    for (auto op : {&IContainerUI::LineDown, &IContainerUI::LineUp, &IContainerUI::PageDown, &IContainerUI::PageUp,
                    &IContainerUI::HomeUp, &IContainerUI::LineRight, &IContainerUI::PageRight}) {
        (box.*op)();
        EXPECT_EQ(RectText(child->GetPos()), L"0,0,50,50");
    }
    box.SetScrollPos(SIZE{10, 20});
    EXPECT_EQ(RectText(child->GetPos()), L"0,0,50,50");
    // The position asked for was 10,20; it is not kept, so the offset still reads 0.
    EXPECT_EQ(box.GetScrollPos().cx, 0);
    EXPECT_EQ(box.GetScrollRange().cy, 0);
}

class OptionContainerWindow : public DuiWindowTest {
protected:
    std::wstring SkinFile() const override { return L"optionbox.xml"; }
    std::wstring WindowClass() const override { return L"OptionBoxWnd"; }
};

TEST_F(OptionContainerWindow, BuiltFromTheSkinWithItsChildren)
{
    // The dynamic_cast tells the option container from any other control found under that name.
    auto* ex1 = dynamic_cast<CVerticalLayoutExUI*>(pm->FindControl(L"ex1"));
    ASSERT_NE(ex1, nullptr) << "the exact tag makes the option container";
    EXPECT_EQ(pm->FindControl(L"lower"), nullptr) << "the tag is compared with its case";
    EXPECT_EQ(ex1->GetCount(), 3);
    EXPECT_EQ(pm->FindControl(L"a")->GetParent(), ex1);
    EXPECT_EQ(RectText(pm->FindControl(L"a")->GetPos()), L"4,4,96,116");
    // The second child is limited to 40 by 30 and so covers only the corner of the first; the
    // painting and hit tests rely on this overlap.
    EXPECT_EQ(RectText(pm->FindControl(L"b")->GetPos()), L"4,4,44,34");

    // Both belong to one option group; the group holds their option parts.
    CStdPtrArray* group = pm->GetOptionGroup(L"gx");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetSize(), 2);
    // The group stores untyped pointers to the option part, so they may be cast to COptionUI only,
    // as the next line does, and not to the container class.
    EXPECT_EQ(group->GetAt(0), ex1->GetInterface(L"COptionUI"));
    EXPECT_TRUE(static_cast<COptionUI*>(group->GetAt(1))->IsSelected());
}

TEST_F(OptionContainerWindow, PaintsItselfThenItsChildrenInOrder)
{
    const QImage img = pm->RenderToImage();
    // The mask drops the alpha byte, leaving red, green and blue to compare.
    auto rgb = [&](int x, int y) { return img.pixel(x, y) & 0xFFFFFFu; };
    EXPECT_EQ(rgb(2, 2), 0x202020u) << "the option's own background in the inset";
    // The point 20,20 lies in both children, and the one added later wins; 60,60 is outside the
    // second child's 4,4,44,34, so the first shows there.
    EXPECT_EQ(rgb(20, 20), 0x0000FFu) << "the second child over the first";
    EXPECT_EQ(rgb(60, 60), 0xFF0000u) << "the first child where the second does not reach";
    EXPECT_EQ(rgb(80, 85), 0xFFFF00u) << "the float child over both";
    EXPECT_EQ(rgb(150, 60), 0x808080u);
}

TEST_F(OptionContainerWindow, HitsReachChildrenOnlyWhenMouseChildrenAreOn)
{
    // Where the children overlap, the hit goes to the one painted on top, in line with the drawing
    // order.
    EXPECT_EQ(pm->FindControl(POINT{20, 20}), pm->FindControl(L"b"));
    EXPECT_EQ(pm->FindControl(POINT{2, 60}), pm->FindControl(L"ex1")) << "the inset belongs to the option";
    EXPECT_EQ(pm->FindControl(POINT{150, 60}), pm->FindControl(L"ex2")) << "mousechild=false keeps the hit";
}

TEST_F(OptionContainerWindow, ClickSelectsItInItsGroup)
{
    // GetInterface() returns an untyped pointer, so the cast has to name the very part that was
    // asked for.
    auto* ex1 = static_cast<COptionUI*>(pm->FindControl(L"ex1")->GetInterface(L"COptionUI"));
    auto* ex2 = static_cast<COptionUI*>(pm->FindControl(L"ex2")->GetInterface(L"COptionUI"));
    // The point has x = 2, left of where the children start at 4, so the click lands on the option
    // itself and not on a child.
    Click(w, POINT{2, 60});
    EXPECT_TRUE(ex1->IsSelected());
    EXPECT_FALSE(ex2->IsSelected());
    // Keeps the order in which the notifications came but only these two types, so others recorded
    // for the same sender do not disturb the comparison.
    auto acts = [&](const wchar_t* sender) {
        std::vector<std::wstring> out;
        for (const std::wstring& t : wnd->TypesFrom(sender))
            if (t == L"click" || t == L"selectchanged")
                out.push_back(t);
        return out;
    };
    EXPECT_EQ(acts(L"ex1"), (std::vector<std::wstring>{L"click", L"selectchanged"})) << "as on any option";
    // The option that loses its selection sends nothing of its own; a listener learns of the
    // change from the newly selected one.
    EXPECT_EQ(acts(L"ex2"), std::vector<std::wstring>{});
    // the selected picture shows through the inset
    EXPECT_EQ(pm->RenderToImage().pixel(2, 2) & 0xFFFFFFu, 0x00FF00u);
    // scrolling never notifies
    static_cast<IContainerUI*>(pm->FindControl(L"ex1")->GetInterface(L"IContainer"))->LineDown();
    // Goes through everything recorded since the window was made, so it covers the click as well
    // as the scroll call.
    for (const Seen& n : wnd->notes)
        EXPECT_NE(n.type, L"scroll");
}

} // namespace

namespace {

// Step-type cards: option containers of one group, each holding the named controls of its kind,
// nested in layouts as a popup lays them out.
class OptionCardsWindow : public DuiWindowTest {
protected:
    std::wstring SkinFile() const override { return L"optioncards.xml"; }
    std::wstring WindowClass() const override { return L"OptionCardsWnd"; }
    COptionUI* Card(const wchar_t* name) { return static_cast<COptionUI*>(Find<CControlUI>(name)->GetInterface(L"COptionUI")); }
    // Returns "type:sender" entries in order and empties the record, so each comparison sees only
    // what happened since the previous call.
    std::vector<std::wstring> Acts()
    {
        std::vector<std::wstring> out;
        for (const Seen& n : wnd->notes)
            if (n.type == L"click" || n.type == L"selectchanged" || n.type == L"dropdown")
                out.push_back(n.type + L":" + n.sender);
        wnd->notes.clear();
        return out;
    }
};

TEST_F(OptionCardsWindow, NamedChildrenAreFoundAndTakeTheirEvents)
{
    EXPECT_TRUE(wnd->GetSkippedSkinElements().empty());
    struct Row {
        const wchar_t* name;
        const wchar_t* parent;
    };
    // Parents are checked level by level: edit_c and dir_c sit in row_c, which itself sits in
    // card_c, so lookup by name has to reach through nested layouts.
    const Row rows[] = {{L"cap_a", L"card_a"}, {L"combo_a", L"card_a"}, {L"combo_a1", L"combo_a"}, {L"check_b", L"card_b"},
                        {L"row_c", L"card_c"}, {L"edit_c", L"row_c"}, {L"dir_c", L"row_c"}};
    for (const Row& r : rows) {
        CControlUI* c = pm->FindControl(r.name);
        ASSERT_NE(c, nullptr) << CDuiString(r.name).GetData();
        EXPECT_EQ(c->GetParent(), pm->FindControl(r.parent)) << CDuiString(r.name).GetData();
        EXPECT_EQ(c->GetManager(), pm) << CDuiString(r.name).GetData();
    }
    EXPECT_EQ(RectText(pm->FindControl(L"combo_a")->GetPos()), L"130,16,280,44") << "float children sit in their card";

    // A click on a child reaches the child; the card it sits in keeps its state.
    Click(w, Center(pm->FindControl(L"check_b")));
    EXPECT_EQ(Acts(), (std::vector<std::wstring>{L"click:check_b", L"selectchanged:check_b"}));
    EXPECT_TRUE(static_cast<COptionUI*>(pm->FindControl(L"check_b"))->IsSelected());
    // The card was selected before the click on its check box and must stay so; the click neither
    // toggles nor repeats its selection.
    EXPECT_TRUE(Card(L"card_b")->IsSelected());
    Click(w, Center(pm->FindControl(L"combo_a")));
    Pump(20);
    // Opening the list reports a dropdown alone, with no click from the combo and nothing from the
    // card around it.
    EXPECT_EQ(Acts(), (std::vector<std::wstring>{L"dropdown:combo_a"}));
    EXPECT_FALSE(Card(L"card_a")->IsSelected());
    if (HWND drop = ::FindWindowW(L"ComboWnd", nullptr))
        ::DestroyWindow(drop);
    // The list window is closed and its remaining events are run before the next click, so they do
    // not mix with what that click reports.
    Pump(20);

    // A click on the card itself (a caption that takes no mouse) selects it in its group.
    Click(w, Center(pm->FindControl(L"cap_a")));
    // The click is aimed at the caption's centre, yet the sender is the card, because the hit
    // passes through the caption to its parent.
    EXPECT_EQ(Acts(), (std::vector<std::wstring>{L"click:card_a", L"selectchanged:card_a"}));
    EXPECT_TRUE(Card(L"card_a")->IsSelected());
    EXPECT_FALSE(Card(L"card_b")->IsSelected());

    // A hidden row inside a card shows, gets its place and takes clicks.
    pm->FindControl(L"row_c")->SetVisible(true);
    // Lays the window out at once; until then the row that was just shown has no valid place to
    // compare or to aim a click at.
    pm->UpdateLayout();
    EXPECT_EQ(RectText(pm->FindControl(L"row_c")->GetPos()), L"18,150,282,182");
    Click(w, Center(pm->FindControl(L"dir_c")));
    EXPECT_EQ(Acts(), (std::vector<std::wstring>{L"click:dir_c", L"selectchanged:dir_c"}));
    EXPECT_FALSE(Card(L"card_c")->IsSelected()) << "a click inside selects the child, not the card";
    // The point is at y = 120, above the row's top of 150, so it meets the card and no child.
    Click(w, POINT{200, 120});
    EXPECT_TRUE(Card(L"card_c")->IsSelected());
}

TEST(OptionCardsSkin, WhatTheBuilderLeavesOutIsNamed)
{
    // A window that does not make the option container loses the card with every control in
    // it; the window says so instead of leaving the names to go missing.
    PrepareSkin();
    auto* wnd = new TestWindow(L"optioncards.xml", L"OptionCardsPlainWnd");
    // Set before Create(), since the skin is built there and the decision has to be made by then.
    wnd->makesOptionContainer = false;
    ASSERT_NE(wnd->Create(nullptr, L"plain", WS_POPUP, 0), nullptr);
    const std::vector<CDuiString>& skipped = wnd->GetSkippedSkinElements();
    // There is one entry for each element left out at the top, not one for each control lost. The
    // controls inside are named in that entry, down to the combo's own items, combo_a0 and
    // combo_a1.
    ASSERT_EQ(skipped.size(), 3u);
    EXPECT_EQ(skipped[0], CDuiString(L"optioncards.xml: <VerticalLayoutEx> \"card_a\" left out, no control is made for this "
                                     L"tag; with it: cap_a, combo_a, combo_a0, combo_a1"));
    EXPECT_NE(skipped[2].Find(L"row_c, edit_c, dir_c"), -1);
    EXPECT_EQ(wnd->GetPM().FindControl(L"combo_a"), nullptr);
    ::DestroyWindow(wnd->GetHWND());
    delete wnd;
    Pump();

    // A control under a parent that holds no children goes the same way.
    CDialogBuilder builder;
    // Two different reasons in one text: the Button has a known tag but a parent that takes no
    // children, while the Edit is lost along with the unknown tag around it. The entries come in
    // the order of the text, and an element without a name is reported by its tag alone.
    CControlUI* root = builder.Create(L"<VerticalLayout name=\"r\"><Label name=\"l\"><Button name=\"b\" text=\"e\"/>"
                                      L"</Label><Unknown><Edit name=\"e\"/></Unknown></VerticalLayout>");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(builder.GetSkippedElements().size(), 2u);
    EXPECT_EQ(builder.GetSkippedElements()[0],
              CDuiString(L"skin text: <Button> \"b\" left out, its parent <LabelUI> holds no children"));
    EXPECT_EQ(builder.GetSkippedElements()[1],
              CDuiString(L"skin text: <Unknown> left out, no control is made for this tag; with it: e"));
    // Losing its child does not cost the Label its own place; it is still found under the root. A
    // plain layout does answer to "Container", unlike the option container.
    EXPECT_NE(static_cast<CContainerUI*>(root->GetInterface(L"Container"))->FindSubControl(L"l"), nullptr);
    // The root was never handed to a manager, so the test has to delete it itself.
    delete root;
}

} // namespace
