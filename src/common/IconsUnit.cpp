// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/IconsUnit.h"

#include <QGuiApplication>
#include <QString>

QIcon ProgramIcon() {
    // The pictures first: an icon made from the SVG would keep only one of them and draw
    // the large drawing at every size, losing the small sizes' own drawings.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tackly-%1.png").arg(size), QSize(size, size));
    icon.addFile(QStringLiteral(":/icons/tackly.svg"));
    return icon;
}

QIcon MenuIcon(int index) {
    static const char* const names[] = {"menu-close", "menu-options", "menu-properties", "menu-list",
                                        "menu-add"};
    if (index < 0 || index > 4)
        return QIcon();
    return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(names[index])));
}

namespace {
// On a screen that scales by more than 1 the twice-as-large drawing, with the same size
// in logical pixels, so that dialogs show it sharp.
QPixmap picture(const QString& name) {
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        QPixmap large(QStringLiteral(":/images/%1@2x.png").arg(name));
        if (!large.isNull()) {
            large.setDevicePixelRatio(2.0);
            return large;
        }
    }
    return QPixmap(QStringLiteral(":/images/%1.png").arg(name));
}
} // namespace

QPixmap SideStripPicture() {
    return picture(QStringLiteral("side-strip"));
}
QPixmap BannerPicture() {
    return picture(QStringLiteral("banner"));
}
