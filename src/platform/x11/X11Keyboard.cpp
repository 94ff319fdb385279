// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11Keyboard.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace Platform {

int X11KeyOfKeycode(quint32 keycode) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    const xcb_setup_t* setup = c ? xcb_get_setup(c) : nullptr;
    if (!setup || keycode < setup->min_keycode || keycode > setup->max_keycode)
        return 0;
    // Asked at every press: the mapping changes with the layout, and a press is rare.
    xcb_get_keyboard_mapping_reply_t* r =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, xcb_keycode_t(keycode), 1), nullptr);
    if (!r)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    const int count = std::min<int>(r->keysyms_per_keycode, xcb_get_keyboard_mapping_keysyms_length(r));
    int key = 0;
    for (int level = 0; level < std::min(count, 2) && !key; ++level) {
        const xcb_keysym_t s = syms[level];
        // Printable ASCII keysyms are the characters themselves; Qt names letters upper case.
        if (s >= 0x20 && s <= 0x7e)
            key = (s >= 'a' && s <= 'z') ? int(s - 'a' + 'A') : int(s);
    }
    std::free(r);
    return key;
}

} // namespace Platform
