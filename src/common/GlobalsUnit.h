// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Process-wide state, the data folders, package installation and the small value helpers
// shared by the XML readers and writers.

#include "common/Errors.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <atomic>

class QDomElement;
class TXmlElement;
class QPalette;

inline const QString AppTitle = QStringLiteral("Tackly");
inline const QString MutexName = QStringLiteral("Tackly_MUTEX_UID_FSD5WL24E5J7SDEOID5SJ");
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
extern QString SettingsFileName;
extern QString CurrentLanguage;
extern bool SettingsLoaded;
extern int ModalCount;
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

// Reads the switches, resolves and creates the data folders. `programPath` is the
// program file's full path; `args` are the arguments after it.
void InitProcess(const QString& programPath, const QStringList& args);

// Installs a skin or locale package named by args[0]. Returns true when args[0] was a
// package (whether or not the copy succeeded): the program must then end.
bool InstallPackage(const QStringList& args);

// Font as the documents store it: face, size in points, colour 0x00BBGGRR (negative for
// a system colour) and style bits.
enum TFontStyleBits { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
struct TFont {
    QString Name = QStringLiteral("Sans Serif");
    int Size = 8;
    qint32 Color = 0;
    int Style = 0;

    // The colour to draw with; a system colour draws in the palette's text colour.
    QColor drawColor(const QPalette* palette = nullptr) const;
    // A QFont with this face and style at the given point size.
    QFont toQFont(double pointSize) const;
    bool operator==(const TFont&) const = default;
};
QColor ColorFromWin(qint32 bgr);
qint32 ColorToWin(const QColor& c);

bool TextToBool(const QString& text);
QString BoolToText(bool value);
double TextToFloat(const QString& text);
// General format, up to 15 significant digits, the user's decimal separator.
QString FloatToText(double value);
int FontStyleToInt(int style);
int IntToFontStyle(int value);
void FontToXml(const TFont& font, TXmlElement& element);
void FontFromXml(TFont& font, const QDomElement& element);
void FontFromXml(TFont& font, const TXmlElement& element);
void SetAutostart(bool on);
bool GetAutostart();
QString AutostartFileName();
QString IncludeBackslash(const QString& path);
QString GetTempFolder();
void DeleteFolderTree(const QString& folder);
