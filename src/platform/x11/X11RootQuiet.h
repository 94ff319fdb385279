// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

namespace Platform {

// While the window manager takes over many of the program's windows at once, it rewrites
// its client lists on the root window for each of them, and that wakes every client that
// listens to the root's properties, several times a window. Until the next `windows` of the
// program's windows are mapped (or none has been for a while), the program listens to none
// of them. Then the root properties the toolkit follows are read again, and one that changed
// meanwhile is touched, so that the toolkit, like every other listener, reads it anew.
void QuietRootWhileMapping(xcb_connection_t* c, int windows);

} // namespace Platform
