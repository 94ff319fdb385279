// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/GlobalsUnit.h"
#include "common/VersionInfoUnit.h"

#include "BuildConfig.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

// Lets a TFileVersion be a column value in parseVersion_data.
Q_DECLARE_METATYPE(TFileVersion)

namespace {
TFileVersion v(quint16 a, quint16 b, quint16 c, quint16 d) {
    return TFileVersion(a, b, c, d);
}
} // namespace

// Covers the version number itself (packing, formatting, parsing, comparing) and then the version
// block that supplies it together with named strings. The later tests compare versions through
// FormatVersion, so a fault there shows up in them too.
class TestVersion : public QObject {
    Q_OBJECT
private slots:
    // Each 32-bit half holds two 16-bit parts, the more significant one in the high word: 1 and 2
    // give 0x00010002, 3 and 4 give 0x00030004.
    void fileVersionWords() {
        const TFileVersion version = v(1, 2, 3, 4);
        QCOMPARE(version.VersionMS, 0x00010002u);
        QCOMPARE(version.VersionLS, 0x00030004u);
        QCOMPARE(version.major(), 1);
        QCOMPARE(version.minor(), 2);
        QCOMPARE(version.release(), 3);
        QCOMPARE(version.build(), 4);
    }

    void formatting() {
        QCOMPARE(FormatVersion(v(1, 0, 0, 746)), QStringLiteral("1.0.0.746"));
        QCOMPARE(FormatVersionBuild(v(1, 0, 0, 746)), QStringLiteral("1.0.0 (Build 746)"));
        // 65535 is the largest value a part can hold and must print as an unsigned number.
        QCOMPARE(FormatVersion(v(65535, 0, 12, 65535)), QStringLiteral("65535.0.12.65535"));
    }

    // A part that is absent takes the value of the last one given, while a part that is present
    // but empty counts as zero.
    void parseVersion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<TFileVersion>("expected");
        QTest::newRow("dots") << "1.0.0.746" << true << v(1, 0, 0, 746);
        QTest::newRow("commas") << "1,0,0,746" << true << v(1, 0, 0, 746);
        QTest::newRow("empty") << "" << true << v(0, 0, 0, 0);
        QTest::newRow("empty part") << "1..3.4" << true << v(1, 0, 3, 4);
        // Only 1 and 2 are given, so the 2 fills both remaining places.
        QTest::newRow("two parts repeat the last") << "1.2" << true << v(1, 2, 2, 2);
        QTest::newRow("three parts") << "1.2.3" << true << v(1, 2, 3, 3);
        QTest::newRow("one part") << "7" << true << v(7, 7, 7, 7);
        // The final dot opens a fourth, empty part. The result therefore ends in 0, where "1.2.3"
        // ends in 3.
        QTest::newRow("trailing separator") << "1.2.3." << true << v(1, 2, 3, 0);
        QTest::newRow("fifth part ignored") << "1.2.3.4.5" << true << v(1, 2, 3, 4);
        QTest::newRow("fifth part not a number") << "1.2.3.4.x" << true << v(1, 2, 3, 4);
        // Parts wrap at 65536 instead of being refused: 65536 gives 0, 65537 gives 1 and 70000 -
        // 65536 gives 4464.
        QTest::newRow("low 16 bits") << "65536.65537.70000.746" << true << v(0, 1, 4464, 746);
        // One text must keep to one kind of separator, whichever comes first.
        QTest::newRow("mixed separators") << "1.0,0.746" << false << TFileVersion();
        QTest::newRow("comma then dot") << "1,0.0.746" << false << TFileVersion();
        QTest::newRow("letters") << "1.0.0.7a" << false << TFileVersion();
        QTest::newRow("beta") << "2.0 beta" << false << TFileVersion();
    }
    void parseVersion() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(TFileVersion, expected);
        // Refused text is reported by an exception. The return keeps the comparison below from
        // parsing it again and throwing out of the test.
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(TacklyError, ParseVersion(text));
            return;
        }
        QCOMPARE(FormatVersion(ParseVersion(text)), FormatVersion(expected));
    }

    void compareVersions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("release beats build") << "1.0.1.0"
                                             << "1.0.0.746" << 1;
        QTest::newRow("major beats minor") << "2.0.0.0"
                                           << "1.99.0.0" << 1;
        QTest::newRow("minor numerically") << "1.50.0.0"
                                           << "1.42.0.0" << 1;
        QTest::newRow("equal") << "1.0.0.746"
                               << "1.0.0.746" << 0;
        QTest::newRow("older") << "1.0.0.745"
                               << "1.0.0.746" << -1;
        // The comparison is weighted and not strictly part by part: one release step is worth
        // 10000 builds. Release 0 with build 10000 therefore equals release 1 with build 0.
        QTest::newRow("build overflows into release") << "1.0.0.10000"
                                                      << "1.0.1.0" << 0;
        // The versions differ by one build at the top of the range, and that one must not be lost
        // in the combined number.
        QTest::newRow("largest parts stay in 64 bits") << "65535.65535.65535.65535"
                                                       << "65535.65535.65535.65534" << 1;
        QTest::newRow("short site version") << "1.2"
                                            << "1.2.2.1" << 1;
    }
    // Swapping the arguments must flip the sign, and equal versions must give 0 both ways.
    void compareVersions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(CompareVersions(ParseVersion(a), ParseVersion(b)), result);
        QCOMPARE(CompareVersions(ParseVersion(b), ParseVersion(a)), -result);
    }

    // Checks the global VersionInfo, which describes the running test program. The literals here
    // have to change together with the program's version.
    void programVersionBlock() {
        QCOMPARE(FormatVersion(VersionInfo.GetFileVersion()), QStringLiteral("1.0.0.746"));
        QCOMPARE(VersionInfo.GetFileVersionText(), QStringLiteral("1.0.0 (Build 746)"));
        QVERIFY(VersionInfo.Valid);
        // The code page 0x04E4 is in the high word and the language 0x0409 in the low one. The key
        // puts the language first, giving "040904E4".
        QCOMPARE(VersionInfo.GetTranslation().value(), 0x04E40409u);
        QCOMPARE(VersionInfo.GetTranslationKey(), QStringLiteral("040904E4"));
        QCOMPARE(VersionInfo.GetStringValue(QStringLiteral("ProductName")), QStringLiteral("Tackly"));
        QCOMPARE(VersionInfo.GetStringValue(QStringLiteral("InternalName")), QStringLiteral("Tackly"));
        QCOMPARE(VersionInfo.GetStringValue(QStringLiteral("ProductVersion")), QStringLiteral("1.0"));
        // An unknown name yields an empty string, not an exception.
        QCOMPARE(VersionInfo.GetStringValue(QStringLiteral("NoSuchValue")), QString());
        QCOMPARE(VersionInfo.GetStringValue(QStringLiteral("FileDate")), QStringLiteral(TACKLY_FILE_DATE));
        // The day has no leading zero, the month is a short English name and the year has four
        // digits.
        static const QRegularExpression date(QStringLiteral(
            "^([1-9]|[12][0-9]|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4}$"));
        QVERIFY2(date.match(QStringLiteral(TACKLY_FILE_DATE)).hasMatch(), TACKLY_FILE_DATE);
        // Canonical paths are compared so that symbolic links or a different spelling of the path
        // do not matter.
        QCOMPARE(QFileInfo(VersionInfo.FileName).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    }

    // First a file without a version block, then a block built by hand. Without a block the
    // lookups return empty values, but GetFileVersion throws, as it has no number to return.
    void otherBlocks() {
        TVersionInfo none(QStringLiteral("/nonexistent"), std::nullopt);
        QVERIFY(!none.Valid);
        QVERIFY(!none.GetTranslation());
        QCOMPARE(none.GetTranslationKey(), QString());
        QVERIFY(!none.GetFixedFileInfo());
        QCOMPARE(none.GetStringValue(QStringLiteral("FileDate")), QString());
        QVERIFY_THROWS_EXCEPTION(TacklyError, none.GetFileVersion());

        // Only the first translation's strings are searched.
        TVersionBlock german;
        german.Fixed.FileVersion = v(2, 1, 0, 5);
        // German, 0x0407, comes first and so decides the key "040704E4".
        german.Translations << (quint32(0x04E4) << 16 | 0x0407) << (quint32(0x04E4) << 16 | 0x0409);
        // The English table is added before the German one, so taking the first table instead of
        // the one matching the key would fail the checks below.
        german.StringTables.append(
            {QStringLiteral("040904E4"), {{QStringLiteral("FileDate"), QStringLiteral("x")}}});
        german.StringTables.append(
            {QStringLiteral("040704E4"), {{QStringLiteral("ProductName"), QStringLiteral("y")}}});
        TVersionInfo info(QStringLiteral("/some/file"), german);
        QCOMPARE(info.FileName, QStringLiteral("/some/file"));
        QCOMPARE(info.GetTranslationKey(), QStringLiteral("040704E4"));
        QCOMPARE(info.GetStringValue(QStringLiteral("ProductName")), QStringLiteral("y"));
        QCOMPARE(info.GetStringValue(QStringLiteral("FileDate")), QString());
        QCOMPARE(info.GetFileVersionText(), QStringLiteral("2.1.0 (Build 5)"));
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "test_version.moc"
