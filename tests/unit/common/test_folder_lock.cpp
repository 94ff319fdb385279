// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/FolderLock.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// Checks the folder lock across two processes: a forked child takes it and reports over a pipe,
// then the parent finds the folder held, kills the child and gets the lock itself.
class TestFolderLock : public QObject {
    Q_OBJECT
private slots:
    // Another process holds the folder until it dies, however it dies; no file appears.
    void heldByAnotherProcessUntilItDies() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("Tackly");
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            TFolderLock lock(folder);
            const char c = lock.state() == TFolderLock::State::Locked ? 'y' : 'n';
            [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
            ::pause();
            // _exit leaves out the exit handlers that the child inherited from the test program.
            _exit(0);
        }
        char c = 0;
        // Blocks until the child has tried the lock, so the second attempt cannot come too early.
        QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
        QCOMPARE(c, 'y');
        {
            const TFolderLock second(folder);
            QCOMPARE(int(second.state()), int(TFolderLock::State::HeldElsewhere));
        }
        ::kill(child, SIGKILL);
        // Waiting makes sure the child is gone before the third attempt.
        QCOMPARE(::waitpid(child, nullptr, 0), child);
        const TFolderLock third(folder);
        QCOMPARE(int(third.state()), int(TFolderLock::State::Locked));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        ::close(ready[0]);
        ::close(ready[1]);
    }
};

QTEST_GUILESS_MAIN(TestFolderLock)
#include "test_folder_lock.moc"
