// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few window-system calls of a note window: a frameless top-level window without a
// taskbar entry that shows a premultiplied picture with a constant alpha, takes mouse
// input only where the picture is not transparent, and can let every click through or
// stay above other windows. x11/ talks to the X server directly; qt/ is the plain-Qt
// fallback (offscreen and other platforms).

#include <QImage>
#include <QKeyCombination>
#include <QString>
#include <QWindow>

#include <functional>
#include <memory>

class QKeyEvent;

namespace Platform {

// Notes sit at absolute screen positions, which Wayland clients cannot choose: on a Wayland
// session asks Qt for its X11 platform (XWayland) unless the user picked a platform (the
// environment or -platform), and says so on stderr. Call before the application exists.
void PreferX11(int argc, char** argv);

class TLayeredSurface {
public:
    virtual ~TLayeredSurface() = default;

    // Shows `canvas` (ARGB32 premultiplied) with every pixel's alpha multiplied by
    // alpha / 255, one canvas pixel to one device pixel at any scale factor, sizes the
    // window to the canvas in device pixels keeping its top-left corner, and makes the
    // pixels with alpha 0 transparent for the mouse. `covered`, when given, holds every
    // pixel that is not transparent. The caller may free the canvas.
    virtual void update(const QImage& canvas, quint8 alpha, const QRect& covered = QRect()) = 0;
    // Changes only the constant alpha of the picture last handed over; false when the
    // picture must be handed over again for that.
    virtual bool setAlpha(quint8 alpha) {
        (void)alpha;
        return false;
    }

    // Puts the window's top-left corner at `device`, in device pixels of the screen, shown
    // or not; a hidden window appears there on its next show.
    virtual void setPosition(const QPoint& device) = 0;
    // Where the window system has the top-left corner, in device pixels; while hidden,
    // where it was or was last put.
    virtual QPoint position() const = 0;
    // The window's size in device pixels: the last canvas's.
    virtual QSize size() const = 0;

    // No mouse input at all while on; off brings back the input region of the picture.
    virtual void setClickThrough(bool on) = 0;
    virtual bool clickThrough() const = 0;

    // Keeps the window above normal windows, switched on the live window without hiding,
    // moving or activating it.
    virtual void setStaysOnTop(bool on) = 0;
    virtual bool staysOnTop() const = 0;

    // Shows the window on every workspace of the desktop rather than on the one it was
    // shown on, switched on the live window too.
    virtual void setOnAllWorkspaces(bool on) = 0;
    virtual bool onAllWorkspaces() const = 0;

    // Set by the window's owner: the picture is to be handed over again (the desktop's way
    // of showing it changed). Runs later, never inside update().
    std::function<void()> redrawRequest;

    // The picture last handed over, for tests; null when the implementation keeps none.
    virtual QImage shownPicture() const { return QImage(); }
};

// While one exists, the note surfaces hold back what they send to the window system; the
// last one to end sends it all at once. For showing many windows in a row.
class TRequestBatch {
public:
    TRequestBatch();
    ~TRequestBatch();
    TRequestBatch(const TRequestBatch&) = delete;
    TRequestBatch& operator=(const TRequestBatch&) = delete;
};

// The next `windows` windows of the program are about to be shown together: the desktop's
// bookkeeping of each (its window lists on the root window) wakes the program as little as it
// can until they are up. Nothing the program follows of the desktop is missed.
void ShowingManyWindows(int windows);

// While one exists, the note surfaces tell their places from one read of every shown
// surface's place, taken when it began: one wait for the window system instead of one per
// note, for a save of many notes. Nothing may move a note meanwhile.
class TPlaceSnapshot {
public:
    TPlaceSnapshot();
    ~TPlaceSnapshot();
    TPlaceSnapshot(const TPlaceSnapshot&) = delete;
    TPlaceSnapshot& operator=(const TPlaceSnapshot&) = delete;
};

// Whether the desktop blends per-pixel alpha: on X11 whether a compositing manager runs,
// followed live; elsewhere always. Without one a note shows its outline with hard edges.
bool CompositingActive();
// `f` runs with the new state whenever a compositing manager comes or goes, while
// `context` lives.
void OnCompositingChanged(QObject* context, std::function<void(bool)> f);
// `f` runs after each mouse press on one of the program's windows that an open modal window
// keeps from it (Qt drops those presses).
void OnBlockedPress(std::function<void(QWindow*, Qt::MouseButton)> f);

// Whether a tray icon made now is an item of a panel's tray on the session bus (a
// StatusNotifierItem, as Qt makes it when a host is registered) rather than an embedded
// window: such a tray reports a click or a double click as one activation.
bool TrayIsBusItem();
// Whether a message of the tray icon reaches the user: such an item hands it to the
// desktop's notification service, and without one it is lost.
bool TrayMessagesShown();

// Hands `text` to the desktop's notification service through its command-line client
// (notify-send), which shows it after the program has ended; waits for nothing. False when
// there is no such client.
bool NotifyDetached(const QString& title, const QString& text);

// A dialog without a minimise button or function that the window manager can always close
// (title-bar button, its keys); call before each show.
void ForbidMinimise(QWindow* window);

// Prepares `window` (flags, alpha format) and returns the surface that draws it; the
// implementation is chosen by the running Qt platform. Call before the window is created.
std::unique_ptr<TLayeredSurface> createLayeredSurface(QWindow* window);

// The top-left corner of a top-level window's frame in device pixels: dialogs are laid
// out in logical pixels, notes placed next to them in device pixels.
QPoint FrameTopLeftInDevicePixels(QWindow* window);

// The key of a key press as the key is labelled rather than as the modifiers made it read:
// its first character among its unshifted and shifted symbols (Shift+0 is still the 0 key,
// whatever the layout puts on its shifted level); keys without a character as Qt reports
// them.
int keyWithoutShift(const QKeyEvent& event);

// Key combinations that reach the program whichever window has the keyboard: on X11 key
// grabs on the root window, whatever the lock keys (Num Lock, Caps Lock) are.
enum class TKeyGrab {
    Grabbed,
    Taken,       // another program holds the combination
    Unavailable, // no global keys here (a Wayland session, no X connection)
    NoSuchKey,   // the keyboard has no key for it
};
// Whether global keys can work in this session at all.
bool GlobalKeysAvailable();
// Grabs `keys` for `id`, replacing what `id` held before; an empty combination only
// releases. The holder of each combination is asked at once.
TKeyGrab GrabGlobalKey(int id, QKeyCombination keys);
void ReleaseGlobalKey(int id);
// Whether `keys` could be grabbed now (nothing is kept).
TKeyGrab TryGlobalKey(QKeyCombination keys);

// What decides how a note's picture comes out besides the note and its skin: the builds of
// the program and of the libraries that draw, the font configuration with the folders of its
// fonts as they are now, and the desktop's font settings, as a digest. Taken once per
// process.
QByteArray DrawingIdentity();
// `f` runs with the id of a grabbed combination each time it is pressed (not while held).
void OnGlobalKey(std::function<void(int id)> f);

} // namespace Platform
