// SPDX-License-Identifier: GPL-3.0-or-later
// The start arguments: the switches, the folders, and a package named first installed by
// copying. The arguments are the input split at NUL bytes; they run in a folder holding
// packages and other files. Nothing may change but the one installed file.
#include "FuzzSupport.h"
#include "TestSupport.h"
#include "ZipFixture.h"

#include "common/CommandLine.h"
#include "common/GlobalsUnit.h"
#include "common/PackageInstall.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString program() {
    return FuzzHome().path(QStringLiteral("prefix/bin/tackly"));
}

QString work() {
    return FuzzHome().path(QStringLiteral("work/"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzInit(argc, argv);
    writeZip(work() + "Fresh.TKSkin", {{"skin.xml", skinXml(QStringLiteral("Fresh"), 10, 10, "")}});
    writeFile(work() + "deutsch.tklocale", "LOCALE_NAME=Deutsch\r\n5=OK\r\n");
    writeFile(work() + "notes.txt", "not a package");
    QDir().mkpath(work() + "folder.TKSkin");
    QFile::link(work() + "Fresh.TKSkin", work() + "link.TKSKIN");
    QDir().mkpath(LocalesFolder);
    QDir::setCurrent(work());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList args = QString::fromUtf8(FuzzBytes(data, size)).split(QChar(0)).mid(0, 8);
    InitProcess(program(), args);

    bool trDebug = false;
    bool portable = false;
    for (const QString& a : args) {
        trDebug |= a.toUpper() == "/TRDEBUG";
        portable |= a.toUpper() == "/PORTABLE";
    }
    FuzzCheck(TrDebug == trDebug && Portable == portable, "the switches were misread");
    // A command is one of the words, and only a "--" argument is ever a bad option.
    const TCommandLine line = ParseCommandLine(args);
    FuzzCheck(line.command == TCommand::None ||
                  args.contains("--" + QString::fromLatin1(CommandWord(line.command))),
              "a command no argument names");
    FuzzCheck(line.badOption.isEmpty() || (line.badOption.startsWith("--") && args.contains(line.badOption)),
              "a bad option no argument holds: " + line.badOption);
    const QString exe = FuzzHome().path(QStringLiteral("prefix/bin/"));
    FuzzCheck(ExeFolder == exe, "the program's folder is wrong: " + ExeFolder);
    for (const QString* folder :
         {&CommonDataFolder, &UserDataFolder, &SkinsFolder, &LocalesFolder, &TempFolder})
        FuzzCheck(folder->endsWith('/') && folder->startsWith(FuzzHome().home()),
                  "a folder is outside the home or lacks its separator: " + *folder);
    FuzzCheck(portable == (SkinsFolder == exe + "Skins/"), "portable folders are wrong");

    // Only a file with one of the two extensions is a package; it lands in its folder, whole.
    const QFileInfo source(args.value(0));
    const QString suffix = source.suffix().toLower();
    const bool package =
        !args.isEmpty() && source.exists() && source.isFile() && (suffix == "tkskin" || suffix == "tklocale");
    const QString destination = suffix == "tkskin" ? SkinsFolder : LocalesFolder;
    const QString target = destination + source.fileName();
    // Without its folder (the locales folder is the user's to create) nothing is copied.
    const bool lands = package && QDir(destination).exists();
    const QByteArray bytes = lands ? readFile(source.absoluteFilePath()) : QByteArray();
    QStringList before = FuzzTree(FuzzHome().home());
    const TPackageInstall install = InstallPackage(args);
    QStringList after = FuzzTree(FuzzHome().home());
    FuzzCheck((install.result != TPackageInstall::Result::NotAPackage) == package,
              "the program would not end after a package, or would after something else");
    FuzzCheck((install.result == TPackageInstall::Result::Installed) == lands,
              "a package was reported installed without landing, or failed where it lands: " + install.error);
    if (lands) {
        FuzzCheck(readFile(target) == bytes, "the installed package differs from its file");
        const QString installed = QDir(FuzzHome().home()).relativeFilePath(target);
        before.removeAll(installed);
        after.removeAll(installed);
        if (source.absoluteFilePath() != QFileInfo(target).absoluteFilePath())
            QFile::remove(target);
    }
    FuzzCheck(after == before, "installing changed other files");
    return 0;
}
