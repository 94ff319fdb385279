# SPDX-License-Identifier: GPL-3.0-or-later
"""What the tests' own window managers need of Xlib through ctypes: the library, the events
a window manager is sent and the calls they both make."""

import ctypes
import ctypes.util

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


class XWindowChanges(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("sibling", Window), ("stack_mode", ctypes.c_int)]


x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = Window
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
x.XMoveWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int]
x.XMapWindow.argtypes = [ctypes.c_void_p, Window]
x.XConfigureWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_uint, ctypes.POINTER(XWindowChanges)]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

MAP_REQUEST, CONFIGURE_REQUEST = 20, 23
SUBSTRUCTURE_REDIRECT = 1 << 20
