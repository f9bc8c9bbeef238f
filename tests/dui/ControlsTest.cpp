// Driving the controls with synthetic input and checking the notifications they raise.
#include <QLineEdit>

#include "DuiFixture.h"

using namespace duitest;

namespace {
// Notifications without the hover ones, which depend on where the pointer went before.
Strings withoutHover(const Strings& in)
{
    Strings out;
    for (auto& s : in)
        if (s.rfind(L"mouseenter", 0) != 0 && s.rfind(L"mouseleave", 0) != 0 && s.rfind(L"setfocus", 0) != 0 && s.rfind(L"killfocus", 0) != 0)
            out.push_back(s);
    return out;
}
} // namespace

TEST_F(DuiWindowTest, OptionsOfAGroupSelectOneAtATime)
{
    auto* opt1 = Find<COptionUI>(L"opt1");
    auto* opt2 = Find<COptionUI>(L"opt2");
    CStdPtrArray* group = pm->GetOptionGroup(L"g1");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetSize(), 2);
    EXPECT_EQ(group->GetAt(2), nullptr);
    EXPECT_EQ(pm->GetOptionGroup(L"no-group"), nullptr);
    EXPECT_TRUE(opt1->IsSelected());

    Click(w, Center(opt2));
    EXPECT_TRUE(opt2->IsSelected());
    EXPECT_FALSE(opt1->IsSelected());
    EXPECT_EQ(withoutHover(Types()), (Strings{L"click:opt2", L"selectchanged:opt2"}));

    // clicking the selected option again changes nothing
    wnd->notes.clear();
    Click(w, Center(opt2));
    EXPECT_EQ(withoutHover(Types()), (Strings{L"click:opt2"}));

    // a programmatic selection without events is silent, with events it notifies
    wnd->notes.clear();
    opt1->Selected(true, false);
    EXPECT_TRUE(wnd->notes.empty());
    EXPECT_FALSE(opt2->IsSelected());
    opt2->Selected(true);
    EXPECT_EQ(Types(), (Strings{L"selectchanged:opt2"}));
    EXPECT_EQ(opt1->GetSelectedTextColor(), 0xFFFF0000u);
}

TEST_F(DuiWindowTest, ACheckBoxReportsItsClickBeforeItChanges)
{
    auto* chk = Find<CCheckBoxUI>(L"chk");
    EXPECT_FALSE(chk->GetCheck());
    Click(w, Center(chk));
    Click(w, Center(chk));
    EXPECT_FALSE(chk->GetCheck());
    EXPECT_EQ(wnd->checkStateAtClick, (std::vector<bool>{false, true}));
    EXPECT_EQ(withoutHover(Types()), (Strings{L"click:chk", L"selectchanged:chk", L"click:chk", L"selectchanged:chk"}));
}

TEST_F(DuiWindowTest, ADisabledButtonRaisesNothing)
{
    auto* btn = Find<CButtonUI>(L"btn_ok");
    btn->SetEnabled(false);
    Click(w, Center(btn));
    EXPECT_EQ(withoutHover(Types()), Strings{});
    btn->SetEnabled(true);
    Click(w, Center(btn));
    EXPECT_EQ(withoutHover(Types()), (Strings{L"click:btn_ok"}));
    // pressing inside and releasing outside is no click
    wnd->notes.clear();
    Press(w, Center(btn));
    MoveMouse(w, POINT{5, 200}, Qt::LeftButton);
    Release(w, POINT{5, 200});
    EXPECT_EQ(withoutHover(Types()), Strings{});
}

TEST_F(DuiWindowTest, ASliderReportsMovesWhileDraggedAndTheValueWhenReleased)
{
    auto* slider = Find<CSliderUI>(L"slider");
    RECT r = slider->GetPos();
    int y = (r.top + r.bottom) / 2;
    POINT quarter{r.left + 5 + (r.right - r.left - 10) / 4, y};
    POINT threeQuarters{r.left + 5 + (r.right - r.left - 10) * 3 / 4, y};
    MoveMouse(w, quarter);
    Press(w, quarter);
    MoveMouse(w, threeQuarters, Qt::LeftButton);
    Release(w, threeQuarters);
    EXPECT_EQ(slider->GetValue(), 75);
    EXPECT_EQ(withoutHover(Types()), (Strings{L"movevaluechanged:slider", L"movevaluechanged:slider", L"valuechanged:slider"}));

    wnd->notes.clear();
    Wheel(w, Center(slider), 120);
    EXPECT_EQ(slider->GetValue(), 76);
    Wheel(w, Center(slider), -120);
    Wheel(w, Center(slider), -120);
    EXPECT_EQ(slider->GetValue(), 74);
    EXPECT_EQ(wnd->TypesFrom(L"slider"), (Strings{L"valuechanged", L"valuechanged", L"valuechanged"}));

    // values stay inside the range
    struct Row {
        int set;
        int expected;
    };
    for (Row row : {Row{-5, 0}, Row{100, 100}, Row{250, 100}, Row{33, 33}}) {
        slider->SetValue(row.set);
        EXPECT_EQ(slider->GetValue(), row.expected);
    }
    auto* progress = Find<CProgressUI>(L"progress");
    progress->SetMaxValue(20);
    EXPECT_EQ(progress->GetValue(), 20);
}

TEST_F(DuiWindowTest, AComboDropsDownAndSelectsAnItem)
{
    auto* combo = Find<CComboUI>(L"combo");
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetCount(), 3);
    Click(w, Center(combo));
    ASSERT_TRUE(combo->IsDroppedDown());
    QWidget* drop = combo->GetDropWidget();
    EXPECT_EQ(withoutHover(Types()), (Strings{L"predropdown:combo", L"dropdown:combo"}));
    wnd->notes.clear();
    RECT b = combo->GetItemAt(1)->GetPos(); // in the drop-down's coordinates
    Click(drop, POINT{(b.left + b.right) / 2, (b.top + b.bottom) / 2});
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->GetText(), L"B");
    ASSERT_EQ(wnd->notes.size(), 1u);
    EXPECT_EQ(wnd->notes[0].type, L"itemselect");
    EXPECT_EQ(wnd->notes[0].sender, L"combo");
    EXPECT_EQ(wnd->notes[0].wParam, 1u);
    EXPECT_EQ(wnd->notes[0].lParam, -1);

    // the wheel over the closed box steps through the items
    Wheel(w, Center(combo), -120);
    EXPECT_EQ(combo->GetCurSel(), 2);
    Wheel(w, Center(combo), -120);
    EXPECT_EQ(combo->GetCurSel(), 2);
    // selecting without events is silent; removing the selected item clears the selection
    wnd->notes.clear();
    combo->SelectItem(0, false, false);
    EXPECT_TRUE(wnd->notes.empty());
    combo->RemoveAt(0);
    Pump();
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetCount(), 2);

    // On a page not shown the box still takes and keeps a selection; an item hidden by itself
    // is never the selection
    CControlUI* page = combo->GetParent();
    ASSERT_NE(page, nullptr);
    page->SetVisible(false);
    EXPECT_TRUE(combo->SelectItem(1, false, false));
    EXPECT_EQ(combo->GetCurSel(), 1);
    combo->GetItemAt(1)->SetVisible(false);
    combo->GetItemAt(1)->SetVisible(true);
    EXPECT_EQ(combo->GetCurSel(), -1) << "hidden by itself, the item lost the selection";
    EXPECT_TRUE(combo->SelectItem(1, false, false));
    combo->GetItemAt(0)->SetVisible(false);
    EXPECT_FALSE(combo->SelectItem(0, false, false));
    page->SetVisible(true);
    EXPECT_TRUE(combo->SelectItem(1, false, false));
    EXPECT_EQ(combo->GetText(), L"C");
}

TEST_F(DuiWindowTest, AnEditIsARealLineEditorWhileFocused)
{
    auto* edit = Find<CEditUI>(L"edit");
    EXPECT_EQ(edit->GetNativeEdit(), nullptr);
    Click(w, Center(edit));
    QLineEdit* line = edit->GetNativeEdit();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("hello"));
    EXPECT_TRUE(line->hasSelectedText()); // all of it, ready to be replaced
    Key(line, Qt::Key_X, QStringLiteral("x"));
    Key(line, Qt::Key_Y, QStringLiteral("y"));
    EXPECT_EQ(edit->GetText(), L"xy");
    Key(line, Qt::Key_Return, QStringLiteral("\r"));
    // leaving the edit puts the line editor away
    Click(w, Center(Find<CControlUI>(L"progress")));
    Pump();
    EXPECT_EQ(edit->GetNativeEdit(), nullptr);
    EXPECT_EQ(edit->GetText(), L"xy");
    Strings fromEdit = wnd->TypesFrom(L"edit");
    EXPECT_EQ(fromEdit, (Strings{L"setfocus", L"textchanged", L"textchanged", L"return", L"killfocus"}));

    // the length limit holds while typing
    edit->SetMaxChar(3);
    edit->SetFocus();
    line = edit->GetNativeEdit();
    ASSERT_NE(line, nullptr);
    line->setText(QString());
    for (int i = 0; i < 5; ++i)
        Key(line, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(edit->GetText(), L"aaa");
}

TEST_F(DuiWindowTest, AListSelectsByClickKeysAndScrollsWithTheWheel)
{
    auto* list = Find<CListUI>(L"list");
    EXPECT_EQ(list->GetCount(), 5);
    // whoever hears "itemclick" finds the clicked item selected already
    std::vector<int> selAtItemClick;
    wnd->onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"itemclick")
            selAtItemClick.push_back(list->GetCurSel());
    };
    Click(w, Center(list->GetItemAt(1)));
    EXPECT_EQ(list->GetCurSel(), 1);
    Strings got = withoutHover(Types());
    EXPECT_EQ(got, (Strings{L"itemselect:list", L"itemclick:li1"}));
    // the container element takes part like the label elements
    wnd->notes.clear();
    Click(w, Center(list->GetItemAt(2)));
    EXPECT_EQ(list->GetCurSel(), 2);
    EXPECT_EQ(withoutHover(Types()), (Strings{L"itemselect:list", L"itemclick:li2"}));
    EXPECT_EQ(selAtItemClick, (std::vector<int>{1, 2}));
    wnd->onNotify = nullptr;
    // right button: select and "itemrclick"
    wnd->notes.clear();
    Click(w, Center(list->GetItemAt(0)), Qt::RightButton);
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(withoutHover(Types()), (Strings{L"itemselect:list", L"itemrclick:li0"}));

    // five rows of 20 in 60 pixels: the wheel scrolls; the bar has the skin's default style
    ASSERT_NE(list->GetVerticalScrollBar(), nullptr);
    EXPECT_EQ(list->GetVerticalScrollBar()->GetFixedWidth(), 8);
    EXPECT_TRUE(list->GetVerticalScrollBar()->IsVisible());
    EXPECT_EQ(list->GetScrollPos().cy, 0);
    Wheel(w, Center(list), -120);
    Pump();
    EXPECT_GT(list->GetScrollPos().cy, 0);
    EXPECT_LE(list->GetScrollPos().cy, list->GetScrollRange().cy);
    EXPECT_EQ(list->GetScrollRange().cy, 40);

    list->SelectItem(4, false, false);
    list->RemoveAt(0);
    EXPECT_EQ(list->GetCurSel(), 3);
    EXPECT_EQ(static_cast<IListItemUI*>(list->GetItemAt(3)->GetInterface(L"ListItem"))->GetIndex(), 3);
}

TEST_F(DuiWindowTest, ATreeCollapsesAndExpandsItsNodes)
{
    auto* tree = Find<CTreeViewUI>(L"tree");
    auto* group = new CTreeNodeUI;
    group->SetName(L"group");
    group->SetItemText(L"Group");
    ASSERT_TRUE(tree->Add(group));
    auto* a = new CTreeNodeUI;
    a->SetName(L"macro_a");
    auto* b = new CTreeNodeUI;
    b->SetName(L"macro_b");
    ASSERT_TRUE(group->AddChildNode(a));
    ASSERT_TRUE(group->AddChildNode(b));
    auto* other = new CTreeNodeUI;
    other->SetName(L"other");
    tree->Add(other);
    // flat order: group, a, b, other
    EXPECT_EQ(tree->GetCount(), 4);
    EXPECT_EQ(tree->GetItemIndex(a), 1);
    EXPECT_EQ(tree->GetItemIndex(b), 2);
    EXPECT_EQ(a->GetParentNode(), group);
    EXPECT_EQ(a->GetTreeLevel(), 1);
    EXPECT_EQ(group->GetCountChild(), 2);
    EXPECT_EQ(group->GetItemText(), L"Group");
    EXPECT_EQ(pm->FindControl(L"macro_b"), b);

    tree->SetItemExpand(false, group);
    EXPECT_FALSE(a->IsVisible());
    EXPECT_FALSE(b->IsVisible());
    tree->SetItemExpand(true, group);
    EXPECT_TRUE(a->IsVisible());

    // a node added under a collapsed one stays hidden
    tree->SetItemExpand(false, group);
    auto* c = new CTreeNodeUI;
    group->AddChildNode(c);
    EXPECT_FALSE(c->IsVisible());
    EXPECT_EQ(tree->GetItemIndex(c), 3);
    tree->SetItemExpand(true, group);
    EXPECT_TRUE(c->IsVisible());

    pm->NeedUpdate();
    pm->UpdateLayout();
    wnd->notes.clear();
    Click(w, Center(b));
    EXPECT_EQ(tree->GetCurSel(), 2);
    Strings got = withoutHover(Types());
    ASSERT_GE(got.size(), 2u);
    // the node is selected when its "itemclick" arrives
    EXPECT_EQ(got[got.size() - 2], L"itemselect:tree");
    EXPECT_EQ(got.back(), L"itemclick:macro_b");

    // removing a node takes its subtree along
    tree->Remove(group);
    Pump();
    EXPECT_EQ(tree->GetCount(), 1);
    EXPECT_EQ(pm->FindControl(L"macro_a"), nullptr);
}

TEST_F(DuiWindowTest, TabsShowOnePageAndReportTheSwitch)
{
    auto* tabs = Find<CTabLayoutUI>(L"tabs");
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_TRUE(Find<CControlUI>(L"page1")->IsVisible());
    EXPECT_FALSE(Find<CControlUI>(L"page2")->IsVisible());
    EXPECT_TRUE(tabs->SelectItem(1));
    EXPECT_FALSE(Find<CControlUI>(L"page1")->IsVisible());
    EXPECT_FALSE(Find<CControlUI>(L"page1_label")->IsVisible());
    EXPECT_TRUE(Find<CControlUI>(L"page2")->IsVisible());
    ASSERT_FALSE(wnd->notes.empty());
    EXPECT_EQ(wnd->notes.back().type, L"tabselect");
    EXPECT_EQ(wnd->notes.back().wParam, 1u);
    EXPECT_EQ(wnd->notes.back().lParam, 0);
    EXPECT_FALSE(tabs->SelectItem(5));
}

TEST_F(DuiWindowTest, AnAnimatedTabLayoutSlidesAndReportsItsAnimation)
{
    auto* tab = new CAnimationTabLayoutUI;
    tab->SetName(L"anim_tab");
    auto* p1 = new CControlUI;
    auto* p2 = new CControlUI;
    tab->Add(p1);
    tab->Add(p2);
    auto* root = static_cast<CContainerUI*>(pm->GetRoot());
    root->Add(tab);
    pm->UpdateLayout();
    tab->SelectItem(1);
    EXPECT_TRUE(tab->IsAnimationRunning(CAnimationTabLayoutUI::TAB_ANIMATION_ID));
    EXPECT_FALSE(tab->IsAnimationRunning(2));
    ASSERT_TRUE(WaitFor([&] { return !tab->IsAnimationRunning(CAnimationTabLayoutUI::TAB_ANIMATION_ID); }));
    pm->UpdateLayout();
    EXPECT_EQ(p2->GetPos().left, tab->GetPos().left);
}

TEST_F(DuiWindowTest, TheCloseButtonClosesTheWindow)
{
    bool final = false;
    wnd->finalFlag = &final;
    Click(w, Center(Find<CControlUI>(L"closebtn")));
    ASSERT_TRUE(WaitFor([&] { return final; }));
    EXPECT_FALSE(IsWindow(wnd->GetHWND()));
}

// A lookup by name sees every change of the tree at once: controls added, renamed, moved between
// containers, removed and deleted, in the window's tree and in a list's rows.
TEST_F(DuiWindowTest, ALookupByNameFollowsEveryChangeOfTheTree)
{
    auto* row = Find<CHorizontalLayoutUI>(L"row");
    auto* page2 = Find<CVerticalLayoutUI>(L"page2");
    auto* list = Find<CListUI>(L"list");
    ASSERT_TRUE(row && page2 && list);
    EXPECT_EQ(pm->FindControl(L"added"), nullptr);

    auto* added = new CButtonUI;
    added->SetName(L"added");
    ASSERT_TRUE(row->Add(added));
    EXPECT_EQ(pm->FindControl(L"added"), added);

    added->SetName(L"renamed");
    EXPECT_EQ(pm->FindControl(L"added"), nullptr);
    EXPECT_EQ(pm->FindControl(L"renamed"), added);

    // Two of a name: the first in the tree's order is found, as before any lookup table.
    auto* twin = new CLabelUI;
    twin->SetName(L"renamed");
    ASSERT_TRUE(page2->Add(twin));
    EXPECT_EQ(pm->FindControl(L"renamed"), added);
    ASSERT_TRUE(row->Remove(added)); // deletes it
    EXPECT_EQ(pm->FindControl(L"renamed"), twin);
    page2->RemoveAll();
    EXPECT_EQ(pm->FindControl(L"renamed"), nullptr);

    // A list's rows, added and taken away.
    auto* rowItem = new CListLabelElementUI;
    rowItem->SetName(L"li_new");
    ASSERT_TRUE(list->Add(rowItem));
    EXPECT_EQ(pm->FindControl(L"li_new"), rowItem);
    EXPECT_NE(pm->FindControl(L"li2_label"), nullptr);
    list->RemoveAll();
    EXPECT_EQ(pm->FindControl(L"li_new"), nullptr);
    EXPECT_EQ(pm->FindControl(L"li0"), nullptr);
    EXPECT_EQ(pm->FindControl(L"li2_label"), nullptr);

    // A control taken out without being deleted is no longer found; put back, it is again.
    auto* chk = Find<CCheckBoxUI>(L"chk");
    row->SetAutoDestroy(false);
    ASSERT_TRUE(row->Remove(chk));
    EXPECT_EQ(pm->FindControl(L"chk"), nullptr);
    ASSERT_TRUE(page2->Add(chk));
    EXPECT_EQ(pm->FindControl(L"chk"), chk);
    EXPECT_EQ(pm->FindControl(L"title"), Find<CLabelUI>(L"title"));
}
