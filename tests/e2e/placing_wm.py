# SPDX-License-Identifier: GPL-3.0-or-later
"""A window manager of the tests' own, with nothing but the X protocol: it takes every window
over at a place of its choosing (X Y on the command line), as some window managers do with
windows they place by themselves, and keeps it there: a request to move is refused, one to
resize is granted. For each window it takes over it prints the size hints the window carried
at that moment: "map <id> <hint flags> <x> <y> <width> <height>", and for each refused move
"move <id> <x> <y>"."""

import ctypes
import ctypes.util
import sys

x = ctypes.CDLL(ctypes.util.find_library("X11"))
Window = ctypes.c_ulong


class XMapRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", Window), ("window", Window)]


class XConfigureRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", Window), ("window", Window),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("above", Window), ("detail", ctypes.c_int),
                ("value_mask", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("map", XMapRequestEvent), ("configure", XConfigureRequestEvent),
                ("pad", ctypes.c_long * 24)]


class XSizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long)] + [(n, ctypes.c_int) for n in (
        "x", "y", "width", "height", "min_width", "min_height", "max_width", "max_height", "width_inc",
        "height_inc", "min_aspect_x", "min_aspect_y", "max_aspect_x", "max_aspect_y", "base_width",
        "base_height", "win_gravity")]


class XWindowChanges(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("sibling", Window), ("stack_mode", ctypes.c_int)]


x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = Window
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
x.XGetWMNormalHints.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XSizeHints), ctypes.POINTER(ctypes.c_long)]
x.XMoveWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int]
x.XMapWindow.argtypes = [ctypes.c_void_p, Window]
x.XConfigureWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_uint, ctypes.POINTER(XWindowChanges)]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

MAP_REQUEST, CONFIGURE_REQUEST = 20, 23
SUBSTRUCTURE_REDIRECT = 1 << 20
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
