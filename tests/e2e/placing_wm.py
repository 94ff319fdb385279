# SPDX-License-Identifier: GPL-3.0-or-later
"""A window manager of the tests' own, with nothing but the X protocol: it takes every window
over at a place of its choosing (X Y on the command line), as some window managers do with
windows they place by themselves, and keeps it there: a request to move is refused, one to
resize is granted. For each window it takes over it prints the size hints the window carried
at that moment: "map <id> <hint flags> <x> <y> <width> <height>", and for each refused move
"move <id> <x> <y>"."""

import ctypes
import sys

from xlib_wm import (CONFIGURE_REQUEST, MAP_REQUEST, SUBSTRUCTURE_REDIRECT, Window, XEvent,
                     XWindowChanges, x)


class XSizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long)] + [(n, ctypes.c_int) for n in (
        "x", "y", "width", "height", "min_width", "min_height", "max_width", "max_height", "width_inc",
        "height_inc", "min_aspect_x", "min_aspect_y", "max_aspect_x", "max_aspect_y", "base_width",
        "base_height", "win_gravity")]


x.XGetWMNormalHints.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XSizeHints), ctypes.POINTER(ctypes.c_long)]

CW_X, CW_Y = 1, 2


def main():
    at = int(sys.argv[1]), int(sys.argv[2])
    d = x.XOpenDisplay(None)
    if not d:
        sys.exit("no display")
    x.XSelectInput(d, x.XDefaultRootWindow(d), SUBSTRUCTURE_REDIRECT)
    x.XSync(d, 0)
    print("ready", flush=True)
    event = XEvent()
    while True:
        x.XNextEvent(d, ctypes.byref(event))
        if event.type == MAP_REQUEST:
            w = event.map.window
            hints = XSizeHints()
            supplied = ctypes.c_long()
            if not x.XGetWMNormalHints(d, w, ctypes.byref(hints), ctypes.byref(supplied)):
                hints = XSizeHints()
            print("map 0x%x %d %d %d %d %d" % (w, hints.flags, hints.x, hints.y, hints.width, hints.height),
                  flush=True)
            x.XMoveWindow(d, w, *at)
            x.XMapWindow(d, w)
        elif event.type == CONFIGURE_REQUEST:
            c = event.configure
            if c.value_mask & (CW_X | CW_Y):
                print("move 0x%x %d %d" % (c.window, c.x, c.y), flush=True)
            changes = XWindowChanges(c.x, c.y, c.width, c.height, c.border_width, c.above, c.detail)
            x.XConfigureWindow(d, c.window, c.value_mask & ~(CW_X | CW_Y), ctypes.byref(changes))
        x.XSync(d, 0)


if __name__ == "__main__":
    main()
