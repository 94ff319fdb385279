// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures a start takes from the ones kept by the start before: only for a note that
// would look the same, and pixel for pixel what composing it gives.
#include "SkinPackage.h"
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/LayerCache.h"
#include "skins/SkinsUnit.h"

#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QtTest>

#include <memory>

namespace {

// Everything that decides how a note's picture looks, so a test can copy one and change a single
// field. The skin pointer is borrowed: the fixture's skins vector owns it until cleanup().
struct Look {
    TSkin* skin = nullptr;
    QString text = QStringLiteral("Milk\nbread");
    TFont font;
    double scale = 0.8;
    double angle = 0;
    QByteArray drawing = QByteArrayLiteral("drawing");

    // The palette is read on each call, so the same Look gets another identity once the desktop's
    // text colour changes, provided its font colour follows the palette.
    QByteArray identity() const {
        const QPalette palette = QGuiApplication::palette();
        return PictureIdentity(drawing, *skin, text, font, font.drawColor(&palette), scale, angle);
    }
    TNotePicture start() const { return StartPicture(identity(), *skin, text, font, scale, angle); }
    // The reference image: it is rendered directly from the fields, with no identity involved.
    QImage composed() const {
        return ComposePicture(renderSkinPremultiplied(*skin, text, font), scale, angle).canvas;
    }
};

} // namespace

// Qt Test runs init() and cleanup() around each data row too, so every row has its own TestEnv and
// the counts of kept pictures don't carry over.
class TestStartPictures : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Held through unique_ptr so the pointers handed out in a Look stay valid when a second skin
    // makes the vector grow.
    std::vector<std::unique_ptr<TSkin>> skins;

    // The file is numbered by the skins loaded so far (0.TKSkin, then 1.TKSkin), so two skins of
    // the same name don't overwrite each other. Returns null if the package can't be written;
    // callers check that with QVERIFY.
    TSkin* skin(const QString& name, QColor paper) {
        const QString path = SkinsFolder + QStringLiteral("%1.TKSkin").arg(skins.size());
        if (!SkinPackage(name, 120, 90).paper(paper).border(6).margin(10).write(path))
            return nullptr;
        skins.push_back(std::make_unique<TSkin>(path));
        return skins.back().get();
    }

    Look look() {
        Look l;
        l.skin = skin(QStringLiteral("Yellow"), QColor(250, 230, 90));
        l.font.Name = QStringLiteral("DejaVu Sans");
        l.font.Size = 40;
        l.font.Color = 0x202020;
        return l;
    }

private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    // The palette belongs to the whole application and would leak into the next test if it weren't
    // reset. The skins go before the environment they were loaded in.
    void cleanup() {
        QGuiApplication::setPalette(QPalette());
        skins.clear();
        env.reset();
    }

    void aStartTakesThePictureTheStartBeforeKept() {
        const Look l = look();
        QVERIFY(l.skin);
        const TNotePicture first = l.start();
        QCOMPARE(first.canvas, l.composed());
        QCOMPARE(KeptImages(QStringLiteral(".picture")).size(), 1);

        // One pixel inside the cover is made different from what composing gives. Getting it back
        // proves that the second start read the kept picture.
        QImage marked = first.canvas.copy();
        marked.setPixel(first.covered.topLeft() + QPoint(1, 1), 0xff0000ffu);
        KeepPicture(l.identity(), marked, first.covered);
        const TNotePicture second = l.start();
        QCOMPARE(second.canvas, marked);
        QCOMPARE(second.covered, first.covered);
        QCOMPARE(KeptImages(QStringLiteral(".picture")).size(), 1);

        // Only the cover is kept: a picture with pixels beside it is not kept at all.
        QVERIFY(!first.covered.contains(0, 0));
        QImage beside = marked.copy();
        beside.setPixel(0, 0, 0xff0000ffu);
        KeepPicture(l.identity(), beside, first.covered);
        QCOMPARE(l.start().canvas, marked);
    }

    // A note that differs in anything the picture shows gets its own picture.
    void aNoteThatLooksOtherwiseIsComposedAnew_data() {
        // The last branch of the test's if chain takes any name not matched above it, so a new row
        // needs its own branch or it will only change the drawing.
        QTest::addColumn<QString>("change");
        for (const char* change : {"text", "font face", "font size", "font colour", "font style",
                                   "text colour of the desktop", "scale", "angle", "skin pixels", "drawing"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    void aNoteThatLooksOtherwiseIsComposedAnew() {
        QFETCH(QString, change);
        Look before = look();
        QVERIFY(before.skin);
        if (change == QLatin1String("text colour of the desktop"))
            before.font.Color = -1;
        before.start();
        QCOMPARE(KeptImages(QStringLiteral(".picture")).size(), 1);

        // The copy shares the skin pointer, so a row differs from the first start only in what its
        // branch changes.
        Look after = before;
        if (change == QLatin1String("text"))
            after.text = QStringLiteral("Milk\nbred");
        else if (change == QLatin1String("font face"))
            after.font.Name = QStringLiteral("DejaVu Serif");
        else if (change == QLatin1String("font size"))
            after.font.Size = 42;
        else if (change == QLatin1String("font colour"))
            after.font.Color = 0x0000c0;
        else if (change == QLatin1String("font style"))
            after.font.Style = fsBold;
        else if (change == QLatin1String("text colour of the desktop")) {
            // No field of the Look changes here; only the palette read by identity() and by the
            // rendering does.
            QPalette palette;
            palette.setColor(QPalette::WindowText, QColor(0, 120, 0));
            QGuiApplication::setPalette(palette);
        } else if (change == QLatin1String("scale"))
            after.scale = 0.8000001;
        else if (change == QLatin1String("angle"))
            after.angle = 7.5;
        else if (change == QLatin1String("skin pixels"))
            after.skin = skin(QStringLiteral("Yellow"), QColor(250, 231, 90));
        else
            after.drawing = QByteArrayLiteral("drawing with other fonts");
        QVERIFY(after.skin);
        const TNotePicture picture = after.start();
        QCOMPARE(picture.canvas, after.composed());
        // Two entries: the new picture is kept beside the old one, not in its place.
        QCOMPARE(KeptImages(QStringLiteral(".picture")).size(), 2);
        QCOMPARE(after.start().canvas, picture.canvas);
    }

    // A kept picture that does not read back whole is composed anew and kept again.
    void brokenPicturesAreComposedAgain_data() {
        // -1 empties the file and -2 appends a byte; a positive number is chopped off.
        QTest::addColumn<int>("cut");    // bytes cut off the end
        // Used only when cut is 0. With a file of 1000 bytes, -1 means index 999.
        QTest::addColumn<int>("offset"); // a byte changed there (from the end when negative)
        QTest::newRow("empty") << -1 << 0;
        QTest::newRow("cut short") << 9 << 0;
        QTest::newRow("one byte more") << -2 << 0;
        QTest::newRow("other magic") << 0 << 1;
        QTest::newRow("other width") << 0 << 12;
        QTest::newRow("other cover") << 0 << 20;
        QTest::newRow("other identity") << 0 << 50;
        QTest::newRow("a changed pixel byte") << 0 << -1;
    }
    void brokenPicturesAreComposedAgain() {
        QFETCH(int, cut);
        QFETCH(int, offset);
        const Look l = look();
        QVERIFY(l.skin);
        l.start();
        const QString entry = KeptImages(QStringLiteral(".picture")).value(0);
        const QByteArray good = readFile(entry);
        QByteArray bad = cut < 0 ? (cut == -1 ? QByteArray() : good + 'x') : good.chopped(cut);
        if (cut == 0) {
            const qsizetype at = offset < 0 ? bad.size() + offset : offset;
            // Flipping the lowest bit guarantees a different byte, whatever stood there.
            bad[at] = char(bad[at] ^ 0x01);
        }
        writeFile(entry, bad);

        QCOMPARE(l.start().canvas, l.composed());
        // Byte equality shows that the broken file was replaced under the same name.
        QCOMPARE(readFile(entry), good);
    }

    // Without a cache folder to write to, every start composes.
    void composesWithoutAWritableCache() {
        // A plain file at this path keeps the folder from being created, so it must be there
        // before the first start. absolutePath() also drops a trailing slash, which a file's path
        // can't have.
        writeFile(QDir(LayerCacheFolder).absolutePath(), "a file in the folder's place");
        const Look l = look();
        QVERIFY(l.skin);
        QCOMPARE(l.start().canvas, l.composed());
        // The second start has nothing kept to take and must still give the same picture.
        QCOMPARE(l.start().canvas, l.composed());
    }
};

QTEST_MAIN(TestStartPictures)
#include "test_start_pictures.moc"
