// Draws the device icons of the catalogue archive: a mouse and a receiver, each in the normal,
// hot and pushed state, as 100 x 100 PNG files into the folder given as the only argument.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdio>

namespace {

// One look of an icon: suffix ends the file name, body fills the shapes, accent gives outlines and
// details. main hands each State to Save twice, once with DrawMouse and once with DrawReceiver, so
// three states give six files.
struct State {
    const char* suffix;
    QColor body;
    QColor accent;
};

void DrawMouse(QPainter& p, const State& s)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(28, 10, 44, 80), 22, 22);
    p.setPen(QPen(s.accent, 3));
    p.setBrush(s.body);
    p.drawPath(body);
    p.drawLine(QPointF(28, 42), QPointF(72, 42));
    p.drawLine(QPointF(50, 10), QPointF(50, 42));
    p.setBrush(s.accent);
    p.drawRoundedRect(QRectF(46, 20, 8, 14), 4, 4);
}

void DrawReceiver(QPainter& p, const State& s)
{
    p.setPen(QPen(s.accent, 3));
    p.setBrush(s.body);
    p.drawRoundedRect(QRectF(30, 40, 40, 48), 8, 8);
    p.setBrush(s.accent);
    p.drawRect(QRectF(38, 14, 24, 26));
    p.setBrush(s.body);
    p.drawRect(QRectF(42, 20, 6, 6));
    p.drawRect(QRectF(52, 20, 6, 6));
}

bool Save(const QString& folder, const char* name, const State& s, void (*draw)(QPainter&, const State&))
{
    // A new QImage holds undefined pixels, so the fill below is what makes the surround of the
    // drawing transparent.
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before image.save reads the pixels.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, s);
    }
    QString path = folder + "/" + name + "_" + s.suffix + ".png";
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QString folder = QString::fromLocal8Bit(argv[1]);
    const State states[] = {
        {"normal", QColor(0x3A, 0x3F, 0x47), QColor(0x9A, 0xA3, 0xAE)},
        {"hot", QColor(0x4A, 0x52, 0x5C), QColor(0x3C, 0xC8, 0xF0)},
        {"pushed", QColor(0x24, 0x28, 0x2E), QColor(0x1E, 0x8F, 0xC0)},
    };
    bool ok = true;
    for (const State& s : states) {
        // Save stands left of && so that it still runs after an earlier failure: the remaining
        // icons are written, and ok stays false once it has become false, which gives exit code 1.
        ok = Save(folder, "M1Mouse", s, DrawMouse) && ok;
        ok = Save(folder, "M1Receiver", s, DrawReceiver) && ok;
    }
    return ok ? 0 : 1;
}
