#pragma once
// The settings document: one XML file per user with the two settings and every note,
// read once at start, written once at shutdown through a temporary file that replaces
// the old one only when it is whole on disk, after the old one went into a zip backup.

#include <QDateTime>
#include <QString>

#include <functional>

class QByteArray;
class TXmlElement;

// Used whenever the settings file cannot be read: automatic updates on, no language,
// one sample note.
extern const QString DefaultSettingsDocument;

// The note collection plugs in here, so that this unit needs no note window.
using LoadNotesFunction = std::function<void(const TXmlElement& notes)>;
using SaveNotesFunction = std::function<void(TXmlElement& notes)>;

// UserDataFolder + SettingsFileName.
QString SettingsFilePath();

// Reads the document at `path`, or the default document when the file is missing,
// unreadable or not well-formed. Takes autoUpdate and the language (attribute "Language",
// else "language"; the language is chosen with selectLanguage) from the first `Settings`
// child of the root, whatever the root is called, and hands the first `Notes` child to
// `loadNotes`. Raises TacklyError when there is no `Notes` element. The caller sets
// SettingsLoaded once this returns.
void LoadSettingsDocument(const QString& path, const LoadNotesFunction& loadNotes);
// The start-up load: LoadSettingsDocument(SettingsFilePath(), loadNotes).
void LoadSettings(const LoadNotesFunction& loadNotes);

// The shutdown save. Returns at once unless SettingsLoaded, which it clears: the document
// is written at most once per run and never after an incomplete load. Then
// SaveSettingsDocument(SettingsFilePath(), ...) and DeleteFolderTree(TempFolder).
void SaveSettings(const SaveNotesFunction& saveNotes);

// Builds the document (root TacklyProperties, Settings with autoUpdate and language, Notes
// filled by `saveNotes`), adds the file now at `path` to the backup archive, and writes
// the new document in its place. A failing backup is ignored. When the document cannot be
// built or written, an error box names the file and the reason, the file at `path` is
// left as it was, and the result is false.
bool SaveSettingsDocument(const QString& path, const SaveNotesFunction& saveNotes,
                          const QDateTime& now = QDateTime::currentDateTime());

// "Tackly.TKSettings" and 27 June 2008 14:05 give "Tackly.TKSettings.20080627_1405".
QString BackupEntryName(const QString& fileName, const QDateTime& when);
// Adds the bytes of the file at `path` to `path` + ".zip" (created when missing) as one
// deflated entry named BackupEntryName; an entry of the same name (a save within the same
// minute) is replaced, every other entry is kept. Never raises; false on any failure.
bool BackupSettingsFile(const QString& path, const QDateTime& when);

// Writes `data` to a temporary file beside `path`, flushes it to disk, renames it over
// `path` and flushes the folder, so that `path` holds either the old or the new bytes
// whole at every moment. A symbolic link at `path` is followed. On failure the
// temporary file is removed, `path` is untouched and `*error` gets the system's reason.
bool WriteFileDurably(const QString& path, const QByteArray& data, QString* error = nullptr);

namespace SettingsTesting {
enum class WriteStep { Created, Wrote, Synced, Closed, Renamed };
// Called after each step of WriteFileDurably (after every chunk for Wrote); a non-zero
// result fails that step with this errno value.
extern std::function<int(WriteStep)> writeStepHook;
} // namespace SettingsTesting
