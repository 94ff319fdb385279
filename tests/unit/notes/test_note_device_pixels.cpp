// SPDX-License-Identifier: GPL-3.0-or-later
// A note keeps its stored place and its picture's size in device pixels at any Qt scale
// factor (QT_SCALE_FACTOR set by ctest): reading and writing, keys, drags and groups move it
// by device pixels although Qt's own geometry is in whole logical pixels.
#include "NoteXml.h"
#include "SkinPackage.h"
#include "TestSupport.h"

#include "common/XmlUnit.h"
#include "localisation/TranslationsUnit.h"
#include "notes/ImageUtils.h"
#include "notes/NoteFormUnit.h"
#include "platform/DisplayScale.h"
#include "skins/SkinsUnit.h"

#include <QDomDocument>
#include <QMouseEvent>
#include <QTest>

namespace {

NoteXml noteXml(QPoint at, bool grouped) {
    return NoteXml()
        .set("skin", "Sample")
        .set("scale", 46191)
        .at(at)
        .set("face", "Sans")
        .set("size", 40)
        .set("grouped", grouped);
}

// A mouse event at a device pixel of the screen, as Qt delivers it: global and local
// positions in logical pixels.
void sendMouse(TNoteForm* n, QEvent::Type type, QPoint device, Qt::MouseButton button,
               Qt::MouseButtons held) {
    const QPointF global = Platform::FromDevicePixels(device);
    const QPointF local = global - QPointF(n->position());
    QMouseEvent e(type, local, local, global, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(n, &e);
}

} // namespace

class TestNoteDevicePixels : public QObject {
    Q_OBJECT

    std::unique_ptr<NoteWorld> world;

    TNoteForm* load(QPoint at, bool grouped = false) {
        const TXmlElement notes = parseFixture(notesXml({noteXml(at, grouped)}));
        NoteCollection->LoadFromXml(&notes);
        return NoteCollection->Items.last();
    }

    static QPoint written(const TNoteForm* n) {
        TXmlElement element(QStringLiteral("Note"));
        n->WriteToXml(element);
        return QPoint(element.attribute(QStringLiteral("x")).toInt(),
                      element.attribute(QStringLiteral("y")).toInt());
    }

private slots:
    void init() {
        world = std::make_unique<NoteWorld>(
            [] { QVERIFY(SkinPackage("Sample", 476, 496).write(SkinsFolder + "sample.TKSkin")); });
    }
    void cleanup() { world.reset(); }

    void readWriteAndSize_data() {
        QTest::addColumn<QPoint>("at");
        // Odd places are no whole logical pixel at 1.5 or 2.
        QTest::newRow("odd") << QPoint(301, 157);
        QTest::newRow("even") << QPoint(100, 40);
        QTest::newRow("thirds") << QPoint(1, 2);
        QTest::newRow("off the screen") << QPoint(-37, 5001);
    }
    void readWriteAndSize() {
        QFETCH(QPoint, at);
        TNoteForm* n = load(at);
        QVERIFY(n->isVisible());
        QCOMPARE(n->devicePixelRatio(),
                 qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
        // A place out of reach of the screen is shown elsewhere and kept in the document.
        QCOMPARE(n->StoredPosition(), at);
        QCOMPARE(written(n), at);
        const int side = RoundHalfEven(496 * 0.46191 * 1.42);
        QCOMPARE(n->DeviceSize(), QSize(side, side));
        QCOMPARE(n->Surface()->shownPicture().size(), QSize(side, side));
        // Hidden and shown again: still there.
        n->hide();
        QCOMPARE(written(n), at);
        n->show();
        QCOMPARE(n->StoredPosition(), at);
        QCOMPARE(written(n), at);
    }

    void keysMoveByDevicePixels() {
        TNoteForm* n = load(QPoint(301, 157));
        QTest::keyClick(n, Qt::Key_Left);
        QCOMPARE(n->Place(), QPoint(296, 157));
        QTest::keyClick(n, Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(n, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(n->Place(), QPoint(296, 159));
        QCOMPARE(written(n), QPoint(296, 159));
    }

    void dragKeepsTheSpotUnderTheCursor() {
        TNoteForm* n = load(QPoint(301, 157));
        const QPoint grabbed = QPoint(301, 157) + QPoint(61, 47);
        sendMouse(n, QEvent::MouseButtonPress, grabbed, Qt::LeftButton, Qt::LeftButton);
        QPoint cursor = grabbed;
        for (const QPoint step : {QPoint(1, 0), QPoint(0, 1), QPoint(7, -3), QPoint(-2, 11), QPoint(1, 1)}) {
            cursor += step;
            sendMouse(n, QEvent::MouseMove, cursor, Qt::NoButton, Qt::LeftButton);
            QCOMPARE(n->Place(), cursor - QPoint(61, 47));
        }
        sendMouse(n, QEvent::MouseButtonRelease, cursor, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(written(n), cursor - QPoint(61, 47));
    }

    void groupMovesByTheSameDeviceOffsets() {
        TNoteForm* leader = load(QPoint(101, 101), true);
        TNoteForm* follower = load(QPoint(503, 97), true);
        TNoteForm* loose = load(QPoint(7, 9));
        QTest::keyClick(leader, Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(leader, Qt::Key_Up);
        QCOMPARE(leader->Place(), QPoint(102, 96));
        QCOMPARE(follower->Place(), QPoint(504, 92));
        QCOMPARE(loose->Place(), QPoint(7, 9));
    }
};

QTEST_MAIN(TestNoteDevicePixels)
#include "test_note_device_pixels.moc"
