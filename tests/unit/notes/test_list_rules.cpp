// SPDX-License-Identifier: GPL-3.0-or-later
// The list rules of a note's text without a window: Enter continuing or ending a list,
// the checklist toggle over selections and the tick of one item.
#include "notes/NoteListRules.h"

#include <QTest>

namespace {

// "|" marks the caret, "{" and "}" a selection (anchor first); the markers are taken out.
struct TMarked {
    QString text;
    // Both positions stay -1 unless a marker sets them, so the "before" text of a row needs either
    // a "|" or a full pair of braces.
    int anchor = -1;
    int caret = -1;
};

// A marker's index is taken after the earlier markers are gone, so it is already a position in the
// final text: "a{b}c" gives the text "abc", anchor 1 and caret 2. A note text in these tables
// therefore can't contain the three marker characters itself.
TMarked parse(QString s) {
    TMarked m;
    // The loop has no step of its own: after a removal the next character slides to index i, and
    // stepping on would skip a marker that directly follows another.
    for (int i = 0; i < s.size();) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('|')) {
            m.anchor = m.caret = i;
        } else if (c == QLatin1Char('{')) {
            m.anchor = i;
        } else if (c == QLatin1Char('}')) {
            m.caret = i;
        } else {
            ++i;
            continue;
        }
        s.remove(i, 1);
    }
    m.text = s;
    return m;
}

// Undoes parse, so one string comparison checks text, anchor and caret together, direction of the
// selection included.
QString show(const TTextEdit& e) {
    QString s = e.text;
    if (e.anchor == e.caret) {
        s.insert(e.caret, QLatin1Char('|'));
    } else {
        // Insert the later marker first so that the earlier index stays right.
        const bool forward = e.anchor < e.caret;
        // The brace follows the role, not the place: in "abcdef" with anchor 4 and caret 2, "{"
        // goes in at 4 and then "}" at 2, giving "ab}cd{ef".
        s.insert(std::max(e.anchor, e.caret), forward ? QLatin1Char('}') : QLatin1Char('{'));
        s.insert(std::min(e.anchor, e.caret), forward ? QLatin1Char('{') : QLatin1Char('}'));
    }
    return s;
}

} // namespace

// Each slot with a _data partner runs once per row of that partner's table. The rules are plain
// functions from a text and two positions to a TTextEdit, so no state passes from one row to the
// next.
class TestListRules : public QObject {
    Q_OBJECT
private slots:
    void enter_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // A plain line: a plain line break in the text's own line ends.
        QTest::newRow("plain") << "milk|"
                               << "milk\r\n|";
        // The break already in the text decides the new one. A text without any break, as in the
        // row above, gets CR LF.
        QTest::newRow("plain, LF text") << "a\nmilk|"
                                        << "a\nmilk\n|";
        QTest::newRow("plain, empty text") << "|"
                                           << "\r\n|";
        // Each mark continues at the end of an item.
        QTest::newRow("open box") << "[ ] milk|"
                                  << "[ ] milk\r\n[ ] |";
        // The new item takes over the kind of mark but not its tick.
        QTest::newRow("ticked box continues open") << "[x] milk|"
                                                   << "[x] milk\r\n[ ] |";
        QTest::newRow("upper-case tick") << "[X] milk|"
                                         << "[X] milk\r\n[ ] |";
        QTest::newRow("dash") << "- milk|"
                              << "- milk\r\n- |";
        QTest::newRow("star") << "* milk|"
                              << "* milk\r\n* |";
        QTest::newRow("bullet") << "\u2022 milk|"
                                << "\u2022 milk\r\n\u2022 |";
        QTest::newRow("number") << "1. milk|"
                                << "1. milk\r\n2. |";
        // The count goes on from the caret's own line, 10 to 11. Going on from the first line's 9
        // would give 10 again.
        QTest::newRow("two-digit number") << "9. a\r\n10. milk|"
                                          << "9. a\r\n10. milk\r\n11. |";
        // The break goes in before the CR LF that ends the line, so the item below keeps its line
        // and its mark.
        QTest::newRow("item in the middle of the text") << "[ ] a|\r\n[ ] b"
                                                        << "[ ] a\r\n[ ] |\r\n[ ] b";
        // Not marks: no space after, not in the first column, other signs.
        QTest::newRow("box without space") << "[ ]milk|"
                                           << "[ ]milk\r\n|";
        QTest::newRow("indented dash") << " - milk|"
                                       << " - milk\r\n|";
        QTest::newRow("number without space") << "1.milk|"
                                              << "1.milk\r\n|";
        // Sixteen digits are too many for a number mark, so the line breaks as plain text instead
        // of being counted up.
        QTest::newRow("number too long") << "1234567890123456. a|"
                                         << "1234567890123456. a\r\n|";
        QTest::newRow("other box") << "[y] milk|"
                                   << "[y] milk\r\n|";
        // An item with nothing but its mark ends the list: the mark goes, no new line.
        QTest::newRow("empty box item") << "[ ] milk\r\n[ ] |"
                                        << "[ ] milk\r\n|";
        // Blanks after the mark do not make the item filled. They are removed along with it.
        QTest::newRow("empty item with blanks") << "- a\r\n-   |"
                                                << "- a\r\n|";
        // Only the mark goes. The line and its break stay, leaving a blank line before "after".
        QTest::newRow("empty number item") << "1. a\r\n2. |\r\nafter"
                                           << "1. a\r\n|\r\nafter";
        // Taking the mark out alone would put the CR next to the LF, and the two would read as one
        // break, losing the emptied line. An LF added after the CR keeps them two breaks, with the
        // caret on the line between.
        QTest::newRow("empty item between a lone CR and a lone LF") << "a\r[ ] |\nb"
                                                                    << "a\r\n|\nb";
        // In the middle of an item the rest of the line becomes the next item.
        QTest::newRow("middle of item") << "[x] milk| eggs"
                                        << "[x] milk\r\n[ ] | eggs";
        // The caret lands behind the new mark and in front of the text that moved down.
        QTest::newRow("middle of numbered item") << "3. ab|cd"
                                                 << "3. ab\r\n4. |cd";
        // At or before the mark: a plain break that keeps the item as it is.
        QTest::newRow("before the mark") << "|[ ] milk"
                                         << "\r\n|[ ] milk";
        // The caret at 1 lies inside the four characters of the mark, so what follows is not the
        // item's text and no new mark is added.
        QTest::newRow("inside the mark") << "[|x] milk"
                                         << "[\r\n|x] milk";
        QTest::newRow("middle of plain line") << "ab|cd"
                                              << "ab\r\n|cd";
        // A selection is replaced by the break.
        QTest::newRow("selection replaced") << "[ ] mi{lk}"
                                            << "[ ] mi\r\n[ ] |";
        QTest::newRow("backward selection") << "- a}bc{d"
                                            << "- a\r\n- |d";
        // Removing the selection joins the two lines to "- ad", so the mark of the first line is
        // the one that continues.
        QTest::newRow("selection over lines") << "- a{b\r\nc}d"
                                              << "- a\r\n- |d";
        // Between CR and LF counts as before the pair.
        QTest::newRow("inside CR LF") << "- a\r|\nx"
                                      << "- a\r\n- |\r\nx";
    }

    void enter() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const TMarked m = parse(before);
        const TTextEdit e = ListEnter(m.text, m.anchor, m.caret);
        QCOMPARE(show(e), after);
        // Enter reports a change in each row, also where it only takes a mark away.
        QVERIFY(e.changed);
    }

    void toggleChecklist_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("changed");
        // The caret moves with its text: 5 before, 9 after the four characters of the mark.
        QTest::newRow("caret line becomes an item") << "a\r\nmi|lk\r\nb"
                                                    << "a\r\n[ ] mi|lk\r\nb" << true;
        // A lone caret at the line start goes behind the new mark, ready for typing. A selection
        // edge there stays in front of it, as "selection over lines" shows, so that the selection
        // covers the marks.
        QTest::newRow("caret at line start") << "|milk"
                                             << "[ ] |milk" << true;
        QTest::newRow("item back to a line") << "[x] mi|lk"
                                             << "mi|lk" << true;
        // A position inside the removed mark has no text to follow and falls back to the line
        // start.
        QTest::newRow("caret in the mark") << "[ |] milk"
                                           << "|milk" << true;
        // As for Enter, an LF is added so that the lone CR and the lone LF do not merge into one
        // break.
        QTest::newRow("emptied item between a lone CR and a lone LF") << "a\r[ ] |\nb"
                                                                      << "a\r\n|\nb" << true;
        // On its own an empty line does become an item; blank lines inside a selection that also
        // has text are skipped.
        QTest::newRow("empty line starts a checklist") << "a\r\n|"
                                                       << "a\r\n[ ] |" << true;
        QTest::newRow("selection over lines") << "{one\r\ntwo\r\nthr}ee"
                                              << "{[ ] one\r\n[ ] two\r\n[ ] thr}ee" << true;
        QTest::newRow("and back") << "{[ ] one\r\n[ ] two\r\n[ ] thr}ee"
                                  << "{one\r\ntwo\r\nthr}ee" << true;
        QTest::newRow("blank lines stay blank") << "{one\r\n\r\ntwo}"
                                                << "{[ ] one\r\n\r\n[ ] two}" << true;
        // One line without a box is enough to make the toggle add boxes. An item that has one
        // already keeps it, tick included.
        QTest::newRow("mixed lines all become items") << "{[x] one\r\ntwo}"
                                                      << "{[x] one\r\n[ ] two}" << true;
        // With a box on each line the boxes go. The anchor drops from 5 to 1, past one mark, and
        // the caret from 15 to 7, past two.
        QTest::newRow("all items back to lines") << "[x] o{ne\r\n[ ] tw}o"
                                                 << "o{ne\r\ntw}o" << true;
        QTest::newRow("other marks become boxes") << "{- one\r\n2. two}"
                                                  << "{[ ] one\r\n[ ] two}" << true;
        // The line that the selection merely touches at its start does not count as selected.
        QTest::newRow("selection ending at a line start") << "{one\r\n}two"
                                                          << "{[ ] one\r\n}two" << true;
        QTest::newRow("backward selection") << "}one\r\ntwo{"
                                            << "}[ ] one\r\n[ ] two{" << true;
        QTest::newRow("LF line ends") << "{a\nb}"
                                      << "{[ ] a\n[ ] b}" << true;
        // No selected line has text, and the line of "x" is only touched at its start, so nothing
        // is edited and changed is false.
        QTest::newRow("only blank lines") << "{\r\n\r\n}x"
                                          << "{\r\n\r\n}x" << false;
    }

    void toggleChecklist() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, changed);
        const TMarked m = parse(before);
        const TTextEdit e = ToggleChecklist(m.text, m.anchor, m.caret);
        QCOMPARE(show(e), after);
        QCOMPARE(e.changed, changed);
    }

    void toggleCheckMark_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mark");
        QTest::addColumn<QString>("after");
        QTest::newRow("tick") << "[ ] milk" << 0 << "[x] milk";
        QTest::newRow("clear") << "[x] milk" << 0 << "[ ] milk";
        QTest::newRow("clear upper-case") << "[X] milk" << 0 << "[ ] milk";
        // The mark is given as an offset into the whole text: "a\r\n" takes 0 to 2, so the second
        // line starts at 3.
        QTest::newRow("second line") << "a\r\n[ ] b" << 3 << "a\r\n[x] b";
        QTest::newRow("not a line start") << "a [ ] b" << 2 << "a [ ] b";
        QTest::newRow("no mark") << "milk" << 0 << "milk";
        // An offset past the end, like the negative one below, must give the text back unchanged.
        QTest::newRow("outside") << "[ ] a" << 9 << "[ ] a";
        QTest::newRow("before the text") << "[ ] a" << -1 << "[ ] a";
    }

    void toggleCheckMark() {
        QFETCH(QString, text);
        QFETCH(int, mark);
        QFETCH(QString, after);
        // The anchor lies after the caret on purpose: a tick swaps one character for another, so
        // both positions must come back as given, without being sorted.
        const TTextEdit e = ToggleCheckMark(text, mark, 1, 0);
        QCOMPARE(e.text, after);
        QCOMPARE(e.changed, after != text);
        QCOMPARE(e.anchor, 1);
        QCOMPARE(e.caret, 0);
    }

    // The length includes the space after the sign, so "12. a" gives 4. Zero means that the line
    // has no mark, which is also the answer for a dash without its space.
    void marks_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("length");
        QTest::newRow("box") << "[ ] a" << 4;
        QTest::newRow("bare box") << "[ ] " << 4;
        QTest::newRow("dash") << "- a" << 2;
        QTest::newRow("number") << "12. a" << 4;
        QTest::newRow("dash alone") << "-" << 0;
        QTest::newRow("plain") << "milk" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void marks() {
        QFETCH(QString, line);
        QFETCH(int, length);
        QCOMPARE(ListMarkLength(line), length);
    }
};

QTEST_APPLESS_MAIN(TestListRules)
#include "test_list_rules.moc"
