// What a change draws again: the changed controls and what moved, not the whole window.
#include <QPaintEvent>
#include <QRegion>

#include <functional>

#include "DuiFixture.h"

using namespace duitest;

namespace {

// The region the window drew, from its paint events.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* w) : m_w(w) { w->installEventFilter(this); }
    ~PaintRecorder() override { m_w->removeEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(e)->region();
            ++paints;
        }
        return false;
    }

private:
    QWidget* m_w;
};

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
    const QRect floatPlace = ToQRect(fl->GetPos());
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<QRect()> mustDraw; // what the change shows
    } cases[] = {
        {"a floating control hidden", [&] { fl->SetVisible(false); }, [&] { return floatPlace; }},
        {"and shown again", [&] { fl->SetVisible(true); }, [&] { return floatPlace; }},
        {"a progress value", [&] { progress->SetValue(80); }, [&] { return ToQRect(progress->GetPos()); }},
        {"a control grown: those below it move",
         [&] { slider->SetFixedHeight(30); },
         [&] { return ToQRect(slider->GetPos()).united(ToQRect(edit->GetPos())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pump(50);
        PaintRecorder rec(w);
        c.change();
        ASSERT_TRUE(WaitFor([&] { return rec.paints > 0; })) << "the change is drawn";
        Pump(100);
        EXPECT_TRUE(rec.painted.contains(c.mustDraw())) << "what changed is drawn again";
        EXPECT_FALSE(rec.painted.intersects(title)) << "the caption did not change and is not drawn again";
        EXPECT_LT(rec.painted.boundingRect().height(), w->height()) << "not the whole window";
    }
}
