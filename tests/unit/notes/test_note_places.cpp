// SPDX-License-Identifier: GPL-3.0-or-later
// Where new notes go, where a note out of reach of every screen is shown, and which notes
// hiding all takes away and brings back.
#include "notes/HideAll.h"
#include "notes/NotePlaces.h"

#include <QtTest>

#include <optional>

using TPoints = QList<QPoint>;
using TRects = QList<QRect>;
using TMove = std::optional<QPoint>;
// Drives the placement logic with plain points, rectangles and integers, so it needs no real note
// or screen. The two placement functions are tested through tables: Qt Test calls a _data slot
// first, then runs the slot of the same name once per row. The hide-all state is instead walked
// through one sequence of calls, where later checks depend on earlier ones. TMove is declared as a
// metatype because it serves as a column type, its empty value meaning no move.
Q_DECLARE_METATYPE(TMove)

class TestNotePlaces : public QObject {
    Q_OBJECT

private slots:
    // Candidate places run from the area's top left corner in steps of 30 right and 30 down, and
    // the first one not blocked by a taken point is expected.
    void newNotePlace_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<TPoints>("taken");
        QTest::addColumn<QPoint>("expected");
        const QRect area(0, 24, 1280, 776); // a panel along the top
        QTest::newRow("empty desk") << area << TPoints{} << QPoint(0, 24);
        QTest::newRow("corner taken") << area << TPoints{{0, 24}} << QPoint(30, 54);
        // A taken point blocks places near it, not just an equal one. (12, 40) lies 12 and 16 from
        // (0, 24), and 18 and 14 from (30, 54), so both fall; (60, 84) is 48 and 44 away and stays
        // free.
        QTest::newRow("a window between two steps blocks both")
            << area << TPoints{{12, 40}} << QPoint(60, 84);
        QTest::newRow("a run of three") << area << TPoints{{0, 24}, {30, 54}, {60, 84}} << QPoint(90, 114);
        QTest::newRow("a gap is used") << area << TPoints{{0, 24}, {60, 84}} << QPoint(30, 54);
        QTest::newRow("other places do not count")
            << area << TPoints{{500, 500}, {31 + 30, 24}} << QPoint(0, 24);
        QTest::newRow("second screen's work area")
            << QRect(1280, 0, 1920, 1040) << TPoints{{1280, 0}} << QPoint(1310, 30);
        // 776 high: from 24, steps fit while y + 220 <= 800, the last at 24 + 18 * 30 = 564.
        TPoints diagonal;
        for (int i = 0; i <= 18; ++i)
            diagonal << QPoint(30 * i, 24 + 30 * i);
        QTest::newRow("wraps to the corner at the bottom edge, which is taken: the cycle is full")
            << area << diagonal << QPoint(0, 24);
        TPoints withoutCorner = diagonal.mid(1);
        QTest::newRow("wraps back to a free corner") << area << withoutCorner << QPoint(0, 24);
        QTest::newRow("a note larger than the area stays at the corner")
            << QRect(0, 0, 100, 100) << TPoints{{0, 0}} << QPoint(0, 0);
    }
    void newNotePlace() {
        QFETCH(QRect, area);
        QFETCH(TPoints, taken);
        QFETCH(QPoint, expected);
        QCOMPARE(NewNotePlace(area, QSize(220, 220), taken), expected);
    }

    void thirtyTwoNewNotesStandApart() {
        // What a new user does: 32 new notes, each placed with the others on the desk.
        const QRect area(0, 0, 1280, 800);
        TPoints placed;
        for (int i = 0; i < 32; ++i)
            placed << NewNotePlace(area, QSize(220, 220), placed);
        // Places fit while 30 * i + 220 <= 800, so the last has i = 19 and its note ends at 790.
        // Notes after the twentieth may share a place but must still lie wholly inside the area.
        for (const QPoint& p : placed)
            QVERIFY(area.contains(QRect(p, QSize(220, 220))));
        // The diagonal holds 20 places in 800 pixels; after that they come round again.
        QCOMPARE(QSet<QPoint>(placed.begin(), placed.begin() + 20).size(), 20);
    }

    // One shared pixel is enough to leave a picture alone. Otherwise its centre goes to the
    // closest point of the nearest area. QRect edges are inclusive: a picture 200 wide at 1280 has
    // its centre at 1379 and the laptop's last column is 1279, hence -100.
    void moveIntoReach_data() {
        QTest::addColumn<QRect>("picture");
        QTest::addColumn<TRects>("areas");
        QTest::addColumn<TMove>("expected");
        const QRect laptop(0, 0, 1280, 800);
        const QRect wide(0, 0, 3840, 800);
        const QRect right(1280, 0, 1920, 1080); // a second screen, taller, beside the laptop
        const QRect panelled(0, 0, 1280, 776);  // a panel at the bottom
        QTest::newRow("inside") << QRect(100, 100, 200, 200) << TRects{laptop} << TMove();
        QTest::newRow("partly visible is left alone")
            << QRect(1200, 700, 200, 200) << TRects{laptop} << TMove();
        QTest::newRow("one pixel in is left alone")
            << QRect(1279, 100, 200, 200) << TRects{laptop} << TMove();
        QTest::newRow("just outside on the right: the centre to the edge")
            << QRect(1280, 100, 200, 200) << TRects{laptop} << TMove(QPoint(-100, 0));
        QTest::newRow("far right, the screen gone")
            << QRect(3000, 200, 200, 200) << TRects{laptop} << TMove(QPoint(-1820, 0));
        QTest::newRow("on the wide screen it is in reach")
            << QRect(3000, 200, 200, 200) << TRects{wide} << TMove();
        QTest::newRow("above and left")
            << QRect(-500, -400, 100, 100) << TRects{laptop} << TMove(QPoint(450, 350));
        QTest::newRow("below the panel's screen area")
            << QRect(100, 780, 200, 100) << TRects{panelled} << TMove(QPoint(0, -54));
        QTest::newRow("nearest of two screens")
            << QRect(3300, 500, 200, 200) << TRects{laptop, right} << TMove(QPoint(-200, 0));
        // The centre is (1199, 1049). The laptop's last row, 799, is 250 above it, while the
        // taller screen's first column, 1280, is 81 to the right.
        QTest::newRow("below the laptop, beside the taller screen: the taller one is nearer")
            << QRect(1150, 1000, 100, 100) << TRects{laptop, right} << TMove(QPoint(81, 0));
        QTest::newRow("in the gap of two screens' corners")
            << QRect(1290, 1100, 40, 40) << TRects{laptop, right} << TMove(QPoint(0, -40));
        QTest::newRow("no screen at all: nothing to do") << QRect(3000, 0, 10, 10) << TRects{} << TMove();
    }
    void moveIntoReach() {
        QFETCH(QRect, picture);
        QFETCH(TRects, areas);
        QFETCH(TMove, expected);
        const TMove move = MoveIntoReach(picture, areas);
        QCOMPARE(move, expected);
        if (move) {
            // The centre lands inside one of the areas.
            const QPoint centre = picture.translated(*move).center();
            QVERIFY(std::any_of(areas.cbegin(), areas.cend(),
                                [&](const QRect& a) { return a.contains(centre); }));
        }
    }

    // The returned lists name the notes to hide or show. toggle() returns one in both directions,
    // so active() must be read afterwards to tell which it was.
    void hideAll() {
        THideAll<int> state;
        QVERIFY(!state.active());
        QCOMPARE(state.show(), QList<int>{}); // showing before hiding brings nothing
        QCOMPARE(state.hide({1, 2, 4}), (QList<int>{1, 2, 4}));
        QVERIFY(state.active() && state.tookAway(2) && !state.tookAway(3));
        // The 7 does not join the hidden set either: the toggle below brings back 1 and 4 alone.
        QCOMPARE(state.hide({7}), QList<int>{}); // already hidden: nothing more is taken
        state.forget(2);                         // deleted meanwhile
        QCOMPARE(state.toggle({}), (QList<int>{1, 4}));
        QVERIFY(!state.active() && !state.tookAway(1));
        QCOMPARE(state.show(), QList<int>{});
        // Nothing shown: hiding takes nothing and the state does not begin.
        QCOMPARE(state.toggle({}), QList<int>{});
        QVERIFY(!state.active());
        QCOMPARE(state.toggle({3}), QList<int>{3});
        QVERIFY(state.active());
    }
};

QTEST_GUILESS_MAIN(TestNotePlaces)
#include "test_note_places.moc"
