// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files and folders: paths, the private temporary folder, whole-file reads and the one
// way a file is replaced on disk.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

// `path` with a trailing '/'.
QString IncludeBackslash(const QString& path);
// The XDG base folder from the environment variable `var`, or HOME + `fallback`; empty
// when neither is known.
QString XdgFolder(const char* var, const char* fallback);
// A folder for this user's temporary files: the runtime folder when it is the user's,
// else a private folder below the system's temporary folder (or below the cache folder
// when someone else holds that name). Ends with '/'.
QString GetTempFolder();
// Deletes the folder with everything in it; a link is removed, never followed. A file
// without write permission stays, with the folders that hold it. Never fails.
void DeleteFolderTree(const QString& folder);

// A name of a file inside a folder and nothing more: not empty, not "." or "..", no '/',
// no '\\' (a path separator where the name came from) and no NUL.
bool IsPlainFileName(const QString& name);

// All `size` bytes from or to a descriptor, in as many calls as it takes; false on an error
// (errno tells it) or, reading, at the end of the file.
bool ReadAll(int fd, void* to, qint64 size);
bool WriteAll(int fd, const void* from, qint64 size);

// Reads any size (ReadWholeFile).
constexpr qint64 AnySize = -1;
// The whole file at `path`; nothing when it cannot be opened or read to its end, or
// holds more than `limit` bytes (`*reason` then says why).
std::optional<QByteArray> ReadWholeFile(const QString& path, qint64 limit, QString* reason = nullptr);

// What is on disk at a path, as far as telling one file from another goes.
struct TFileStamp {
    bool exists = false;
    qint64 device = 0, inode = 0, size = 0, mtimeNs = 0, ctimeNs = 0;
    bool operator==(const TFileStamp&) const = default;
};
TFileStamp StampOf(const QString& path);

// Writes `data` to a temporary file beside `path` ("~<name>.XXXXXX.tmp", a name file-sync
// tools skip), flushes it to disk, renames it over
// `path` and flushes the folder, so that `path` holds either the old or the new bytes
// whole at every moment. A symbolic link at `path` is followed. A replaced file keeps its
// permissions, a new one is private to the user. On failure the temporary file is
// removed, `path` is untouched and `*error` gets the system's reason. `*stamp` gets the
// new file's stamp.
bool WriteFileDurably(const QString& path, const QByteArray& data, QString* error = nullptr,
                      TFileStamp* stamp = nullptr);
// What a write took the place of, so that a version someone else put there in the last
// moment is not lost: the new file and the old one are exchanged in one step
// (renameat2 RENAME_EXCHANGE) and the old one read before it goes. Where the file system
// cannot exchange, a plain rename replaces it unseen (`exchanged` false).
struct TReplacedFile {
    bool exchanged = false;
    // The bytes that stood at the path; none when nothing did (or they could not be read).
    std::optional<QByteArray> bytes;
};
bool WriteFileDurably(const QString& path, const QByteArray& data, QString* error, TFileStamp* stamp,
                      TReplacedFile* replaced);
// The same with the bytes `source` gives until its end, read a piece at a time; a failed
// read fails the write with the device's reason.
bool WriteFileDurably(const QString& path, QIODevice& source, QString* error = nullptr,
                      TFileStamp* stamp = nullptr);

namespace FileTesting {
enum class WriteStep { Created, Wrote, Synced, Closed, Renamed };
// Called after each step of WriteFileDurably (after every chunk for Wrote); a non-zero
// result fails that step with this errno value.
extern std::function<int(WriteStep)> writeStepHook;
// The same with the path of the file being replaced, called after writeStepHook.
extern std::function<int(const QString& target, WriteStep)> targetStepHook;
// When set, called instead of fsync on the temporary file, with its descriptor; returns as
// fsync does.
extern std::function<int(int fd)> syncHook;
// When set, its non-zero result is taken as the errno of the exchange of the two files,
// which is then not tried (EINVAL: a file system without it).
extern std::function<int()> exchangeHook;
} // namespace FileTesting
