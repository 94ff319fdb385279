// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DocumentWatch.h"

#include "common/DocumentMerge.h"
#include "common/Logging.h"
#include "common/XmlUnit.h"

#include <QDir>
#include <QFileInfo>

// Finds new versions of one document and of the conflict copies beside it by comparing file
// stamps, and hands on their bytes once two reads agree. File system signals, the poll timer and
// checkNow() all lead to look(), which keeps a first read in m_pending and starts the single-shot
// m_settle. settle() then reads again and either queues the version for another round or records
// it in m_done and passes it to a callback. What stands at the path at construction counts as done
// already. Polling begins with start().
TDocumentWatch::TDocumentWatch(const QString& path, KnownFunction known, QObject* parent)
    : QObject(parent), m_path(path), m_known(std::move(known)) {
    const QFileInfo info(path);
    m_folder = info.absolutePath();
    m_name = info.fileName();
    m_seen = StampOf(path);
    m_done.insert(m_path, m_seen);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &TDocumentWatch::look);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &TDocumentWatch::look);
    connect(&m_poll, &QTimer::timeout, this, &TDocumentWatch::look);
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &TDocumentWatch::settle);
}

void TDocumentWatch::start() {
    m_poll.start(PollMs);
    watchAgain();
    // Conflict copies that came while the program was not running.
    look();
}

void TDocumentWatch::checkNow() {
    look();
}

void TDocumentWatch::watchAgain() {
    // A replaced file is a new file: the watch on the old one is gone.
    if (!m_watcher.directories().contains(m_folder) && !m_watcher.addPath(m_folder))
        qCWarning(lcSettings) << "cannot watch" << m_folder << "; looking every" << PollMs / 1000 << "s";
    // QFileSystemWatcher drops a file that was removed or replaced, so it is added again here as
    // soon as the path exists.
    if (QFileInfo::exists(m_path) && !m_watcher.files().contains(m_path))
        m_watcher.addPath(m_path);
}

void TDocumentWatch::look() {
    watchAgain();
    QStringList paths{m_path};
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        if (IsConflictCopyName(name, m_name))
            paths << QDir(m_folder).filePath(name);
    for (const QString& path : paths) {
        const TFileStamp stamp = StampOf(path);
        // For a path not met before, value() gives a default stamp whose `exists` is false, which
        // cannot equal the stamp of an existing file.
        if (!stamp.exists || m_done.value(path) == stamp)
            continue;
        const auto pending = m_pending.constFind(path);
        if (pending != m_pending.cend() && pending->stamp == stamp)
            continue; // its second read is due
        const std::optional<QByteArray> bytes = ReadWholeFile(path, AnySize);
        if (!bytes)
            continue;
        // The program's own save changes the stamp too; a version it recognises is marked done
        // without a second read.
        if (path == m_path && m_known && m_known(stamp, *bytes)) {
            m_done.insert(path, stamp);
            continue;
        }
        m_pending.insert(path, {stamp, *bytes});
    }
    // A running timer is not restarted, or a steady stream of signals would put off the second
    // read again and again.
    if (!m_pending.isEmpty() && !m_settle.isActive())
        m_settle.start(SettleMs);
}

void TDocumentWatch::settle() {
    // Emptying m_pending first leaves it free for versions that are still changing, and for a
    // look() that a callback sets off while this loop runs.
    const QHash<QString, TCandidate> pending = std::exchange(m_pending, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const QString& path = it.key();
        const TFileStamp stamp = StampOf(path);
        if (!stamp.exists)
            continue; // gone meanwhile: nothing to take
        const std::optional<QByteArray> raw = ReadWholeFile(path, AnySize);
        if (!raw)
            continue;
        if (*raw != it->bytes || !(stamp == it->stamp)) {
            m_pending.insert(path, {stamp, *raw}); // still being written: once more
            continue;
        }
        // Marked before the parse and the callbacks, so that a broken version is logged once and a
        // look() from a callback does not queue this one again.
        m_done.insert(path, stamp);
        TXmlError error;
        if (!ParseXmlInOnePiece(*raw, &error)) {
            // The same twice and still not a document: left alone until it changes.
            qCWarning(lcSettings).noquote()
                << "the document" << path
                << "that another program wrote cannot be read and is left as it is:" << error.message
                << "line" << error.line << "column" << error.column;
            continue;
        }
        if (path == m_path) {
            // Asked again, since the program may have read or written this very version after the
            // first read.
            if (m_known && m_known(stamp, *raw))
                continue;
            if (changedOutside)
                changedOutside(*raw);
        } else if (conflictCopy) {
            conflictCopy(path, *raw);
        }
    }
    if (!m_pending.isEmpty())
        m_settle.start(SettleMs);
}
