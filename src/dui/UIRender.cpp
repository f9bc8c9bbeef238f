#include "dui/UIRender.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cwchar>

#include "dui/UIAttrHelpers.h"
#include "dui/UIControl.h"
#include "dui/UIManager.h"

namespace {
using duiattr::toQRect;
QString toQString(LPCTSTR s) { return s ? QString::fromWCharArray(s) : QString(); }

// Reads name='value' pairs of an image description.
bool nextPair(const wchar_t*& p, std::wstring& name, std::wstring& value)
{
    while (*p == L' ') ++p;
    if (!*p)
        return false;
    name.clear();
    value.clear();
    while (*p && *p != L'=') name += *p++;
    if (*p != L'=')
        return false;
    ++p;
    wchar_t quote = *p;
    if (quote != L'\'' && quote != L'"')
        return false;
    ++p;
    while (*p && *p != quote) value += *p++;
    if (*p == quote)
        ++p;
    return true;
}

// The text elided at its right end into width. Eliding shapes the whole text: a long one (a name
// of hundreds of characters in a narrow row) is first cut to a prefix that already overflows the
// width, which elides to the same text, so that a paint shapes only about what shows. The cut
// never splits a character, and the text must end a few characters before it, so that nothing
// after the cut could have changed it; otherwise the whole text is elided.
QString elideRight(const QFontMetrics& fm, const QString& s, int width)
{
    constexpr qsizetype kFirstCut = 32;
    constexpr qsizetype kMargin = 4;
    if (s.size() <= kFirstCut)
        return fm.elidedText(s, Qt::ElideRight, width);
    // Multi-variant texts, line breaks and explicit direction marks (an elided text keeps those
    // of its whole) are left to the whole elision.
    const bool plain = std::none_of(s.begin(), s.end(), [](QChar c) {
        switch (c.direction()) {
        case QChar::DirLRE: case QChar::DirLRO: case QChar::DirRLE: case QChar::DirRLO: case QChar::DirPDF:
        case QChar::DirLRI: case QChar::DirRLI: case QChar::DirFSI: case QChar::DirPDI:
            return true;
        default:
            return c == QChar(0x9C) || c == QLatin1Char('\n');
        }
    });
    if (!plain)
        return fm.elidedText(s, Qt::ElideRight, width);
    for (qsizetype cut = kFirstCut; cut < s.size(); cut *= 2) {
        qsizetype end = cut;
        while (end < s.size() && (s.at(end).isLowSurrogate() || s.at(end).isMark()))
            ++end;
        if (end >= s.size())
            break;
        const QString prefix = s.left(end);
        const QString elided = fm.elidedText(prefix, Qt::ElideRight, width);
        if (elided == prefix)
            continue;   // the prefix fits: a longer one is needed
        if (elided.size() + kMargin <= end)
            return elided;
        break;
    }
    return fm.elidedText(s, Qt::ElideRight, width);
}
} // namespace

bool TDrawInfo::Parse(LPCTSTR text)
{
    *this = TDrawInfo();
    if (!text || !*text)
        return false;
    CDuiString s(text);
    if (s.Find(L'=') < 0) {
        sFile = s; // a plain file name
        return true;
    }
    const wchar_t* p = text;
    std::wstring name, value;
    while (nextPair(p, name, value)) {
        if (name == L"file" || name == L"res")
            sFile = value.c_str();
        else if (name == L"source")
            rcSource = ParseRect(value.c_str());
        else if (name == L"corner")
            rcCorner = ParseRect(value.c_str());
        else if (name == L"dest") {
            rcDest = ParseRect(value.c_str());
            bHasDest = true;
        } else if (name == L"fade")
            uFade = ParseInt(value.c_str());
        else if (name == L"hole")
            bHole = ParseBool(value.c_str());
        else if (name == L"xtiled")
            bTiledX = ParseBool(value.c_str());
        else if (name == L"ytiled")
            bTiledY = ParseBool(value.c_str());
        else if (name == L"mask")
            dwMask = ParseColor(value.c_str());
    }
    return !sFile.IsEmpty();
}

QColor CRenderEngine::ToQColor(DWORD argb)
{
    return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color)
{
    if (color <= 0x00FFFFFF)
        return; // fully transparent
    hDC->fillRect(toQRect(rc), ToQColor(color));
}

void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD first, DWORD second, bool vertical)
{
    QLinearGradient g(rc.left, rc.top, vertical ? rc.left : rc.right, vertical ? rc.bottom : rc.top);
    g.setColorAt(0, ToQColor(first));
    g.setColorAt(1, ToQColor(second));
    hDC->fillRect(toQRect(rc), g);
}

void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int size, DWORD color)
{
    hDC->save();
    hDC->setPen(QPen(ToQColor(color), size));
    hDC->drawLine(rc.left, rc.top, rc.right, rc.bottom);
    hDC->restore();
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int size, DWORD color)
{
    if (size <= 0)
        return;
    QColor c = ToQColor(color);
    hDC->fillRect(QRect(rc.left, rc.top, rc.right - rc.left, size), c);
    hDC->fillRect(QRect(rc.left, rc.bottom - size, rc.right - rc.left, size), c);
    hDC->fillRect(QRect(rc.left, rc.top, size, rc.bottom - rc.top), c);
    hDC->fillRect(QRect(rc.right - size, rc.top, size, rc.bottom - rc.top), c);
}

void CRenderEngine::DrawRoundRect(HDC hDC, const RECT& rc, int size, int width, int height, DWORD color)
{
    hDC->save();
    hDC->setRenderHint(QPainter::Antialiasing);
    hDC->setPen(QPen(ToQColor(color), size > 0 ? size : 1));
    hDC->setBrush(Qt::NoBrush);
    double half = (size > 0 ? size : 1) / 2.0;
    hDC->drawRoundedRect(QRectF(rc.left + half, rc.top + half, rc.right - rc.left - 2 * half, rc.bottom - rc.top - 2 * half),
                         width / 2.0, height / 2.0);
    hDC->restore();
}

static int qtFlags(UINT uStyle)
{
    int f = 0;
    if (uStyle & DT_CENTER)
        f |= Qt::AlignHCenter;
    else if (uStyle & DT_RIGHT)
        f |= Qt::AlignRight;
    else
        f |= Qt::AlignLeft;
    if (uStyle & DT_VCENTER)
        f |= Qt::AlignVCenter;
    else if (uStyle & DT_BOTTOM)
        f |= Qt::AlignBottom;
    else
        f |= Qt::AlignTop;
    if ((uStyle & DT_WORDBREAK) && !(uStyle & DT_SINGLELINE))
        f |= Qt::TextWordWrap;
    if (uStyle & DT_SINGLELINE)
        f |= Qt::TextSingleLine;
    return f;
}

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR text, DWORD color, int iFont, UINT uStyle)
{
    if (!text || !*text || !pManager)
        return;
    const QFont& font = pManager->GetQFont(iFont);
    QString s = toQString(text);
    if (uStyle & DT_CALCRECT) {
        QFontMetrics fm(font);
        QRect bound = fm.boundingRect(QRect(rc.left, rc.top, (uStyle & DT_SINGLELINE) ? 100000 : rc.right - rc.left, 100000),
                                      qtFlags(uStyle & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)), s);
        rc.right = rc.left + bound.width();
        rc.bottom = rc.top + bound.height();
        return;
    }
    hDC->save();
    hDC->setFont(font);
    hDC->setPen(ToQColor(color | ((color >> 24) == 0 ? 0xFF000000u : 0u)));
    QRect r = toQRect(rc);
    if (uStyle & DT_END_ELLIPSIS) {
        s = elideRight(QFontMetrics(font), s, r.width());
    }
    // A text that starts in a right-to-left script (Arabic) runs right to left as a whole, so that
    // numbers and punctuation take their places in it; the skin's alignment stays as written.
    hDC->setLayoutDirection(s.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    hDC->drawText(r, qtFlags(uStyle) | Qt::AlignAbsolute, s);
    hDC->restore();
}

SIZE CRenderEngine::GetTextSize(CPaintManagerUI* pManager, LPCTSTR text, int iFont, UINT)
{
    if (!pManager || !text)
        return SIZE{};
    QFontMetrics fm(pManager->GetQFont(iFont));
    QString s = toQString(text);
    return SIZE{fm.horizontalAdvance(s), fm.height()};
}

void CRenderEngine::DrawImage(HDC hDC, const QImage& image, const RECT& rcDest, const RECT& rcPaint, const RECT& rcSource,
                              const RECT& rcCorner, int fade, bool hole, bool tiledX, bool tiledY)
{
    RECT clip;
    if (!::IntersectRect(&clip, &rcDest, &rcPaint))
        return;
    hDC->save();
    hDC->setClipRect(toQRect(clip), Qt::IntersectClip);
    if (fade < 255)
        hDC->setOpacity(hDC->opacity() * fade / 255.0);
    const RECT& s = rcSource;
    const RECT& c = rcCorner;
    const RECT& d = rcDest;
    auto part = [&](int dl, int dt, int dr, int db, int sl, int st, int sr, int sb) {
        if (dr <= dl || db <= dt || sr <= sl || sb <= st)
            return;
        QRect src(sl, st, sr - sl, sb - st);
        QRect dst(dl, dt, dr - dl, db - dt);
        if ((tiledX || tiledY) && c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
            QImage tile = image.copy(src);
            hDC->drawTiledPixmap(dst, QPixmap::fromImage(tile));
            return;
        }
        hDC->drawImage(dst, image, src);
    };
    if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
        part(d.left, d.top, d.right, d.bottom, s.left, s.top, s.right, s.bottom);
    } else {
        // nine slices: corners keep their size, edges stretch along, the middle both ways
        if (!hole)
            part(d.left + c.left, d.top + c.top, d.right - c.right, d.bottom - c.bottom, s.left + c.left, s.top + c.top, s.right - c.right, s.bottom - c.bottom);
        part(d.left, d.top, d.left + c.left, d.top + c.top, s.left, s.top, s.left + c.left, s.top + c.top);
        part(d.left + c.left, d.top, d.right - c.right, d.top + c.top, s.left + c.left, s.top, s.right - c.right, s.top + c.top);
        part(d.right - c.right, d.top, d.right, d.top + c.top, s.right - c.right, s.top, s.right, s.top + c.top);
        part(d.left, d.top + c.top, d.left + c.left, d.bottom - c.bottom, s.left, s.top + c.top, s.left + c.left, s.bottom - c.bottom);
        part(d.right - c.right, d.top + c.top, d.right, d.bottom - c.bottom, s.right - c.right, s.top + c.top, s.right, s.bottom - c.bottom);
        part(d.left, d.bottom - c.bottom, d.left + c.left, d.bottom, s.left, s.bottom - c.bottom, s.left + c.left, s.bottom);
        part(d.left + c.left, d.bottom - c.bottom, d.right - c.right, d.bottom, s.left + c.left, s.bottom - c.bottom, s.right - c.right, s.bottom);
        part(d.right - c.right, d.bottom - c.bottom, d.right, d.bottom, s.right - c.right, s.bottom - c.bottom, s.right, s.bottom);
    }
    hDC->restore();
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                    LPCTSTR image, LPCTSTR modify)
{
    if (!image || !*image || !pManager)
        return false;
    TDrawInfo info;
    if (!info.Parse(image))
        return false;
    if (modify && *modify) {
        // the modifiers (dest, source, fade...) override the image's own
        CDuiString combined = CDuiString(L"file='") + info.sFile + L"' " + modify;
        TDrawInfo mod;
        mod.Parse(combined);
        if (mod.bHasDest) { info.rcDest = mod.rcDest; info.bHasDest = true; }
        if (!CDuiRect(mod.rcSource).IsNull()) info.rcSource = mod.rcSource;
        if (!CDuiRect(mod.rcCorner).IsNull()) info.rcCorner = mod.rcCorner;
        if (mod.uFade != 255) info.uFade = mod.uFade;
    }
    const TImageInfo* data = pManager->GetImageEx(info.sFile, nullptr, info.dwMask);
    if (!data)
        return false;
    RECT src = info.rcSource;
    if (CDuiRect(src).IsNull())
        src = RECT{0, 0, data->nX, data->nY};
    if (src.right > data->nX) src.right = data->nX;
    if (src.bottom > data->nY) src.bottom = data->nY;
    RECT dest = rcItem;
    if (info.bHasDest) {
        dest = RECT{rcItem.left + info.rcDest.left, rcItem.top + info.rcDest.top,
                    rcItem.left + info.rcDest.right, rcItem.top + info.rcDest.bottom};
        if (dest.right > rcItem.right) dest.right = rcItem.right;
        if (dest.bottom > rcItem.bottom) dest.bottom = rcItem.bottom;
    }
    DrawImage(hDC, data->image, dest, rcPaint, src, info.rcCorner, info.uFade, info.bHole, info.bTiledX, info.bTiledY);
    return true;
}

QImage CRenderEngine::GenerateBitmap(CPaintManagerUI* pManager, CControlUI* pControl, const RECT& rc)
{
    int w = rc.right - rc.left;
    int h = rc.bottom - rc.top;
    QImage img(w > 0 ? w : 1, h > 0 ? h : 1, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (!pManager || !pControl)
        return img;
    QPainter p(&img);
    p.translate(-rc.left, -rc.top);
    pControl->Paint(&p, rc, nullptr);
    return img;
}

// A reader left to find the format itself asks every image plugin of the toolkit whether it
// reads the file before it tries its own formats, which loads each plugin and the libraries
// behind it (the first read of a process pays for them all, on whatever thread it runs). A file
// named for its format is read by that format's reader alone; only one that reader refuses is
// looked at by all of them.
std::unique_ptr<QImageReader> CRenderEngine::ImageFileReader(const QString& file)
{
    const QByteArray suffix = QFileInfo(file).suffix().toLower().toLatin1();
    if (!suffix.isEmpty()) {
        auto named = std::make_unique<QImageReader>(file, suffix);
        named->setAutoDetectImageFormat(false);
        if (named->canRead())
            return named;
    }
    return std::make_unique<QImageReader>(file);
}

QImage CRenderEngine::ReadImageFile(const QString& file)
{
    QImage image;
    if (!ImageFileReader(file)->read(&image))
        return {};
    return image;
}
