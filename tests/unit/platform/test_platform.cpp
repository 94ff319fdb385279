// SPDX-License-Identifier: GPL-3.0-or-later
// The shape of a note window read from its picture: the rectangles the X surface sends for
// the input shape must cover exactly the region the plain-Qt surface takes input in, and be
// in the order the shape request is sent with (YX-banded); the solid part (the bounding
// shape without a compositing manager) has no plain-Qt counterpart and is checked against
// fixed rectangles.
#include "platform/qt/QtLayeredSurface.h"
#include "platform/x11/InputShape.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>
#include <QtTest>

using Platform::TShapeAlpha;

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void inputShapeMatchesQtRegion_data();
    void inputShapeMatchesQtRegion();
    void shapeRects_data();
    void shapeRects();
};

namespace {

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    return image;
}

QImage filled(int w, int h, QRgb pixel) {
    QImage image = blank(w, h);
    image.fill(pixel);
    return image;
}

// One pixel of the given alpha (premultiplied white) on a transparent picture.
QImage dot(int w, int h, QPoint at, int alpha = 255) {
    QImage image = blank(w, h);
    image.setPixel(at, qRgba(alpha, alpha, alpha, alpha));
    return image;
}

// Row `y` holds runs whose pattern changes every few rows, some rows repeat the one above
// (one band) and some are empty, across the 64-pixel words the scan reads.
QImage severalRuns() {
    QImage image = blank(203, 24);
    for (int y = 0; y < image.height(); ++y) {
        if (y % 7 == 3)
            continue;
        const int period = 2 + (y / 3) % 5;
        for (int x = 0; x < image.width(); ++x)
            if ((x / period) % 2 == 0 || x == 63 || x == 64 || x == 127)
                image.setPixel(x, y, 0xff204060);
    }
    return image;
}

// A note as the program shows one: a rounded, rotated sheet with anti-aliased edges and a
// soft shadow, so that its alpha runs through every value.
QImage softRotatedNote() {
    QImage image = blank(211, 197);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shadow(QPointF(112, 104), 96);
    shadow.setColorAt(0, QColor(0, 0, 0, 160));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(image.rect(), shadow);
    p.translate(105, 98);
    p.rotate(17);
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(-70, -60, 140, 120), 9, 9);
    p.fillPath(sheet, QColor(250, 230, 110));
    p.end();
    return image;
}

// Alpha 0, 1, 126, 127, 128, 129, 254 and 255 side by side, each two pixels wide, and the
// colour bits of a pixel without alpha.
QImage alphaSteps() {
    QImage image = blank(17, 2);
    const int alphas[] = {0, 1, 126, 127, 128, 129, 254, 255};
    for (int i = 0; i < 8; ++i)
        for (int y = 0; y < 2; ++y) {
            image.setPixel(2 * i, y, qRgba(alphas[i], 0, 0, alphas[i]));
            image.setPixel(2 * i + 1, y, qRgba(0, 0, alphas[i], alphas[i]));
        }
    image.setPixel(16, 0, 0x00ffffff);
    return image;
}

// A 1-bit picture of which pixels of `size` the rectangles cover; 2 where two overlap.
QImage coverage(const std::vector<xcb_rectangle_t>& rects, QSize size) {
    QImage covered(size, QImage::Format_Grayscale8);
    covered.fill(0);
    for (const xcb_rectangle_t& r : rects)
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                if (covered.rect().contains(x, y))
                    covered.scanLine(y)[x] += 1;
                else
                    covered.fill(9); // outside the picture: nothing can match
    return covered;
}

QImage coverage(const QRegion& region, QSize size) {
    QImage covered(size, QImage::Format_Grayscale8);
    covered.fill(0);
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                covered.scanLine(y)[x] = 1;
    return covered;
}

// The first pixel where two coverage pictures differ, for the failure message.
QString firstDifference(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.constScanLine(y)[x] != b.constScanLine(y)[x])
                return QStringLiteral("(%1, %2): %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.constScanLine(y)[x])
                    .arg(b.constScanLine(y)[x]);
    return QString();
}

// What the shape request with YX-banded ordering requires of its rectangles: sorted by y,
// then x; the rectangles of a band share y and height and do not touch one another's
// pixels; each band lies below the one before.
QString bandingFault(const std::vector<xcb_rectangle_t>& rects) {
    for (size_t i = 0; i < rects.size(); ++i) {
        const xcb_rectangle_t& r = rects[i];
        if (r.width == 0 || r.height == 0)
            return QStringLiteral("rectangle %1 is empty").arg(i);
        if (i == 0)
            continue;
        const xcb_rectangle_t& q = rects[i - 1];
        const bool sameBand = r.y == q.y && r.height == q.height;
        if (sameBand && r.x < q.x + q.width)
            return QStringLiteral("rectangle %1 overlaps or precedes the one before in its band").arg(i);
        if (!sameBand && r.y < q.y + q.height)
            return QStringLiteral("rectangle %1 starts a band that overlaps the one above").arg(i);
    }
    return QString();
}

QList<QRect> asRects(const std::vector<xcb_rectangle_t>& rects) {
    QList<QRect> list;
    for (const xcb_rectangle_t& r : rects)
        list.append(QRect(r.x, r.y, r.width, r.height));
    return list;
}

// The input shape as the X surface's upload collects it: while copying each row to the
// staging memory, byte-swapped or not. The copy must hold the picture's pixels.
std::vector<xcb_rectangle_t> shapeWhileCopying(const QImage& image, const QRect& part, bool swap) {
    Platform::TInputShapeBuilder shape(TShapeAlpha::Covered);
    std::vector<quint32> copy(size_t(part.width()) * size_t(part.height()), 0xdeadbeef);
    for (int y = part.top(); y <= part.bottom(); ++y)
        shape.addRow(image, y, part.left(), part.width(), copy.data() + size_t(y - part.top()) * part.width(),
                     swap);
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const quint32 pixel = reinterpret_cast<const quint32*>(image.constScanLine(y))[x];
            const quint32 copied = copy[size_t(y - part.top()) * part.width() + size_t(x - part.left())];
            if (copied != (swap ? qbswap(pixel) : pixel)) {
                qWarning("pixel (%d, %d) copied as %08x from %08x", x, y, copied, pixel);
                return {};
            }
        }
    return shape.take();
}

} // namespace

void TestPlatform::inputShapeMatchesQtRegion_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QRect>("part"); // null: the whole picture

    const QImage note = softRotatedNote();
    QTest::newRow("opaque") << filled(300, 200, 0xff808080) << QRect();
    QTest::newRow("fully transparent") << blank(257, 3) << QRect();
    QTest::newRow("soft-edged rotated note") << note << QRect();
    QTest::newRow("part of the rotated note") << note << QRect(13, 7, 101, 90);
    QTest::newRow("rotated note, part past its edges") << note << QRect(150, -20, 100, 80);
    QTest::newRow("several runs a row") << severalRuns() << QRect();
    QTest::newRow("several runs, odd part") << severalRuns() << QRect(61, 2, 69, 19);
    QTest::newRow("pixel at the first corner") << dot(67, 33, {0, 0}) << QRect();
    QTest::newRow("pixel at the last corner") << dot(67, 33, {66, 32}) << QRect();
    QTest::newRow("faint pixel on a word edge") << dot(130, 5, {64, 2}, 1) << QRect();
    QTest::newRow("pixel last of a word") << dot(130, 5, {63, 4}) << QRect();
    QTest::newRow("1 x 1 opaque") << filled(1, 1, 0xff000000) << QRect();
    QTest::newRow("1 x 1 transparent") << blank(1, 1) << QRect();
    QTest::newRow("3 x 1") << filled(3, 1, 0x80808080) << QRect();
    QTest::newRow("1 x 3") << filled(1, 3, 0x01010101) << QRect();
    QTest::newRow("63 wide") << filled(63, 2, 0xff00ff00) << QRect();
    QTest::newRow("65 wide") << filled(65, 2, 0xff00ff00) << QRect();
    QTest::newRow("alpha 127 and 128 and their neighbours") << alphaSteps() << QRect();
}

void TestPlatform::inputShapeMatchesQtRegion() {
    QFETCH(QImage, picture);
    QFETCH(QRect, part);
    const QRect whole = picture.rect();
    const QRect within = part.isNull() ? whole : part & whole;
    const QImage expected = coverage(Platform::AlphaRegion(picture, within), picture.size());

    const std::pair<const char*, std::vector<xcb_rectangle_t>> shapes[] = {
        {"scanned", Platform::InputShapeRects(picture, within, TShapeAlpha::Covered)},
        {"copied", shapeWhileCopying(picture, within, false)},
        {"copied byte-swapped", shapeWhileCopying(picture, within, true)},
    };
    for (const auto& [how, rects] : shapes) {
        const QString banding = bandingFault(rects);
        QVERIFY2(banding.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(how, banding)));
        const QImage got = coverage(rects, picture.size());
        QVERIFY2(got == expected,
                 qPrintable(QStringLiteral("%1: %2").arg(how, firstDifference(got, expected))));
    }
}

void TestPlatform::shapeRects_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QRect>("part");
    QTest::addColumn<int>("which");
    QTest::addColumn<QList<QRect>>("expected");

    const int covered = int(TShapeAlpha::Covered);
    const int solid = int(TShapeAlpha::Solid);
    const QImage steps = alphaSteps();
    // Alpha 1 and up: from x = 2; 128 and up: from x = 8; x = 16 has colour, no alpha.
    QTest::newRow("covered from alpha 1") << steps << steps.rect() << covered << QList<QRect>{{2, 0, 14, 2}};
    QTest::newRow("solid from alpha 128") << steps << steps.rect() << solid << QList<QRect>{{8, 0, 8, 2}};
    // x = 4 is past the last whole group of four pixels, read one by one.
    QTest::newRow("solid, alpha 127 alone")
        << dot(5, 5, {4, 2}, 127) << QRect(0, 0, 5, 5) << solid << QList<QRect>{};
    QTest::newRow("solid, alpha 128 alone")
        << dot(5, 5, {4, 2}, 128) << QRect(0, 0, 5, 5) << solid << QList<QRect>{{4, 2, 1, 1}};
    QTest::newRow("covered, alpha 1 alone")
        << dot(5, 5, {4, 0}, 1) << QRect(0, 0, 5, 5) << covered << QList<QRect>{{4, 0, 1, 1}};
    QTest::newRow("opaque picture, one rectangle")
        << filled(300, 200, 0xffffffff) << QRect(0, 0, 300, 200) << covered << QList<QRect>{{0, 0, 300, 200}};
    QTest::newRow("opaque picture, part")
        << filled(300, 200, 0xffffffff) << QRect(70, 5, 66, 9) << solid << QList<QRect>{{70, 5, 66, 9}};
    QTest::newRow("transparent picture") << blank(70, 70) << QRect(0, 0, 70, 70) << covered << QList<QRect>{};

    // Two runs on rows 0-2, the same two below an empty row 3 (a new band), then a
    // third run on row 5 (a band of its own): the bands keep the runs of their rows.
    QImage runs = blank(140, 6);
    for (int y : {0, 1, 2, 4, 5})
        for (int x = 0; x < 140; ++x)
            if ((x >= 3 && x < 60) || (x >= 62 && x < 66) || (y == 5 && x >= 100))
                runs.setPixel(x, y, 0xffffffff);
    QTest::newRow("runs in bands") << runs << runs.rect() << covered
                                   << QList<QRect>{{3, 0, 57, 3},  {62, 0, 4, 3}, {3, 4, 57, 1},
                                                   {62, 4, 4, 1},  {3, 5, 57, 1}, {62, 5, 4, 1},
                                                   {100, 5, 40, 1}};
    QTest::newRow("runs cut by the part")
        << runs << QRect(50, 1, 60, 4) << covered
        << QList<QRect>{{50, 1, 10, 2}, {62, 1, 4, 2}, {50, 4, 10, 1}, {62, 4, 4, 1}};
}

void TestPlatform::shapeRects() {
    QFETCH(QImage, picture);
    QFETCH(QRect, part);
    QFETCH(int, which);
    QFETCH(QList<QRect>, expected);
    QCOMPARE(asRects(Platform::InputShapeRects(picture, part, TShapeAlpha(which))), expected);
}

QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
