#pragma once
// Where the window manager has put a top-level window's frame, in device pixels.

#include <QPoint>

#include <optional>

class QWindow;

namespace Platform {

// The frame's top-left corner (the window's when it has no frame); nothing without an X
// connection or a native window.
std::optional<QPoint> X11FrameTopLeft(QWindow* window);

// Takes minimising out of the functions the window manager offers for the window (Motif
// hints, as Qt writes them), before the window is mapped.
void X11ForbidMinimise(QWindow* window);

} // namespace Platform
