// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/XcbUtils.h"

#include "platform/PlatformLog.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <string>

namespace Platform {

// Gathers the small xcb chores of the X11 code: it gets the application's connection from Qt,
// finds a screen's root window, turns names into atoms and posts client messages to the root. The
// functions keep no state between calls. Replies are owned by TXcbReply, and a failed atom request
// goes to LogXcbError, which also frees the error, and comes back as XCB_ATOM_NONE.
xcb_connection_t* XcbConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t XcbRootWindow(xcb_connection_t* c, int screen) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // `rem` counts the current screen too, so stopping at 1 keeps the iterator on the last one:
    // with two screens, `screen` 5 advances once.
    for (int i = 0; i < screen && it.rem > 1; ++i)
        xcb_screen_next(&it);
    return it.data->root;
}

xcb_atom_t XcbAtom(xcb_connection_t* c, std::string_view name, bool onlyIfExists) {
    xcb_generic_error_t* error = nullptr;
    const TXcbReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists ? 1 : 0, uint16_t(name.size()), name.data()), &error));
    if (!r) {
        const std::string what = "interning " + std::string(name);
        LogXcbError(error, what.c_str());
    }
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<xcb_atom_t> XcbAtoms(xcb_connection_t* c, std::initializer_list<std::string_view> names) {
    std::vector<xcb_intern_atom_cookie_t> asked;
    asked.reserve(names.size());
    for (std::string_view name : names)
        asked.push_back(xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()));
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const xcb_intern_atom_cookie_t& cookie : asked) {
        const TXcbReply<xcb_intern_atom_reply_t> r =
            XcbReply(c, xcb_intern_atom_reply, cookie, "interning an atom");
        // A failed atom still takes its slot, so that the result's indexes match those of `names`.
        atoms.push_back(r ? r->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    return atoms;
}

void XcbSendToWindowManager(xcb_connection_t* c, xcb_window_t w, xcb_atom_t type,
                            std::array<uint32_t, 5> data) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = type;
    std::copy(data.begin(), data.end(), e.data.data32);
    // This only queues the event: it leaves with the next flush of the connection, which is not
    // done here.
    xcb_send_event(c, 0, XcbRootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
}

void LogXcbError(xcb_generic_error_t* error, const char* what) {
    if (!error) {
        qCWarning(lcX11, "%s: no reply from the X server (connection lost)", what);
        return;
    }
    qCWarning(lcX11, "%s: X error %d (request %d.%d, resource 0x%x)", what, int(error->error_code),
              int(error->major_code), int(error->minor_code), unsigned(error->resource_id));
    std::free(error);
}

} // namespace Platform
