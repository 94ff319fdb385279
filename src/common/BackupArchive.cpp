// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/BackupArchive.h"

#include "common/Errors.h"
#include "common/FileUtils.h"
#include "common/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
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

// libzip's own temporary files of an archive it never got to rename (an earlier version
// wrote the archive that way).
void removeLibzipLeftovers(const QString& archivePath) {
    const QFileInfo info(archivePath);
    const QStringList names = QDir(info.absolutePath())
                                  .entryList({info.fileName() + QStringLiteral(".??????")},
                                             QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (!QFile::remove(info.absolutePath() + QLatin1Char('/') + name))
            qCWarning(lcSettings) << "cannot remove the stale temporary file" << name;
}

// An archive libzip cannot open is kept aside whole, so that a new one can take its place.
bool keepDamagedArchive(const QString& archivePath, const QDateTime& when, QString* reason) {
    const QString base = archivePath + QStringLiteral(".damaged-") +
                         when.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmm"));
    for (int n = 1; n < 100; ++n) {
        const QString aside = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
            continue;
        // link + unlink never replaces a file that appeared meanwhile.
        const QByteArray from = QFile::encodeName(archivePath), to = QFile::encodeName(aside);
        if (::link(from.constData(), to.constData()) != 0) {
            if (errno == EEXIST)
                continue;
            *reason = SystemErrorText(errno);
            return false;
        }
        ::unlink(from.constData());
        qCWarning(lcSettings).noquote()
            << "the backup archive" << archivePath << "cannot be opened; kept as" << aside;
        return true;
    }
    *reason = QStringLiteral("no name is free to keep the damaged archive aside");
    return false;
}

// The archive's bytes after the change, built in memory: the file on disk is replaced only
// by the durable writer.
struct TArchiveBuffer {
    QByteArray bytes; // the archive as it was
    zip_source_t* source = nullptr;
    zip_t* za = nullptr;
    ~TArchiveBuffer() {
        if (za)
            zip_discard(za);
        if (source)
            zip_source_free(source);
    }
};

bool readSource(zip_source_t* source, QByteArray* out, QString* reason) {
    if (zip_source_open(source) != 0) {
        *reason = QString::fromUtf8(zip_error_strerror(zip_source_error(source)));
        return false;
    }
    out->clear();
    char piece[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_source_read(source, piece, sizeof piece);
        if (n < 0) {
            *reason = QString::fromUtf8(zip_error_strerror(zip_source_error(source)));
            zip_source_close(source);
            return false;
        }
        if (n == 0)
            break;
        out->append(piece, qsizetype(n));
    }
    zip_source_close(source);
    return true;
}
} // namespace

bool AddBackupEntry(const QString& archivePath, const QString& entryName, const QByteArray& data,
                    const TBackupEntryOptions& options, QString* reason, QString* storedName) {
    // The archive is read, changed and written whole: two threads at once (the save's worker
    // and the interface thread keeping a deleted note or another machine's version) would
    // each write back what they read, and one entry would be lost.
    static std::mutex writers;
    const std::lock_guard lock(writers);
    QString why;
    const auto failed = [&]() {
        if (reason)
            *reason = why;
        return false;
    };
    const QDateTime when = options.when.isValid() ? options.when : QDateTime::currentDateTime();
    const QByteArray archive = QFile::encodeName(archivePath);
    removeLibzipLeftovers(archivePath);

    TArchiveBuffer buffer;
    bool existed = QFileInfo::exists(archivePath);
    if (existed) {
        const std::optional<QByteArray> old = ReadWholeFile(archivePath, AnySize, &why);
        if (!old)
            return failed();
        buffer.bytes = *old;
    }
    zip_error_t error;
    zip_error_init(&error);
    const auto open = [&] {
        // The source owns its own copy: libzip frees the old bytes when it writes the new.
        void* copy = nullptr;
        if (!buffer.bytes.isEmpty()) {
            copy = std::malloc(size_t(buffer.bytes.size()));
            if (!copy) {
                zip_error_set(&error, ZIP_ER_MEMORY, 0);
                return false;
            }
            std::memcpy(copy, buffer.bytes.constData(), size_t(buffer.bytes.size()));
        }
        buffer.source =
            zip_source_buffer_create(copy, zip_uint64_t(buffer.bytes.size()), copy ? 1 : 0, &error);
        if (!buffer.source) {
            std::free(copy);
            return false;
        }
        buffer.za = zip_open_from_source(buffer.source, ZIP_CREATE, &error);
        if (!buffer.za)
            return false;
        zip_source_keep(buffer.source); // read again after zip_close
        return true;
    };
    if (!open()) {
        const int code = zip_error_code_zip(&error);
        why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        if (!buffer.source || (code != ZIP_ER_NOZIP && code != ZIP_ER_INCONS))
            return failed();
        zip_source_free(buffer.source);
        buffer.source = nullptr;
        if (!keepDamagedArchive(archivePath, when, &why))
            return failed();
        existed = false;
        buffer.bytes.clear();
        zip_error_init(&error);
        if (!open()) {
            why = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            return failed();
        }
    }
    zip_error_fini(&error);
    zip_t* za = buffer.za;

    QByteArray name = entryName.toUtf8();
    if (!options.replaceSameName) {
        for (int n = 2; zip_name_locate(za, name.constData(), 0) >= 0; ++n) {
            if (entryBytes(za, name.constData()) == data) {
                if (storedName)
                    *storedName = QString::fromUtf8(name);
                return true; // already there
            }
            name = (entryName + QStringLiteral("-%1").arg(n)).toUtf8();
        }
    }
    const auto zipFailed = [&] {
        why = QString::fromUtf8(zip_strerror(za));
        return failed();
    };
    // The buffer is read on zip_close; `data` lives until then.
    zip_source_t* source = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
    zip_int64_t index = source ? zip_file_add(za, name.constData(), source, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
        if (source)
            zip_source_free(source);
        return zipFailed();
    }
    if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) != 0)
        return zipFailed();
    if (zip_file_set_mtime(za, zip_uint64_t(index), time_t(when.toSecsSinceEpoch()), 0) != 0)
        qCWarning(lcSettings) << "cannot date the backup entry" << name << zip_strerror(za);
    if (zip_close(za) != 0)
        return zipFailed();
    buffer.za = nullptr;
    QByteArray written;
    if (!readSource(buffer.source, &written, &why))
        return failed();

    // The archive holds earlier versions of a document: no more readable than it is. An
    // existing archive gets its mode first, so that its replacement never shows more.
    const mode_t mode = options.mode ? mode_t(*options.mode & 0777) : 0600;
    if (existed && options.mode && ::chmod(archive.constData(), mode) != 0)
        qCWarning(lcSettings) << "cannot set the permissions of" << archive << SystemErrorText(errno);
    if (!WriteFileDurably(archivePath, written, &why))
        return failed();
    if (!existed && mode != 0600 && ::chmod(archive.constData(), mode) != 0)
        qCWarning(lcSettings) << "cannot set the permissions of" << archive << SystemErrorText(errno);
    if (storedName)
        *storedName = QString::fromUtf8(name);
    return true;
}
