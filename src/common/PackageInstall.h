// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A skin or locale package named on the command line is copied into the user's folder,
// and the program ends.

#include <QString>
#include <QStringList>

struct TPackageInstall {
    enum class Result {
        NotAPackage, // the program goes on
        Installed,
        Failed, // `error` says why
    };
    Result result = Result::NotAPackage;
    QString argument;    // the package as named
    QString fileName;    // its name without the folder
    QString kind;        // "Skin" or "Locale"
    QString destination; // the folder it goes to
    QString error;

    // The message the user gets: the package and where it went, or why it did not.
    QString message() const;
};

// Installs the package named by args[0] when it is an existing file with the extension
// .TKSkin or .TKLocale (letter case ignored): a copy replaces the file of that name in
// SkinsFolder or LocalesFolder whole, or leaves it as it was. Anything else is not a
// package. Shows nothing.
TPackageInstall InstallPackage(const QStringList& args);
