// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: process initialisation, package installation, then the
// application start.
#include "app/MainUnit.h"
#include "common/CommandLine.h"
#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/PackageInstall.h"
#include "localisation/TranslationsUnit.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>

// Starts the program or ends early when this run has nothing to keep open. Help and a bad option
// return before InitProcess, so neither touches the process set-up. A package or a handed-over
// command also ends the run, and RunApplication gets what is left.
int main(int argc, char** argv) {
#ifdef TACKLY_TEST_SITE_URL
    SiteUrl = QStringLiteral(TACKLY_TEST_SITE_URL);
#endif
    // Before the application, which needs a display.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0) {
            std::fputs(qPrintable(UsageText()), stdout);
            return 0;
        }
    // Qt picks its platform plugin while the application object is constructed, so this cannot
    // move below it.
    Platform::PreferX11(argc, argv);
    TApplication app(argc, argv);
    QApplication::setApplicationName(AppTitle);
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList args = QApplication::arguments();
    args.removeFirst();
    const TCommandLine line = ParseCommandLine(args);
    if (!line.badOption.isEmpty()) {
        std::fprintf(stderr, "tackly: unknown option %s\n%s", qPrintable(line.badOption),
                     qPrintable(UsageText()));
        // Ends before the package step, so a mistyped option installs nothing.
        return 2;
    }
    InitProcess(QApplication::applicationFilePath(), args);
    InitTranslations();
    const TPackageInstall install = InstallPackage(args);
    switch (install.result) {
    case TPackageInstall::Result::NotAPackage:
        break;
    case TPackageInstall::Result::Installed:
        // A package run stops after its message: a command given with it is not carried out.
        Dialogs::showInfo(install.message());
        return 0;
    case TPackageInstall::Result::Failed:
        Dialogs::showError(install.message());
        return 0;
    }
    // A command for the instance already running goes there, and this one ends.
    if (line.command != TCommand::None && HandToRunningInstance(line.command, 3000))
        return 0;
    // Also reached when the hand-over failed; this process then runs the command itself.
    return RunApplication(app, line.command);
}
