// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Platform.h"

#include "platform/DisplayScale.h"
#include "platform/qt/QtLayeredSurface.h"
#ifdef TACKLY_HAVE_XCB
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Frame.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11LayeredSurface.h"
#endif

#include <QGuiApplication>
#include <QKeyEvent>

namespace Platform {

TRequestBatch::TRequestBatch() {
#ifdef TACKLY_HAVE_XCB
    X11LayeredSurface::beginBatch();
#endif
}

TRequestBatch::~TRequestBatch() {
#ifdef TACKLY_HAVE_XCB
    X11LayeredSurface::endBatch();
#endif
}

std::unique_ptr<TLayeredSurface> createLayeredSurface(QWindow* window) {
#ifdef TACKLY_HAVE_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (auto s = X11LayeredSurface::create(window))
            return s;
#endif
    return std::make_unique<QtLayeredSurface>(window);
}

namespace {
bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
} // namespace

bool CompositingActive() {
#ifdef TACKLY_HAVE_XCB
    if (onX11())
        if (X11Desktop* desktop = X11Desktop::instance())
            return desktop->compositing();
#endif
    return true;
}

void OnCompositingChanged(QObject* context, std::function<void(bool)> f) {
#ifdef TACKLY_HAVE_XCB
    if (onX11())
        if (X11Desktop* desktop = X11Desktop::instance())
            QObject::connect(desktop, &X11Desktop::compositingChanged, context, std::move(f));
#else
    Q_UNUSED(context);
    Q_UNUSED(f);
#endif
}

void OnBlockedPress(std::function<void(QWindow*, Qt::MouseButton)> f) {
#ifdef TACKLY_HAVE_XCB
    if (onX11())
        if (X11Desktop* desktop = X11Desktop::instance())
            desktop->blockedPress = std::move(f);
#else
    Q_UNUSED(f);
#endif
}

void ForbidMinimise(QWindow* window) {
#ifdef TACKLY_HAVE_XCB
    if (onX11())
        X11ForbidMinimise(window);
#else
    Q_UNUSED(window);
#endif
}

QPoint FrameTopLeftInDevicePixels(QWindow* window) {
#ifdef TACKLY_HAVE_XCB
    // The server's word: Qt's frame geometry is in whole logical pixels.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (const std::optional<QPoint> at = X11FrameTopLeft(window))
            return *at;
#endif
    return ToDevicePixels(window->frameGeometry().topLeft(), window->screen());
}

int keyWithoutShift(const QKeyEvent& event) {
#ifdef TACKLY_HAVE_XCB
    // Events made up inside the program carry no key code.
    if (event.nativeScanCode() != 0 && QGuiApplication::platformName() == QLatin1String("xcb"))
        if (const int key = X11KeyOfKeycode(event.nativeScanCode()))
            return key;
#endif
    return event.key();
}

} // namespace Platform
