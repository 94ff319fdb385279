// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/FormsUnit.h"

#include <QApplication>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// A control that takes every key it is given, Escape too.
class TKeyEater : public QWidget {
public:
    using QWidget::QWidget;
    int keys = 0;

protected:
    // Accepting the event keeps it from travelling up to the dialog, so QDialog's own Escape
    // handling never sees it. The dialog has to catch Escape before the control does.
    void keyPressEvent(QKeyEvent* event) override {
        ++keys;
        event->accept();
    }
};

// How far the centre of `window`'s frame lies from the centre of the work area.
QPoint offCentre(const QWidget& window) {
    // Measured on the frame, title bar and borders included, and against the primary screen only.
    return window.frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
}

} // namespace

// Shows real dialogs and reads back their state, position and font. Message boxes block their
// caller, so those tests queue a zero timer first; it fires inside the box's own event loop,
// copies out what is to be checked and closes the box. The placement cases are plain geometry and
// show no window.
class TestDialogBase : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    void escapeRejectsFromAnyControl_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("rejected");
        QTest::newRow("the dialog") << "dialog" << int(Qt::Key_Escape) << true;
        QTest::newRow("a text box") << "edit" << int(Qt::Key_Escape) << true;
        QTest::newRow("a control taking every key") << "eater" << int(Qt::Key_Escape) << true;
        // Fails if the dialog only hooks the controls it has at the time of the show, or only its
        // direct children.
        QTest::newRow("a control added after the show, inside a group")
            << "late" << int(Qt::Key_Escape) << true;
        QTest::newRow("another key reaches the control") << "eater" << int(Qt::Key_A) << false;
    }
    void escapeRejectsFromAnyControl() {
        QFETCH(QString, target);
        QFETCH(int, key);
        QFETCH(bool, rejected);
        TTopLevelDialog dialog(TTitleBar::CaptionOnly);
        auto* layout = new QVBoxLayout(&dialog);
        auto* edit = new QLineEdit(&dialog);
        auto* eater = new TKeyEater(&dialog);
        layout->addWidget(edit);
        layout->addWidget(eater);
        QSignalSpy rejects(&dialog, &QDialog::rejected);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* group = new QGroupBox(&dialog);
        auto* late = new TKeyEater(group);
        new QVBoxLayout(group);
        group->layout()->addWidget(late);
        layout->addWidget(group);
        // A child added to a visible parent stays hidden until it is shown; showing the group
        // shows `late` with it.
        group->show();
        const QHash<QString, QWidget*> targets{
            {"dialog", &dialog}, {"edit", edit}, {"eater", eater}, {"late", late}};
        QWidget* to = targets.value(target);
        QTest::keyClick(to, Qt::Key(key));
        QCOMPARE(rejects.size(), rejected ? 1 : 0);
        QCOMPARE(dialog.isVisible(), !rejected);
        // TKeyEater has no Q_OBJECT, so qobject_cast cannot be used for it. The dialog and the
        // text box give null and skip the count.
        if (auto* keyEater = dynamic_cast<TKeyEater*>(to))
            QCOMPARE(keyEater->keys, rejected ? 0 : 1);
    }

    void centredOnTheWorkAreaAndOnTheApplicationsFont() {
        // A parent with a font of its own: a window never takes it.
        QWidget parent;
        QFont large = parent.font();
        // Tripled and italic, so that a font inherited from the parent cannot pass for the
        // application's.
        large.setPointSize(large.pointSize() * 3);
        large.setItalic(true);
        parent.setFont(large);
        TTopLevelDialog dialog(TTitleBar::WithCloseButton, &parent);
        dialog.setFixedSize(301, 203);
        dialog.move(3, 4);
        QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(dialog.font(), QApplication::font());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Whole-pixel centres may round by one. The length adds both axes, so (1, 0) passes and
        // (1, 1) fails.
        QVERIFY2(offCentre(dialog).manhattanLength() <= 1,
                 qPrintable(QString::number(offCentre(dialog).x())));
        // Shown again by the program after being moved away, it is centred again.
        dialog.hide();
        dialog.move(5, 6);
        dialog.show();
        QVERIFY(offCentre(dialog).manhattanLength() <= 1);
    }

    // A box is centred at the size it is shown at: a long text wraps only as the box shows.
    void messageBoxesAreCentred_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("Saved.");
        // Holds both a CR LF and a lone CR; neither may leave a carriage return in the text shown.
        QTest::newRow("long, wrapped")
            << QString(QStringLiteral("Every word of this sentence is long. ").repeated(12) +
                       QStringLiteral("\r\nA second line.\rA third."));
    }
    void messageBoxesAreCentred() {
        QFETCH(QString, text);
        // Starts far off centre, so the check fails if the timer never measured a box.
        QPoint off(1000, 1000);
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            off = offCentre(*box);
            shown = box->text();
            // Ends the box's loop and lets the blocked call below return, so everything must be
            // read before this.
            box->accept();
        });
        Dialogs::showInfo(text);
        QVERIFY2(off.manhattanLength() <= 1, qPrintable(QStringLiteral("%1 %2").arg(off.x()).arg(off.y())));
        QVERIFY(!shown.contains(QLatin1Char('\r')));
    }

    // A selectable box lets the mouse select its text, whatever the style; the keys stay
    // with the buttons.
    void selectableBoxText() {
        Qt::TextInteractionFlags flags;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            flags = box->textInteractionFlags();
            box->accept();
        });
        Dialogs::messageBox(Dialogs::Kind::Error, QStringLiteral("https://example.org/x"), QMessageBox::Ok,
                            std::nullopt, true);
        // Compares the whole set, so an added keyboard flag fails as well.
        QCOMPARE(flags, Qt::TextInteractionFlags(Qt::TextSelectableByMouse));
    }

    // Beside a target, on the side with the most room to spare, inside the area; centred
    // when no side has room.
    void besidePosition_data() {
        QTest::addColumn<QRect>("target");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QPoint>("expected");
        const QSize dialog(400, 300);
        // The area is 0, 0, 1280 x 800 with a gap of 6.
        QTest::newRow("room on the right") << QRect(40, 50, 220, 230) << dialog << QPoint(266, 15);
        // The right has only 1280 - 1220 = 60 to offer. On the left x is 1000 - 6 - 400 = 594, and
        // y centres on the target: 415 - 150 = 265.
        QTest::newRow("room on the left") << QRect(1000, 300, 220, 230) << dialog << QPoint(594, 265);
        // Both sides fit: the left spares 700 - 406 = 294, the right 480 - 406 = 74.
        QTest::newRow("more room left than right") << QRect(700, 300, 100, 100) << dialog << QPoint(294, 200);
        QTest::newRow("only below") << QRect(0, 20, 1200, 200) << dialog << QPoint(400, 226);
        QTest::newRow("only above") << QRect(0, 480, 1200, 300) << dialog << QPoint(400, 174);
        QTest::newRow("kept inside at the top") << QRect(40, 0, 220, 100) << dialog << QPoint(266, 0);
        // Centring on the target gives y = 750 - 150 = 600, which is pulled back to 800 - 300 =
        // 500.
        QTest::newRow("kept inside at the bottom") << QRect(40, 700, 220, 100) << dialog << QPoint(266, 500);
        // Each side has only 100, so the target is ignored: (1280 - 400) / 2 = 440 and (800 - 300)
        // / 2 = 250.
        QTest::newRow("no room: centred") << QRect(100, 100, 1080, 600) << dialog << QPoint(440, 250);
        // The target ends at 874, and 874 + 6 + 400 = 1280 uses the area to its last pixel; an
        // exact fit counts as room.
        QTest::newRow("just fits on the right") << QRect(100, 0, 774, 800) << dialog << QPoint(880, 250);
        QTest::newRow("partly off the area") << QRect(-100, 300, 200, 100) << dialog << QPoint(106, 200);
    }
    void besidePosition() {
        QFETCH(QRect, target);
        QFETCH(QSize, frame);
        QFETCH(QPoint, expected);
        const QRect area(0, 0, 1280, 800);
        const QPoint at = BesidePosition(target, frame, area, 6);
        QCOMPARE(at, expected);
        const QRect placed(at, frame);
        QVERIFY(area.contains(placed));
        // A dialog centred for want of room covers its target, so that row is left out. It is
        // found by its name, which must stay the same as in the table.
        if (!expected.isNull() && QTest::currentDataTag() != QByteArray("no room: centred"))
            QVERIFY(!placed.intersects(target));
    }
};

// Widgets need a full QApplication, so the guiless main will not do here.
QTEST_MAIN(TestDialogBase)
#include "test_dialog_base.moc"
