// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: process initialisation, package installation, then the
// application start.
#include "app/MainUnit.h"
#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/PackageInstall.h"
#include "localisation/TranslationsUnit.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QRandomGenerator>

#include <cstdlib>

int main(int argc, char** argv) {
#ifdef TACKLY_TEST_SITE_URL
    SiteUrl = QStringLiteral(TACKLY_TEST_SITE_URL);
#endif
    Platform::PreferX11(argc, argv);
    TApplication app(argc, argv);
    QApplication::setApplicationName(AppTitle);
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList args = QApplication::arguments();
    args.removeFirst();
    InitProcess(QApplication::applicationFilePath(), args);
    InitTranslations();
    const TPackageInstall install = InstallPackage(args);
    switch (install.result) {
    case TPackageInstall::Result::NotAPackage:
        break;
    case TPackageInstall::Result::Installed:
        Dialogs::showInfo(install.message());
        return 0;
    case TPackageInstall::Result::Failed:
        Dialogs::showError(install.message());
        return 0;
    }
    return RunApplication(app);
}
