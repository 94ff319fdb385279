# SPDX-License-Identifier: GPL-3.0-or-later
"""A window manager of the tests' own, with nothing but the X protocol: it puts every window
into a frame of its own with a title bar BAR pixels high above it, and only a while later
(DELAY seconds after the map, as some window managers do once they have read the window's
Motif hints, here later than a program could be expected to keep looking) takes the bar away
from a window that asks for no decorations: the frame shrinks to the window's size and the
window moves to the frame's corner, with no word to the window.
With "keep" as its argument every bar stays. It prints "ready", then "framed <id>" for each
window it frames and "bare <id>" for each bar it takes away."""

import ctypes
import select
import sys
import time

from xlib_wm import (CONFIGURE_REQUEST, MAP_REQUEST, SUBSTRUCTURE_REDIRECT, Window, XEvent,
                     XWindowChanges, x)

BAR = 20
DELAY = 2.5

x.XConnectionNumber.argtypes = [ctypes.c_void_p]
x.XPending.argtypes = [ctypes.c_void_p]
x.XGetGeometry.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window)] + [ctypes.POINTER(ctypes.c_int)] * 2 + \
    [ctypes.POINTER(ctypes.c_uint)] * 4
x.XCreateSimpleWindow.restype = Window
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x.XReparentWindow.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int]
x.XResizeWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_uint, ctypes.c_uint]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                 ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_long))]
x.XFree.argtypes = [ctypes.c_void_p]

CW_X, CW_Y, CW_WIDTH, CW_HEIGHT = 1, 2, 4, 8
MWM_HINTS_DECORATIONS = 2


def geometry(d, w):
    root, gx, gy = Window(), ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    x.XGetGeometry(d, w, ctypes.byref(root), ctypes.byref(gx), ctypes.byref(gy), ctypes.byref(width),
                   ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth))
    return gx.value, gy.value, width.value, height.value


def wants_no_decorations(d, w):
    atom = x.XInternAtom(d, b"_MOTIF_WM_HINTS", 0)
    kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_long)()
    if x.XGetWindowProperty(d, w, atom, 0, 5, 0, 0, ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count),
                            ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
        return False
    try:
        return count.value >= 3 and bool(data[0] & MWM_HINTS_DECORATIONS) and data[2] == 0
    finally:
        x.XFree(data)


def main():
    keep = sys.argv[1:] == ["keep"]
    d = x.XOpenDisplay(None)
    if not d:
        sys.exit("no display")
    root = x.XDefaultRootWindow(d)
    x.XSelectInput(d, root, SUBSTRUCTURE_REDIRECT)
    x.XSync(d, 0)
    print("ready", flush=True)
    frames, bars, due = {}, {}, {}
    event = XEvent()
    while True:
        wait = min(due.values(), default=None)
        if not x.XPending(d):
            timeout = None if wait is None else max(0.0, wait - time.monotonic())
            select.select([x.XConnectionNumber(d)], [], [], timeout)
        while x.XPending(d):
            x.XNextEvent(d, ctypes.byref(event))
            if event.type == MAP_REQUEST and event.map.window not in frames:
                w = event.map.window
                gx, gy, width, height = geometry(d, w)
                frame = x.XCreateSimpleWindow(d, root, gx, gy, width, height + BAR, 0, 0, 0x404040)
                x.XSelectInput(d, frame, SUBSTRUCTURE_REDIRECT)
                x.XReparentWindow(d, w, frame, 0, BAR)
                x.XMapWindow(d, w)
                x.XMapWindow(d, frame)
                frames[w], bars[w] = frame, BAR
                if not keep:
                    due[w] = time.monotonic() + DELAY
                print("framed 0x%x" % w, flush=True)
            elif event.type == MAP_REQUEST:
                x.XMapWindow(d, event.map.window)
                x.XMapWindow(d, frames[event.map.window])
            elif event.type == CONFIGURE_REQUEST:
                c = event.configure
                changes = XWindowChanges(c.x, c.y, c.width, c.height, c.border_width, c.above, c.detail)
                frame = frames.get(c.window)
                if frame is None:
                    x.XConfigureWindow(d, c.window, c.value_mask, ctypes.byref(changes))
                    continue
                if c.value_mask & (CW_X | CW_Y):
                    fx, fy, _, _ = geometry(d, frame)
                    x.XMoveWindow(d, frame, c.x if c.value_mask & CW_X else fx, c.y if c.value_mask & CW_Y else fy)
                if c.value_mask & (CW_WIDTH | CW_HEIGHT):
                    _, _, width, height = geometry(d, c.window)
                    width = c.width if c.value_mask & CW_WIDTH else width
                    height = c.height if c.value_mask & CW_HEIGHT else height
                    x.XResizeWindow(d, c.window, width, height)
                    x.XResizeWindow(d, frame, width, height + bars[c.window])
        now = time.monotonic()
        for w in [w for w, at in due.items() if at <= now]:
            del due[w]
            if wants_no_decorations(d, w):
                _, _, width, height = geometry(d, w)
                x.XResizeWindow(d, frames[w], width, height)
                x.XMoveWindow(d, w, 0, 0)
                bars[w] = 0
                print("bare 0x%x" % w, flush=True)
        x.XSync(d, 0)


if __name__ == "__main__":
    main()
