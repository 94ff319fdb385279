// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The earlier versions of the notes as the backup archive keeps them: every state, the notes
// of each, how each note stands against the notes now, and a search over all of them. No
// window: the dialog shows what this holds, and the archive is read in the background.

#include "common/BackupArchive.h"
#include "common/TextSearch.h"
#include "common/Values.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class TXmlElement;

// One note as a state holds it. States share the notes they hold unchanged.
struct TVersionNote {
    QString text;
    QString folded; // the text as the search compares it
    QString skin;
    TFont font;
    // The note's identity; none when the element has no readable createtime.
    std::optional<double> createTime;
    // Everything stored of the note but its identity: equal means the same note.
    quint64 look = 0;
};
using TVersionNotePtr = std::shared_ptr<const TVersionNote>;

struct TStateNote {
    TVersionNotePtr note;
    // Its place among the children of the state's Notes element.
    int child = 0;
};

enum class TStateKind {
    Now,
    Run,           // the document as a run of this program found it
    Outside,       // a document this program did not write
    DeletedNote,   // one note, kept when it was deleted
    BeforeRestore, // the notes before a Restore All
    Unreadable,    // an entry (or the archive) that cannot be read: see `error`
};

struct TVersionState {
    TStateKind kind = TStateKind::Run;
    QString entry; // the archive entry; empty for Now and for an unreadable archive
    QDateTime when;
    int number = 1; // the "-2", "-3" of entries of the same minute
    QString error;
    QList<TStateNote> notes;
};

enum class TNoteMark { Same, Changed, Deleted };

enum class TRestoreChoice {
    AsNew,             // no note has its createtime: it comes back as a new note
    ReplaceOrKeepBoth, // a note with its createtime is there: the user chooses
    NothingToDo,       // that note is there as it is
};

// Reads a note's element into what the list shows; raises nothing: an element that is
// not a note gives nothing.
std::optional<TVersionNote> ReadVersionNote(const TXmlElement& element);

// Keeps one copy of each note that several states hold unchanged; folds the text of each
// note it has not seen for the search.
class TNoteInterner {
public:
    TVersionNotePtr Intern(TVersionNote note);
    qsizetype Size() const { return m_notes.size(); }

private:
    QHash<QByteArray, TVersionNotePtr> m_notes;
};

// A state from a document's bytes. `kind` is Run for a document the program keeps once per
// run; when the bytes are not what this program writes, the state is Outside. A document
// that cannot be parsed, or has no Notes element, is Unreadable with the reason.
TVersionState ReadVersionState(const QByteArray& bytes, TStateKind kind, TNoteInterner* interner = nullptr);

// The archive's entries in the order the dialog lists them, newest first (the time the
// name holds, else the entry's date); entries whose names this program does not write are
// left out.
struct TOrderedEntry {
    TArchiveEntry entry;
    TBackupName name;
};
QList<TOrderedEntry> OrderedEntries(const QList<TArchiveEntry>& entries, const QString& fileName);

// The states and the marks; lives on the interface thread.
class TEarlierVersions {
public:
    // The notes now: the Now state, and what the marks and restore choices compare with.
    void SetNow(const QByteArray& document);
    // States read from the archive; they take their place by time, newest first, after Now.
    void AddStates(const QList<TVersionState>& states);

    const QList<TVersionState>& States() const { return m_states; }
    // The states the search leaves (all when there is none), as indexes into States.
    QList<int> VisibleStates() const;
    // The notes of state `state` that the search leaves, as indexes into its notes.
    QList<int> VisibleNotes(int state) const;
    void SetSearch(const QString& query);
    QString Search() const { return m_query; }

    TNoteMark Mark(const TVersionNote& note) const;
    TRestoreChoice RestoreChoice(const TVersionNote& note) const;
    // Whether Restore All can make that state the current one.
    bool CanRestoreAll(int state) const;

private:
    bool stateMatches(const TVersionState& state) const;
    bool noteMatches(const TVersionNote& note) const;

    QList<TVersionState> m_states;
    // Beside each state its number in the order states came (-1 for Now), and for each
    // note of the archive the numbers of the states holding it, so that a search looks
    // at every distinct note once.
    QList<int> m_ids;
    int m_nextId = 0;
    QHash<const TVersionNote*, QList<int>> m_statesOf;
    // createtime to the looks of the notes now that have it.
    QMultiHash<double, quint64> m_now;
    QString m_query;
    TTextSearch m_search;
    // What the search found of each note so far: states share most of their notes.
    mutable QHash<const TVersionNote*, bool> m_matches;
};

// Reads the states of an archive on a thread of its own and hands them over in batches on
// the thread that made it: the first state as soon as it is read, then about every
// `BatchMs`. Ends when destroyed.
class TEarlierVersionsLoader : public QObject {
    Q_OBJECT
public:
    // The archive is `archivePath`, beside the settings file named `fileName`.
    TEarlierVersionsLoader(const QString& archivePath, const QString& fileName, QObject* parent = nullptr);
    ~TEarlierVersionsLoader() override;

    int BatchMs = 40;
    void Start();
    bool Finished() const { return m_finished; }

signals:
    // An archive that cannot be opened comes as one Unreadable state.
    void StatesRead(const QList<TVersionState>& states);
    void Done();

private:
    void run();

    QString m_path;
    QString m_fileName;
    std::atomic<bool> m_stop{false};
    bool m_finished = false;
    std::thread m_thread;
};

// The document an entry holds; raises TacklyError with the reason when it cannot be read.
TXmlElement ReadArchivedDocument(const QString& archivePath, const QString& entry);
// The child `child` of the document's Notes element; raises TacklyError when there is none.
const TXmlElement& ArchivedNote(const TXmlElement& document, int child);
