// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/SettingsUnit.h"

#include "common/BackupArchive.h"
#include "common/Errors.h"
#include "common/FileUtils.h"
#include "common/GlobalsUnit.h"
#include "common/Logging.h"
#include "common/Shortcuts.h"
#include "common/XmlUnit.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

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
    "face=\"Tahoma\" size=\"49\" color=\"2110266\" style=\"0\"/>      <attributes grouped=\"FALSE\" "
    "visible=\"TRUE\" stayontop=\"TRUE\" locked=\"FALSE\" clickthrough=\"FALSE\" "
    "createtime=\"39625,6925868519\"/>      <text>Sample Note...</text>    </Note>  "
    "</Notes></TacklyProperties>");

namespace {

SettingsReportFunction g_report;
SalvageReportFunction g_salvageReport;

void tellUser(const QString& text) {
    if (g_report)
        g_report(text);
    else
        qCWarning(lcSettings).noquote() << text;
}

// ---- reading ----

TLoadedFile g_loaded;
// The last load read a damaged document in part.
bool g_salvaged = false;
// What the last load found in Settings that this version does not know: written back.
TXmlUnknown g_settingsUnknown;

// A file at `path` that cannot be used is kept beside itself, under a name no other file
// holds (or one that already holds the same bytes). Returns the copy's path, or nothing.
std::optional<QString> keepUnreadable(const QString& path, const std::optional<QByteArray>& data,
                                      QString* reason = nullptr) {
    const QFileInfo info(path);
    const QString base = info.absolutePath() + QLatin1Char('/') +
                         UnreadableCopyName(info.fileName(), QDateTime::currentDateTime());
    for (int n = 1; n < 100; ++n) {
        const QString copy = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink()) {
            if (data && ReadWholeFile(copy, AnySize) == data)
                return copy;
            continue;
        }
        if (data)
            return WriteFileDurably(copy, *data, reason) ? std::optional<QString>(copy) : std::nullopt;
        // What cannot be read cannot be copied: the file itself moves aside, whole.
        if (!info.isFile()) {
            if (reason)
                *reason = QStringLiteral("it is not a file");
            return std::nullopt;
        }
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(copy).constData()) != 0) {
            if (reason)
                *reason = SystemErrorText(errno);
            return std::nullopt;
        }
        return copy;
    }
    if (reason)
        *reason = QStringLiteral("no name is free for the copy");
    return std::nullopt;
}

void reportUnreadable(const QString& path, const QString& reason, const std::optional<QString>& copy) {
    const QString kept = copy ? QStringLiteral("It was kept as \"%1\".").arg(QDir::toNativeSeparators(*copy))
                              : QStringLiteral("No copy of it could be made.");
    tellUser(QStringLiteral("The settings file \"%1\" cannot be read:\r\n%2\r\n%3\r\nTackly goes on "
                            "with the sample note.")
                 .arg(QDir::toNativeSeparators(path), reason, kept));
}

// Start tags of notes anywhere in the bytes, the damaged part included.
int noteStartTags(const QByteArray& data) {
    int count = 0;
    for (qsizetype at = data.indexOf("<Note"); at >= 0; at = data.indexOf("<Note", at + 5)) {
        const char next = at + 5 < data.size() ? data.at(at + 5) : '\0';
        if (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/' || next == '>')
            ++count;
    }
    return count;
}

// What the damaged document still holds: its root with every note that ended before the
// damage, when there is one.
std::optional<TXmlElement> salvage(const QByteArray& data, int* recovered, int* seen) {
    std::optional<TXmlElement> root = ParseXmlSalvaging(data);
    const TXmlElement* notes = root ? root->firstChild(QStringLiteral("Notes")) : nullptr;
    *recovered = 0;
    if (notes)
        for (const auto& child : notes->children)
            *recovered += child->name == QLatin1String("Note");
    *seen = std::max(*recovered, noteStartTags(data));
    if (*recovered == 0)
        return std::nullopt;
    return root;
}

void reportSalvage(const TSalvageReport& report) {
    if (g_salvageReport) {
        g_salvageReport(report);
        return;
    }
    tellUser(
        QStringLiteral("The settings file \"%1\" is damaged:\r\n%2\r\n%3 of the %4 notes seen in it were "
                       "recovered. %5")
            .arg(report.path, report.reason, QString::number(report.recovered), QString::number(report.seen),
                 report.copy ? QStringLiteral("It was kept as \"%1\".").arg(*report.copy)
                             : QStringLiteral("No copy of it could be made.")));
}

// The document at `path`; nothing when there is none to use. A file that exists but cannot
// be read or parsed is kept aside and reported first; of one that is not well-formed, the
// notes complete before the damage are used.
std::optional<TXmlElement> parseFile(const QString& path) {
    g_loaded = TLoadedFile{StampOf(path), std::nullopt, false};
    g_salvaged = false;
    if (!g_loaded.stamp.exists)
        return std::nullopt; // no file yet: the sample note, silently
    QString reason;
    const std::optional<QByteArray> data = ReadWholeFile(path, AnySize, &reason);
    g_loaded.bytes = data;
    if (data) {
        TXmlError error;
        if (std::optional<TXmlElement> document = ParseXml(*data, &error))
            return document;
        reason =
            QStringLiteral("%1 (line %2, column %3)").arg(error.message).arg(error.line).arg(error.column);
    }
    const std::optional<QString> copy = keepUnreadable(path, data);
    g_loaded.copyMissing = !copy;
    g_loaded.stamp = StampOf(path);
    if (!g_loaded.stamp.exists)
        g_loaded.bytes.reset();
    int recovered = 0, seen = 0;
    if (data) {
        if (std::optional<TXmlElement> partial = salvage(*data, &recovered, &seen)) {
            g_salvaged = true;
            reportSalvage({QDir::toNativeSeparators(path), reason, recovered, seen,
                           copy ? std::optional<QString>(QDir::toNativeSeparators(*copy)) : std::nullopt});
            return partial;
        }
    }
    reportUnreadable(path, reason, copy);
    return std::nullopt;
}

void restoreLanguage(const TXmlElement& settings, const SelectLanguageFunction& selectLanguage) {
    QString name;
    if (settings.hasAttribute(QStringLiteral("Language")))
        name = settings.attribute(QStringLiteral("Language"));
    else if (settings.hasAttribute(QStringLiteral("language")))
        name = settings.attribute(QStringLiteral("language"));
    else
        return;
    // Taken as it is, an empty value too (which names no file and shows the built-in texts).
    CurrentLanguage = name;
    if (selectLanguage)
        selectLanguage(CurrentLanguage);
}

void showSaveError(const QString& path, const QString& reason, bool retrying = false) {
    tellUser(
        QStringLiteral("The notes could not be saved to \"%1\":\r\n%2\r\nThe previous file is unchanged.")
            .arg(path, reason) +
        (retrying ? QStringLiteral("\r\nTackly tries again with the next change and every 30 seconds.")
                  : QString()));
}

} // namespace

QString SettingsFilePath() {
    return UserDataFolder + SettingsFileName;
}

TLoadedFile LastLoadedFile() {
    return g_loaded;
}

QString UnreadableCopyName(const QString& fileName, const QDateTime& when) {
    return fileName + QStringLiteral(".unreadable-") +
           when.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmm"));
}

void SetSettingsReport(SettingsReportFunction function) {
    g_report = std::move(function);
}

void SetSalvageReport(SalvageReportFunction function) {
    g_salvageReport = std::move(function);
}

void ReadSettingsElement(const TXmlElement* settings, const SelectLanguageFunction& selectLanguage) {
    GlobalShortcuts = ReadShortcutAttributes(settings);
    g_settingsUnknown =
        UnknownParts(settings,
                     {QLatin1String("autoUpdate"), QLatin1String("language"), QLatin1String("Language"),
                      QLatin1String(ShortcutAttributeNames[0]), QLatin1String(ShortcutAttributeNames[1]),
                      QLatin1String(ShortcutAttributeNames[2]), QLatin1String("askBeforeDelete")},
                     {});
    // A combination this version cannot read stays in the file as it was.
    if (settings)
        for (const char* name : ShortcutAttributeNames)
            if (const QString* value = settings->findAttribute(QString::fromLatin1(name));
                value && !ParseShortcut(*value))
                g_settingsUnknown.attributes.append({QString::fromLatin1(name), *value});
    if (settings) {
        if (settings->hasAttribute(QStringLiteral("autoUpdate")))
            AutoUpdate = TextToBool(settings->attribute(QStringLiteral("autoUpdate")));
        if (settings->hasAttribute(QStringLiteral("askBeforeDelete")))
            AskBeforeDelete = TextToBool(settings->attribute(QStringLiteral("askBeforeDelete")));
        // A language that cannot be chosen leaves the one there is.
        try {
            restoreLanguage(*settings, selectLanguage);
        } catch (const std::exception& e) {
            qCWarning(lcSettings) << "cannot choose the language" << CurrentLanguage << ExceptionText(e);
        }
    }
}

void LoadSettingsDocument(const QString& path, const LoadNotesFunction& loadNotes,
                          const SelectLanguageFunction& selectLanguage, const LoadRestFunction& loadRest) {
    std::optional<TXmlElement> document = parseFile(path);
    const bool whole = document && !g_salvaged;
    if (!document)
        document = ParseXml(DefaultSettingsDocument.toUtf8());
    const TXmlElement& root = *document;
    ReadSettingsElement(root.firstChild(QStringLiteral("Settings")), selectLanguage);
    const TXmlElement* notes = root.firstChild(QStringLiteral("Notes"));
    if (!notes)
        raiseError(QStringLiteral("The settings file \"%1\" has no Notes element.")
                       .arg(QDir::toNativeSeparators(path)));
    if (loadNotes)
        loadNotes(*notes);
    if (loadRest)
        loadRest(root, whole);
    // Freeing the elements of thousands of notes takes a while; the interface need not wait.
    auto* doomed = new TXmlElement(std::move(*document));
    document.reset();
    QThreadPool::globalInstance()->start([doomed] { delete doomed; });
}

void LoadSettings(const LoadNotesFunction& loadNotes, const SelectLanguageFunction& selectLanguage,
                  const LoadRestFunction& loadRest) {
    LoadSettingsDocument(SettingsFilePath(), loadNotes, selectLanguage, loadRest);
}

QString BackupEntryName(const QString& fileName, const QDateTime& when) {
    return fileName + QLatin1Char('.') + when.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmm"));
}

namespace {
bool backupFailed(const QString& path, const QString& why, QString* error) {
    qCWarning(lcSettings).noquote() << "cannot back up" << path << "before the save:" << why;
    if (error)
        *error = QStringLiteral("The backup \"%1\" could not be written: %2")
                     .arg(QDir::toNativeSeparators(path + QStringLiteral(".zip")), why);
    return false;
}
} // namespace

bool BackupSettingsFile(const QString& path, const QDateTime& when, bool keepExisting, QString* error) {
    QString reason;
    const std::optional<QByteArray> read = ReadWholeFile(path, AnySize, &reason);
    if (!read)
        return backupFailed(path, reason, error);
    return BackupSettingsBytes(path, *read, when, keepExisting, error);
}

bool BackupSettingsBytes(const QString& path, const QByteArray& bytes, const QDateTime& when,
                         bool keepExisting, QString* error) {
    const QString archive = path + QStringLiteral(".zip");
    // The archive holds every earlier version of the notes: no more readable than they are.
    struct stat fileStat {};
    TBackupEntryOptions options;
    options.when = when;
    options.mode =
        ::stat(QFile::encodeName(path).constData(), &fileStat) == 0 ? fileStat.st_mode & 0777 : 0600;
    options.replaceSameName = !keepExisting;
    QString reason;
    if (!AddBackupEntry(archive, BackupEntryName(QFileInfo(path).fileName(), when), bytes, options, &reason))
        return backupFailed(path, reason, error);
    return true;
}

QByteArray BuildSettingsDocument(const SaveNotesFunction& saveNotes, const SaveRestFunction& saveRest) {
    return SerializeXml(BuildSettingsElement(saveNotes, saveRest));
}

TXmlElement BuildSettingsElement(const SaveNotesFunction& saveNotes, const SaveRestFunction& saveRest) {
    TXmlElement root(QStringLiteral("TacklyProperties"));
    TXmlElement& settings = root.appendChild(QStringLiteral("Settings"));
    settings.setAttribute(QStringLiteral("autoUpdate"), BoolToText(AutoUpdate));
    settings.setAttribute(QStringLiteral("language"), CurrentLanguage);
    // Written only when switched off, so that the documents of everyone else stay as they were.
    if (!AskBeforeDelete)
        settings.setAttribute(QStringLiteral("askBeforeDelete"), BoolToText(false));
    WriteShortcutAttributes(GlobalShortcuts, settings);
    AppendUnknown(settings, g_settingsUnknown);
    TXmlElement& notes = root.appendChild(QStringLiteral("Notes"));
    if (saveNotes)
        saveNotes(notes);
    if (saveRest)
        saveRest(root);
    return root;
}

bool SaveSettingsDocument(const QString& path, const SaveNotesFunction& saveNotes, const QDateTime& now) {
    const QString shownPath = QDir::toNativeSeparators(path);
    QByteArray bytes;
    try {
        bytes = BuildSettingsDocument(saveNotes);
    } catch (const std::exception& e) {
        // A half-built document would lose notes: keep the file as it is.
        showSaveError(shownPath, ExceptionText(e));
        return false;
    }

    // No version is replaced before it is kept.
    QString reason;
    if (QFileInfo::exists(path) && !BackupSettingsFile(path, now, false, &reason)) {
        showSaveError(shownPath, reason);
        return false;
    }
    if (!WriteFileDurably(path, bytes, &reason)) {
        showSaveError(shownPath, reason);
        return false;
    }
    return true;
}

bool SaveSettings(const SaveNotesFunction& saveNotes) {
    if (!SettingsLoaded)
        return true;
    SettingsLoaded = false;
    const bool saved = SettingsAutosave ? SettingsAutosave->FinalSave()
                                        : SaveSettingsDocument(SettingsFilePath(), saveNotes);
    DeleteFolderTree(TempFolder);
    return saved;
}

// ---- writing while the program runs ----

TSettingsAutosave* SettingsAutosave = nullptr;

void MarkSettingsChanged() {
    if (SettingsAutosave)
        SettingsAutosave->Changed();
}

void SaveSettingsNow() {
    if (SettingsAutosave)
        SettingsAutosave->Flush();
}

QString BackupArchivePath() {
    return SettingsFilePath() + QStringLiteral(".zip");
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
        // Not a write: another program's version kept in the archive (and the file it came
        // from removed once it is, when named and still holding it).
        bool keepOnly = false;
        QString removeAfter;
    };

    QString path;
    // What this run last read or wrote at `path` (not there: `stamp.exists` false); set by
    // the interface thread too, after it took another program's version in.
    mutable std::mutex knownMutex;
    TKnownFile known;
    // The file the run started from is in the archive; counts only once it is on disk.
    bool startBackupDone = false;
    // The copy of an unreadable file that the load could not make (its bytes, when read).
    bool copyMissing = false;
    std::optional<QByteArray> unreadableBytes;

    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Job> jobs;
    bool busy = false;
    bool stopping = false;
    int done = 0;
    std::function<void(quint64, bool, QString)> report;
    std::function<void(QByteArray, std::optional<QByteArray>)> outsideReport;
    std::thread thread;

    TKnownFile getKnown() const {
        std::lock_guard lock(knownMutex);
        return known;
    }
    void setKnown(TKnownFile file) {
        std::lock_guard lock(knownMutex);
        known = std::move(file);
    }

    // Whether the file now at `path` is the known one; `*bytes` gets its bytes when they
    // were read.
    bool isKnown(const TFileStamp& now, const TKnownFile& was, std::optional<QByteArray>* bytes) const {
        if (!now.exists || !was.stamp.exists)
            return now.exists == was.stamp.exists;
        if (now == was.stamp)
            return true;
        *bytes = ReadWholeFile(path, AnySize);
        return *bytes && was.bytes && **bytes == *was.bytes;
    }

    // Nothing replaces a version of the document that is not kept yet: the copy of an
    // unreadable file, the document the run started from (once) and whatever someone else
    // put there, even in the moment before the new file takes its place. Such a version is
    // handed back in `*outside` to be taken in.
    // `*before` gets what the run knew of the file before the write.
    bool write(const Job& job, QString* reason, std::optional<QByteArray>* outside,
               std::optional<QByteArray>* before) {
        outside->reset();
        // A file that could not be read and is gone meanwhile needs no copy.
        if (copyMissing && !unreadableBytes && !StampOf(path).exists)
            copyMissing = false;
        if (copyMissing) {
            QString why;
            if (!keepUnreadable(path, unreadableBytes, &why)) {
                *reason =
                    QStringLiteral("The copy of the unreadable settings file could not be made: %1").arg(why);
                return false;
            }
            copyMissing = false;
        }
        const TKnownFile was = getKnown();
        *before = was.bytes;
        const TFileStamp now = StampOf(path);
        std::optional<QByteArray> found;
        if (now.exists) {
            std::optional<QByteArray> current;
            const bool knownNow = isKnown(now, was, &current);
            if ((!startBackupDone || !knownNow) && !BackupSettingsFile(path, job.when, true, reason))
                return false;
            startBackupDone = true;
            // Someone else's version: kept above, and taken in once this write is done.
            if (!knownNow && current && ParseXmlInOnePiece(*current))
                found = current;
        }
        TFileStamp written;
        TReplacedFile replaced;
        if (!WriteFileDurably(path, job.bytes, reason, &written, &replaced))
            return false;
        setKnown({written, job.bytes});
        startBackupDone = true;
        // A version put there between the look above and the exchange.
        if (replaced.bytes && !(was.bytes && *replaced.bytes == *was.bytes) &&
            !(found && *replaced.bytes == *found)) {
            QString why;
            if (!BackupSettingsBytes(path, *replaced.bytes, job.when, true, &why))
                qCWarning(lcSettings).noquote()
                    << "the version replaced in the last moment is not kept:" << why;
            qCInfo(lcSettings)
                << "another program replaced the document during a save; taking its version in";
            if (ParseXmlInOnePiece(*replaced.bytes))
                found = replaced.bytes;
        }
        *outside = found;
        return true;
    }

    void keep(const Job& job) {
        QString why;
        if (!BackupSettingsBytes(path, job.bytes, job.when, true, &why)) {
            // Not kept: the next write keeps whatever is there before it replaces it.
            qCWarning(lcSettings).noquote() << "a version written elsewhere could not be kept:" << why;
            TFileStamp never;
            never.exists = true;
            never.inode = -1;
            setKnown({never, std::nullopt});
            return;
        }
        if (!job.removeAfter.isEmpty() && ReadWholeFile(job.removeAfter, AnySize) == job.bytes &&
            !QFile::remove(job.removeAfter))
            qCWarning(lcSettings) << "cannot remove" << job.removeAfter << "once it is kept";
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
            if (job.keepOnly) {
                keep(job);
                lock.lock();
                busy = false;
                idle.notify_all();
                continue;
            }
            QString reason;
            std::optional<QByteArray> outside, before;
            const bool ok = write(job, &reason, &outside, &before);
            if (report)
                report(job.number, ok, reason);
            if (outside && outsideReport)
                outsideReport(*outside, before);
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
    m_worker->known = {loaded.stamp, loaded.bytes};
    m_worker->copyMissing = loaded.copyMissing;
    m_worker->unreadableBytes = loaded.bytes;
    m_worker->report = [this](quint64 number, bool ok, QString reason) {
        QMetaObject::invokeMethod(
            this, [this, number, ok, reason] { finished(number, ok, reason); }, Qt::QueuedConnection);
    };
    m_worker->outsideReport = [this](QByteArray bytes, std::optional<QByteArray> before) {
        QMetaObject::invokeMethod(
            this,
            [this, bytes, before] {
                if (!m_final && OutsideVersion)
                    OutsideVersion(bytes, before);
            },
            Qt::QueuedConnection);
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
        } catch (const std::exception& e) {
            // The first change then writes whatever it gives.
            qCWarning(lcSettings) << "cannot build the document after the load:" << ExceptionText(e);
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

TSettingsAutosave::TKnownFile TSettingsAutosave::Known() const {
    return m_worker->getKnown();
}

void TSettingsAutosave::SetKnown(const TFileStamp& stamp, const QByteArray& bytes) {
    m_worker->setKnown({stamp, bytes});
}

void TSettingsAutosave::KeepVersion(const QByteArray& bytes, const QString& removeAfter) {
    TWorker::Job job{bytes, QDateTime::currentDateTime(), 0, true, removeAfter};
    if (m_final) {
        m_worker->keep(job); // the worker has ended: here and now
        return;
    }
    m_worker->post(std::move(job));
}

void TSettingsAutosave::TakeBaselineNow() {
    if (m_final)
        return;
    try {
        m_handedOver = m_build();
        m_timer.stop();
        m_firstPending.invalidate();
    } catch (const std::exception& e) {
        qCWarning(lcSettings) << "cannot build the document:" << ExceptionText(e);
    }
}

void TSettingsAutosave::Flush() {
    if (m_flushing) {
        // Asked for by what the save itself does first: once that is done.
        m_timer.start(0);
        return;
    }
    m_timer.stop();
    m_firstPending.invalidate();
    if (m_final || (m_allowed && !m_allowed()))
        return;
    if (BeforeBuild) {
        m_flushing = true;
        bool go = false;
        try {
            go = BeforeBuild(false);
        } catch (...) {
            m_flushing = false;
            throw;
        }
        m_flushing = false;
        if (!go) {
            m_timer.start(1000);
            return;
        }
    }
    QByteArray bytes;
    try {
        bytes = m_build();
    } catch (const std::exception& e) {
        finished(m_number, false, ExceptionText(e));
        return;
    }
    if (m_handedOver && *m_handedOver == bytes)
        return;
    m_handedOver = bytes;
    m_worker->post({std::move(bytes), QDateTime::currentDateTime(), ++m_number, false, QString()});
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
    // A version that comes in the last moment is taken in and written again, a few times.
    for (int round = 0;; ++round) {
        if (BeforeBuild) {
            try {
                BeforeBuild(true);
            } catch (const std::exception& e) {
                qCWarning(lcSettings) << "cannot take the version on disk in:" << ExceptionText(e);
            }
        }
        QByteArray bytes;
        try {
            bytes = m_build();
        } catch (const std::exception& e) {
            showSaveError(QDir::toNativeSeparators(m_path), ExceptionText(e));
            return false;
        }
        QString reason;
        std::optional<QByteArray> outside, before;
        if (!m_worker->write({bytes, QDateTime::currentDateTime(), ++m_number, false, QString()}, &reason,
                             &outside, &before)) {
            showSaveError(QDir::toNativeSeparators(m_path), reason);
            return false;
        }
        if (!outside || !OutsideVersion || round == 2)
            return true;
        OutsideVersion(*outside, before);
    }
}

void TSettingsAutosave::WaitIdle() {
    m_worker->waitIdle();
}

int TSettingsAutosave::WritesDone() const {
    std::lock_guard lock(m_worker->mutex);
    return m_worker->done;
}
