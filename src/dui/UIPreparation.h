#pragma once
// Work done ahead, while the person is not acting, so that a first showing (a page, a dialog)
// does not do it while they wait for it.
#include <functional>
#include <vector>

class QObject;
class CPaintManagerUI;

// A step of preparation, a few milliseconds at most: true when it has more to do (it runs again,
// in a turn of its own).
using PreparationStep = std::function<bool()>;

// Runs the steps one per turn of the loop, from the next turn on, each only once the person's
// input to the program's windows has paused for a moment (a step never lands right behind what a
// click or a key brings, such as a page's first drawing). The steps end when owner goes; without
// an application object they run at once.
void RunPreparation(QObject* owner, std::vector<PreparationStep> steps);

// Steps that draw, once, the glyphs of every text the window holds, on shown and hidden pages
// alike, each in the font it is drawn with: the first drawing of a page then finds its glyphs
// made instead of making them. The first step reads the window's texts as they are then, the
// next draws a font a turn. The steps end with the window (pm's).
std::vector<PreparationStep> TextPreparation(CPaintManagerUI& pm);
