// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Process-wide state, the data folders and the product web site. Includes the value and
// file helpers most of its users want too.

#include "common/Errors.h"
#include "common/FileUtils.h"
#include "common/Values.h"

#include <QString>
#include <QStringList>

#include <atomic>

inline const QString AppTitle = QStringLiteral("Tackly");
inline const QString MutexName = QStringLiteral("Tackly_MUTEX_UID_FSD5WL24E5J7SDEOID5SJ");
// How the desktop shows the program: its icon's name and a line about it.
inline const QString AppIconName = QStringLiteral("tackly");
inline const QString AppComment = QStringLiteral("Sticky notes on the desktop");
inline const QString DefaultLocaleName = QStringLiteral("English (American) DEFAULT");

// Process-wide state; set by InitProcess before any window exists.
extern bool TrDebug;
extern bool Portable;
extern QString ProgramFile; // the program file's full path
extern QString ExeFolder;
extern QString CommonDataFolder;
extern QString UserDataFolder;
extern QString SkinsFolder;
extern QString LocalesFolder;
extern QString PreviewsFolder;
extern QString TempFolder;
// Where decoded skin images are kept between runs, ending with '/'; empty keeps none.
extern QString LayerCacheFolder;
extern QString SettingsFileName;
extern QString CurrentLanguage;
extern bool SettingsLoaded;
extern int ModalCount;
// Whether deleting a note asks first; stored as the Settings attribute askBeforeDelete.
extern bool AskBeforeDelete;
// Shared with the update worker thread.
extern std::atomic<bool> AutoUpdate;
extern std::atomic<bool> FirstCheckPending;

// The product web site without a trailing slash; the entry unit may point it elsewhere.
extern QString SiteUrl;
QString ProductSiteUrl(const QString& pathAndQuery = QString());
// Opens an http or https address in the user's browser; other schemes are refused.
bool OpenWebPage(const QString& url);

// Read-only skins and locales that come with the program: <exe>/../share/tackly/.
QString BundledSkinsFolder();
QString BundledLocalesFolder();
// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), whatever Portable
// says: the desktop looks there for the programs to start at log-in.
QString ConfigHomeFolder();

// Reads the switches, resolves and creates the data folders. `programPath` is the
// program file's full path; `args` are the arguments after it.
void InitProcess(const QString& programPath, const QStringList& args);
