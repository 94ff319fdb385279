// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "localisation/TranslateControls.h"
#include "localisation/TranslationsUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The result is joined directly with file names in the tests, so it has to end with a separator.
// The global is read at each call because it belongs to the environment of the running test.
QString locales() {
    return LocalesFolder;
}
QString bundled() {
    return BundledLocalesFolder();
}

// Keeps the order of LocaleList, so a comparison with the result also checks the sorting.
QStringList displayNames() {
    QStringList names;
    for (const TLocaleEntry& e : LocaleList)
        names << e.displayName;
    return names;
}

// Turns a name as shown in the language list into the file name that selectLanguage expects. The
// first match wins, and an unknown name gives an empty string, which then fails the comparison
// with a real file name.
QString fileOf(const QString& displayName) {
    for (const TLocaleEntry& e : LocaleList)
        if (e.displayName == displayName)
            return e.fileName;
    return QString();
}

} // namespace

// Checks how translation files are found, decoded and looked up, and how their texts reach the
// language list, windows and menus. Qt Test calls init and cleanup around each test function and
// each data row, so every row starts with a new environment and freshly loaded translations. The
// tests write locale files, then either build a TTranslation directly or go through selectLanguage
// and refreshLocaleList, which work on the globals CurrentTranslation and LocaleList. A *_data
// function supplies the rows for the test function of the same name.
class TestTranslations : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

private slots:
    void init() {
        // The environment has to exist before InitTranslations, which can read a default
        // translation from the locales folder. TrDebug is cleared first because it changes what
        // getText returns.
        env = std::make_unique<TestEnv>();
        TrDebug = false;
        InitTranslations();
    }
    void cleanup() {
        // Undoes init in reverse, so the translations are gone before their environment is. A
        // failed QCOMPARE leaves the test function early, so TrDebug is reset here and not at the
        // end of the tests that set it.
        FreeTranslations();
        TrDebug = false;
        env.reset();
    }

    // Each row gives the raw bytes of a locale file, the key to ask for and the text expected. The
    // built-in texts are "OK" for 5 and "Cancel" for 6, so those results mean that the file did
    // not supply the entry.
    void fileEntries_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // An entry with nothing after the '=' counts as missing, so the built-in text is used
        // instead of an empty caption.
        QTest::newRow("empty text falls back") << QByteArray("5=\r\n6=Abbrechen\r\n") << "5"
                                               << "OK";
        QTest::newRow("other entry of that file") << QByteArray("5=\r\n6=Abbrechen\r\n") << "6"
                                                  << "Abbrechen";
        // Keys are not trimmed: the file holds " 6", so asking for "6" finds nothing there and
        // gives the built-in "Cancel".
        QTest::newRow("leading space is part of the key") << QByteArray(" 6=Abbrechen\r\n") << "6"
                                                          << "Cancel";
        QTest::newRow("key with its space") << QByteArray(" 6=Abbrechen\r\n") << " 6"
                                            << "Abbrechen";
        // Keys are compared as text and not as numbers, so "05" does not answer for "5".
        QTest::newRow("leading zero never found") << QByteArray("05=Gut\r\n") << "5"
                                                  << "OK";
        // Case does not matter when a key is looked up.
        QTest::newRow("lower-case locale_name") << QByteArray("locale_name=Deutsch\r\n") << "LOCALE_NAME"
                                                << "Deutsch";
        QTest::newRow("first line wins") << QByteArray("5=Erst\r\n5=Zweit\r\n") << "5"
                                         << "Erst";
        // Both lines count as the same key because case is ignored, so the earlier one supplies
        // the text whichever spelling is asked for.
        QTest::newRow("first line wins across case")
            << QByteArray("Locale_Name=A\r\nLOCALE_NAME=B\r\n") << "locale_name"
            << "A";
        // The line is split at its first '=' alone. Everything after it, with later '=' signs and
        // outer spaces, belongs to the text.
        QTest::newRow("text keeps its spaces and '='") << QByteArray("99= a = b \r\n") << "99"
                                                       << " a = b ";
        // The file holds a backslash followed by the letter n, twice. Each pair becomes CR LF in
        // the text, while the real CR LF at the end just closes the line.
        QTest::newRow("backslash-n becomes CR LF") << QByteArray("5=a\\nb\\n\r\n") << "5"
                                                   << "a\r\nb\r\n";
        QTest::newRow("lines without '=' ignored") << QByteArray("junk\r\n5 OK\r\n5=Ja\r\n") << "5"
                                                   << "Ja";
        // A lone CR ends a line too, and the last line counts although nothing ends it.
        QTest::newRow("CR line ends") << QByteArray("1=Eins\r5=Fünf\r6=Sechs") << "6"
                                      << "Sechs";
        QTest::newRow("LF line ends") << QByteArray("1=Eins\n5=Gut\n") << "5"
                                      << "Gut";
        QTest::newRow("mixed line ends") << QByteArray("1=A\r\n5=B\n6=C\r7=D") << "7"
                                         << "D";
        const QString unicode = QStringLiteral("Ünïcødé € Ελληνικά 日本語");
        QTest::newRow("UTF-16 LE") << utf16le("LOCALE_NAME=x\r\n5=" + unicode + "\r\n") << "5" << unicode;
        // Covers the other byte order together with a lone CR as line end, which has to be
        // recognised after decoding and not in the raw bytes.
        QTest::newRow("UTF-16 BE") << utf16be("5=" + unicode + "\r6=y") << "5" << unicode;
        QTest::newRow("UTF-8 with BOM") << utf8bom("5=" + unicode + "\n") << "5" << unicode;
        // If the mark were left in the text, the first key would be U+FEFF followed by "5", and
        // the lookup would fall back to "OK".
        QTest::newRow("BOM is not part of the first key") << utf8bom("5=Gut\n") << "5"
                                                          << "Gut";
        // The bytes 0x80 to 0x9F tell Windows-1252 from Latin-1: 0x80 is the euro sign and 0x85
        // the ellipsis. Byte 0x81 has no character assigned and comes through as U+0081.
        QTest::newRow("Windows-1252") << QByteArray("5=\x80 \x85 \x8A\x9F \xE4\xDF\xFF\x81\r\n") << "5"
                                      << QStringLiteral("€ … ŠŸ äßÿ\u0081");
        // C3 A4 is "ä" in UTF-8, but without a byte order mark each byte is taken as one
        // character, giving "Ã¤".
        QTest::newRow("UTF-8 without BOM is 8-bit")
            << QByteArray("5=\xC3\xA4\r\n") << "5" << QStringLiteral("Ã¤");
        // The length is given because the data contains zero bytes, at which a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xFF\x00=\x89PNG\r\n\x1A\x00", 14) << "5"
                                << "OK";
        QTest::newRow("empty file") << QByteArray() << "5"
                                    << "OK";
        // A single byte left over after the last UTF-16 unit must not spoil the entries before it.
        QTest::newRow("odd UTF-16 tail") << utf16le("5=Gut\r\n").append('\x41') << "5"
                                         << "Gut";
        QTest::newRow("entry missing everywhere") << QByteArray("5=Gut\r\n") << "9999"
                                                  << "";
    }

    // Writes the row's bytes to a file and loads it by name, without changing the current
    // translation.
    void fileEntries() {
        QFETCH(QByteArray, data);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(locales() + "Test.TKLocale", data);
        const TTranslation t("Test.TKLocale");
        QCOMPARE(t.getText(key), expected);
        bool isNumber = false;
        const int number = key.toInt(&isNumber);
        // The overload for numbers must agree with the one for text. A key such as " 6" is left
        // out because its space is lost once it is a number, so the two calls would ask for
        // different entries.
        if (isNumber && !key.startsWith(' ') && !key.startsWith('0'))
            QCOMPARE(t.getText(number), expected);
    }

    // Files that cannot be read, or must not be, give the built-in texts at once.
    void unreadableFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("folder") << "folder";
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("no permission") << "noperm";
        QTest::newRow("too large") << "huge";
        QTest::newRow("outside the folder") << "outside";
        // Where the name came from, a backslash separates folders.
        QTest::newRow("a backslash in the name") << "backslash";
    }

    // Each kind prepares one obstacle, and all of them end in the same two checks. Wherever there
    // is content, it is "5=Gut", so a file that was read by mistake would show "Gut" in place of
    // "OK".
    void unreadableFiles() {
        QFETCH(QString, kind);
        QString name = "Bad.TKLocale";
        const QString path = locales() + name;
        std::optional<WithoutFileRights> noRights;
        // mkfifo does not create parent folders, so the folder has to be there first.
        QDir().mkpath(locales());
        if (kind == "folder") {
            QDir().mkpath(path);
        } else if (kind == "pipe") {
            // Opening a pipe for reading normally waits for a writer, and there is none here. A
            // loader that simply opened it would hang the test instead of failing it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "noperm") {
            writeFile(path, "5=Gut\r\n");
            QFile::setPermissions(path, QFileDevice::Permissions());
            // The optional keeps this object alive until the function ends, so it covers the load
            // below, and the other rows do without it. The check after it makes sure the file
            // really cannot be opened; root, for example, can read a file that has no permission
            // bits.
            noRights.emplace();
            QVERIFY(!QFile(path).open(QIODevice::ReadOnly));
        } else if (kind == "huge") {
            QByteArray data("5=Gut\r\n");
            // The seven bytes of the valid entry come on top of MaxLocaleFileSize, so the file is
            // seven bytes over the limit. Its first line would still be usable if the size were
            // not checked.
            data.append(QByteArray(MaxLocaleFileSize, 'x'));
            writeFile(path, data);
        } else if (kind == "outside") {
            writeFile(env->path("Outside.TKLocale"), "5=Gut\r\n");
            name = "../../../../Outside.TKLocale";
            // Shows that the relative name does lead to an existing file. Otherwise the row would
            // pass merely because nothing was found.
            QVERIFY(QFileInfo::exists(locales() + name));
        } else if (kind == "backslash") {
            // On Linux a backslash is an ordinary character in a file name, so this creates a real
            // file inside the locales folder. The name must be refused all the same.
            name = "..\\Bad.TKLocale";
            writeFile(locales() + name, "5=Gut\r\n");
        }
        const TTranslation t(name);
        // Compares the whole table, so a partly loaded file would be noticed even if entry 5
        // happened to be right.
        QCOMPARE(t.entries, BuiltinEntries());
        QCOMPARE(t.getText(5), QStringLiteral("OK"));
    }

    void userFileShadowsBundled() {
        writeFile(bundled() + "Both.TKLocale", "5=Bundled\r\n6=Nur hier\r\n");
        writeFile(bundled() + "Shipped.TKLocale", "5=Shipped\r\n");
        writeFile(locales() + "Both.TKLocale", "5=Mine\r\n");
        QCOMPARE(TTranslation("Both.TKLocale").getText(5), QStringLiteral("Mine"));
        // The user's file is a whole translation: the bundled one is not merged in.
        QCOMPARE(TTranslation("Both.TKLocale").getText(6), QStringLiteral("Cancel"));
        // Nothing of this name is in the user's folder, so the bundled file is used.
        QCOMPARE(TTranslation("Shipped.TKLocale").getText(5), QStringLiteral("Shipped"));

        refreshLocaleList();
        // Three entries: "Both" once although it exists in two folders, "Shipped", and the
        // built-in language. Neither file has a LOCALE_NAME, so they are listed by file name
        // without the extension.
        QCOMPARE(LocaleList.size(), 3);
        QCOMPARE(fileOf("Both"), QStringLiteral("Both.TKLocale"));
        QCOMPARE(fileOf("Shipped"), QStringLiteral("Shipped.TKLocale"));
    }

    void builtinTexts() {
        QCOMPARE(getText(99), QStringLiteral(" Interface Language "));
        QCOMPARE(getText(320), QStringLiteral("Move Next To List"));
        QCOMPARE(getText(401).count(QStringLiteral("Press \"0\" key")), 1);
        // The breaks written as backslash-n are converted in the built-in table as well: seven CR
        // LF pairs, and no raw pair left over.
        QCOMPARE(getText(317).count(QStringLiteral("\r\n")), 7);
        QVERIFY(!getText(317).contains(QStringLiteral("\\n")));
        QVERIFY(getText(800).endsWith(QStringLiteral("New Version: ")));
        // Number 4 has no text, and the result is an empty string rather than an error.
        QCOMPARE(getText(4), QString());
    }

    // With TrDebug set, a found text gets its key and a colon in front. "ENU:" comes before that
    // when a locale is selected but the default translation had to answer.
    void debugPrefixes_data() {
        QTest::addColumn<QByteArray>("file"); // empty: the built-in table is in effect
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("built-in") << QByteArray() << "5"
                                  << "5:OK";
        // The default translation has nothing to fall back on, so a missing key gives an empty
        // string without any prefix.
        QTest::newRow("built-in, missing everywhere") << QByteArray() << "9999"
                                                      << "";
        QTest::newRow("locale has it") << QByteArray("5=Gut\r\n") << "5"
                                       << "5:Gut";
        QTest::newRow("locale lacks it") << QByteArray("6=Abbrechen\r\n") << "5"
                                         << "ENU:5:OK";
        // An empty entry takes the same path as a missing one: the locale passes on to the
        // default, which returns "5:OK", and "ENU:" is put in front.
        QTest::newRow("locale has it empty") << QByteArray("5=\r\n") << "5"
                                             << "ENU:5:OK";
        // The default returns an empty string here, but the locale still puts its "ENU:" in front.
        QTest::newRow("missing everywhere, locale") << QByteArray("5=Gut\r\n") << "9999"
                                                    << "ENU:";
        QTest::newRow("line break after prefix") << QByteArray("5=a\\nb\r\n") << "5"
                                                 << "5:a\r\nb";
        // The prefix repeats the key as the caller spelled it, not as the file does.
        QTest::newRow("key as asked") << QByteArray("locale_name=X\r\n") << "Locale_Name"
                                      << "Locale_Name:X";
    }

    void debugPrefixes() {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        TrDebug = true;
        // Without file data the default translation that init loaded stays current, which is the
        // built-in case.
        if (!file.isEmpty()) {
            writeFile(locales() + "Dbg.TKLocale", file);
            selectLanguage("Dbg.TKLocale");
            // Guards the row: if the default were still selected, the prefixes would be tested on
            // the wrong table.
            QVERIFY(CurrentTranslation != DefaultTranslation);
        }
        QCOMPARE(CurrentTranslation->getText(key), expected);
    }

    // Names in the language list come from the same lookup, so they carry the prefixes too. The
    // file without a LOCALE_NAME yields "ENU:", which is not empty, so its file name is not used
    // instead. The built-in language keeps its plain name.
    void debugPrefixesInLanguageList() {
        TrDebug = true;
        writeFile(locales() + "Named.TKLocale", "LOCALE_NAME=Deutsch\r\n");
        writeFile(locales() + "Unnamed.TKLocale", "5=Gut\r\n");
        refreshLocaleList();
        QCOMPARE(fileOf("LOCALE_NAME:Deutsch"), QStringLiteral("Named.TKLocale"));
        QCOMPARE(fileOf("ENU:"), QStringLiteral("Unnamed.TKLocale"));
        QCOMPARE(fileOf(DefaultLocaleName), DefaultLocaleName);
    }

    void languageList() {
        writeFile(locales() + "de.TKLocale", "LOCALE_NAME=Deutsch\r\n");
        // The extension is matched without regard to case, and the name is decoded by the file's
        // own encoding.
        writeFile(locales() + "fr.tklocale", utf8bom("LOCALE_NAME=Français\n"));
        writeFile(locales() + "cs.TKLocale", utf16le("LOCALE_NAME=Čeština\r\n"));
        writeFile(locales() + "Zulu.TKLocale", "5=Kulungile\r\n");
        // An empty LOCALE_NAME is treated like a missing one, so the file is listed as "Empty".
        writeFile(locales() + "Empty.TKLocale", "LOCALE_NAME=\r\n");
        writeFile(locales() + ".Hidden.TKLocale", "LOCALE_NAME=Verborgen\r\n");
        // Ten zero bytes hold no entry at all, yet the file is still listed, under its own name.
        writeFile(locales() + "Aa.TKLocale", QByteArray(10, '\0'));
        writeFile(locales() + "notes.txt", "LOCALE_NAME=Nope\r\n");
        writeFile(locales() + "Skin.TKSkin", "LOCALE_NAME=Nope\r\n");
        // A folder must not be listed, even though its name has the right extension.
        QDir().mkpath(locales() + "Folder.TKLocale");
        refreshLocaleList();

        // The user's collation: Č sorts with C, before D; lower case before upper.
        // A name beginning with a dot is listed, as skins are.
        const QStringList expected = {"Aa",       "Čeština",   "Deutsch", "Empty", DefaultLocaleName,
                                      "Français", "Verborgen", "Zulu"};
        QCOMPARE(displayNames(), expected);
        QCOMPARE(fileOf("Français"), QStringLiteral("fr.tklocale"));
        QCOMPARE(fileOf("Empty"), QStringLiteral("Empty.TKLocale"));
        QCOMPARE(fileOf("Zulu"), QStringLiteral("Zulu.TKLocale"));
    }

    void languageListCaseSignificant() {
        // Listed A first, but a case-sensitive collation puts the lower-case name first.
        writeFile(locales() + "A.TKLocale", "LOCALE_NAME=Deutsch\r\n");
        writeFile(locales() + "B.TKLocale", "LOCALE_NAME=deutsch\r\n");
        refreshLocaleList();
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // macro arguments.
        QCOMPARE(displayNames(), (QStringList{"deutsch", "Deutsch", DefaultLocaleName}));
    }

    void selectingLanguages() {
        writeFile(locales() + "de.TKLocale", "LOCALE_NAME=Deutsch\r\n5=Gut\r\n");
        selectLanguage("de.TKLocale");
        QCOMPARE(getText(5), QStringLiteral("Gut"));
        // The file has no entry 6, so the text comes from the default translation.
        QCOMPARE(getText(6), QStringLiteral("Cancel"));

        selectLanguage(DefaultLocaleName);
        // Compares the pointers: selecting the built-in name makes the default object itself
        // current, not a copy of it.
        QCOMPARE(CurrentTranslation, DefaultTranslation);
        QCOMPARE(getText(5), QStringLiteral("OK"));

        // A deleted file shows the English texts; the name is the caller's to keep.
        CurrentLanguage = "gone.TKLocale";
        selectLanguage("gone.TKLocale");
        QVERIFY(CurrentTranslation != DefaultTranslation);
        QCOMPARE(getText(5), QStringLiteral("OK"));
        QCOMPARE(CurrentLanguage, QStringLiteral("gone.TKLocale"));

        // Only the exact built-in name selects the built-in table.
        selectLanguage("english (american) default");
        QVERIFY(CurrentTranslation != DefaultTranslation);
    }

    void defaultTranslationFromFile() {
        // init has already loaded the default translation, so it is released before the file is
        // written and loaded anew.
        FreeTranslations();
        writeFile(locales() + DefaultLocaleName, "5=Okay\r\n");
        InitTranslations();
        QCOMPARE(getText(5), QStringLiteral("Okay"));
        // A file with the default name replaces the built-in table as a whole. Entry 6 is not in
        // it, and behind the default translation there is nothing left to ask, so the text is
        // empty.
        QCOMPARE(getText(6), QString());
    }

    // The tag of a widget is the number of its text. Most captions start as that number, so one
    // that was not translated is easy to recognise.
    void translateWindow() {
        const QString greek = QStringLiteral("Γλώσσα διεπαφής");
        writeFile(locales() + "win.TKLocale", utf16le("1=Fenster\r\n5=Gut\r\n6=Abbrechen\r\n99=" + greek +
                                                      "\r\n102=<b>fett</b>\r\n"
                                                      "103=Zeile 1\\nZeile 2\r\n107=日本語\r\n400=Feld\r\n"));
        selectLanguage("win.TKLocale");

        QWidget window;
        window.setWindowTitle("title");
        setTag(&window, 1);
        auto* layout = new QVBoxLayout(&window);
        auto* group = new QGroupBox("99", &window);
        setTag(group, 99);
        // Has no tag itself, but the label inside it must still be reached, so the walk has to go
        // through untagged widgets.
        auto* frame = new QFrame(group); // untagged container
        auto* deep = new QLabel("102", frame);
        setTag(deep, 102);
        auto* twoLines = new QLabel("103", group);
        setTag(twoLines, 103);
        auto* check = new QCheckBox("107", &window);
        setTag(check, 107);
        auto* ok = new QPushButton("5", &window);
        setTag(ok, 5);
        auto* fallback = new QPushButton("2", &window);
        setTag(fallback, 2);
        auto* empty = new QPushButton("4", &window);
        setTag(empty, 4);
        auto* untouched = new QLabel("design", &window);
        auto* edit = new QLineEdit("400", &window);
        setTag(edit, 400);
        for (QWidget* w : std::initializer_list<QWidget*>{group, check, ok, fallback, empty, untouched, edit})
            layout->addWidget(w);

        translateControls(&window);
        // The window passed in keeps its title, although it has tag 1 and the file has a text for
        // 1.
        QCOMPARE(window.windowTitle(), QStringLiteral("title"));
        QCOMPARE(group->title(), greek);
        QCOMPARE(deep->text(), QStringLiteral("<b>fett</b>"));
        // Plain text format makes the label show the tags as characters, so a translation cannot
        // bring in formatting.
        QCOMPARE(deep->textFormat(), Qt::PlainText);
        // getText gives CR LF for the break, but the label gets a single LF.
        QCOMPARE(twoLines->text(), QStringLiteral("Zeile 1\nZeile 2"));
        QCOMPARE(check->text(), QStringLiteral("日本語"));
        QCOMPARE(ok->text(), QStringLiteral("Gut"));
        // The file has no entry 2, so the built-in text is shown.
        QCOMPARE(fallback->text(), QStringLiteral("Properties"));
        // Number 4 has no text anywhere, and the caption is then cleared rather than left at "4".
        QCOMPARE(empty->text(), QString());
        QCOMPARE(untouched->text(), QStringLiteral("design"));
        QCOMPARE(edit->text(), QStringLiteral("Feld"));

        // Translating again with another table replaces every caption.
        selectLanguage(DefaultLocaleName);
        // The prefixes show that the captions are looked up again by tag. The text left by the
        // first pass plays no part. Entry 99 begins with a space, hence the one after "99:".
        TrDebug = true;
        translateControls(&window);
        QCOMPARE(group->title(), QStringLiteral("99: Interface Language "));
        QCOMPARE(ok->text(), QStringLiteral("5:OK"));
        QCOMPARE(untouched->text(), QStringLiteral("design"));
    }

    void translateMenuItems() {
        writeFile(locales() + "menu.TKLocale", utf8bom("100=Neue Notiz…\n250=Tackly beenden\n"));
        selectLanguage("menu.TKLocale");

        QMenu menu;
        QAction* add = menu.addAction("100");
        setTag(add, 100);
        QAction* separator = menu.addSeparator();
        QAction* plain = menu.addAction("design");
        QMenu* sub = menu.addMenu("251");
        // The caption of a submenu belongs to its menu action in the parent menu, so that action
        // carries the tag.
        setTag(sub->menuAction(), 251);
        QAction* inner = sub->addAction("250");
        setTag(inner, 250);
        QAction* close = menu.addAction("250");
        setTag(close, 250);

        translateMenu(&menu);
        QCOMPARE(add->text(), QStringLiteral("Neue Notiz…"));
        QCOMPARE(close->text(), QStringLiteral("Tackly beenden"));
        // Number 251 is not in the file, so this is the built-in text.
        QCOMPARE(sub->menuAction()->text(), QStringLiteral("Tackly Options..."));
        QCOMPARE(inner->text(), QStringLiteral("250")); // sub-items are not visited
        QCOMPARE(plain->text(), QStringLiteral("design"));
        QVERIFY(separator->text().isEmpty());
    }

    // The translations that come with the program: complete, named, and stored so that
    // each way of reading a file is used.
    // Texts added for the Linux desktop: built in, and in every bundled locale.
    void newEntries_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("english");
        QTest::newRow("105 autostart") << 105 << "Start Tackly When I Log In";
        QTest::newRow("321 workspaces") << 321 << "On All Workspaces";
        // The expected texts contain real CR LF pairs, because getText has already converted the
        // breaks.
        QTest::newRow("322 no compositor")
            << 322
            << "No compositing manager is running, so notes are shown with hard edges and without "
               "transparency.\r\nSoft edges and transparency need a compositing manager.";
        QTest::newRow("323 font caption") << 323 << "Font";
        QTest::newRow("324 face") << 324 << "&Font:";
        QTest::newRow("330 strike-out") << 330 << "Stri&keout";
        QTest::newRow("331 colour button") << 331 << "&Colour...";
        QTest::newRow("333 colour caption") << 333 << "Select Colour";
        QTest::newRow("337 screen colour") << 337 << "&Pick Screen Colour";
        QTest::newRow("345 html") << 345 << "&HTML:";
        QTest::newRow("346 screen colour hint") << 346 << "Cursor at %1, %2\r\nPress ESC to cancel";
        QTest::newRow("353 font button") << 353 << "Font";
        QTest::newRow("354 update check failed")
            << 354 << "The check for updates failed.\r\nAddress: %1\r\nReason: %2";
        QTest::newRow("355 no answer in time") << 355 << "No answer within %1 seconds.";
        QTest::newRow("356 link not opened") << 356 << "No web browser could open this address:\r\n%1";
        QTest::newRow("357 discard new note") << 357 << "Discard the new note and the text you typed?";
        QTest::newRow("358 face shown as") << 358 << "%1 (shown as %2)";
        QTest::newRow("380 unreadable notes")
            << 380 << "%1 notes could not be read and are kept unchanged in the file";
        QTest::newRow("381 first reason") << 381 << "First reason: %1";
    }
    // The default translation is current after init, so the first comparison checks the built-in
    // text. The loop then looks into the raw entries of each file, where no fallback can hide a
    // missing one.
    void newEntries() {
        QFETCH(int, number);
        QFETCH(QString, english);
        QCOMPARE(getText(number), english);
        const QString folder = qEnvironmentVariable("TACKLY_BUILD_DIR") + "/share/tackly/Locales/";
        const QStringList files = QDir(folder).entryList({"*.TKLocale"}, QDir::Files);
        // Without this, an empty or wrong folder would let the loop run zero times and the test
        // pass.
        QVERIFY(files.size() >= 3);
        for (const QString& file : files) {
            // The file "none" does not exist; the object just serves as a holder for the parsed
            // entries.
            TTranslation t("none");
            t.entries = ParseLocaleData(readFile(folder + file));
            const QString text = findIn(t.entries, QString::number(number));
            // The raw entries still have backslash-n where the built-in text has CR LF, so that
            // one piece is searched for in two spellings. For 346, both texts must contain %1, %2
            // and a break; for 381, just %1.
            QVERIFY2(!text.isEmpty(), qPrintable(file));
            // What the program fills in or turns into a break must survive the translation.
            for (const QString& piece : {QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("\\n")})
                QCOMPARE(text.contains(piece), english.contains(piece == "\\n" ? "\r\n" : piece));
            if (number == 105)
                QVERIFY2(text.contains("Tackly"), qPrintable(file));
        }
    }

    void bundledLocales() {
        const QString folder = qEnvironmentVariable("TACKLY_BUILD_DIR") + "/share/tackly/Locales/";
        const QStringList files = QDir(folder).entryList({"*.TKLocale"}, QDir::Files);
        QVERIFY2(files.size() >= 3, qPrintable(folder));
        QStringList boms;
        for (const QString& file : files) {
            const QByteArray data = readFile(folder + file);
            // Records which byte order marks occur, so that the checks after the loop can require
            // both encodings.
            if (data.startsWith("\xFF\xFE"))
                boms << "UTF-16LE";
            else if (data.startsWith("\xEF\xBB\xBF"))
                boms << "UTF-8";
            const QStringList lines = ParseLocaleData(data);
            TTranslation t("none");
            t.entries = lines;
            // The built-in table has no LOCALE_NAME to fall back on, so an empty result means that
            // the file lacks a name.
            QVERIFY2(!t.getText("LOCALE_NAME").isEmpty(), qPrintable(file));
            for (const QString& entry : BuiltinEntries()) {
                const QString key = entry.section('=', 0, 0);
                // findIn is used instead of getText, which would fill a gap with the English text
                // and hide it.
                const QString text = findIn(lines, key);
                QVERIFY2(!text.isEmpty(), qPrintable(file + ": " + key));
                // Decoders put the replacement character where bytes could not be decoded, so
                // finding one points to a damaged file or a wrong encoding.
                QVERIFY2(!text.contains(QChar::ReplacementCharacter), qPrintable(file + ": " + key));
                // The built-in text of 99 has a space at both ends, and the translations must keep
                // them.
                if (key == "99")
                    QVERIFY2(text.startsWith(' ') && text.endsWith(' '), qPrintable(file));
            }
        }
        QVERIFY(boms.contains("UTF-16LE"));
        QVERIFY(boms.contains("UTF-8"));

        // Installed beside the program they are listed by their own names.
        QVERIFY(QDir().mkpath(bundled()));
        // QFile::copy does not overwrite and returns false if the target exists, so this relies on
        // the new environment of each test.
        for (const QString& file : files)
            QVERIFY(QFile::copy(folder + file, bundled() + file));
        refreshLocaleList();
        QVERIFY(displayNames().contains("Deutsch"));
        QVERIFY(displayNames().contains("Français"));
        QVERIFY(displayNames().contains("Español"));
        // Goes the same way as a choice from the list: from the displayed name to the file name,
        // then to the loaded table.
        selectLanguage(fileOf("Español"));
        QCOMPARE(getText(5), QStringLiteral("Aceptar"));
        QCOMPARE(getText(100), QStringLiteral("Añadir nota nueva…"));
        selectLanguage(fileOf("Deutsch"));
        QCOMPARE(getText(7), QStringLiteral("Schließen"));
    }

private:
    // Compares keys exactly, with case, and never falls back. Everything after the first '=' is
    // returned, so "99= a = b " gives " a = b ". A missing key and an empty text both give an
    // empty string, which the callers treat as the same failure.
    static QString findIn(const QStringList& lines, const QString& key) {
        for (const QString& line : lines)
            if (line.section('=', 0, 0) == key)
                return line.section('=', 1);
        return QString();
    }
};

int main(int argc, char** argv) {
    // The language list sorts with the user's collation; pin one that differs from the
    // order of code points.
    qputenv("LC_ALL", "de_DE.UTF-8");
    // Built after LC_ALL is set, since Qt takes the locale from the environment. The tests create
    // widgets and menus, which need a QApplication.
    QApplication app(argc, argv);
    TestTranslations test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_translations.moc"
