// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/SettingsUnit.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/XmlUnit.h"
#include "localisation/TranslationsUnit.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#ifdef TACKLY_HAVE_LIBCRYPTO
#include <openssl/crypto.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

const QString DefaultSettingsDocument = QStringLiteral(
    "<TacklyProperties>  <Settings autoUpdate=\"TRUE\"/>  <Notes>    <Note skin=\"Classic Yellow\" "
    "scale=\"46191\" angle=\"0\" transp=\"239\" hovertransp=\"255\" x=\"43\" y=\"46\">      <font "
    "face=\"Tahoma\" size=\"49\" color=\"0\" style=\"0\"/>      <attributes grouped=\"FALSE\" "
    "visible=\"TRUE\" stayontop=\"TRUE\" locked=\"FALSE\" clickthrough=\"FALSE\" "
    "createtime=\"39625,6925868519\"/>      <text>Sample Note...</text>    </Note>  "
    "</Notes></TacklyProperties>");

namespace SettingsTesting {
std::function<int(WriteStep)> writeStepHook;
std::function<int(int fd)> syncHook;
} // namespace SettingsTesting

namespace {

// ---- reading ----

// The whole file, or nothing when it cannot be opened or read to its end (`*reason` then
// says why).
std::optional<QByteArray> readWholeFile(const QString& path, QString* reason = nullptr) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (reason)
            *reason = file.errorString();
        return std::nullopt;
    }
    return data;
}

TLoadedFile g_loaded;

// A file at `path` that cannot be used is kept beside itself, under a name no other file
// holds (or one that already holds the same bytes). Returns the copy's path, or nothing.
std::optional<QString> keepUnreadable(const QString& path, const std::optional<QByteArray>& data) {
    const QFileInfo info(path);
    const QString base = info.absolutePath() + QLatin1Char('/') +
                         UnreadableCopyName(info.fileName(), QDateTime::currentDateTime());
    for (int n = 1; n < 100; ++n) {
        const QString copy = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink()) {
            if (data && readWholeFile(copy) == data)
                return copy;
            continue;
        }
        if (data)
            return WriteFileDurably(copy, *data) ? std::optional<QString>(copy) : std::nullopt;
        // What cannot be read cannot be copied: the file itself moves aside, whole.
        if (!info.isFile() ||
            ::rename(QFile::encodeName(path).constData(), QFile::encodeName(copy).constData()) != 0)
            return std::nullopt;
        return copy;
    }
    return std::nullopt;
}

void reportUnreadable(const QString& path, const QString& reason, const std::optional<QString>& copy) {
    const QString kept = copy ? QStringLiteral("It was kept as \"%1\".").arg(QDir::toNativeSeparators(*copy))
                              : QStringLiteral("No copy of it could be made.");
    Dialogs::showError(
        QStringLiteral("The settings file \"%1\" cannot be read:\r\n%2\r\n%3\r\nTackly goes on "
                       "with the sample note.")
            .arg(QDir::toNativeSeparators(path), reason, kept));
}

// The document at `path`; nothing when there is none to use. A file that exists but cannot
// be read or parsed is kept aside and reported first.
std::optional<TXmlElement> parseFile(const QString& path) {
    g_loaded = TLoadedFile{StampOf(path), std::nullopt};
    if (!g_loaded.stamp.exists)
        return std::nullopt; // no file yet: the sample note, silently
    QString reason;
    const std::optional<QByteArray> data = readWholeFile(path, &reason);
    g_loaded.bytes = data;
    if (data) {
        TXmlError error;
        if (std::optional<TXmlElement> document = ParseXml(*data, &error))
            return document;
        reason =
            QStringLiteral("%1 (line %2, column %3)").arg(error.message).arg(error.line).arg(error.column);
    }
    const std::optional<QString> copy = keepUnreadable(path, data);
    g_loaded.stamp = StampOf(path);
    if (!g_loaded.stamp.exists)
        g_loaded.bytes.reset();
    reportUnreadable(path, reason, copy);
    return std::nullopt;
}

void restoreLanguage(const TXmlElement& settings) {
    QString name;
    if (settings.hasAttribute(QStringLiteral("Language")))
        name = settings.attribute(QStringLiteral("Language"));
    else if (settings.hasAttribute(QStringLiteral("language")))
        name = settings.attribute(QStringLiteral("language"));
    else
        return;
    // Taken as it is, an empty value too (which names no file and shows the built-in texts).
    CurrentLanguage = name;
    selectLanguage(CurrentLanguage);
}

// ---- durable file writing ----

int stepResult(SettingsTesting::WriteStep step) {
    return SettingsTesting::writeStepHook ? SettingsTesting::writeStepHook(step) : 0;
}

// Temporary files of a save that was cut short (a crash, a power loss).
void removeStaleTemporaries(const QString& folder, const QString& prefix) {
    const QStringList names = QDir(folder).entryList({prefix + QStringLiteral("??????")},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        QFile::remove(folder + QLatin1Char('/') + name);
}

void showSaveError(const QString& path, const QString& reason, bool retrying = false) {
    Dialogs::showError(
        QStringLiteral("The notes could not be saved to \"%1\":\r\n%2\r\nThe previous file is unchanged.")
            .arg(path, reason) +
        (retrying ? QStringLiteral("\r\nTackly tries again with the next change and every 30 seconds.")
                  : QString()));
}

void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // some file systems cannot sync a folder; the rename itself is done
    ::close(fd);
}

} // namespace

QString SettingsFilePath() {
    return UserDataFolder + SettingsFileName;
}

TFileStamp StampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    auto ns = [](const timespec& t) {
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return {true, qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

TLoadedFile LastLoadedFile() {
    return g_loaded;
}

QString UnreadableCopyName(const QString& fileName, const QDateTime& when) {
    return fileName + QStringLiteral(".unreadable-") +
           when.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmm"));
}

void LoadSettingsDocument(const QString& path, const LoadNotesFunction& loadNotes) {
    std::optional<TXmlElement> document = parseFile(path);
    if (!document)
        document = ParseXml(DefaultSettingsDocument.toUtf8());
    const TXmlElement& root = *document;
    if (const TXmlElement* settings = root.firstChild(QStringLiteral("Settings"))) {
        try {
            if (settings->hasAttribute(QStringLiteral("autoUpdate")))
                AutoUpdate = TextToBool(settings->attribute(QStringLiteral("autoUpdate")));
        } catch (...) {
        }
        try {
            restoreLanguage(*settings);
        } catch (...) {
        }
    }
    const TXmlElement* notes = root.firstChild(QStringLiteral("Notes"));
    if (!notes)
        raiseError(QStringLiteral("The settings file \"%1\" has no Notes element.")
                       .arg(QDir::toNativeSeparators(path)));
    if (loadNotes)
        loadNotes(*notes);
}

void LoadSettings(const LoadNotesFunction& loadNotes) {
    LoadSettingsDocument(SettingsFilePath(), loadNotes);
}

QString BackupEntryName(const QString& fileName, const QDateTime& when) {
    return fileName + QLatin1Char('.') + when.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmm"));
}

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

bool BackupSettingsFile(const QString& path, const QDateTime& when, bool keepExisting) {
    const std::optional<QByteArray> read = readWholeFile(path);
    if (!read)
        return false;
    const QByteArray& data = *read;

    // The archive holds every earlier version of the notes: no more readable than they are.
    struct stat fileStat {};
    const mode_t mode =
        ::stat(QFile::encodeName(path).constData(), &fileStat) == 0 ? fileStat.st_mode & 0777 : 0600;
    const QByteArray archive = QFile::encodeName(path + QStringLiteral(".zip"));
    // libzip gives its temporary file the mode of the archive it replaces, so a new archive
    // starts as an empty one (the end record alone) of the right mode.
    const int created = ::open(archive.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (created >= 0) {
        static const char emptyArchive[22] = {'P', 'K', 5, 6};
        const bool whole =
            ::write(created, emptyArchive, sizeof emptyArchive) == ssize_t(sizeof emptyArchive);
        ::close(created);
        if (!whole) {
            ::unlink(archive.constData());
            return false;
        }
    } else {
        ::chmod(archive.constData(), mode);
    }

    int zerr = 0;
    zip_t* za = zip_open(archive.constData(), ZIP_CREATE, &zerr);
    if (!za) {
        if (created >= 0)
            ::unlink(archive.constData());
        return false;
    }
    const QString base = BackupEntryName(QFileInfo(path).fileName(), when);
    QByteArray name = base.toUtf8();
    if (keepExisting) {
        for (int n = 2; zip_name_locate(za, name.constData(), 0) >= 0; ++n) {
            if (entryBytes(za, name.constData()) == data) {
                zip_discard(za);
                return true; // already there
            }
            name = (base + QStringLiteral("-%1").arg(n)).toUtf8();
        }
    }
    // The buffer is read on zip_close; `data` lives until then.
    zip_source_t* source = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
    zip_int64_t index = source ? zip_file_add(za, name.constData(), source, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
        if (source)
            zip_source_free(source);
        zip_discard(za);
        return false;
    }
    if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) != 0) {
        zip_discard(za);
        return false;
    }
    zip_file_set_mtime(za, zip_uint64_t(index), time_t(when.toSecsSinceEpoch()), 0);
    // libzip writes a temporary file and renames it over the archive.
    if (zip_close(za) != 0) {
        zip_discard(za);
        return false;
    }
    ::chmod(archive.constData(), mode);
    return true;
}

bool WriteFileDurably(const QString& path, const QByteArray& data, QString* error, TFileStamp* stamp) {
    using SettingsTesting::WriteStep;
    QString target = QFileInfo(path).absoluteFilePath();
    const QFileInfo info(target);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        target = info.canonicalFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    const QString prefix = QLatin1Char('.') + QFileInfo(target).fileName() + QStringLiteral(".tmp-");
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    removeStaleTemporaries(folder, prefix);

    const QByteArray targetName = QFile::encodeName(target);
    QByteArray tempName = QFile::encodeName(folder + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = qt_error_string(errno);
        return false;
    }
    auto fail = [&](int err) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tempName.constData());
        if (error)
            *error = qt_error_string(err);
        return false;
    };
    if (const int err = stepResult(WriteStep::Created))
        return fail(err);

    // A replaced file keeps its permissions; a new one stays private to the user.
    struct stat st {};
    if (::stat(targetName.constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);

    constexpr qsizetype Chunk = 64 * 1024;
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(std::min(Chunk, data.size() - done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        done += n;
        if (const int err = stepResult(WriteStep::Wrote))
            return fail(err);
    }
    if ((SettingsTesting::syncHook ? SettingsTesting::syncHook(fd) : ::fsync(fd)) != 0)
        return fail(errno);
    if (const int err = stepResult(WriteStep::Synced))
        return fail(err);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(errno);
    if (const int err = stepResult(WriteStep::Closed))
        return fail(err);
    if (::rename(tempName.constData(), targetName.constData()) != 0)
        return fail(errno);
    stepResult(WriteStep::Renamed); // the new file is in place: nothing can fail any more
    syncFolder(QFile::encodeName(folder));
    if (stamp)
        *stamp = StampOf(target);
    return true;
}

QByteArray BuildSettingsDocument(const SaveNotesFunction& saveNotes) {
    TXmlElement root(QStringLiteral("TacklyProperties"));
    TXmlElement& settings = root.appendChild(QStringLiteral("Settings"));
    settings.setAttribute(QStringLiteral("autoUpdate"), BoolToText(AutoUpdate));
    settings.setAttribute(QStringLiteral("language"), CurrentLanguage);
    TXmlElement& notes = root.appendChild(QStringLiteral("Notes"));
    if (saveNotes)
        saveNotes(notes);
    return SerializeXml(root);
}

namespace {
QString errorText(const std::exception& e) {
    const auto* own = dynamic_cast<const TacklyError*>(&e);
    return own ? own->message() : QString::fromUtf8(e.what());
}
} // namespace

bool SaveSettingsDocument(const QString& path, const SaveNotesFunction& saveNotes, const QDateTime& now) {
    const QString shownPath = QDir::toNativeSeparators(path);
    QByteArray bytes;
    try {
        bytes = BuildSettingsDocument(saveNotes);
    } catch (const std::exception& e) {
        // A half-built document would lose notes: keep the file as it is.
        showSaveError(shownPath, errorText(e));
        return false;
    }

    if (QFileInfo::exists(path))
        BackupSettingsFile(path, now); // a failing backup never stops the save

    QString reason;
    if (!WriteFileDurably(path, bytes, &reason)) {
        showSaveError(shownPath, reason);
        return false;
    }
    return true;
}

void SaveSettings(const SaveNotesFunction& saveNotes) {
    if (!SettingsLoaded)
        return;
    SettingsLoaded = false;
    if (SettingsAutosave)
        SettingsAutosave->FinalSave();
    else
        SaveSettingsDocument(SettingsFilePath(), saveNotes);
    DeleteFolderTree(TempFolder);
}

// ---- writing while the program runs ----

TSettingsAutosave* SettingsAutosave = nullptr;

void MarkSettingsChanged() {
    if (SettingsAutosave)
        SettingsAutosave->Changed();
}

void InitCryptoBeforeExitHandlers() {
#ifdef TACKLY_HAVE_LIBCRYPTO
    // Any option will do (none at all returns at once); the TLS code loads these strings anyway.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
#endif
}

// The disk side: one thread that takes the documents in the order they were handed over.
// What it knows of the file is touched by that thread only, or by FinalSave once it ended.
struct TSettingsAutosave::TWorker {
    struct Job {
        QByteArray bytes;
        QDateTime when;
        quint64 number = 0;
    };

    QString path;
    // What this run last read or wrote at `path` (not there: `stamp.exists` false).
    TFileStamp knownStamp;
    std::optional<QByteArray> knownBytes;
    bool startBackupDone = false;

    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Job> jobs;
    bool busy = false;
    bool stopping = false;
    int done = 0;
    std::function<void(quint64, bool, QString)> report;
    std::thread thread;

    bool isKnown(const TFileStamp& now) const {
        if (!now.exists || !knownStamp.exists)
            return now.exists == knownStamp.exists;
        if (now == knownStamp)
            return true;
        const std::optional<QByteArray> bytes = readWholeFile(path);
        return bytes && knownBytes && *bytes == *knownBytes;
    }

    bool write(const Job& job, QString* reason) {
        const TFileStamp now = StampOf(path);
        if (now.exists) {
            const bool known = isKnown(now);
            // The document the run started from, once; and whatever someone else put there.
            if (!startBackupDone || !known)
                BackupSettingsFile(path, job.when, startBackupDone); // a failing backup never stops the save
            startBackupDone = true;
        }
        TFileStamp written;
        if (!WriteFileDurably(path, job.bytes, reason, &written))
            return false;
        knownStamp = written;
        knownBytes = job.bytes;
        startBackupDone = true;
        return true;
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty())
                return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            lock.unlock();
            QString reason;
            const bool ok = write(job, &reason);
            if (report)
                report(job.number, ok, reason);
            lock.lock();
            busy = false;
            ++done;
            idle.notify_all();
        }
    }

    void post(Job job) {
        std::lock_guard lock(mutex);
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
        jobs.push_back(std::move(job));
        wake.notify_one();
    }

    void waitIdle() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return jobs.empty() && !busy; });
    }

    // Lets the thread finish what it was handed and end.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            wake.notify_one();
        }
        if (thread.joinable())
            thread.join();
    }
};

TSettingsAutosave::TSettingsAutosave(const QString& path, BuildFunction build, AllowedFunction allowed,
                                     const TLoadedFile& loaded, const std::optional<QByteArray>& baseline)
    : m_path(path), m_build(std::move(build)), m_allowed(std::move(allowed)), m_handedOver(baseline),
      m_worker(std::make_unique<TWorker>()) {
    m_worker->path = path;
    m_worker->knownStamp = loaded.stamp;
    m_worker->knownBytes = loaded.bytes;
    m_worker->report = [this](quint64 number, bool ok, QString reason) {
        QMetaObject::invokeMethod(
            this, [this, number, ok, reason] { finished(number, ok, reason); }, Qt::QueuedConnection);
    };
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TSettingsAutosave::Flush);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &TSettingsAutosave::Flush);
}

TSettingsAutosave::~TSettingsAutosave() {
    m_worker->stop();
}

void TSettingsAutosave::TakeBaselineLater(int ms) {
    QTimer::singleShot(ms, this, [this] {
        if (m_changed || m_final)
            return;
        try {
            m_handedOver = m_build();
        } catch (const std::exception&) {
            // The first change then writes whatever it gives.
        }
    });
}

void TSettingsAutosave::Changed() {
    m_changed = true;
    if (m_final || (m_allowed && !m_allowed()))
        return;
    if (!m_firstPending.isValid())
        m_firstPending.start();
    // Quiet for QuietMs, but never later than LongestMs after the first change not yet written.
    const qint64 left = qint64(LongestMs) - m_firstPending.elapsed();
    m_timer.start(int(std::clamp<qint64>(left, 0, QuietMs)));
}

void TSettingsAutosave::Flush() {
    m_timer.stop();
    m_firstPending.invalidate();
    if (m_final || (m_allowed && !m_allowed()))
        return;
    QByteArray bytes;
    try {
        bytes = m_build();
    } catch (const std::exception& e) {
        finished(m_number, false, errorText(e));
        return;
    }
    if (m_handedOver && *m_handedOver == bytes)
        return;
    m_handedOver = bytes;
    m_worker->post({std::move(bytes), QDateTime::currentDateTime(), ++m_number});
}

void TSettingsAutosave::finished(quint64 number, bool ok, const QString& reason) {
    if (m_final)
        return;
    if (ok) {
        if (number == m_number) {
            m_retry.stop();
            m_errorShown = false;
        }
        return;
    }
    // The next change, or the retry, writes the state again.
    if (number == m_number)
        m_handedOver.reset();
    m_retry.start(RetryMs);
    if (!m_errorShown) {
        m_errorShown = true;
        showSaveError(QDir::toNativeSeparators(m_path), reason, true);
    }
}

bool TSettingsAutosave::FinalSave() {
    m_final = true;
    m_timer.stop();
    m_retry.stop();
    m_worker->stop(); // the write still running lands first
    QByteArray bytes;
    try {
        bytes = m_build();
    } catch (const std::exception& e) {
        showSaveError(QDir::toNativeSeparators(m_path), errorText(e));
        return false;
    }
    QString reason;
    if (!m_worker->write({bytes, QDateTime::currentDateTime(), ++m_number}, &reason)) {
        showSaveError(QDir::toNativeSeparators(m_path), reason);
        return false;
    }
    return true;
}

void TSettingsAutosave::WaitIdle() {
    m_worker->waitIdle();
}

int TSettingsAutosave::WritesDone() const {
    std::lock_guard lock(m_worker->mutex);
    return m_worker->done;
}
