// SPDX-License-Identifier: GPL-3.0-or-later
// The earlier versions as the archive keeps them: the names of its entries, the states read
// from a small archive of several runs, the marks against the notes now, the search and the
// restore choices. No window.

#include "NoteXml.h"
#include "TestSupport.h"
#include "ZipFixture.h"

#include "common/BackupArchive.h"
#include "common/GlobalsUnit.h"
#include "common/XmlUnit.h"
#include "lists/EarlierVersions.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

// A settings document around the notes, in the form the program writes.
QByteArray programDocument(const QList<NoteXml>& notes) {
    const QByteArray text = "<TacklyProperties><Settings autoUpdate=\"TRUE\" language=\"\"/>" +
                            notesXml(notes) + "</TacklyProperties>";
    // Parsing and serializing again gives the bytes the program's own form, which is what lets
    // these entries count as runs. The parse result is used unchecked, so the notes must make
    // well-formed XML.
    return SerializeXml(*ParseXml(text));
}

// The same notes as another program might leave them: no declaration, other blanks.
QByteArray outsideDocument(const QList<NoteXml>& notes) {
    // These bytes skip SerializeXml on purpose. The entry built from them is expected as
    // TStateKind::Outside, with its two notes still read.
    return "<TacklyProperties>\n <Settings autoUpdate=\"TRUE\"/>\n " + notesXml(notes) +
           "\n</TacklyProperties>\n";
}

// The createtime tells which note it is: notes with the same value in different documents are one
// note at different times, whatever their text.
NoteXml note(const char* createtime, const QString& text) {
    return NoteXml().set("createtime", createtime).text(text);
}

// Entry names are this name plus a suffix, and the tests below mostly name an entry by its suffix
// alone.
const QString Name = QStringLiteral("Tackly.TKSettings");

// A run on 1 January, one on 2 January (twice in the same minute), a document someone
// else wrote, two deleted notes and an entry that is not well-formed.
QList<ZipEntry> fixtureEntries() {
    // The text has two lines so that the search for "dentist tuesday" must find its words across a
    // line break.
    const NoteXml dentist = note("45000.25", "Call the dentist\nabout Tuesday");
    const NoteXml milk = note("45000.5", "Milk");
    // The entries stand oldest first, the reverse of the order the model is expected to list them
    // in. The dentist note 45000.25 occurs in two runs and in one deleted entry, while 45001.5 and
    // 45002 are not among the notes now.
    return {
        {(Name + ".20240101_0900").toUtf8(), programDocument({dentist, milk})},
        {(Name + ".20240102_0900").toUtf8(),
         programDocument({note("45000.25", "Call the Dentist at 3"), milk})},
        {(Name + ".20240102_0900-2").toUtf8(), programDocument({milk})},
        {(Name + ".20240103_0900").toUtf8(), outsideDocument({note("45001.5", "Zahnärztin anrufen"), milk})},
        {(Name + ".deleted-20240104_101010").toUtf8(), programDocument({note("45002", "Buy stamps")})},
        {(Name + ".deleted-20240104_101011").toUtf8(),
         programDocument({note("45000.25", "Call the dentist\nabout Tuesday")})},
        {(Name + ".20240105_0900").toUtf8(), "<TacklyProperties><Notes><Note skin="},
    };
}

// The notes now: the dentist note as last changed, the milk note as it always was (its
// document spells the truth values in lower case and has allworkspaces, which is the same).
QByteArray nowDocument() {
    // Against the archive, 45000.25 has a new text and counts as changed, 45000.5 counts as the
    // same despite its different spelling, and 45010 is in no entry.
    return programDocument({note("45000.25", "Call the dentist at 3pm"),
                            note("45000.5", "Milk").set("visible", "true").set("allworkspaces", false),
                            note("45010", "Brand new")});
}

} // namespace

// init() writes a fresh fixture archive for each test. load() runs the loader over it to the end,
// and model() joins the states it delivers with the notes of nowDocument(). The tests then ask the
// model for order, marks, search results and restore choices, and compare the archive's bytes
// where reading must leave it alone.
class TestEarlierVersions : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    QString archive;

    // Collects the batches the loader delivers into one list. The loader is local, so each call
    // reads the archive afresh, which lets unreadableArchive() swap the file first.
    QList<TVersionState> load(const QString& path) {
        TEarlierVersionsLoader loader(path, Name);
        QList<TVersionState> states;
        int batches = 0;
        // Connected before Start() so that no batch is missed. With `this` as context, a signal
        // raised on another thread is delivered in the test's own thread, so the list needs no
        // lock.
        connect(&loader, &TEarlierVersionsLoader::StatesRead, this, [&](const QList<TVersionState>& batch) {
            states += batch;
            ++batches;
        });
        loader.Start();
        // QTRY_VERIFY leaves its function with a plain `return;`, which would not compile in one
        // that returns a list, hence the lambda. A timeout marks the test failed but ends just the
        // lambda, and load() still returns what has arrived.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(loader.Finished(), 10000);
        }();
        if (!states.isEmpty())
            [&] {
                QVERIFY(batches >= 1);
            }();
        return states;
    }

    // The notes of now come from nowDocument() and not from the archive. They form the first of
    // States(), ahead of the newest entry.
    TEarlierVersions model() {
        TEarlierVersions m;
        m.SetNow(nowDocument());
        m.AddStates(load(archive));
        return m;
    }

    // The reference points into `m`, so the model must outlive it. The whole entry name is
    // compared, which keeps ".20240102_0900" apart from ".20240102_0900-2".
    static const TVersionState& state(const TEarlierVersions& m, const QString& suffix) {
        for (const TVersionState& s : m.States())
            if (s.entry == Name + suffix)
                return s;
        // qFatal ends the program, so no return is needed here. A wrong suffix is a mistake in the
        // test and not a result to report.
        qFatal("no state %s", qPrintable(suffix));
    }

private slots:
    void init() {
        env = std::make_unique<TestEnv>();
        archive = env->path("fixture.zip");
        // Written again for each test, because unreadableArchive() overwrites the file.
        QVERIFY(writeZip(archive, fixtureEntries()));
    }
    void cleanup() { env.reset(); }

    void entryNames_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("number");
        // The kinds are carried as int in the columns. In the rows that expect `other`, the empty
        // date is what an invalid QDateTime prints, and the number is a filler that the test does
        // not compare.
        const int state = int(TBackupKind::State), deleted = int(TBackupKind::DeletedNote),
                  before = int(TBackupKind::BeforeRestore), other = int(TBackupKind::Other);
        // A run's name has no seconds, so 14:05 reads back as 14:05:00. A name without a trailing
        // number counts as number 1.
        QTest::newRow("run") << Name + ".20080627_1405" << state << "20080627_140500" << 1;
        QTest::newRow("same minute") << Name + ".20080627_1405-3" << state << "20080627_140500" << 3;
        QTest::newRow("deleted") << Name + ".deleted-20080627_140512" << deleted << "20080627_140512" << 1;
        QTest::newRow("deleted twice")
            << Name + ".deleted-20080627_140512-2" << deleted << "20080627_140512" << 2;
        QTest::newRow("before restore")
            << Name + ".before-restore-20080627_140512" << before << "20080627_140512" << 1;
        // Seconds belong to the deleted and before-restore names and not to a run, so the same
        // stamp that is right there makes this one foreign. The next row is the opposite case.
        QTest::newRow("seconds in a run") << Name + ".20080627_140512" << other << "" << 1;
        QTest::newRow("no seconds deleted") << Name + ".deleted-20080627_1405" << other << "" << 1;
        // Month 13: eight digits in the right place are not enough, the date must exist.
        QTest::newRow("no such day") << Name + ".20081327_1405" << other << "" << 1;
        QTest::newRow("other file") << "Other.TKSettings.20080627_1405" << other << "" << 1;
        // The first entry of a minute carries no number, so a written "-1" is not a name the
        // archive uses.
        QTest::newRow("number one") << Name + ".20080627_1405-1" << other << "" << 1;
        // The name must match from its first character, so an entry inside a folder is not taken
        // for a state.
        QTest::newRow("folder") << "x/" + Name + ".20080627_1405" << other << "" << 1;
    }
    void entryNames() {
        QFETCH(QString, entry);
        QFETCH(int, kind);
        QFETCH(QString, when);
        QFETCH(int, number);
        const TBackupName name = ParseBackupEntryName(Name, entry);
        QCOMPARE(int(name.kind), kind);
        // Comparing the printed form covers the invalid date too, as it prints as an empty string.
        QCOMPARE(name.when.toString("yyyyMMdd_HHmmss"), when);
        if (name.kind != TBackupKind::Other)
            QCOMPARE(name.number, number);
        // What the program writes reads back.
        const QDateTime at(QDate(2008, 6, 27), QTime(14, 5, 12));
        // The time has 12 seconds, so the comparison of `when` below would fail if the seconds
        // were lost on the way out or back.
        QCOMPARE(ParseBackupEntryName(Name, DeletedNoteEntryName(Name, at)).kind, TBackupKind::DeletedNote);
        QCOMPARE(ParseBackupEntryName(Name, BeforeRestoreEntryName(Name, at)).when, at);
    }

    void statesNewestFirstAndArchiveUnchanged() {
        const QByteArray before = *ReadWholeFile(archive, AnySize);
        // The time is compared as well as the bytes, since rewriting the file with the same
        // content would leave the bytes equal. Both are taken before model() opens the archive.
        const QDateTime modified = QFileInfo(archive).lastModified();
        const TEarlierVersions m = model();
        QStringList rows;
        // Suffix, kind and number of notes go into one string per state, so a single comparison
        // checks the order along with the content and a failure shows the row that differs.
        for (const TVersionState& s : m.States())
            rows << QStringLiteral("%1 %2 %3")
                        .arg(s.entry.mid(Name.size()))
                        .arg(int(s.kind))
                        .arg(s.notes.size());
        const auto row = [](const char* suffix, TStateKind kind, int notes) {
            return QStringLiteral("%1 %2 %3").arg(suffix).arg(int(kind)).arg(notes);
        };
        // Within the same minute the "-2" entry is the later one and stands above the plain name.
        // An unreadable entry keeps its place by date, with no notes.
        QCOMPARE(rows,
                 (QStringList{row("", TStateKind::Now, 3), row(".20240105_0900", TStateKind::Unreadable, 0),
                              row(".deleted-20240104_101011", TStateKind::DeletedNote, 1),
                              row(".deleted-20240104_101010", TStateKind::DeletedNote, 1),
                              row(".20240103_0900", TStateKind::Outside, 2),
                              row(".20240102_0900-2", TStateKind::Run, 1),
                              row(".20240102_0900", TStateKind::Run, 2),
                              row(".20240101_0900", TStateKind::Run, 2)}));
        // The entry that cannot be read says why; the rest is there.
        QVERIFY2(state(m, ".20240105_0900").error.contains("line 1"),
                 qPrintable(state(m, ".20240105_0900").error));
        // Reading changed nothing.
        QCOMPARE(*ReadWholeFile(archive, AnySize), before);
        QCOMPARE(QFileInfo(archive).lastModified(), modified);
        // States that hold a note unchanged share one copy of it.
        QCOMPARE(state(m, ".20240101_0900").notes.at(1).note, state(m, ".20240102_0900").notes.at(1).note);
    }

    void unreadableArchive_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a zip") << QByteArray("these are not the notes");
        QTest::newRow("cut short") << QByteArray(); // the fixture's first half
    }
    void unreadableArchive() {
        QFETCH(QByteArray, content);
        // The empty row stands for the fixture without its last 200 bytes. A zip file keeps its
        // directory at the end, so the cut takes away what a reader needs to find the entries.
        if (content.isEmpty())
            content = ReadWholeFile(archive, AnySize)->chopped(200);
        QVERIFY(WriteFileDurably(archive, content));
        const QList<TVersionState> states = load(archive);
        // When the archive as a whole cannot be read, there is one Unreadable state whose error
        // names the file, and not an empty list. A single broken entry, by contrast, leaves the
        // other states in place.
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().kind, TStateKind::Unreadable);
        QVERIFY2(states.first().error.contains("fixture.zip"), qPrintable(states.first().error));
        // A damaged archive must be left as found, neither repaired nor replaced.
        QCOMPARE(*ReadWholeFile(archive, AnySize), content);
    }

    void marks_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QList<int>>("marks");
        const int same = int(TNoteMark::Same), changed = int(TNoteMark::Changed),
                  deleted = int(TNoteMark::Deleted);
        // The dentist note's text differs from now, and the milk note matches although its truth
        // values are spelled differently.
        QTest::newRow("first run") << ".20240101_0900" << QList<int>{changed, same};
        // No note of now has createtime 45001.5, so that note counts as deleted although the entry
        // is a whole document.
        QTest::newRow("outside") << ".20240103_0900" << QList<int>{deleted, same};
        QTest::newRow("deleted note") << ".deleted-20240104_101010" << QList<int>{deleted};
        // The mark depends on the notes now and not on the kind of entry: 45000.25 is there again
        // with another text, so it is changed and not deleted.
        QTest::newRow("deleted, then made again") << ".deleted-20240104_101011" << QList<int>{changed};
    }
    void marks() {
        QFETCH(QString, entry);
        QFETCH(QList<int>, marks);
        const TEarlierVersions m = model();
        QList<int> got;
        for (const TStateNote& n : state(m, entry).notes)
            got << int(m.Mark(*n.note));
        QCOMPARE(got, marks);
        // Every note of Now is the same as now.
        for (const TStateNote& n : m.States().first().notes)
            QCOMPARE(m.Mark(*n.note), TNoteMark::Same);
    }

    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("firstRunNotes");
        // Without a search the states without notes are listed as well. Any word typed drops the
        // unreadable entry, since it has no note to match.
        QTest::newRow("none") << ""
                              << QStringList{"",
                                             ".20240105_0900",
                                             ".deleted-20240104_101011",
                                             ".deleted-20240104_101010",
                                             ".20240103_0900",
                                             ".20240102_0900-2",
                                             ".20240102_0900",
                                             ".20240101_0900"}
                              << QStringList{"Call the dentist\nabout Tuesday", "Milk"};
        // The "-2" run falls out because it holds just the milk note. Now stays, as its note reads
        // "Call the dentist at 3pm".
        QTest::newRow("letter case") << "DENTIST"
                                     << QStringList{"", ".deleted-20240104_101011", ".20240102_0900",
                                                    ".20240101_0900"}
                                     << QStringList{"Call the dentist\nabout Tuesday"};
        QTest::newRow("accents") << "zahnarztin" << QStringList{".20240103_0900"} << QStringList{};
        QTest::newRow("accents typed") << "ZAHNÄRZTIN" << QStringList{".20240103_0900"} << QStringList{};
        // The words must occur in the same note, in any letter case, and extra blanks do not
        // count. "Call the Dentist at 3" has no "tuesday", so the run of 2 January is not shown.
        QTest::newRow("two words") << "  dentist   tuesday "
                                   << QStringList{".deleted-20240104_101011", ".20240101_0900"}
                                   << QStringList{"Call the dentist\nabout Tuesday"};
        // Both words occur in the archive but in different notes, so nothing matches.
        QTest::newRow("nowhere") << "dentist stamps" << QStringList{} << QStringList{};
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, states);
        QFETCH(QStringList, firstRunNotes);
        TEarlierVersions m = model();
        m.SetSearch(query);
        QStringList shown;
        // VisibleStates() gives indexes into States(), not positions among the visible ones.
        for (const int i : m.VisibleStates())
            shown << m.States().at(i).entry.mid(Name.size());
        QCOMPARE(shown, states);
        // Looked up in States() and not among the visible ones, because the notes of this run are
        // asked for even when the search hides it. The accent rows expect an empty list then.
        int firstRun = -1;
        for (int i = 0; i < m.States().size(); ++i)
            if (m.States().at(i).entry == Name + ".20240101_0900")
                firstRun = i;
        QStringList notes;
        for (const int i : m.VisibleNotes(firstRun))
            notes << m.States().at(firstRun).notes.at(i).note->text;
        QCOMPARE(notes, firstRunNotes);
    }

    void restoreChoices() {
        const TEarlierVersions m = model();
        const auto choice = [&](const char* entry, int i) {
            return m.RestoreChoice(*state(m, entry).notes.at(i).note);
        };
        // The choice follows the mark: a note missing now comes back as new, a changed one asks
        // whether to replace or keep both, and one that is the same needs nothing.
        QCOMPARE(choice(".deleted-20240104_101010", 0), TRestoreChoice::AsNew);
        QCOMPARE(choice(".20240101_0900", 0), TRestoreChoice::ReplaceOrKeepBoth);
        QCOMPARE(choice(".20240101_0900", 1), TRestoreChoice::NothingToDo);
        QCOMPARE(choice(".20240103_0900", 0), TRestoreChoice::AsNew);
        // The child a restore reads again is the note's own, comments and all before it.
        QCOMPARE(state(m, ".20240101_0900").notes.at(1).child, 1);
        // The document is read from the archive again by its entry name, independent of the model,
        // so `child` has to point at the same note in this fresh copy.
        const TXmlElement kept = ReadArchivedDocument(archive, Name + ".20240101_0900");
        QCOMPARE(RequiredChild(ArchivedNote(kept, 1), "text").text, QString("Milk"));
        // The run holds two notes, children 0 and 1, so 2 is one past the end. That, a broken
        // entry and a missing one each throw and do not return an empty element.
        QVERIFY_THROWS_EXCEPTION(TacklyError, ArchivedNote(kept, 2));
        QVERIFY_THROWS_EXCEPTION(TacklyError, ReadArchivedDocument(archive, Name + ".20240105_0900"));
        QVERIFY_THROWS_EXCEPTION(TacklyError, ReadArchivedDocument(archive, Name + ".nothing"));

        QList<bool> all;
        // The flags come in the order of States(). The four true ones at the end are the outside
        // document and the three runs, so a document another program wrote can be restored whole.
        for (int i = 0; i < m.States().size(); ++i)
            all << m.CanRestoreAll(i);
        // Now, the unreadable entry and the two kept notes cannot be made the current state.
        QCOMPARE(all, (QList<bool>{false, false, false, false, true, true, true, true}));
    }
};

// The loader and the model need an event loop but no widgets, so the test runs without a GUI
// application.
QTEST_GUILESS_MAIN(TestEarlierVersions)
#include "test_earlier_versions.moc"
