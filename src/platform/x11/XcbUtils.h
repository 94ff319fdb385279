// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every xcb caller of the program needs: the application's connection, the root
// window, atoms, and replies that free themselves and log the error of a failed request.

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

namespace Platform {

// The application's X connection; nullptr without an application or on another platform.
xcb_connection_t* XcbConnection();

// The root window of screen `screen` of the connection (the last one when there are fewer).
xcb_window_t XcbRootWindow(xcb_connection_t* c, int screen = 0);

// The atom of `name`, XCB_ATOM_NONE when the server gives none (a failed request is logged;
// with `onlyIfExists` a name the server does not know yet is not created).
xcb_atom_t XcbAtom(xcb_connection_t* c, std::string_view name, bool onlyIfExists = false);

// The atoms of `names` in that order, asked for all at once: one wait for the server.
// An atom the server gives none for is XCB_ATOM_NONE (a failed request is logged).
std::vector<xcb_atom_t> XcbAtoms(xcb_connection_t* c, std::initializer_list<std::string_view> names);

// Asks the window manager to act on window `w`: a client message of `type` with `data`,
// sent to the root window as the window manager's conventions want.
void XcbSendToWindowManager(xcb_connection_t* c, xcb_window_t w, xcb_atom_t type,
                            std::array<uint32_t, 5> data);

struct TXcbFree {
    void operator()(void* p) const { std::free(p); }
};
// An xcb reply, freed with the pointer.
template <typename T> using TXcbReply = std::unique_ptr<T, TXcbFree>;

// Logs a failed request (the error's code and the request's major and minor opcode) under
// `what`, and frees the error.
void LogXcbError(xcb_generic_error_t* error, const char* what);

// The reply to `cookie` (xcb's <request>_reply function as `reply`), nullptr when the
// request failed or the connection broke; either is logged under `what`. The error is
// taken from the event queue, where Qt would otherwise report it without a word of context.
template <typename R, typename Cookie>
TXcbReply<R> XcbReply(xcb_connection_t* c, R* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                      Cookie cookie, const char* what) {
    xcb_generic_error_t* error = nullptr;
    TXcbReply<R> r(reply(c, cookie, &error));
    if (error)
        LogXcbError(error, what);
    else if (!r)
        LogXcbError(nullptr, what);
    return r;
}

} // namespace Platform
