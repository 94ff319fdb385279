// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/NetWmAtoms.h"

#include "platform/x11/XcbUtils.h"

namespace Platform {

// Keeps one static set of window-manager atoms and looks them up again only when called with
// another connection than the last, so later calls return the same reference at once.
const TNetWmAtoms& NetWmAtoms(xcb_connection_t* c) {
    static xcb_connection_t* owner = nullptr;
    static TNetWmAtoms a;
    if (owner != c) {
        const std::vector<xcb_atom_t> atoms =
            XcbAtoms(c, {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                         "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STAYS_ON_TOP", "_NET_WM_STATE_STICKY",
                         "_NET_WM_DESKTOP", "_NET_CURRENT_DESKTOP", "_COMPTON_SHADOW", "_WIN_LAYER"});
        // Results are matched by position, so these indices must follow the order of the names
        // above.
        a.netWmState = atoms[0];
        a.skipTaskbar = atoms[1];
        a.skipPager = atoms[2];
        a.above = atoms[3];
        a.staysOnTop = atoms[4];
        a.sticky = atoms[5];
        a.wmDesktop = atoms[6];
        a.currentDesktop = atoms[7];
        a.compositorShadow = atoms[8];
        a.winLayer = atoms[9];
        owner = c;
    }
    return a;
}

} // namespace Platform
