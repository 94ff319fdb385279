// The picture of a note without a window system: canvas side, face placement, rotation,
// smooth shrinking and the limit on absurd scales.
#include "notes/ImageUtils.h"

#include <QPainter>
#include <QTest>

// Checks the arithmetic and the painting behind a note's picture, using plain QImage objects.
// NoteGeometry turns a face size, a scale and an angle into a canvas side, a centred face
// rectangle and a transform; ComposeCanvas paints a face through that result, and the tests read
// single pixels back. The helpers for rounding, halving, covered area and clearing are tested on
// their own. Qt Test pairs a slot with the one of the same name ending in _data and runs it once
// per row.
class TestNoteGeometry : public QObject {
    Q_OBJECT
private slots:
    void roundHalfEven_data();
    void roundHalfEven();
    void placement_data();
    void placement();
    void sideIgnoresAngle_data();
    void sideIgnoresAngle();
    void hugeAndDegenerateScales_data();
    void hugeAndDegenerateScales();
    void rotationIsClockwiseAboutCentre();
    void canvasIsPremultipliedAndCleared();
    void shrinkingAveragesDetail();
    void scaledStripesAreBlended_data();
    void scaledStripesAreBlended();
    void shrunkFaceFollowsItsSource();
    void halvingIsTheRoundedMean_data();
    void halvingIsTheRoundedMean();
    void coveredRectHoldsEveryPixel_data();
    void coveredRectHoldsEveryPixel();
    void clearBitmap();
};

// A value halfway between two integers goes to the even one: 46217.5 and 46218.5 both give 46218,
// while 2.5000001 is past the halfway point and gives 3. A value beyond the qint64 range is held
// at its maximum and NaN gives 0; a bare cast would be undefined for both.
void TestNoteGeometry::roundHalfEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("0.5") << 0.5 << qint64(0);
    QTest::newRow("1.5") << 1.5 << qint64(2);
    QTest::newRow("2.5") << 2.5 << qint64(2);
    QTest::newRow("-2.5") << -2.5 << qint64(-2);
    QTest::newRow("-3.5") << -3.5 << qint64(-4);
    QTest::newRow("2.5000001") << 2.5000001 << qint64(3);
    QTest::newRow("46217.5") << 46217.5 << qint64(46218);
    QTest::newRow("46218.5") << 46218.5 << qint64(46218);
    // 220 / 476 is about 0.4621849, which is 46218.49 in units of 1/100000 and rounds down.
    QTest::newRow("220/476 scale") << 220.0 / 476.0 * 100000.0 << qint64(46218);
    QTest::newRow("huge") << 1e30 << std::numeric_limits<qint64>::max();
    QTest::newRow("nan") << std::nan("") << qint64(0);
}

void TestNoteGeometry::roundHalfEven() {
    QFETCH(double, value);
    QFETCH(qint64, expected);
    QCOMPARE(RoundHalfEven(value), expected);
}

// The side is the longer face edge times the scale times 1.42, rounded: 400 gives 568, and 300 at
// 0.5 gives 213. The factor is just above the square root of 2, so even a square face fits when
// turned by 45 degrees. The face starts at half the space left over: (568 - 100) / 2 = 234 and
// (568 - 400) / 2 = 84.
void TestNoteGeometry::placement_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("side");
    QTest::addColumn<QRectF>("face");
    QTest::newRow("100x400 at 1") << 100 << 400 << 1.0 << 0.0 << 568 << QRectF(234, 84, 100, 400);
    QTest::newRow("300x200 at 0.5, 30 degrees")
        << 300 << 200 << 0.5 << 30.0 << 213 << QRectF(31.5, 56.5, 150, 100);
    QTest::newRow("300x200 at 1") << 300 << 200 << 1.0 << 0.0 << 426 << QRectF(63, 113, 300, 200);
    // 476 * 0.46191 * 1.42 is about 312.2, so the side is 312. The face keeps its fractional size
    // of about 219.87 and is centred on 156, half of the rounded side.
    QTest::newRow("sample note") << 476 << 476 << 0.46191 << 0.0 << 312
                                 << QRectF(156 - 238 * 0.46191, 156 - 238 * 0.46191, 476 * 0.46191,
                                           476 * 0.46191);
}

void TestNoteGeometry::placement() {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(double, scale);
    QFETCH(double, angle);
    QFETCH(int, side);
    QFETCH(QRectF, face);
    const TNoteGeometry g = NoteGeometry(w, h, scale, angle);
    QCOMPARE(g.side, side);
    // None of these rows reaches the side limit, so the face rectangle must reflect the requested
    // scale itself.
    QVERIFY(!g.capped);
    QVERIFY(qAbs(g.faceRect.left() - face.left()) < 1e-3);
    QVERIFY(qAbs(g.faceRect.top() - face.top()) < 1e-3);
    QVERIFY(qAbs(g.faceRect.width() - face.width()) < 1e-3);
    QVERIFY(qAbs(g.faceRect.height() - face.height()) < 1e-3);
    // The centre of the face is the centre of the canvas, and the turn keeps it there.
    const QPointF c(side / 2.0, side / 2.0);
    QVERIFY(qAbs(g.faceRect.center().x() - c.x()) < 1e-3 && qAbs(g.faceRect.center().y() - c.y()) < 1e-3);
    const QPointF mapped = g.transform.map(c);
    QVERIFY(qAbs(mapped.x() - c.x()) < 1e-6 && qAbs(mapped.y() - c.y()) < 1e-6);
    // Turning about the centre means shifting there and back; without a turn the two shifts must
    // cancel and leave nothing in the transform.
    QCOMPARE(g.transform.isIdentity(), angle == 0);
}

void TestNoteGeometry::sideIgnoresAngle_data() {
    QTest::addColumn<double>("angle");
    // Angles beyond a full turn and below zero are included. newRow copies its name, so the
    // temporary string behind qPrintable may go away at once.
    for (double a : {0.0, 30.0, 45.0, 90.0, -120.5, 364.0, 1e6})
        QTest::newRow(qPrintable(QString::number(a))) << a;
}

void TestNoteGeometry::sideIgnoresAngle() {
    QFETCH(double, angle);
    QCOMPARE(NoteGeometry(300, 200, 1.0, angle).side, 426);
    QCOMPARE(NoteGeometry(300, 200, 0.5, angle).side, 213);
    // Any turn of the scaled face stays inside the canvas.
    const TNoteGeometry g = NoteGeometry(300, 200, 1.0, angle);
    // A corner of the 300x200 face lies about 180.3 from the centre, while half the side is 213.
    // The margin of 0.01 is for rounding in the mapping.
    const QRectF turned = g.transform.mapRect(g.faceRect);
    QVERIFY(QRectF(0, 0, g.side, g.side).adjusted(-0.01, -0.01, 0.01, 0.01).contains(turned));
}

// At 6.1 the side would be 476 * 6.1 * 1.42, about 4123, and must be held at MaxCanvasSide. Zero,
// a negative scale and 1e-9, whose side would round to 0, give a side of 1 instead: still a valid
// canvas, but with nothing drawn on it.
void TestNoteGeometry::hugeAndDegenerateScales_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("1e6 from a file") << 1e6 << MaxCanvasSide << true;
    QTest::newRow("just above the limit") << 6.1 << MaxCanvasSide << true;
    QTest::newRow("zero") << 0.0 << 1 << false;
    QTest::newRow("negative") << -1.0 << 1 << false;
    QTest::newRow("tiny") << 1e-9 << 1 << false;
}

void TestNoteGeometry::hugeAndDegenerateScales() {
    QFETCH(double, scale);
    QFETCH(int, side);
    QFETCH(bool, drawn);
    const TNoteGeometry g = NoteGeometry(476, 476, scale, 30);
    QCOMPARE(g.side, side);
    // This flag is also set in the rows that draw nothing, so it does not tell whether a face is
    // painted. A drawScale above 0 does.
    QVERIFY(g.capped);
    QCOMPARE(g.drawScale > 0, drawn);
    if (drawn) {
        // Drawn as large as the canvas allows, still centred.
        QVERIFY(qAbs(476 * g.drawScale * 1.42 - MaxCanvasSide) < 1.0);
        QVERIFY(qAbs(g.faceRect.center().x() - MaxCanvasSide / 2.0) < 1e-2);
    }
    // The undrawn rows go through ComposeCanvas as well: they must yield a 1x1 image whose single
    // pixel stays transparent.
    QImage face(476, 476, QImage::Format_ARGB32);
    face.fill(Qt::red);
    const QImage canvas = ComposeCanvas(face, g);
    QCOMPARE(canvas.size(), QSize(side, side));
    QCOMPARE(qAlpha(canvas.pixel(side / 2, side / 2)) != 0, drawn);
}

void TestNoteGeometry::rotationIsClockwiseAboutCentre() {
    // Left half red, right half blue: turned 90 degrees clockwise, red ends up on top.
    QImage face(300, 200, QImage::Format_ARGB32);
    face.fill(Qt::blue);
    // The temporary painter ends with this statement, so painting on the face is finished before
    // the face is read.
    QPainter(&face).fillRect(0, 0, 150, 200, Qt::red);
    const QImage canvas = ComposeCanvas(face, NoteGeometry(300, 200, 0.5, 90));
    QCOMPARE(canvas.size(), QSize(213, 213));
    // A QColor made from a QRgb ignores the alpha, so these two lines compare colour alone; the
    // qAlpha checks below cover transparency.
    QCOMPARE(QColor(canvas.pixel(106, 60)), QColor(Qt::red));
    QCOMPARE(QColor(canvas.pixel(106, 150)), QColor(Qt::blue));
    // Turned, the face is 100 wide and 150 high about the centre.
    QCOMPARE(qAlpha(canvas.pixel(40, 106)), 0);
    // The turned face runs from y = 31.5 to 181.5 on the 213-pixel canvas, so row 35 is inside it
    // and row 25 is not.
    QCOMPARE(qAlpha(canvas.pixel(106, 35)), 255);
    QCOMPARE(qAlpha(canvas.pixel(106, 25)), 0);

    // Unturned, the face spans x from 31.5 to 181.5 and y from 56.5 to 156.5, which leaves row 50
    // clear.
    const QImage straight = ComposeCanvas(face, NoteGeometry(300, 200, 0.5, 0));
    QCOMPARE(QColor(straight.pixel(50, 106)), QColor(Qt::red));
    QCOMPARE(QColor(straight.pixel(160, 106)), QColor(Qt::blue));
    QCOMPARE(qAlpha(straight.pixel(106, 50)), 0);
}

void TestNoteGeometry::canvasIsPremultipliedAndCleared() {
    QImage face(100, 100, QImage::Format_ARGB32);
    face.fill(QColor(255, 0, 0, 128));
    const QImage canvas = ComposeCanvas(face, NoteGeometry(100, 100, 1.0, 0));
    QCOMPARE(canvas.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(canvas.size(), QSize(142, 142));
    // Reads the stored 32-bit value itself. Red 255 at alpha 128 is stored as 128 when
    // premultiplied; unmultiplied it would still be 255.
    const QRgb centre = reinterpret_cast<const QRgb*>(canvas.constScanLine(71))[71];
    QCOMPARE(qAlpha(centre), 128);
    QVERIFY(qAbs(qRed(centre) - 128) <= 1); // premultiplied red
    // The face covers 21 to 121 on both axes, so these points lie outside it. A new QImage has
    // uninitialised pixels, and without clearing they could hold leftovers.
    for (QPoint p : {QPoint(0, 0), QPoint(141, 141), QPoint(10, 71), QPoint(71, 130)})
        QCOMPARE(reinterpret_cast<const QRgb*>(canvas.constScanLine(p.y()))[p.x()], QRgb(0));
}

void TestNoteGeometry::shrinkingAveragesDetail() {
    // A one-pixel checkerboard shrunk to a quarter must come out grey, not as a pattern of
    // sampled black and white pixels.
    QImage face(400, 400, QImage::Format_ARGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            face.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    for (double angle : {0.0, 30.0}) {
        const TNoteGeometry g = NoteGeometry(400, 400, 0.25, angle);
        const QImage canvas = ComposeCanvas(face, g);
        // The samples run along a slanted line at most about 22 pixels from the centre. The shrunk
        // face is 100 pixels wide, so they stay inside it at 30 degrees too. An even mix of black
        // and white is about 128, in the middle of the accepted range.
        for (int d = -20; d <= 20; d += 5) {
            const QColor c(canvas.pixel(g.side / 2 + d, g.side / 2 - d / 2));
            QVERIFY2(c.red() > 90 && c.red() < 165, qPrintable(QString::number(c.red())));
        }
    }
}

void TestNoteGeometry::scaledStripesAreBlended_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("angle");
    QTest::newRow("half") << 0.5 << 0.0;
    QTest::newRow("0.75") << 0.75 << 0.0;
    QTest::newRow("1.5") << 1.5 << 0.0;
    QTest::newRow("1.5, 10 degrees") << 1.5 << 10.0;
}

void TestNoteGeometry::scaledStripesAreBlended() {
    // Black and white columns, one pixel wide: drawn smoothly at any scale but 1, most
    // pixels across the middle are a blend of both; drawn jagged, each is black or white.
    QFETCH(double, scale);
    QFETCH(double, angle);
    QImage face(200, 200, QImage::Format_ARGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            face.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const TNoteGeometry g = NoteGeometry(200, 200, scale, angle);
    const QImage canvas = ComposeCanvas(face, g);
    const int half = int(200 * scale / 4); // well inside the face, turned or not
    int blended = 0;
    for (int d = -half; d < half; ++d) {
        // Only a value clearly away from both black and white counts as blended. The loop reads 2
        // * half pixels, so the check below asks for more than half of them: at scale 1.5, more
        // than 75 of 150.
        const int grey = qRed(canvas.pixel(g.side / 2 + d, g.side / 2));
        if (grey > 20 && grey < 235)
            ++blended;
    }
    QVERIFY2(blended > half, qPrintable(QStringLiteral("%1 of %2 blended").arg(blended).arg(2 * half)));
    if (scale == 0.5) // each pixel the mean of a black and a white column
        QVERIFY(qAbs(qRed(canvas.pixel(g.side / 2, g.side / 2)) - 128) <= 2);
}

void TestNoteGeometry::shrunkFaceFollowsItsSource() {
    // Small scales reuse the last shrunk face: a changed face, another face of the same
    // size or another number of halvings must never show an old picture.
    QImage face(200, 200, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::red);
    // Composes the face unturned and returns the colour at the middle of the canvas, so one call
    // exercises the whole path from scale to pixel.
    auto centre = [](const QImage& f, double scale) {
        const TNoteGeometry g = NoteGeometry(f.width(), f.height(), scale, 0);
        return QColor(ComposeCanvas(f, g).pixel(g.side / 2, g.side / 2));
    };
    QCOMPARE(centre(face, 0.3), QColor(Qt::red));
    face.fill(Qt::blue); // the same image, changed in place
    // The size and the image object are the same as before, so a shrunk face remembered by either
    // of these alone would still show red.
    QCOMPARE(centre(face, 0.3), QColor(Qt::blue));
    QImage other(200, 200, QImage::Format_ARGB32_Premultiplied);
    other.fill(Qt::green);
    QCOMPARE(centre(other, 0.3), QColor(Qt::green));
    // Going back to the first face must not return the green one composed in between.
    QCOMPARE(centre(face, 0.3), QColor(Qt::blue));
    // A checkerboard of 2-pixel squares: halved once it is still a checkerboard, twice it
    // is flat purple. The same face at 0.3 (one halving) and then at 0.2 (two).
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            face.setPixel(x, y, (x / 2 + y / 2) % 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    // The result is dropped on purpose. This call leaves a face halved once behind, so the next
    // one shows whether the number of halvings is taken into account.
    centre(face, 0.3);
    const QColor quarter = centre(face, 0.2);
    // Two halvings make the face 50x50, so (25, 25) is its middle. There a block holds two red and
    // two blue pixels, and each channel gives (510 + 2) / 4 = 128.
    QCOMPARE(quarter, QColor(HalveImage(HalveImage(face)).pixel(25, 25)));
    QVERIFY(qAbs(quarter.red() - 128) <= 2 && qAbs(quarter.blue() - 128) <= 2);
}

// Odd sizes lose their last column or row: 23x9 becomes 11x4 and 3x5 becomes 1x2. The rows give
// output widths of 11, 8, 1 and 5.
void TestNoteGeometry::halvingIsTheRoundedMean_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("blocks and a tail") << QSize(23, 9);
    QTest::newRow("whole blocks") << QSize(16, 4);
    QTest::newRow("odd, narrow") << QSize(3, 5);
    QTest::newRow("one block and a tail") << QSize(11, 2);
}

void TestNoteGeometry::halvingIsTheRoundedMean() {
    QFETCH(QSize, size);
    // Premultiplied noise, alphas 0 and 255 included, so every channel sum and carry shows.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A fixed seed gives the same noise in each run, so a failure can be repeated. The unsigned
    // arithmetic wraps without undefined behaviour.
    quint32 seed = 12345;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            // Pixel (0, 0) meets the first test and is opaque; (4, 0) fails it, but 28 is
            // divisible by 4, so it is fully transparent. Taking the colours modulo a + 1 keeps
            // them no larger than the alpha, as premultiplied pixels require.
            const int a = (x + y) % 5 == 0 ? 255 : (x * 7 + y) % 4 == 0 ? 0 : int(seed >> 24);
            const int r = a ? int((seed >> 16) & 0xff) % (a + 1) : 0;
            const int g = a ? int((seed >> 8) & 0xff) % (a + 1) : 0;
            const int b = a ? int(seed & 0xff) % (a + 1) : 0;
            image.setPixel(x, y, qRgba(r, g, b, a));
        }
    const QImage half = HalveImage(image);
    QCOMPARE(half.size(), QSize(size.width() / 2, size.height() / 2));
    QCOMPARE(half.format(), QImage::Format_ARGB32_Premultiplied);
    auto channel = [&](int x, int y, int shift) {
        return int((image.pixel(x, y) >> shift) & 0xff);
    };
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x)
            for (int shift : {0, 8, 16, 24}) {
                const int sum = channel(2 * x, 2 * y, shift) + channel(2 * x + 1, 2 * y, shift) +
                                channel(2 * x, 2 * y + 1, shift) + channel(2 * x + 1, 2 * y + 1, shift);
                // Adding 2 before dividing rounds halves up: a sum of 6 gives 2, where plain
                // division would give 1. The largest sum, 1020, still gives 255.
                QCOMPARE(int((half.pixel(x, y) >> shift) & 0xff), (sum + 2) / 4);
            }
}

void TestNoteGeometry::coveredRectHoldsEveryPixel_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("angle");
    QTest::newRow("0.46, 0") << 0.46 << 0.0;
    QTest::newRow("1.15, 30") << 1.15 << 30.0;
    QTest::newRow("0.7, -77.5") << 0.7 << -77.5;
}

// The check goes one way: a painted pixel outside the rectangle fails, while a rectangle larger
// than needed passes.
void TestNoteGeometry::coveredRectHoldsEveryPixel() {
    QFETCH(double, scale);
    QFETCH(double, angle);
    QImage face(300, 220, QImage::Format_ARGB32);
    face.fill(Qt::green);
    const TNoteGeometry g = NoteGeometry(300, 220, scale, angle);
    const QImage canvas = ComposeCanvas(face, g);
    const QRect covered = CoveredRect(g);
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qAlpha(canvas.pixel(x, y)) != 0 && !covered.contains(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 outside").arg(x).arg(y)));
}

void TestNoteGeometry::clearBitmap() {
    QImage image(7, 3, QImage::Format_ARGB32_Premultiplied);
    // Opaque white sets each byte to 255, so a byte the clearing skips shows up in the comparison
    // of all 84 bytes.
    image.fill(Qt::white);
    ClearBitmap(image);
    const QByteArray zeros(int(image.sizeInBytes()), '\0');
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())), zeros);
}

// Painting on a QImage needs no window system, so a core application is enough here.
QTEST_GUILESS_MAIN(TestNoteGeometry)
#include "test_note_geometry.moc"
