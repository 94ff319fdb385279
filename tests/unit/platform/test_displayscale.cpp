// SPDX-License-Identifier: GPL-3.0-or-later
// Device pixels against Qt's logical pixels, run with QT_SCALE_FACTOR set by ctest
// (the offscreen screen is 800 x 800 device pixels).
#include "common/IconsUnit.h"
#include "platform/DisplayScale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

class TestDisplayScale : public QObject {
    Q_OBJECT

private slots:
    void ratioAndScreen();
    void positionsRoundTrip();
    void windowAtDevicePosition();
    void picturesStaySharp();
};

namespace {
qreal expectedRatio() {
    return qEnvironmentVariable("TACKLY_EXPECT_RATIO", QStringLiteral("1")).toDouble();
}
} // namespace

void TestDisplayScale::ratioAndScreen() {
    QCOMPARE(Platform::DevicePixelRatio(), expectedRatio());
    QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(Platform::DevicePixelRatio(screen), screen->devicePixelRatio());
    QCOMPARE(Platform::DeviceGeometry(screen), QRect(0, 0, 800, 800));
    QCOMPARE(Platform::ScreenAtDevicePoint(QPoint(799, 799)), screen);
}

void TestDisplayScale::positionsRoundTrip() {
    for (int x = -7; x < 40; ++x) {
        const QPoint device(x, 3 * x + 1);
        QCOMPARE(Platform::ToDevicePixels(Platform::FromDevicePixels(device)), device);
    }
    QCOMPARE(Platform::FromDevicePixels(QPoint(30, 60)), QPointF(30, 60) / expectedRatio());
}

void TestDisplayScale::windowAtDevicePosition() {
    // A window put where the device position maps to lands there in Qt's own terms.
    const qreal ratio = expectedRatio();
    const QPoint device(60, 90);
    QWindow window;
    window.setGeometry(QRect(Platform::FromDevicePixels(device).toPoint(), QSize(50, 40)));
    window.create();
    QCOMPARE(window.devicePixelRatio(), ratio);
    QCOMPARE(Platform::ToDevicePixels(window.mapToGlobal(QPointF(0, 0))), device);
    QCOMPARE(Platform::ToDevicePixels(window.mapToGlobal(QPointF(10, 10))), device + QPoint(10, 10) * ratio);
}

void TestDisplayScale::picturesStaySharp() {
    // Dialogs lay the pictures out at their logical size; scaled screens get the
    // twice-as-large drawings.
    const qreal ratio = expectedRatio();
    const int scale = ratio > 1.0 ? 2 : 1;
    const QPixmap strip = SideStripPicture();
    const QPixmap banner = BannerPicture();
    QCOMPARE(strip.deviceIndependentSize(), QSizeF(74, 158));
    QCOMPARE(banner.deviceIndependentSize(), QSizeF(217, 45));
    QCOMPARE(strip.size(), QSize(74, 158) * scale);
    QCOMPARE(banner.size(), QSize(217, 45) * scale);
    if (ratio == 2.0) {
        const QImage shown = MenuIcon(miClose).pixmap(QSize(16, 16), ratio).toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
                 QImage(":/icons/menu-close@2x.png").convertToFormat(QImage::Format_ARGB32));
    }
}

QTEST_MAIN(TestDisplayScale)
#include "test_displayscale.moc"
