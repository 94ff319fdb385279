// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DisplayScale.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace Platform {

namespace {
// Still null when the application has no screen at all, which the callers must handle.
const QScreen* orPrimary(const QScreen* screen) {
    return screen ? screen : QGuiApplication::primaryScreen();
}
} // namespace

qreal DevicePixelRatio(const QScreen* screen) {
    screen = orPrimary(screen);
    return screen ? screen->devicePixelRatio() : 1.0;
}

QPoint ToDevicePixels(const QPointF& logical, const QScreen* screen) {
    screen = orPrimary(screen);
    if (!screen)
        return logical.toPoint();
    // A screen's origin is the same in both systems and only the distance from it is scaled: with
    // origin 1920 and ratio 1.5, x 2020 becomes 100 * 1.5 + 1920 = 2070.
    const QPointF origin = screen->geometry().topLeft();
    const QPointF device = (logical - origin) * screen->devicePixelRatio() + origin;
    // Logical mouse positions are device pixels divided by the ratio: floor after a small
    // nudge gives the device pixel back exactly instead of rounding half a pixel away.
    return QPoint(static_cast<int>(std::floor(device.x() + 1e-6)),
                  static_cast<int>(std::floor(device.y() + 1e-6)));
}

QPoint DeviceFromGlobal(const QPointF& logical) {
    // A point on no screen gives null here and is converted by the primary screen.
    return ToDevicePixels(logical, QGuiApplication::screenAt(logical.toPoint()));
}

QPointF FromDevicePixels(const QPoint& device, const QScreen* screen) {
    screen = orPrimary(screen);
    if (!screen)
        return QPointF(device);
    const QPointF origin = screen->geometry().topLeft();
    // The inverse of ToDevicePixels, left unrounded so that fractions of a logical pixel survive.
    return (QPointF(device) - origin) / screen->devicePixelRatio() + origin;
}

QRect DeviceGeometry(const QScreen* screen, bool available) {
    screen = orPrimary(screen);
    if (!screen)
        return QRect();
    const QRect logical = available ? screen->availableGeometry() : screen->geometry();
    // The available area may begin away from the screen's origin, for example below a panel, so
    // its corner is scaled as well.
    const QPoint topLeft = ToDevicePixels(logical.topLeft(), screen);
    const qreal ratio = screen->devicePixelRatio();
    return QRect(topLeft, QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

QScreen* ScreenAtDevicePoint(const QPoint& device) {
    // Compared in device pixels, since Qt's own screenAt takes logical points. A point outside
    // every screen gets the primary one.
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        if (DeviceGeometry(screen).contains(device))
            return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace Platform
