// SPDX-License-Identifier: GPL-3.0-or-later
// The program's pictures as the program loads them, and the autostart entry as desktop
// tools read it.
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "common/IconsUnit.h"
#include "platform/Autostart.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void programIcon_data();
    void programIcon();
    void menuImages_data();
    void menuImages();
    void pictures_data();
    void pictures();
    void autostartEntry_data();
    void autostartEntry();
};

namespace {
// Counts pixels that are at least half opaque.
int opaquePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) >= 128;
    return n;
}
} // namespace

void TestDesktop::programIcon_data() {
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d", size) << size;
}

void TestDesktop::programIcon() {
    QFETCH(int, size);
    const QIcon icon = ProgramIcon();
    QVERIFY(!icon.isNull());
    QVERIFY2(icon.availableSizes().contains(QSize(size, size)), "no drawing of its own at this size");
    const QImage image = QImage(QStringLiteral(":/icons/tackly-%1.png").arg(size));
    QCOMPARE(image.size(), QSize(size, size));
    // The icon draws that size with its own drawing, not a scaled one.
    QCOMPARE(icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32),
             image.convertToFormat(QImage::Format_ARGB32));
    QVERIFY(image.hasAlphaChannel());
    // A note with its pin: most of the square is covered, the corners stay see-through.
    const int opaque = opaquePixels(image);
    QVERIFY2(opaque > size * size / 2 && opaque < size * size, qPrintable(QString::number(opaque)));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size - 1, 0)), 0);
}

void TestDesktop::menuImages_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("close") << int(miClose);
    QTest::newRow("options") << int(miOptions);
    QTest::newRow("properties") << int(miProperties);
    QTest::newRow("list") << int(miList);
    QTest::newRow("add") << int(miAdd);
}

void TestDesktop::menuImages() {
    QFETCH(int, index);
    const QIcon icon = MenuIcon(index);
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    QCOMPARE(image.size(), QSize(16, 16));
    QVERIFY(opaquePixels(image) > 60);
    // Each image differs from every other one.
    for (int other = 0; other < 5; ++other)
        if (other != index)
            QVERIFY(MenuIcon(other).pixmap(QSize(16, 16)).toImage() != image);
    QVERIFY(MenuIcon(5).isNull());
    QVERIFY(MenuIcon(-1).isNull());
}

void TestDesktop::pictures_data() {
    QTest::addColumn<QPixmap>("picture");
    QTest::addColumn<QSize>("size");
    QTest::newRow("side strip") << SideStripPicture() << QSize(74, 158);
    QTest::newRow("banner") << BannerPicture() << QSize(217, 45);
}

void TestDesktop::pictures() {
    QFETCH(QPixmap, picture);
    QFETCH(QSize, size);
    const QImage image = picture.toImage();
    QCOMPARE(image.size(), size);
    // They sit on white panels: opaque white background, something drawn on it.
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            QCOMPARE(qAlpha(p), 255);
            white += p == qRgb(255, 255, 255);
        }
    QVERIFY(image.pixel(0, 0) == qRgb(255, 255, 255));
    QVERIFY(image.pixel(size.width() - 1, size.height() - 1) == qRgb(255, 255, 255));
    const int total = size.width() * size.height();
    QVERIFY2(white > total / 3 && white < total * 9 / 10, qPrintable(QString::number(white)));
}

void TestDesktop::autostartEntry_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("launch");
    QTest::newRow("plain") << "bin" << true;
    QTest::newRow("blanks") << "my programs/bin" << true;
    QTest::newRow("shell characters") << R"(a "quoted" $HOME `cmd` back\slash)" << true;
    QTest::newRow("non-ASCII") << QString::fromUtf8("Programme/Notizzettel \xc3\xa4\xc3\xb6") << true;
    // GLib takes "%%" literally when it looks for the program, so it cannot start one
    // whose path holds a percent sign; the entry itself is still valid.
    QTest::newRow("percent") << "100% sure" << false;
}

void TestDesktop::autostartEntry() {
    QFETCH(QString, folder);
    QFETCH(bool, launch);
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is missing (scripts/install-deps installs it)");

    TestEnv env;
    // A stand-in program that tells where it was started from.
    const QString marker = env.path(QStringLiteral("started"));
    ProgramFile = env.path(folder + QStringLiteral("/tackly"));
    writeFile(ProgramFile, "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.toUtf8() + "'\n");
    QFile::setPermissions(ProgramFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const TAutostartEntry program{ConfigHomeFolder(), AppTitle, ProgramFile, AppIconName, AppComment};
    QCOMPARE(SetAutostart(true, program,
                          [](const QString& path, const QByteArray& data, QString* error) {
                              return WriteFileDurably(path, data, error);
                          }),
             QString());
    const QString entry = program.fileName();
    QVERIFY(QFile::exists(entry));
    QVERIFY(GetAutostart(program));

    QProcess validate;
    validate.start(validator, {entry});
    QVERIFY(validate.waitForFinished(30000));
    const QString problems =
        QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
    QVERIFY2(validate.exitCode() == 0 && problems.isEmpty(), qPrintable(problems + readFile(entry)));

    // A real reader of desktop entries starts exactly this program.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!launch || gio.isEmpty())
        return;
    QProcess run;
    run.start(gio, {QStringLiteral("launch"), entry});
    QVERIFY(run.waitForFinished(30000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(marker)), ProgramFile, 5000);
}

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
