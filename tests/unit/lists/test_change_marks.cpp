// SPDX-License-Identifier: GPL-3.0-or-later
// Every action that changes what the document holds reaches the file through the
// autosave, not only at a clean exit: one row per action, each checked on disk.
#include "NoteXml.h"
#include "SkinPackage.h"
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "lists/NoteFrameUnit.h"
#include "lists/NotesListFormUnit.h"
#include "notes/NoteCollection.h"
#include "notes/NoteFormUnit.h"
#include "notes/NotePropertiesFormUnit.h"

#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Action = std::function<void(TNoteForm*)>;

// Opens the notes list, hands the first row to `act` and closes the list.
Action inList(std::function<void(TNoteFrame*)> act) {
    // The action runs later than the function that builds the rows, so `act` is held by copy. The
    // note passed in is ignored, because the change is made through the list's own controls.
    return [act](TNoteForm*) {
        TNotesListForm form;
        // The global points at a local form. It must be set before `act`, since the "list deletes"
        // row reaches bDelete through it, and cleared before the form goes out of scope, or it
        // would dangle.
        NotesListForm = &form;
        form.show();
        act(form.Frames().at(0));
        NotesListForm = nullptr;
    };
}

void acceptProperties(const QString& append) {
    // This sets up the handler and returns before any dialog is open, so `append` is captured by
    // value. The handler stays in place until cleanup() replaces it with an empty one.
    driveDialogs([append](QDialog& d) {
        if (auto* p = qobject_cast<TNotePropertiesForm*>(&d)) {
            // Appending makes the text differ from what the form opened with: "Marked" becomes
            // "Marked edited". OK on an unchanged form would give the file nothing new to show.
            p->mText->setPlainText(p->mText->toPlainText() + append);
            p->bOk->click();
        }
    });
}

} // namespace

// For each row, init() puts on disk the document of one loaded note, the row's action changes
// something, and the test waits for the file to differ. After init() the test does not write the
// file itself, so the change has to arrive through the autosave.
class TestChangeMarks : public QObject {
    Q_OBJECT
    std::unique_ptr<NoteWorld> world;
    // Declared after `world` so that it is destroyed first: its build callback reads
    // NoteCollection.
    std::unique_ptr<TSettingsAutosave> autosave;
    QString path;

private slots:
    void init() {
        world = std::make_unique<NoteWorld>(
            [] { QVERIFY(SkinPackage("Wide", 400, 300).write(SkinsFolder + "wide.TKSkin")); });
        // The note starts with a non-zero angle so that "0 resets the angle" has something to
        // change. From angle 0 the document would stay the same and the row would time out.
        const TXmlElement notes = parseFixture(notesXml({NoteXml()
                                                             .set("skin", "Wide")
                                                             .set("scale", 60000)
                                                             .set("angle", 1000)
                                                             .set("face", "Sans")
                                                             .set("size", 40)
                                                             .at({100, 100})
                                                             .text("Marked")}));
        NoteCollection->LoadFromXml(&notes);
        QCOMPARE(NoteCollection->Items.size(), 1);
        path = SettingsFilePath();
        const auto build = [] {
            return BuildSettingsDocument([](TXmlElement& n) { NoteCollection->SaveToXml(n); });
        };
        // Taken after the load and made by the same `build` the autosave uses, so the file starts
        // out equal to the notes in memory.
        const QByteArray start = build();
        writeFile(path, start);
        // The file has to be written before this, because StampOf(path) takes the stamp of the
        // file as it is now.
        autosave = std::make_unique<TSettingsAutosave>(
            path, build, [] { return true; }, TLoadedFile{StampOf(path), start}, start);
        // Well below the program's own waits: the row checks the change, not the timing.
        autosave->QuietMs = 20;
        autosave->LongestMs = 100;
        // Installed last, so loading the fixture cannot be taken for a change by the autosave
        // under test.
        SettingsAutosave = autosave.get();
    }
    void cleanup() {
        // The global goes before the object it points to. The hooks and queued answers are cleared
        // too, so that one a row left unused does not reach the next row.
        SettingsAutosave = nullptr;
        autosave.reset();
        Dialogs::setDialogHook({});
        Dialogs::clearQueuedAnswers();
        driveDialogs({});
        world.reset();
    }

    void reachesTheDisk_data() {
        QTest::addColumn<Action>("action");
        // Taking an Action turns each lambda into the exact type of the column, which `<<` on a
        // test row requires.
        const auto row = [](const char* name, Action a) {
            QTest::newRow(name) << a;
        };
        // Keys and the wheel.
        row("arrow key moves", [](TNoteForm* n) { n->FormKeyDown(Qt::Key_Right, {}); });
        row("plus scales", [](TNoteForm* n) { n->FormKeyDown(Qt::Key_Equal, {}); });
        row("Shift+arrow rotates", [](TNoteForm* n) { n->FormKeyDown(Qt::Key_Right, Qt::ShiftModifier); });
        row("Alt+arrow sizes text",
            [](TNoteForm* n) { n->FormKeyDown(Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier); });
        row("0 resets the angle", [](TNoteForm* n) { n->FormKeyDown(Qt::Key_0, {}); });
        row("wheel scales", [](TNoteForm* n) { n->FormMouseWheel(120, {}); });
        row("Shift+wheel rotates", [](TNoteForm* n) { n->FormMouseWheel(120, Qt::ShiftModifier); });
        row("Alt+wheel sizes text", [](TNoteForm* n) { n->FormMouseWheel(120, Qt::AltModifier); });
        row("drag moves", [](TNoteForm* n) {
            // The drag starts at the middle of the note and goes 30 right and 20 down with the
            // left button held.
            const QPoint c(n->DeviceSize().width() / 2, n->DeviceSize().height() / 2);
            n->FormMouseDown(c);
            n->FormMouseMove(c + QPoint(30, 20), Qt::LeftButton);
            n->FormMouseUp();
        });
        // The note's menu.
        row("menu hides", [](TNoteForm* n) { n->nVisibleClick(); });
        row("menu stay on top", [](TNoteForm* n) { n->nStayOnTopClick(); });
        row("menu all workspaces", [](TNoteForm* n) { n->nAllWorkspacesClick(); });
        row("menu click through", [](TNoteForm* n) {
            // The answer is queued before the click because the question comes up inside it.
            Dialogs::queueAnswer(QMessageBox::Yes);
            n->nclickThroughClick();
        });
        row("menu groups", [](TNoteForm* n) { n->nGroupedClick(); });
        row("menu locks", [](TNoteForm* n) { n->nLockedClick(); });
        row("properties OK", [](TNoteForm* n) {
            acceptProperties(QStringLiteral(" edited"));
            n->NotePropsClick();
        });
        row("note added", [](TNoteForm*) {
            acceptProperties(QStringLiteral("new"));
            QVERIFY(NoteCollection->AddNote());
        });
        // The notes list.
        row("list deletes", inList([](TNoteFrame* f) {
                // The delete button belongs to the form and not to the row, so the row is clicked
                // first to give it something to act on.
                QTest::mouseClick(f->lLabel, Qt::LeftButton);
                Dialogs::queueAnswer(QMessageBox::Yes);
                NotesListForm->bDelete->click();
            }));
        row("list hides", inList([](TNoteFrame* f) { f->cbVisible->click(); }));
        row("list stay on top", inList([](TNoteFrame* f) { f->cbTop->click(); }));
        row("list groups", inList([](TNoteFrame* f) { f->cbGrouped->click(); }));
        row("list locks", inList([](TNoteFrame* f) { f->cbLocked->click(); }));
        row("list click through", inList([](TNoteFrame* f) {
                Dialogs::queueAnswer(QMessageBox::Yes);
                f->cbClickThru->click();
            }));
        row("list fixes the position", inList([](TNoteFrame* f) { f->FixPos->trigger(); }));
    }
    void reachesTheDisk() {
        QFETCH(Action, action);
        // Read before the action, as the point of comparison for the wait below.
        const QByteArray before = readFile(path);
        // The "list deletes" row may destroy this note, so nothing uses it after the action.
        action(NoteCollection->Items.at(0));
        // The wait keeps the event loop running, which lets the autosave's timers fire. Its 3000
        // ms are far above the 100 ms of LongestMs, so a timeout points to a change that was not
        // noticed.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(path) != before, 3000);
    }
};

QTEST_MAIN(TestChangeMarks)
#include "test_change_marks.moc"
