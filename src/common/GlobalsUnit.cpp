// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/GlobalsUnit.h"

#include "common/Logging.h"

#include "BuildConfig.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

// Holds the process-wide state and works out the folder paths. InitProcess has to run before the
// folders are used, as they are empty until then: it reads the switches first, because Portable
// decides where the data folders lie, and then derives the other paths from those. The folder
// paths are built with a trailing slash, so that a file name can be appended directly.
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
QString LayerCacheFolder;
QString SettingsFileName;
QString CurrentLanguage = DefaultLocaleName;
bool SettingsLoaded = false;
int ModalCount = 0;
std::atomic<bool> AutoUpdate{true};
bool AskBeforeDelete = true;
std::atomic<bool> FirstCheckPending{true};
QString SiteUrl = QStringLiteral(TACKLY_SITE_URL);

QString ProductSiteUrl(const QString& pathAndQuery) {
    QString base = SiteUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (pathAndQuery.isEmpty())
        return base;
    // A slash is added only when missing, so "help" and "/help" give the same address; a bare
    // query such as "?a=1" gets one too.
    return base + (pathAndQuery.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
           pathAndQuery;
}

bool OpenWebPage(const QString& url) {
    // Strict mode rejects a malformed address where the default mode would try to repair it.
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        u.host().isEmpty())
        return false;
    // True means that the desktop took the request, not that the page was loaded.
    return QDesktopServices::openUrl(u);
}

namespace {
void createPath(const QString& path) {
    // What cannot be created fails later, where it is used, with a message.
    if (!QDir().mkpath(path))
        qCWarning(lcFiles) << "cannot create the folder" << path;
}
} // namespace

QString BundledSkinsFolder() {
    // cleanPath resolves the ".." and drops a trailing slash, so one is added again: /opt/app/bin/
    // leads to /opt/app/share/tackly/Skins/.
    return QDir::cleanPath(ExeFolder + QStringLiteral("../share/tackly/Skins")) + '/';
}
QString BundledLocalesFolder() {
    return QDir::cleanPath(ExeFolder + QStringLiteral("../share/tackly/Locales")) + '/';
}
QString ConfigHomeFolder() {
    return IncludeBackslash(XdgFolder("XDG_CONFIG_HOME", ".config"));
}

void InitProcess(const QString& programPath, const QStringList& args) {
    TrDebug = false;
    Portable = false;
    for (const QString& arg : args) {
        // Switches match in either letter case, and other arguments are passed over.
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
        CommonDataFolder = IncludeBackslash(XdgFolder("XDG_DATA_HOME", ".local/share")) + AppTitle + '/';
        createPath(CommonDataFolder);
        UserDataFolder = ConfigHomeFolder() + AppTitle + '/';
        createPath(UserDataFolder);
    }
    SkinsFolder = CommonDataFolder + QStringLiteral("Skins/");
    LocalesFolder = CommonDataFolder + QStringLiteral("Locales/");
    PreviewsFolder = SkinsFolder + QStringLiteral("Previews/");
    // mkpath also makes missing parents, so this creates SkinsFolder as well.
    createPath(PreviewsFolder);
    TempFolder = IncludeBackslash(GetTempFolder()) + QStringLiteral("TKTemp/");
    createPath(TempFolder);
    // A portable copy leaves nothing in the home folder; it decodes its skins every time.
    const QString cacheHome = XdgFolder("XDG_CACHE_HOME", ".cache");
    LayerCacheFolder = Portable || cacheHome.isEmpty()
                           ? QString()
                           : IncludeBackslash(cacheHome) + AppTitle + QStringLiteral("/Layers/");
    SettingsFileName = AppTitle + QStringLiteral(".TKSettings");
    CurrentLanguage = DefaultLocaleName;
    AutoUpdate = true;
    AskBeforeDelete = true;
}
