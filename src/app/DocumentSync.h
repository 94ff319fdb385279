// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running notes kept in step with the settings document on disk when another machine
// writes it (through a file-sync tool): each outside version, and each conflict copy the
// tool leaves beside it, is kept in the backup archive, merged note by note with the
// running state and applied through the note collection; the merge is written back only
// when it holds something the outside version lacks.

#include "common/DocumentWatch.h"
#include "common/SettingsUnit.h"
#include "common/XmlUnit.h"
#include "notes/NoteCollection.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class TDocumentSync : public QObject {
public:
    // `loaded` is the document the load read whole from the file, the first state both
    // sides shared (none: the default document, or one read in part).
    TDocumentSync(const QString& path, std::optional<TXmlElement> loaded);
    ~TDocumentSync() override;

    // The document this run writes: the settings, the notes and their tombstones. Kept as
    // the shared state once it is on disk.
    QByteArray Build();
    // Hooks itself into the autosave and starts watching the folder.
    void Start(TSettingsAutosave* autosave);

    // Settings taken from the other machine (language, updates, shortcuts): the program
    // makes them take effect.
    std::function<void()> settingsTaken;

    // Where a version to take in comes from: the document on disk; a conflict copy beside
    // it; a version that our own write replaced in its last moment (kept already).
    enum class TSource { Document, ConflictCopy, Replaced };
    // Takes a version in; false when it has to wait (a dialog is open, or a merge is
    // under way) unless `now`. `*taken` says whether it was merged (not: unreadable, or
    // it could not be kept).
    // `copyPath` names a conflict copy, removed once it is kept.
    // `replacedBase` is, for a version our write replaced, what the run knew of the file
    // before that write.
    bool TakeIn(const QByteArray& bytes, TSource source, bool now = false, bool* taken = nullptr,
                const QString& copyPath = QString(), const std::optional<QByteArray>& replacedBase = {});
    // Before a save: a version on disk that is not the one this run last read or wrote is
    // taken in first. False when the save has to wait.
    bool BeforeSave(bool final);
    // What the last merge did to the notes (tests, benchmarks).
    TMergeApplied LastApplied;

private:
    struct TState {
        QByteArray bytes;
        std::shared_ptr<const TXmlElement> document;
    };
    const TXmlElement* base();
    // The document of those bytes, from what was read or built, else parsed (null: none).
    const TXmlElement* documentOf(const std::optional<QByteArray>& bytes);
    // The texts of each note (by createtime) that both sides had: the load's, and those of
    // every version of the document read from elsewhere; the last few of each.
    void rememberSharedTexts(const TXmlElement& document);
    // For a conflict copy, a version one side never took from the other: per note, the
    // text that is the older state of the two (its own, when both sides had it; ours, when
    // both had it and it is no newer), so that only rival texts are kept beside the note.
    TXmlElement sharedBaseFor(const TXmlElement& version, const TXmlElement& ours) const;
    QHash<double, QStringList> m_sharedTexts;
    void tryAgainLater();
    void retry();
    // Takes a conflict copy in and, once it is kept and merged, removes it.
    bool takeConflictCopy(const QString& path, const QByteArray& bytes, bool now);

    QString m_path;
    TSettingsAutosave* m_autosave = nullptr;
    std::unique_ptr<TDocumentWatch> m_watch;
    // The last states this run read or built, one of which is what the file last held.
    TState m_read, m_built;
    bool m_busy = false;
    bool m_inSave = false;
    // The program's end: what comes in is merged into the document written, not into the
    // windows (which may have no display left to show on).
    bool m_final = false;
    std::shared_ptr<const TXmlElement> m_finalDocument;
    QTimer m_retry;
    // What waits to be taken in: conflict copies by path, and replaced versions (no path).
    struct TWaiting {
        QString path;
        QByteArray bytes;
        std::optional<QByteArray> base;
    };
    QList<TWaiting> m_waiting;
    bool m_documentWaits = false;
    // An unreadable version on disk: told of once, and waited for a while (it may still be
    // being written) before a save replaces it, kept in the archive.
    QByteArray m_broken;
    QElapsedTimer m_brokenSince;
};

// The running program's, or nullptr.
extern TDocumentSync* DocumentSync;
