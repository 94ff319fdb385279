// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/QtLayeredSurface.h"

#include "platform/DisplayScale.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace Platform {

namespace {
// x * a / 255, rounded.
inline int div255(int x) {
    // Meant for products of two bytes, 0 to 65025. For 255 * 128 = 32640 the sum is 32640 + 127 +
    // 128 = 32895, and shifting by 8 gives 128; 65025 gives 255, so full values stay full.
    return (x + (x >> 8) + 0x80) >> 8;
}

} // namespace

// `part` must lie inside the image, as rows and pixels are read without a check, and the pixels
// must be 32 bits wide. A row with alphas 0, 9, 9, 0, 5 from x = 0 gives two rectangles: x 1 with
// width 2, and x 4 with width 1.
QRegion AlphaRegion(const QImage& image, const QRect& part) {
    QList<QRect> rects;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = part.left();
        const int end = part.right() + 1;
        while (x < end) {
            while (x < end && qAlpha(row[x]) == 0)
                ++x;
            const int start = x;
            while (x < end && qAlpha(row[x]) != 0)
                ++x;
            if (x > start)
                rects.append(QRect(start, y, x - start, 1));
        }
    }
    QRegion region;
    // setRects() takes the list as it is and needs it sorted by row, then by x, without
    // overlapping or touching neighbours in a row. The scan order above guarantees that.
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

TQtLayeredSurface::TQtLayeredSurface(QWindow* window) : m_window(window) {
    // The alpha channel has to be asked for before the native window exists; a format set
    // afterwards has no effect on it.
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(8);
    window->setFormat(format);
    window->setSurfaceType(QSurface::RasterSurface);
    // Replaces all the window's flags, so a surface starts out on top; the setters later change
    // single flags and leave the rest alone.
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    m_store = std::make_unique<QBackingStore>(window);
    window->installEventFilter(this);
}

TQtLayeredSurface::~TQtLayeredSurface() {
    if (m_window)
        m_window->removeEventFilter(this);
}

void TQtLayeredSurface::update(const QImage& canvas, quint8 alpha, const QRect& covered) {
    m_picture = canvas.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (alpha != 255) {
        for (int y = 0; y < m_picture.height(); ++y) {
            // scanLine() detaches m_picture from the caller's canvas, so the fading does not reach
            // `canvas`, which is read again below. All four channels are scaled because the
            // colours are premultiplied and may not exceed the alpha.
            QRgb* row = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
            for (int x = 0; x < m_picture.width(); ++x)
                row[x] = qRgba(div255(qRed(row[x]) * alpha), div255(qGreen(row[x]) * alpha),
                               div255(qBlue(row[x]) * alpha), div255(qAlpha(row[x]) * alpha));
        }
    }
    const QRect whole = canvas.rect();
    // Taken from the canvas and not from the faded picture: a pixel of alpha 1 at a constant alpha
    // of 100 rounds to 0 there, and would stop taking the mouse. Clipping `covered` keeps the scan
    // inside the image.
    m_inputRegion = AlphaRegion(canvas, covered.isNull() ? whole : covered & whole);
    // Qt's size is logical; the backing store has the device pixels.
    const qreal ratio = m_window->devicePixelRatio();
    // Rounded up so that no canvas pixel is cut off: 101 pixels at a factor of 1.5 are 67.3
    // logical ones, hence 68.
    const QSize logical(std::max(1, qCeil(canvas.width() / ratio)),
                        std::max(1, qCeil(canvas.height() / ratio)));
    if (m_window->size() != logical)
        m_window->resize(logical);
    applyInputRegion();
    paint();
}

void TQtLayeredSurface::applyInputRegion() {
    // The offscreen platform has no masks and says so on every call.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    // An empty region means no mask at all; with click-through on, it is the window flag set in
    // setClickThrough() that keeps the mouse away.
    m_window->setMask(m_clickThrough ? QRegion() : m_inputRegion);
}

void TQtLayeredSurface::setClickThrough(bool on) {
    m_clickThrough = on;
    m_window->setFlag(Qt::WindowTransparentForInput, on);
    applyInputRegion();
}

void TQtLayeredSurface::setStaysOnTop(bool on) {
    m_window->setFlag(Qt::WindowStaysOnTopHint, on);
}

bool TQtLayeredSurface::staysOnTop() const {
    return m_window->flags().testFlag(Qt::WindowStaysOnTopHint);
}

void TQtLayeredSurface::paint() {
    // Nothing is lost by returning before the window is exposed: the expose event brings
    // eventFilter() back here with the kept picture.
    if (!m_window->isExposed() || m_picture.isNull())
        return;
    const QRect rect(QPoint(0, 0), m_window->size());
    m_store->resize(rect.size());
    m_store->beginPaint(rect);
    QPainter p(m_store->paintDevice());
    // Source mode overwrites instead of blending. Under the default mode the transparent fill
    // below would leave the previous picture in place.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // One picture pixel to one device pixel: exact whenever the factor is a whole number.
    QImage picture = m_picture;
    picture.setDevicePixelRatio(m_window->devicePixelRatio());
    p.fillRect(rect, Qt::transparent);
    p.drawImage(0, 0, picture);
    p.end();
    m_store->endPaint();
    m_store->flush(rect);
}

void TQtLayeredSurface::setPosition(const QPoint& device) {
    m_device = device;
    // Rounding to whole logical pixels loses the exact place. At a factor of 1.5 on a screen
    // starting at 0, device 100 becomes logical 67, which converts back to 100.5; position()
    // therefore returns m_device while the window is still at m_logical.
    m_logical = FromDevicePixels(device, ScreenAtDevicePoint(device)).toPoint();
    m_window->setPosition(*m_logical);
}

QPoint TQtLayeredSurface::position() const {
    const QPoint logical = m_window->position();
    if (m_logical && logical == *m_logical)
        return m_device;
    // The window was moved by something other than setPosition(), or never placed by it, so the
    // converted position is the best there is.
    return ToDevicePixels(logical, m_window->screen());
}

bool TQtLayeredSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest))
        paint();
    // The event is not swallowed, so the window still handles it after the repaint.
    return QObject::eventFilter(watched, event);
}

} // namespace Platform
