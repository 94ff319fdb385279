// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/BackupArchive.h"

#include "common/Errors.h"
#include "common/Logging.h"

#include <QFile>

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The bytes of the entry `name`, or nothing when there is none.
std::optional<QByteArray> entryBytes(zip_t* za, const char* name) {
    zip_stat_t st;
    if (zip_stat(za, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    zip_file_t* f = zip_fopen(za, name, 0);
    if (!f)
        return std::nullopt;
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    if (n != zip_int64_t(st.size))
        return std::nullopt;
    return data;
}
} // namespace

bool AddBackupEntry(const QString& archivePath, const QString& entryName, const QByteArray& data,
                    const TBackupEntryOptions& options, QString* reason, QString* storedName) {
    const auto failed = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    const QDateTime when = options.when.isValid() ? options.when : QDateTime::currentDateTime();
    const mode_t mode = options.mode ? mode_t(*options.mode & 0777) : 0600;
    const QByteArray archive = QFile::encodeName(archivePath);
    // libzip gives its temporary file the mode of the archive it replaces, so a new archive
    // starts as an empty one (the end record alone) of the right mode.
    const int created = ::open(archive.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (created >= 0) {
        static const char emptyArchive[22] = {'P', 'K', 5, 6};
        const bool whole =
            ::write(created, emptyArchive, sizeof emptyArchive) == ssize_t(sizeof emptyArchive);
        const int err = errno;
        ::close(created);
        if (!whole) {
            ::unlink(archive.constData());
            return failed(SystemErrorText(err));
        }
    } else if (options.mode && ::chmod(archive.constData(), mode) != 0) {
        qCWarning(lcSettings) << "cannot set the permissions of" << archive << SystemErrorText(errno);
    }

    int zerr = 0;
    zip_t* za = zip_open(archive.constData(), ZIP_CREATE, &zerr);
    if (!za) {
        if (created >= 0)
            ::unlink(archive.constData());
        return failed(ZipErrorText(zerr));
    }
    QByteArray name = entryName.toUtf8();
    if (!options.replaceSameName) {
        for (int n = 2; zip_name_locate(za, name.constData(), 0) >= 0; ++n) {
            if (entryBytes(za, name.constData()) == data) {
                zip_discard(za);
                if (storedName)
                    *storedName = QString::fromUtf8(name);
                return true; // already there
            }
            name = (entryName + QStringLiteral("-%1").arg(n)).toUtf8();
        }
    }
    // The buffer is read on zip_close; `data` lives until then.
    zip_source_t* source = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
    zip_int64_t index = source ? zip_file_add(za, name.constData(), source, ZIP_FL_OVERWRITE) : -1;
    const auto discard = [&] {
        const QString why = QString::fromUtf8(zip_strerror(za));
        zip_discard(za);
        return failed(why);
    };
    if (index < 0) {
        if (source)
            zip_source_free(source);
        return discard();
    }
    if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) != 0)
        return discard();
    if (zip_file_set_mtime(za, zip_uint64_t(index), time_t(when.toSecsSinceEpoch()), 0) != 0)
        qCWarning(lcSettings) << "cannot date the backup entry" << name << zip_strerror(za);
    // libzip writes a temporary file and renames it over the archive.
    if (zip_close(za) != 0)
        return discard();
    if (options.mode && ::chmod(archive.constData(), mode) != 0)
        qCWarning(lcSettings) << "cannot set the permissions of" << archive << SystemErrorText(errno);
    if (storedName)
        *storedName = QString::fromUtf8(name);
    return true;
}
