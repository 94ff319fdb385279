// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keys of the X keyboard as labelled, independent of the modifiers held.

#include <QtGlobal>

namespace Platform {

// The Qt key of the first printable ASCII symbol of an X key code, unshifted level first,
// then the shifted one; 0 when neither is one (or there is no X connection).
int X11KeyOfKeycode(quint32 keycode);

} // namespace Platform
