// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings document: one XML file per user with the two settings and every note,
// read once at start and written within seconds of every change (and at shutdown) through
// a temporary file that replaces the old one only when it is whole on disk. The document
// the run started from, and any file another program put there, go into a zip backup
// before they are replaced.

#include "common/FileUtils.h"
#include "common/XmlUnit.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// Used whenever the settings file cannot be read: automatic updates on, no language,
// one sample note.
extern const QString DefaultSettingsDocument;

// The note collection plugs in here, so that this unit needs no note window.
using LoadNotesFunction = std::function<void(const TXmlElement& notes)>;
using SaveNotesFunction = std::function<void(TXmlElement& notes)>;
// What the document holds after Notes (the tombstones of deleted notes): written by the
// note collection too.
using SaveRestFunction = std::function<void(TXmlElement& root)>;
// The whole document read, after its notes; `whole` is false for the default document and
// for one read in part.
using LoadRestFunction = std::function<void(const TXmlElement& root, bool whole)>;
// The program's choice of the interface language the document names.
using SelectLanguageFunction = std::function<void(const QString& name)>;
// How this unit tells the user what went wrong: the unreadable file at the load, a save
// that failed. The program installs a function that shows the text in an error box;
// without one the text is only logged.
using SettingsReportFunction = std::function<void(const QString& text)>;
void SetSettingsReport(SettingsReportFunction report);

// A damaged document read in part: its path, why it is not well-formed, the notes read
// (complete before the damage) of those it shows (start tags counted past the damage too),
// and the copy of it that was kept (native separators throughout).
struct TSalvageReport {
    QString path;
    QString reason;
    int recovered = 0;
    int seen = 0;
    std::optional<QString> copy;
};
using SalvageReportFunction = std::function<void(const TSalvageReport& report)>;
// Tells of a damaged document read in part; without one, a plain text goes the
// SetSettingsReport way.
void SetSalvageReport(SalvageReportFunction report);

// UserDataFolder + SettingsFileName.
QString SettingsFilePath();

// Reads the document at `path`, or the default document when the file is missing,
// unreadable or not well-formed. A file that exists but cannot be read or parsed is first
// kept beside itself (UnreadableCopyName) and a report names the file, the reason and
// the copy; a missing file is silent. Of a document that is not well-formed, the notes
// complete before the damage are read instead of the default document, when there is one
// (SetSalvageReport tells of it). Takes autoUpdate and the language (attribute
// "Language", else "language"; CurrentLanguage, then chosen with `selectLanguage` when
// given) from the first `Settings` child of the root, whatever the root is called (what
// else it holds is written back by BuildSettingsDocument), and then hands the first
// `Notes` child to `loadNotes`. Raises TacklyError when there is no `Notes` element. The
// caller sets SettingsLoaded once this returns.
// `loadRest`, when given, sees the whole document after the notes.
void LoadSettingsDocument(const QString& path, const LoadNotesFunction& loadNotes,
                          const SelectLanguageFunction& selectLanguage = {},
                          const LoadRestFunction& loadRest = {});
// The start-up load: LoadSettingsDocument(SettingsFilePath(), ...).
void LoadSettings(const LoadNotesFunction& loadNotes, const SelectLanguageFunction& selectLanguage,
                  const LoadRestFunction& loadRest = {});
// Takes the settings of a `Settings` element as the load does (autoUpdate, askBeforeDelete,
// the global shortcuts, the language, what this version does not know); null takes nothing
// but the shortcuts' defaults.
void ReadSettingsElement(const TXmlElement* settings, const SelectLanguageFunction& selectLanguage);

// "Tackly.TKSettings" and 27 June 2008 14:05 give "Tackly.TKSettings.unreadable-20080627_1405".
QString UnreadableCopyName(const QString& fileName, const QDateTime& when);

// The file as the last LoadSettingsDocument found it: its stamp and, when it was read,
// its bytes.
struct TLoadedFile {
    TFileStamp stamp;
    std::optional<QByteArray> bytes;
    // The file could not be used and no copy of it could be made.
    bool copyMissing = false;
};
TLoadedFile LastLoadedFile();

// The program's end. Returns at once unless SettingsLoaded, which it clears: nothing is
// written after it, nor after an incomplete load. With an autosave (SettingsAutosave) the
// final state goes through it, after any write still running; otherwise
// SaveSettingsDocument(SettingsFilePath(), ...). Then DeleteFolderTree(TempFolder).
// False when the state could not be written.
bool SaveSettings(const SaveNotesFunction& saveNotes);

// Any change to what the document holds: the autosave writes it soon.
void MarkSettingsChanged();
// A change the user has just confirmed (OK in a dialog, the end of writing on a note, a
// delete, a restore): the autosave writes the document now instead of after its quiet
// time. Call it after the change itself; nothing is written when the document is what was
// last written.
void SaveSettingsNow();

// The backup archive beside the settings file: SettingsFilePath() + ".zip".
QString BackupArchivePath();

// Writes the document while the program runs: at most QuietMs after the last change, and
// at least every LongestMs during a long run of changes. The bytes are built on the
// interface thread; when they equal what was last written (or the state right after the
// load), nothing is written. The disk work runs on one worker thread, in order. Before it
// first replaces the file, the run backs it up (once per run), and a file that is not
// what the run last read or wrote is backed up before it is replaced; so is an unreadable
// file the load could not copy. Until those are on disk nothing is written. A failed write
// (or backup) leaves the previous file, reports once (SetSettingsReport), and is tried again
// on the next change and every RetryMs until it succeeds.
class TSettingsAutosave : public QObject {
    Q_OBJECT
public:
    using BuildFunction = std::function<QByteArray()>;
    using AllowedFunction = std::function<bool()>;

    // `build` makes the document's bytes; nothing is written while `allowed` is false.
    // `loaded` is the file as the run read it; `baseline` the document right after the load
    // (without one, the first flush writes).
    TSettingsAutosave(const QString& path, BuildFunction build, AllowedFunction allowed,
                      const TLoadedFile& loaded, const std::optional<QByteArray>& baseline);
    // Waits for the write still running.
    ~TSettingsAutosave() override;

    int QuietMs = 2000;
    int LongestMs = 5000;
    int RetryMs = 30000;

    // Called on the interface thread before each state is built (`final` for the program's
    // end), so that a version someone else wrote is taken in first; false puts the save off
    // for a while (not the final one).
    std::function<bool(bool final)> BeforeBuild;
    // A version someone else put in place while a write was under way, replaced by it: it
    // is in the archive already, and is handed over on the interface thread to be taken in,
    // with what the run knew of the file before that write (the state both last shared).
    std::function<void(const QByteArray& bytes, const std::optional<QByteArray>& before)> OutsideVersion;

    // What the run last read or wrote at the path; safe from any thread.
    struct TKnownFile {
        TFileStamp stamp;
        std::optional<QByteArray> bytes;
    };
    TKnownFile Known() const;
    // The run has read (and kept) the version now at the path: it is no longer someone
    // else's, and the next write replaces it without another backup.
    void SetKnown(const TFileStamp& stamp, const QByteArray& bytes);
    // The current state counts as written: nothing is written until it changes (after it
    // was taken from the file on disk).
    void TakeBaselineNow();
    // Keeps another program's version in the archive on the worker thread, before any
    // write handed over later; then removes `removeAfter` (a conflict copy) when it still
    // holds those bytes. When it cannot be kept, the next write keeps the file it replaces.
    void KeepVersion(const QByteArray& bytes, const QString& removeAfter = QString());

    void Changed();
    // Builds the baseline `ms` from now, unless a change came first.
    void TakeBaselineLater(int ms);
    // Builds and hands over the current state unless it is what was last handed over.
    void Flush();
    // The program's end: the timers stop, a write still running finishes, then the current
    // state is written (the document was changed or not) and the worker stops. A failure
    // is reported. True when the file holds the state.
    bool FinalSave();
    // Waits until every write handed over has finished (tests, benchmarks).
    void WaitIdle();
    // Writes handed to the worker and finished so far (tests).
    int WritesDone() const;

private:
    struct TWorker;
    void finished(quint64 number, bool ok, const QString& reason);

    QString m_path;
    BuildFunction m_build;
    AllowedFunction m_allowed;
    std::optional<QByteArray> m_handedOver; // unset after a failure: the next flush writes
    QTimer m_timer;
    QTimer m_retry;
    QElapsedTimer m_firstPending;
    bool m_errorShown = false;
    bool m_final = false;
    bool m_changed = false;
    bool m_flushing = false;
    quint64 m_number = 0;
    std::unique_ptr<TWorker> m_worker;
};

// The autosave of the running program, or nullptr (before the load, after the end).
extern TSettingsAutosave* SettingsAutosave;

// libzip draws its temporary names from OpenSSL, and OpenSSL tears itself down from the
// exit handler it registers when first initialised. Called before the program's own exit
// handler is registered, so that a save from that handler still finds it working.
void InitCryptoBeforeExitHandlers();

// Builds the document (root TacklyProperties, Settings with autoUpdate and language, Notes
// filled by `saveNotes`), adds the file now at `path` to the backup archive, and writes
// the new document in its place. When the document cannot be built or written, or the
// file now there cannot be backed up, a report names the file and the reason, the file at
// `path` is left as it was, and the result is false.
bool SaveSettingsDocument(const QString& path, const SaveNotesFunction& saveNotes,
                          const QDateTime& now = QDateTime::currentDateTime());

// The document's bytes: root TacklyProperties, Settings with autoUpdate, language and
// what else the last load found there, Notes filled by `saveNotes`, then what `saveRest`
// appends. Raises what they raise.
QByteArray BuildSettingsDocument(const SaveNotesFunction& saveNotes, const SaveRestFunction& saveRest = {});
// The same document, not yet written out.
TXmlElement BuildSettingsElement(const SaveNotesFunction& saveNotes, const SaveRestFunction& saveRest = {});

// "Tackly.TKSettings" and 27 June 2008 14:05 give "Tackly.TKSettings.20080627_1405".
QString BackupEntryName(const QString& fileName, const QDateTime& when);
// Adds the bytes of the file at `path` to `path` + ".zip" (created when missing) as one
// deflated entry named BackupEntryName; an entry of the same name (a save within the same
// minute) is replaced, unless `keepExisting`: then an entry of the same name holding other
// bytes stays and the new one is named with "-2", "-3", ... after it. Every other entry is
// kept. The archive gets the permissions of the file. Never raises; false on any failure,
// which is logged, with a text naming the archive and the reason in `*error`.
bool BackupSettingsFile(const QString& path, const QDateTime& when, bool keepExisting = false,
                        QString* error = nullptr);
// The same with bytes that were at `path` (another program's version read, or replaced).
bool BackupSettingsBytes(const QString& path, const QByteArray& bytes, const QDateTime& when,
                         bool keepExisting = false, QString* error = nullptr);
