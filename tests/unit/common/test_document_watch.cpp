// SPDX-License-Identifier: GPL-3.0-or-later
// Following the document on disk: what someone else puts there is handed on once whole; the
// run's own writes, a file still being written and a broken one are not.
#include "TestSupport.h"

#include "common/DocumentWatch.h"
#include "common/FileUtils.h"

#include <QDir>
#include <QtTest>

#include <memory>

namespace {
const QByteArray Doc1 = "<TacklyProperties><Notes/></TacklyProperties>";
const QByteArray Doc2 = "<TacklyProperties><Settings/><Notes/></TacklyProperties>";

// As sync tools do: the whole new file renamed over the old one.
void replace(const QString& path, const QByteArray& bytes) {
    writeFile(path + ".~sync", bytes);
    QVERIFY(QFile::remove(path) || !QFile::exists(path));
    QVERIFY(QFile::rename(path + ".~sync", path));
}
} // namespace

class TestDocumentWatch : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    QByteArray ours;
    std::unique_ptr<TDocumentWatch> watch;
    QList<QByteArray> changed;
    QStringList copies;

    void startWatch() {
        watch = std::make_unique<TDocumentWatch>(
            path, [this](const TFileStamp&, const QByteArray& bytes) { return bytes == ours; });
        watch->SettleMs = 100;
        watch->changedOutside = [this](const QByteArray& bytes) {
            changed << bytes;
        };
        watch->conflictCopy = [this](const QString& where, const QByteArray&) {
            copies << where;
        };
        watch->start();
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        path = dir->filePath("Tackly.TKSettings");
        ours = Doc1;
        writeFile(path, ours);
        changed.clear();
        copies.clear();
    }
    void cleanup() {
        watch.reset();
        dir.reset();
    }

    void anotherProgramsVersionIsHandedOn() {
        startWatch();
        replace(path, Doc2);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 2000);
        QCOMPARE(changed.at(0), Doc2);
        // Once only.
        QTest::qWait(300);
        QCOMPARE(changed.size(), 1);
    }

    void ownWritesAreNot() {
        startWatch();
        ours = Doc2;
        QVERIFY(WriteFileDurably(path, ours));
        QTest::qWait(400);
        QCOMPARE(changed.size(), 0);
    }

    void aFileStillBeingWrittenIsWaitedFor() {
        startWatch();
        // Written in place in two halves, with a pause longer than the settling time.
        writeFile(path, Doc2.left(20));
        QTest::qWait(250);
        QCOMPARE(changed.size(), 0);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write(Doc2.mid(20));
        }
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 2000);
        QCOMPARE(changed.at(0), Doc2);
    }

    void aBrokenFileIsLeftAlone() {
        startWatch();
        replace(path, "<TacklyProperties><Notes>");
        QTest::qWait(500);
        QCOMPARE(changed.size(), 0);
    }

    void conflictCopiesAreFound() {
        const QString copy = dir->filePath("Tackly.sync-conflict-20261226-051500-7AXQ2KD.TKSettings");
        writeFile(copy, Doc2); // there before the start
        startWatch();
        QTRY_COMPARE_WITH_TIMEOUT(copies.size(), 1, 2000);
        QCOMPARE(copies.at(0), copy);
        const QString later = dir->filePath("Tackly (laptop's conflicted copy 2026-12-26).TKSettings");
        writeFile(later, Doc1);
        QTRY_COMPARE_WITH_TIMEOUT(copies.size(), 2, 2000);
        QCOMPARE(copies.at(1), later);
    }
};

QTEST_GUILESS_MAIN(TestDocumentWatch)
#include "test_document_watch.moc"
