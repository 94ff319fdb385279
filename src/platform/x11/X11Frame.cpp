// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11Frame.h"

#include "platform/x11/XcbUtils.h"

#include <QWindow>

#include <cstring>

namespace Platform {

std::optional<QPoint> X11FrameTopLeft(QWindow* window) {
    xcb_connection_t* c = XcbConnection();
    if (!c || !window || !window->handle())
        return std::nullopt;
    const xcb_window_t w = xcb_window_t(window->winId());
    const xcb_window_t root = XcbRootWindow(c);
    const char name[] = "_NET_FRAME_EXTENTS";
    // Both asked before either answer is awaited: one round trip.
    const xcb_intern_atom_cookie_t atomCookie = xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name);
    const xcb_translate_coordinates_cookie_t placeCookie = xcb_translate_coordinates(c, w, root, 0, 0);
    const TXcbReply<xcb_intern_atom_reply_t> atom =
        XcbReply(c, xcb_intern_atom_reply, atomCookie, "interning _NET_FRAME_EXTENTS");
    const TXcbReply<xcb_translate_coordinates_reply_t> place =
        XcbReply(c, xcb_translate_coordinates_reply, placeCookie, "reading a window's place");
    if (!place)
        return std::nullopt;
    QPoint at(place->dst_x, place->dst_y);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        // left, right, top, bottom
        const TXcbReply<xcb_get_property_reply_t> extents = XcbReply(
            c, xcb_get_property_reply, xcb_get_property(c, 0, w, atom->atom, XCB_ATOM_CARDINAL, 0, 4),
            "reading a window's frame extents");
        if (extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) >= 16) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(extents.get()));
            at -= QPoint(int(v[0]), int(v[2]));
        }
    }
    return at;
}

void X11ForbidMinimise(QWindow* window) {
    xcb_connection_t* c = XcbConnection();
    if (!c || !window || !window->handle())
        return;
    enum : uint32_t {
        HintsFunctions = 1,
        HintsDecorations = 2,
        FuncAll = 1,
        FuncResize = 2,
        FuncMove = 4,
        FuncMinimize = 8,
        FuncMaximize = 16,
        FuncClose = 32,
        DecorAll = 1,
        DecorBorder = 2,
        DecorResizeHandle = 4,
        DecorTitle = 8,
        DecorMenu = 16,
        DecorMinimize = 32,
        DecorMaximize = 64,
    };
    const xcb_window_t w = xcb_window_t(window->winId());
    const xcb_atom_t atom = XcbAtom(c, "_MOTIF_WM_HINTS");
    if (atom == XCB_ATOM_NONE)
        return;
    uint32_t hints[5] = {};
    const TXcbReply<xcb_get_property_reply_t> r =
        XcbReply(c, xcb_get_property_reply, xcb_get_property(c, 0, w, atom, atom, 0, 5),
                 "reading a dialog's Motif hints");
    if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 20)
        std::memcpy(hints, xcb_get_property_value(r.get()), sizeof hints);
    // No list, or "all": every function but minimise. Close is always allowed: Qt leaves
    // it out of a title bar without a close button, and window managers that honour the
    // list then refuse their close button and Alt+F4 too.
    if (!(hints[0] & HintsFunctions) || (hints[1] & FuncAll))
        hints[1] = FuncMove | FuncResize | FuncMaximize;
    hints[0] |= HintsFunctions;
    hints[1] = (hints[1] & ~uint32_t(FuncMinimize)) | FuncClose;
    // Some window managers (openbox) take only the decorations to leave a button out.
    if (!(hints[0] & HintsDecorations) || (hints[2] & DecorAll))
        hints[2] = DecorBorder | DecorResizeHandle | DecorTitle | DecorMenu | DecorMaximize;
    hints[0] |= HintsDecorations;
    hints[2] &= ~uint32_t(DecorMinimize);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom, atom, 32, 5, hints);
    xcb_flush(c);
}

} // namespace Platform
