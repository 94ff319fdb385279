// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/PackageInstall.h"

#include "common/Errors.h"
#include "common/FileUtils.h"
#include "common/GlobalsUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

// Copies a skin or locale file named on the command line into its folder and words the outcome.
// InstallPackage leaves the result at NotAPackage until the extension has chosen a destination;
// from then on it ends as Installed or Failed. The message treats whatever is not Installed as a
// failure, so it makes sense only once NotAPackage is ruled out.
QString TPackageInstall::message() const {
    if (result == Result::Installed)
        return QStringLiteral("Tackly\r\n%1 Installed OK!\r\n\r\nFile: %2\r\nTo folder: %3")
            .arg(kind, fileName, destination);
    return QStringLiteral("Error Installing File: \r\n%1\r\n\r\nDestination folder: %2\r\n\r\nError: \r\n%3!")
        .arg(argument, destination, error);
}

TPackageInstall InstallPackage(const QStringList& args) {
    TPackageInstall install;
    if (args.isEmpty())
        return install;
    const QString arg = args.first();
    const QFileInfo info(arg);
    if (!info.exists() || !info.isFile())
        return install;
    // suffix() is the part after the last dot: "Blue.v2.TKSkin" gives ".TKSkin".
    const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    if (ext.compare(QLatin1String(".TKLocale"), Qt::CaseInsensitive) == 0) {
        install.destination = LocalesFolder;
        install.kind = QStringLiteral("Locale");
    } else if (ext.compare(QLatin1String(".TKSkin"), Qt::CaseInsensitive) == 0) {
        install.destination = SkinsFolder;
        install.kind = QStringLiteral("Skin");
    } else {
        return install;
    }
    install.argument = arg;
    install.fileName = info.fileName();

    QString error;
    QFile source(info.absoluteFilePath());
    const QString target = install.destination + install.fileName;
    if (!source.open(QIODevice::ReadOnly)) {
        error = source.errorString();
    } else if (QFileInfo(target).absoluteFilePath() == info.absoluteFilePath()) {
        // Installing the installed file again: nothing to copy.
    } else if (!QDir(install.destination).exists()) {
        // No system call has failed here, so the usual text for a missing folder is asked for by
        // its code.
        error = SystemErrorText(ENOENT);
    } else {
        // Written beside the target and renamed over it, so that a failed copy leaves an
        // installed package of that name as it was.
        WriteFileDurably(target, source, &error);
    }
    // The error text doubles as the success flag: a step that fails has to leave a text in it, or
    // the package counts as installed.
    install.result = error.isEmpty() ? TPackageInstall::Result::Installed : TPackageInstall::Result::Failed;
    install.error = error;
    return install;
}
