// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's own share of a start-up: maps a window as each note's is made (32-bit
// visual, undecorated, the note's size, place, window opacity and window-manager states) with
// nothing drawn in them, as fast as the server takes them, then waits. What the window
// manager, the compositor and the X server spend on these is the least any program pays for
// such windows. Plain xcb on purpose, with its own atom lookup: no toolkit start-up is part
// of the figure.
//
//   startup_bare_windows WINDOW...   (WINDOW: x,y,width,height,opacity)

#include "BenchWindows.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace {

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr),
        &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s x,y,width,height,opacity...\n", argv[0]);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "%s: no X display\n", argv[0]);
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_visualid_t visual = 0;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual;
         xcb_depth_next(&d))
        if (d.data->depth == 32 && xcb_depth_visuals_length(d.data) > 0)
            visual = xcb_depth_visuals(d.data)->visual_id;
    if (!visual) {
        std::fprintf(stderr, "%s: the screen has no 32-bit visual\n", argv[0]);
        return 1;
    }
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    const xcb_atom_t opacityAtom = atom(c, "_NET_WM_WINDOW_OPACITY");
    const xcb_atom_t motifHints = atom(c, "_MOTIF_WM_HINTS");
    const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE");
    const xcb_atom_t netWmDesktop = atom(c, "_NET_WM_DESKTOP");
    // A note's: above the other windows, on every workspace, in no task bar or pager.
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER"),
                                 atom(c, "_NET_WM_STATE_ABOVE"), atom(c, "_NET_WM_STATE_STICKY")};
    const uint32_t allDesktops = 0xFFFFFFFFu;
    for (int i = 1; i < argc; ++i) {
        const std::optional<TBenchWindow> given = ParseBenchWindow(argv[i]);
        if (!given) {
            std::fprintf(stderr, "%s: not a window: %s\n", argv[0], argv[i]);
            return 2;
        }
        const auto [x, y, width, height, opacity] = *given;
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {
            0, 0, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE,
            colormap};
        xcb_create_window(c, 32, w, screen->root, int16_t(x), int16_t(y), uint16_t(width), uint16_t(height),
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                          values);
        // flags: decorations given; decorations: none
        const uint32_t undecorated[] = {2, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, motifHints, motifHints, 32, 5, undecorated);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmState, XCB_ATOM_ATOM, 32, 4, states);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmDesktop, XCB_ATOM_CARDINAL, 32, 1,
                            &allDesktops);
        // Without a place of its own in the hints a window manager places the window itself,
        // spread out where a note stands where the user put it.
        enum : uint32_t { UserPosition = 1, UserSize = 2 };
        uint32_t hints[18] = {UserPosition | UserSize, uint32_t(x), uint32_t(y), uint32_t(width),
                              uint32_t(height)};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        if (opacity != 0xFFFFFFFFu)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, opacityAtom, XCB_ATOM_CARDINAL, 32, 1, &opacity);
        xcb_map_window(c, w);
    }
    xcb_flush(c);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c))
        std::free(e);
    xcb_disconnect(c);
    return 0;
}
