// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The numbered string table: built-in English texts, locale files and the language list.
// The captions of windows and menus come from TranslateControls.h.

#include "common/Tags.h"

#include <QList>
#include <QString>
#include <QStringList>

class QByteArray;

class TTranslation {
public:
    // Reads the locale file `fileName` (relative to the locale folders); a file that cannot
    // be read gives the built-in table. Never raises for a missing or unreadable file.
    explicit TTranslation(const QString& fileName);
    QString getText(const QString& key) const;
    QString getText(int number) const;

    QStringList entries; // "key=text" lines
};

struct TLocaleEntry {
    QString fileName; // with extension, without folder; or DefaultLocaleName
    QString displayName;
};

extern TTranslation* DefaultTranslation;
extern TTranslation* CurrentTranslation;
extern QList<TLocaleEntry> LocaleList;

// The extension of locale files, compared without regard to letter case.
inline const QString LocaleExtension = QStringLiteral(".TKLocale");
// Larger locale files are not read: they give the built-in texts.
constexpr qint64 MaxLocaleFileSize = 4 * 1024 * 1024;

// The built-in English table as "key=text" lines.
const QStringList& BuiltinEntries();

// Turns the bytes of a locale file into its entry lines: the byte-order mark picks
// UTF-16 LE/BE or UTF-8, anything else is Windows-1252; lines end at CR LF, LF or CR;
// lines without "=" are dropped.
QStringList ParseLocaleData(const QByteArray& data);
// Windows-1252 to Unicode; the five bytes the code page leaves undefined map to the
// control characters of the same value.
QString DecodeWindows1252(const QByteArray& data);

// Sets up the built-in table, DefaultTranslation, CurrentTranslation and the language
// list; run once after InitProcess.
void InitTranslations();
void FreeTranslations();

// The text of entry `number` in CurrentTranslation.
QString getText(int number);

void selectLanguage(const QString& name);
void refreshLocaleList();
