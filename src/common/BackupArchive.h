// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The backup archive: a zip file beside a document that keeps its earlier versions, one
// deflated entry each. Every writer of the archive goes through AddBackupEntry.

#include <QByteArray>
#include <QDateTime>
#include <QString>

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
