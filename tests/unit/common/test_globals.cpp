// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/XmlUnit.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <unistd.h>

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
};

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
}

void TestGlobals::textToBool() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(TextToBool(text), expected);
    QCOMPARE(BoolToText(expected), expected ? QString("TRUE") : QString("FALSE"));
}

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
    QTest::newRow("both separators") << "1,234.5" << false << 0.0;
    QTest::newRow("two commas") << "1,2,3" << false << 0.0;
    QTest::newRow("word") << "abc" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("group separator") << "1 234" << false << 0.0;
}

void TestGlobals::textToFloat() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, expected);
    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(TacklyError, TextToFloat(text));
        return;
    }
    QCOMPARE(TextToFloat(text), expected);
}

void TestGlobals::floatToTextRoundTrips() {
    const double v = 39625.6925868519;
    QCOMPARE(TextToFloat(FloatToText(v)), v);
    QCOMPARE(FloatToText(0.5), QString("0.5")); // C locale in tests
}

void TestGlobals::fontToXml() {
    TXmlElement e("font");
    TFont f;
    f.Name = "Tahoma";
    f.Size = 12;
    f.Color = 255; // red in 0x00BBGGRR
    f.Style = fsBold | fsUnderline;
    FontToXml(f, e);
    const QList<QPair<QString, QString>> expected{
        {"face", "Tahoma"}, {"size", "12"}, {"color", "255"}, {"style", "5"}};
    QCOMPARE(e.attributes, expected);
    QCOMPARE(f.drawColor(), QColor(255, 0, 0));
}

void TestGlobals::xmlLayout() {
    TXmlElement root("TacklyProperties");
    root.appendChild("Settings").setAttribute("autoUpdate", "TRUE");
    TXmlElement& notes = root.appendChild("Notes");
    TXmlElement& note = notes.appendChild("Note");
    note.setAttribute("skin", "A & \"B\" <c>");
    note.setAttribute("scale", "1");
    note.setAttribute("skin", "Classic Yellow"); // keeps its place
    note.appendChild("font").setAttribute("face", "Tahoma");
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
    QVERIFY(doc.setContent(SerializeXml(root)));
    const QDomElement text =
        doc.documentElement().firstChildElement("Notes").firstChildElement("Note").firstChildElement("text");
    QCOMPARE(text.text(), QString("line 1\r\nline <2> & \"3\""));
    TXmlElement odd("e");
    odd.setAttribute("a", "x\ty\r\nz\"\x01");
    QVERIFY(doc.setContent(SerializeXml(odd)));
    QCOMPARE(doc.documentElement().attribute("a"), QString("x\ty\r\nz\""));
}

void TestGlobals::fontFromXml_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("color");
    QTest::addColumn<int>("style");
    QTest::newRow("complete") << R"(<font face="Arial" size="49" color="16711680" style="3"/>)" << true
                              << "Arial" << 49 << 16711680 << 3;
    QTest::newRow("higher style bits ignored")
        << R"(<font face="Arial" size="10" color="0" style="21"/>)" << true << "Arial" << 10 << 0 << 5;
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
    f.Name = "Old";
    f.Size = 7;
    f.Color = 99;
    f.Style = 0;
    if (valid)
        FontFromXml(f, doc.documentElement());
    else
        QVERIFY_THROWS_EXCEPTION(TacklyError, FontFromXml(f, doc.documentElement()));
    QCOMPARE(f.Name, face);
    QCOMPARE(f.Size, size);
    QCOMPARE(f.Color, qint32(color));
    QCOMPARE(f.Style, style);
}

void TestGlobals::includeBackslash_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "/home/a"
                           << "/home/a/";
    QTest::newRow("already") << "/home/a/"
                             << "/home/a/";
    QTest::newRow("empty") << ""
                           << "/";
}

void TestGlobals::includeBackslash() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(IncludeBackslash(in), out);
}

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
    TestEnv env(args);
    QCOMPARE(TrDebug, trDebug);
    QCOMPARE(Portable, portable);
}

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
        QCOMPARE(TempFolder, h + "/run/TKTemp/");
        QCOMPARE(SettingsFileName, QString("Tackly.TKSettings"));
        QCOMPARE(CurrentLanguage, DefaultLocaleName);
        QVERIFY(QFileInfo(PreviewsFolder).isDir());
        QVERIFY(QFileInfo(UserDataFolder).isDir());
        QVERIFY(QFileInfo(TempFolder).isDir());
        QVERIFY(!QFileInfo::exists(LocalesFolder));
        QCOMPARE(BundledSkinsFolder(), h + "/prefix/share/tackly/Skins/");
        QCOMPARE(BundledLocalesFolder(), h + "/prefix/share/tackly/Locales/");
    }
    {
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
    qunsetenv("XDG_RUNTIME_DIR");
    const QString t = GetTempFolder();
    QVERIFY(t.endsWith('/'));
    QFileInfo info(t.chopped(1));
    QVERIFY(info.isDir());
    QVERIFY(!info.isSymLink());
    QCOMPARE(info.ownerId(), uint(getuid()));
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
    QVERIFY(QFile::link(env.path("outside"), root + "linkdir"));
    QVERIFY(QFile::link(outside, root + "sub/linkfile"));
    const QString readOnly = writeFile(root + "ro/locked.txt", "ro");
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner));

    DeleteFolderTree(root);

    QVERIFY(QFileInfo::exists(outside));
    QCOMPARE(readFile(outside), QByteArray("keep"));
    QVERIFY(!QFileInfo::exists(root + "a.txt"));
    QVERIFY(!QFileInfo::exists(root + "sub"));
    QVERIFY(!QFileInfo(root + "linkdir").isSymLink());
    QVERIFY2(QFileInfo::exists(readOnly), "a read-only file stays");
    QVERIFY(QFileInfo::exists(root)); // still holds the read-only file

    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner);
    DeleteFolderTree(root);
    QVERIFY(!QFileInfo::exists(root));

    DeleteFolderTree(QString()); // nothing to do, and no crash
    DeleteFolderTree(env.path("missing/"));
}

void TestGlobals::autostart() {
    TestEnv env;
    const QString file = env.home() + "/.config/autostart/Tackly.desktop";
    QCOMPARE(AutostartFileName(), file);
    QVERIFY(!GetAutostart());
    SetAutostart(false); // absent: no message
    QVERIFY(Dialogs::answeredTexts().isEmpty());

    SetAutostart(true);
    QVERIFY(GetAutostart());
    const QString entry = QString::fromUtf8(readFile(file));
    QVERIFY2(entry.contains("Exec=\"" + ProgramFile + "\""), qPrintable(entry));
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));

    SetAutostart(false);
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!GetAutostart());

    // Any non-empty Exec counts, even another program's.
    writeFile(file, "[Desktop Entry]\nType=Application\nName=X\nExec=/usr/bin/other\n");
    QVERIFY(GetAutostart());
    writeFile(file, "[Desktop Entry]\nType=Application\nName=X\nExec=\n");
    QVERIFY(!GetAutostart());

    // A folder where the entry should be cannot be removed as a file: the error box.
    QFile::remove(file);
    QDir().mkpath(file + "/x");
    Dialogs::clearQueuedAnswers();
    Dialogs::queueAnswer(QMessageBox::Ok);
    SetAutostart(false);
    QCOMPARE(Dialogs::answeredTexts().size(), 1);
    QVERIFY(Dialogs::answeredTexts().first().startsWith("Error setting autostart value: \r\n"));
}

void TestGlobals::autostartPathWithSpecialCharacters() {
    TestEnv env;
    ProgramFile = env.home() + "/odd \"dir\" $HOME 100%/tackly";
    SetAutostart(true);
    const QString entry = QString::fromUtf8(readFile(AutostartFileName()));
    QVERIFY2(entry.contains(R"(Exec="/)"), qPrintable(entry));
    QVERIFY2(entry.contains(R"(odd \\"dir\\" \\$HOME 100%%/tackly")"), qPrintable(entry));
}

QTEST_MAIN(TestGlobals)
#include "test_globals.moc"
