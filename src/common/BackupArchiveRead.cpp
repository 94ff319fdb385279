// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/BackupArchive.h"

#include "common/Errors.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <zip.h>

// Reads the backup archive: it names and recognises entries, lists them and returns their bytes.
// ParseBackupEntryName undoes what the two name builders make and also accepts the minute-stamped
// names of saved states; a name that does not fit gives an untouched TBackupName. TArchiveReader
// opens the zip in its constructor and holds it until destroyed, so Entries and Read work on one
// open handle. Failures to open or read go through raiseError, while Entries skips what it cannot
// describe.
TBackupName ParseBackupEntryName(const QString& fileName, const QString& entryName) {
    TBackupName result;
    if (!entryName.startsWith(fileName + QLatin1Char('.')))
        return result;
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(deleted-|before-restore-)?(\d{8}_\d{4})(\d{2})?(?:-(\d{1,4}))?$)"));
    // Only the part after the file name and its dot is matched. For "a.xml.YYYYMMDD_HHMM-2" that
    // leaves the stamp and "-2": no prefix, no seconds, number 2, hence a State.
    const QRegularExpressionMatch m = pattern.match(QStringView(entryName).mid(fileName.size() + 1));
    if (!m.hasMatch())
        return result;
    const QString prefix = m.captured(1);
    // Seconds only in the names of kept notes and restores; the run states have minutes.
    if (prefix.isEmpty() == m.hasCaptured(3))
        return result;
    // The pattern checks digits only, so month 13 gets this far and is turned down by isValid. The
    // stamp is read as local time, as secondsEntryName writes it.
    const QDateTime when =
        QDateTime::fromString(m.captured(2) + (m.hasCaptured(3) ? m.captured(3) : QStringLiteral("00")),
                              QStringLiteral("yyyyMMdd_HHmmss"));
    if (!when.isValid())
        return result;
    result.when = when;
    result.number = m.hasCaptured(4) ? m.captured(4).toInt() : 1;
    // Numbering starts at "-2", as in AddBackupEntry; the first entry has no suffix and counts as
    // 1. A name ending in "-0" or "-1" is therefore foreign, and a fresh result is returned
    // because this one is already partly filled.
    if (result.number < 2 && m.hasCaptured(4))
        return TBackupName();
    result.kind = prefix.isEmpty()                      ? TBackupKind::State
                  : prefix == QLatin1String("deleted-") ? TBackupKind::DeletedNote
                                                        : TBackupKind::BeforeRestore;
    return result;
}

namespace {
// "<file>.<kind>-YYYYMMDD_HHMMSS": the names ParseBackupEntryName reads back.
QString secondsEntryName(const QString& fileName, QLatin1String kind, const QDateTime& when) {
    return fileName + QLatin1Char('.') + kind +
           when.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}
} // namespace

// Two calls within one second give the same name; AddBackupEntry then adds a number unless told to
// replace.
QString DeletedNoteEntryName(const QString& fileName, const QDateTime& when) {
    return secondsEntryName(fileName, QLatin1String("deleted-"), when);
}

QString BeforeRestoreEntryName(const QString& fileName, const QDateTime& when) {
    return secondsEntryName(fileName, QLatin1String("before-restore-"), when);
}

struct TArchiveReader::TZip {
    zip_t* za = nullptr;
    ~TZip() {
        // Still null when opening failed.
        if (za)
            zip_discard(za); // read-only: nothing to write back
    }
};

TArchiveReader::TArchiveReader(const QString& archivePath)
    : m_path(archivePath), m_zip(std::make_unique<TZip>()) {
    int error = 0;
    m_zip->za = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error);
    if (!m_zip->za)
        raiseError(QStringLiteral("The archive \"%1\" cannot be read: %2")
                       .arg(QDir::toNativeSeparators(archivePath), ZipErrorText(error)));
}

// Defined here because unique_ptr needs the complete TZip to delete it.
TArchiveReader::~TArchiveReader() = default;

QList<TArchiveEntry> TArchiveReader::Entries() const {
    QList<TArchiveEntry> entries;
    const zip_int64_t count = zip_get_num_entries(m_zip->za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        // An entry without a name could not be asked for through Read, so it is left out.
        if (zip_stat_index(m_zip->za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            continue;
        TArchiveEntry entry;
        entry.name = QString::fromUtf8(st.name);
        // -1 stands for a size the archive does not give.
        entry.size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : -1;
        if (st.valid & ZIP_STAT_MTIME)
            entry.modified = QDateTime::fromSecsSinceEpoch(qint64(st.mtime));
        entries.append(entry);
    }
    return entries;
}

QByteArray TArchiveReader::Read(const QString& name, qint64 maxSize) const {
    const QByteArray utf8 = name.toUtf8();
    const auto fail = [&](const QString& why) -> QByteArray {
        raiseError(QStringLiteral("The entry \"%1\" cannot be read: %2").arg(name, why));
    };
    zip_stat_t st;
    if (zip_stat(m_zip->za, utf8.constData(), 0, &st) != 0)
        return fail(QString::fromUtf8(zip_strerror(m_zip->za)));
    // Checked before the buffer is allocated, so the size stated in the archive cannot claim more
    // memory than maxSize. An unknown size is refused with the same message.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(maxSize))
        return fail(QStringLiteral("it is too large"));
    zip_file_t* f = zip_fopen(m_zip->za, utf8.constData(), 0);
    if (!f)
        return fail(QString::fromUtf8(zip_strerror(m_zip->za)));
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    // A damaged entry shows only when it is read to its end and its checksum compared.
    const QString why = n < 0 ? QString::fromUtf8(zip_file_strerror(f)) : QString();
    // This frees f, so its error text had to be copied first.
    const int closed = zip_fclose(f);
    if (n < 0)
        return fail(why);
    // The buffer starts uninitialised: after a short read its tail would be random bytes.
    if (n != zip_int64_t(st.size))
        return fail(QStringLiteral("it ends early"));
    // Closing reports its error as a bare code, not through the archive, so the text is made from
    // that code and copied before zip_error_fini releases it.
    if (closed != 0) {
        zip_error_t e;
        zip_error_init_with_code(&e, closed);
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return fail(text);
    }
    return data;
}
