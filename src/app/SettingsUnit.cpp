#include "app/SettingsUnit.h"

#include "app/DialogsUnit.h"
#include "app/GlobalsUnit.h"
#include "app/XmlUnit.h"
#include "localisation/TranslationsUnit.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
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
}

namespace {

// ---- reading ----

// The whole file, or nothing when it cannot be opened or read to its end.
std::optional<QByteArray> readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

std::optional<TXmlElement> parseFile(const QString& path) {
    const std::optional<QByteArray> data = readWholeFile(path);
    return data ? ParseXml(*data) : std::nullopt;
}

void restoreLanguage(const TXmlElement& settings) {
    QString name;
    if (settings.hasAttribute(QStringLiteral("Language")))
        name = settings.attribute(QStringLiteral("Language"));
    else if (settings.hasAttribute(QStringLiteral("language")))
        name = settings.attribute(QStringLiteral("language"));
    if (name.isEmpty())
        return;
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

void showSaveError(const QString& path, const QString& reason) {
    Dialogs::showError(
        QStringLiteral("The notes could not be saved to \"%1\":\r\n%2\r\nThe previous file is unchanged.")
            .arg(path, reason));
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

bool BackupSettingsFile(const QString& path, const QDateTime& when) {
    const std::optional<QByteArray> read = readWholeFile(path);
    if (!read)
        return false;
    const QByteArray& data = *read;

    int zerr = 0;
    const QByteArray archive = QFile::encodeName(path + QStringLiteral(".zip"));
    zip_t* za = zip_open(archive.constData(), ZIP_CREATE, &zerr);
    if (!za)
        return false;
    // The buffer is read on zip_close; `data` lives until then.
    zip_source_t* source = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
    const QByteArray name = BackupEntryName(QFileInfo(path).fileName(), when).toUtf8();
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
    return true;
}

bool WriteFileDurably(const QString& path, const QByteArray& data, QString* error) {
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
    if (::fsync(fd) != 0)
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
    return true;
}

bool SaveSettingsDocument(const QString& path, const SaveNotesFunction& saveNotes, const QDateTime& now) {
    const QString shownPath = QDir::toNativeSeparators(path);
    QByteArray bytes;
    try {
        TXmlElement root(QStringLiteral("TacklyProperties"));
        TXmlElement& settings = root.appendChild(QStringLiteral("Settings"));
        settings.setAttribute(QStringLiteral("autoUpdate"), BoolToText(AutoUpdate));
        settings.setAttribute(QStringLiteral("language"), CurrentLanguage);
        TXmlElement& notes = root.appendChild(QStringLiteral("Notes"));
        if (saveNotes)
            saveNotes(notes);
        bytes = SerializeXml(root);
    } catch (const std::exception& e) {
        // A half-built document would lose notes: keep the file as it is.
        const auto* own = dynamic_cast<const TacklyError*>(&e);
        showSaveError(shownPath, own ? own->message() : QString::fromUtf8(e.what()));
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
    SaveSettingsDocument(SettingsFilePath(), saveNotes);
    DeleteFolderTree(TempFolder);
}
