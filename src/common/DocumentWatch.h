// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Notices, while the program runs, a settings document that someone else put in place (a
// file-sync tool replaces it by rename, an editor may rewrite it), and the conflict copies a
// sync tool leaves beside it. A version is handed on only once it is whole: well-formed and
// the same in two reads SettleMs apart; one that stays broken is logged and left alone.

#include "common/FileUtils.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class TDocumentWatch : public QObject {
public:
    // Whether what is now at the path is what this run last read or wrote there.
    using KnownFunction = std::function<bool(const TFileStamp& stamp, const QByteArray& bytes)>;

    TDocumentWatch(const QString& path, KnownFunction known, QObject* parent = nullptr);

    // How long a version must stay the same before it is taken; how often the folder is
    // looked at besides what the file system reports (some report nothing, network ones).
    int SettleMs = 500;
    int PollMs = 30000;

    void start();
    // Looks at once (the save does so before it replaces the document).
    void checkNow();

    // Another program's whole version of the document.
    std::function<void(const QByteArray& bytes)> changedOutside;
    // A whole conflict copy a sync tool made of the document; `path` is where it lies.
    std::function<void(const QString& path, const QByteArray& bytes)> conflictCopy;

private:
    struct TCandidate {
        TFileStamp stamp;
        QByteArray bytes;
    };
    void look();
    void settle();
    void watchAgain();

    QString m_path;
    QString m_folder;
    QString m_name;
    KnownFunction m_known;
    QFileSystemWatcher m_watcher;
    QTimer m_poll;
    QTimer m_settle;
    TFileStamp m_seen;
    // Versions read once and waiting for their second read, by path.
    QHash<QString, TCandidate> m_pending;
    // Versions handed on or given up, by path, so that each is looked at once.
    QHash<QString, TFileStamp> m_done;
};
