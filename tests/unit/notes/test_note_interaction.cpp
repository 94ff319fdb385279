// SPDX-License-Identifier: GPL-3.0-or-later
// A note window driven as a user drives it: keys, wheel, drag, hover, grouped moving,
// locking, the context menu and the double click.
#include "NoteXml.h"
#include "SkinPackage.h"
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/IconsUnit.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteFormUnit.h"
#include "notes/NoteMenu.h"
#include "notes/NotePropertiesFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QAction>
#include <QDomDocument>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTest>
#include <QWheelEvent>

namespace {

// What a test wants to vary in a saved note, in the integer units of the notes file. The defaults
// describe an unlocked, ungrouped, visible note at scale 0.6, without rotation, and fully opaque,
// so a test sets just the fields it is about.
struct NoteFixture {
    QString skin = QStringLiteral("Wide");
    int scale = 60000; // x 100000
    int angle = 0;     // x 100
    QPoint at{100, 100};
    bool grouped = false;
    bool visible = true;
    bool locked = false;
    int fontSize = 40;
    int transp = 255;
    int hoverTransp = 255;
};

// Translates the fixture into the attributes of a saved note, so the tests create notes through
// the same loading code as a notes file.
NoteXml noteXml(const NoteFixture& n) {
    return NoteXml()
        .set("skin", n.skin)
        .set("scale", n.scale)
        .set("angle", n.angle)
        .set("transp", n.transp)
        .set("hovertransp", n.hoverTransp)
        .at(n.at)
        .set("face", "Sans")
        .set("size", n.fontSize)
        .set("grouped", n.grouped)
        .set("visible", n.visible)
        .set("locked", n.locked);
}

// Delivers a mouse event straight to the note, without moving the real pointer. The local position
// is worked out from where the window is at this moment, which matters in a drag, since the window
// moves between events. A move has no button of its own, just the held ones; a release names its
// button but no longer lists it as held.
void sendMouse(TNoteForm* n, QEvent::Type type, QPoint global, Qt::MouseButton button,
               Qt::MouseButtons held) {
    const QPointF local = global - n->position();
    QMouseEvent e(type, local, local, global, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(n, &e);
}

void drag(TNoteForm* n, QPoint from, QPoint to) {
    sendMouse(n, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Two moves: the second starts from where the first left the window.
    sendMouse(n, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    sendMouse(n, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(n, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Sends one wheel event at the middle of the note. It carries an angle delta but no pixel delta,
// like an ordinary mouse wheel.
void wheel(TNoteForm* n, QPoint angleDelta, Qt::KeyboardModifiers modifiers = {}) {
    const QPointF local(n->width() / 2.0, n->height() / 2.0);
    QWheelEvent e(local, local + n->position(), QPoint(), angleDelta, Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(n, &e);
}

// Sends the enter event by hand, so hovering does not depend on where the real pointer is.
void enter(TNoteForm* n) {
    const QPointF local(n->width() / 2.0, n->height() / 2.0);
    QEnterEvent e(local, local, local + n->position());
    QCoreApplication::sendEvent(n, &e);
}

void leave(TNoteForm* n) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(n, &e);
}

// Reads the alpha at the middle of the picture on display, where the face is, and so shows which
// transparency is in effect.
int shownAlpha(TNoteForm* n) {
    const QImage p = n->Surface()->shownPicture();
    return qAlpha(p.pixel(p.width() / 2, p.height() / 2));
}

// The state a step can change, for comparing before and after.
struct State {
    QPoint at;
    double scale;
    double angle;
    int fontSize;
    // The comparison is member by member and exact, doubles included: a step that should be
    // blocked may not change even the last digit.
    bool operator==(const State&) const = default;
};
State stateOf(const TNoteForm* n) {
    return {n->position(), n->Scale, n->Angle, n->Font.Size};
}

} // namespace

// Drives notes through the events and menu actions a user would cause, and checks position, scale,
// angle, text size and flags afterwards. Each test, and each data row, runs between init and
// cleanup with a NoteWorld and skin files of its own. load puts a fixture into NoteCollection
// through its XML loader, and the free functions above send the events. Work that is queued or
// opens a window is awaited with the QTRY macros, since it may finish after the call that started
// it.
class TestNoteInteraction : public QObject {
    Q_OBJECT

    std::unique_ptr<NoteWorld> world;

    // Adds one note to those already loaded and returns it, relying on the loader to append at the
    // end. A test may call it repeatedly to build a group.
    TNoteForm* load(const NoteFixture& fixture) {
        const TXmlElement notes = parseFixture(notesXml({noteXml(fixture)}));
        const qsizetype before = NoteCollection->Items.size();
        NoteCollection->LoadFromXml(&notes);
        // QVERIFY cannot be used here because it returns without a value. Stopping the run also
        // keeps a test from working on some other note, or on the last item of an empty list.
        if (NoteCollection->Items.size() != before + 1)
            qFatal("the fixture note did not load");
        return NoteCollection->Items.last();
    }

private slots:
    void init() {
        // The skins must exist before a fixture naming them is loaded. The Wide one, 400 pixels
        // across, gives the side of 341 used below: 400 * 0.6 * 1.42 = 340.8. A QVERIFY that fails
        // inside the lambda leaves just the lambda, but still marks the test as failed.
        world = std::make_unique<NoteWorld>([] {
            QVERIFY(SkinPackage("Wide", 400, 300).write(SkinsFolder + "wide.TKSkin"));
            QVERIFY(SkinPackage("Sample", 476, 496).write(SkinsFolder + "sample.TKSkin"));
        });
    }
    // Runs after a failed test too. The dialog hook goes first because it may refer to local
    // variables of a test that has already returned, and dialogs closing with the world must not
    // reach it. Unused answers are dropped so that they cannot answer a question in the next test.
    void cleanup() {
        Dialogs::setDialogHook({});
        Dialogs::clearQueuedAnswers();
        world.reset();
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<double>("angle");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<int>("scaleSteps"); // +1 up, -1 down, 2 / -2 precise
        const Qt::KeyboardModifiers none;
        const auto ctrl = Qt::ControlModifier;
        const auto shift = Qt::ShiftModifier;
        const auto alt = Qt::AltModifier;
        // The defaults stand for no change: the test loads its note at 10 degrees and text size
        // 40, so a row spells out just what its key alters.
        auto row = [](const char* name, int key, Qt::KeyboardModifiers m, QPoint moved, double angle = 10,
                      int size = 40, int scale = 0) {
            QTest::newRow(name) << key << m << moved << angle << size << scale;
        };
        row("Left moves 5 left", Qt::Key_Left, none, {-5, 0});
        row("Ctrl+Left moves 1 left", Qt::Key_Left, ctrl, {-1, 0});
        row("Right", Qt::Key_Right, none, {5, 0});
        row("Ctrl+Up", Qt::Key_Up, ctrl, {0, -1});
        row("Down", Qt::Key_Down, none, {0, 5});
        row("Shift+Up does nothing", Qt::Key_Up, shift, {});
        row("Shift+Down does nothing", Qt::Key_Down, shift, {});
        // A plain turn is 3.5 degrees and a precise one, with Ctrl, 0.5. Starting from 10, that
        // gives 13.5 and 9.5.
        row("Shift+Right turns clockwise", Qt::Key_Right, shift, {}, 13.5);
        row("Ctrl+Shift+Left turns back half a degree", Qt::Key_Left, ctrl | shift, {}, 9.5);
        // Alt takes precedence over Shift: the text grows by 3 and the angle stays at 10.
        row("Alt+Shift+Right grows the text", Qt::Key_Right, alt | shift, {}, 10, 43);
        row("Ctrl+Alt+Down shrinks the text by one", Qt::Key_Down, ctrl | alt, {}, 10, 39);
        row("plus scales up", Qt::Key_Equal, none, {}, 10, 40, 1);
        row("Ctrl+minus scales down by a pixel", Qt::Key_Minus, ctrl, {}, 10, 40, -2);
        row("keypad plus", Qt::Key_Plus, Qt::KeypadModifier, {}, 10, 40, 1);
        row("other keys do nothing", Qt::Key_A, none, {});
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QPoint, moved);
        QFETCH(double, angle);
        QFETCH(int, fontSize);
        QFETCH(int, scaleSteps);
        NoteFixture fixture;
        fixture.angle = 1000;
        TNoteForm* n = load(fixture);
        // Read before the key press, because the precise step is relative to the side the note had
        // then.
        const int side = n->Geometry().side;
        QTest::keyClick(n, Qt::Key(key), modifiers);
        QCOMPARE(n->position(), fixture.at + moved);
        QCOMPARE(n->Angle, angle);
        QCOMPARE(n->Font.Size, fontSize);
        // A coarse step up multiplies by 1 / 0.92, giving about 0.65217. The precise step down
        // makes the canvas one pixel smaller: 0.6 * 340 / 341, about 0.59824. The stored result
        // has passed through float, and QCOMPARE on doubles is strict enough to notice, so the
        // expected value takes the same detour.
        double scale = 0.6;
        if (scaleSteps == 1)
            scale = double(float(0.6 * 1.0869565217391304));
        else if (scaleSteps == -2)
            scale = double(float(0.6 * (side - 1) / side));
        QCOMPARE(n->Scale, scale);
        // A move by key must not leave the note marked as being dragged.
        QVERIFY(!n->Moving);
    }

    void resetKeyWithAnyModifierAlsoWhenLocked_data() {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("locked");
        QTest::newRow("plain") << Qt::KeyboardModifiers() << false;
        // A row must supply exactly the column's type. A single modifier is a plain enumerator and
        // needs the conversion, while two joined with | already form the flags type.
        QTest::newRow("Ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
        QTest::newRow("Shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::newRow("Alt") << Qt::KeyboardModifiers(Qt::AltModifier) << false;
        QTest::newRow("locked") << Qt::KeyboardModifiers() << true;
        QTest::newRow("locked, Ctrl+Alt") << (Qt::ControlModifier | Qt::AltModifier) << true;
    }
    void resetKeyWithAnyModifierAlsoWhenLocked() {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, locked);
        NoteFixture fixture;
        fixture.skin = "Sample";
        fixture.scale = 90000;
        fixture.angle = 4500;
        fixture.locked = locked;
        TNoteForm* n = load(fixture);
        QTest::keyClick(n, Qt::Key_0, modifiers);
        // The reset scale makes the 476-pixel width 220 pixels, about 0.46218. Unlike the scaling
        // steps, it is expected at full double precision.
        QCOMPARE(n->Scale, 220.0 / 476.0);
        QCOMPARE(n->Angle, 0.0);
        QCOMPARE(n->width(), n->Geometry().side);
        // The window shrinks around its top-left corner, so the position stays the same.
        QCOMPARE(n->position(), fixture.at);
        // The keypad's 0 is not the reset key.
        n->Angle = 30;
        // Tried in the locked rows as well. The angle was set directly to 30, so a reset would
        // show as 0.
        QTest::keyClick(n, Qt::Key_0, modifiers | Qt::KeypadModifier);
        QCOMPARE(n->Angle, 30.0);
    }

    void wheel_data() {
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("angle");
        QTest::addColumn<int>("fontSize");
        const Qt::KeyboardModifiers none;
        const double up = double(float(0.6 * 1.0869565217391304));
        QTest::newRow("up") << QPoint(0, 120) << none << up << 0.0 << 40;
        // The sign of the delta counts, not its size: twice the usual 120 still makes one step.
        QTest::newRow("240 makes one step") << QPoint(0, 240) << none << up << 0.0 << 40;
        QTest::newRow("down") << QPoint(0, -120) << none << double(float(0.6 * 0.92)) << 0.0 << 40;
        // The scale grows by 342 / 341 to about 0.60176. Then 400 * 0.60176 * 1.42 is about 341.8,
        // which rounds to the 342 checked at the end of the test.
        QTest::newRow("Ctrl: one pixel of 341")
            << QPoint(0, 120) << Qt::KeyboardModifiers(Qt::ControlModifier) << double(float(0.6 * 342 / 341))
            << 0.0 << 40;
        QTest::newRow("Shift rotates")
            << QPoint(0, 120) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0.6 << 3.5 << 40;
        QTest::newRow("Ctrl+Shift rotates back a little")
            << QPoint(0, -120) << (Qt::ControlModifier | Qt::ShiftModifier) << 0.6 << -0.5 << 40;
        // Qt can report a wheel turned with Alt held as horizontal, so a delta in x alone must
        // count as a step too.
        QTest::newRow("Alt as a horizontal wheel")
            << QPoint(120, 0) << Qt::KeyboardModifiers(Qt::AltModifier) << 0.6 << 0.0 << 43;
        QTest::newRow("Alt+Shift down")
            << QPoint(0, -120) << (Qt::AltModifier | Qt::ShiftModifier) << 0.6 << 0.0 << 37;
        QTest::newRow("no delta") << QPoint(0, 0) << none << 0.6 << 0.0 << 40;
    }
    // This slot hides the free function of the same name, which is why the call below is written
    // with a leading ::.
    void wheel() {
        QFETCH(QPoint, delta);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(double, scale);
        QFETCH(double, angle);
        QFETCH(int, fontSize);
        TNoteForm* n = load({});
        // Confirms the starting side on which the one-pixel row is based.
        QCOMPARE(n->width(), 341);
        ::wheel(n, delta, modifiers);
        QCOMPARE(n->Scale, scale);
        QCOMPARE(n->Angle, angle);
        QCOMPARE(n->Font.Size, fontSize);
        // The window must follow the new scale at once: its width is the canvas side.
        QCOMPARE(n->width(), n->Geometry().side);
        QCOMPARE(n->position(), NoteFixture().at); // the top-left corner stays
        if (modifiers == Qt::ControlModifier)
            QCOMPARE(n->width(), 342);
    }

    void dragKeepsTheGrabbedSpotUnderTheCursor() {
        // The note is grabbed 30 right of and 40 below its corner at (100, 100). With the cursor
        // at (147, 131) the corner therefore ends at (117, 91), whatever the number of moves in
        // between.
        TNoteForm* n = load({});
        drag(n, {130, 140}, {147, 131});
        QCOMPARE(n->position(), QPoint(117, 91));
        QVERIFY(!n->Moving);
        // Only the left button drags.
        sendMouse(n, QEvent::MouseButtonPress, {150, 150}, Qt::RightButton, Qt::RightButton);
        sendMouse(n, QEvent::MouseMove, {190, 190}, Qt::NoButton, Qt::RightButton);
        QCOMPARE(n->position(), QPoint(117, 91));
        sendMouse(n, QEvent::MouseButtonRelease, {190, 190}, Qt::RightButton, Qt::NoButton);
        // Releasing the right button brings up the context menu; it is closed so that it does not
        // stay open during the steps that follow.
        n->PopupMenu()->hide();
        // Leaving the note ends a drag.
        sendMouse(n, QEvent::MouseButtonPress, {150, 150}, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(n->Moving);
        leave(n);
        QVERIFY(!n->Moving);
        // The left button is still reported as held, so the cleared Moving flag is what keeps the
        // note in place.
        sendMouse(n, QEvent::MouseMove, {170, 150}, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(n->position(), QPoint(117, 91));
    }

    void groupMoving_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("drag") << "drag";
        QTest::newRow("arrow key") << "key";
        // A follower still marked as being dragged must not move the group once more.
        QTest::newRow("arrow key, a follower pressed before") << "pressed follower";
    }
    void groupMoving() {
        QFETCH(QString, how);
        // Builds the notes of the group, which differ in place, grouping and visibility.
        auto fixture = [](QPoint at, bool grouped, bool visible = true) {
            NoteFixture s;
            s.at = at;
            s.grouped = grouped;
            s.visible = visible;
            return s;
        };
        TNoteForm* leader = load(fixture({100, 100}, true));
        TNoteForm* follower = load(fixture({500, 100}, true));
        // Grouped but not shown, so it has to stay behind when the others move.
        TNoteForm* hidden = load(fixture({100, 400}, true, false));
        TNoteForm* loose = load(fixture({500, 400}, false));
        TNoteForm* third = load(fixture({600, 300}, true));
        // A drag moves by the distance of the cursor, the other two cases by one plain arrow step.
        const QPoint offset = how == "drag" ? QPoint(20, -10) : QPoint(5, 0);
        if (how == "pressed follower") {
            // Pressed and not released, so this note still counts as being dragged when the leader
            // moves.
            sendMouse(follower, QEvent::MouseButtonPress, {550, 150}, Qt::LeftButton, Qt::LeftButton);
            QVERIFY(follower->Moving);
        }
        if (how == "drag")
            drag(leader, {150, 150}, QPoint(150, 150) + offset);
        else
            QTest::keyClick(leader, Qt::Key_Right);
        // In the drag case the leader ends at (120, 90), the follower at (520, 90) and the third
        // note at (620, 290). A follower that passed its own move on would push the others
        // further.
        QCOMPARE(leader->position(), QPoint(100, 100) + offset);
        // Every shown grouped note by the same offsets, each once: no cascade.
        QCOMPARE(follower->position(), QPoint(500, 100) + offset);
        QCOMPARE(third->position(), QPoint(600, 300) + offset);
        QCOMPARE(hidden->NormalPosition(), QPoint(100, 400));
        QCOMPARE(loose->position(), QPoint(500, 400));
        // Being carried along ends a drag in progress, so the follower pressed earlier is no
        // longer marked.
        QVERIFY(!follower->Moving && !third->Moving);

        // A follower moved by the user carries the group as well.
        QTest::keyClick(follower, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(leader->position(), QPoint(100, 101) + offset);
        QCOMPARE(third->position(), QPoint(600, 301) + offset);
        QCOMPARE(loose->position(), QPoint(500, 400));

        // Moves made by the program (the notes list, placing) carry nobody.
        leader->setPosition(0, 0);
        // Reports the move by hand, as after a real window move. With no user action behind it,
        // the group has to stay where it is.
        leader->FormMoved();
        QCOMPARE(follower->position(), QPoint(500, 101) + offset);

        // An ungrouped note moved by the user moves alone.
        QTest::keyClick(loose, Qt::Key_Left);
        QCOMPARE(loose->position(), QPoint(495, 400));
        QCOMPARE(follower->position(), QPoint(500, 101) + offset);
    }

    void lockBlocksStepsButNotMenuOrProperties() {
        NoteFixture fixture;
        fixture.locked = true;
        TNoteForm* n = load(fixture);
        // Taken once, after loading; one comparison after all the blocked input covers the whole
        // series.
        const State before = stateOf(n);
        drag(n, {150, 150}, {200, 220});
        // These sixteen combinations include moving, turning, text size and scaling, both coarse
        // and precise.
        for (Qt::Key k : {Qt::Key_Left, Qt::Key_Down, Qt::Key_Equal, Qt::Key_Minus})
            for (auto m : {Qt::NoModifier, Qt::ShiftModifier, Qt::AltModifier, Qt::ControlModifier})
                QTest::keyClick(n, k, m);
        for (auto m : {Qt::NoModifier, Qt::ShiftModifier, Qt::AltModifier})
            ::wheel(n, {0, 120}, m);
        QVERIFY(stateOf(n) == before);

        sendMouse(n, QEvent::MouseButtonPress, {150, 150}, Qt::RightButton, Qt::RightButton);
        sendMouse(n, QEvent::MouseButtonRelease, {150, 150}, Qt::RightButton, Qt::NoButton);
        // The menu opens where the button was released, and may appear after the event returns,
        // hence the wait.
        QTRY_VERIFY(n->PopupMenu()->isVisible());
        QCOMPARE(n->PopupMenu()->pos(), QPoint(150, 150));
        QVERIFY(n->nLocked->isChecked());
        n->PopupMenu()->hide();

        int shown = 0;
        // The hook sees dialogs as they open. It counts just the properties form but rejects
        // whatever appears, so a modal dialog cannot stop the test.
        Dialogs::setDialogHook([&](QDialog& d) {
            if (qobject_cast<TNotePropertiesForm*>(&d))
                ++shown;
            d.reject();
        });
        // Both ways to the properties, the double click and the menu item, have to work on a
        // locked note. Waiting for the first before starting the second keeps the counts apart.
        sendMouse(n, QEvent::MouseButtonDblClick, {150, 150}, Qt::LeftButton, Qt::LeftButton);
        QTRY_COMPARE(shown, 1);
        n->NoteProps->trigger();
        QTRY_COMPARE(shown, 2);
        // Unlocked from the menu, it moves again.
        n->nLocked->trigger();
        QVERIFY(!n->Locked);
        QTest::keyClick(n, Qt::Key_Left);
        QCOMPARE(n->position(), before.at - QPoint(5, 0));
    }

    void hoverShowsHoverTransp() {
        // Two different values, neither of them fully opaque, so each check tells which of the two
        // is in use.
        NoteFixture fixture;
        fixture.transp = 100;
        fixture.hoverTransp = 230;
        TNoteForm* n = load(fixture);
        QCOMPARE(shownAlpha(n), 100);
        enter(n);
        QVERIFY(n->MouseInside);
        QCOMPARE(shownAlpha(n), 230);
        leave(n);
        QVERIFY(!n->MouseInside);
        QCOMPARE(shownAlpha(n), 100);

        // With click-through the note keeps Transp, even when it was hovered as it was
        // switched on.
        enter(n);
        n->SetClickThrough(true);
        QVERIFY(!n->MouseInside);
        QCOMPARE(shownAlpha(n), 100);
        // Sent even though such a window would not normally receive it: the note itself has to
        // ignore the event while click-through is on.
        enter(n);
        QVERIFY(!n->MouseInside);
        QCOMPARE(shownAlpha(n), 100);
    }

    void menuItemsInOrder() {
        TNoteForm* n = load({});
        QMenu* menu = n->PopupMenu();
        menu->popup({10, 10});
        QTRY_VERIFY(menu->isVisible());
        QStringList items;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                items << "-";
                continue;
            }
            // Each entry becomes its tag and caption, then the check mark if it is checkable, then
            // the word icon if it has one. One list comparison thus covers order, numbers, texts,
            // marks and separators.
            QString item = QString::number(tag(a)) + ' ' + a->text();
            if (a->isCheckable())
                item += a->isChecked() ? " [x]" : " [ ]";
            if (!a->icon().isNull())
                item += " icon";
            items << item;
        }
        QCOMPARE(items, (QStringList{"251 Tackly Options... icon", "-", "101 Notes List... icon",
                                     "100 Add New Note... icon", "-", "310 Visible [x]",
                                     "311 Stay On Top [x]", "321 On All Workspaces [ ]",
                                     "312 Click Through [ ]", "313 Grouped [ ]", "314 Locked [ ]",
                                     "402 Note Properties... icon", "347 Edit Text", "348 Checklist", "-",
                                     "365 Delete Note", "-", "252 About...", "250 Close Tackly icon"}));
        QCOMPARE(menu->defaultAction(), n->NoteProps);
        QVERIFY(n->NoteProps->font().bold());
        QVERIFY(!n->nVisible->font().bold());
        // The shared menu images, by index.
        auto sameIcon = [](QAction* a, int image) {
            return a->icon().pixmap(16, 16).toImage() == MenuIcon(image).pixmap(16, 16).toImage();
        };
        QVERIFY(sameIcon(n->opt2511, miOptions));
        QVERIFY(sameIcon(n->nList, miList));
        QVERIFY(sameIcon(n->nAdd, miAdd));
        QVERIFY(sameIcon(n->NoteProps, miProperties));
        QVERIFY(sameIcon(n->nClose, miClose));
        menu->hide();

        // Checks follow the note at every opening, and so do the captions.
        n->Grouped = true;
        n->SetStayOnTop(false);
        // The locale translates two captions. The others keep their built-in text, which the
        // Locked item shows below.
        writeFile(LocalesFolder + "xx.TKLocale", "LOCALE_NAME=Xx\r\n402=Eigenschaften...\r\n313=Gruppe\r\n");
        selectLanguage("xx.TKLocale");
        menu->popup({10, 10});
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(n->nGrouped->isChecked());
        QVERIFY(!n->nStayOnTop->isChecked());
        QCOMPARE(n->NoteProps->text(), QStringLiteral("Eigenschaften..."));
        QCOMPARE(n->nGrouped->text(), QStringLiteral("Gruppe"));
        QCOMPARE(n->nLocked->text(), QStringLiteral("Locked"));
        menu->hide();
    }

    void menuToggles() {
        TNoteForm* n = load({});
        // The menu is fetched before its actions are used but not shown: trigger() runs an action
        // without it.
        n->PopupMenu();
        n->nGrouped->trigger();
        QVERIFY(n->Grouped);
        n->nGrouped->trigger();
        QVERIFY(!n->Grouped);
        n->nLocked->trigger();
        QVERIFY(n->Locked);
        // Changing window flags makes Qt hide a widget and may move it, so after the switch the
        // note must still be visible and in the same place.
        const QRect where = n->geometry();
        n->nStayOnTop->trigger();
        QVERIFY(!n->StayOnTop());
        QVERIFY(n->isVisible());
        QCOMPARE(n->geometry(), where);
        n->nStayOnTop->trigger();
        QVERIFY(n->StayOnTop());
        n->nVisible->trigger();
        QVERIFY(!n->isVisible());
        // Hiding a note from its menu does not delete it. It stays in the collection and remembers
        // its place.
        QVERIFY(NoteCollection->Items.contains(n));
        QCOMPARE(n->NormalPosition(), where.topLeft());
    }

    void programCommandsRunAfterTheMenu_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("command");
        QTest::newRow("options") << 251 << "Options";
        QTest::newRow("notes list") << 101 << "List";
        QTest::newRow("add") << 100 << "Add";
        QTest::newRow("about") << 252 << "About";
        QTest::newRow("close") << 250 << "Close";
    }
    void programCommandsRunAfterTheMenu() {
        QFETCH(int, item);
        QFETCH(QString, command);
        QStringList ran;
        // Makes a command that notes down its name. The name is copied into it, while the list is
        // shared by reference.
        auto record = [&ran](const QString& name) {
            return [&ran, name] {
                ran << name;
            };
        };
        SetNoteCommands({record("Options"), record("List"), record("Add"), record("About"), record("Close")});
        // The commands write to the local list, so they must be taken back even when a failed
        // check leaves the test early. Declared after the list, the guard runs before the list is
        // destroyed.
        const auto unset = qScopeGuard([] { SetNoteCommands({}); });
        TNoteForm* n = load({});
        QAction* action = TaggedAction(n->PopupMenu(), item);
        QVERIFY(action);

        action->trigger();
        QVERIFY(ran.isEmpty()); // not while the menu is still handling the click
        QTRY_COMPARE(ran, QStringList{command});

        // Commands taken back before the call runs are not called.
        ran.clear();
        action->trigger();
        // The call is already queued at this point. It must look up the command when it runs, not
        // hold on to the one set when the item was clicked.
        SetNoteCommands({});
        QCoreApplication::processEvents();
        QVERIFY(ran.isEmpty());
    }

    void clickThroughAsksFirst_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("on");
        QTest::newRow("No leaves the note unchanged") << int(QMessageBox::No) << false;
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
        // Only No keeps click-through off; an answer such as Cancel counts as consent.
        QTest::newRow("any other answer") << int(QMessageBox::Cancel) << true;
    }
    void clickThroughAsksFirst() {
        QFETCH(int, answer);
        QFETCH(bool, on);
        TNoteForm* n = load({});
        n->PopupMenu();
        // Queued before the action is triggered, so that the question finds its answer and does
        // not wait for a user.
        Dialogs::queueAnswer(QMessageBox::StandardButton(answer));
        n->nclickThrough->trigger();
        QTRY_COMPARE(Dialogs::answeredTexts().size(), 1);
        QCOMPARE(Dialogs::answeredTexts().first(), getText(317));
        QCOMPARE(n->ClickThrough, on);
        // The flag of the note and the state of its surface have to agree, whichever answer was
        // given.
        QCOMPARE(n->Surface()->clickThrough(), on);
        if (on) {
            // Switching it off asks nothing.
            n->nclickThrough->trigger();
            QVERIFY(!n->ClickThrough);
            // Gives a question that was merely queued the chance to appear before the count is
            // checked again.
            QCoreApplication::processEvents();
            QCOMPARE(Dialogs::answeredTexts().size(), 1);
        }
    }
};

// Notes, menus and dialogs are widgets, so this test needs a full application object.
QTEST_MAIN(TestNoteInteraction)
#include "test_note_interaction.moc"
