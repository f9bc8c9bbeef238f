// Draws the pictures of both skins (dark "res_black", light "res_white") and the program icon.
// Usage: gen_skin <res folder>. Every picture of the skins comes from here; the palette and the
// sprite layout are described in res/STYLE.md.
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QFile>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

// The colours of one skin. main hands kDark and kLight in turn to Skin, which runs the same
// drawing functions for both, so the two folders get the same file names and picture sizes and
// differ in colour. Both constants fill the fields by position, so a field that is added or moved
// here must be added or moved in both lists as well.
struct Palette {
    QColor window;      // window background
    QColor titleBar;    // title bar band
    QColor panel;       // raised panels and cards
    QColor line;        // hairlines and frames
    QColor text;        // primary text (drawn glyphs)
    QColor textDim;     // secondary text and idle icons
    QColor accent;      // selection, progress, focus
    QColor accentHot;   // accent under the pointer
    QColor danger;      // close button, low battery
    QColor mouseBody;   // the mouse picture
    QColor mouseEdge;
    QColor mouseShine;
};

// Values follow the field order of Palette. ProgramIcon also starts from a copy of this palette
// and replaces the fields that DrawMouse reads.
const Palette kDark{QColor("#14161b"), QColor("#0e1014"), QColor("#1e222a"), QColor("#2c323d"),
                    QColor("#e8eaef"), QColor("#8a93a3"), QColor("#ff7a1a"), QColor("#ff9a4d"),
                    QColor("#e5484d"), QColor("#2a2f38"), QColor("#4a5260"), QColor("#59606c")};
const Palette kLight{QColor("#f2f4f7"), QColor("#ffffff"), QColor("#ffffff"), QColor("#d9dde5"),
                     QColor("#1d2129"), QColor("#6b7382"), QColor("#1f6fff"), QColor("#4d8dff"),
                     QColor("#e5484d"), QColor("#dfe3ea"), QColor("#a9b1be"), QColor("#ffffff")};

// Sprite strips hold four states side by side: normal, hot, pushed, selected/disabled.
enum State { Normal = 0, Hot = 1, Pushed = 2, Selected = 3 };
// Strip multiplies the cell width by this count and casts the cell index to State, so the enum
// values must stay 0 to 3 without gaps and in the order of the cells.
constexpr int kStates = 4;

// Output folder that Save and SaveGif put before their relative paths. main sets it before the
// first picture is drawn.
QString g_root;

// Writes one picture below g_root. A failed write ends the program with exit code 1, so callers
// need no result to check; files written before the failure stay on disk.
void Save(const QImage& img, const QString& rel)
{
    const QString path = g_root + "/" + rel;
    // QImage::save does not create folders, so the parents are made first. The result is not
    // looked at, because a missing folder makes the save below fail and report the path.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "gen_skin: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Start of nearly all pictures here. The pixels of a new QImage are undefined, so without the fill
// old memory would show wherever nothing is painted. Premultiplied alpha is the format QPainter
// blends into fastest.
QImage Blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

using CellPainter = std::function<void(QPainter&, const QRectF&, State)>;

// A horizontal strip of the four states, each cell w x h.
QImage Strip(int w, int h, const CellPainter& paint)
{
    // With 32 x 32 cells the strip is 128 x 32, and the Pushed cell covers x 64 to 96.
    QImage img = Blank(w * kStates, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int s = 0; s < kStates; ++s) {
        // Pen, brush and transform set for one cell must not leak into the next, so each paint
        // call runs between save and restore.
        p.save();
        // The origin is not moved and nothing is clipped: the callback has to place its shapes
        // relative to the rectangle it gets, and whatever it draws outside lands in the
        // neighbouring cell.
        paint(p, QRectF(s * w, 0, w, h), static_cast<State>(s));
        p.restore();
    }
    return img;
}

// Linear blend in which t = 0 gives a and t = 1 gives b, alpha included. Keep t within 0 to 1,
// since fromRgbF expects components in that range. Example: the dark window #14161b and panel
// #1e222a at 0.5 give red (20 + 30) / 2 = 25 and green (22 + 34) / 2 = 28.
QColor Mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// A soft light: a radial fade from the colour at the given alpha to nothing, over an ellipse.
void SoftGlow(QPainter& p, const QPointF& centre, double radius, const QColor& colour, int alpha, double rx, double ry)
{
    // The fade is governed by radius, while rx and ry only bound the painted area. An ellipse
    // smaller than the radius cuts the light off before it has reached zero; beyond the radius the
    // colour stays at the transparent last stop.
    QRadialGradient g(centre, radius);
    QColor c = colour;
    c.setAlpha(alpha);
    g.setColorAt(0, c);
    // The end stop keeps the hue and drops only the alpha, so the light fades without changing
    // colour. The painter is left with no pen and the gradient as brush, so callers set their own
    // before drawing on.
    c.setAlpha(0);
    g.setColorAt(1, c);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, rx, ry);
}

// The outline of the mouse seen from above, filling the rectangle (aspect about 5:8).
QPainterPath MouseBody(const QRectF& r)
{
    const double w = r.width(), h = r.height(), x = r.x(), y = r.y();
    QPainterPath body;
    // Four curves run clockwise from the top middle, with the widest point at 42 % of the height.
    // The left side mirrors the right one (0.92 with 0.08, 0.86 with 0.14), so change control
    // points in pairs. DrawMouse paints this path and LedModePictures clips to it, which keeps
    // light and shell in step.
    body.moveTo(x + w * 0.5, y);
    body.cubicTo(x + w * 0.92, y, x + w, y + h * 0.18, x + w, y + h * 0.42);
    body.cubicTo(x + w, y + h * 0.78, x + w * 0.86, y + h, x + w * 0.5, y + h);
    body.cubicTo(x + w * 0.14, y + h, x, y + h * 0.78, x, y + h * 0.42);
    body.cubicTo(x, y + h * 0.18, x + w * 0.08, y, x + w * 0.5, y);
    return body;
}

// The mouse seen from above, filling the rectangle (aspect about 5:8).
void DrawMouse(QPainter& p, const QRectF& r, const Palette& pal, bool glow)
{
    // Shapes are placed as fractions of the rectangle, so one function serves the small program
    // icon and the 200 x 340 picture. Outline widths are in pixels and do not shrink with it. Of
    // the palette it reads mouseBody, mouseShine, mouseEdge, accent and window.
    const double w = r.width(), h = r.height(), x = r.x(), y = r.y();
    const QPainterPath body = MouseBody(r);
    // The glow goes first so that the body covers its middle. For the 60 x 96 mouse of HomeSheets
    // the fade has radius 72 and the ellipse half axes of 57 and 67.2.
    if (glow)
        SoftGlow(p, r.center(), std::max(w, h) * 0.75, pal.accent, 70, w * 0.95, h * 0.7);
    // The gradient runs from left to right only; the lightest stop at 45 % sits slightly left of
    // the middle and makes the shell look curved.
    QLinearGradient shade(r.topLeft(), r.topRight());
    shade.setColorAt(0.0, Mix(pal.mouseBody, pal.mouseShine, 0.15));
    shade.setColorAt(0.45, Mix(pal.mouseBody, pal.mouseShine, 0.55));
    shade.setColorAt(1.0, pal.mouseBody);
    p.setPen(QPen(pal.mouseEdge, 2));
    p.setBrush(shade);
    p.drawPath(body);
    // Button split, wheel, DPI button and the light strip.
    p.setPen(QPen(pal.mouseEdge, 2));
    p.drawLine(QPointF(x + w * 0.5, y + 2), QPointF(x + w * 0.5, y + h * 0.36));
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. From 200 over
    // 140 degrees it passes the bottom of the ellipse, so the line bows downwards and ends the
    // buttons.
    p.drawArc(QRectF(x + w * 0.06, y + h * 0.26, w * 0.88, h * 0.2), 200 * 16, 140 * 16);
    // The wheel takes the window colour and so looks like an opening in the shell.
    p.setBrush(pal.window);
    p.drawRoundedRect(QRectF(x + w * 0.45, y + h * 0.1, w * 0.1, h * 0.15), w * 0.05, w * 0.05);
    p.setBrush(pal.mouseEdge);
    p.drawRoundedRect(QRectF(x + w * 0.46, y + h * 0.29, w * 0.08, h * 0.05), 3, 3);
    // The strip is 2.5 % of the width but at least 3 pixels: a width of 200 gives 5, a width of 60
    // would give 1.5 and is raised to 3.
    QPen strip(pal.accent, std::max(3.0, w * 0.025), Qt::SolidLine, Qt::RoundCap);
    p.setPen(strip);
    p.drawLine(QPointF(x + w * 0.5, y + h * 0.56), QPointF(x + w * 0.5, y + h * 0.86));
    // Side buttons on the left flank.
    p.setPen(QPen(pal.mouseEdge, 2));
    p.setBrush(Mix(pal.mouseBody, pal.mouseShine, 0.3));
    // The side buttons start 2 % of the width left of the rectangle, which is 4 pixels at a width
    // of 200, plus half the pen. Callers have to leave that margin in the image.
    p.drawRoundedRect(QRectF(x - w * 0.02, y + h * 0.36, w * 0.07, h * 0.09), 3, 3);
    p.drawRoundedRect(QRectF(x - w * 0.02, y + h * 0.47, w * 0.07, h * 0.09), 3, 3);
}

// Draws the symbol chosen by name, centred in the cell, with line art in fixed pixels that reaches
// about 9 from the centre. It does not scale with the cell; both callers pass 32 x 32. An unknown
// name draws nothing and gives no error, so a new glyph needs its own branch here.
void DrawGlyph(QPainter& p, const QRectF& c, const QString& what, const QColor& col)
{
    const QPointF m = c.center();
    p.setPen(QPen(col, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (what == "min") {
        p.drawLine(QPointF(m.x() - 6, m.y()), QPointF(m.x() + 6, m.y()));
    } else if (what == "close") {
        p.drawLine(QPointF(m.x() - 5.5, m.y() - 5.5), QPointF(m.x() + 5.5, m.y() + 5.5));
        p.drawLine(QPointF(m.x() + 5.5, m.y() - 5.5), QPointF(m.x() - 5.5, m.y() + 5.5));
    } else if (what == "set") {
        // Eight teeth at steps of 45 degrees, from 6.5 to 8.5 outside the ring of radius 6. The
        // origin is moved to the centre first because rotate turns about the origin.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(m);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -6.5), QPointF(0, -8.5));
            p.restore();
        }
        p.drawEllipse(m, 6.0, 6.0);
        p.drawEllipse(m, 2.5, 2.5);
    } else if (what == "info") {
        p.drawEllipse(m, 7.5, 7.5);
        p.drawLine(QPointF(m.x(), m.y() - 1), QPointF(m.x(), m.y() + 4));
        // The brush is set only now, so the ring above stays hollow and the dot of the letter is
        // filled.
        p.setBrush(col);
        p.drawEllipse(QPointF(m.x(), m.y() - 4), 0.6, 0.6);
    } else if (what == "skin") {
        p.drawEllipse(m, 7.0, 7.0);
        p.setBrush(col);
        QPainterPath half;
        half.moveTo(m.x(), m.y() - 7);
        // arcTo takes whole degrees, unlike drawArc with its sixteenths. It starts at the top,
        // where moveTo already stands, and goes 180 degrees anticlockwise, so closing the path
        // fills the left half of the ring.
        half.arcTo(QRectF(m.x() - 7, m.y() - 7, 14, 14), 90, 180);
        half.closeSubpath();
        p.drawPath(half);
    } else if (what == "device") {
        QRectF mr(m.x() - 6, m.y() - 9, 12, 18);
        p.drawRoundedRect(mr, 6, 6);
        p.drawLine(QPointF(m.x(), m.y() - 9), QPointF(m.x(), m.y() - 3));
    } else if (what == "macro") {
        QRectF kr(m.x() - 9, m.y() - 6, 18, 12);
        p.drawRoundedRect(kr, 2, 2);
        // A point drawn with the round cap of the pen becomes a dot as wide as the pen; the three
        // keys sit at -5, 0 and 5 from the centre.
        for (int i = 0; i < 3; ++i)
            p.drawPoint(QPointF(m.x() - 5 + i * 5, m.y() - 2));
        p.drawLine(QPointF(m.x() - 4, m.y() + 2.5), QPointF(m.x() + 4, m.y() + 2.5));
    }
}

// Title-bar buttons 32x32: glyph only, a rounded plate under the pointer.
void TitleButton(const Palette& pal, const QString& glyph, const QString& rel)
{
    // The close button differs from the others in its plate, which takes the danger colour, and in
    // its white glyph on it. The lambda may capture by reference because Strip has finished
    // calling it before it returns.
    Save(Strip(32, 32, [&](QPainter& p, const QRectF& c, State s) {
             const bool close = glyph == "close";
             if (s == Hot || s == Pushed) {
                 // darker(120) divides the brightness by 1.2, so the pushed plate of the close
                 // button drops from 229 to about 191 in its strongest channel.
                 QColor plate = close ? pal.danger : pal.line;
                 if (s == Pushed)
                     plate = close ? pal.danger.darker(120) : pal.line.darker(115);
                 p.setPen(Qt::NoPen);
                 p.setBrush(plate);
                 p.drawRoundedRect(c.adjusted(2, 2, -2, -2), 6, 6);
             }
             QColor col = pal.textDim;
             if (s == Hot || s == Pushed)
                 col = close ? QColor(Qt::white) : pal.text;
             // Selected has no plate; the accent colour of the glyph alone marks it.
             if (s == Selected)
                 col = pal.accent;
             DrawGlyph(p, c, glyph, col);
         }),
         rel);
}

// Navigation options 132x56: icon and room for the text; the selected state gets an accent bar.
void NavOption(const Palette& pal, const QString& glyph, const QString& rel)
{
    // Normal and Selected keep a transparent background, so the picture beneath shows through. Hot
    // and Pushed fill the cell to its edges, without the rounded corners of the title buttons.
    Save(Strip(132, 56, [&](QPainter& p, const QRectF& c, State s) {
             if (s == Hot || s == Pushed) {
                 p.setPen(Qt::NoPen);
                 QColor plate = pal.panel;
                 if (s == Pushed)
                     plate = pal.line;
                 p.setBrush(plate);
                 p.drawRect(c);
             }
             if (s == Selected) {
                 p.setPen(Qt::NoPen);
                 p.setBrush(pal.accent);
                 // For a QRectF bottom() is y plus height, here 56, so the bar covers y 53 to 56.
                 // It is 132 - 60 = 72 wide and centred in the cell.
                 p.drawRoundedRect(QRectF(c.x() + 30, c.bottom() - 3, c.width() - 60, 3), 1.5, 1.5);
             }
             QColor col = s == Selected ? pal.accent : (s == Normal ? pal.textDim : pal.text);
             // The icon gets a 32 x 32 field of its own, 12 from the top since (56 - 32) / 2 = 12.
             // The rest of the width to its right stays free.
             DrawGlyph(p, QRectF(c.x() + 16, c.y() + 12, 32, 32), glyph, col);
         }),
         rel);
}

// A rounded plate with a frame; used by key labels, DPI and rate options, dialog buttons.
void Plate(const Palette& pal, int w, int h, double radius, bool primary, const QString& rel)
{
    Save(Strip(w, h, [&](QPainter& p, const QRectF& c, State s) {
             // The frame is 1.2 wide and centred on the edge of the rectangle, so 0.6 of it lies
             // outside. The inset of 1 keeps that inside the cell and out of the next one.
             QRectF r = c.adjusted(1, 1, -1, -1);
             // These two values are the Normal look; the branches below replace them per state,
             // and one common drawing at the end uses the result. A primary plate looks the same
             // when selected as when normal.
             QColor fill = primary ? pal.accent : pal.panel;
             QColor frame = primary ? pal.accent : pal.line;
             if (s == Hot) {
                 fill = primary ? pal.accentHot : Mix(pal.panel, pal.line, 0.5);
                 frame = primary ? pal.accentHot : pal.textDim;
             } else if (s == Pushed) {
                 fill = primary ? pal.accent.darker(115) : pal.line;
                 frame = primary ? pal.accent.darker(115) : pal.accent;
             } else if (s == Selected) {
                 QColor tint = pal.accent;
                 tint.setAlpha(primary ? 255 : 40);
                 fill = primary ? pal.accent : Mix(pal.panel, tint, 0.0);
                 frame = pal.accent;
                 if (!primary) {
                     // The accent tint has alpha 40, about 16 %, and would let the page show
                     // through. The opaque panel colour is laid down first, and the common drawing
                     // below puts tint and frame on top.
                     p.setPen(Qt::NoPen);
                     p.setBrush(pal.panel);
                     p.drawRoundedRect(r, radius, radius);
                     fill = tint;
                 }
             }
             p.setPen(QPen(frame, 1.2));
             p.setBrush(fill);
             p.drawRoundedRect(r, radius, radius);
         }),
         rel);
}

void KeyMark(const Palette& pal, const QString& rel)
{
    Save(Strip(14, 14, [&](QPainter& p, const QRectF& c, State s) {
             const QPointF m = c.center();
             // Hot shows the accent ring with an empty centre, Pushed and Selected fill it as
             // well.
             QColor ring = s == Normal ? pal.textDim : pal.accent;
             p.setPen(QPen(ring, 1.5));
             // The conditional operator binds weaker than ||, so both states together choose the
             // accent fill.
             p.setBrush(s == Selected || s == Pushed ? pal.accent : pal.window);
             p.drawEllipse(m, 4.5, 4.5);
         }),
         rel);
}

// A check box of the mouse pages: a rounded box, ticked in the accent colour when selected.
void CheckMark(const Palette& pal, const QString& rel)
{
    Save(Strip(16, 16, [&](QPainter& p, const QRectF& c, State s) {
             // The inset of 1.5 leaves a box of 13 x 13 and room for the frame.
             const QRectF box = c.adjusted(1.5, 1.5, -1.5, -1.5);
             p.setPen(QPen(s == Normal ? pal.textDim : pal.accent, 1.2));
             p.setBrush(s == Selected ? pal.accent : pal.window);
             p.drawRoundedRect(box, 3, 3);
             if (s == Selected) {
                 QPainterPath tick;
                 // In the coordinates of the cell the tick runs from (4.5, 8) down to (7, 11) and
                 // up to (11.5, 5).
                 tick.moveTo(box.left() + 3, box.center().y());
                 tick.lineTo(box.left() + 5.5, box.bottom() - 3.5);
                 tick.lineTo(box.right() - 3, box.top() + 3.5);
                 // The box is filled with the accent by now, so the tick takes the window colour
                 // to stand out. The brush is cleared because drawPath would otherwise fill the
                 // open angle.
                 p.setPen(QPen(pal.window, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                 p.setBrush(Qt::NoBrush);
                 p.drawPath(tick);
             }
         }),
         rel);
}

// The thumb of the page sliders: an accent disc with a window-coloured centre.
void SliderThumb(const Palette& pal, const QString& rel)
{
    // A single picture without states. The disc of 14 and its centre of 6 leave a ring 4 wide,
    // with 1 pixel free all round for the smoothed edge.
    QImage img = Blank(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.accent);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setBrush(pal.window);
    p.drawEllipse(QRectF(5, 5, 6, 6));
    Save(img, rel);
}

// Slider track and fill: a 4 px rounded bar across a 240 x 16 cell (the thumb's height).
void SliderBar(const QColor& col, const QString& rel)
{
    QImage img = Blank(240, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    // The bar lies at y 6 to 10, the middle of the 16 pixel cell. Track and fill are made by this
    // same call in different colours, so a fill laid over the track covers it exactly.
    p.drawRoundedRect(QRectF(0, 6, 240, 4), 2, 2);
    Save(img, rel);
}

// Leaves half a pixel free on each side for the smoothed edge: size 8 gives a disc of diameter 7.
void Dot(const QColor& col, int size, const QString& rel)
{
    QImage img = Blank(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    Save(img, rel);
}

// The bolt has one fixed green for both skins, the same as the connected icons of ConnectionIcons;
// change the two together if they are to stay alike.
void ChargeIcon(const Palette& pal, const QString& rel)
{
    QImage img = Blank(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bolt;
    // The outline is unchanged by a half turn about (8, 8): (9.5, 1) answers to (6.5, 15), and
    // (3.5, 9) to (12.5, 7). Move points in pairs to keep that.
    bolt.moveTo(9.5, 1);
    bolt.lineTo(3.5, 9);
    bolt.lineTo(7.5, 9);
    bolt.lineTo(6.5, 15);
    bolt.lineTo(12.5, 7);
    bolt.lineTo(8.5, 7);
    bolt.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#35c46a"));
    p.drawPath(bolt);
    (void)pal;
    Save(img, rel);
}

// The apply ring: a 3/4 arc in the accent colour.
void Ring(const Palette& pal, const QString& rel)
{
    QImage img = Blank(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal.line, 4));
    // No brush has been set, so the ellipse is a hollow ring. It remains visible in the quarter
    // that the accent arc leaves open.
    p.drawEllipse(QRectF(6, 6, 36, 36));
    p.setPen(QPen(pal.accent, 4, Qt::SolidLine, Qt::RoundCap));
    // The arc starts at the top and the negative span runs clockwise, so it ends at nine o'clock
    // and the open quarter is the upper left one.
    p.drawArc(QRectF(6, 6, 36, 36), 90 * 16, -270 * 16);
    Save(img, rel);
}

// Rounded orange tile with a pale mouse on it. The colours are fixed here, so the logo files are
// alike in both skins.
void ProgramIcon(const QString& rel, int size)
{
    QImage img = Blank(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The coordinates below are written for a 64 pixel tile and scaled by s. At size 28 s is
    // 0.4375 and the tile is 26.25 wide.
    const double s = size / 64.0;
    QLinearGradient g(0, 0, size, size);
    g.setColorAt(0, QColor("#ff9a4d"));
    g.setColorAt(1, QColor("#e8560b"));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2 * s, 2 * s, 60 * s, 60 * s), 14 * s, 14 * s);
    // The five fields replaced here are the ones DrawMouse reads. If DrawMouse comes to read
    // another one, it would take the value of the dark skin unless it is set here too.
    Palette white = kDark;
    white.mouseBody = QColor("#fff4ec");
    white.mouseShine = QColor("#ffffff");
    white.mouseEdge = QColor("#7a2f05");
    white.accent = QColor("#e8560b");
    white.window = QColor("#7a2f05");
    // The mouse is centred on the tile: 20 + 24 / 2 and 10 + 44 / 2 both give 32.
    DrawMouse(p, QRectF(20 * s, 10 * s, 24 * s, 44 * s), white, false);
    Save(img, rel);
}

// Connection icons 24x24: cable, Bluetooth, receiver on and off. The program names them
// "res/Home/<name>.png", which the skin folder resolves, so each skin carries them.
void ConnectionIcons(const QString& skin)
{
    // Fixed status colours that do not come from the palette, so the icons are the same in both
    // skin folders.
    const QColor on("#35c46a"), off("#8a93a3"), blue("#3d8bff");
    // Common frame of the four icons: blank image, smoothing, the drawing passed in, then Save
    // under the given name.
    auto icon = [](const QString& rel, const std::function<void(QPainter&)>& draw) {
        QImage img = Blank(24, 24);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        Save(img, rel);
    };
    icon(skin + "/res/Home/UsbConnect.png", [&](QPainter& p) {
        p.setPen(QPen(on, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(12, 3), QPointF(12, 21));
        p.drawLine(QPointF(12, 3), QPointF(9, 7));
        p.drawLine(QPointF(12, 3), QPointF(15, 7));
        p.drawLine(QPointF(12, 14), QPointF(6, 10));
        p.drawLine(QPointF(12, 17), QPointF(18, 12));
        p.setBrush(on);
        p.drawEllipse(QPointF(6, 10), 1.8, 1.8);
        p.drawRect(QRectF(16.5, 10.5, 3, 3));
        p.drawEllipse(QPointF(12, 21), 2, 2);
    });
    icon(skin + "/res/Home/bluetooth.png", [&](QPainter& p) {
        p.setPen(QPen(blue, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // One continuous stroke draws the whole rune. The painter still has its initial empty
        // brush, so the open path is not filled.
        QPainterPath b;
        b.moveTo(7, 7.5);
        b.lineTo(17, 16);
        b.lineTo(12, 20.5);
        b.lineTo(12, 3.5);
        b.lineTo(17, 8);
        b.lineTo(7, 16.5);
        p.drawPath(b);
    });
    // Both arcs belong to circles around (12, 15), with radii 9 and 5, and cover the 90 degrees
    // around the top. The dot below is filled, so its brush is set after the arcs.
    auto wave = [](QPainter& p, const QColor& c, bool cross) {
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(3, 6, 18, 18), 45 * 16, 90 * 16);
        p.drawArc(QRectF(7, 10, 10, 10), 45 * 16, 90 * 16);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 18), 1.8, 1.8);
        if (cross) {
            // The cross sits in the upper right corner and is drawn last, over the end of the
            // outer arc.
            p.setPen(QPen(QColor("#e5484d"), 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(15, 3), QPointF(21, 9));
            p.drawLine(QPointF(21, 3), QPointF(15, 9));
        }
    };
    icon(skin + "/res/Home/2.4GConnect.png", [&](QPainter& p) { wave(p, on, false); });
    icon(skin + "/res/Home/2.4GNoConnect.png", [&](QPainter& p) { wave(p, off, true); });
}

// Page geometry shared with MainWnd.xml and Home.json (see STYLE.md).
constexpr int kWndW = 990, kWndH = 690, kTitleH = 56, kHomeW = 230;
// Height below the title band: 690 - 56 = 634. The home column sheets use it, so a change of the
// window or title height resizes them as well.
constexpr int kPageH = kWndH - kTitleH;
// The device card of the home column, in the column's own coordinates.
constexpr int kCardX = 15, kCardY = 20, kCardW = 200, kCardH = 190;

void MainBackground(const Palette& pal, const QString& rel)
{
    // Blank is not needed here: the first fillRect covers the whole image with the window colour.
    QImage img(kWndW, kWndH, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(img.rect(), pal.window);
    p.fillRect(QRect(0, 0, kWndW, kTitleH), pal.titleBar);
    // The hairline takes the last row of the title band, y 55, so the page still begins cleanly at
    // y 56.
    p.fillRect(QRect(0, kTitleH - 1, kWndW, 1), pal.line);
    // A soft spot light behind the mouse picture.
    QRadialGradient spot(QPointF(kHomeW + (kWndW - kHomeW) / 2.0, kTitleH + 250), 330);
    QColor c = pal.accent;
    // A light needs more strength on a dark ground than on a light one. The lightness of the
    // window decides: the dark skin has about 23 and gets alpha 26, the light skin gets 18.
    c.setAlpha(pal.window.lightness() < 128 ? 26 : 18);
    spot.setColorAt(0, c);
    c.setAlpha(0);
    spot.setColorAt(1, c);
    // The centre lies at x 230 + 760 / 2 = 610 and y 56 + 250 = 306. With radius 330 the light
    // spans x 280 to 940 and y -24 to 636, so the rectangle cuts it only at the title band.
    p.fillRect(QRect(kHomeW, kTitleH, kWndW - kHomeW, kPageH), spot);
    // Ends painting before Save reads the image.
    p.end();
    Save(img, rel);
}

void HomeSheets(const Palette& pal, const QString& dir)
{
    // Background of the home column.
    QImage bk(kHomeW, kPageH, QImage::Format_ARGB32_Premultiplied);
    {
        // The block ends this painter before the image is saved.
        QPainter p(&bk);
        p.fillRect(bk.rect(), Mix(pal.window, pal.panel, 0.5));
        // The dividing line is the last column of pixels, x 229, so it lies inside the 230 wide
        // sheet.
        p.fillRect(QRect(kHomeW - 1, 0, 1, kPageH), pal.line);
    }
    Save(bk, dir + "/home_bk.png");
    // Page-sized sheets: every control of the column drawn at its place, one sheet per state.
    const char* names[] = {"home_normal.png", "home_over.png", "home_down.png"};
    // Index s picks the file name as well as the look: 0 normal, 1 under the pointer, 2 pressed.
    // Keep the array in this order. There is no sheet for a selected state.
    for (int s = 0; s < 3; ++s) {
        QImage img = Blank(kHomeW, kPageH);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1 pixel line is sharp when it runs through pixel centres, hence the half pixel offset
        // and the size reduced by 1.
        const QRectF card(kCardX + 0.5, kCardY + 0.5, kCardW - 1, kCardH - 1);
        QColor frame = s == 0 ? pal.line : pal.accent;
        QColor fill = s == 2 ? Mix(pal.panel, pal.accent, 0.12) : pal.panel;
        p.setPen(QPen(frame, s == 0 ? 1 : 1.5));
        p.setBrush(fill);
        p.drawRoundedRect(card, 10, 10);
        // The mouse covers x 85 to 145, centred in the card, and ends at y 138, which leaves 72
        // pixels of card free below it. Its glow appears in the two active sheets and stays within
        // the card, from about x 58 to 172.
        DrawMouse(p, QRectF(kCardX + 70, kCardY + 22, 60, 96), pal, s != 0);
        Save(img, dir + "/" + names[s]);
    }
}


// Icons of the macro page, 24 x 24 (step kinds) or 20 x 20 (actions), drawn in the dim text colour
// with the accent for what moves.
QImage Icon(int size, const std::function<void(QPainter&, const QPointF&)>& draw)
{
    // Counterpart of Strip for a single picture: the callback gets the centre point in place of a
    // cell and draws relative to it.
    QImage img = Blank(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QPointF(size / 2.0, size / 2.0));
    // The painter is ended here so that the image is complete when it is returned.
    p.end();
    return img;
}

void Arrow(QPainter& p, const QPointF& m, double angle, const QColor& col)
{
    // Without rotation the arrow points down. Positive angles turn clockwise on the screen, so 45
    // points to the lower left, 180 up and -135 to the upper right. save and restore undo the move
    // and the turn for the caller.
    p.save();
    p.translate(m);
    p.rotate(angle);
    p.setPen(QPen(col, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(0, -6), QPointF(0, 6));
    p.drawLine(QPointF(-4, 2), QPointF(0, 6));
    p.drawLine(QPointF(4, 2), QPointF(0, 6));
    p.restore();
}

// The radio mark of option groups: a ring per state, with a dot when selected or pushed.
void RadioMark(const Palette& pal, int size, const QString& path)
{
    // The ring has a fixed radius of 7 and reaches 7.75 with its pen, so size must be at least 16
    // or it spills into the next cell. Hot shows an accent ring without a dot.
    Save(Strip(size, size, [&](QPainter& p, const QRectF& c, State s) {
             const QPointF m = c.center();
             p.setPen(QPen(s == Normal ? pal.textDim : pal.accent, 1.5));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(m, 7, 7);
             if (s == Selected || s == Pushed) {
                 p.setPen(Qt::NoPen);
                 p.setBrush(pal.accent);
                 p.drawEllipse(m, 3.5, 3.5);
             }
         }),
         path);
}

void MacroPage(const Palette& pal, const QString& skin)
{
    const QString dir = skin + "/MacroVand/png/";
    // The pen of the page's line icons; the round cap also turns drawPoint into a visible dot.
    auto pen = [](const QColor& c) { return QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); };
    // Step kinds: keyboard key, mouse button, pointer move.
    Save(Icon(24, [&](QPainter& p, const QPointF& m) {
             p.setPen(pen(pal.textDim));
             p.drawRoundedRect(QRectF(m.x() - 9, m.y() - 6, 18, 12), 2.5, 2.5);
             // Same key picture as the macro glyph of DrawGlyph, with thinner lines.
             for (int i = 0; i < 3; ++i)
                 p.drawPoint(QPointF(m.x() - 5 + i * 5, m.y() - 2));
             p.drawLine(QPointF(m.x() - 4, m.y() + 2.5), QPointF(m.x() + 4, m.y() + 2.5));
         }),
         dir + "KB2.png");
    Save(Icon(24, [&](QPainter& p, const QPointF& m) {
             p.setPen(pen(pal.textDim));
             p.drawRoundedRect(QRectF(m.x() - 6, m.y() - 9, 12, 18), 6, 6);
             p.drawLine(QPointF(m.x(), m.y() - 9), QPointF(m.x(), m.y() - 3));
         }),
         dir + "mouse.png");
    Save(Icon(24, [&](QPainter& p, const QPointF& m) {
             p.setPen(pen(pal.textDim));
             // One arrow pointing up is drawn four times, turned about the centre. Moving the
             // origin before rotating is what keeps the tails together there.
             for (double a : {0.0, 90.0, 180.0, 270.0}) {
                 p.save();
                 p.translate(m);
                 p.rotate(a);
                 p.drawLine(QPointF(0, 0), QPointF(0, -8));
                 p.drawLine(QPointF(-3, -5), QPointF(0, -8));
                 p.drawLine(QPointF(3, -5), QPointF(0, -8));
                 p.restore();
             }
         }),
         dir + "move.png");
    // Actions: press (down, accent), release (up, dim), and the four move directions.
    Save(Icon(20, [&](QPainter& p, const QPointF& m) { Arrow(p, m, 0, pal.accent); }), dir + "KeyDown.png");
    Save(Icon(20, [&](QPainter& p, const QPointF& m) { Arrow(p, m, 180, pal.textDim); }), dir + "KeyUp.png");
    Save(Icon(20, [&](QPainter& p, const QPointF& m) { Arrow(p, m, 45, pal.accent); }), dir + "1.png");    // left, down
    Save(Icon(20, [&](QPainter& p, const QPointF& m) { Arrow(p, m, 135, pal.accent); }), dir + "2.png");   // left, up
    Save(Icon(20, [&](QPainter& p, const QPointF& m) { Arrow(p, m, -45, pal.accent); }), dir + "3.png");   // right, down
    Save(Icon(20, [&](QPainter& p, const QPointF& m) { Arrow(p, m, -135, pal.accent); }), dir + "4.png");  // right, up
    // Tree: the folder button (expanded, collapsed) and the icons of groups and macros.
    {
        // Two cells of 18 x 18 in one image: on the left a chevron pointing down around x 9, on
        // the right one pointing right around x 27.
        QImage img = Blank(36, 18);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pen(pal.textDim));
        p.drawLine(QPointF(5, 7), QPointF(9, 11));
        p.drawLine(QPointF(13, 7), QPointF(9, 11));
        p.drawLine(QPointF(25, 5), QPointF(29, 9));
        p.drawLine(QPointF(25, 13), QPointF(29, 9));
        p.end();
        Save(img, dir + "tree_fold.png");
    }
    Save(Icon(18, [&](QPainter& p, const QPointF& m) {
             p.setPen(pen(pal.accent));
             QPainterPath folder;
             folder.moveTo(m.x() - 7, m.y() - 5);
             folder.lineTo(m.x() - 2, m.y() - 5);
             folder.lineTo(m.x(), m.y() - 3);
             folder.lineTo(m.x() + 7, m.y() - 3);
             folder.lineTo(m.x() + 7, m.y() + 5);
             folder.lineTo(m.x() - 7, m.y() + 5);
             // Closing the path draws the left edge; no brush is set, so the folder stays an
             // outline.
             folder.closeSubpath();
             p.drawPath(folder);
         }),
         dir + "tree_group.png");
    Save(Icon(18, [&](QPainter& p, const QPointF& m) {
             p.setPen(pen(pal.textDim));
             p.drawRoundedRect(QRectF(m.x() - 6, m.y() - 6, 12, 12), 2, 2);
             p.drawLine(QPointF(m.x() - 3, m.y() - 2), QPointF(m.x() + 3, m.y() - 2));
             p.drawLine(QPointF(m.x() - 3, m.y() + 2), QPointF(m.x() + 1, m.y() + 2));
         }),
         dir + "tree_macro.png");
    // Record button 120 x 34: a dot and room for the text; selected = recording (danger colour).
    Save(Strip(120, 34, [&](QPainter& p, const QRectF& c, State s) {
             QRectF r = c.adjusted(1, 1, -1, -1);
             // Selected falls through to the panel colour here and is replaced by the block below.
             QColor fill = s == Hot ? Mix(pal.panel, pal.line, 0.5) : (s == Pushed ? pal.line : pal.panel);
             QColor frame = s == Normal ? pal.line : pal.textDim;
             if (s == Selected) {
                 fill = pal.danger;
                 frame = pal.danger;
             }
             p.setPen(QPen(frame, 1.2));
             p.setBrush(fill);
             p.drawRoundedRect(r, 8, 8);
             p.setPen(Qt::NoPen);
             // The dot is normally in the danger colour and would vanish on the filled button, so
             // it turns white while selected.
             p.setBrush(s == Selected ? QColor(Qt::white) : pal.danger);
             p.drawEllipse(QPointF(c.x() + 20, c.center().y()), 5, 5);
         }),
         dir + "btn_record.png");
    // Loop options: a radio mark 20 x 20 per state.
    RadioMark(pal, 20, dir + "radio.png");
}

// The DPI popup: the level badge (40 x 40), the slider track (268 x 12, empty and filled) and
// the slider thumb (12 x 12 strip).
void PopPushImages(const Palette& pal, const QString& img)
{
    QImage badge = Blank(40, 40);
    {
        // Ends with the block, before the badge is saved.
        QPainter p(&badge);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.accent);
        p.drawEllipse(QRectF(1, 1, 38, 38));
    }
    Save(badge, img + "pop_level.png");
    // Empty and filled track share size and shape, so the filled one can be shown in part over the
    // empty one without an offset.
    for (bool filled : {false, true}) {
        QImage track = Blank(268, 12);
        QPainter p(&track);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(filled ? pal.accent : pal.line);
        p.drawRoundedRect(QRectF(0.5, 4, 267, 4), 2, 2);
        p.end();
        Save(track, img + (filled ? "pop_track_fore.png" : "pop_track.png"));
    }
    Save(Strip(12, 12, [&](QPainter& p, const QRectF& c, State s) {
             // With radius 4.5 and half of the pen the ring reaches 5.5, just within the 6 that
             // the cell allows.
             p.setPen(QPen(s == Normal ? pal.accent : pal.accentHot, 2));
             p.setBrush(pal.panel);
             p.drawEllipse(c.center(), 4.5, 4.5);
         }),
         img + "pop_thumb.png");
}

// Settings window controls: switches, radio marks, the slider, the section options, the combo.
// Section options: a plate under the pointer (its colour mixed from base and line), an accent bar
// on the left when selected.
void SectionOption(const Palette& pal, const QColor& base, int w, int h, const QString& rel)
{
    // base should be the colour the options lie on, as the plate is mixed from it: SettingImages
    // passes the window colour, Skin the panel colour for the key panel. h is used to centre the
    // bar.
    Save(Strip(w, h, [&](QPainter& p, const QRectF& c, State s) {
             p.setPen(Qt::NoPen);
             // Hot and Selected share the lighter plate; Pushed is the full line colour. Normal
             // stays empty.
             if (s != Normal) {
                 p.setBrush(s == Pushed ? pal.line : Mix(base, pal.line, 0.5));
                 p.drawRoundedRect(c.adjusted(4, 2, -4, -2), 8, 8);
             }
             if (s == Selected) {
                 p.setBrush(pal.accent);
                 // The bar is 20 high and centred: a height of 44 puts it at 12, a height of 40 at
                 // 10. Its left edge is that of the plate.
                 p.drawRoundedRect(QRectF(c.x() + 4, c.y() + (h - 20) / 2.0, 3, 20), 1.5, 1.5);
             }
         }),
         rel);
}

void SettingImages(const Palette& pal, const QString& img)
{
    // Switch 44x24: off (normal, hot, pushed) and on (selected).
    Save(Strip(44, 24, [&](QPainter& p, const QRectF& c, State s) {
             // The track is 40 x 18 within the 44 x 24 cell, and its corner radius of 9 gives
             // round ends.
             const QRectF track(c.x() + 2, c.y() + 3, 40, 18);
             const bool on = s == Selected;
             QColor fill = on ? pal.accent : pal.line;
             if (s == Hot)
                 fill = Mix(pal.line, pal.textDim, 0.35);
             else if (s == Pushed)
                 fill = Mix(pal.line, pal.accent, 0.5);
             p.setPen(Qt::NoPen);
             p.setBrush(fill);
             p.drawRoundedRect(track, 9, 9);
             p.setBrush(on ? QColor(Qt::white) : (s == Normal ? pal.textDim : pal.text));
             // The knob sits half a track height from the end, at x 11 when off and x 33 when on.
             // Its radius of 7 leaves 2 pixels of track visible around it.
             const double x = on ? track.right() - 9 : track.left() + 9;
             p.drawEllipse(QPointF(x, track.center().y()), 7, 7);
         }),
         img + "switch.png");
    // Radio mark 18x18.
    RadioMark(pal, 18, img + "radio.png");
    // Slider 300x16: the track, its done part, and the thumb (16x16: normal, hot, pushed).
    for (int done = 0; done < 2; ++done) {
        // Pass 0 draws the track and pass 1 the done part in the same geometry, so that they cover
        // each other.
        QImage bar = Blank(300, 16);
        QPainter p(&bar);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(done ? pal.accent : pal.line);
        p.drawRoundedRect(QRectF(0, 6, 300, 4), 2, 2);
        p.end();
        Save(bar, img + (done ? "set_slider_fore.png" : "set_slider_track.png"));
    }
    Save(Strip(16, 16, [&](QPainter& p, const QRectF& c, State s) {
             const QPointF m = c.center();
             // Radius 6 and half of the 3 pixel pen reach 7.5, inside the half cell of 8.
             p.setPen(QPen(s == Normal ? pal.accent : pal.accentHot, 3));
             p.setBrush(pal.panel);
             p.drawEllipse(m, 6, 6);
         }),
         img + "set_slider_thumb.png");
    // Section options 168x44: a plate under the pointer, an accent bar when selected.
    SectionOption(pal, pal.window, 168, 44, img + "set_nav.png");
    // Combo 200x32: a framed field with a chevron.
    Save(Strip(200, 32, [&](QPainter& p, const QRectF& c, State s) {
             p.setPen(QPen(s == Normal ? pal.line : pal.accent, 1.2));
             p.setBrush(pal.window);
             p.drawRoundedRect(c.adjusted(1, 1, -1, -1), 8, 8);
             p.setPen(QPen(s == Normal ? pal.textDim : pal.text, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             const QPointF m(c.right() - 16, c.center().y());
             QPainterPath chevron;
             chevron.moveTo(m.x() - 4, m.y() - 2);
             chevron.lineTo(m.x(), m.y() + 2);
             chevron.lineTo(m.x() + 4, m.y() - 2);
             // The brush still holds the window colour, which is also the fill of the field, so
             // the filled inside of the open chevron does not show.
             p.drawPath(chevron);
         }),
         img + "combo.png");
}

// The colour picker: the swatch frame strip (36 x 26: normal, hot, pushed, selected; the swatch's
// own colour shows through the middle, the corners take the panel colour) and the palette's
// thumb (10 x 10, a light ring in a dark one so that it shows on any colour).
void PopColorImages(const Palette& pal, const QString& img)
{
    Save(Strip(36, 26, [&](QPainter& p, const QRectF& c, State s) {
             const QRectF r = c.adjusted(0.5, 0.5, -0.5, -0.5);
             QPainterPath corners;
             corners.addRect(c);
             QPainterPath inside;
             inside.addRoundedRect(r, 5, 5);
             p.setPen(Qt::NoPen);
             p.setBrush(pal.panel);
             // Only the area outside the rounded rectangle is painted. The middle has to stay
             // transparent, otherwise it would hide the colour of the swatch.
             p.drawPath(corners.subtracted(inside));
             QColor frame = pal.line;
             double width = 1.0;
             if (s == Hot) {
                 frame = pal.textDim;
             } else if (s == Pushed) {
                 frame = pal.accentHot;
                 width = 1.5;
             } else if (s == Selected) {
                 frame = pal.accent;
                 width = 2.0;
             }
             p.setBrush(Qt::NoBrush);
             if (s == Selected) {
                 // A thin ring in the panel colour separates the accent frame from the swatch, so
                 // the selection can be seen even on a swatch close to the accent.
                 p.setPen(QPen(pal.panel, 1.5));
                 p.drawRoundedRect(c.adjusted(2.5, 2.5, -2.5, -2.5), 3.5, 3.5);
             }
             p.setPen(QPen(frame, width));
             // The inset by half the pen width puts the whole stroke inside the cell: a width of 2
             // moves the rectangle in by 1 and covers the outer 2 pixels.
             p.drawRoundedRect(c.adjusted(width / 2, width / 2, -width / 2, -width / 2), 5, 5);
         }),
         img + "swatch.png");
    QImage thumb = Blank(10, 10);
    QPainter p(&thumb);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // The dark ring has radius 4 and the light one 2.8; with their pens they meet without a gap.
    p.setPen(QPen(QColor(0, 0, 0, 200), 1.5));
    p.drawEllipse(QRectF(1, 1, 8, 8));
    p.setPen(QPen(QColor(255, 255, 255), 1.2));
    p.drawEllipse(QRectF(2.2, 2.2, 5.6, 5.6));
    p.end();
    Save(thumb, img + "pallet_thumb.png");
}

// The lighting pictures are named by the model files as GIFs. Qt reads GIF but cannot write it,
// so this writes a single-frame GIF89a: a palette of the 255 most used colours (counted on a
// 5-bit grid), index 255 transparent for fully transparent pixels, half-covered edge pixels laid
// over the backdrop first.
void SaveGif(const QImage& source, const QColor& backdrop, const QString& rel)
{
    // The pictures arrive with premultiplied alpha. The blend below multiplies by alpha itself, so
    // it needs plain colour values; this format also allows the cast of a scan line to QRgb.
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    std::vector<QRgb> pixels(static_cast<size_t>(w) * h);
    // Transparency is kept apart from the colours because black is a valid pixel value too.
    std::vector<bool> clear(pixels.size(), false);
    std::map<int, std::array<long, 4>> buckets; // key: 5-bit grid cell; sums of r, g, b and the count
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const QRgb c = line[x];
            const int a = qAlpha(c);
            if (a == 0) {
                clear[i] = true;
                continue;
            }
            // Integer blend over the backdrop. Alpha 255 returns fg unchanged; alpha 128 with fg
            // 255 and bg 20 gives (32640 + 2540) / 255 = 137. GIF has no partial transparency,
            // hence this step.
            const auto blend = [&](int fg, int bg) { return (fg * a + bg * (255 - a)) / 255; };
            pixels[i] = qRgb(blend(qRed(c), backdrop.red()), blend(qGreen(c), backdrop.green()), blend(qBlue(c), backdrop.blue()));
            // Five bits per channel make a key of 15 bits. #ff3b30 gives 31, 7 and 6, so the key
            // is 31 * 1024 + 7 * 32 + 6 = 31974; similar shades fall into the same cell.
            const int key = (qRed(pixels[i]) >> 3) << 10 | (qGreen(pixels[i]) >> 3) << 5 | qBlue(pixels[i]) >> 3;
            // A cell that is new to the map starts with all four numbers at zero, so the sums need
            // no separate setup.
            auto& b = buckets[key];
            b[0] += qRed(pixels[i]);
            b[1] += qGreen(pixels[i]);
            b[2] += qBlue(pixels[i]);
            b[3] += 1;
        }
    }
    std::vector<std::array<long, 4>> cells;
    for (const auto& [key, b] : buckets)
        cells.push_back(b);
    // The fullest cells come first, so the cut below drops the rarest colours. Their pixels later
    // take the nearest colour that is left.
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a[3] > b[3]; });
    // At most 255 colours, indexes 0 to 254; the last index is kept for transparent pixels. A
    // fully transparent picture leaves no cells at all and works as well, since its pixels skip
    // the search.
    cells.resize(std::min<size_t>(cells.size(), 255));
    std::vector<QRgb> palette;
    for (const auto& b : cells)
        palette.push_back(qRgb(int(b[0] / b[3]), int(b[1] / b[3]), int(b[2] / b[3])));
    // The header announces a table of 256 entries, so the palette is padded to that size whatever
    // the number of colours. The padding entries are not candidates in the search.
    palette.resize(256, qRgb(0, 0, 0));
    const int used = static_cast<int>(cells.size());
    // Remembers the result per colour, so the search over the palette runs once for each distinct
    // colour and not for each pixel.
    std::map<QRgb, uint8_t> nearest;
    // Starting at the transparent index lets the loop simply skip the clear pixels.
    std::vector<uint8_t> indexes(pixels.size(), 255);
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (clear[i])
            continue;
        auto it = nearest.find(pixels[i]);
        if (it == nearest.end()) {
            int best = 0;
            long bestDistance = -1;
            // The search stops at used, so neither padding nor index 255 can be chosen. On equal
            // distance the earlier entry stays, which is the more frequent colour.
            for (int k = 0; k < used; ++k) {
                const long dr = qRed(pixels[i]) - qRed(palette[k]), dg = qGreen(pixels[i]) - qGreen(palette[k]),
                           db = qBlue(pixels[i]) - qBlue(palette[k]);
                const long d = dr * dr + dg * dg + db * db;
                if (bestDistance < 0 || d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            it = nearest.emplace(pixels[i], static_cast<uint8_t>(best)).first;
        }
        indexes[i] = it->second;
    }

    // The 89a signature is needed for the extension with the transparent index further down.
    QByteArray out("GIF89a");
    // GIF stores 16-bit values with the low byte first, so width and height must stay below 65536.
    const auto word = [&](int v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8 & 0xFF));
    };
    word(w);
    word(h);
    out.append(char(0xF7)); // global colour table of 256 entries
    // Background colour index, followed by the pixel aspect ratio, which 0 leaves unspecified.
    out.append(char(0));
    out.append(char(0));
    for (QRgb c : palette) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // The length has to be given because the block contains zero bytes; without it the array would
    // end at the first one.
    out.append(QByteArray("\x21\xF9\x04\x01\x00\x00\xFF\x00", 8)); // transparent index 255
    // Start of the image descriptor: position 0, 0 and the full size, so the one frame covers the
    // whole canvas.
    out.append(char(0x2C));
    word(0);
    word(0);
    word(w);
    word(h);
    // No local colour table and no interlacing, so the frame uses the global palette and its rows
    // run from top to bottom.
    out.append(char(0));
    out.append(char(8)); // minimum code size

    // LZW: the dictionary grows one code per output code; at 4096 codes a clear code starts over.
    QByteArray stream;
    // Codes are packed from the low bit upwards. Between calls fewer than 8 bits wait here, and a
    // code has at most 12, so 32 bits are ample. Example: the first code, 256 in 9 bits, puts out
    // a zero byte and leaves a single 1 bit.
    uint32_t bits = 0;
    int count = 0, width = 9;
    const auto code = [&](int c) {
        bits |= static_cast<uint32_t>(c) << count;
        count += width;
        while (count >= 8) {
            stream.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    // Both follow from the minimum code size of 8: 0 to 255 stand for single pixels, 256 clears,
    // 257 ends, new strings start at 258, and codes begin 9 bits wide.
    constexpr int kClear = 256, kEnd = 257;
    // Maps a known string, given by its code, plus one more pixel to the code of the longer
    // string.
    std::map<std::pair<int, uint8_t>, int> dictionary;
    int next = kEnd + 1;
    code(kClear);
    // Code of the string matched so far; -1 means that no pixel has been read yet.
    int prefix = -1;
    for (uint8_t index : indexes) {
        if (prefix < 0) {
            prefix = index;
            continue;
        }
        const auto it = dictionary.find({prefix, index});
        if (it != dictionary.end()) {
            prefix = it->second;
            continue;
        }
        // The string with this pixel added is unknown. The known part is put out, the longer one
        // gets a code, and matching starts again from this pixel.
        code(prefix);
        // Example for the widening: adding code 512 makes next 513, which exceeds 1 << 9, so the
        // codes after it take 10 bits. The width stops at 12.
        if (next < 4096) {
            dictionary[{prefix, index}] = next++;
            // The decoder widens its codes one code later than the encoder adds them.
            if (next > (1 << width) && width < 12)
                ++width;
        } else {
            // The clear code must still go out in the old width; only after it do reader and
            // writer both return to 9 bits. Moving the width reset above this call would garble
            // the stream.
            code(kClear);
            dictionary.clear();
            next = kEnd + 1;
            width = 9;
        }
        // Also holds after a clear, as the current pixel has not been put out yet and opens the
        // next string.
        prefix = index;
    }
    // The last match is still pending when the pixels run out. The test is false only for an image
    // without pixels.
    if (prefix >= 0)
        code(prefix);
    code(kEnd);
    // The remaining bits go out as one last byte, filled up with zeros.
    if (count > 0)
        stream.append(char(bits & 0xFF));
    // GIF wants the data in blocks of at most 255 bytes, each after its length: 600 bytes become
    // blocks of 255, 255 and 90.
    for (int at = 0; at < stream.size(); at += 255) {
        const int n = std::min<int>(255, stream.size() - at);
        out.append(char(n));
        out.append(stream.mid(at, n));
    }
    // An empty block ends the image data, and the byte after it ends the file.
    out.append(char(0));
    out.append(char(0x3B));

    // Same path rule and same exit on failure as in Save, which cannot be used because it goes
    // through QImage.
    const QString path = g_root + "/" + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, as on a full disk. The file is closed when the
    // function ends.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        std::fprintf(stderr, "gen_skin: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// The lighting modes of the example model, each a picture of the mouse (as mouse.png) whose light
// strip shows the effect. The pages show it over the mouse of the button page ("gif_key") and on
// the lighting page ("gif_light"); the files sit where the model's [LEDEN] rows name them.
void LedModePictures(const Palette& pal, const QString& skin)
{
    enum Effect { Off, Static, Breath, Spectrum, Wave, Reactive, Flash, Neon };
    // Pairs each effect with its file name without the ending. The names must match what the model
    // files ask for, so renaming one here has to be done there as well.
    const std::pair<Effect, const char*> modes[] = {{Off, "led_off"},           {Static, "led_static"},
                                                    {Breath, "led_breath"},     {Spectrum, "led_rainbow"},
                                                    {Wave, "led_wave"},         {Reactive, "led_reactive"},
                                                    {Flash, "led_flash"},       {Neon, "led_neon"}};
    const QColor red("#ff3b30");
    for (const auto& [effect, name] : modes) {
        QImage img = Blank(220, 350);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // Image size and rectangle are the same as for mouse.png in Skin, so that the picture lies
        // exactly over the plain mouse. Change both places together.
        const QRectF body(10, 5, 200, 340);
        DrawMouse(p, body, pal, false);
        // The light stays on the mouse's shell.
        p.setClipPath(MouseBody(body.adjusted(2, 2, -2, -2)));
        // The line runs from y 188.6 to 304.2, beyond both ends of the strip that DrawMouse has
        // already drawn in the accent colour, and at 9 pixels it is wider as well. It therefore
        // covers that strip completely, which the Off picture depends on.
        const QPointF top(110, 5 + 340 * 0.54), bottom(110, 5 + 340 * 0.88);
        const auto glow = [&](const QPointF& at, const QColor& colour, double radius) {
            SoftGlow(p, at, radius, colour, 150, radius, radius);
        };
        // Takes a brush so that a plain colour and a gradient both work. It is mostly called after
        // glow, so the strip stays sharp on top of the light.
        const auto strip = [&](const QBrush& brush) {
            p.setPen(QPen(brush, 9, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(top, bottom);
        };
        // The gradient is laid along the strip; the modes that use it add their own stops in the
        // switch.
        QLinearGradient along(top, bottom);
        switch (effect) {
        case Off:
            strip(pal.mouseEdge);
            break;
        case Static:
            glow((top + bottom) / 2, red, 70);
            strip(red);
            break;
        case Breath:
            glow((top + bottom) / 2, red, 50);
            // One still frame has to suggest the pulse: the ends are mixed 70 % towards the shell
            // and only the middle has full red.
            along.setColorAt(0, Mix(red, pal.mouseBody, 0.7));
            along.setColorAt(0.5, red);
            along.setColorAt(1, Mix(red, pal.mouseBody, 0.7));
            strip(along);
            break;
        case Spectrum:
        case Wave: {
            // Both effects share the code. Spectrum goes once round the colour circle along the
            // strip, Wave twice.
            const int cycles = effect == Wave ? 2 : 1;
            // Thirteen stops in steps of 30 degrees. The remainder keeps the hue below 360, as
            // fromHsv requires: the last stop, 12 * 30 = 360, becomes 0 and the strip ends in the
            // red it began with.
            for (int k = 0; k <= 12; ++k)
                along.setColorAt(k / 12.0, QColor::fromHsv((k * 30 * cycles) % 360, 230, 255));
            for (int k = 0; k < 4; ++k)
                glow(top + (bottom - top) * (k / 3.0), QColor::fromHsv((k * 90 * cycles) % 360, 230, 255), 34);
            strip(along);
            break;
        }
        case Reactive:
            // Here the strip is drawn dim and before the light, so the glow at its top shines over
            // it. The other glow, at about (64, 59), lights the left button as if it had just been
            // clicked.
            strip(Mix(red, pal.mouseBody, 0.6));
            glow(QPointF(10 + 200 * 0.27, 5 + 340 * 0.16), red, 60);
            glow(top, red, 40);
            break;
        case Flash:
            glow((top + bottom) / 2, QColor("#ffd84a"), 60);
            for (int k = 0; k < 4; ++k) {
                // Each quarter is shortened by 3 % of the length at both ends. The gaps of about 7
                // pixels are smaller than two round caps of 4.5, so the pieces meet and the strip
                // shows no hole.
                const QPointF a = top + (bottom - top) * (k / 4.0 + 0.03), b = top + (bottom - top) * ((k + 1) / 4.0 - 0.03);
                p.setPen(QPen(k % 2 ? red : QColor("#ffd84a"), 9, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(a, b);
            }
            break;
        case Neon:
            glow(top, QColor("#ff2fd0"), 60);
            glow(bottom, QColor("#2fe6ff"), 60);
            along.setColorAt(0, QColor("#ff2fd0"));
            along.setColorAt(1, QColor("#2fe6ff"));
            strip(along);
            break;
        }
        p.end();
        // The window colour serves as backdrop because the pages show the picture on it; smoothed
        // edge pixels blended with another colour would leave a fringe.
        SaveGif(img, pal.window, skin + "/res/MouseVand/mouseled/" + name + ".gif");
    }
}

void Skin(const Palette& pal, const QString& skin)
{
    // Ends with a slash because file names are appended to it directly.
    const QString img = skin + "/img/";
    MainBackground(pal, img + "main_bk.png");
    TitleButton(pal, "min", img + "btn_min.png");
    TitleButton(pal, "close", img + "btn_close.png");
    TitleButton(pal, "set", img + "btn_set.png");
    TitleButton(pal, "skin", img + "btn_skin.png");
    TitleButton(pal, "info", img + "btn_info.png");
    NavOption(pal, "device", img + "nav_device.png");
    NavOption(pal, "macro", img + "nav_macro.png");
    Plate(pal, 150, 32, 8, false, img + "key_label.png");
    Plate(pal, 84, 40, 8, false, img + "dpi_option.png");
    // The radius of 15 exceeds half the height of the inset plate, 28 / 2 = 14, so the rate
    // options get fully round ends.
    Plate(pal, 72, 30, 15, false, img + "rate_option.png");
    Plate(pal, 110, 34, 8, true, img + "btn_primary.png");
    Plate(pal, 110, 34, 8, false, img + "btn_secondary.png");
    Plate(pal, 132, 32, 8, false, img + "btn_profile.png");
    KeyMark(pal, img + "key_mark.png");
    CheckMark(pal, img + "chk_mark.png");
    SliderThumb(pal, img + "slider_thumb.png");
    SliderBar(pal.line, img + "slider_track.png");
    SliderBar(pal.accent, img + "slider_fill.png");
    Dot(pal.danger, 8, img + "red_point.png");
    ChargeIcon(pal, img + "charge.png");
    Ring(pal, img + "ring.png");
    PopPushImages(pal, img);
    SettingImages(pal, img);
    PopColorImages(pal, img);
    // The button-assignment panel: its function kinds (150x40, on the panel colour) and the
    // field that records a key (220x36; selected while recording).
    SectionOption(pal, pal.panel, 150, 40, img + "keysel_tab.png");
    Plate(pal, 220, 36, 8, false, img + "record_key.png");
    {
        // Must keep the size and the mouse rectangle used by LedModePictures. The margin of 10 at
        // the left also holds the side buttons, which stand out from the shell.
        QImage m = Blank(220, 350);
        QPainter p(&m);
        p.setRenderHint(QPainter::Antialiasing);
        DrawMouse(p, QRectF(10, 5, 200, 340), pal, false);
        p.end();
        Save(m, img + "mouse.png");
        QImage back = Blank(300, 420);
        QPainter q(&back);
        q.setRenderHint(QPainter::Antialiasing);
        // The ellipse touches all four edges of the image. The fade has radius 200, so at the
        // sides, 150 from the centre, a quarter of the strength is left: alpha 15.
        SoftGlow(q, QPointF(150, 210), 200, pal.accent, 60, 150, 210);
        q.end();
        Save(back, img + "mouse_back.png");
    }
    ProgramIcon(img + "logo.png", 28);
    ProgramIcon(img + "logo_large.png", 48);
    HomeSheets(pal, skin + "/Home");
    ConnectionIcons(skin);
    MacroPage(pal, skin);
    LedModePictures(pal, skin);
}

} // namespace

int main(int argc, char** argv)
{
    // Exit codes: 2 for a wrong call, 1 when a picture cannot be written, 0 when all are done.
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_skin <res folder>\n");
        return 2;
    }
    // Must come before the application object, which picks its platform plugin when it is created.
    // With offscreen the tool runs without a display, for example in a build.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Has to be set before the first call of Skin, as all output paths start with it.
    g_root = QString::fromLocal8Bit(argv[1]);
    Skin(kDark, "res_black");
    Skin(kLight, "res_white");
    ProgramIcon("icon.png", 64);
    ProgramIcon("icon_256.png", 256);
    return 0;
}
