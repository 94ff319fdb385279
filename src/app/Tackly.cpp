// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: process initialisation, package installation, then the
// application start.
#include "app/MainUnit.h"
#include "common/DialogsUnit.h"
#include "common/GlobalsUnit.h"
#include "common/PackageInstall.h"
#include "localisation/TranslationsUnit.h"

#include <QApplication>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>

namespace {
// Notes sit at absolute screen positions, which Wayland clients cannot choose: ask Qt for
// its X11 platform (XWayland) unless the user picked one.
void preferX11(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrncmp(argv[i], "-platform=", 10) == 0)
            return;
    const bool wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
                         qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (!wayland)
        return;
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::fprintf(stderr, "tackly: running through XWayland (QT_QPA_PLATFORM=xcb) so that notes keep their "
                         "screen positions\n");
}
} // namespace

int main(int argc, char** argv) {
#ifdef TACKLY_TEST_SITE_URL
    SiteUrl = QStringLiteral(TACKLY_TEST_SITE_URL);
#endif
    preferX11(argc, argv);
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
