// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window-manager atoms a note window sets and sends: states and workspaces.

#include <xcb/xcb.h>

namespace Platform {

struct TNetWmAtoms {
    xcb_atom_t netWmState = 0;
    xcb_atom_t skipTaskbar = 0;
    xcb_atom_t skipPager = 0;
    xcb_atom_t above = 0;
    xcb_atom_t staysOnTop = 0;
    xcb_atom_t sticky = 0;
    xcb_atom_t wmDesktop = 0;
    xcb_atom_t currentDesktop = 0;
    // The older layer hint (icewm): a window mapped above keeps that layer as its own wish
    // until told another.
    xcb_atom_t winLayer = 0;
    // 0 on a window: the compositing manager draws no shadow of its own for it.
    xcb_atom_t compositorShadow = 0;
};

// Interned once per connection; an atom the server refused is 0.
const TNetWmAtoms& NetWmAtoms(xcb_connection_t* c);

} // namespace Platform
