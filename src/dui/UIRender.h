#pragma once
// Drawing helpers: colours, borders, text and skin images ("file='x.png' source='l,t,r,b'
// corner='l,t,r,b' dest='l,t,r,b' fade='n'" or a plain file name), with a cache of decoded images.
#include <QImage>
#include <QImageReader>

#include <memory>

#include "dui/UIDefine.h"

struct TImageInfo {
    QImage image;
    int nX = 0;
    int nY = 0;
    bool bAlpha = true;
};

// A parsed image description.
struct TDrawInfo {
    CDuiString sFile;
    RECT rcSource{};   // empty: the whole image
    RECT rcCorner{};   // nine-slice corners
    RECT rcDest{};     // empty: the whole control
    bool bHasDest = false;
    int uFade = 255;
    bool bHole = false;
    bool bTiledX = false;
    bool bTiledY = false;
    DWORD dwMask = 0;

    // Parses a description; false when it names no file.
    bool Parse(LPCTSTR text);
};

class CRenderEngine {
public:
    // Reads an image file (the first frame of an animation); a null image when it cannot be read.
    static QImage ReadImageFile(const QString& file);
    // Makes a reader of an image file (for one of several frames, see ReadImageFile).
    static std::unique_ptr<QImageReader> ImageFileReader(const QString& file);
    static QColor ToQColor(DWORD argb);
    static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
    static void DrawGradient(HDC hDC, const RECT& rc, DWORD first, DWORD second, bool vertical);
    static void DrawLine(HDC hDC, const RECT& rc, int size, DWORD color);
    static void DrawRect(HDC hDC, const RECT& rc, int size, DWORD color);
    static void DrawRoundRect(HDC hDC, const RECT& rc, int size, int width, int height, DWORD color);
    // Draws a text with a font of the manager; DT_CALCRECT measures into rc instead.
    static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR text, DWORD color,
                         int iFont, UINT uStyle);
    // Draws an image description into rcItem clipped to rcPaint; false when the image is missing.
    static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                                const RECT& rcPaint, LPCTSTR image, LPCTSTR modify = nullptr);
    static void DrawImage(HDC hDC, const QImage& image, const RECT& rcDest, const RECT& rcPaint,
                          const RECT& rcSource, const RECT& rcCorner, int fade, bool hole,
                          bool tiledX, bool tiledY);
    // A snapshot of a control and its children as a 32-bit image of rc's size.
    static QImage GenerateBitmap(CPaintManagerUI* pManager, CControlUI* pControl, const RECT& rc);
    static SIZE GetTextSize(CPaintManagerUI* pManager, LPCTSTR text, int iFont, UINT uStyle);
};
