// SPDX-License-Identifier: GPL-3.0-or-later
// The running program and another machine's versions of its document: what is taken in,
// what is written back, what is kept, and what waits.
#include "NoteXml.h"
#include "SkinPackage.h"
#include "TestSupport.h"
#include "ZipFixture.h"

#include "app/DocumentSync.h"
#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "notes/NoteFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

QByteArray note(const char* text, const char* created, int x, const char* changed = nullptr) {
    NoteXml n;
    n.set("skin", "Yellow").set("createtime", created).set("allworkspaces", false).at({x, 50}).text(text);
    if (changed)
        n.set("changetime", changed);
    return n.bytes();
}

QByteArray document(const QByteArray& notes, const char* autoUpdate = "TRUE") {
    return "<TacklyProperties><Settings autoUpdate=\"" + QByteArray(autoUpdate) +
           "\" language=\"English (American) DEFAULT\"/><Notes>" + notes + "</Notes></TacklyProperties>";
}

// Sorted: a merge may put a new note anywhere.
QStringList texts() {
    QStringList out = NoteTexts(NoteCollection->Items);
    out.sort();
    return out;
}

} // namespace

class TestDocumentSync : public QObject {
    Q_OBJECT
    std::unique_ptr<NoteWorld> world;
    std::unique_ptr<TSettingsAutosave> autosave;
    std::unique_ptr<TDocumentSync> sync;
    QString path;

    // The program as it runs on `start`, its autosave writing within moments.
    void run(const QByteArray& start) {
        path = SettingsFilePath();
        writeFile(path, start);
        std::optional<TXmlElement> loaded;
        LoadSettings([](const TXmlElement& n) { NoteCollection->LoadFromXml(&n); }, {},
                     [&loaded](const TXmlElement& root, bool whole) {
                         NoteCollection->TakeTombstones(root);
                         if (whole)
                             loaded = root;
                     });
        sync = std::make_unique<TDocumentSync>(path, std::move(loaded));
        autosave = std::make_unique<TSettingsAutosave>(
            path, [this] { return sync->Build(); }, [] { return true; }, LastLoadedFile(), std::nullopt);
        autosave->QuietMs = 10;
        autosave->LongestMs = 50;
        SettingsAutosave = autosave.get();
        autosave->TakeBaselineNow();
        sync->Start(autosave.get());
    }
    void replace(const QString& at, const QByteArray& bytes) {
        writeFile(at + ".incoming", bytes);
        QVERIFY(QFile::rename(at + ".incoming", at) ||
                (QFile::remove(at) && QFile::rename(at + ".incoming", at)));
    }

private slots:
    void init() {
        world = std::make_unique<NoteWorld>([] {
            QVERIFY(SkinPackage("Yellow", 200, 300).write(SkinsFolder + QStringLiteral("yellow.TKSkin")));
        });
        AutoUpdate = true;
    }
    void cleanup() {
        sync.reset();
        SettingsAutosave = nullptr;
        autosave.reset();
        world.reset();
        AutoUpdate = true;
    }

    // Taken in as it is: the notes and the settings follow, nothing is written back.
    void aVersionFromElsewhereIsTakenInAndNotWrittenBack() {
        run(document(note("A", "100.5", 40) + note("B", "200.5", 300)));
        bool settingsTaken = false;
        sync->settingsTaken = [&] {
            settingsTaken = true;
        };
        const QByteArray theirs = document(note("A", "100.5", 40) + note("B there", "200.5", 300, "46000") +
                                               note("C", "300.5", 600),
                                           "FALSE");
        replace(path, theirs);
        QTRY_COMPARE(texts(), (QStringList{"A", "B there", "C"}));
        QCOMPARE(sync->LastApplied.redrawn, 1);
        QCOMPARE(sync->LastApplied.added, 1);
        QVERIFY(settingsTaken);
        QCOMPARE(AutoUpdate, false);
        // Kept by the save's worker, off the interface thread.
        QTRY_VERIFY(readZip(BackupArchivePath()).values().contains(theirs));
        QTest::qWait(200);
        autosave->WaitIdle();
        QCOMPARE(readFile(path), theirs);
        // A change here is written on top of it.
        NoteCollection->Items.first()->PlaceAt({45, 50});
        MarkSettingsChanged();
        QTRY_VERIFY(readFile(path).contains("x=\"45\""));
        QVERIFY(readFile(path).contains("B there"));
    }

    // One that cannot be read is not merged and holds the save back a while (it may still
    // be being written); then the save replaces it, the version kept in the archive.
    void anUnreadableVersionWaitsAndIsKept() {
        run(document(note("A", "100.5", 40)));
        const QByteArray broken = "<TacklyProperties><Notes><Note skin=";
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be read and is not merged"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be read and is left as it is"));
        replace(path, broken);
        NoteCollection->Items.first()->PlaceAt({45, 50});
        SaveSettingsNow();
        QTest::qWait(1500);
        QCOMPARE(readFile(path), broken);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(path).contains("x=\"45\""), 6000);
        QCOMPARE(texts(), QStringList{"A"});
        QVERIFY(readZip(BackupArchivePath()).values().contains(broken));
    }

    // A conflict copy is merged (every differing text kept), kept, and then removed; an
    // unreadable one stays where it is.
    void conflictCopiesLeaveOnceTakenIn() {
        run(document(note("A", "100.5", 40, "46000") + note("B", "200.5", 300) + note("E", "500.5", 900)));
        // B typed on here: the copy's older text of it is the one both had, no rival; E typed
        // on there after the state both had: the copy's text simply wins.
        NoteCollection->Items[1]->Text = "B here";
        MarkSettingsChanged();
        QTRY_VERIFY(readFile(path).contains("B here"));
        const QString copy =
            QFileInfo(path).path() + "/Tackly.sync-conflict-20261226-080000-ABCDEFG.TKSettings";
        const QString broken =
            QFileInfo(path).path() + "/Tackly (conflicted copy 2026-12-26 080000).TKSettings";
        const QByteArray theirs =
            document(note("A typed there", "100.5", 40, "45999") + note("B", "200.5", 300) +
                     note("D", "400.5", 600) + note("E there", "500.5", 900, "46001"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be read and is left as it is"));
        writeFile(broken, "<TacklyProperties>");
        replace(copy, theirs);
        QTRY_VERIFY(!QFileInfo::exists(copy));
        QCOMPARE(texts(),
                 (QStringList{"(from the other machine)\r\nA typed there", "A", "B here", "D", "E there"}));
        QVERIFY(readZip(BackupArchivePath()).values().contains(theirs));
        QTRY_VERIFY(readFile(path).contains("A typed there"));
        QTest::qWait(700);
        QVERIFY(QFileInfo::exists(broken));
    }
};

QTEST_MAIN(TestDocumentSync)
#include "test_document_sync.moc"
