// SPDX-License-Identifier: GPL-3.0-or-later
// The autosave under a slow or failing disk and with other programs writing the file: what
// lands last, what the user is told, and what goes into the backup first.
#include "TestSupport.h"
#include "ZipFixture.h"

#include "common/FileUtils.h"
#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Holds the first write the worker thread starts until released, and records the file's
// content after every rename, in the order the renames happened.
class WriteGate {
public:
    explicit WriteGate(QString path) : m_path(std::move(path)), m_main(std::this_thread::get_id()) {
        // The document's writes only: the backup archive goes through the same writer.
        FileTesting::targetStepHook = [this](const QString& target, FileTesting::WriteStep step) {
            if (QFileInfo(target).fileName() != QFileInfo(m_path).fileName())
                return 0;
            if (step == FileTesting::WriteStep::Created && std::this_thread::get_id() != m_main) {
                std::unique_lock lock(m_mutex);
                if (!m_heldOnce) {
                    m_heldOnce = m_holding = true;
                    m_changed.notify_all();
                    m_changed.wait(lock, [this] { return !m_holding; });
                }
            }
            if (step == FileTesting::WriteStep::Renamed) {
                const QByteArray now = ReadWholeFile(m_path, AnySize).value_or(QByteArray());
                std::lock_guard lock(m_mutex);
                m_landed << now;
            }
            return 0;
        };
    }
    ~WriteGate() {
        release();
        FileTesting::targetStepHook = nullptr;
    }
    // Returns once the worker waits at the gate.
    bool waitHeld() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_holding; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }
    QList<QByteArray> landed() {
        std::lock_guard lock(m_mutex);
        return m_landed;
    }

private:
    QString m_path;
    std::thread::id m_main;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_heldOnce = false;
    bool m_holding = false;
    QList<QByteArray> m_landed;
};

// Whether `seen` holds the documents in the order they were handed over (a write that a
// newer one made needless may be left out) and ends with the newest.
bool inHandOverOrder(const QList<QByteArray>& seen, const QList<QByteArray>& handedOver) {
    qsizetype next = 0;
    for (const QByteArray& s : seen) {
        const qsizetype at = handedOver.indexOf(s, next);
        if (at < 0)
            return false;
        next = at + 1;
    }
    return !seen.isEmpty() && seen.last() == handedOver.last();
}

} // namespace

class TestAutosave : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    QString path;
    QStringList reports;
    QByteArray state;
    std::unique_ptr<TSettingsAutosave> autosave;

    // An autosave of `state` over a file that holds `start`, as the run read it.
    void startAutosave(const QByteArray& start) {
        writeFile(path, start);
        const TLoadedFile loaded{StampOf(path), start};
        autosave = std::make_unique<TSettingsAutosave>(
            path, [this] { return state; }, [] { return true; }, loaded, start);
        autosave->QuietMs = 10;
        autosave->LongestMs = 50;
        autosave->RetryMs = 600000; // only changes write again
    }

private slots:
    void init() {
        env = std::make_unique<TestEnv>();
        path = SettingsFilePath();
        reports.clear();
        SetSettingsReport([this](const QString& text) { reports << text; });
    }
    void cleanup() {
        autosave.reset();
        SetSettingsReport({});
        FileTesting::writeStepHook = nullptr;
        FileTesting::targetStepHook = nullptr;
        FileTesting::exchangeHook = nullptr;
        env.reset();
    }

    // A slow disk: documents handed over while one is being written land in their order,
    // the newest last.
    void writesLandInOrder() {
        startAutosave("<start/>");
        WriteGate gate(path);
        const QList<QByteArray> states{"<a/>", "<b/>", "<c/>", "<d/>"};
        state = states[0];
        autosave->Flush();
        QVERIFY(gate.waitHeld());
        for (qsizetype i = 1; i < states.size(); ++i) {
            state = states[i];
            autosave->Flush();
        }
        gate.release();
        autosave->WaitIdle();
        QVERIFY2(inHandOverOrder(gate.landed(), states), qPrintable(gate.landed().join(' ')));
        QCOMPARE(readFile(path), states.last());
    }

    // The program's end waits for the write still running: an older document never lands
    // after the final state.
    void finalSaveLandsAfterTheRunningWrite() {
        startAutosave("<start/>");
        WriteGate gate(path);
        state = "<autosaved/>";
        autosave->Flush();
        QVERIFY(gate.waitHeld());
        state = "<final/>";
        std::thread releaser([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            gate.release();
        });
        const bool saved = autosave->FinalSave();
        releaser.join();
        autosave.reset(); // every thread of it has ended
        QVERIFY(saved);
        QCOMPARE(gate.landed(), (QList<QByteArray>{"<autosaved/>", "<final/>"}));
        QCOMPARE(readFile(path), QByteArray("<final/>"));
    }

    // Told of every failure that follows a success, not only of the first of the run.
    void everyFailureAfterASuccessIsTold() {
        startAutosave("<start/>");
        const auto refuse = [] {
            FileTesting::writeStepHook = [](FileTesting::WriteStep s) {
                return s == FileTesting::WriteStep::Created ? ENOSPC : 0;
            };
        };
        refuse();
        state = "<first/>";
        autosave->Changed();
        QTRY_COMPARE(reports.size(), 1);
        FileTesting::writeStepHook = nullptr;
        state = "<second/>";
        autosave->Changed();
        QTRY_COMPARE(readFile(path), QByteArray("<second/>"));
        autosave->WaitIdle();
        QTest::qWait(50); // the success reaches the interface thread
        refuse();
        state = "<third/>";
        autosave->Changed();
        QTRY_COMPARE(reports.size(), 2);
        QVERIFY(reports[1].contains(qt_error_string(ENOSPC)));
        QCOMPARE(readFile(path), QByteArray("<second/>"));
    }

    // A file another program wrote in place is backed up before it is replaced, also when
    // it is exactly as long as the one the run wrote.
    void foreignFileOfTheSameLengthIsBackedUp() {
        startAutosave("<start/>");
        state = "<ours-1/>";
        autosave->Changed();
        QTRY_COMPARE(readFile(path), QByteArray("<ours-1/>"));
        autosave->WaitIdle();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite)); // the same file, the same size
            QCOMPARE(f.write("<sync-1/>"), qint64(9));
        }
        QCOMPARE(QFileInfo(path).size(), qint64(QByteArray("<ours-1/>").size()));
        state = "<ours-2/>";
        autosave->Changed();
        QTRY_COMPARE(readFile(path), QByteArray("<ours-2/>"));
        autosave->WaitIdle();
        const QList<QByteArray> kept = readZip(path + ".zip").values();
        QVERIFY2(kept.contains("<sync-1/>"), qPrintable(QList<QByteArray>(kept).join(' ')));
        QVERIFY(kept.contains("<start/>"));
    }

    // Another program renames its version over the document while a write stands between
    // its look at the file and its rename: the exchange finds it, keeps it in the archive and
    // hands it over to be taken in; where the file system cannot exchange, the plain rename
    // still writes.
    void aVersionPutInPlaceDuringAWriteIsKept_data() {
        QTest::addColumn<int>("exchangeError");
        QTest::addColumn<bool>("final");
        QTest::newRow("while the program runs") << 0 << false;
        QTest::newRow("at the program's end") << 0 << true;
        QTest::newRow("no exchange on this file system") << EINVAL << false;
        QTest::newRow("no exchange in this kernel") << ENOSYS << true;
    }
    void aVersionPutInPlaceDuringAWriteIsKept() {
        QFETCH(int, exchangeError);
        QFETCH(bool, final);
        const QByteArray theirs = "<TacklyProperties><Notes/></TacklyProperties>";
        startAutosave("<start/>");
        QList<QByteArray> handedOver;
        autosave->OutsideVersion = [&](const QByteArray& bytes, const std::optional<QByteArray>& before) {
            QCOMPARE(before, std::optional<QByteArray>("<start/>"));
            handedOver << bytes;
            state = "<merged/>";
        };
        FileTesting::exchangeHook = [exchangeError] {
            return exchangeError;
        };
        bool once = true;
        FileTesting::targetStepHook = [&](const QString& target, FileTesting::WriteStep step) {
            if (step == FileTesting::WriteStep::Closed && once &&
                QFileInfo(target).fileName() == QFileInfo(path).fileName()) {
                once = false;
                const QString temp = path + ".incoming";
                writeFile(temp, theirs);
                return ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0
                           ? 0
                           : errno;
            }
            return 0;
        };
        state = "<ours/>";
        if (final) {
            QVERIFY(autosave->FinalSave());
        } else {
            autosave->Flush();
            autosave->WaitIdle();
            if (!exchangeError)
                QTRY_COMPARE(handedOver.size(), 1);
            QTest::qWait(50);
        }
        FileTesting::exchangeHook = nullptr;
        FileTesting::targetStepHook = nullptr;
        const QList<QByteArray> kept = readZip(path + ".zip").values();
        if (exchangeError) {
            // Replaced unseen: what a plain rename cannot help.
            QCOMPARE(handedOver.size(), 0);
            QCOMPARE(readFile(path), QByteArray("<ours/>"));
            return;
        }
        QCOMPARE(handedOver, QList<QByteArray>{theirs});
        QVERIFY2(kept.contains(theirs), qPrintable(QList<QByteArray>(kept).join(' ')));
        // The end writes what it took in at once; a running program on its next save.
        QCOMPARE(readFile(path), final ? QByteArray("<merged/>") : QByteArray("<ours/>"));
        QVERIFY(!QFileInfo::exists(path + ".incoming"));
        QCOMPARE(QDir(QFileInfo(path).path()).entryList({"~*.tmp"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void namesCarryTheDate_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("unreadable");
        // Day and month both above 12 and below 10: a swap or a lost zero shows.
        QTest::newRow("27 June") << QDateTime(QDate(2008, 6, 27), QTime(14, 5))
                                 << "Tackly.TKSettings.20080627_1405"
                                 << "Tackly.TKSettings.unreadable-20080627_1405";
        QTest::newRow("5 January") << QDateTime(QDate(2024, 1, 5), QTime(9, 7))
                                   << "Tackly.TKSettings.20240105_0907"
                                   << "Tackly.TKSettings.unreadable-20240105_0907";
        QTest::newRow("31 December") << QDateTime(QDate(2023, 12, 31), QTime(23, 59))
                                     << "Tackly.TKSettings.20231231_2359"
                                     << "Tackly.TKSettings.unreadable-20231231_2359";
    }
    void namesCarryTheDate() {
        QFETCH(QDateTime, when);
        QFETCH(QString, backup);
        QFETCH(QString, unreadable);
        QCOMPARE(BackupEntryName(QStringLiteral("Tackly.TKSettings"), when), backup);
        QCOMPARE(UnreadableCopyName(QStringLiteral("Tackly.TKSettings"), when), unreadable);
    }

    // A file that could not be read but was moved aside whole: the user is told where it is.
    void fileMovedAsideIsNamedInTheMessage() {
        writeFile(path, "<R><Notes/></R>");
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        {
            const WithoutFileRights asUser;
            LoadSettingsDocument(path, [](const TXmlElement&) {});
        }
        const QStringList copies = QDir(UserDataFolder).entryList({"Tackly.TKSettings.unreadable-*"});
        QCOMPARE(copies.size(), 1);
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(QDir::toNativeSeparators(UserDataFolder + copies[0])),
                 qPrintable(reports[0]));
        QVERIFY2(!reports[0].contains("No copy"), qPrintable(reports[0]));
    }
};

QTEST_GUILESS_MAIN(TestAutosave)
#include "test_autosave.moc"
