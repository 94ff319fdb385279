#include "notes/ImageUtils.h"

#include <QPainter>

#include <cmath>
#include <cstring>
#include <limits>

void ClearBitmap(QImage& image) {
    if (image.isNull())
        return;
    std::memset(image.bits(), 0, static_cast<size_t>(image.sizeInBytes()));
}

std::int64_t RoundHalfEven(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    // nearbyint rounds in the current mode, which is to-nearest-even unless changed.
    const double r = std::nearbyint(value);
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return static_cast<std::int64_t>(2.0 * std::round(value / 2.0));
    return static_cast<std::int64_t>(r);
}

TNoteGeometry NoteGeometry(int faceWidth, int faceHeight, double scale, double angle) {
    TNoteGeometry g;
    const int m = std::max(faceWidth, faceHeight);
    const std::int64_t wanted = RoundHalfEven(double(m) * scale * 1.42);
    g.drawScale = scale;
    if (wanted < 1 || !(scale > 0)) {
        g.side = 1;
        g.drawScale = 0;
        g.capped = wanted < 1;
    } else if (wanted > MaxCanvasSide) {
        g.side = MaxCanvasSide;
        g.drawScale = double(MaxCanvasSide) / (double(m) * 1.42);
        g.capped = true;
    } else {
        g.side = int(wanted);
    }
    // Single precision, as the face rectangle has always been computed.
    const float c = float(g.side) / 2.0f;
    const float s = float(g.drawScale);
    g.faceRect = QRectF(c - float(faceWidth) / 2.0f * s, c - float(faceHeight) / 2.0f * s,
                        float(faceWidth) * s, float(faceHeight) * s);
    if (angle != 0) {
        // Moved by -C, turned, moved back by +C; positive angles turn clockwise (y down).
        g.transform.translate(c, c);
        g.transform.rotate(angle);
        g.transform.translate(-c, -c);
    }
    return g;
}

QRect CoveredRect(const TNoteGeometry& geometry) {
    if (geometry.drawScale <= 0)
        return QRect();
    const QRectF r = geometry.transform.mapRect(geometry.faceRect);
    const QRect covered(QPoint(int(std::floor(r.left())) - 2, int(std::floor(r.top())) - 2),
                        QPoint(int(std::ceil(r.right())) + 2, int(std::ceil(r.bottom())) + 2));
    return covered & QRect(0, 0, geometry.side, geometry.side);
}

QImage ComposeCanvas(const QImage& face, const TNoteGeometry& geometry) {
    QImage canvas(geometry.side, geometry.side, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return canvas;
    ClearBitmap(canvas);
    if (face.isNull() || geometry.drawScale <= 0 || geometry.faceRect.isEmpty())
        return canvas;
    const QImage* src = &face;
    QImage converted;
    if (face.format() != QImage::Format_ARGB32_Premultiplied) {
        converted = face.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        src = &converted;
    }
    // Bilinear sampling alone aliases when shrinking a lot: shrink by area first, then let
    // the painter place and turn the result.
    QImage shrunk;
    const QSize target(std::max(1, int(std::lround(geometry.faceRect.width()))),
                       std::max(1, int(std::lround(geometry.faceRect.height()))));
    if (target.width() * 3 < src->width() * 2 || target.height() * 3 < src->height() * 2) {
        shrunk = src->scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        src = &shrunk;
    }
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setTransform(geometry.transform);
    p.drawImage(geometry.faceRect, *src, QRectF(src->rect()));
    p.end();
    return canvas;
}
