// SPDX-License-Identifier: GPL-3.0-or-later
// Writing on a note: entering and leaving, the undo steps, the input method, what a locked
// note refuses, the menu items and what assistive technology is told.
#include "NoteXml.h"
#include "SkinPackage.h"
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "notes/NoteCollection.h"
#include "notes/NoteFormUnit.h"
#include "notes/NotePropertiesFormUnit.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>

namespace {

// Line end of a note's text as it is held in memory: two characters, so a caret or selection
// position in a note with several lines counts each line end as 2.
const QString CrLf = QStringLiteral("\r\n");

// The parameter is a copy, which replace() changes in place. Pass text with bare "\n" only:
// "a\r\nb" would come out as "a\r\r\nb", because the CR already there is not looked for.
QString stored(QString text) {
    return text.replace(QLatin1Char('\n'), CrLf);
}

// A text as a Note element holds it, its CR kept.
QString xmlText(const QString& text) {
    // Escaping must come first. In the other order the "&" of "&#13;" would itself be escaped and
    // the note would hold those five characters as text. The reference is needed because an XML
    // parser turns a literal CR LF into a single LF, so "a\r\nb" is written as "a&#13;" followed
    // by the LF and "b".
    return text.toHtmlEscaped().replace(QLatin1Char('\r'), QLatin1String("&#13;"));
}

// Types each character as a key with its text (QTest has no QWindow form of keyClicks).
void typeKeys(TNoteForm* n, const QString& text) {
    for (const QChar c : text) {
        // Qt numbers letter keys by their capital, so "m" goes out as Qt::Key_M while the event's
        // text keeps the small letter. Other characters use their own code, which matches Qt's key
        // codes for ASCII signs such as "[" or "-". A line break has no place here; scripts use
        // "k:Return" for it.
        const int key = c.isLetter()            ? c.toUpper().unicode()
                        : c == QLatin1Char(' ') ? int(Qt::Key_Space)
                                                : c.unicode();
        // The event goes straight to the note and is handled before sendEvent returns, so a check
        // may follow at once. No key release is sent.
        QKeyEvent press(QEvent::KeyPress, key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(n, &press);
    }
}

// Composing is a preedit with an empty commit, and accepting it is an empty preedit with a commit.
// The default cursor of -1 leaves the cursor attribute out; with 0 or more the attribute gets
// length 1, which asks for a visible cursor at that place in the preedit.
void sendInputMethod(TNoteForm* n, const QString& preedit, const QString& commit, int cursor = -1) {
    QList<QInputMethodEvent::Attribute> attributes;
    if (cursor >= 0)
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor, 1, QVariant());
    QInputMethodEvent e(preedit, attributes);
    if (!commit.isEmpty())
        e.setCommitString(commit);
    QCoreApplication::sendEvent(n, &e);
}

} // namespace

// A test loads a note with load(), calls BeginWriting() and then drives it by key events, by a
// script through run() or by Writing() directly. The checks read Text, the caret and the drawn
// picture. Functions ending in _data fill the table whose rows QtTest feeds one by one to the test
// of the same name.
class TestNoteWriting : public QObject {
    Q_OBJECT

    std::unique_ptr<NoteWorld> world;

    // Puts one note into an XML fixture and lets the collection load it as it would load saved
    // notes. It returns the last item because a test may load a second note beside the first, as
    // the repaint test does. Callers whose text has line ends pass it through xmlText() first.
    TNoteForm* load(const QString& text, bool locked = false, bool clickThrough = false, int angle = 0) {
        const TXmlElement notes = parseFixture(notesXml({NoteXml()
                                                             .set("skin", "Sample")
                                                             .set("scale", 60000)
                                                             .set("angle", angle)
                                                             .at({100, 100})
                                                             .set("face", "DejaVu Sans")
                                                             .set("size", 20)
                                                             .set("locked", locked)
                                                             .set("clickthrough", clickThrough)
                                                             .text(text)}));
        NoteCollection->LoadFromXml(&notes);
        // QVERIFY cannot be used here: it leaves the function with a bare return, and this one has
        // to return a pointer. Without the stop, last() on an empty list would be undefined.
        if (NoteCollection->Items.isEmpty())
            qFatal("the fixture note did not load");
        return NoteCollection->Items.last();
    }

    // Runs a script of steps separated by "|" on a note being written in: "t:abc" types
    // key by key, "k:<key>" presses a key (QKeySequence notation), "sel:a,b" selects,
    // "paste:..." pastes a clipboard text, "tick:N" ticks the mark at N, "u" / "r" undo and
    // redo, "=..." checks the text ("\n" standing for the stored line end).
    void run(TNoteForm* n, const QString& script) {
        // Since "|" separates the steps, it cannot be part of a typed or expected text. An empty
        // step, as in "a||b", matches none of the forms and ends in the failure at the bottom. A
        // failed check leaves run() alone, and the calling test goes on with its own checks.
        for (const QString& step : script.split(QLatin1Char('|'))) {
            // Takes all that follows the first colon, so a typed or pasted text may hold more
            // colons. Steps without a colon get an empty argument and do not use it.
            const QString arg = step.section(QLatin1Char(':'), 1);
            if (step.startsWith(QLatin1String("t:"))) {
                typeKeys(n, arg);
            } else if (step.startsWith(QLatin1String("k:"))) {
                // Only the first chord of the sequence is pressed: "Ctrl+Shift+L" becomes the key
                // L with both modifiers.
                const QKeyCombination key = QKeySequence(arg)[0];
                QTest::keyClick(n, key.key(), key.keyboardModifiers());
            } else if (step.startsWith(QLatin1String("sel:"))) {
                // The first number is the anchor and the second the caret, both counted in the
                // stored text. "sel:0,4" on "abc def" selects "abc " and leaves the caret at 4.
                n->Writing().setSelection(arg.section(QLatin1Char(','), 0, 0).toInt(),
                                          arg.section(QLatin1Char(','), 1, 1).toInt());
            } else if (step.startsWith(QLatin1String("paste:"))) {
                // Goes by way of the application's clipboard and Ctrl+V, so that the note's own
                // paste code runs. The text keeps its bare "\n" here, while the check that follows
                // expects CR LF in the note.
                QGuiApplication::clipboard()->setText(arg);
                QTest::keyClick(n, Qt::Key_V, Qt::ControlModifier);
            } else if (step.startsWith(QLatin1String("tick:"))) {
                QVERIFY(n->Writing().tick(arg.toInt()));
            } else if (step == QLatin1String("u")) {
                QTest::keyClick(n, Qt::Key_Z, Qt::ControlModifier);
            } else if (step == QLatin1String("r")) {
                QTest::keyClick(n, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            } else if (step.startsWith(QLatin1Char('='))) {
                QCOMPARE(n->Text, stored(step.mid(1)));
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
    }

private slots:
    // QtTest calls this before each row, so undo history and notes from one row cannot reach the
    // next. The skin must be called "Sample", the name load() writes into its fixture. A failed
    // QVERIFY in the lambda leaves the lambda, not init().
    void init() {
        world = std::make_unique<NoteWorld>([] {
            QVERIFY(SkinPackage("Sample", 476, 496)
                        .area(QRect(58, 76, 360, 340))
                        .write(SkinsFolder + "s.TKSkin"));
        });
    }
    // Runs after a failed test too. The dialog hook goes first, because its handler may refer to
    // variables of the test that has just ended.
    void cleanup() {
        Dialogs::setDialogHook({});
        world.reset();
    }

    void undoSteps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("script");
        // Traced: typing gives the steps "call " and "Anna". The first undo leaves "call ", the
        // second nothing, and two redos bring both back. The space belongs to the word before it.
        QTest::newRow("one word, with its space, is one step")
            << ""
            << "t:call Anna|=call Anna|u|=call |u|=|r|=call |r|=call Anna";
        QTest::newRow("Ctrl+Y redoes") << ""
                                       << "t:milk|u|=|k:Ctrl+Y|=milk";
        // The caret starts at the end, so "x" gives "abx" and, after Home, "y" gives "yabx". Were
        // the two joined into one step in spite of the move, the first undo would take both.
        QTest::newRow("typing after a move is a step of its own") << "ab"
                                                                  << "t:x|k:Home|t:y|=yabx|u|=abx|u|=ab";
        QTest::newRow("a paste is one step, its line ends stored")
            << "Milk"
            << "paste:and eggs\nbread|=Milkand eggs\nbread|u|=Milk";
        QTest::newRow("a cut is one step") << "abc def"
                                           << "sel:0,4|k:Ctrl+X|=def|u|=abc def";
        QTest::newRow("Backspaces in a row are one deletion")
            << "abc def"
            << "k:Backspace|k:Backspace|k:Backspace|=abc |u|=abc def";
        QTest::newRow("deleting a selection") << "abc def"
                                              << "sel:1,6|k:Delete|=af|u|=abc def";
        // The first letter replaces the selection and the next two join the same step, so a single
        // undo has to bring back "abc" and remove "xyz" together.
        QTest::newRow("typing over a selection, then undo") << "abc def"
                                                            << "sel:0,3|t:xyz|=xyz def|u|=abc def";
        QTest::newRow("a tick") << "[ ] milk"
                                << "tick:0|=[x] milk|u|=[ ] milk|r|=[x] milk";
        // Enter adds the line end and the new "- " as one step, and the "b" is a step after it.
        // The first undo therefore leaves the empty item, and the second takes the whole new line.
        QTest::newRow("Enter continues a list") << "- a"
                                                << "k:Return|=- a\n- |t:b|=- a\n- b|u|=- a\n- |u|=- a";
        QTest::newRow("Ctrl+Shift+L makes a checklist item") << "milk"
                                                             << "k:Ctrl+Shift+L|=[ ] milk|u|=milk";
        QTest::newRow("plus, minus and 0 are text") << ""
                                                    << "k:+|k:-|k:0|=+-0";
        // Four Hebrew letters with the caret after the last one, which is the left end on screen.
        // Right steps back to position 3, where "x" goes in. Left then steps forward over the last
        // letter, so "y" lands at the end.
        QTest::newRow("right to left: Right goes back, Left forward")
            << QStringLiteral(u"\u05e9\u05dc\u05d5\u05dd")
            << QStringLiteral(u"k:Right|t:x|k:Left|t:y|=\u05e9\u05dc\u05d5x\u05ddy");
    }
    void undoSteps() {
        QFETCH(QString, text);
        QFETCH(QString, script);
        TNoteForm* n = load(xmlText(stored(text)));
        const double scale = n->Scale;
        QVERIFY(n->BeginWriting());
        run(n, script);
        // Keys that a script types or presses have commands on a note at rest: minus shrinks it
        // and Left moves it. Scale and position must be the same after the script, or a key has
        // reached its command during writing.
        QCOMPARE(n->Scale, scale);
        QCOMPARE(n->position(), QPoint(100, 100));
    }

    void historyOutlivesWritingAndCoversTheProperties() {
        TNoteForm* n = load("Milk");
        QVERIFY(n->BeginWriting());
        typeKeys(n, QStringLiteral("shake"));
        QTest::keyClick(n, Qt::Key_Escape);
        QVERIFY(!n->IsWriting());
        // The properties dialog ends writing and its change is one step.
        QVERIFY(n->BeginWriting());
        // The hook has to be in place before ShowProperties() is called, since that call does not
        // return until the dialog has closed.
        driveDialogs([](QDialog& dialog) {
            if (auto* p = qobject_cast<TNotePropertiesForm*>(&dialog)) {
                p->mText->setPlainText(QStringLiteral("Tea"));
                p->tbTransp->setValue(100);
                p->accept();
            }
        });
        QVERIFY(n->ShowProperties());
        QVERIFY(!n->IsWriting());
        QCOMPARE(n->Text, QStringLiteral("Tea"));
        QCOMPARE(int(n->Transp), 100);
        // Undo on a note at rest.
        QTest::keyClick(n, Qt::Key_Z, Qt::ControlModifier);
        // Text and transparency come back with one Ctrl+Z because the dialog's changes were stored
        // as one step. The word typed before the dialog is the step below it, so the next undo
        // gives "Milk".
        QCOMPARE(n->Text, QStringLiteral("Milkshake"));
        QCOMPARE(int(n->Transp), 255);
        QTest::keyClick(n, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(n->Text, QStringLiteral("Milk"));
        QTest::keyClick(n, Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(n, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(n->Text, QStringLiteral("Tea"));
        QCOMPARE(int(n->Transp), 100);
    }

    void aStepTheTextNoLongerFitsIsDropped() {
        // Something that keeps no history changed the text: undo must not garble it.
        TNoteForm* n = load("abc");
        QVERIFY(n->BeginWriting());
        typeKeys(n, QStringLiteral("def"));
        // Assigning Text directly adds no step. The step on the history still speaks of "def" at
        // positions 3 to 5, and "xy" ends at 2, so undo has to leave the text as it is.
        n->Text = QStringLiteral("xy");
        QTest::keyClick(n, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(n->Text, QStringLiteral("xy"));
    }

    void inputMethodPreeditAndCommit() {
        TNoteForm* n = load("ab");
        QVERIFY(n->BeginWriting());
        QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImCursorRectangle | Qt::ImSurroundingText);
        QCoreApplication::sendEvent(n, &query);
        QVERIFY(query.value(Qt::ImEnabled).toBool());
        QCOMPARE(query.value(Qt::ImSurroundingText).toString(), QStringLiteral("ab"));
        // Copied out now, because the same query object is sent again below and its values are
        // then overwritten.
        const QRectF atEnd = query.value(Qt::ImCursorRectangle).toRectF();
        QVERIFY(!atEnd.isEmpty());
        QVERIFY(QRectF(QPointF(0, 0), QSizeF(n->size())).contains(atEnd.center()));

        // Composing shows at the caret but is no part of the text.
        sendInputMethod(n, QStringLiteral(u"\u306b\u307b"), QString(), 2);
        QCOMPARE(n->Text, QStringLiteral("ab"));
        QCOMPARE(n->Writing().preedit().text, QStringLiteral(u"\u306b\u307b"));
        QCOMPARE(n->Writing().preedit().position, 2);
        QCoreApplication::sendEvent(n, &query);
        QVERIFY(query.value(Qt::ImCursorRectangle).toRectF().x() > atEnd.x());

        // The commit ends the composition: the preedit position returns to -1 and the caret stands
        // at 2 + 2 = 4. The two characters arrived together, so one undo removes both.
        sendInputMethod(n, QString(), QStringLiteral(u"\u65e5\u672c"));
        QCOMPARE(n->Text, QStringLiteral(u"ab\u65e5\u672c"));
        QCOMPARE(n->Writing().preedit().position, -1);
        QCOMPARE(n->Writing().caret(), 4);
        QTest::keyClick(n, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(n->Text, QStringLiteral("ab"));

        // After writing the input method is off for the note.
        QTest::keyClick(n, Qt::Key_Escape);
        sendInputMethod(n, QString(), QStringLiteral("x"));
        QCOMPARE(n->Text, QStringLiteral("ab"));
        QCoreApplication::sendEvent(n, &query);
        QVERIFY(!query.value(Qt::ImEnabled).toBool());
    }

    void aLockedOrClickThroughNoteNeverWrites_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("clickThrough");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("typed");
        QTest::newRow("locked, Enter") << true << false << int(Qt::Key_Return) << "";
        QTest::newRow("locked, F2") << true << false << int(Qt::Key_F2) << "";
        QTest::newRow("locked, a letter") << true << false << int(Qt::Key_M) << "m";
        QTest::newRow("click-through, Enter") << false << true << int(Qt::Key_Return) << "";
        QTest::newRow("click-through, a letter") << false << true << int(Qt::Key_M) << "m";
    }
    // The key press tests the keyboard route and BeginWriting() the direct one; both must refuse.
    // TntPopupMenu1Popup() comes before the menu check because it brings the items up to date with
    // the note. Item 347 is "Edit Text".
    void aLockedOrClickThroughNoteNeverWrites() {
        QFETCH(bool, locked);
        QFETCH(bool, clickThrough);
        QFETCH(int, key);
        QFETCH(QString, typed);
        TNoteForm* n = load("Shop", locked, clickThrough);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(n, &press);
        QVERIFY(!n->IsWriting());
        QVERIFY(!n->BeginWriting());
        QCOMPARE(n->Text, QStringLiteral("Shop"));
        n->TntPopupMenu1Popup();
        QVERIFY(!TaggedAction(n->PopupMenu(), 347)->isEnabled());
    }

    void keysThatEnterWriting_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::newRow("Enter") << int(Qt::Key_Return) << "\r"
                               << "Shop";
        QTest::newRow("F2") << int(Qt::Key_F2) << ""
                            << "Shop";
        QTest::newRow("a letter is written at the end") << int(Qt::Key_M) << "m"
                                                        << "Shopm";
        QTest::newRow("a letter with an accent")
            << int(Qt::Key_Eacute) << QString(QChar(0xe9)) << "Shop\u00e9";
    }
    // Enter and F2 open writing and leave the text alone, even though Enter carries "\r" as its
    // text. A letter opens writing and is also inserted: "Shop" and "m" give "Shopm" with the
    // caret at 5.
    void keysThatEnterWriting() {
        QFETCH(int, key);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        TNoteForm* n = load("Shop");
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(n, &press);
        QVERIFY(n->IsWriting());
        QCOMPARE(n->Text, text);
        QCOMPARE(n->Writing().caret(), int(text.size()));
        // Escape ends writing; the keys with a command of their own have it again.
        QTest::keyClick(n, Qt::Key_Escape);
        QVERIFY(!n->IsWriting());
        QCOMPARE(n->Text, text);
        QTest::keyClick(n, Qt::Key_Left);
        QCOMPARE(n->position(), QPoint(95, 100));
        const double scale = n->Scale;
        QTest::keyClick(n, Qt::Key_Minus);
        QVERIFY(n->Scale < scale);
    }

    void menuItemsEditTextAndChecklist() {
        TNoteForm* n = load("milk");
        QMenu* menu = n->PopupMenu();
        n->TntPopupMenu1Popup();
        const QList<QAction*> actions = menu->actions();
        const qsizetype props = actions.indexOf(TaggedAction(menu, 402));
        QVERIFY(props >= 0);
        QCOMPARE(actions.value(props + 1), TaggedAction(menu, 347));
        QCOMPARE(TaggedAction(menu, 347)->text(), QStringLiteral("Edit Text"));
        QCOMPARE(TaggedAction(menu, 348)->text(), QStringLiteral("Checklist"));
        // At rest the checklist item turns every line.
        n->Text = stored("milk\neggs");
        // Text was set while the note was at rest, with no caret or selection to name a line, so
        // the command marks both lines.
        TaggedAction(menu, 348)->trigger();
        QCOMPARE(n->Text, stored("[ ] milk\n[ ] eggs"));
        TaggedAction(menu, 347)->trigger();
        // Polls while events are processed, so writing may begin a little after trigger() has
        // returned.
        QTRY_VERIFY(n->IsWriting());
        QCOMPARE(n->Writing().caret(), int(n->Text.size()));
    }

    void accessibleText() {
        TNoteForm* n = load(xmlText(stored("call Anna\nat 3")));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(n);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("call Anna"));
        QCOMPARE(a->text(QAccessible::Value), QStringLiteral("call Anna\nat 3"));
        QVERIFY(a->textInterface());
        // 9 characters, one line end and 4 characters make 14, although the stored text is 15
        // long. The interface has to convert between the two counts in both directions.
        QCOMPARE(a->textInterface()->characterCount(), 14);
        QVERIFY(!a->editableTextInterface());
        QVERIFY(a->state().readOnly);

        QVERIFY(n->BeginWriting());
        QVERIFY(a->state().editable);
        // Asked for again, because the same interface object gave null while the note was at rest.
        QAccessibleEditableTextInterface* edit = a->editableTextInterface();
        QVERIFY(edit);
        QCOMPARE(a->textInterface()->cursorPosition(), 14);
        // Positions as reported count a line end as one character.
        a->textInterface()->setSelection(0, 10, 12);
        QCOMPARE(n->Writing().selectedText(), QStringLiteral("at"));
        int start = 0, end = 0;
        a->textInterface()->selection(0, &start, &end);
        QCOMPARE(start, 10);
        QCOMPARE(end, 12);
        // Reported position 10 is the "a" of "at", which is position 11 in the stored text. The
        // Ctrl+Z below shows that an edit made through this interface goes into the undo history
        // like a typed one.
        edit->insertText(10, QStringLiteral("today "));
        QCOMPARE(n->Text, stored("call Anna\ntoday at 3"));
        QCOMPARE(a->text(QAccessible::Value), QStringLiteral("call Anna\ntoday at 3"));
        QVERIFY(!a->textInterface()->characterRect(0).isEmpty());
        QTest::keyClick(n, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(n->Text, stored("call Anna\nat 3"));
    }

    void aKeystrokeRepaintsOnlyWhatChangedAndLooksTheSame_data() {
        QTest::addColumn<int>("angle");
        QTest::addColumn<QString>("keys");
        QTest::newRow("upright, typing") << 0 << "t:milk and eggs";
        QTest::newRow("upright, typing and deleting") << 0 << "t:milk and|k:Backspace|k:Backspace|t:x";
        QTest::newRow("turned, typing and deleting") << 3000 << "t:milk and|k:Backspace|k:Backspace|t:x";
        QTest::newRow("turned, typing") << 3000 << "t:milk";
        QTest::newRow("turned the other way, a new line and a selection")
            << 20000 << "t:ab|k:Return|t:cd|k:Shift+Up";
        QTest::newRow("a tick above the caret") << 4500 << "t:x|tick:0";
    }
    // One note is changed key by key and so drawn in pieces; another is loaded with the final text
    // and drawn whole. A part that a keystroke failed to repaint, or painted in the wrong place,
    // shows as a differing pixel.
    void aKeystrokeRepaintsOnlyWhatChangedAndLooksTheSame() {
        QFETCH(int, angle);
        QFETCH(QString, keys);
        TNoteForm* n = load(xmlText(stored("[ ] one\ntwo")), false, false, angle);
        QVERIFY(n->BeginWriting());
        run(n, keys);
        // The same note drawn whole from the start, in the same state.
        TNoteForm* fresh = load(xmlText(n->Text), false, false, angle);
        QVERIFY(fresh->BeginWriting());
        // Caret and selection are part of the picture, so the second note must have the same ones,
        // and must be in writing too, before the two are compared.
        fresh->Writing().setSelection(n->Writing().anchor(), n->Writing().caret());
        const QImage drawn = n->Surface()->shownPicture();
        const QImage whole = fresh->Surface()->shownPicture();
        QCOMPARE(drawn.size(), whole.size());
        // Starts empty and grows to the box around the pixels that differ, so a failure message
        // tells where to look. The sizes are compared beforehand because the loop reads both
        // images at the same coordinates.
        QRect differs;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) != whole.pixel(x, y))
                    differs |= QRect(x, y, 1, 1);
        QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("differs in %1,%2 %3x%4")
                                                   .arg(differs.x())
                                                   .arg(differs.y())
                                                   .arg(differs.width())
                                                   .arg(differs.height())));
    }

    void endingKeepsTheTextAndShowsItFromTheTop() {
        QString longText;
        // The lines already end in CR LF, so the text goes through xmlText() without stored(). It
        // closes with a line end, which puts the typed "end" on a line of its own, the 41st.
        for (int i = 0; i < 40; ++i)
            longText += QStringLiteral("line %1\r\n").arg(i);
        TNoteForm* n = load(xmlText(longText));
        QVERIFY(n->BeginWriting());
        // The caret's line at the end is shown: the text scrolled.
        QVERIFY(n->Writing().scroll() > 0);
        typeKeys(n, QStringLiteral("end"));
        n->EndWriting();
        // Leaving writing resets the scroll to the top and keeps the text whole. With the scroll
        // gone, 41 lines do not fit, and the layout reports the text as cut off again.
        QCOMPARE(n->Writing().scroll(), 0.0);
        QCOMPARE(n->Text, longText + QStringLiteral("end"));
        QVERIFY(n->Writing().layout().elided());
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included below it.
QTEST_MAIN(TestNoteWriting)
#include "test_note_writing.moc"
