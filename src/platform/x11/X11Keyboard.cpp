// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11Keyboard.h"

#include "platform/x11/XcbUtils.h"

#include <algorithm>

namespace Platform {

int X11KeyOfKeycode(quint32 keycode) {
    xcb_connection_t* c = XcbConnection();
    const xcb_setup_t* setup = c ? xcb_get_setup(c) : nullptr;
    if (!setup || keycode < setup->min_keycode || keycode > setup->max_keycode)
        return 0;
    // Asked at every press: the mapping changes with the layout, and a press is rare.
    const TXcbReply<xcb_get_keyboard_mapping_reply_t> r =
        XcbReply(c, xcb_get_keyboard_mapping_reply, xcb_get_keyboard_mapping(c, xcb_keycode_t(keycode), 1),
                 "reading the keyboard mapping");
    if (!r)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
    const int count = std::min<int>(r->keysyms_per_keycode, xcb_get_keyboard_mapping_keysyms_length(r.get()));
    int key = 0;
    for (int level = 0; level < std::min(count, 2) && !key; ++level) {
        const xcb_keysym_t s = syms[level];
        // Printable ASCII keysyms are the characters themselves; Qt names letters upper case.
        if (s >= 0x20 && s <= 0x7e)
            key = (s >= 'a' && s <= 'z') ? int(s - 'a' + 'A') : int(s);
    }
    return key;
}

} // namespace Platform
