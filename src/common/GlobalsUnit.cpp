// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/GlobalsUnit.h"

#include "common/DialogsUnit.h"
#include "common/XmlUnit.h"

#include "BuildConfig.h"

#include <QDesktopServices>
#include <QUrl>

#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPalette>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool TrDebug = false;
bool Portable = false;
QString ProgramFile;
QString ExeFolder;
QString CommonDataFolder;
QString UserDataFolder;
QString SkinsFolder;
QString LocalesFolder;
QString PreviewsFolder;
QString TempFolder;
QString SettingsFileName;
QString CurrentLanguage = DefaultLocaleName;
bool SettingsLoaded = false;
int ModalCount = 0;
std::atomic<bool> AutoUpdate{true};
std::atomic<bool> FirstCheckPending{true};
QString SiteUrl = QStringLiteral(TACKLY_SITE_URL);

QString ProductSiteUrl(const QString& pathAndQuery) {
    QString base = SiteUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (pathAndQuery.isEmpty())
        return base;
    return base + (pathAndQuery.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
           pathAndQuery;
}

bool OpenWebPage(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        u.host().isEmpty())
        return false;
    return QDesktopServices::openUrl(u);
}

namespace {

// The XDG base folder from `var`, or HOME + `fallback`; empty when neither is known.
QString xdgFolder(const char* var, const char* fallback) {
    const QString value = qEnvironmentVariable(var);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return QString();
    return home + QLatin1Char('/') + QLatin1String(fallback);
}

void createPath(const QString& path) {
    QDir().mkpath(path);
}

// A folder that belongs to this user alone: created 0700, refused when it is a link or
// is owned by someone else.
bool ensurePrivateFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0077) != 0)
        ::chmod(p.constData(), 0700);
    return true;
}

} // namespace

QString BundledSkinsFolder() {
    return QDir::cleanPath(ExeFolder + QStringLiteral("../share/tackly/Skins")) + '/';
}
QString BundledLocalesFolder() {
    return QDir::cleanPath(ExeFolder + QStringLiteral("../share/tackly/Locales")) + '/';
}

void InitProcess(const QString& programPath, const QStringList& args) {
    TrDebug = false;
    Portable = false;
    for (const QString& arg : args) {
        const QString upper = arg.toUpper();
        if (upper == QLatin1String("/TRDEBUG"))
            TrDebug = true;
        else if (upper == QLatin1String("/PORTABLE"))
            Portable = true;
    }
    ProgramFile = QFileInfo(programPath).absoluteFilePath();
    ExeFolder = IncludeBackslash(QFileInfo(programPath).absolutePath());
    if (Portable) {
        CommonDataFolder = ExeFolder;
        UserDataFolder = ExeFolder;
    } else {
        CommonDataFolder = IncludeBackslash(xdgFolder("XDG_DATA_HOME", ".local/share")) + AppTitle + '/';
        createPath(CommonDataFolder);
        UserDataFolder = IncludeBackslash(xdgFolder("XDG_CONFIG_HOME", ".config")) + AppTitle + '/';
        createPath(UserDataFolder);
    }
    SkinsFolder = CommonDataFolder + QStringLiteral("Skins/");
    LocalesFolder = CommonDataFolder + QStringLiteral("Locales/");
    PreviewsFolder = SkinsFolder + QStringLiteral("Previews/");
    createPath(PreviewsFolder);
    TempFolder = IncludeBackslash(GetTempFolder()) + QStringLiteral("TKTemp/");
    createPath(TempFolder);
    SettingsFileName = AppTitle + QStringLiteral(".TKSettings");
    CurrentLanguage = DefaultLocaleName;
    AutoUpdate = true;
}

bool InstallPackage(const QStringList& args) {
    if (args.isEmpty())
        return false;
    const QString arg = args.first();
    const QFileInfo info(arg);
    if (!info.exists() || !info.isFile())
        return false;
    const QString name = info.fileName();
    const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString destination;
    QString what;
    if (ext.compare(QLatin1String(".TKLocale"), Qt::CaseInsensitive) == 0) {
        destination = LocalesFolder;
        what = QStringLiteral("Locale");
    } else if (ext.compare(QLatin1String(".TKSkin"), Qt::CaseInsensitive) == 0) {
        destination = SkinsFolder;
        what = QStringLiteral("Skin");
    } else {
        return false;
    }

    QString error;
    QFile source(info.absoluteFilePath());
    if (!source.open(QIODevice::ReadOnly)) {
        error = source.errorString();
    } else {
        const QString target = destination + name;
        if (QFileInfo(target).absoluteFilePath() == info.absoluteFilePath()) {
            // Installing the installed file again: nothing to copy.
        } else {
            // Written beside the target and renamed over it, so that a failed copy
            // leaves an installed package of that name as it was.
            QSaveFile out(target);
            if (!QDir(destination).exists()) {
                error = SystemErrorText(ENOENT);
            } else if (!out.open(QIODevice::WriteOnly)) {
                error = out.errorString();
            } else {
                QByteArray chunk;
                while (error.isEmpty() && !(chunk = source.read(1 << 20)).isEmpty()) {
                    if (out.write(chunk) != chunk.size())
                        error = out.errorString();
                }
                if (error.isEmpty() && source.error() != QFile::NoError)
                    error = source.errorString();
                if (error.isEmpty() && !out.commit())
                    error = out.errorString();
                if (!error.isEmpty())
                    out.cancelWriting();
            }
        }
    }
    if (error.isEmpty()) {
        Dialogs::showInfo(QStringLiteral("Tackly\r\n%1 Installed OK!\r\n\r\nFile: %2\r\nTo folder: %3")
                              .arg(what, name, destination));
    } else {
        Dialogs::showError(QStringLiteral("Error Installing File: \r\n%1\r\n\r\nDestination folder: "
                                          "%2\r\n\r\nError: \r\n%3!")
                               .arg(arg, destination, error));
    }
    return true;
}

QColor ColorFromWin(qint32 bgr) {
    const quint32 v = static_cast<quint32>(bgr);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

qint32 ColorToWin(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

QColor TFont::drawColor(const QPalette* palette) const {
    if (Color < 0)
        return palette ? palette->color(QPalette::WindowText) : QColor(Qt::black);
    return ColorFromWin(Color);
}

QFont TFont::toQFont(double pointSize) const {
    QFont f(Name);
    f.setPointSizeF(pointSize > 0 ? pointSize : 1.0);
    f.setBold(Style & fsBold);
    f.setItalic(Style & fsItalic);
    f.setUnderline(Style & fsUnderline);
    f.setStrikeOut(Style & fsStrikeOut);
    return f;
}

bool TextToBool(const QString& text) {
    QString upper = text;
    for (QChar& c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return upper == QLatin1String("TRUE");
}

QString BoolToText(bool value) {
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

double TextToFloat(const QString& text) {
    QString s = text;
    const int comma = s.indexOf(QLatin1Char(','));
    if (comma >= 0)
        s[comma] = QLatin1Char('.');
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (!number.match(s).hasMatch())
        raiseError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    bool ok = false;
    const double v = QLocale::c().toDouble(s.trimmed(), &ok);
    if (!ok)
        raiseError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

QString FloatToText(double value) {
    QString s = QString::number(value, 'g', 15);
    const QString point = QLocale::system().decimalPoint();
    if (point != QLatin1String("."))
        s.replace(QLatin1Char('.'), point);
    return s;
}

int FontStyleToInt(int style) {
    return style & 15;
}
int IntToFontStyle(int value) {
    return value & 15;
}

void FontToXml(const TFont& font, TXmlElement& element) {
    element.setAttribute(QStringLiteral("face"), font.Name);
    element.setAttribute(QStringLiteral("size"), QString::number(font.Size));
    element.setAttribute(QStringLiteral("color"), QString::number(font.Color));
    element.setAttribute(QStringLiteral("style"), QString::number(FontStyleToInt(font.Style)));
}

namespace {
bool lacks(const QDomElement& element, const QString& name) {
    return element.isNull() || !element.hasAttribute(name);
}
bool lacks(const TXmlElement& element, const QString& name) {
    return !element.hasAttribute(name);
}
template <typename E> QString requiredAttribute(const E& element, const QString& name) {
    if (lacks(element, name))
        raiseError(QStringLiteral("Could not convert variant of type (Null) into type (%1)").arg(name));
    return element.attribute(name);
}
template <typename E> int requiredInt(const E& element, const QString& name) {
    const QString text = requiredAttribute(element, name);
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        raiseError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}
template <typename E> void fontFrom(TFont& font, const E& element) {
    font.Name = requiredAttribute(element, QStringLiteral("face"));
    font.Size = requiredInt(element, QStringLiteral("size"));
    font.Color = requiredInt(element, QStringLiteral("color"));
    font.Style = IntToFontStyle(requiredInt(element, QStringLiteral("style")));
}
} // namespace

void FontFromXml(TFont& font, const QDomElement& element) {
    fontFrom(font, element);
}

void FontFromXml(TFont& font, const TXmlElement& element) {
    fontFrom(font, element);
}

QString AutostartFileName() {
    return IncludeBackslash(xdgFolder("XDG_CONFIG_HOME", ".config")) +
           QStringLiteral("autostart/Tackly.desktop");
}

namespace {
// A path as one quoted argument of a desktop entry's Exec key.
QString quoteExecArgument(const QString& path) {
    QString q;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        q += c;
    }
    q.replace(QLatin1Char('%'), QLatin1String("%%"));
    // The value itself escapes backslashes once more.
    q.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
} // namespace

void SetAutostart(bool on) {
    const QString fileName = AutostartFileName();
    QString error;
    if (on) {
        const QString folder = QFileInfo(fileName).absolutePath();
        if (!QDir().mkpath(folder)) {
            error = QStringLiteral("Cannot create folder %1").arg(folder);
        } else {
            QSaveFile file(fileName);
            const QString program = ProgramFile;
            const QByteArray entry = QStringLiteral("[Desktop Entry]\n"
                                                    "Type=Application\n"
                                                    "Name=Tackly\n"
                                                    "Comment=Sticky notes on the desktop\n"
                                                    "Exec=%1\n"
                                                    "Icon=tackly\n"
                                                    "Terminal=false\n"
                                                    "X-GNOME-Autostart-enabled=true\n")
                                         .arg(quoteExecArgument(program))
                                         .toUtf8();
            if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
                error = file.errorString();
        }
    } else if (QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink()) {
        QFile file(fileName);
        if (!file.remove())
            error = file.errorString();
    }
    if (!error.isEmpty())
        Dialogs::showError(QStringLiteral("Error setting autostart value: \r\n") + error);
}

bool GetAutostart() {
    const QString fileName = AutostartFileName();
    QFile file(fileName);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        Dialogs::showError(QStringLiteral("Error getting autostart value: \r\n") + file.errorString());
        return false;
    }
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
        } else if (inEntry && line.startsWith(QLatin1String("Exec"))) {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Exec"))
                return !line.mid(eq + 1).trimmed().isEmpty();
        }
    }
    return false;
}

QString IncludeBackslash(const QString& path) {
    if (path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString GetTempFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        struct stat st {};
        if (::stat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::getuid())
            return IncludeBackslash(runtime);
    }
    const QString shared = IncludeBackslash(QDir::tempPath()) + QStringLiteral("tackly-%1/").arg(::getuid());
    if (ensurePrivateFolder(shared))
        return shared;
    // Someone else holds that name: use a folder below the home folder instead.
    const QString home =
        IncludeBackslash(xdgFolder("XDG_CACHE_HOME", ".cache")) + QStringLiteral("tackly-tmp/");
    QDir().mkpath(QFileInfo(home.chopped(1)).absolutePath());
    ensurePrivateFolder(home);
    return home;
}

void DeleteFolderTree(const QString& folder) {
    if (folder.isEmpty())
        return;
    const QString dir = IncludeBackslash(folder);
    const QByteArray dirName = QFile::encodeName(dir);
    struct stat st {};
    if (::lstat(dirName.chopped(1).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return; // a link is never followed out of the tree
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString path = dir + entry.fileName();
        const QByteArray p = QFile::encodeName(path);
        struct stat est {};
        if (::lstat(p.constData(), &est) != 0)
            continue;
        if (S_ISDIR(est.st_mode)) {
            DeleteFolderTree(path + QLatin1Char('/'));
        } else if (S_ISLNK(est.st_mode)) {
            ::unlink(p.constData());
        } else if ((est.st_mode & S_IWUSR) != 0) {
            // A file without write permission is read-only and stays, with its folder.
            ::unlink(p.constData());
        }
    }
    ::rmdir(dirName.chopped(1).constData());
}
