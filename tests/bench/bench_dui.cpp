// Figures of the control layer: building a 990x690 skin of about 300 controls with images from
// XML, and repainting the whole window offscreen. Targets: build < 30 ms, repaint < 4 ms (medians).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchGoals.h"
#include "dui/UIlib.h"

namespace {

// Writes the pictures and bench.xml into dir, creating it if needed, and returns dir. The XML
// holds a caption bar over one page with a grid of 16 x 18 = 288 controls; with the seven around
// them that makes 295.
QString makeSkin(const QString& dir)
{
    QDir().mkpath(dir);
    // a page-sized sprite sheet and small state pictures, as the skins use them
    QImage sheet(990, 690, QImage::Format_ARGB32);
    sheet.fill(QColor(30, 30, 40));
    {
        // The block ends the painter before the sheet is saved. The remainders keep each patch
        // inside the picture: x is at most 949 and 40 wide, y at most 649 and 30 high.
        QPainter p(&sheet);
        for (int i = 0; i < 60; ++i)
            p.fillRect((i * 37) % 950, (i * 53) % 650, 40, 30, QColor::fromHsv((i * 23) % 360, 200, 220));
    }
    sheet.save(dir + "/sheet.png");
    // Same pixels under a second name, so the hot state refers to a file of its own.
    sheet.save(dir + "/sheet_hot.png");
    QImage btn(60, 24, QImage::Format_ARGB32);
    btn.fill(QColor(70, 90, 160));
    btn.save(dir + "/btn.png");
    btn.fill(QColor(90, 110, 190));
    btn.save(dir + "/btn_hot.png");
    QImage bg(990, 690, QImage::Format_ARGB32);
    bg.fill(QColor(20, 22, 28));
    bg.save(dir + "/bg.png");

    QString xml;
    xml += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"990,690\" caption=\"0,0,0,40\">\n";
    xml += "<Font id=\"0\" name=\"DejaVu Sans\" size=\"12\" default=\"true\"/>\n<Font id=\"1\" name=\"DejaVu Sans\" size=\"14\" bold=\"true\"/>\n";
    xml += "<VerticalLayout name=\"root\" bkimage=\"bg.png\">\n";
    xml += "<HorizontalLayout name=\"caption\" height=\"40\" bkcolor=\"#FF202020\">"
           "<Label name=\"title\" text=\"Title\" font=\"1\" textcolor=\"#FFFFFFFF\"/>"
           "<Button name=\"minbtn\" width=\"40\" normalimage=\"btn.png\" hotimage=\"btn_hot.png\"/>"
           "<Button name=\"closebtn\" width=\"40\" normalimage=\"btn.png\" hotimage=\"btn_hot.png\"/></HorizontalLayout>\n";
    // The picture's source is 650 high: the window's 690 less the caption's 40.
    xml += "<TabLayout name=\"tab_main\">\n<Container name=\"page\" bkimage=\"file='sheet.png' source='0,0,990,650'\">\n";
    int n = 0;
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 18; ++col, ++n) {
            // A cell is 50 x 34 on a 54 x 39 pitch, so neighbours never overlap. The last one ends
            // at 978,629, inside the 990 x 650 page.
            int x = 10 + col * 54, y = 10 + row * 39;
            QString pos = QString("%1,%2,%3,%4").arg(x).arg(y).arg(x + 50).arg(y + 34);
            // Buttons cut their picture from the place in the sheet that matches their own
            // position: n = 20 is row 1, column 2, so both rectangles are 118,49,168,83.
            QString src = QString("source='%1,%2,%3,%4'").arg(x).arg(y).arg(x + 50).arg(y + 34);
            // Five kinds in turn. As 18 is no multiple of 5, each row starts three kinds further
            // on than the one above.
            switch (n % 5) {
            case 0:
                xml += QString("<Button name=\"b%1\" float=\"true\" pos=\"%2\" text=\"B%1\" normalimage=\"file='sheet.png' %3\" hotimage=\"file='sheet_hot.png' %3\" textcolor=\"#FFFFFFFF\"/>\n").arg(n).arg(pos, src);
                break;
            case 1:
                // One group per row, so the options of different rows stay independent.
                xml += QString("<Option name=\"o%1\" group=\"g%2\" float=\"true\" pos=\"%3\" text=\"O%1\" normalimage=\"btn.png\" selectedimage=\"btn_hot.png\"/>\n").arg(n).arg(row).arg(pos);
                break;
            case 2:
                xml += QString("<Label name=\"l%1\" float=\"true\" pos=\"%2\" text=\"Label %1\" textcolor=\"#FFE0E0E0\"/>\n").arg(n).arg(pos);
                break;
            case 3:
                xml += QString("<Control name=\"c%1\" float=\"true\" pos=\"%2\" bkcolor=\"#FF335577\" bordercolor=\"#FF8899AA\" bordersize=\"1\"/>\n").arg(n).arg(pos);
                break;
            default:
                xml += QString("<Progress name=\"p%1\" float=\"true\" pos=\"%2\" value=\"%3\" forecolor=\"#FF22AA44\" bkcolor=\"#FF111111\"/>\n").arg(n).arg(pos).arg(n % 100);
                break;
            }
        }
    }
    xml += "</Container>\n</TabLayout>\n</VerticalLayout>\n</Window>\n";
    // The file is flushed and closed when f goes out of scope on return, before the first build
    // reads it.
    QFile f(dir + "/bench.xml");
    f.open(QIODevice::WriteOnly);
    f.write(xml.toUtf8());
    return dir;
}

// Sorts a copy, so the caller's order stays. v must not be empty. An even count gives the upper of
// the two middle values: for 30 builds, the 16th smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The process id keeps runs at the same time out of each other's folder.
    QString dir = makeSkin(QDir::tempPath() + "/plenk-bench-dui-" + QString::number(QCoreApplication::applicationPid()));
    CPaintManagerUI::SetResourcePath(dir.toStdWString().c_str());

    // build: XML parse, control creation, attributes, attach and first layout
    std::vector<double> builds;
    int controls = 0;
    // Each pass has a manager of its own; its construction and destruction fall outside the timed
    // span.
    for (int i = 0; i < 30; ++i) {
        CPaintManagerUI pm;
        QElapsedTimer t;
        t.start();
        CDialogBuilder builder;
        CControlUI* root = builder.Create(L"bench.xml", nullptr, nullptr, &pm);
        pm.AttachDialog(root);
        pm.UpdateLayout();
        builds.push_back(t.nsecsElapsed() / 1e6);
        controls = static_cast<int>(pm.GetAllControls().size());
    }

    // repaint: the whole client area, images decoded once and cached
    CPaintManagerUI pm;
    CDialogBuilder builder;
    pm.AttachDialog(builder.Create(L"bench.xml", nullptr, nullptr, &pm));
    // Premultiplied ARGB is the format Qt's raster painter handles most directly, so conversion
    // does not blur the figure.
    QImage target(990, 690, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> paints;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        QPainter p(&target);
        pm.Paint(&p, RECT{0, 0, 990, 690});
        // Ending the painter before the clock is read counts its whole life in the frame.
        p.end();
        // Leaves 195 of the 200 frames for the median.
        if (i >= 5) // the first frames decode the images
            paints.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("dui build of a 990x690 skin with %d controls: median %.2f ms (target < 30 ms)\n", controls, median(builds));
    std::printf("dui full repaint of 990x690 with %d controls: median %.2f ms (target < 4 ms)\n", controls, median(paints));
    QDir(dir).removeRecursively();
    plenkbench::Goals goals("bench_dui");
    // The limits here decide the result; the targets in the printed lines above are plain text and
    // have to be changed along with them.
    goals.Under("skin build, median", median(builds), 30, "ms");
    goals.Under("full repaint, median", median(paints), 4, "ms");
    return goals.Finish();
}
