#pragma once
// Work done ahead, while the person is not acting, so that a first showing (a page, a dialog)
// does not do it while they wait for it.
#include <functional>
#include <vector>

class QFont;
class QObject;
class QString;
class CPaintManagerUI;

// A step of preparation, a few milliseconds at most: true when it has more to do (it runs again,
// in a turn of its own).
using PreparationStep = std::function<bool()>;

// Runs the steps one per turn of the loop, from the next turn on, each only once the person's
// input to the program's windows has paused for a moment (a step never lands right behind what a
// click or a key brings, such as a page's first drawing). The steps end when owner goes; without
// an application object they run at once.
void RunPreparation(QObject* owner, std::vector<PreparationStep> steps);

// Draws the characters of text in font, a line at a time, into a picture that is then dropped:
// the glyphs stay in the font's cache, where a window's drawing finds them. opaque: as onto a
// window without translucency (its glyphs are cached apart from a translucent one's).
void DrawGlyphs(const QFont& font, const QString& text, bool opaque);

// Steps that draw, once, the glyphs of every text the window holds, on shown and hidden pages
// alike, each in the font it is drawn with: the first drawing of a page then finds its glyphs
// made instead of making them. The first step reads the window's texts as they are then, the
// next draws a font a turn. The steps end with the window (pm's).
std::vector<PreparationStep> TextPreparation(CPaintManagerUI& pm);
