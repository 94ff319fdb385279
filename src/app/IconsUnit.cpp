#include "app/IconsUnit.h"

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

QPixmap SideStripPicture() {
    return QPixmap(QStringLiteral(":/images/side-strip.png"));
}
QPixmap BannerPicture() {
    return QPixmap(QStringLiteral(":/images/banner.png"));
}
