// The macro library's tree as the screen shows it, in both skins: the names of groups and macros
// sit on the centre line of their icons.
#include "shell/ProgramStartWindow.h"

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <optional>

namespace {

using plenktest::ProgramStartWindow;

class MacroTreeTextTest : public ProgramStartWindow {};

// The first and last rows of rc in which some pixel differs clearly from back (the row's
// background); none when nothing is drawn there.
std::optional<std::pair<int, int>> InkRows(const QImage& image, const RECT& rc, const QColor& back)
{
    std::optional<std::pair<int, int>> rows;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) + std::abs(c.blue() - back.blue()) > 90) {
                rows = rows ? std::pair{rows->first, y} : std::pair{y, y};
                break;
            }
        }
    return rows;
}

TEST_F(MacroTreeTextTest, NamesSitOnTheCentreLineOfTheirIcons)
{
    // Names without descenders: their ink runs from the top of the capitals to the baseline.
    const wchar_t* const nodes[] = {L"Office", L"Games", L"Hello"};
    for (const std::string skin : {"res_black", "res_white"}) {
        SCOPED_TRACE(skin);
        Start(skin);
        OpenMacro(L"Office", L"Hello");
        SaveShot("macro-tree-" + skin + ".png");
        const QImage screen = wnd->GetWidget()->grab().toImage();
        for (const wchar_t* name : nodes) {
            SCOPED_TRACE(plenk::ToUtf8(name));
            auto* node = dynamic_cast<CTreeNodeUI*>(Find(name));
            ASSERT_NE(node, nullptr);
            ASSERT_TRUE(node->IsVisible());
            // The row's background: at its right end, where no name reaches.
            const RECT row = node->GetPos();
            const QColor back = screen.pixelColor(row.right - 2, (row.top + row.bottom) / 2);
            const auto icon = InkRows(screen, node->GetCheckBox()->GetPos(), back);
            const auto text = InkRows(screen, node->GetItemButton()->GetPos(), back);
            ASSERT_TRUE(icon && text) << "the icon and the name are drawn";
            // Centres in half pixels: the two may differ by one pixel of rounding, not more.
            const int iconCentre = icon->first + icon->second;
            const int textCentre = text->first + text->second;
            EXPECT_LE(std::abs(textCentre - iconCentre), 2)
                << "icon rows " << icon->first << "-" << icon->second << ", name rows " << text->first << "-" << text->second;
        }
        Stop();
    }
}

} // namespace
