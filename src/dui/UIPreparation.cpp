#include "dui/UIPreparation.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "dui/UIBase.h"
#include "dui/UIContainer.h"
#include "dui/UIManager.h"
#include "platform/win/Clock.h"
#include "platform/win/Messages.h"

namespace {

// How long the person's input must have paused before a step runs: what a click or a key brings
// (a page's first drawing, a menu) comes within this, and a step landing right behind it would
// add its time to that wait.
constexpr DWORD kStepAfterInputPauseMs = 500;

using Steps = std::vector<PreparationStep>;

// Runs steps[next] once input has paused, then queues it again or the next, for a turn of its own.
void RunFrom(const QPointer<QObject>& owner, std::shared_ptr<Steps> steps, size_t next)
{
    if (!owner || next >= steps->size())
        return;
    LASTINPUTINFO input;
    if (::GetLastInputInfo(&input) && input.dwTime != 0) {
        const DWORD since = ::GetTickCount() - input.dwTime;
        if (since < kStepAfterInputPauseMs) {
            QTimer::singleShot(static_cast<int>(kStepAfterInputPauseMs - since), owner.data(),
                               [owner, steps = std::move(steps), next] { RunFrom(owner, steps, next); });
            return;
        }
    }
    const size_t then = (*steps)[next]() ? next : next + 1;
    QTimer::singleShot(0, owner.data(), [owner, steps = std::move(steps), then] { RunFrom(owner, steps, then); });
}

// The characters a font draws, each once: a bit per character of the basic plane, a set for the
// rest (rare in a window's texts).
class CharacterSet {
public:
    void Add(const std::wstring& text)
    {
        for (const wchar_t ch : text) {
            const auto code = static_cast<std::uint32_t>(ch);
            if (code < 0x10000) {
                std::uint64_t& word = m_basic[code / 64];
                const std::uint64_t bit = std::uint64_t{1} << (code % 64);
                if (!(word & bit)) {
                    word |= bit;
                    m_order.push_back(code);
                }
            } else if (m_other.insert(code).second) {
                m_order.push_back(code);
            }
        }
    }
    // The characters that draw something, in the order first met.
    QString Text() const
    {
        QString text;
        for (const std::uint32_t code : m_order) {
            if (code < 0x20 || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
                continue;   // controls and lone halves of a pair draw no glyph
            const char32_t c = code;
            text += QString::fromUcs4(&c, 1);
        }
        return text;
    }

private:
    std::array<std::uint64_t, 0x10000 / 64> m_basic{};
    std::set<std::uint32_t> m_other;
    std::vector<std::uint32_t> m_order;
};

} // namespace

void DrawGlyphs(const QFont& font, const QString& text, bool opaque)
{
    if (text.isEmpty())
        return;
    constexpr int kPerLine = 32;
    const QFontMetrics metrics(font);
    QImage image(std::max(1, metrics.maxWidth()) * kPerLine + 1, metrics.height() + 1,
                 opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? Qt::white : Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    for (qsizetype at = 0; at < text.size(); at += kPerLine)
        painter.drawText(0, metrics.ascent(), text.mid(at, kPerLine));
}

void RunPreparation(QObject* owner, std::vector<PreparationStep> steps)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !owner) {
        for (auto& step : steps)
            while (step()) {
            }
        return;
    }
    QTimer::singleShot(0, owner, [owner = QPointer<QObject>(owner), steps = std::make_shared<Steps>(std::move(steps))] {
        RunFrom(owner, steps, 0);
    });
}

std::vector<PreparationStep> TextPreparation(CPaintManagerUI& pm)
{
    // The characters by font id (-1 the window's default), read in one step: the tree may change
    // between turns.
    auto fonts = std::make_shared<std::map<int, CharacterSet>>();
    // The steps end with the window: each first finds it by its handle.
    const auto window = [hwnd = pm.GetPaintWindow(), &pm]() -> WindowImplBase* {
        auto* found = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(hwnd));
        return found && &found->GetPM() == &pm ? found : nullptr;
    };
    std::vector<PreparationStep> steps;
    steps.emplace_back([&pm, fonts, window] {
        if (!window())
            return false;
        std::vector<CControlUI*> pending;
        if (CControlUI* root = pm.GetRoot())
            pending.push_back(root);
        while (!pending.empty()) {
            CControlUI* c = pending.back();
            pending.pop_back();
            const CDuiString text = c->GetText();
            if (!text.IsEmpty())
                (*fonts)[c->GetFont()].Add(text.str());
            if (auto* box = static_cast<IContainerUI*>(c->GetInterface(L"IContainer")))
                for (int i = box->GetCount() - 1; i >= 0; --i)
                    if (CControlUI* item = box->GetItemAt(i))
                        pending.push_back(item);
        }
        return false;
    });
    steps.emplace_back([&pm, fonts, window] {
        WindowImplBase* const shown = fonts->empty() ? nullptr : window();
        if (!shown)
            return false;
        const QWidget* widget = shown->GetWidget();
        const bool opaque = widget && !widget->testAttribute(Qt::WA_TranslucentBackground);
        const auto first = fonts->begin();
        DrawGlyphs(pm.GetQFont(first->first), first->second.Text(), opaque);
        fonts->erase(first);
        return !fonts->empty();
    });
    return steps;
}
