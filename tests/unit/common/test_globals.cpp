// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "common/PackageInstall.h"
#include "common/Text.h"
#include "common/XmlUnit.h"
#include "platform/Autostart.h"

#include <QBuffer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

// The program's entry, as the options dialog writes it.
TAutostartEntry programEntry() {
    // Built anew on each call from the current globals, so a test that sets ProgramFile sees it in
    // the next entry.
    return {ConfigHomeFolder(), AppTitle, ProgramFile, AppIconName, AppComment};
}

QString setAutostart(bool on) {
    // The writer is passed in as a function, which lets autostartWriteFails put a failing one in
    // its place. The result is an empty string on success and the reason otherwise.
    return SetAutostart(on, programEntry(), [](const QString& path, const QByteArray& data, QString* error) {
        return WriteFileDurably(path, data, error);
    });
}

// A device that gives `good` bytes and then fails.
class FailingDevice : public QIODevice {
public:
    // Opens itself, so a test can hand it straight to a reader.
    explicit FailingDevice(qint64 good) : m_left(good) { open(QIODevice::ReadOnly); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // The failure comes only once the good bytes are used up. With 100000 good bytes and
        // requests of 60000, the calls give 60000, 40000 and then -1. The error text is set before
        // returning, since the caller fetches it from the device afterwards.
        if (m_left <= 0) {
            setErrorString(QStringLiteral("the disk went away"));
            return -1;
        }
        // Never more than the caller's buffer holds, nor more than is left.
        const qint64 n = std::min(maxSize, m_left);
        std::fill_n(data, n, 'x');
        m_left -= n;
        return n;
    }
    // QIODevice demands this override; the device is opened for reading only.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Good bytes still to be handed out; at zero the next read fails.
    qint64 m_left;
};

} // namespace

// Qt Test runs a slot named with _data first and then the slot of the plain name once per row, so
// the two must agree on column names and types. Tests that touch folders create a TestEnv first,
// because the folder globals they use lie below its home. Expected failures are checked both by
// their reported reason and by what is left on disk.
class TestGlobals : public QObject {
    Q_OBJECT

private slots:
    void textToBool_data();
    void textToBool();
    void textToFloat_data();
    void textToFloat();
    void floatToTextRoundTrips();
    void fontToXml();
    void xmlLayout();
    void fontFromXml_data();
    void fontFromXml();
    void includeBackslash_data();
    void includeBackslash();
    void switches_data();
    void switches();
    void folders();
    void tempFolderIsPrivate();
    void deleteFolderTree();
    void autostart();
    void autostartPathWithSpecialCharacters();
    void autostartWriteFails();
    void plainFileName_data();
    void plainFileName();
    void normalisedLineEnds_data();
    void normalisedLineEnds();
    void readWholeFile_data();
    void readWholeFile();
    void writeFromDevice();
    void requiredReaders_data();
    void requiredReaders();
    void wholeNumbers_data();
    void wholeNumbers();
    void installPackage_data();
    void installPackage();
    void failedInstallKeepsThePackage();
};

// Only the whole word in any ASCII letter case is true. Everything else in the table is false
// rather than an error, and blanks are not trimmed.
void TestGlobals::textToBool_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("upper") << "TRUE" << true;
    QTest::newRow("lower") << "true" << true;
    QTest::newRow("mixed") << "tRuE" << true;
    QTest::newRow("leading blank") << " TRUE" << false;
    QTest::newRow("one") << "1" << false;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("false") << "FALSE" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("trailing blank") << "TRUE " << false;
    QTest::newRow("longer") << "TRUER" << false;
    // Fullwidth letters look like TRUE but lie outside ASCII, so comparing without case must not
    // match them.
    QTest::newRow("fullwidth") << QString::fromUtf16(u"\uFF34\uFF32\uFF35\uFF25") << false;
}

void TestGlobals::textToBool() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(TextToBool(text), expected);
    // Writing back gives the canonical capitals: tRuE is read as true and written as TRUE.
    QCOMPARE(BoolToText(expected), expected ? QString("TRUE") : QString("FALSE"));
}

// Comma and point both serve as decimal separator, but only one may occur and there is no
// grouping. Text that is no number, or is out of range, must throw rather than give a default.
void TestGlobals::textToFloat_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("expected");
    QTest::newRow("comma") << "0,5" << true << 0.5;
    QTest::newRow("point") << "0.5" << true << 0.5;
    QTest::newRow("sample createtime") << "39625,6925868519" << true << 39625.6925868519;
    QTest::newRow("same with point") << "39625.6925868519" << true << 39625.6925868519;
    QTest::newRow("blanks and sign") << "  -2,25 " << true << -2.25;
    QTest::newRow("exponent") << "1.5E3" << true << 1500.0;
    QTest::newRow("integer") << "42" << true << 42.0;
    // Read with grouping this would be 1234.5; since either sign can be the decimal one, it is
    // refused instead of guessed.
    QTest::newRow("both separators") << "1,234.5" << false << 0.0;
    QTest::newRow("two commas") << "1,2,3" << false << 0.0;
    QTest::newRow("word") << "abc" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("group separator") << "1 234" << false << 0.0;
    QTest::newRow("only blanks") << " \t " << false << 0.0;
    // Digits may be missing on one side of the separator but not on both: 5. and +.5 are numbers,
    // a lone point is not.
    QTest::newRow("no fraction digits") << "5." << true << 5.0;
    QTest::newRow("no integer digits") << "+.5" << true << 0.5;
    QTest::newRow("point alone") << "." << false << 0.0;
    QTest::newRow("comma first") << ",5" << true << 0.5;
    QTest::newRow("two signs") << "+-5" << false << 0.0;
    QTest::newRow("bare exponent") << "1e5" << true << 100000.0;
    QTest::newRow("exponent without digits") << "1e" << false << 0.0;
    QTest::newRow("exponent sign without digits") << "1e+" << false << 0.0;
    // The comma ends the whole part, no fraction digits follow, and the exponent still counts: 1
    // times ten to the power -1 is 0.1.
    QTest::newRow("exponent after comma") << "1,e-1" << true << 0.1;
    // Leading zeros in the exponent add nothing: this is 1e5, however many digits are written.
    QTest::newRow("exponent leading zeros") << "1e000000000000000000000000005" << true << 100000.0;
    QTest::newRow("two exponents") << "5e5e5" << false << 0.0;
    QTest::newRow("two commas together") << "1,,5" << false << 0.0;
    QTest::newRow("comma after point") << "1.5," << false << 0.0;
    // The ASCII blanks, including vertical tab and form feed, are trimmed at both ends; the wider
    // Unicode blanks in the next rows are not.
    QTest::newRow("control blanks") << "\v\r\n5\f" << true << 5.0;
    QTest::newRow("no-break space") << QString(QChar(0xA0)) + "5" << false << 0.0;
    QTest::newRow("wide space") << "5" + QString(QChar(0x2003)) << false << 0.0;
    QTest::newRow("Arabic-Indic digit") << QString(QChar(0x0663)) << false << 0.0;
    QTest::newRow("fullwidth digit") << "1" + QString(QChar(0xFF11)) << false << 0.0;
    // Built from a QChar because a NUL in a plain literal would end the string there.
    QTest::newRow("NUL after") << "5" + QString(QChar(0)) << false << 0.0;
    QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
    QTest::newRow("infinity word") << "inf" << false << 0.0;
    // 9007199254740993 is 2 to the power 53, plus 1, which no double holds. It lies halfway
    // between ...992 and ...994, and the tie goes to the even one, ...992.
    QTest::newRow("correctly rounded") << "9007199254740993" << true << 9007199254740992.0;
    QTest::newRow("many digits") << "123456789012345678901234567890" << true << 1.2345678901234568e29;
    QTest::newRow("largest") << "1.7976931348623157e308" << true << 1.7976931348623157e308;
    // Beyond the largest double the value would round to infinity, so it is an error. The row
    // before is the largest double itself.
    QTest::newRow("past the largest") << "1.7976931348623159e308" << false << 0.0;
    QTest::newRow("huge exponent") << "-1e999" << false << 0.0;
    QTest::newRow("smallest subnormal") << "4.9e-324" << true << 4.9406564584124654e-324;
    // A nonzero number too small for a double is refused rather than turned into 0. In the next
    // row the digits themselves are zero, so the size of the exponent does not matter.
    QTest::newRow("below the smallest") << "1e-400" << false << 0.0;
    QTest::newRow("zero with huge exponent") << "0e999999999" << true << 0.0;
}

void TestGlobals::textToFloat() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, expected);
    // Rows that are not valid end here, so the 0.0 in their expected column is never compared.
    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(TacklyError, TextToFloat(text));
        return;
    }
    QCOMPARE(TextToFloat(text), expected);
}

void TestGlobals::floatToTextRoundTrips() {
    const double v = 39625.6925868519;
    // The text must carry enough digits to give the same value back; this one has 15 significant
    // digits.
    QCOMPARE(TextToFloat(FloatToText(v)), v);
    QCOMPARE(FloatToText(0.5), QString("0.5")); // C locale in tests
}

void TestGlobals::fontToXml() {
    TXmlElement e("font");
    TFont f;
    f.Name = "Tahoma";
    f.Size = 12;
    f.Color = 255; // red in 0x00BBGGRR
    // Style is a set of bits: bold is 1 and underline is 4, together the 5 expected below.
    f.Style = fsBold | fsUnderline;
    FontToXml(f, e);
    const QList<QPair<QString, QString>> expected{
        {"face", "Tahoma"}, {"size", "12"}, {"color", "255"}, {"style", "5"}};
    // The attributes are a list of pairs, so their order is checked along with their values.
    QCOMPARE(e.attributes, expected);
    // The lowest byte is red: 255 is 0x0000FF, which becomes red 255, green 0, blue 0.
    QCOMPARE(f.drawColor(), QColor(255, 0, 0));
}

void TestGlobals::xmlLayout() {
    TXmlElement root("TacklyProperties");
    root.appendChild("Settings").setAttribute("autoUpdate", "TRUE");
    TXmlElement& notes = root.appendChild("Notes");
    TXmlElement& note = notes.appendChild("Note");
    note.setAttribute("skin", "A & \"B\" <c>");
    note.setAttribute("scale", "1");
    // Setting a name again replaces its value, so the first one with its special characters must
    // not show up in the output.
    note.setAttribute("skin", "Classic Yellow"); // keeps its place
    note.appendChild("font").setAttribute("face", "Tahoma");
    // XML parsers turn a literal CR LF into LF, so the CR has to be written as a character
    // reference to survive reading. Quotes need no escape inside text, unlike in an attribute.
    note.appendChild("text").setText("line 1\r\nline <2> & \"3\"");
    note.appendChild("empty");
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                "<TacklyProperties>\r\n"
                                "  <Settings autoUpdate=\"TRUE\"/>\r\n"
                                "  <Notes>\r\n"
                                "    <Note skin=\"Classic Yellow\" scale=\"1\">\r\n"
                                "      <font face=\"Tahoma\"/>\r\n"
                                "      <text>line 1&#13;\nline &lt;2&gt; &amp; \"3\"</text>\r\n"
                                "      <empty/>\r\n"
                                "    </Note>\r\n"
                                "  </Notes>\r\n"
                                "</TacklyProperties>\r\n";
    QCOMPARE(SerializeXml(root), expected);

    // What is written reads back to the same values.
    QDomDocument doc;
    // A separate parser, Qt's own, reads the output, so an error shared by the program's writer
    // and reader would not stay hidden.
    QVERIFY(doc.setContent(SerializeXml(root)));
    const QDomElement text =
        doc.documentElement().firstChildElement("Notes").firstChildElement("Note").firstChildElement("text");
    QCOMPARE(text.text(), QString("line 1\r\nline <2> & \"3\""));
    TXmlElement odd("e");
    // Literal tabs and line ends in an attribute would be read back as blanks, so they must be
    // escaped. The character 1 is not allowed in XML 1.0 even as a reference, so it is dropped and
    // the document stays readable.
    odd.setAttribute("a", "x\ty\r\nz\"\x01");
    QVERIFY(doc.setContent(SerializeXml(odd)));
    QCOMPARE(doc.documentElement().attribute("a"), QString("x\ty\r\nz\""));
}

// The attributes are read in the order face, size, color, style. The failing rows show where
// reading stopped: fields after that point keep the starting values set in fontFromXml.
void TestGlobals::fontFromXml_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("color");
    QTest::addColumn<int>("style");
    QTest::newRow("complete") << R"(<font face="Arial" size="49" color="16711680" style="3"/>)" << true
                              << "Arial" << 49 << 16711680 << 3;
    // 21 is 16 + 4 + 1; the 16 is dropped, which leaves 4 + 1 = 5.
    QTest::newRow("higher style bits ignored")
        << R"(<font face="Arial" size="10" color="0" style="21"/>)" << true << "Arial" << 10 << 0 << 5;
    // As 32 bits this is 0x80000008, so the colour must be kept as a signed number and not clipped
    // to 24 bits.
    QTest::newRow("system colour") << R"(<font face="A" size="8" color="-2147483640" style="0"/>)" << true
                                   << "A" << 8 << int(-2147483640) << 0;
    // A failing attribute leaves the ones before it applied.
    QTest::newRow("size not numeric")
        << R"(<font face="Arial" size="big" color="1" style="1"/>)" << false << "Arial" << 7 << 99 << 0;
    QTest::newRow("color missing") << R"(<font face="Arial" size="20" style="1"/>)" << false << "Arial" << 20
                                   << 99 << 0;
    QTest::newRow("face missing") << R"(<font size="20" color="1" style="1"/>)" << false << "Old" << 7 << 99
                                  << 0;
    QTest::newRow("style missing") << R"(<font face="B" size="9" color="4"/>)" << false << "B" << 9 << 4 << 0;
}

void TestGlobals::fontFromXml() {
    QFETCH(QString, element);
    QFETCH(bool, valid);
    QFETCH(QString, face);
    QFETCH(int, size);
    QFETCH(int, color);
    QFETCH(int, style);
    QDomDocument doc;
    QVERIFY(doc.setContent(element));
    TFont f;
    // The starting values differ from what the failing rows' elements contain, so an untouched
    // field can be told from an applied one.
    f.Name = "Old";
    f.Size = 7;
    f.Color = 99;
    f.Style = 0;
    if (valid)
        FontFromXml(f, doc.documentElement());
    else
        QVERIFY_THROWS_EXCEPTION(TacklyError, FontFromXml(f, doc.documentElement()));
    // Checked for failing rows too, since the exception does not undo what was already applied.
    QCOMPARE(f.Name, face);
    QCOMPARE(f.Size, size);
    QCOMPARE(f.Color, qint32(color));
    QCOMPARE(f.Style, style);
}

// Whatever the name says, the sign added is a forward slash, and a path that already ends in one
// does not get a second.
void TestGlobals::includeBackslash_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "/home/a"
                           << "/home/a/";
    QTest::newRow("already") << "/home/a/"
                             << "/home/a/";
    // An empty path becomes the root folder, so callers must not expect empty to stay empty.
    QTest::newRow("empty") << ""
                           << "/";
}

void TestGlobals::includeBackslash() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(IncludeBackslash(in), out);
}

// A switch counts only as a whole argument with its slash, in any letter case and at any position.
void TestGlobals::switches_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("trDebug");
    QTest::addColumn<bool>("portable");
    QTest::newRow("none") << QStringList{} << false << false;
    QTest::newRow("both, any case, any position")
        << QStringList{"pkg.TKSkin", "/portable", "/TrDebug"} << true << true;
    QTest::newRow("not whole arguments") << QStringList{"/PORTABLEX", "x/TRDEBUG"} << false << false;
    QTest::newRow("no slash") << QStringList{"PORTABLE"} << false << false;
}

void TestGlobals::switches() {
    QFETCH(QStringList, args);
    QFETCH(bool, trDebug);
    QFETCH(bool, portable);
    // The arguments given to TestEnv decide the two globals checked next.
    TestEnv env(args);
    QCOMPARE(TrDebug, trDebug);
    QCOMPARE(Portable, portable);
}

// The blocks end the first environment before the second is set up; both work on the same globals.
void TestGlobals::folders() {
    {
        TestEnv env;
        const QString h = env.home();
        QCOMPARE(ExeFolder, h + "/prefix/bin/");
        QCOMPARE(CommonDataFolder, h + "/.local/share/Tackly/");
        QCOMPARE(UserDataFolder, h + "/.config/Tackly/");
        QCOMPARE(SkinsFolder, CommonDataFolder + "Skins/");
        QCOMPARE(LocalesFolder, CommonDataFolder + "Locales/");
        QCOMPARE(PreviewsFolder, SkinsFolder + "Previews/");
        // The temporary folder lies under the runtime folder, not under the data folders, and
        // stays there in portable mode.
        QCOMPARE(TempFolder, h + "/run/TKTemp/");
        QCOMPARE(SettingsFileName, QString("Tackly.TKSettings"));
        QCOMPARE(CurrentLanguage, DefaultLocaleName);
        QVERIFY(QFileInfo(PreviewsFolder).isDir());
        QVERIFY(QFileInfo(UserDataFolder).isDir());
        QVERIFY(QFileInfo(TempFolder).isDir());
        // Set-up makes the other folders but not this one. The installPackage row for a locale
        // without its folder relies on that.
        QVERIFY(!QFileInfo::exists(LocalesFolder));
        QCOMPARE(BundledSkinsFolder(), h + "/prefix/share/tackly/Skins/");
        QCOMPARE(BundledLocalesFolder(), h + "/prefix/share/tackly/Locales/");
    }
    {
        // Portable mode puts both data folders beside the program, and the usual folder under
        // .config must then not even be created.
        TestEnv env({"/PORTABLE"});
        QCOMPARE(CommonDataFolder, ExeFolder);
        QCOMPARE(UserDataFolder, ExeFolder);
        QCOMPARE(SkinsFolder, ExeFolder + "Skins/");
        QVERIFY(!QFileInfo::exists(env.home() + "/.config/Tackly"));
        QVERIFY(TempFolder.startsWith(env.home() + "/run/"));
    }
}

void TestGlobals::tempFolderIsPrivate() {
    TestEnv env;
    // Without the runtime folder GetTempFolder has to find another place, which must be just as
    // private.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString t = GetTempFolder();
    QVERIFY(t.endsWith('/'));
    // The closing slash is cut off because with it the system would follow a link, and the link
    // check below could not notice one.
    QFileInfo info(t.chopped(1));
    QVERIFY(info.isDir());
    QVERIFY(!info.isSymLink());
    QCOMPARE(info.ownerId(), uint(getuid()));
    // The mask picks the read and write bits of group and others; an empty result means that none
    // of them is set.
    QCOMPARE(info.permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

void TestGlobals::deleteFolderTree() {
    TestEnv env;
    const QString root = env.path("tree/");
    writeFile(root + "a.txt", "a");
    writeFile(root + "sub/b.txt", "b");
    writeFile(root + "sub/deeper/c.txt", "c");
    writeFile(root + ".hidden", "h");
    const QString outside = writeFile(env.path("outside/keep.txt"), "keep");
    // Links out of the tree, one to a folder and one to a file, must be removed as links, without
    // following them to their targets.
    QVERIFY(QFile::link(env.path("outside"), root + "linkdir"));
    QVERIFY(QFile::link(outside, root + "sub/linkfile"));
    const QString readOnly = writeFile(root + "ro/locked.txt", "ro");
    // Linux allows a read-only file to be removed when its folder is writable, so sparing this
    // file is a decision of DeleteFolderTree and not of the system.
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner));

    DeleteFolderTree(root);

    QVERIFY(QFileInfo::exists(outside));
    QCOMPARE(readFile(outside), QByteArray("keep"));
    QVERIFY(!QFileInfo::exists(root + "a.txt"));
    QVERIFY(!QFileInfo::exists(root + "sub"));
    // exists() would look at the link's target; isSymLink asks about the link itself.
    QVERIFY(!QFileInfo(root + "linkdir").isSymLink());
    QVERIFY2(QFileInfo::exists(readOnly), "a read-only file stays");
    // The folders above a spared file cannot go either, so the call ends with part of the tree
    // still there.
    QVERIFY(QFileInfo::exists(root)); // still holds the read-only file

    // Once the file is writable, a second call finishes what the first one left.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner);
    DeleteFolderTree(root);
    QVERIFY(!QFileInfo::exists(root));

    // An empty path and a missing folder must both pass quietly. IncludeBackslash would turn the
    // empty one into the root folder, so the empty string has to be handled as it comes.
    DeleteFolderTree(QString()); // nothing to do, and no crash
    DeleteFolderTree(env.path("missing/"));
}

void TestGlobals::autostart() {
    TestEnv env;
    const QString file = env.home() + "/.config/autostart/Tackly.desktop";
    QCOMPARE(programEntry().fileName(), file);
    QString error;
    // Having no entry simply means off: the answer is false and error stays empty, which is
    // checked two lines further on.
    QVERIFY(!GetAutostart(programEntry(), &error));
    QCOMPARE(setAutostart(false), QString()); // absent: no error
    QCOMPARE(error, QString());

    QCOMPARE(setAutostart(true), QString());
    QVERIFY(GetAutostart(programEntry()));
    const QString entry = QString::fromUtf8(readFile(file));
    // The program's path stands in quotes, which a path with blanks needs.
    QVERIFY2(entry.contains("Exec=\"" + ProgramFile + "\""), qPrintable(entry));
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QVERIFY(entry.contains("\nName=Tackly\n") && entry.contains("\nIcon=tackly\n"));

    QCOMPARE(setAutostart(false), QString());
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!GetAutostart(programEntry()));

    // Any non-empty Exec counts, even another program's.
    writeFile(file, "[Desktop Entry]\nType=Application\nName=X\nExec=/usr/bin/other\n");
    // The question is whether something is started, not whether it is this program; only the empty
    // Exec below counts as off.
    QVERIFY(GetAutostart(programEntry()));
    writeFile(file, "[Desktop Entry]\nType=Application\nName=X\nExec=\n");
    QVERIFY(!GetAutostart(programEntry()));

    // A folder where the entry should be cannot be removed as a file: the reason comes back.
    QFile::remove(file);
    // The folder x inside makes this one non-empty, so it cannot be removed as an empty folder
    // either.
    QDir().mkpath(file + "/x");
    QVERIFY(!setAutostart(false).isEmpty());
    // Something unreadable in the entry's place gives false just as a missing entry does; only
    // error tells the two apart.
    QVERIFY(!GetAutostart(programEntry(), &error));
    QVERIFY(!error.isEmpty());
}

void TestGlobals::autostartPathWithSpecialCharacters() {
    TestEnv env;
    // The name holds quotes, a dollar sign, a percent sign and blanks, which mean something in an
    // Exec line.
    ProgramFile = env.home() + "/odd \"dir\" $HOME 100%/tackly";
    QCOMPARE(setAutostart(true), QString());
    const QString entry = QString::fromUtf8(readFile(programEntry().fileName()));
    QVERIFY2(entry.contains(R"(Exec="/)"), qPrintable(entry));
    // Two layers of escaping add up: quoting puts a backslash before a quote or dollar sign, and
    // the desktop file's string rules double that backslash. A percent sign starts a field code,
    // so it is doubled: 100% becomes 100%%.
    QVERIFY2(entry.contains(R"(odd \\"dir\\" \\$HOME 100%%/tackly")"), qPrintable(entry));
}

// The writer's reason is what the caller gets; the entry there stays as it was.
void TestGlobals::autostartWriteFails() {
    TestEnv env;
    const QString file = writeFile(programEntry().fileName(), "[Desktop Entry]\nExec=/old\n");
    // The writer given here touches nothing and only reports, so the text compared below can have
    // come from nowhere else.
    const QString error =
        SetAutostart(true, programEntry(), [](const QString&, const QByteArray&, QString* e) {
            *e = QStringLiteral("No space left on device");
            return false;
        });
    QCOMPARE(error, QStringLiteral("No space left on device"));
    QCOMPARE(readFile(file), QByteArray("[Desktop Entry]\nExec=/old\n"));
    // A folder that cannot be made: a file stands where it should be.
    QFile::remove(file);
    // The whole .config folder goes first, which frees the name autostart for a plain file.
    QDir(env.home() + "/.config").removeRecursively();
    writeFile(env.home() + "/.config/autostart", "not a folder");
    QCOMPARE(setAutostart(true),
             QStringLiteral("Cannot create folder %1").arg(env.home() + "/.config/autostart"));
}

// A plain name is one that cannot lead out of the folder it is joined to.
void TestGlobals::plainFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("name") << "Deutsch.TKLocale" << true;
    QTest::newRow("leading dot") << ".hidden.png" << true;
    // Dots are harmless inside a name; only the complete names . and .. are refused.
    QTest::newRow("blanks and dots") << "a b..c" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "../x" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    // Linux treats a backslash as an ordinary character, but names are refused as soon as they
    // contain one.
    QTest::newRow("backslash") << "..\\x.png" << false;
    QTest::newRow("backslash only inside") << "a\\b" << false;
    // System calls end a path at NUL, so such a name would reach the disk as just a.
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << false;
}

void TestGlobals::plainFileName() {
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(IsPlainFileName(name), plain);
}

void TestGlobals::normalisedLineEnds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lf");
    QTest::addColumn<QString>("crlf");
    QTest::newRow("CR LF") << "a\r\nb"
                           << "a\nb"
                           << "a\r\nb";
    QTest::newRow("lone CR") << "a\rb"
                             << "a\nb"
                             << "a\r\nb";
    QTest::newRow("LF") << "a\nb"
                        << "a\nb"
                        << "a\r\nb";
    // The first CR stands alone and the second forms a pair with the LF, so there are two line
    // ends, not one or three.
    QTest::newRow("CR CR LF is two") << "a\r\r\nb"
                                     << "a\n\nb"
                                     << "a\r\n\r\nb";
    // The pair counts only in the order CR LF; the other way round each one is a line end.
    QTest::newRow("LF CR is two") << "a\n\rb"
                                  << "a\n\nb"
                                  << "a\r\n\r\nb";
    QTest::newRow("trailing CR") << "a\r"
                                 << "a\n"
                                 << "a\r\n";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("no line end") << "abc"
                                 << "abc"
                                 << "abc";
}

void TestGlobals::normalisedLineEnds() {
    QFETCH(QString, text);
    QFETCH(QString, lf);
    QFETCH(QString, crlf);
    // Without a second argument the line end is LF.
    QCOMPARE(NormalisedLineEnds(text), lf);
    QCOMPARE(NormalisedLineEnds(text, "\r\n"), crlf);
    // Normalised text stays as it is.
    QCOMPARE(NormalisedLineEnds(crlf, "\r\n"), crlf);
}

void TestGlobals::readWholeFile_data() {
    // QByteArray() is null, while QByteArray("") is empty but not null; this tells a missing file
    // from an empty one.
    QTest::addColumn<QByteArray>("bytes"); // null: no file
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("read");
    QTest::newRow("any size") << QByteArray(200000, 'x') << AnySize << true;
    QTest::newRow("empty file") << QByteArray("") << qint64(0) << true;
    QTest::newRow("exactly the limit") << QByteArray("12345") << qint64(5) << true;
    // A file over the limit is refused whole, not cut down to the limit.
    QTest::newRow("one byte over") << QByteArray("123456") << qint64(5) << false;
    QTest::newRow("missing") << QByteArray() << AnySize << false;
}

void TestGlobals::readWholeFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, limit);
    QFETCH(bool, read);
    TestEnv env;
    const QString path = env.path("file");
    if (!bytes.isNull())
        writeFile(path, bytes);
    QString reason;
    const std::optional<QByteArray> data = ReadWholeFile(path, limit, &reason);
    QCOMPARE(data.has_value(), read);
    if (read)
        QCOMPARE(*data, bytes);
    // The reason is filled exactly when reading fails, so an empty file read with success must
    // leave it empty.
    QCOMPARE(reason.isEmpty(), read);
}

// A source that fails on the way leaves the old file whole and no temporary file behind.
void TestGlobals::writeFromDevice() {
    TestEnv env;
    const QString path = writeFile(env.path("out/target"), "old");
    QByteArray big(300000, 'b');
    // The buffer reads from big directly, so big must stay alive and unchanged meanwhile.
    QBuffer buffer(&big);
    buffer.open(QIODevice::ReadOnly);
    QVERIFY(WriteFileDurably(path, buffer));
    QCOMPARE(readFile(path), big);

    // Fails only after 100000 bytes, when part of the new content has already been taken in.
    FailingDevice failing(100000);
    QString error;
    QVERIFY(!WriteFileDurably(path, failing, &error));
    QCOMPARE(error, QStringLiteral("the disk went away"));
    // Compared with the content of the first write, which the failed second one must not have
    // touched.
    QCOMPARE(readFile(path), big);
    // Hidden files are listed too, so a leftover temporary file would show up here.
    QCOMPARE(QDir(env.path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"target"});
}

void TestGlobals::requiredReaders_data() {
    // The last word is the attribute or child to ask for; the words before it choose the reader.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected"); // the value, or the error's text
    const QString null = "Could not convert variant of type (Null) into type (%1)";
    QTest::newRow("attribute") << "attribute a"
                               << "x";
    QTest::newRow("missing attribute") << "attribute b" << null.arg("b");
    QTest::newRow("attribute of a missing element") << "absent a" << null.arg("a");
    QTest::newRow("int with blanks") << "int n"
                                     << "42";
    // 5000000000 is above 2147483647 and so no 32-bit integer, while the 64-bit reader in the next
    // row accepts it.
    QTest::newRow("int beyond 32 bits") << "int big"
                                        << "'5000000000' is not a valid integer value";
    QTest::newRow("64-bit integer") << "integer big"
                                    << "5000000000";
    QTest::newRow("not a number") << "integer a"
                                  << "'x' is not a valid integer value";
    QTest::newRow("child") << "child c"
                           << "c";
    QTest::newRow("missing child") << "child d" << null.arg("d");
    // The described readers take the document's name as well, and their errors say where the value
    // is missing.
    QTest::newRow("described child") << "described child c"
                                     << "c";
    QTest::newRow("missing described child") << "described child d"
                                             << "skin.xml has no <d> element";
    QTest::newRow("described int") << "described int n"
                                   << "42";
    QTest::newRow("described int missing") << "described int b"
                                           << "skin.xml: <e> lacks the attribute b";
    QTest::newRow("described int not a number") << "described int a"
                                                << "skin.xml: a of <e> is not a number: 'x'";
}

void TestGlobals::requiredReaders() {
    QFETCH(QString, what);
    QFETCH(QString, expected);
    const QByteArray xml = R"(<e a="x" n=" 42 " big="5000000000"><c/></e>)";
    const TXmlElement element = parseFixture(xml);
    QDomDocument doc;
    QVERIFY(doc.setContent(xml));
    const QDomElement dom = doc.documentElement();
    const QString skin = "skin.xml";
    const QString name = what.section(' ', -1);
    // The value read, or the text of the error.
    const auto outcome = [](const std::function<QString()>& read) {
        try {
            return read();
        } catch (const TacklyError& e) {
            return e.message();
        }
    };
    const std::function<QString()> ordered = [&]() -> QString {
        // The cast picks the overload that takes a pointer. A missing element gives the same error
        // as a missing attribute.
        if (what.startsWith("absent"))
            return RequiredAttribute(static_cast<const TXmlElement*>(nullptr), name);
        if (what.startsWith("attribute"))
            return RequiredAttribute(element, name);
        // Has to come before the test for int, which integer starts with as well.
        if (what.startsWith("integer"))
            return QString::number(RequiredInteger(element, name));
        if (what.startsWith("int"))
            return QString::number(RequiredInt(element, name));
        if (what.startsWith("child"))
            return RequiredChild(element, name).name;
        if (what.startsWith("described child"))
            return RequiredChild(dom, name, skin).tagName();
        // What is left at this point are the rows for a described int.
        return QString::number(RequiredIntAttribute(dom, name, skin));
    };
    QCOMPARE(outcome(ordered), expected);
    // The QDom readers of stored values say the same as the ordered ones.
    if (what.startsWith("attribute"))
        QCOMPARE(outcome([&] { return RequiredAttribute(dom, name); }), expected);
    else if (what.startsWith("int "))
        QCOMPARE(outcome([&] { return QString::number(RequiredInt(dom, name)); }), expected);
}

// Range is checked against the width in bits, and the rows stand right at the limits: the last
// value that fits and the first that does not.
void TestGlobals::wholeNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("expected"); // the value, or empty when it is none
    QTest::newRow("plain") << "42" << 32 << "42";
    QTest::newRow("plus") << "+7" << 32 << "7";
    QTest::newRow("minus zero") << "-0" << 32 << "0";
    // Leading zeros do not count towards the range, so a text longer than the longest 64-bit
    // number can still be valid.
    QTest::newRow("leading zeros") << "-000000000000000000012" << 64 << "-12";
    QTest::newRow("sign alone") << "-" << 32 << "";
    QTest::newRow("two signs") << "+-1" << 32 << "";
    QTest::newRow("empty") << "" << 64 << "";
    QTest::newRow("blanks around") << "\t-5 " << 32 << "-5";
    // Here a no-break space is trimmed, unlike in textToFloat, where it makes the text invalid.
    QTest::newRow("no-break space around") << QString(QChar(0xA0)) + "5" << 32 << "5";
    QTest::newRow("blank inside") << "1 2" << 32 << "";
    QTest::newRow("fraction") << "1.5" << 64 << "";
    QTest::newRow("Arabic-Indic digit") << QString(QChar(0x0663)) << 32 << "";
    // Nine digits always fit in 32 bits; with ten it depends on the digits, as the rows at the
    // limit show.
    QTest::newRow("nine digits") << "-999999999" << 32 << "-999999999";
    QTest::newRow("largest 32-bit") << "2147483647" << 32 << "2147483647";
    QTest::newRow("smallest 32-bit") << "-2147483648" << 32 << "-2147483648";
    QTest::newRow("past 32 bits") << "2147483648" << 32 << "";
    // Eighteen digits always fit in 64 bits, the nineteen of the next rows only up to the limit.
    QTest::newRow("eighteen digits") << "-999999999999999999" << 64 << "-999999999999999999";
    QTest::newRow("largest 64-bit") << "9223372036854775807" << 64 << "9223372036854775807";
    QTest::newRow("smallest 64-bit") << "-9223372036854775808" << 64 << "-9223372036854775808";
    QTest::newRow("past 64 bits") << "9223372036854775808" << 64 << "";
    QTest::newRow("far past 64 bits") << "+99999999999999999999" << 64 << "";
}

void TestGlobals::wholeNumbers() {
    QFETCH(QString, text);
    QFETCH(int, bits);
    QFETCH(QString, expected);
    TXmlElement element("e");
    element.setAttribute("n", text);
    // Stays empty when the reader throws, which is just what expected holds for texts that are no
    // number.
    QString read;
    try {
        read = bits == 32 ? QString::number(RequiredInt(element, "n"))
                          : QString::number(RequiredInteger(element, "n"));
    } catch (const TacklyError& e) {
        // The message quotes the text as it was given, with its blanks.
        QCOMPARE(e.message(), QString("'%1' is not a valid integer value").arg(text));
    }
    QCOMPARE(read, expected);
}

void TestGlobals::installPackage_data() {
    QTest::addColumn<QString>("argument"); // relative to the home folder; empty: no arguments
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");   // with %H for the home folder
    QTest::addColumn<QString>("installed"); // the file that holds the package afterwards
    using R = TPackageInstall::Result;
    const QString skins = "%H/.local/share/Tackly/Skins/";
    QTest::newRow("no arguments") << "" << int(R::NotAPackage) << ""
                                  << "";
    // installPackage never creates this file; the extension alone does not make a package.
    QTest::newRow("a missing file") << "in/Gone.TKSkin" << int(R::NotAPackage) << ""
                                    << "";
    QTest::newRow("another extension") << "in/notes.txt" << int(R::NotAPackage) << ""
                                       << "";
    QTest::newRow("a folder") << "in/folder.TKSkin" << int(R::NotAPackage) << ""
                              << "";
    QTest::newRow("a skin, any letter case")
        << "in/Blue Note.tkskin" << int(R::Installed)
        << "Tackly\r\nSkin Installed OK!\r\n\r\nFile: Blue Note.tkskin\r\nTo folder: " + skins
        << skins + "Blue Note.tkskin";
    // Source and target are the same file here, so copying must not empty it before reading it.
    QTest::newRow("the installed file itself")
        << ".local/share/Tackly/Skins/Old.TKSkin" << int(R::Installed)
        << "Tackly\r\nSkin Installed OK!\r\n\r\nFile: Old.TKSkin\r\nTo folder: " + skins
        << skins + "Old.TKSkin";
    // The Locales folder is not made on the way: the copy fails with the system's text for ENOENT,
    // and the message names both the source and the folder.
    QTest::newRow("a locale without its folder")
        << "in/Klingon.TKLocale" << int(R::Failed)
        << "Error Installing File: \r\n%H/in/Klingon.TKLocale\r\n\r\nDestination folder: "
           "%H/.local/share/Tackly/Locales/\r\n\r\nError: \r\n" +
               SystemErrorText(ENOENT) + "!"
        << "";
}

void TestGlobals::installPackage() {
    QFETCH(QString, argument);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(QString, installed);
    TestEnv env;
    const QString h = env.home();
    writeFile(env.path("in/Blue Note.tkskin"), "skin bytes");
    writeFile(env.path("in/Klingon.TKLocale"), "LOCALE_NAME=tlhIngan\r\n");
    writeFile(env.path("in/notes.txt"), "not a package");
    QDir().mkpath(env.path("in/folder.TKSkin"));
    writeFile(SkinsFolder + "Old.TKSkin", "old skin");
    // The switch after the package shows that further arguments do not get in the way.
    const QStringList args = argument.isEmpty() ? QStringList{} : QStringList{h + "/" + argument, "/TRDEBUG"};

    const TPackageInstall install = InstallPackage(args);
    QCOMPARE(int(install.result), result);
    if (install.result != TPackageInstall::Result::NotAPackage)
        QCOMPARE(install.message(), QString(message).replace("%H", h));
    // Compared with the source as it is after the installation, so this also catches a source that
    // was damaged by being its own target.
    if (!installed.isEmpty())
        QCOMPARE(readFile(installed.replace("%H", h)), readFile(args[0]));
    // Old.TKSkin is there in each row; only the Blue Note row adds a second file. Hidden files
    // count as well, so a leftover temporary file would upset the number.
    QCOMPARE(QDir(SkinsFolder).entryList(QDir::Files | QDir::Hidden).size(),
             install.fileName == "Blue Note.tkskin" ? 2 : 1);
}

// A copy that fails on the way leaves the installed package of that name as it was.
void TestGlobals::failedInstallKeepsThePackage() {
    TestEnv env;
    const QString source = writeFile(env.path("in/Same.TKSkin"), QByteArray(200000, 'n'));
    const QString target = writeFile(SkinsFolder + "Same.TKSkin", "installed");
    // Returning an error number makes that step fail, and 0 lets it go on. Failing at Wrote stops
    // the copy before the target is replaced.
    FileTesting::writeStepHook = [](FileTesting::WriteStep step) {
        return step == FileTesting::WriteStep::Wrote ? ENOSPC : 0;
    };
    const TPackageInstall install = InstallPackage({source});
    // The hook is global, so it is taken away before the first check: a failing QCOMPARE leaves
    // the function at once and would pass it on to later tests.
    FileTesting::writeStepHook = nullptr;
    QCOMPARE(install.result, TPackageInstall::Result::Failed);
    QCOMPARE(install.error, qt_error_string(ENOSPC));
    QVERIFY(install.message().endsWith("\r\n\r\nError: \r\n" + qt_error_string(ENOSPC) + "!"));
    QCOMPARE(readFile(target), QByteArray("installed"));
    QCOMPARE(QDir(SkinsFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"Same.TKSkin"});
}

QTEST_MAIN(TestGlobals)
#include "test_globals.moc"
