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

} // namespace Platform
