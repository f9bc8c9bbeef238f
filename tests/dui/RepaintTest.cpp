// What a change draws again: the changed controls and what moved, not the whole window; and the
// spinner, a still picture turned while it shows.
#include <QPaintEvent>
#include <QRegion>

#include <functional>

#include "DuiFixture.h"

using namespace duitest;

namespace {

// The region the window drew, from its paint events.
class PaintRecorder : public QObject {
public:
    // The recorder filters only this one widget, and the destructor uses the pointer again, so w
    // has to outlive the recorder.
    explicit PaintRecorder(QWidget* w) : m_w(w) { w->installEventFilter(this); }
    ~PaintRecorder() override { m_w->removeEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            // One change may arrive as several paint events, so their regions are added up rather
            // than the last one kept.
            painted += static_cast<QPaintEvent*>(e)->region();
            ++paints;
        }
        // False lets the event go on to the widget, which still paints as usual while it is
        // watched.
        return false;
    }

private:
    QWidget* m_w;
};

// RECT names its right and bottom edges while QRect takes a width and height: {10, 20, 110, 50}
// becomes 100 by 30 at (10, 20).
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

} // namespace

TEST_F(DuiWindowTest, AChangeDrawsWhatChangedAndWhatMovedNotTheWholeWindow)
{
    ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
    auto* fl = Find<CControlUI>(L"float");
    auto* progress = Find<CProgressUI>(L"progress");
    auto* slider = Find<CControlUI>(L"slider");
    auto* edit = Find<CControlUI>(L"edit");
    const QRect title = ToQRect(Find<CControlUI>(L"title")->GetPos());
    // Taken before the first case hides the control, so that case can name the place that was
    // uncovered.
    const QRect floatPlace = ToQRect(fl->GetPos());
    struct Case {
        const char* what;
        std::function<void()> change;
        // A function rather than a rectangle, because it is called after the change: the slider
        // and the edit are then measured where the new layout put them.
        std::function<QRect()> mustDraw; // what the change shows
    } cases[] = {
        {"a floating control hidden", [&] { fl->SetVisible(false); }, [&] { return floatPlace; }},
        {"and shown again", [&] { fl->SetVisible(true); }, [&] { return floatPlace; }},
        {"a progress value", [&] { progress->SetValue(80); }, [&] { return ToQRect(progress->GetPos()); }},
        {"a control grown: those below it move",
         [&] { slider->SetFixedHeight(30); },
         [&] { return ToQRect(slider->GetPos()).united(ToQRect(edit->GetPos())); }},
    };
    // The cases build on each other: the second shows again what the first hid, so their order
    // matters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Paints still due from the case before are drained here, before the recorder starts to
        // listen.
        Pump(50);
        PaintRecorder rec(w);
        c.change();
        ASSERT_TRUE(WaitFor([&] { return rec.paints > 0; })) << "the change is drawn";
        // The wait ends at the first paint; this gives later ones time to join the region before
        // it is judged.
        Pump(100);
        EXPECT_TRUE(rec.painted.contains(c.mustDraw())) << "what changed is drawn again";
        EXPECT_FALSE(rec.painted.intersects(title)) << "the caption did not change and is not drawn again";
        // The bounding box spans every piece drawn, so small paints at both the very top and the
        // very bottom would fail here too.
        EXPECT_LT(rec.painted.boundingRect().height(), w->height()) << "not the whole window";
    }
}

TEST_F(DuiWindowTest, ASpinnerTurnsItsStillPictureOnlyWhileItShows)
{
    auto* page = Find<CContainerUI>(L"page1");
    auto* spinner = new CGifAnimUI;
    spinner->SetAttribute(L"name", L"spinner");
    spinner->SetAttribute(L"height", L"10");
    spinner->SetAttribute(L"bkimage", L"btn.png");
    spinner->SetAttribute(L"spin", L"12");
    ASSERT_TRUE(page->Add(spinner));
    EXPECT_EQ(spinner->GetFrameCount(), 12) << "a whole turn in twelve frames";
    std::vector<int> seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            // A frame is noted only when it differs from the last one noted, so four entries mean
            // at least three changes.
            if (seen.empty() || seen.back() != spinner->GetCurrentFrame())
                seen.push_back(spinner->GetCurrentFrame());
            return seen.size() >= 4;
        },
        10000))
        << "it turns while it shows";

    // Its page put away: it stops, and turns again when the page comes back.
    auto* tabs = Find<CTabLayoutUI>(L"tabs");
    tabs->SelectItem(1);
    ASSERT_FALSE(spinner->IsVisible());
    // A tick already under way may still land just after the page is hidden, so the frame is read
    // only after this pause and compared after a second one.
    Pump(400);
    const int stoppedAt = spinner->GetCurrentFrame();
    Pump(400);
    EXPECT_EQ(spinner->GetCurrentFrame(), stoppedAt) << "no frames while hidden";
    tabs->SelectItem(0);
    EXPECT_TRUE(WaitFor([&] { return spinner->GetCurrentFrame() != stoppedAt; }, 10000)) << "it turns again";
}
