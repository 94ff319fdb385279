// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Device pixels and Qt's logical pixels. Dialogs are laid out in logical pixels and grow
// with the screen's scale factor; notes keep their stored geometry in device pixels, 1:1,
// and use these to meet Qt's logical coordinates (mouse positions, screen rectangles).
// Qt keeps each screen's top-left corner the same in both systems and scales about it.

#include <QPoint>
#include <QPointF>
#include <QRect>

class QScreen;

namespace Platform {

// Device pixels per logical pixel on `screen` (the primary screen when null); 1 without
// any screen.
qreal DevicePixelRatio(const QScreen* screen = nullptr);

// A logical position (a mouse event's globalPosition()) in device pixels of `screen`.
QPoint ToDevicePixels(const QPointF& logical, const QScreen* screen = nullptr);
// A global logical position in device pixels of the screen that holds it.
QPoint DeviceFromGlobal(const QPointF& logical);
// A device-pixel position in logical pixels of `screen`.
QPointF FromDevicePixels(const QPoint& device, const QScreen* screen = nullptr);

// The screen's rectangle (geometry() or availableGeometry()) in device pixels.
QRect DeviceGeometry(const QScreen* screen = nullptr, bool available = false);

// The screen that holds the device-pixel point, or the primary screen.
QScreen* ScreenAtDevicePoint(const QPoint& device);

} // namespace Platform
