// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "ZipFixture.h"

#include "common/BackupArchive.h"
#include "common/FileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <zip.h>

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The calls that put a file on disk, as the C library gets them: every flush and rename
// of this program passes here on its way to the kernel.
namespace {
std::mutex g_callsMutex;
QStringList g_calls;
bool g_recording = false;

QString fdName(int fd) {
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd))).fileName();
}
void record(const QString& call) {
    std::lock_guard lock(g_callsMutex);
    if (g_recording)
        g_calls << call;
}
template <typename F> F realCall(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int fsync(int fd) {
    static const auto real = realCall<int (*)(int)>("fsync");
    record(QStringLiteral("fsync ") + fdName(fd));
    return real(fd);
}
extern "C" int fdatasync(int fd) {
    static const auto real = realCall<int (*)(int)>("fdatasync");
    record(QStringLiteral("fdatasync ") + fdName(fd));
    return real(fd);
}
extern "C" int rename(const char* from, const char* to) {
    static const auto real = realCall<int (*)(const char*, const char*)>("rename");
    record(
        QStringLiteral("rename %1 %2")
            .arg(QFileInfo(QFile::decodeName(from)).fileName(), QFileInfo(QFile::decodeName(to)).fileName()));
    return real(from, to);
}

namespace {
// Everything in the folder but the archive and what the test put there.
QStringList debris(const QString& folder) {
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)
        .filter(QRegularExpression("^(?!(archive\\.zip|keep)$)"));
}
} // namespace

class TestBackupArchive : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QString archive;

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        archive = dir->filePath("archive.zip");
    }
    void cleanup() {
        FileTesting::targetStepHook = nullptr;
        g_recording = false;
        g_calls.clear();
        dir.reset();
    }

    // The new archive is on the disk before it takes the old one's name, and the name is
    // on the disk after: a power cut at any moment leaves the old archive or the new one.
    void flushedBeforeAndAfterTheRename_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new archive") << false;
        QTest::newRow("existing archive") << true;
    }
    void flushedBeforeAndAfterTheRename() {
        QFETCH(bool, existing);
        if (existing)
            QVERIFY(AddBackupEntry(archive, "first", "the first version"));
        g_recording = true;
        QString reason;
        QVERIFY2(AddBackupEntry(archive, "second", "the second version", {}, &reason), qPrintable(reason));
        g_recording = false;
        const QStringList calls = g_calls;
        QCOMPARE(calls.size(), 3);
        QVERIFY2(QRegularExpression("^fsync ~archive\\.zip\\.\\w{6}\\.tmp$").match(calls[0]).hasMatch(),
                 qPrintable(calls.join(" | ")));
        QCOMPARE(calls[1], calls[0].mid(6).prepend("rename ") + " archive.zip");
        QCOMPARE(calls[2], "fsync " + QFileInfo(dir->path()).fileName());
        QCOMPARE(readZip(archive).value("second"), QByteArray("the second version"));
        QCOMPARE(debris(dir->path()), QStringList());
    }

    // A write that fails at any step leaves the archive as it was (or none at all) and no
    // temporary file; a write killed at any step leaves the old or the new archive whole,
    // and the next write clears what the dead one left.
    void failedOrKilledAtEveryStep_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("kill");
        QTest::newRow("new archive, failing") << false << false;
        QTest::newRow("existing archive, failing") << true << false;
        QTest::newRow("new archive, killed") << false << true;
        QTest::newRow("existing archive, killed") << true << true;
    }
    void failedOrKilledAtEveryStep() {
        QFETCH(bool, existing);
        QFETCH(bool, kill);
        const QByteArray big = QByteArray("a long document ").repeated(20000);
        for (int stop = 1;; ++stop) {
            QFile::remove(archive);
            if (existing)
                QVERIFY(AddBackupEntry(archive, "old", "the old version"));
            const QByteArray before = existing ? readFile(archive) : QByteArray();
            int steps = 0;
            bool reached = false;
            FileTesting::targetStepHook = [&](const QString&, FileTesting::WriteStep s) {
                if (++steps != stop || s == FileTesting::WriteStep::Renamed)
                    return 0;
                reached = true;
                if (kill)
                    ::raise(SIGKILL);
                return ENOSPC;
            };
            if (kill) {
                const pid_t child = fork();
                QVERIFY(child >= 0);
                if (child == 0)
                    _exit(AddBackupEntry(archive, "new", big) ? 0 : 1);
                int status = 0;
                QCOMPARE(waitpid(child, &status, 0), child);
                FileTesting::targetStepHook = nullptr;
                if (WIFEXITED(status))
                    break; // ran past the last step
                const auto entries = readZip(archive);
                QVERIFY2(existing ? entries.contains("old") : !QFileInfo::exists(archive),
                         qPrintable(QString("step %1").arg(stop)));
                QVERIFY(AddBackupEntry(archive, "later", "x"));
                QCOMPARE(debris(dir->path()), QStringList());
            } else {
                QString reason;
                const bool ok = AddBackupEntry(archive, "new", big, {}, &reason);
                FileTesting::targetStepHook = nullptr;
                if (!reached) {
                    QVERIFY(ok);
                    break;
                }
                QVERIFY(!ok);
                QCOMPARE(reason, qt_error_string(ENOSPC));
                QCOMPARE(existing ? readFile(archive) : QByteArray(), before);
                QCOMPARE(QFileInfo::exists(archive), existing);
                QCOMPARE(debris(dir->path()), QStringList());
            }
            QVERIFY(stop < 100);
        }
    }

    // What an earlier version's writer left behind when it was killed goes; files that only
    // look alike stay.
    void earlierLeftoversGo() {
        QVERIFY(AddBackupEntry(archive, "old", "v"));
        writeFile(archive + ".Ab12Cd", "a temporary file libzip never renamed");
        writeFile(dir->filePath("keep"), "not ours");
        QVERIFY(AddBackupEntry(archive, "new", "w"));
        QCOMPARE(debris(dir->path()), QStringList());
        QVERIFY(QFileInfo::exists(dir->filePath("keep")));
    }

    // An entry of the same name is replaced only by the same bytes (or when asked to);
    // other bytes go under the next free "-N" name.
    void sameName_data() {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QByteArrayList>("added");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QByteArrayList>("kept");
        QTest::newRow("same bytes") << false << QByteArrayList{"a", "a"} << QStringList{"e"}
                                    << QByteArrayList{"a"};
        QTest::newRow("other bytes") << false << QByteArrayList{"a", "b", "c", "b"}
                                     << QStringList{"e", "e-2", "e-3"} << QByteArrayList{"a", "b", "c"};
        QTest::newRow("replacing") << true << QByteArrayList{"a", "b"} << QStringList{"e"}
                                   << QByteArrayList{"b"};
    }
    void sameName() {
        QFETCH(bool, replace);
        QFETCH(QByteArrayList, added);
        QFETCH(QStringList, names);
        QFETCH(QByteArrayList, kept);
        QVERIFY(AddBackupEntry(archive, "other", "stays"));
        TBackupEntryOptions options;
        options.replaceSameName = replace;
        QString stored;
        for (const QByteArray& bytes : added)
            QVERIFY(AddBackupEntry(archive, "e", bytes, options, nullptr, &stored));
        QCOMPARE(stored, names[kept.indexOf(added.last())]);
        auto entries = readZip(archive);
        QCOMPARE(entries.take("other"), QByteArray("stays"));
        QCOMPARE(entries.keys(), names);
        QCOMPARE(QByteArrayList(entries.values()), kept);
    }

    // The archive gets the mode asked for, a new one and an existing one alike.
    void mode_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("mode");
        QTest::newRow("new, private") << false << 0600;
        QTest::newRow("new, shared") << false << 0644;
        QTest::newRow("existing, narrowed") << true << 0600;
        QTest::newRow("existing, widened") << true << 0640;
    }
    void mode() {
        QFETCH(bool, existing);
        QFETCH(int, mode);
        if (existing) {
            QVERIFY(AddBackupEntry(archive, "old", "v"));
            QCOMPARE(::chmod(QFile::encodeName(archive).constData(), existing && mode == 0600 ? 0644 : 0600),
                     0);
        }
        TBackupEntryOptions options;
        options.mode = unsigned(mode);
        QVERIFY(AddBackupEntry(archive, "new", "w", options));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(archive).constData(), &st), 0);
        QCOMPARE(QString::number(st.st_mode & 0777, 8), QString::number(mode, 8));
    }
};

QTEST_GUILESS_MAIN(TestBackupArchive)
#include "test_backup_archive.moc"
