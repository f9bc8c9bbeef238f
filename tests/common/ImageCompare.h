#pragma once
// Comparing what a window shows with what it should show.
#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace plenktest {

// The share of pixels that differ by more than a small step in a colour channel: text edges and
// the caret may differ by a pixel, a colour left from elsewhere differs in whole areas. 1 when
// the sizes differ or an image is missing.
inline double DifferingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            if (d > 24)
                ++differing;
        }
    }
    return double(differing) / double(x.width() * x.height());
}

} // namespace plenktest
