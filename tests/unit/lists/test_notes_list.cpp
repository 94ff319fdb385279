// SPDX-License-Identifier: GPL-3.0-or-later
// The notes list driven the way a user drives it: one row per note in collection order,
// previews on the row's colours, boxes that act on the note at once (click-through only
// after the question), adding, deleting, properties and the move beside the list.
#include "NoteXml.h"
#include "SkinPackage.h"
#include "TestSupport.h"

#include "common/BackupArchive.h"
#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "common/XmlUnit.h"
#include "lists/NoteFrameUnit.h"
#include "lists/NotesListFormUnit.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteFormUnit.h"
#include "notes/NotePropertiesFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Paper colours of the two skins that init writes, far enough apart that one sampled pixel tells a
// Tall preview from a Wide one.
const QColor Yellow(250, 230, 90);
const QColor Blue(40, 60, 220);

// The tests fill this by position, so the order of the fields matters: {"Hidden", "Wide", false}
// sets text, skin and visible. The five flags are all bool, so a flag put in between them would
// shift the values after it without a compile error.
struct NoteSpec {
    QString text;
    QString skin = QStringLiteral("Tall");
    bool visible = true;
    bool clickThrough = false;
    bool stayOnTop = true;
    bool grouped = false;
    bool locked = false;
};

// Turns a spec into the XML of one note, so the notes under test come in through the collection's
// own loading instead of being built by hand.
NoteXml noteXml(const NoteSpec& n) {
    return NoteXml()
        .set("skin", n.skin)
        .set("grouped", n.grouped)
        .set("visible", n.visible)
        .set("stayontop", n.stayOnTop)
        .set("locked", n.locked)
        .set("clickthrough", n.clickThrough)
        .text(n.text);
}

// Samples the pixmap the label holds, not the screen, so x and y count from the preview's own
// corner and nothing has to be painted first.
QColor pixel(const QLabel* image, int x, int y) {
    return image->pixmap().toImage().pixelColor(x, y);
}

// Goes through Frames(), which keeps the rows that a search has hidden. A test that cares about
// what is on view must use ShownFrames() instead.
QStringList rowTexts(const TNotesListForm& form) {
    QStringList out;
    for (const TNoteFrame* row : form.Frames())
        out << row->lLabel->text();
    return out;
}

// Answers the next real message box with `answer` and records where it stood.
void answerNextBox(QMessageBox::StandardButton answer, QPoint* at, QString* text) {
    // Call this before the click that opens the box: that click blocks in the box's own event
    // loop, and the timer fires inside it. The pointers are copied into the lambda, so what they
    // point to must live until the box is answered.
    QTimer::singleShot(0, [=] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                *at = box->pos();
                *text = box->text();
                // Place and text are read before this click, because the click ends the box.
                box->button(answer)->click();
                return;
            }
        // Arms a fresh zero timer, so the search repeats with each turn of the event loop until a
        // box is visible. A caller must therefore be sure that a box will open.
        answerNextBox(answer, at, text); // not open yet
    });
}

} // namespace

// Drives a real list form over a real note collection. Each test loads notes from XML through
// open(), acts on the form's widgets, then checks both the row and the note behind it, since a row
// could look right while its note was left unchanged. Boxes and dialogs block their caller, so the
// answer or the hook that deals with one has to be in place before the click that opens it. init
// and cleanup run around each test and each data row.
class TestNotesList : public QObject {
    Q_OBJECT

    std::unique_ptr<NoteWorld> world;
    // Declared after world, so that it is also destroyed before it: the rows refer to notes that
    // live in the world.
    std::unique_ptr<TNotesListForm> form;

    // Loads the notes into the collection and opens the list on them.
    void open(const QList<NoteSpec>& notes) {
        QList<NoteXml> xml;
        for (const NoteSpec& n : notes)
            xml << noteXml(n);
        const TXmlElement parsed = parseFixture(notesXml(xml));
        // The form is built after the notes are in the collection, because its rows come from what
        // the collection holds at that moment.
        NoteCollection->LoadFromXml(&parsed);
        // A failed check in a helper returns from the helper alone; the test that called open()
        // runs on, with form still null if the failure is here.
        QCOMPARE(NoteCollection->Items.size(), notes.size());
        form = std::make_unique<TNotesListForm>();
        // The global is set by hand, as the constructor is called directly here. Destroying the
        // form sets it back to null, which cleanup checks.
        NotesListForm = form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    // Three notes that differ in what the tests look at: "First" has the defaults, "Hidden" is not
    // visible and has the wide skin, and "Through" is click-through, grouped and locked but not on
    // top.
    void openThree() {
        open({{"First"}, {"Hidden", "Wide", false}, {"Through", "Tall", true, true, false, true, true}});
    }
    // Looks the row up anew at each call, so after a deletion the same index can mean another row.
    TNoteFrame* row(int i) { return form->Frames().at(i); }

private slots:
    void init() {
        // The skins are written in a callback handed to NoteWorld, and SkinsFolder is read when
        // that callback runs, not when the lambda is made.
        world = std::make_unique<NoteWorld>([] {
            QVERIFY(SkinPackage("Tall", 200, 300).paper(Yellow).write(SkinsFolder + "tall.TKSkin"));
            QVERIFY(SkinPackage("Wide", 400, 100).paper(Blue).write(SkinsFolder + "wide.TKSkin"));
        });
    }
    // Hook and queued answers are dropped first, so that nothing left by one test answers a dialog
    // of the next. The form goes before the world, because its rows point at the world's notes.
    void cleanup() {
        Dialogs::setDialogHook({});
        Dialogs::clearQueuedAnswers();
        form.reset();
        QCOMPARE(NotesListForm, nullptr);
        world.reset();
    }

    void windowAndRows() {
        // Reading a click-through note into its row asks nothing.
        Dialogs::queueAnswer(QMessageBox::No);
        openThree();
        // A question would have used the queued No and left its text here, so an empty list proves
        // that none was asked.
        QVERIFY(Dialogs::answeredTexts().isEmpty());
        // The unused No is removed, or it would answer the next question in its place.
        Dialogs::clearQueuedAnswers();

        QCOMPARE(form->windowTitle(), QStringLiteral("Tackly - Notes List"));
        const Qt::WindowFlags flags = form->windowFlags();
        // CustomizeWindowHint switches off Qt's default set of title bar hints, which is how a
        // window can have a title and yet no close button.
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint) && !flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(form->windowType(), Qt::Window); // its own taskbar entry
        QVERIFY(!form->parentWidget());
        // The numbers fit together: the list ends at 86 + 445 = 531 and leaves a margin of 11 to
        // 542; the buttons end at 350 + 25 = 375 and leave 11 to 386.
        QCOMPARE(form->size(), QSize(542, 386)); // the design and the search field
        // The rows and the buttons sit lower by the search field's height.
        QCOMPARE(form->eSearch->geometry(), QRect(86, 11, 445, 22));
        // The list starts where the search field ends, 11 + 22 = 33, and ends at 33 + 292 = 325,
        // which is 25 above the buttons.
        QCOMPARE(form->NotesList->geometry(), QRect(86, 33, 445, 292));
        QCOMPARE(form->Button2->geometry(), QRect(11, 350, 83, 25));
        QCOMPARE(form->bDelete->geometry(), QRect(100, 350, 83, 25));
        QCOMPARE(form->bProps->geometry(), QRect(189, 350, 83, 25));
        QCOMPARE(form->Button1->geometry(), QRect(456, 350, 75, 25));
        QCOMPARE(form->Button2->text(), QStringLiteral("Add"));
        QCOMPARE(form->bDelete->text(), QStringLiteral("Delete"));
        QCOMPARE(form->bProps->text(), QStringLiteral("Properties"));
        QCOMPARE(form->Button1->text(), QStringLiteral("Close"));

        QCOMPARE(rowTexts(*form), (QStringList{"First", "Hidden", "Through"}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(row(i)->NoteWindow.data(), NoteCollection->Items.at(i));
        // Opening selects the first row, and with a row selected Delete and Properties can be
        // used.
        QCOMPARE(form->ActiveFrame, row(0));
        QVERIFY(row(0)->Selected() && !row(1)->Selected() && !row(2)->Selected());
        QVERIFY(form->bDelete->isEnabled() && form->bProps->isEnabled());

        // visible, stay on top, grouped, locked, click-through
        const auto boxes = [](TNoteFrame* r) {
            // Collects the five ticks into one list, so that a single comparison shows a box wired
            // to the wrong property.
            return QList<bool>{r->cbVisible->isChecked(), r->cbTop->isChecked(), r->cbGrouped->isChecked(),
                               r->cbLocked->isChecked(), r->cbClickThru->isChecked()};
        };
        QCOMPARE(boxes(row(0)), (QList<bool>{true, true, false, false, false}));
        QCOMPARE(boxes(row(1)), (QList<bool>{false, true, false, false, false}));
        QCOMPARE(boxes(row(2)), (QList<bool>{true, false, true, true, true}));

        // The row's design: preview at 1,1, text at 59,1, boxes on two lines below it.
        TNoteFrame* r = row(1);
        QCOMPARE(r->height(), 69);
        // The preview ends at 1 + 56 = 57, and text and boxes start 2 further right at 59. The
        // second line of boxes lies 18 below the first, 32 + 18 = 50.
        QCOMPARE(r->Image1->geometry(), QRect(1, 1, 56, 64));
        QCOMPARE(r->lLabel->pos(), QPoint(59, 1));
        QCOMPARE(r->lLabel->height(), 28);
        QCOMPARE(r->cbVisible->geometry(), QRect(59, 32, 16, 17));
        QCOMPARE(r->cbClickThru->geometry(), QRect(59, 50, 16, 17));
        QCOMPARE(r->lClickThru->x(), 81);
        QCOMPARE(r->lVisible->text(), QStringLiteral("Visible"));
        QCOMPARE(r->lTop->text(), QStringLiteral("Stay On Top"));
        QCOMPARE(r->lgrouped->text(), QStringLiteral("Grouped"));
        QCOMPARE(r->lLocked->text(), QStringLiteral("Locked"));
        QCOMPARE(r->lClickThru->text(), QStringLiteral("Click Through"));
        const auto right = [](QWidget* w) {
            // The first pixel past the widget, unlike QRect::right(), which is one less. The gaps
            // below are therefore plain differences.
            return w->x() + w->width();
        };
        // Label widths depend on the font, so the first line of boxes is checked as a chain: 2
        // from a box to its label, 6 from a label to the next box. "Locked" is the exception and
        // touches its box.
        QCOMPARE(r->lVisible->x(), right(r->cbVisible) + 2);
        QCOMPARE(r->cbTop->x(), right(r->lVisible) + 6);
        QCOMPARE(r->lTop->x(), right(r->cbTop) + 2);
        QCOMPARE(r->cbGrouped->x(), right(r->lTop) + 6);
        QCOMPARE(r->lgrouped->x(), right(r->cbGrouped) + 2);
        QCOMPARE(r->cbLocked->x(), right(r->lgrouped) + 6);
        QCOMPARE(r->lLocked->x(), right(r->cbLocked));
        for (int i = 1; i < 3; ++i)
            QCOMPARE(row(i)->y(), row(i - 1)->y() + 69);
    }

    void previewsFollowTheSelection() {
        openThree();
        // Asks the application for the palette instead of the row, because a row changes its own
        // palette when it is selected.
        const QPalette pal = QApplication::palette(row(0));
        const QColor base = pal.color(QPalette::Base);
        const QColor highlight = pal.color(QPalette::Highlight);
        // If the two colours were the same, the checks below could not tell a selected row from an
        // unselected one.
        QVERIFY(base != highlight);

        // Tall 200 x 300: drawn 42 x 64 at 7,0. Wide 400 x 100: drawn 56 x 14 at 0,25.
        QLabel* tall = row(0)->Image1;
        // The pixmap fills the whole label, paper and background together, so a change of
        // selection has to redraw the preview as well as recolour the row.
        QCOMPARE(tall->pixmap().size(), QSize(56, 64));
        // The paper covers x 7 to 48, as 7 + 42 = 49. So 3 and 52 fall on the background at either
        // side, while 28 and 10 fall on the paper.
        QCOMPARE(pixel(tall, 3, 32), highlight); // selected
        QCOMPARE(pixel(tall, 52, 32), highlight);
        QCOMPARE(pixel(tall, 28, 32), Yellow);
        QCOMPARE(pixel(tall, 10, 5), Yellow);
        QLabel* wide = row(1)->Image1;
        // The wide paper covers y 25 to 38, as 25 + 14 = 39. So 20 lies above it, 44 below it and
        // 32 on it.
        QCOMPARE(pixel(wide, 28, 20), base);
        QCOMPARE(pixel(wide, 28, 44), base);
        QCOMPARE(pixel(wide, 28, 32), Blue);
        QCOMPARE(pixel(wide, 1, 32), Blue);
        QCOMPARE(row(0)->palette().color(QPalette::Window), highlight);
        QCOMPARE(row(0)->lLabel->palette().color(QPalette::WindowText), pal.color(QPalette::HighlightedText));

        // A press on the label of the second row selects it; the first goes back.
        QTest::mouseClick(row(1)->lLabel, Qt::LeftButton);
        QCOMPARE(form->ActiveFrame, row(1));
        // The label is the same object as before, and reading its pixmap again shows that the
        // picture was replaced when the selection left the row.
        QCOMPARE(pixel(tall, 3, 32), base);
        QCOMPARE(pixel(wide, 28, 20), highlight);
        QCOMPARE(pixel(wide, 28, 32), Blue);
        QCOMPARE(row(0)->palette().color(QPalette::Window), base);
        QCOMPARE(row(0)->lLabel->palette().color(QPalette::WindowText), pal.color(QPalette::Text));
        // What the rows paint: their colours right of the text, the black separator below.
        for (int i : {0, 1}) {
            // grab() renders the row itself, so this checks what is really painted and not just
            // the palette that was set.
            const QImage shown = row(i)->grab().toImage();
            const QColor background = i == 1 ? highlight : base;
            QCOMPARE(shown.pixelColor(shown.width() - 3, 20), background);
            QCOMPARE(shown.pixelColor(shown.width() - 3, 40), background);
            QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() - 1), QColor(Qt::black));
            // Point 2,2 of the row is 1,1 of the preview, which lies outside both papers: left of
            // 7 in the tall one and above 25 in the wide one.
            QCOMPARE(shown.pixelColor(2, 2), background); // the preview's border
        }
        // A press on a box's label selects the row and leaves the box alone.
        QTest::mouseClick(row(2)->lVisible, Qt::LeftButton);
        QCOMPARE(form->ActiveFrame, row(2));
        QVERIFY(row(2)->cbVisible->isChecked());
        QVERIFY(NoteCollection->Items.at(2)->isVisible());
    }

    void textIsClipped() {
        const QString longLine = QString(400, QLatin1Char('W'));
        open({{"one\r\ntwo\r\nthree\r\n" + longLine}});
        QLabel* label = row(0)->lLabel;
        // The CR LF pairs of the fixture reach the label as single line feeds, and the long line
        // is still there in full. The clipping comes from the label's fixed height and bounded
        // width, not from shortening the text.
        QCOMPARE(label->text(), "one\ntwo\nthree\n" + longLine);
        QCOMPARE(label->height(), 28);
        QVERIFY(label->width() < 460);
        QCOMPARE(form->size(),
                 QSize(542, 386)); // the design and the search field // the text does not widen anything
        // A maximum of 0 means there is nothing to scroll sideways to, so the long line did not
        // widen the rows.
        QCOMPARE(form->NotesList->horizontalScrollBar()->maximum(), 0);
    }

    void clickThroughAsks_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void clickThroughAsks() {
        QFETCH(bool, yes);
        openThree();
        TNoteForm* note = NoteCollection->Items.at(0);
        const QImage before = note->Surface()->shownPicture();
        // Queued before the click, because the question is asked while the click is being handled.
        Dialogs::queueAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        QTest::mouseClick(row(0)->cbClickThru, Qt::LeftButton);
        QCOMPARE(Dialogs::answeredTexts(), QStringList{getText(317)});
        QCOMPARE(row(0)->cbClickThru->isChecked(), yes);
        QCOMPARE(note->ClickThrough, yes);
        // The note keeps the flag and its surface is what lets the mouse through; the two have to
        // agree after Yes as well as after No.
        QCOMPARE(note->Surface()->clickThrough(), yes);
        // After No the note must look as it did before the question, so its picture is compared
        // with the copy taken at the start.
        if (!yes)
            QCOMPARE(note->Surface()->shownPicture(), before);

        // Clearing asks nothing and lets the mouse in again.
        TNoteForm* through = NoteCollection->Items.at(2);
        QTest::mouseClick(row(2)->cbClickThru, Qt::LeftButton);
        // The texts add up over the test, so a count still at 1 means that clearing the box asked
        // no second question.
        QCOMPARE(Dialogs::answeredTexts().size(), 1);
        QVERIFY(!through->ClickThrough && !through->Surface()->clickThrough());
    }

    // Covers both directions: "First" starts on top and neither grouped nor locked, "Through"
    // starts locked. Nothing like an OK is pressed between a click and the check of the note.
    void boxesActAtOnce() {
        openThree();
        TNoteForm* note = NoteCollection->Items.at(0);
        QTest::mouseClick(row(0)->cbTop, Qt::LeftButton);
        QVERIFY(!note->StayOnTop());
        QTest::mouseClick(row(0)->cbTop, Qt::LeftButton);
        QVERIFY(note->StayOnTop());
        QTest::mouseClick(row(0)->cbGrouped, Qt::LeftButton);
        QVERIFY(note->Grouped);
        QTest::mouseClick(row(0)->cbLocked, Qt::LeftButton);
        QVERIFY(note->Locked);
        QTest::mouseClick(row(2)->cbLocked, Qt::LeftButton);
        QVERIFY(!NoteCollection->Items.at(2)->Locked);
        QCOMPARE(form->ActiveFrame, row(2)); // a press on a box selects its row
    }

    void visibilityKeepsThePosition() {
        openThree();
        TNoteForm* hidden = NoteCollection->Items.at(1);
        // The note is placed while it is still hidden, so showing it has to use this stored place
        // and hiding it again must not lose it.
        hidden->PlaceAt(QPoint(321, 123));
        QTest::mouseClick(row(1)->cbVisible, Qt::LeftButton);
        QVERIFY(hidden->isVisible());
        QCOMPARE(hidden->Place(), QPoint(321, 123));
        QVERIFY(!hidden->Surface()->shownPicture().isNull());
        QTest::mouseClick(row(1)->cbVisible, Qt::LeftButton);
        QVERIFY(!hidden->isVisible());
        QCOMPARE(hidden->Place(), QPoint(321, 123));
    }

    // Each row gives the index to delete, the texts that must remain in order, and the text the
    // question must quote.
    void deleting_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("gone");
        QTest::newRow("middle") << 1 << QStringList{"First", "Through"} << "Hidden";
        QTest::newRow("top") << 0 << QStringList{"Hidden", "Through"} << "First";
        QTest::newRow("last") << 2 << QStringList{"First", "Hidden"} << "Through";
    }
    void deleting() {
        QFETCH(int, index);
        QFETCH(QStringList, left);
        QFETCH(QString, gone);
        openThree();
        form->move(100, 120);
        // The QPointer turns null when the note is destroyed, which tells a real deletion from a
        // note that merely left the collection.
        QPointer<TNoteForm> doomed = NoteCollection->Items.at(index);
        QTest::mouseClick(row(index)->lLabel, Qt::LeftButton);

        // No keeps everything.
        Dialogs::queueAnswer(QMessageBox::No);
        form->bDelete->click();
        QCOMPARE(rowTexts(*form).size(), 3);
        QVERIFY(doomed);

        // The real question stands just right of the list.
        QPoint at;
        QString text;
        // No answer is queued this time, so a real message box opens, and the timer has to be
        // armed before the click that blocks on it.
        answerNextBox(QMessageBox::Yes, &at, &text);
        form->bDelete->click();
        // The question names the note by its first line.
        QCOMPARE(text, QStringLiteral("Are you sure you want to Delete Note?\n\n\"%1\"").arg(gone));
        // right() is the last pixel inside the frame, so + 1 steps outside and 5 is the gap. A
        // frame at x 100 that is 542 wide has right() 641 and puts the box at 647.
        QCOMPARE(at, QPoint(form->frameGeometry().right() + 1 + 5, form->frameGeometry().top()));
        QCOMPARE(rowTexts(*form), left);
        QVERIFY(doomed.isNull());
        QCOMPARE(NoteCollection->Items.size(), 2);
        // Whichever row was deleted, the selection goes to the new first row and the list is
        // scrolled to the top.
        QCOMPARE(form->ActiveFrame, row(0));
        QVERIFY(row(0)->Selected() && !row(1)->Selected());
        QCOMPARE(form->NotesList->verticalScrollBar()->value(), 0);
    }

    // No row is picked between the rounds: after each deletion the first row becomes the active
    // one, so the next click has a target until the list is empty and the buttons go off.
    void deletingEveryRow() {
        openThree();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(form->bDelete->isEnabled() && form->bProps->isEnabled());
            Dialogs::queueAnswer(QMessageBox::Yes);
            form->bDelete->click();
        }
        QVERIFY(form->Frames().isEmpty());
        QCOMPARE(form->ActiveFrame, nullptr);
        QVERIFY(!form->bDelete->isEnabled() && !form->bProps->isEnabled());
        QVERIFY(NoteCollection->Items.isEmpty());
    }

    void deletedNotesAreKept() {
        openThree();
        // Opens the archive anew at each call and gives the texts of the deleted notes in the
        // order of the entries. Other kinds of backup in the same archive are skipped.
        const auto keptTexts = [] {
            QStringList texts;
            const TArchiveReader archive(BackupArchivePath());
            for (const TArchiveEntry& entry : archive.Entries()) {
                if (ParseBackupEntryName(SettingsFileName, entry.name).kind != TBackupKind::DeletedNote)
                    continue;
                const std::optional<TXmlElement> document = ParseXml(archive.Read(entry.name));
                const TXmlElement& notes = RequiredChild(*document, "Notes");
                for (const auto& note : notes.children)
                    texts << RequiredChild(*note, "text").text;
            }
            return texts;
        };
        // The Delete key asks as the button does; a tick at "Do not ask again" is kept.
        QTest::mouseClick(row(1)->lLabel, Qt::LeftButton);
        // The second argument is the tick at "Do not ask again".
        Dialogs::queueAnswer(QMessageBox::Yes, true);
        QTest::keyClick(form->NotesList, Qt::Key_Delete);
        QCOMPARE(Dialogs::answeredTexts().size(), 1);
        QCOMPARE(rowTexts(*form), (QStringList{"First", "Through"}));
        QVERIFY(!AskBeforeDelete);
        QCOMPARE(keptTexts(), QStringList{"Hidden"});
        // The choice must also be in the settings document, or it would be forgotten at the next
        // start.
        QVERIFY(BuildSettingsDocument({}).contains("askBeforeDelete=\"FALSE\""));

        // Then it asks no more.
        QTest::keyClick(form->NotesList, Qt::Key_Delete);
        QCOMPARE(Dialogs::answeredTexts().size(), 1);
        QCOMPARE(rowTexts(*form), QStringList{"Through"});
        QCOMPARE(keptTexts(), (QStringList{"Hidden", "First"}));

        // A note that cannot be kept stays, with its row, and the user is told why.
        QFile::remove(BackupArchivePath());
        // A directory takes the place of the archive file, so the archive cannot be written and
        // keeping the note fails.
        QVERIFY(QDir().mkpath(BackupArchivePath()));
        // This Ok is for the message about the failure; the question before deleting is still
        // switched off, so one answer is enough.
        Dialogs::queueAnswer(QMessageBox::Ok);
        form->bDelete->click();
        QCOMPARE(rowTexts(*form), QStringList{"Through"});
        QCOMPARE(NoteCollection->Items.size(), 1);
        QVERIFY(Dialogs::answeredTexts().last().startsWith("The note was not deleted"));
        // The tick above cleared this global, so it is switched on again for the tests that expect
        // the question.
        AskBeforeDelete = true;
    }

    void emptyCollection() {
        open({});
        QVERIFY(form->Frames().isEmpty());
        QVERIFY(!form->bDelete->isEnabled() && !form->bProps->isEnabled());
    }

    void adding_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void adding() {
        QFETCH(bool, ok);
        // More rows than the list shows, so the new one must be scrolled to.
        open({{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}});
        // The hook acts on the properties dialog while Add is still waiting for it. The cast makes
        // sure that this is the dialog that opened.
        Dialogs::setDialogHook([ok](QDialog& dialog) {
            auto* props = qobject_cast<TNotePropertiesForm*>(&dialog);
            QVERIFY(props);
            props->mText->setPlainText(QStringLiteral("Added"));
            (ok ? props->bOk : props->bCancel)->click();
        });
        Dialogs::clearQueuedAnswers();
        // Cancelling with text typed in asks a question of its own, so its answer must be ready
        // before Add is clicked.
        if (!ok)
            Dialogs::queueAnswer(QMessageBox::Yes); // discard the typed text
        form->Button2->click();
        if (!ok) {
            QCOMPARE(Dialogs::answeredTexts(), QStringList{getText(357)});
            QCOMPARE(rowTexts(*form), (QStringList{"1", "2", "3", "4", "5", "6"}));
            QCOMPARE(NoteCollection->Items.size(), 6);
            QCOMPARE(form->ActiveFrame, row(0));
            return;
        }
        QCOMPARE(rowTexts(*form).size(), 7);
        TNoteFrame* added = form->Frames().last();
        QCOMPARE(added->lLabel->text(), QStringLiteral("Added"));
        QCOMPARE(added->NoteWindow.data(), NoteCollection->Items.last());
        QCOMPARE(form->ActiveFrame, added);
        QVERIFY(added->Selected() && !row(0)->Selected());
        QScrollBar* bar = form->NotesList->verticalScrollBar();
        // Without something to scroll, the next check would compare 0 with 0 and prove nothing.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // Measured from the top of the visible part, so the check below means that the whole new
        // row is on view and not just a piece of it.
        const int top = added->mapTo(form->NotesList->viewport(), QPoint(0, 0)).y();
        QVERIFY2(top >= 0 && top + added->height() <= form->NotesList->viewport()->height(),
                 qPrintable(QStringLiteral("%1 %2 %3 %4")
                                .arg(top)
                                .arg(bar->value())
                                .arg(bar->maximum())
                                .arg(form->NotesList->viewport()->height())));
    }

    void propertiesRereadTheRow() {
        openThree();
        QPointer<TNoteForm> edited;
        Dialogs::setDialogHook([&edited](QDialog& dialog) {
            auto* props = qobject_cast<TNotePropertiesForm*>(&dialog);
            QVERIFY(props);
            // Records which note the dialog was opened for, as the text in the row alone would not
            // show that the right note was edited.
            edited = props->EditedNote;
            props->mText->setPlainText(QStringLiteral("Edited\nagain"));
            props->bOk->click();
        });
        // A double click on a row's text opens the properties of that row's note.
        QTest::mouseDClick(row(2)->lLabel, Qt::LeftButton);
        QCOMPARE(form->ActiveFrame, row(2));
        QCOMPARE(edited.data(), NoteCollection->Items.at(2));
        QCOMPARE(row(2)->lLabel->text(), QStringLiteral("Edited\nagain"));

        // Cleared so that the next comparison cannot pass on the pointer left from the dialog
        // before.
        edited = nullptr;
        QTest::mouseDClick(row(1)->Image1, Qt::LeftButton);
        QCOMPARE(edited.data(), NoteCollection->Items.at(1));
        edited = nullptr;
        // The button works on the active row, which is still the second one after the double click
        // on its preview.
        form->bProps->click();
        QCOMPARE(edited.data(), NoteCollection->Items.at(1));
        QCOMPARE(row(1)->lLabel->text(), QStringLiteral("Edited\nagain"));
    }

    void fixPosPlacesTheNoteBesideTheList_data() {
        QTest::addColumn<QPoint>("listAt");
        QTest::newRow("middle") << QPoint(500, 400);
        // At 10,10 the target x is 10 - width - 5, which is below zero for a note wider than 100.
        // The note must go there all the same.
        QTest::newRow("near the corner, no clamping") << QPoint(10, 10);
    }
    void searchNarrowsTheRowsAndEnterShowsTheNote() {
        // The second text has an accent as a separate combining character, so finding it with
        // "DENTIST" needs a search that ignores both accents and case.
        open({{"Buy milk"}, {"Call the De\u0301ntist", "Wide", false, false, false}, {"Dentist bill, paid"}});
        // Ctrl+F reaches the field from anywhere in the list.
        row(0)->setFocus();
        QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(form->eSearch->hasFocus());
        QTest::keyClicks(form->eSearch, "DENTIST");
        const auto shownTexts = [this] {
            QStringList out;
            for (const TNoteFrame* r : form->ShownFrames())
                out << r->lLabel->text();
            return out;
        };
        QCOMPARE(shownTexts(), (QStringList{"Call the De\u0301ntist", "Dentist bill, paid"}));
        // The first row was active and is now filtered out, so the selection moves to the first
        // row still shown. Row indexes still count the hidden rows, which is why this is row 1.
        QCOMPARE(form->ActiveFrame, row(1)); // the selection follows what can be seen
        // Enter with two rows left does nothing.
        TNoteForm* hidden = row(1)->NoteWindow;
        QTest::keyClick(form->eSearch, Qt::Key_Return);
        QVERIFY(!hidden->isVisible());
        // The field now holds "DENTIST call". Both words must occur but in no fixed order: the
        // note has them the other way round, and the bill has no "call".
        QTest::keyClicks(form->eSearch, " call");
        QCOMPARE(shownTexts(), QStringList{"Call the De\u0301ntist"});
        const QPoint place = hidden->NormalPosition();
        QTest::keyClick(form->eSearch, Qt::Key_Return);
        QVERIFY(hidden->isVisible());
        QCOMPARE(hidden->Place(), place);
        QVERIFY(row(1)->cbVisible->isChecked());
        // In front while the list is open, its own band kept and given back at the end.
        QVERIFY(hidden->Surface()->staysOnTop());
        QVERIFY(!hidden->StayOnTop());
        form->eSearch->clear();
        QCOMPARE(shownTexts().size(), 3);
        form->Button1->click();
        QVERIFY(!hidden->Surface()->staysOnTop());
    }

    void rowsFollowTheDocumentsOrderAtEachOpening() {
        openThree();
        form.reset();
        // A note activated since goes last in the document, and the next list shows that order.
        TNoteForm* first = NoteCollection->Items.first();
        first->requestActivate();
        // Activation is a request to the window system and may come later, so the test waits for
        // it before saving.
        QTRY_VERIFY(first->isActive());
        TXmlElement written(QStringLiteral("Notes"));
        // The order is taken from a real save and then used as the expected order of the rows.
        NoteCollection->SaveToXml(written);
        QStringList order;
        for (const auto& note : written.children)
            order << note->firstChild(QStringLiteral("text"))->text;
        QCOMPARE(order, (QStringList{"Hidden", "Through", "First"}));
        form = std::make_unique<TNotesListForm>();
        NotesListForm = form.get();
        QCOMPARE(rowTexts(*form), order);
        // The old list is destroyed before the next is built. The second opening shows that
        // opening a list does not itself change the order.
        form.reset();
        form = std::make_unique<TNotesListForm>();
        NotesListForm = form.get();
        QCOMPARE(rowTexts(*form), order);
    }

    void theListCanBeResizedAndKeepsItsSize() {
        openThree();
        const QSize least = form->size();
        // The opening size is also the smallest size, and a maximum that differs from it means the
        // window is not fixed.
        QVERIFY(form->minimumSize() == least && form->maximumSize() != least);
        form->resize(least + QSize(200, 300));
        QTRY_COMPARE(form->NotesList->height(), 292 + 300); // the rows fill the height
        form->Button1->click();
        form.reset();
        form = std::make_unique<TNotesListForm>();
        // The new form has the size as soon as it is built, before being shown, so the size was
        // kept outside the form that was closed.
        QCOMPARE(form->size(), least + QSize(200, 300));
    }

    void fixPosPlacesTheNoteBesideTheList() {
        QFETCH(QPoint, listAt);
        openThree();
        form->move(listAt);
        TNoteForm* note = NoteCollection->Items.at(0);
        QVERIFY(note->width() > 100);
        // The handler that prepares the menu is called directly, so no menu has to open on screen
        // before the action is triggered.
        row(0)->PopupMenu1Popup();
        QCOMPARE(row(0)->FixPos->text(), QStringLiteral("Move Next To List"));
        row(0)->FixPos->trigger();
        const QPoint corner = form->frameGeometry().topLeft();
        // The note ends up above and left of the list, its lower right corner 5 away both ways.
        // For a list at 500,400, a note of 200 x 300 would go to 295,95.
        QCOMPARE(note->position(), QPoint(corner.x() - note->width() - 5, corner.y() - note->height() - 5));
    }

    void escapeAndCloseEndTheList_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Close") << false;
    }
    void escapeAndCloseEndTheList() {
        QFETCH(bool, escape);
        openThree();
        // Focus is put on a box inside a row, so Escape starts deep in the form and has to travel
        // up to the dialog.
        row(0)->cbGrouped->setFocus();
        // Fires inside the loop that execModal runs below, which is also why capturing the locals
        // by reference works: they outlive that call.
        QTimer::singleShot(0, form.get(), [&] {
            if (escape)
                QTest::keyClick(row(0)->cbGrouped, Qt::Key_Escape);
            else
                form->Button1->click();
        });
        QCOMPARE(Dialogs::execModal(*form), int(QDialog::Rejected));
        QVERIFY(!form->isVisible());
        QVERIFY(!NoteCollection->Items.at(0)->Grouped); // the key did not reach the box
        QCOMPARE(NoteCollection->Items.size(), 3);
    }
};

QTEST_MAIN(TestNotesList)
#include "test_notes_list.moc"
