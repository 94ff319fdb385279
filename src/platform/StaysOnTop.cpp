// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StaysOnTop.h"

#include <QWidget>
#include <QWindow>

namespace Platform {

void SetStaysOnTop(QWidget* window, bool on) {
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    // The widget's own record, without the hide that setWindowFlags brings; the window
    // system learns it from the native window.
    window->overrideWindowFlags(flags);
    if (QWindow* native = window->windowHandle())
        native->setFlags(flags);
}

} // namespace Platform
