// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/ImageUtils.h"

#include <QPainter>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool ComposeCanvasPart(QImage& canvas, const QImage& face, const TNoteGeometry& geometry,
                       const QRect& facePart) {
    if (geometry.drawScale < 0.5 || face.format() != QImage::Format_ARGB32_Premultiplied ||
        canvas.format() != QImage::Format_ARGB32_Premultiplied || canvas.width() != geometry.side ||
        canvas.height() != geometry.side)
        return false;
    if (facePart.isEmpty())
        return true;
    // Whole rows of the canvas, from the top to the bottom of the turned part (two face pixels
    // wider for the filter's reach): the painter steps through a turned or scaled image row
    // by row from where the face begins on it, so only a clip as wide as the canvas gives
    // every pixel the value of a whole composition.
    const QRectF turned =
        FaceToCanvas(geometry, face.width(), face.height()).mapRect(QRectF(facePart).adjusted(-2, -2, 2, 2));
    const int top = int(std::floor(turned.top())) - 1;
    const int bottom = int(std::ceil(turned.bottom())) + 1;
    const QRect clip = QRect(0, top, canvas.width(), bottom - top) & canvas.rect();
    if (clip.isEmpty())
        return true;
    QPainter p(&canvas);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(clip, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setClipRect(clip);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setTransform(geometry.transform);
    p.drawImage(geometry.faceRect, face, QRectF(face.rect()));
    p.end();
    return true;
}

QTransform FaceToCanvas(const TNoteGeometry& geometry, int faceWidth, int faceHeight) {
    if (faceWidth <= 0 || faceHeight <= 0 || geometry.faceRect.isEmpty())
        return QTransform();
    const QTransform place = QTransform::fromTranslate(geometry.faceRect.left(), geometry.faceRect.top());
    const QTransform scale =
        QTransform::fromScale(geometry.faceRect.width() / faceWidth, geometry.faceRect.height() / faceHeight);
    return scale * place * geometry.transform;
}

QRect CoveredRect(const TNoteGeometry& geometry) {
    if (geometry.drawScale <= 0)
        return QRect();
    const QRectF r = geometry.transform.mapRect(geometry.faceRect);
    const QRect covered(QPoint(int(std::floor(r.left())) - 2, int(std::floor(r.top())) - 2),
                        QPoint(int(std::ceil(r.right())) + 2, int(std::ceil(r.bottom())) + 2));
    return covered & QRect(0, 0, geometry.side, geometry.side);
}

QImage HalveImage(const QImage& image) {
    const int w = image.width() / 2, h = image.height() / 2;
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        const quint32* a = reinterpret_cast<const quint32*>(image.constScanLine(2 * y));
        const quint32* b = reinterpret_cast<const quint32*>(image.constScanLine(2 * y + 1));
        quint32* o = reinterpret_cast<quint32*>(out.scanLine(y));
        int x = 0;
#if defined(__SSE2__)
        // Four output pixels at a time, the channels summed in 16 bits: the same sums and
        // rounding as below.
        const __m128i zero = _mm_setzero_si128();
        const __m128i two = _mm_set1_epi16(2);
        auto pairSums = [&](const quint32* ra, const quint32* rb) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ra));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb));
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
            return _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)),
                                      _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
        };
        for (; x + 4 <= w; x += 4) {
            const __m128i s01 = _mm_srli_epi16(_mm_add_epi16(pairSums(a + 2 * x, b + 2 * x), two), 2);
            const __m128i s23 = _mm_srli_epi16(_mm_add_epi16(pairSums(a + 2 * x + 4, b + 2 * x + 4), two), 2);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(s01, s23));
        }
#endif
        for (; x < w; ++x) {
            const quint32 p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
            // Two channels per 32-bit lane pair; four sums of 255 fit in 10 bits.
            const quint32 rb =
                (p0 & 0xff00ff) + (p1 & 0xff00ff) + (p2 & 0xff00ff) + (p3 & 0xff00ff) + 0x20002;
            const quint32 ag = ((p0 >> 8) & 0xff00ff) + ((p1 >> 8) & 0xff00ff) + ((p2 >> 8) & 0xff00ff) +
                               ((p3 >> 8) & 0xff00ff) + 0x20002;
            o[x] = ((rb >> 2) & 0xff00ff) | (((ag >> 2) & 0xff00ff) << 8);
        }
    }
    return out;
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
    // Bilinear sampling skips source pixels below half size: halve by 2x2 averages first,
    // so the painter never shrinks by more than half.
    int halvings = 0;
    for (double remaining = geometry.drawScale; remaining < 0.5; remaining *= 2)
        ++halvings;
    // Redraws of one face in a row (hovering, wheel steps) shrink it alike: the last result is
    // kept, one for the thread, known by the source's contents.
    struct Shrunk {
        qint64 sourceKey = 0;
        int halvings = 0;
        QImage image;
    };
    thread_local Shrunk last;
    if (halvings > 0) {
        if (last.image.isNull() || last.sourceKey != src->cacheKey() || last.halvings != halvings) {
            last.image = QImage();
            QImage halved = *src;
            for (int i = 0; i < halvings && halved.width() >= 2 && halved.height() >= 2; ++i)
                halved = HalveImage(halved);
            last = {src->cacheKey(), halvings, halved};
        }
        src = &last.image;
    }
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setTransform(geometry.transform);
    p.drawImage(geometry.faceRect, *src, QRectF(src->rect()));
    p.end();
    return canvas;
}
