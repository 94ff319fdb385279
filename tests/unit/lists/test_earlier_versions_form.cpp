// SPDX-License-Identifier: GPL-3.0-or-later
// The Earlier Versions dialog on real note windows: a note brought back as new, over the one
// there now (which is kept in the archive first) or beside it; a whole state made the current
// one and undone; nothing lost when the archive cannot take the notes of now.

#include "NoteXml.h"
#include "SkinPackage.h"
#include "TestSupport.h"
#include "ZipFixture.h"

#include "common/BackupArchive.h"
#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "common/XmlUnit.h"
#include "lists/EarlierVersionsFormUnit.h"
#include "notes/NoteFormUnit.h"

#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

// The skin must be the "Plain" one that init() writes. The createtime ties an archived note to the
// one now, and the position is given so that a restore can be checked for it.
NoteXml note(const char* createtime, const QString& text, QPoint at) {
    return NoteXml().set("skin", "Plain").set("createtime", createtime).at(at).text(text);
}

QByteArray document(const QList<NoteXml>& notes) {
    return SerializeXml(*ParseXml("<TacklyProperties><Settings autoUpdate=\"TRUE\" language=\"\"/>" +
                                  notesXml(notes) + "</TacklyProperties>"));
}

// The order matters to the tests: a note brought back as new stands last, and one that replaces
// another takes its place.
QStringList texts() {
    return NoteTexts(NoteCollection->Items);
}

// The texts of the notes the archive keeps as deleted, oldest first.
QStringList keptTexts() {
    QStringList out;
    // Opened anew on each call, so entries that a restore has just added are seen.
    const TArchiveReader archive(BackupArchivePath());
    for (const TArchiveEntry& e : archive.Entries())
        if (ParseBackupEntryName(SettingsFileName, e.name).kind == TBackupKind::DeletedNote) {
            // The note that a restore replaces is kept under the same kind of entry as a deleted
            // one, so both turn up here. Runs and before-restore entries are passed over.
            const std::optional<TXmlElement> document = ParseXml(archive.Read(e.name));
            for (const auto& n : RequiredChild(*document, "Notes").children)
                out << RequiredChild(*n, "text").text;
        }
    return out;
}

} // namespace

// Each test starts from two notes now and an archive with one run and one deleted note. It opens
// the dialog, picks a state and perhaps a note with choose(), queues the answers and clicks. The
// result is then looked up in NoteCollection, in the archive and in the dialog itself.
class TestEarlierVersionsForm : public QObject {
    Q_OBJECT

    std::unique_ptr<NoteWorld> world;
    // Declared after `world` so that the dialog is destroyed before the notes and folders it works
    // on, as cleanup() also does.
    std::unique_ptr<TEarlierVersionsForm> form;

    void open() {
        form = std::make_unique<TEarlierVersionsForm>();
        form->show();
        awaitLoaded();
    }
    // The archive read to its end and listed (again, after a restore).
    void awaitLoaded() {
        // Two waits, because the list widget may still be behind the model when the reading ends.
        // A timeout returns from this helper alone, and the caller goes on.
        QTRY_VERIFY(form->Loaded());
        QTRY_COMPARE(form->lStates->count(), form->Model().States().size());
    }

    // Chooses the state of entry `suffix` ("" for Now) and its note whose text is `text`.
    void choose(const QString& suffix, const QString& text = QString()) {
        // Now has an empty entry name, so an empty suffix must not turn into the bare settings
        // file name.
        const QString entry = suffix.isEmpty() ? QString() : SettingsFileName + suffix;
        bool found = false;
        for (int row = 0; row < form->lStates->count(); ++row) {
            // The row carries its index into States() as user data, so the helper does not depend
            // on the order of the rows.
            const int state = form->lStates->item(row)->data(Qt::UserRole).toInt();
            if (form->Model().States().at(state).entry == entry) {
                // The state has to be chosen before the note, because the second list shows the
                // notes of the current state.
                form->lStates->setCurrentRow(row);
                found = true;
            }
        }
        // A failure here ends choose() but not the test that called it, which is why restoreNote()
        // asks currentTestFailed() afterwards.
        QVERIFY2(found, qPrintable(suffix));
        if (text.isEmpty())
            return;
        // The text in a row is followed by a line break. Matching that too keeps "Dentist" from
        // taking a row that reads "Dentist at 3".
        for (int row = 0; row < form->lNotes->count(); ++row)
            if (form->lNotes->item(row)->text().startsWith(text + '\n')) {
                form->lNotes->setCurrentRow(row);
                return;
            }
        QFAIL(qPrintable("no note " + text));
    }

private slots:
    void init() {
        world = std::make_unique<NoteWorld>(
            [] { QVERIFY(SkinPackage("Plain", 200, 200).write(SkinsFolder + "plain.TKSkin")); });
        const TXmlElement now = parseFixture(
            notesXml({note("45000.25", "Dentist at 3", {100, 100}), note("45000.5", "Milk", {400, 100})}));
        NoteCollection->LoadFromXml(&now);
        // "Dentist" shares 45000.25 with "Dentist at 3" and leads to the replace question. "Old
        // idea" and "Stamps" have no counterpart now and come back without one. Scale, angle and
        // the lock are set so that restoreNote() can see them return.
        QVERIFY(writeZip(
            BackupArchivePath(),
            {{(SettingsFileName + ".20240101_0900").toUtf8(),
              document({note("45000.25", "Dentist", {300, 200}).set("scale", 70000).set("angle", 1500),
                        note("44000.5", "Old idea", {50, 60}), note("45000.5", "Milk", {400, 100})})},
             {(SettingsFileName + ".deleted-20240102_101010").toUtf8(),
              document({note("44100.5", "Stamps", {600, 300}).set("locked", true)})}}));
    }
    void cleanup() {
        form.reset();
        Dialogs::clearQueuedAnswers();
        world.reset();
    }

    // The five rows cover each outcome. A note without a counterpart is added at the end. Yes puts
    // "Dentist" in the place of "Dentist at 3", which is then kept in the archive. No leaves both,
    // and Cancel changes nothing.
    void restoreNote_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("answer"); // to the replace question; 0: none is asked
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("gone from now")
            << ".20240101_0900"
            << "Old idea" << 0 << QStringList{"Dentist at 3", "Milk", "Old idea"} << QStringList{};
        QTest::newRow("deleted") << ".deleted-20240102_101010"
                                 << "Stamps" << 0 << QStringList{"Dentist at 3", "Milk", "Stamps"}
                                 << QStringList{};
        QTest::newRow("replace") << ".20240101_0900"
                                 << "Dentist" << int(QMessageBox::Yes) << QStringList{"Dentist", "Milk"}
                                 << QStringList{"Dentist at 3"};
        QTest::newRow("keep both") << ".20240101_0900"
                                   << "Dentist" << int(QMessageBox::No)
                                   << QStringList{"Dentist at 3", "Milk", "Dentist"} << QStringList{};
        QTest::newRow("cancel") << ".20240101_0900"
                                << "Dentist" << int(QMessageBox::Cancel)
                                << QStringList{"Dentist at 3", "Milk"} << QStringList{};
    }
    void restoreNote() {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QFETCH(int, answer);
        QFETCH(QStringList, after);
        QFETCH(QStringList, kept);
        open();
        choose(entry, text);
        // Without this stop, a failed choose() would let the click below restore whatever note
        // happened to be current.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(form->bRestoreNote->isEnabled());
        if (answer)
            Dialogs::queueAnswer(QMessageBox::StandardButton(answer));
        form->bRestoreNote->click();
        // With answer 0 nothing was queued, and the count of 0 shows that no question was asked
        // either.
        QCOMPARE(Dialogs::answeredTexts().size(), answer ? 1 : 0);
        QCOMPARE(texts(), after);
        // "Stamps" is in the archive from init() and therefore comes first in each row.
        QCOMPARE(keptTexts(), QStringList{"Stamps"} + kept);

        const TXmlElement source = ReadArchivedDocument(BackupArchivePath(), SettingsFileName + entry);
        TNoteForm* back = nullptr;
        // The whole text is compared, so with both notes present "Dentist" finds the restored one
        // and not "Dentist at 3".
        for (TNoteForm* n : NoteCollection->Items)
            if (n->Text == text)
                back = n;
        if (answer == int(QMessageBox::Cancel)) {
            QVERIFY(!back);
            return;
        }
        // It comes back as it was kept, shown; beside a note of its own identity it gets one
        // of its own.
        QVERIFY(back && back->isVisible());
        // Written out as XML so that the attributes can be compared as text with those in the
        // archive.
        TXmlElement written(QStringLiteral("Note"));
        back->WriteToXml(written);
        for (const auto& original : RequiredChild(source, "Notes").children) {
            if (RequiredChild(*original, "text").text != text)
                continue;
            for (const char* name : {"skin", "x", "y", "scale", "angle"})
                QCOMPARE(written.attribute(name), original->attribute(name));
            QCOMPARE(RequiredChild(written, "attributes").attribute("locked"),
                     RequiredChild(*original, "attributes").attribute("locked"));
            const bool sameIdentity = RequiredChild(written, "attributes").attribute("createtime") ==
                                      RequiredChild(*original, "attributes").attribute("createtime");
            // The identity is the archived one when the note is new or replaces its counterpart.
            // After No it must differ, or two notes would share one createtime.
            QCOMPARE(sameIdentity, answer != int(QMessageBox::No));
        }
        // The dialog shows the new state of things: the note is the same as now (beside the
        // note it came from, that one stays changed against it).
        awaitLoaded();
        choose(entry, text);
        if (QTest::currentTestFailed())
            return;
        // After No the copy has a createtime of its own, so the archived note is still compared
        // with "Dentist at 3": it stays [changed] and can be restored again. In the other rows it
        // now equals its counterpart, and the button is off.
        const bool beside = answer == int(QMessageBox::No);
        QVERIFY2(form->lNotes->currentItem()->text().endsWith(beside ? "[changed]" : "[same]"),
                 qPrintable(form->lNotes->currentItem()->text()));
        QCOMPARE(form->bRestoreNote->isEnabled(), beside);
    }

    void restoreAllAndBack() {
        // Taken before the dialog opens, to be compared byte for byte with the entry that the
        // restore adds.
        const QByteArray before = BuildSettingsDocument([](TXmlElement& n) { NoteCollection->SaveToXml(n); });
        open();
        choose(".20240101_0900");
        QVERIFY(form->bRestoreAll->isEnabled());
        Dialogs::queueAnswer(QMessageBox::Yes);
        form->bRestoreAll->click();
        // The state replaces the whole set, in the order of the archived document. "Dentist at 3"
        // is gone from the notes now.
        QCOMPARE(texts(), (QStringList{"Dentist", "Old idea", "Milk"}));
        awaitLoaded();

        // The notes of before are an entry of their own, which the same dialog restores.
        QString entry;
        for (const TArchiveEntry& e : TArchiveReader(BackupArchivePath()).Entries())
            if (ParseBackupEntryName(SettingsFileName, e.name).kind == TBackupKind::BeforeRestore)
                entry = e.name;
        QVERIFY(!entry.isEmpty());
        QCOMPARE(TArchiveReader(BackupArchivePath()).Read(entry), before);
        // Now, the before-restore entry just added, the run and the deleted note.
        QCOMPARE(form->lStates->count(), 4);
        // choose() puts the settings file name in front again, so it is cut off here.
        choose(entry.mid(SettingsFileName.size()));
        Dialogs::queueAnswer(QMessageBox::Yes);
        form->bRestoreAll->click();
        QCOMPARE(texts(), (QStringList{"Dentist at 3", "Milk"}));
        // The same notes, each changed at the restore (so that other machines take them back).
        const QByteArray after = BuildSettingsDocument([](TXmlElement& n) { NoteCollection->SaveToXml(n); });
        // One change time for each of the two notes. They are taken out of both documents before
        // the comparison, because they are the one difference a restore may leave.
        QCOMPARE(after.count("changetime="), 2);
        const auto withoutChangeTimes = [](const QByteArray& bytes) {
            return QString::fromUtf8(bytes).remove(QRegularExpression(" changetime=\"[^\"]*\"")).toUtf8();
        };
        QCOMPARE(withoutChangeTimes(after), withoutChangeTimes(before));
    }

    void nothingWithoutTheArchive() {
        open();
        choose(".20240101_0900");
        // The folder takes no new archive: the notes of now cannot be kept, so they stay.
        WithoutFileRights rights;
        // Mode 0555 takes away the right to create files in the folder, while those already there
        // stay readable. The dialog has finished loading by now, so it is the restore that meets
        // the obstacle.
        QVERIFY(::chmod(QFile::encodeName(UserDataFolder).constData(), 0555) == 0);
        // Two answers for two boxes: Yes to the question, then Ok to the message that nothing was
        // restored.
        Dialogs::queueAnswer(QMessageBox::Yes);
        Dialogs::queueAnswer(QMessageBox::Ok);
        form->bRestoreAll->click();
        ::chmod(QFile::encodeName(UserDataFolder).constData(), 0755);
        // The folder is writable again before the first check, because a failed check returns at
        // once and would leave it closed to cleanup().
        QCOMPARE(Dialogs::answeredTexts().size(), 2);
        QVERIFY2(Dialogs::answeredTexts().last().startsWith("Nothing was restored"),
                 qPrintable(Dialogs::answeredTexts().last()));
        QCOMPARE(texts(), (QStringList{"Dentist at 3", "Milk"}));
    }

    void nowAndKeptNotesCannotBeRestoredWhole() {
        open();
        choose("");
        QVERIFY(!form->bRestoreAll->isEnabled() && !form->bRestoreNote->isEnabled());
        // A deleted entry holds a single note and not a whole set, so it can be brought back as a
        // note but not as the current state.
        choose(".deleted-20240102_101010", "Stamps");
        QVERIFY(!form->bRestoreAll->isEnabled() && form->bRestoreNote->isEnabled());
    }
};

QTEST_MAIN(TestEarlierVersionsForm)
#include "test_earlier_versions_form.moc"
