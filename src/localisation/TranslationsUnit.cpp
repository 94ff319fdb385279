// SPDX-License-Identifier: GPL-3.0-or-later
#include "localisation/TranslationsUnit.h"

#include "common/FileUtils.h"
#include "common/GlobalsUnit.h"
#include "common/Logging.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <new>

// Looks up interface texts by key in lists of "key=text" lines, read from a locale file or taken
// from the built-in table. A TTranslation fills its list once, in its constructor; getText then
// searches it and falls back to DefaultTranslation for entries that are missing or empty.
// CurrentTranslation is either an object of its own or the same pointer as DefaultTranslation, so
// the two are compared before it is deleted. InitTranslations creates the default and the language
// list, selectLanguage switches the current translation and FreeTranslations ends both. While no
// translation exists, the free getText answers from the built-in table.
TTranslation* DefaultTranslation = nullptr;
TTranslation* CurrentTranslation = nullptr;
QList<TLocaleEntry> LocaleList;

namespace {

// The table is built on the first call and lives until the program ends, so callers may hold the
// reference. Line breaks stand in it as a backslash followed by "n", the same form as in a locale
// file; expandLineBreaks turns them into real ones after the lookup.
const QStringList& builtinTable() {
    static const QStringList table = {
        QStringLiteral("1=Options"),
        QStringLiteral("2=Properties"),
        QStringLiteral("3=About"),
        QStringLiteral("5=OK"),
        QStringLiteral("6=Cancel"),
        QStringLiteral("7=Close"),
        QStringLiteral("8=Add"),
        QStringLiteral("9=Delete"),
        QStringLiteral("10=Version"),
        QStringLiteral("99= Interface Language "),
        QStringLiteral("100=Add New Note..."),
        QStringLiteral("101=Notes List..."),
        QStringLiteral("102=Please take part in Tackly localization."),
        QStringLiteral("103=Visit our translation page here."),
        QStringLiteral("104=Force 'Stay On Top' of Screensaver and Task Manager"),
        QStringLiteral("105=Start Tackly When I Log In"),
        QStringLiteral("106=Show Icon In System Tray"),
        QStringLiteral("107=Check For Updates Automatically"),
        QStringLiteral("109=Check For Updates..."),
        QStringLiteral("250=Close Tackly"),
        QStringLiteral("251=Tackly Options..."),
        QStringLiteral("252=About..."),
        QStringLiteral("300=Notes List"),
        QStringLiteral("310=Visible"),
        QStringLiteral("311=Stay On Top"),
        QStringLiteral("312=Click Through"),
        QStringLiteral("313=Grouped"),
        QStringLiteral("314=Locked"),
        QStringLiteral("315=Are you sure you want to Delete Note?"),
        QStringLiteral("317=Enabling Click Through option completely removes possibility to control Notes "
                       "using Mouse and Keyboard.\\nThe only possibly way access the Note is to use Notes "
                       "List.\\n\\nRight click on Tackly icon in System Tray and select Notes List.\\n\\n "
                       "Click Through also switches off Hover Transparency.\\n\\n Are you sure you want to "
                       "activate Click Through option?"),
        QStringLiteral("320=Move Next To List"),
        QStringLiteral("321=On All Workspaces"),
        QStringLiteral("322=No compositing manager is running, so notes are shown with hard edges and "
                       "without transparency.\\nSoft edges and transparency need a compositing manager."),
        QStringLiteral("323=Font"),
        QStringLiteral("324=&Font:"),
        QStringLiteral("325=&Size:"),
        QStringLiteral("326=Style and effects"),
        QStringLiteral("327=&Bold"),
        QStringLiteral("328=&Italic"),
        QStringLiteral("329=&Underline"),
        QStringLiteral("330=Stri&keout"),
        QStringLiteral("331=&Colour..."),
        QStringLiteral("332=Sample"),
        QStringLiteral("333=Select Colour"),
        QStringLiteral("334=&Basic colours"),
        QStringLiteral("335=&Custom colours"),
        QStringLiteral("336=&Add to Custom Colours"),
        QStringLiteral("337=&Pick Screen Colour"),
        QStringLiteral("338=Hu&e:"),
        QStringLiteral("339=&Sat:"),
        QStringLiteral("340=&Val:"),
        QStringLiteral("341=&Red:"),
        QStringLiteral("342=&Green:"),
        QStringLiteral("343=Bl&ue:"),
        QStringLiteral("344=A&lpha channel:"),
        QStringLiteral("345=&HTML:"),
        QStringLiteral("346=Cursor at %1, %2\\nPress ESC to cancel"),
        QStringLiteral("347=Edit Text"),
        QStringLiteral("348=Checklist"),
        QStringLiteral("353=Font"),
        QStringLiteral("354=The check for updates failed.\\nAddress: %1\\nReason: %2"),
        QStringLiteral("355=No answer within %1 seconds."),
        QStringLiteral("356=No web browser could open this address:\\n%1"),
        QStringLiteral("357=Discard the new note and the text you typed?"),
        QStringLiteral("358=%1 (shown as %2)"),
        QStringLiteral("360=Earlier Versions..."),
        QStringLiteral("361=Earlier Versions"),
        QStringLiteral("362=Now"),
        QStringLiteral("363=Restore Note"),
        QStringLiteral("364=Restore All"),
        QStringLiteral("365=Delete Note"),
        QStringLiteral("366=Do not ask again"),
        QStringLiteral("367=A note made at the same time as this one is still there. Replace it with this "
                       "version?\\nYes replaces it (the note as it is now is kept in the archive), No keeps "
                       "both notes."),
        QStringLiteral(
            "368=Make this state the current one? Every note becomes as it was then.\\nThe notes as "
            "they are now are kept in the archive first, so this can be undone here."),
        QStringLiteral("369=%1 notes\\nsame\\nchanged\\ndeleted\\ndeleted note\\nwritten by another "
                       "program\\nbefore Restore All\\ncannot be read: %1\\nSearch all versions\\n1 note"),
        QStringLiteral("370=Hide All Notes"),
        QStringLiteral("371=Show All Notes"),
        QStringLiteral("372=Search notes"),
        QStringLiteral("373=Global Shortcuts"),
        QStringLiteral("374=New Note:"),
        QStringLiteral("375=Hide / Show All Notes:"),
        QStringLiteral("376=Notes List:"),
        QStringLiteral("377=The key combination %1 is already used by another program, so Tackly cannot use "
                       "it.\\nChoose another combination in Tackly Options."),
        QStringLiteral("378=Global shortcuts cannot work in this session (Wayland). Bind the commands "
                       "\"tackly --new-note\", \"tackly --toggle-notes\" and \"tackly --notes-list\" in the "
                       "desktop's keyboard settings instead."),
        QStringLiteral("379=Press a key combination"),
        QStringLiteral("380=%1 notes could not be read and are kept unchanged in the file"),
        QStringLiteral("381=First reason: %1"),
        QStringLiteral("382=The settings file \"%1\" is damaged:\\n%2\\nTackly recovered %3 of the %4 notes "
                       "it could see. The damaged file was kept as \"%5\"."),
        QStringLiteral("383=The settings file \"%1\" is damaged:\\n%2\\nTackly recovered %3 of the %4 notes "
                       "it could see. No copy of the damaged file could be made: Tackly saves nothing "
                       "until it can make one."),
        QStringLiteral("384=(from the other machine)"),
        QStringLiteral("400=Note Properties"),
        QStringLiteral("401=More Notes options are available via Context Menu or Notes List (Right Mouse "
                       "Click on a Note). Use Mouse Wheel or +/- buttons to scale Note. Use Arrows or "
                       "mouse-drag to move Note. Hold Shift key to perform Note rotation. Hold Alt key to "
                       "perform text scaling. Hold Ctrl key to perform precise scaling, moving, rotation and "
                       "text scaling. Press \"0\" key to reset scale and angle."),
        QStringLiteral("402=Note Properties..."),
        QStringLiteral("406=Transparency"),
        QStringLiteral("407=Skin"),
        QStringLiteral("408=Text"),
        QStringLiteral("412=Get More Skins..."),
        QStringLiteral("415=Hover Transparency"),
        QStringLiteral("800=A newer version of Tackly is available to download.\\nWhould you like to "
                       "download it now? New Version: "),
        QStringLiteral("801=There are no updates available."),
        QStringLiteral("802=Whats new:"),
        QStringLiteral("940=No Skins available.\\nPlease download and install Skins in order to use Tackly."),
        QStringLiteral("2000=Tackly is already running!"),
    };
    return table;
}

// The text of the first line keyed `key` (letter case ignored); empty when there is none.
QString findEntry(const QStringList& entries, const QString& key) {
    // A key never holds "=": everything before the first one is the key.
    if (key.contains(QLatin1Char('=')))
        return QString();
    // The key must be followed directly by "=", so a key never matches a longer one that starts
    // with it. For key "10" n is 2: "100=Add New Note..." has "0" at index 2 and is passed over,
    // while "10=Version" matches and gives "Version".
    const qsizetype n = key.size();
    for (const QString& line : entries) {
        // The size test comes first because it keeps at(n) inside the line. A line that ends at
        // its "=" still matches and gives an empty text, and with duplicate keys the first line
        // wins.
        if (line.size() > n && line.at(n) == QLatin1Char('=') &&
            QStringView(line).left(n).compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(n + 1);
    }
    return QString();
}

// Takes its own copy, so the stored entries keep their unexpanded form. Callers that need plain
// line ends normalise the CR LF themselves.
QString expandLineBreaks(QString text) {
    text.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
    return text;
}

// The debug-prefixed, untranslated-fallback text of `key` in `entries`, before line breaks
// are expanded.
QString lookup(const QStringList& entries, bool isDefault, const QString& key) {
    // An entry that is present but has no text counts as missing and goes on to the fallback. With
    // TrDebug set, key "5" gives "5:OK", which shows the entry a caption came from.
    const QString candidate = findEntry(entries, key);
    if (!candidate.isEmpty())
        return TrDebug ? key + QLatin1Char(':') + candidate : candidate;
    // Ends the search in the default table. Without this, a key missing there would make
    // DefaultTranslation ask itself again without end.
    if (isDefault)
        return QString();
    // DefaultTranslation->getText returns a text whose line breaks are already expanded; the
    // caller's second expansion then finds nothing left to replace. Before DefaultTranslation
    // exists, the built-in table is searched directly with isDefault set, so the recursion is one
    // level deep.
    const QString fallback =
        DefaultTranslation ? DefaultTranslation->getText(key) : lookup(builtinTable(), true, key);
    return TrDebug ? QStringLiteral("ENU:") + fallback : fallback;
}

// Reads one locale file; false when it is missing, not a regular file, too large or
// unreadable.
bool readLocaleFile(const QString& path, QStringList& lines) {
    const QFileInfo info(path);
    // A missing file is no cause for a warning: the same name is tried in one locale folder after
    // the other.
    if (!info.exists())
        return false;
    // Only regular files: a pipe or device of that name would block or never end.
    if (!info.isFile()) {
        qCWarning(lcLocale) << "the locale" << path << "is not a file";
        return false;
    }
    QString reason;
    const std::optional<QByteArray> data = ReadWholeFile(path, MaxLocaleFileSize, &reason);
    if (!data) {
        qCWarning(lcLocale) << "cannot read the locale" << path << reason;
        return false;
    }
    // The caller's list is touched only here, once the whole file has been read, so a failed read
    // leaves it as it was.
    lines = ParseLocaleData(*data);
    return true;
}

// The order decides which file wins: LocalesFolder comes before the bundled folder, both when a
// locale is opened and when the list is made. A folder that is not set adds nothing, so the result
// can be empty; every TTranslation then takes the built-in table.
QStringList localeFolders() {
    QStringList folders;
    if (!LocalesFolder.isEmpty())
        folders << IncludeBackslash(LocalesFolder);
    if (!ExeFolder.isEmpty())
        folders << BundledLocalesFolder();
    return folders;
}

// Deletes the chosen translation unless it is the default one, which is still needed for
// fallbacks. CurrentTranslation is pointed back at the default at once, so it never refers to a
// deleted object, even when creating the next translation raises.
void releaseCurrent() {
    if (CurrentTranslation && CurrentTranslation != DefaultTranslation)
        delete CurrentTranslation;
    CurrentTranslation = DefaultTranslation;
}

} // namespace

const QStringList& BuiltinEntries() {
    return builtinTable();
}

// Each byte becomes exactly one character, so the result is as long as the input. Byte 0x93 takes
// high[0x13], which is 0x201C, while 0xE9 lies outside the table's range and stays 0x00E9.
QString DecodeWindows1252(const QByteArray& data) {
    // 0x80-0x9F; the other bytes are their own code points.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    // The characters start out uninitialised; the loop below writes every one of them.
    QString text(data.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : data) {
        // Plain char can be signed, which would make 0x80 negative and miss the range test, so the
        // comparison and the index use the unsigned value.
        const unsigned char b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b <= 0x9F) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return text;
}

QStringList ParseLocaleData(const QByteArray& data) {
    QString text;
    // The length is checked before any byte is read, so empty data or data shorter than the mark
    // simply does not match.
    const auto startsWith = [&data](std::initializer_list<unsigned char> bom) {
        if (data.size() < qsizetype(bom.size()))
            return false;
        qsizetype i = 0;
        for (unsigned char b : bom)
            if (static_cast<unsigned char>(data.at(i++)) != b)
                return false;
        return true;
    };
    // The mark itself is cut off before decoding (two bytes for UTF-16, three for UTF-8);
    // otherwise it could end up in front of the first key, which would then not be found.
    if (startsWith({0xFF, 0xFE})) {
        text = QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless)(data.mid(2));
    } else if (startsWith({0xFE, 0xFF})) {
        text = QStringDecoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless)(data.mid(2));
    } else if (startsWith({0xEF, 0xBB, 0xBF})) {
        text = QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)(data.mid(3));
    } else {
        // UTF-8 without a mark also arrives here and is read byte by byte: the two bytes 0xC3 0xA9
        // become two characters instead of one "é". A UTF-8 locale file therefore needs its mark.
        text = DecodeWindows1252(data);
    }

    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    // Adds the text from start up to, but not including, end. Blank lines and lines without "="
    // are dropped here, so every stored entry has a key part and a text part.
    const auto take = [&](qsizetype end) {
        const QStringView line = QStringView(text).mid(start, end - start);
        if (line.contains(QLatin1Char('=')))
            lines << line.toString();
    };
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            take(i);
            // CR LF counts as one line end. In "1=A\r\n2=B" the CR at index 3 stores "1=A", the LF
            // at 4 is skipped and start becomes 5. Left in, the LF would merely end an empty line,
            // which take drops.
            if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    // The last line may lack a line end. When the text does end with one, start equals size and
    // nothing is added.
    if (start < size)
        take(size);
    return lines;
}

TTranslation::TTranslation(const QString& fileName) {
    // A locale name is a plain file name inside the locale folders; anything that could
    // reach outside them is never opened.
    if (IsPlainFileName(fileName)) {
        // The first folder whose file can be read wins, so an unreadable file in the first folder
        // still lets the bundled one of the same name be used. A file that is read but holds no
        // entries also counts: entries stays empty and each text comes from the fallback.
        for (const QString& folder : localeFolders())
            if (readLocaleFile(folder + fileName, entries))
                return;
    }
    // Reached for a name that is not a plain file name and for one that no folder could supply.
    // The object is usable either way, so callers get no sign of the failure apart from a logged
    // warning in some cases.
    entries = builtinTable();
}

// The default translation is recognised by its address, which tells lookup to stop there instead
// of falling back. Line breaks are expanded last, on whichever text was found.
QString TTranslation::getText(const QString& key) const {
    return expandLineBreaks(lookup(entries, this == DefaultTranslation, key));
}

QString TTranslation::getText(int number) const {
    return getText(QString::number(number));
}

QString getText(int number) {
    if (CurrentTranslation)
        return CurrentTranslation->getText(number);
    // Before InitTranslations: the built-in texts.
    return expandLineBreaks(lookup(builtinTable(), true, QString::number(number)));
}

// Switches the texts only; captions already on screen stay until they are translated again.
// CurrentLanguage is written here only when creating the translation raises. A missing locale file
// does not raise: the new object then holds the built-in table.
void selectLanguage(const QString& name) {
    if (name == DefaultLocaleName) {
        releaseCurrent();
        return;
    }
    // Released before the new object is created, so that if the constructor raises, the default is
    // already in place and no old translation is left over.
    releaseCurrent();
    try {
        CurrentTranslation = new TTranslation(name);
    } catch (const std::exception& e) {
        qCWarning(lcLocale) << "cannot choose the language" << name << ExceptionText(e);
        CurrentTranslation = DefaultTranslation;
        CurrentLanguage = DefaultLocaleName;
    }
}

// Rebuilds the list from the folders: the built-in language first, then one entry per locale file
// name, all sorted together by display name. The built-in language therefore need not stay at the
// top.
void refreshLocaleList() {
    LocaleList.clear();
    LocaleList.append({DefaultLocaleName, DefaultLocaleName});

    // The user's file of a name shadows the bundled one; TTranslation reads it first.
    QStringList names;
    // Names are compared exactly, so two files that differ only in letter case are both listed,
    // although the extension is accepted in any case.
    QSet<QString> seen;
    for (const QString& folder : localeFolders()) {
        // Names beginning with a dot count too, as for skins.
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& file : files) {
            // The name must be longer than the extension, so a file called just ".TKLocale" is
            // left out; its display name could otherwise become empty.
            if (file.size() <= LocaleExtension.size() ||
                !file.endsWith(LocaleExtension, Qt::CaseInsensitive) || seen.contains(file))
                continue;
            seen.insert(file);
            names << file;
        }
    }
    for (const QString& file : names) {
        QString display;
        try {
            // Loads and parses the whole file just to read its LOCALE_NAME entry. The object is
            // temporary and CurrentTranslation is not affected. One file that raises is logged and
            // still gets an entry, so it cannot stop the others from being listed.
            const TTranslation translation(file);
            display = translation.getText(QStringLiteral("LOCALE_NAME"));
        } catch (const std::exception& e) {
            qCWarning(lcLocale) << "cannot read the name of the locale" << file << ExceptionText(e);
            display.clear();
        }
        // Without a name of its own, a file is shown without its extension: "German.TKLocale"
        // becomes "German".
        if (display.isEmpty())
            display = file.left(file.size() - LocaleExtension.size());
        LocaleList.append({file, display});
    }

    // Sorts by the rules of the system's locale, not by those of the chosen interface language.
    // The sort is stable, so entries with equal names keep the order in which they were added.
    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::stable_sort(LocaleList.begin(), LocaleList.end(),
                     [&collator](const TLocaleEntry& a, const TLocaleEntry& b) {
                         return collator.compare(a.displayName, b.displayName) < 0;
                     });
}

// Frees what an earlier call set up, so calling it again leaks nothing. DefaultTranslation is set
// before the list is refreshed because the name lookups fall back to it. Afterwards the default
// language is active; another one needs selectLanguage.
void InitTranslations() {
    FreeTranslations();
    DefaultTranslation = new TTranslation(DefaultLocaleName);
    CurrentTranslation = DefaultTranslation;
    refreshLocaleList();
}

void FreeTranslations() {
    // When both pointers name the same object, it must be deleted only once, through
    // DefaultTranslation below. Both pointers end as nullptr, which makes a repeated call harmless
    // and sends getText to the built-in table.
    if (CurrentTranslation != DefaultTranslation)
        delete CurrentTranslation;
    CurrentTranslation = nullptr;
    delete DefaultTranslation;
    DefaultTranslation = nullptr;
    LocaleList.clear();
}
