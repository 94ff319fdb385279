// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11Frame.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace Platform {

std::optional<QPoint> X11FrameTopLeft(QWindow* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !window || !window->handle())
        return std::nullopt;
    const xcb_window_t w = xcb_window_t(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_NET_FRAME_EXTENTS";
    const xcb_intern_atom_cookie_t atomCookie = xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name);
    const xcb_translate_coordinates_cookie_t placeCookie = xcb_translate_coordinates(c, w, root, 0, 0);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, atomCookie, nullptr);
    xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(c, placeCookie, nullptr);
    std::optional<QPoint> at;
    if (place)
        at = QPoint(place->dst_x, place->dst_y);
    if (at && atom && atom->atom != XCB_ATOM_NONE) {
        // left, right, top, bottom
        xcb_get_property_reply_t* extents = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        if (extents && extents->format == 32 && xcb_get_property_value_length(extents) >= 16) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(extents));
            *at -= QPoint(int(v[0]), int(v[2]));
        }
        std::free(extents);
    }
    std::free(atom);
    std::free(place);
    return at;
}

void X11ForbidMinimise(QWindow* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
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
    const char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!atom)
        return;
    uint32_t hints[5] = {};
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom->atom, atom->atom, 0, 5), nullptr);
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 20)
        std::memcpy(hints, xcb_get_property_value(r), sizeof hints);
    std::free(r);
    // No list, or "all": every function but minimise (close must stay, or the dialog
    // loses its close button where the window manager honours the list).
    if (!(hints[0] & HintsFunctions) || (hints[1] & FuncAll))
        hints[1] = FuncMove | FuncResize | FuncMaximize | FuncClose;
    hints[0] |= HintsFunctions;
    hints[1] &= ~uint32_t(FuncMinimize);
    // Some window managers (openbox) take only the decorations to leave a button out.
    if (!(hints[0] & HintsDecorations) || (hints[2] & DecorAll))
        hints[2] = DecorBorder | DecorResizeHandle | DecorTitle | DecorMenu | DecorMaximize;
    hints[0] |= HintsDecorations;
    hints[2] &= ~uint32_t(DecorMinimize);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom->atom, atom->atom, 32, 5, hints);
    xcb_flush(c);
    std::free(atom);
}

} // namespace Platform
