// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/FileUtils.h"

#include "common/Errors.h"
#include "common/Logging.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileTesting {
// Reads, replaces and deletes files through POSIX calls and Qt, and picks the user's temporary
// folder. The WriteFileDurably overloads all end in writeDurably, which pulls bytes from a
// PieceSource into a temporary file, syncs and closes it, and lets putInPlace move it to the
// target. The hooks defined here are global state consulted along that path, so that a test can
// make a chosen step fail; while unset they change nothing.
std::function<int(WriteStep)> writeStepHook;
std::function<int(const QString& target, WriteStep)> targetStepHook;
std::function<int(int fd)> syncHook;
std::function<int()> exchangeHook;
} // namespace FileTesting

namespace {

// A folder that belongs to this user alone: created 0700, refused when it is a link or
// is owned by someone else.
bool ensurePrivateFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    // EEXIST is no failure yet: the name may be this user's folder from an earlier run, and the
    // checks below decide whether it is used.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcFiles) << "cannot create the folder" << path << SystemErrorText(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // The mode given to mkdir has no effect on a folder that already existed, so one open to group
    // or others is tightened here.
    if ((st.st_mode & 0077) != 0 && ::chmod(p.constData(), 0700) != 0)
        qCWarning(lcFiles) << "cannot make the folder" << path << "private:" << SystemErrorText(errno);
    return true;
}

int stepResult(const QString& target, FileTesting::WriteStep step) {
    // An error from writeStepHook ends the step at once; targetStepHook is then not asked.
    if (const int err = FileTesting::writeStepHook ? FileTesting::writeStepHook(step) : 0)
        return err;
    return FileTesting::targetStepHook ? FileTesting::targetStepHook(target, step) : 0;
}

// Temporary files of a write that was cut short (a crash, a power loss).
void removeStaleTemporaries(const QString& folder, const QStringList& patterns) {
    // QDir::Hidden is needed for the pattern that starts with a dot.
    const QStringList names = QDir(folder).entryList(patterns, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (!QFile::remove(folder + QLatin1Char('/') + name))
            qCWarning(lcFiles) << "cannot remove the stale temporary file" << name << "in" << folder;
}

void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Some file systems cannot sync a folder; the rename itself is done.
    if (::fsync(fd) != 0)
        qCDebug(lcFiles) << "cannot sync the folder" << folder << SystemErrorText(errno);
    ::close(fd);
}

// The next piece of the bytes to write, empty at their end; false when it cannot be had
// (`*error` then says why).
using PieceSource = std::function<bool(QByteArrayView* piece, QString* error)>;

constexpr qsizetype Chunk = 64 * 1024;

// Puts `temp` at `target`; with `replaced`, exchanges the two and reads what was there.
bool putInPlace(const QByteArray& temp, const QByteArray& target, TReplacedFile* replaced) {
    if (replaced) {
        // A forced error is put in errno with a result of -1, just as a failed renameat2 would
        // leave it, so the code below treats both alike.
        const int forced = FileTesting::exchangeHook ? FileTesting::exchangeHook() : 0;
        const int result =
            forced ? (errno = forced, -1)
                   : ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE);
        if (result == 0) {
            replaced->exchanged = true;
            // The old file now has the temporary name.
            replaced->bytes = ReadWholeFile(QFile::decodeName(temp), AnySize);
            // The new version is already in place, so a failed removal is only logged; the next
            // write to this target clears the leftover through removeStaleTemporaries.
            if (::unlink(temp.constData()) != 0)
                qCWarning(lcFiles) << "cannot remove the replaced file" << temp << SystemErrorText(errno);
            return true;
        }
        // Nothing to exchange with, or a file system (or kernel) without the exchange.
        if (errno == ENOENT)
            replaced->exchanged = true;
        else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
    }
    // Also the way on after an exchange that could not be done. After ENOENT `exchanged` is true
    // with no bytes, meaning nothing stood there; after the other tolerated errors it stays false,
    // so the caller knows the replaced version was not seen.
    return ::rename(temp.constData(), target.constData()) == 0;
}

bool writeDurably(const QString& path, const PieceSource& next, QString* error, TFileStamp* stamp,
                  TReplacedFile* replaced = nullptr) {
    using FileTesting::WriteStep;
    QString target = QFileInfo(path).absoluteFilePath();
    const QFileInfo info(target);
    // rename would replace the link itself, so the file it leads to becomes the target.
    // canonicalFilePath() is empty for a link that leads nowhere, and target then stays as it was.
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        target = info.canonicalFilePath();
    // The temporary file has to lie in the target's own folder, since rename cannot move a file to
    // another file system.
    const QString folder = QFileInfo(target).absolutePath();
    // "~<name>.XXXXXX.tmp": a name the file-sync tools skip (Nextcloud and Dropbox by
    // default), since the file only ever lives on this machine.
    const QString prefix = QLatin1Char('~') + QFileInfo(target).fileName() + QLatin1Char('.');
    const QString suffix = QStringLiteral(".tmp");
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder); // a failure shows in the next step
    removeStaleTemporaries(folder,
                           {prefix + QStringLiteral("??????") + suffix,
                            // what earlier versions called them
                            QLatin1Char('.') + QFileInfo(target).fileName() + QStringLiteral(".tmp-??????")});

    const QByteArray targetName = QFile::encodeName(target);
    QByteArray tempName =
        QFile::encodeName(folder + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX") + suffix);
    // Replaces the XXXXXX in tempName with a unique ending and creates the file with mode 0600,
    // which is what keeps a new file private. The suffix length, 4 for ".tmp", tells it where the
    // X's end.
    int fd = ::mkostemps(tempName.data(), int(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = qt_error_string(errno);
        return false;
    }
    // The one way out on failure once the temporary file exists: it closes what is still open and
    // removes the file, leaving the target untouched.
    auto failWith = [&](const QString& reason) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tempName.constData());
        if (error)
            *error = reason;
        return false;
    };
    // errno arrives here by value, so the close and unlink in failWith cannot overwrite the
    // reason.
    auto fail = [&](int err) {
        return failWith(qt_error_string(err));
    };
    if (const int err = stepResult(target, WriteStep::Created))
        return fail(err);

    // A replaced file keeps its permissions; a new one stays private to the user.
    struct stat st {};
    // stat fails when nothing is being replaced, and the mode from mkostemps stays. The mask drops
    // the file type and keeps the permission bits: 0100644 becomes 0644.
    if (::stat(targetName.constData(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0)
        qCWarning(lcFiles) << "cannot give" << target << "its permissions back:" << SystemErrorText(errno);

    for (;;) {
        QByteArrayView piece;
        QString reason;
        if (!next(&piece, &reason))
            return failWith(reason);
        if (piece.isEmpty())
            break;
        // write may take fewer bytes than offered; `done` moves on by what was taken and the rest
        // is offered again. An interrupted call took nothing and is repeated.
        for (qsizetype done = 0; done < piece.size();) {
            const ssize_t n = ::write(fd, piece.data() + done, size_t(piece.size() - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno);
            }
            done += n;
            if (const int err = stepResult(target, WriteStep::Wrote))
                return fail(err);
        }
    }
    // Must come before the rename: otherwise a power loss could leave the target's name on a file
    // whose bytes never reached the disk.
    if ((FileTesting::syncHook ? FileTesting::syncHook(fd) : ::fsync(fd)) != 0)
        return fail(errno);
    if (const int err = stepResult(target, WriteStep::Synced))
        return fail(err);
    const int closed = ::close(fd);
    // Reset even when close failed, because Linux has released the descriptor by then and failWith
    // must not close a number that may already belong to another file.
    fd = -1;
    if (closed != 0)
        return fail(errno);
    if (const int err = stepResult(target, WriteStep::Closed))
        return fail(err);
    if (!putInPlace(tempName, targetName, replaced))
        return fail(errno);
    stepResult(target, WriteStep::Renamed); // the new file is in place: nothing can fail any more
    syncFolder(QFile::encodeName(folder));
    // Taken after the rename, which may change the file's ctime; an earlier stamp might then not
    // compare equal to a later StampOf.
    if (stamp)
        *stamp = StampOf(target);
    return true;
}

} // namespace

namespace {
// Repeats `call` until `size` bytes have passed, asking for at most 1 GiB at a time, so 2.5 GiB
// takes at least three calls. A size of 0 succeeds without a call; a result of 0 counts as
// failure, which for read means the end of the file.
template <typename Byte, typename Call> bool transferAll(Call call, int fd, Byte* p, qint64 size) {
    while (size > 0) {
        const ssize_t n = call(fd, p, static_cast<size_t>(std::min<qint64>(size, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= n;
    }
    return true;
}
} // namespace

bool ReadAll(int fd, void* to, qint64 size) {
    return transferAll(::read, fd, static_cast<char*>(to), size);
}

bool WriteAll(int fd, const void* from, qint64 size) {
    // A write that returns 0 sets no errno, and a value left from earlier would pass for the
    // reason below.
    errno = 0;
    if (transferAll(::write, fd, static_cast<const char*>(from), size))
        return true;
    if (errno == 0)
        errno = EIO; // the file took nothing more
    return false;
}

QString IncludeBackslash(const QString& path) {
    if (path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString XdgFolder(const char* var, const char* fallback) {
    const QString value = qEnvironmentVariable(var);
    // A relative value is treated as if the variable were not set.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return QString();
    return home + QLatin1Char('/') + QLatin1String(fallback);
}

QString GetTempFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        struct stat st {};
        // The variable may be inherited from another user's session, so the folder's owner is
        // compared with the current user.
        if (::stat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::getuid())
            return IncludeBackslash(runtime);
    }
    const QString shared = IncludeBackslash(QDir::tempPath()) + QStringLiteral("tackly-%1/").arg(::getuid());
    if (ensurePrivateFolder(shared))
        return shared;
    // Someone else holds that name: use a folder below the home folder instead.
    qCWarning(lcFiles) << "the temporary folder" << shared << "is not ours; using the cache folder";
    const QString home =
        IncludeBackslash(XdgFolder("XDG_CACHE_HOME", ".cache")) + QStringLiteral("tackly-tmp/");
    // ensurePrivateFolder creates one level only, so the parents are made first. Without its last
    // slash, "/home/u/.cache/tackly-tmp" gives the parent "/home/u/.cache"; with it,
    // absolutePath() would give the folder itself.
    QDir().mkpath(QFileInfo(home.chopped(1)).absolutePath());
    ensurePrivateFolder(home);
    return home;
}

void DeleteFolderTree(const QString& folder) {
    // IncludeBackslash turns an empty string into "/", so without this test the deletion would
    // start at the root folder.
    if (folder.isEmpty())
        return;
    const QString dir = IncludeBackslash(folder);
    const QByteArray dirName = QFile::encodeName(dir);
    struct stat st {};
    // The slash is cut off because lstat on "/a/link/" would look at the folder behind the link,
    // while "/a/link" shows the link itself.
    if (::lstat(dirName.chopped(1).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return; // a link is never followed out of the tree
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Set when an entry stays, on purpose or after a logged failure, so that the rmdir that must
    // then fail is not logged as one more error.
    bool keeps = false;
    for (const QFileInfo& entry : entries) {
        const QString path = dir + entry.fileName();
        const QByteArray p = QFile::encodeName(path);
        struct stat est {};
        if (::lstat(p.constData(), &est) != 0)
            continue; // gone meanwhile
        if (S_ISDIR(est.st_mode)) {
            DeleteFolderTree(path + QLatin1Char('/'));
            keeps = keeps || QFileInfo::exists(path);
        } else if (!S_ISLNK(est.st_mode) && (est.st_mode & S_IWUSR) == 0) {
            // A file without write permission is read-only and stays, with its folder.
            keeps = true;
        } else if (::unlink(p.constData()) != 0) {
            qCWarning(lcFiles) << "cannot delete" << path << SystemErrorText(errno);
            keeps = true;
        }
    }
    if (::rmdir(dirName.chopped(1).constData()) != 0 && !keeps)
        qCWarning(lcFiles) << "cannot delete the folder" << dir << SystemErrorText(errno);
}

// Dots matter only when they are the whole name: "..x" passes, ".." does not.
bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

std::optional<QByteArray> ReadWholeFile(const QString& path, qint64 limit, QString* reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return std::nullopt;
    }
    // One byte more than allowed is enough to notice a file that is too large: with a limit of 10,
    // a file of 5000 bytes gives 11 and is refused below without reading the rest.
    const QByteArray data = limit < 0 ? file.readAll() : file.read(limit + 1);
    // A read that breaks off can still return the bytes it got, so the error is checked before
    // they count as the whole file.
    if (file.error() != QFileDevice::NoError) {
        if (reason)
            *reason = file.errorString();
        return std::nullopt;
    }
    if (limit >= 0 && data.size() > limit) {
        if (reason)
            *reason = QStringLiteral("the file is larger than %1 bytes").arg(limit);
        return std::nullopt;
    }
    return data;
}

TFileStamp StampOf(const QString& path) {
    struct stat st {};
    // stat follows a link, so the stamp describes the file behind it. Every failure, not just a
    // missing file, gives a stamp with `exists` false.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    auto ns = [](const timespec& t) {
        // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return {true, qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

bool WriteFileDurably(const QString& path, const QByteArray& data, QString* error, TFileStamp* stamp) {
    return WriteFileDurably(path, data, error, stamp, nullptr);
}

bool WriteFileDurably(const QString& path, const QByteArray& data, QString* error, TFileStamp* stamp,
                      TReplacedFile* replaced) {
    // Cleared first, so that a write failing before the exchange does not leave an earlier call's
    // result.
    if (replaced)
        *replaced = {};
    // Counts the bytes given out: 150000 bytes go as 65536, 65536 and 18928, and then `done`
    // equals the size and the empty piece ends the write. Empty data gives the empty piece at once
    // and makes an empty file.
    qsizetype done = 0;
    return writeDurably(
        path,
        [&](QByteArrayView* piece, QString*) {
            *piece = QByteArrayView(data).sliced(done, std::min(Chunk, data.size() - done));
            done += piece->size();
            return true;
        },
        error, stamp, replaced);
}

bool WriteFileDurably(const QString& path, QIODevice& source, QString* error, TFileStamp* stamp) {
    QByteArray buffer(Chunk, Qt::Uninitialized);
    return writeDurably(
        path,
        [&](QByteArrayView* piece, QString* reason) {
            // A result of 0 becomes the empty piece that ends the write. Each piece points into
            // `buffer` and holds until the next call, by which time writeDurably has written it
            // out.
            const qint64 n = source.read(buffer.data(), buffer.size());
            if (n < 0) {
                *reason = source.errorString();
                return false;
            }
            *piece = QByteArrayView(buffer.constData(), qsizetype(n));
            return true;
        },
        error, stamp);
}
