// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The backup archive: a zip file beside a document that keeps its earlier versions, one
// deflated entry each. Every writer of the archive goes through AddBackupEntry; readers
// (TArchiveReader, in BackupArchiveRead.cpp) open it read-only and never change it.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct TBackupEntryOptions {
    // The entry's date; unset: now.
    QDateTime when;
    // The permission bits the archive gets (those of the document it keeps); unset: a new
    // archive is private to the user and an existing one keeps its own.
    std::optional<unsigned> mode;
    // An entry of the same name that holds other bytes is replaced; otherwise it stays and
    // the new one is named with "-2", "-3", ... after it.
    bool replaceSameName = false;
};

// Adds `bytes` to the archive at `archivePath` (created when missing) as an entry named
// `entryName`; an entry of that name holding the same bytes already is enough. Every other
// entry is kept. Never raises: false on failure with the reason in `*reason`.
// `*storedName` gets the name the bytes are under.
bool AddBackupEntry(const QString& archivePath, const QString& entryName, const QByteArray& bytes,
                    const TBackupEntryOptions& options = {}, QString* reason = nullptr,
                    QString* storedName = nullptr);

// What an entry's name says it holds.
enum class TBackupKind {
    State,         // the document as a run found it, or as another program left it
    DeletedNote,   // one note, kept when it was deleted
    BeforeRestore, // the notes as they were before a state was restored over them
    Other,         // a name this program does not write
};

struct TBackupName {
    TBackupKind kind = TBackupKind::Other;
    // The local time of the name; invalid for Other.
    QDateTime when;
    // 1 for the plain name, 2 for "-2", ...
    int number = 1;
};
// Reads "Tackly.TKSettings.20080627_1405", "...-2", "....deleted-20080627_140512" and
// "....before-restore-20080627_140512" of the settings file named `fileName`.
TBackupName ParseBackupEntryName(const QString& fileName, const QString& entryName);
// "Tackly.TKSettings" and 27 June 2008 14:05:12 give "Tackly.TKSettings.deleted-20080627_140512".
QString DeletedNoteEntryName(const QString& fileName, const QDateTime& when);
// The same with "before-restore-".
QString BeforeRestoreEntryName(const QString& fileName, const QDateTime& when);

struct TArchiveEntry {
    QString name;
    qint64 size = 0;
    QDateTime modified; // invalid when the archive does not say
};

// An archive opened read-only; nothing done through it changes the file.
class TArchiveReader {
public:
    // Raises TacklyError naming the archive and the reason when it cannot be opened.
    explicit TArchiveReader(const QString& archivePath);
    ~TArchiveReader();
    TArchiveReader(const TArchiveReader&) = delete;
    TArchiveReader& operator=(const TArchiveReader&) = delete;

    // Every entry, in the archive's order.
    QList<TArchiveEntry> Entries() const;
    // The bytes of the entry `name`; raises TacklyError with the reason when it cannot be
    // read (missing, damaged, larger than `maxSize`).
    QByteArray Read(const QString& name, qint64 maxSize = qint64(1) << 30) const;

private:
    struct TZip;
    QString m_path;
    std::unique_ptr<TZip> m_zip;
};
