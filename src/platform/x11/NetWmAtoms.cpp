// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/NetWmAtoms.h"

#include "platform/x11/XcbUtils.h"

namespace Platform {

const TNetWmAtoms& NetWmAtoms(xcb_connection_t* c) {
    static xcb_connection_t* owner = nullptr;
    static TNetWmAtoms a;
    if (owner != c) {
        a.netWmState = XcbAtom(c, "_NET_WM_STATE");
        a.skipTaskbar = XcbAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
        a.skipPager = XcbAtom(c, "_NET_WM_STATE_SKIP_PAGER");
        a.above = XcbAtom(c, "_NET_WM_STATE_ABOVE");
        a.staysOnTop = XcbAtom(c, "_NET_WM_STATE_STAYS_ON_TOP");
        a.sticky = XcbAtom(c, "_NET_WM_STATE_STICKY");
        a.wmDesktop = XcbAtom(c, "_NET_WM_DESKTOP");
        a.currentDesktop = XcbAtom(c, "_NET_CURRENT_DESKTOP");
        a.compositorShadow = XcbAtom(c, "_COMPTON_SHADOW");
        a.winLayer = XcbAtom(c, "_WIN_LAYER");
        owner = c;
    }
    return a;
}

} // namespace Platform
