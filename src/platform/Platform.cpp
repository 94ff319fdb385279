// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Platform.h"

#include "platform/DisplayScale.h"
#include "platform/qt/QtLayeredSurface.h"
#ifdef TACKLY_HAVE_XCB
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Frame.h"
#include "platform/x11/X11GlobalKeys.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11LayeredSurface.h"
#include "platform/x11/X11RootQuiet.h"
#include "platform/x11/XcbUtils.h"
#endif

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace Platform {

namespace {
// Answers the program's window-system calls from the X11 code or from plain Qt. A build without
// TACKLY_HAVE_XCB takes the fallback branches; with it, onX11() asks at run time which platform Qt
// loaded, since the same program can run offscreen. waylandSession() looks at the environment
// instead, so under XWayland both tests are true, and the global keys are refused on just that
// combination. PreferX11() decides what onX11() will later see, so it has to run before the
// application object is made. The tray functions ask the session bus and do not depend on the
// window system.
bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
bool waylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}
} // namespace

bool NotifyDetached(const QString& title, const QString& text) {
    const QString client = QStandardPaths::findExecutable(QStringLiteral("notify-send"));
    if (client.isEmpty())
        return false;
    // The arguments go to the client as they are, no shell between.
    return QProcess::startDetached(
        client, {QStringLiteral("--urgency=critical"), QStringLiteral("--app-name=") + title, title, text});
}

void PreferX11(int argc, char** argv) {
    // A variable that is set but empty also counts as the user's choice.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    // Both spellings count, "-platform xcb" as two arguments and "-platform=xcb" as one; 10 is the
    // length of "-platform=", so whatever follows it is ignored.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrncmp(argv[i], "-platform=", 10) == 0)
            return;
    if (!waylandSession())
        return;
    // Qt reads this while the application object is constructed; set later it would change
    // nothing. Child processes inherit it.
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::fprintf(stderr, "tackly: running through XWayland (QT_QPA_PLATFORM=xcb) so that notes keep their "
                         "screen positions\n");
}

TRequestBatch::TRequestBatch() {
#ifdef TACKLY_HAVE_XCB
    // There is no onX11() test here or in the destructor: in a build with XCB the begin and end
    // calls stay paired whatever platform Qt runs on.
    TX11LayeredSurface::beginBatch();
#endif
}

TRequestBatch::~TRequestBatch() {
#ifdef TACKLY_HAVE_XCB
    TX11LayeredSurface::endBatch();
#endif
}

void ShowingManyWindows(int windows) {
#ifdef TACKLY_HAVE_XCB
    QuietRootWhileMapping(XcbConnection(), windows);
#else
    Q_UNUSED(windows);
#endif
}

TPlaceSnapshot::TPlaceSnapshot() {
#ifdef TACKLY_HAVE_XCB
    TX11LayeredSurface::beginPlaceSnapshot();
#endif
}

TPlaceSnapshot::~TPlaceSnapshot() {
#ifdef TACKLY_HAVE_XCB
    TX11LayeredSurface::endPlaceSnapshot();
#endif
}

std::unique_ptr<TLayeredSurface> createLayeredSurface(QWindow* window) {
#ifdef TACKLY_HAVE_XCB
    // When create() returns null, control falls through to the Qt surface, so the caller gets a
    // surface in either case.
    if (onX11())
        if (auto s = TX11LayeredSurface::create(window))
            return s;
#endif
    return std::make_unique<TQtLayeredSurface>(window);
}

bool CompositingActive() {
#ifdef TACKLY_HAVE_XCB
    if (onX11())
        if (TX11Desktop* desktop = TX11Desktop::instance())
            return desktop->compositing();
#endif
    // Also the answer on X11 when there is no desktop object to ask.
    return true;
}

void OnCompositingChanged(QObject* context, std::function<void(bool)> f) {
#ifdef TACKLY_HAVE_XCB
    // The function is not called with the present state, so a caller reads CompositingActive() for
    // that. Each call adds another connection, which Qt drops when `context` is destroyed.
    if (onX11())
        if (TX11Desktop* desktop = TX11Desktop::instance())
            QObject::connect(desktop, &TX11Desktop::compositingChanged, context, std::move(f));
#else
    Q_UNUSED(context);
    Q_UNUSED(f);
#endif
}

void OnBlockedPress(std::function<void(QWindow*, Qt::MouseButton)> f) {
#ifdef TACKLY_HAVE_XCB
    // There is one slot for the handler: a second call replaces the first, unlike
    // OnCompositingChanged().
    if (onX11())
        if (TX11Desktop* desktop = TX11Desktop::instance())
            desktop->blockedPress = std::move(f);
#else
    Q_UNUSED(f);
#endif
}

bool TrayIsBusItem() {
    // The test Qt makes when the tray icon is created.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.interface()->isServiceRegistered(watcher))
        return false;
    // Made only once the service is known to be registered, because constructing a QDBusInterface
    // may already call the remote object and wait. A property that cannot be read gives an invalid
    // QVariant, which toBool() turns into false.
    QDBusInterface host(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return host.isValid() && host.property("IsStatusNotifierHostRegistered").toBool();
}

bool TrayMessagesShown() {
    if (!TrayIsBusItem())
        return true;
    // Not null here: TrayIsBusItem() has just returned true, which needs a connected bus with an
    // interface.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    if (bus->isServiceRegistered(service))
        return true;
    // A service the bus starts on the first call counts too.
    const QDBusReply<QStringList> startable = bus->call(QStringLiteral("ListActivatableNames"));
    // A failed call leaves the reply invalid and counts as no service.
    return startable.isValid() && startable.value().contains(service);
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
    if (onX11())
        if (const std::optional<QPoint> at = X11FrameTopLeft(window))
            return *at;
#endif
    // Also reached on X11 when the server gives no position. At a factor of 1.5, neighbouring
    // whole logical positions lie 1.5 device pixels apart, so this result can miss the real corner
    // by a pixel.
    return ToDevicePixels(window->frameGeometry().topLeft(), window->screen());
}

int keyWithoutShift(const QKeyEvent& event) {
#ifdef TACKLY_HAVE_XCB
    // Events made up inside the program carry no key code.
    if (event.nativeScanCode() != 0 && onX11())
        if (const int key = X11KeyOfKeycode(event.nativeScanCode()))
            return key;
#endif
    // Taken for events without a key code, for key codes that X11KeyOfKeycode() answers with 0,
    // and off X11.
    return event.key();
}

bool GlobalKeysAvailable() {
    // Through XWayland a grab sees the keys only while an X window has the focus.
#ifdef TACKLY_HAVE_XCB
    return onX11() && !waylandSession() && TX11GlobalKeys::instance();
#else
    return false;
#endif
}

TKeyGrab GrabGlobalKey(int id, QKeyCombination keys) {
#ifdef TACKLY_HAVE_XCB
    // This test includes a non-null instance(), so the next line can use the pointer directly.
    if (GlobalKeysAvailable())
        return TX11GlobalKeys::instance()->grab(id, keys);
#else
    Q_UNUSED(id);
    Q_UNUSED(keys);
#endif
    return TKeyGrab::Unavailable;
}

void ReleaseGlobalKey(int id) {
#ifdef TACKLY_HAVE_XCB
    if (GlobalKeysAvailable())
        TX11GlobalKeys::instance()->release(id);
#else
    Q_UNUSED(id);
#endif
}

TKeyGrab TryGlobalKey(QKeyCombination keys) {
#ifdef TACKLY_HAVE_XCB
    if (GlobalKeysAvailable())
        return TX11GlobalKeys::instance()->tryGrab(keys);
#else
    Q_UNUSED(keys);
#endif
    return TKeyGrab::Unavailable;
}

void OnGlobalKey(std::function<void(int id)> f) {
#ifdef TACKLY_HAVE_XCB
    // A weaker condition than GlobalKeysAvailable(): under XWayland the handler is stored although
    // GrabGlobalKey() refuses every combination. A later call replaces the handler.
    if (onX11())
        if (TX11GlobalKeys* keys = TX11GlobalKeys::instance())
            keys->pressed = std::move(f);
#else
    Q_UNUSED(f);
#endif
}

} // namespace Platform
