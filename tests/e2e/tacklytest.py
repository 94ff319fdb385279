# SPDX-License-Identifier: GPL-3.0-or-later
"""Helpers for end-to-end tests of the real tackly program under the virtual desktop.

A test creates a Session (a fresh virtual desktop and a private HOME), starts the
program with Session.start(), and drives and reads it with xdotool, xprop, xwininfo
and ImageMagick's import.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("TACKLY_BUILD_DIR", os.path.join(ROOT, "build"))
PROGRAM = os.environ.get("TACKLY_PROGRAM", os.path.join(BUILD, "bin", "tackly"))
GREY = (128, 128, 128)  # the virtual desktop's background


NOTE_ATTRIBUTES = (
    ("Note", (("skin", "Classic Yellow"), ("scale", 46191), ("angle", 0), ("transp", 255), ("hovertransp", 255),
              ("x", 40), ("y", 50))),
    ("font", (("face", "Tahoma"), ("size", 49), ("color", 0), ("style", 0))),
    ("attributes", (("grouped", False), ("visible", True), ("stayontop", True), ("locked", False),
                    ("clickthrough", False), ("createtime", "39625.5"))),
)


def note_xml(text="Note", **attributes):
    """A Note element on one line, as the settings document keeps it: a visible, opaque
    "Classic Yellow" note at 40, 50, scale 46191, in Tahoma 49. Keyword arguments set
    attributes by name, whichever element holds them (True and False become TRUE and FALSE);
    allworkspaces, absent unless given, goes after createtime. Text and values go in as given."""
    def value(v):
        return ("TRUE" if v else "FALSE") if isinstance(v, bool) else str(v)
    known = {name for _, pairs in NOTE_ATTRIBUTES for name, _ in pairs} | {"allworkspaces"}
    unknown = set(attributes) - known
    if unknown:
        raise TypeError("a note has no attribute %s" % ", ".join(sorted(unknown)))
    parts = []
    for element, pairs in NOTE_ATTRIBUTES:
        if element == "attributes" and "allworkspaces" in attributes:
            pairs += (("allworkspaces", None),)
        parts.append("<%s %s" % (element, " ".join('%s="%s"' % (name, value(attributes.get(name, default)))
                                                   for name, default in pairs)))
    return "%s>%s/>%s/><text>%s</text></Note>" % (parts[0], parts[1], parts[2], text)


def settings_xml(*notes):
    """A settings document with automatic updates off and the given Note elements."""
    return '<TacklyProperties><Settings autoUpdate="FALSE"/><Notes>%s</Notes></TacklyProperties>' % "".join(notes)


def without_browser(env, home):
    """A copy of `env` in which no web browser can be found: PATH names an empty folder under
    `home` and neither BROWSER nor DEFAULT_BROWSER is set."""
    empty = os.path.join(home, "no-programs")
    os.makedirs(empty, exist_ok=True)
    env = dict(env, PATH=empty)
    env.pop("BROWSER", None)
    env.pop("DEFAULT_BROWSER", None)
    return env


def run(*cmd, check=True, env=None, timeout=30):
    return subprocess.run(list(cmd), check=check, capture_output=True, text=True, env=env, timeout=timeout)


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    start = time.monotonic()
    deadline = start + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            if os.environ.get("TACKLY_E2E_TIMING") and time.monotonic() - start > 1:
                print("  waited %.1f s for %s" % (time.monotonic() - start, what), file=sys.stderr)
            return last
        time.sleep(interval)
    raise AssertionError("timed out waiting for %s" % what)


class Desktop:
    """One virtual desktop (Xvfb + openbox + xcompmgr + trayer unless told otherwise)."""

    def __init__(self, size="1280x800", tray=True, shm=True, compositor=True, wm="openbox"):
        """compositor: True for xcompmgr, False for none, or the program's name."""
        args = ["start", "--size", size] + ([] if tray else ["--no-tray"]) + ([] if shm else ["--no-shm"])
        if compositor is True:
            compositor = "xcompmgr"
        args += ["--compositor", compositor or "none", "--wm", wm]
        out = run(os.path.join(ROOT, "scripts", "virtual-desktop"), *args).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        self.display = values["DISPLAY"]
        self.pid = int(values["VD_PID"])
        self.server_pid = int(values["XVFB_PID"])

    def stop(self):
        run(os.path.join(ROOT, "scripts", "virtual-desktop"), "stop", str(self.pid), check=False)


class Window:
    def __init__(self, session, wid):
        self.s = session
        self.id = int(wid)

    def __repr__(self):
        return "Window(0x%x %r)" % (self.id, self.name())

    def geometry(self):
        """(x, y, width, height) of the window on the screen."""
        out = self.s.x("xwininfo", "-id", str(self.id)).stdout
        g = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", out)}
        return g["Absolute upper-left X"], g["Absolute upper-left Y"], g["Width"], g["Height"]

    def mapped(self):
        out = self.s.x("xwininfo", "-id", str(self.id), check=False).stdout
        return "IsViewable" in out

    def name(self):
        return self.s.x("xdotool", "getwindowname", str(self.id), check=False).stdout.strip()

    def prop(self, name):
        return self.s.x("xprop", "-id", str(self.id), name, check=False).stdout.strip()

    def net_wm_state(self):
        return set(re.findall(r"_NET_WM_STATE_\w+", self.prop("_NET_WM_STATE")))

    def activate(self):
        self.s.x("xdotool", "windowactivate", "--sync", str(self.id), check=False)

    def key(self, *keys):
        self.s.x("xdotool", "key", "--window", str(self.id), "--clearmodifiers", *keys)

    def focus_key(self, *keys, delay=0.05):
        """Types keys into the window after giving it the focus (what a user does)."""
        self.activate()
        for k in keys:
            self.s.x("xdotool", "key", k)
            time.sleep(delay)


def holds_flock(pid):
    """Whether the process holds a lock taken with flock (the instance lock)."""
    with open("/proc/locks") as f:
        return any(line.split()[1:2] == ["FLOCK"] and line.split()[4:5] == [str(pid)] for line in f)


class Session(unittest.TestCase):
    """Base class: a fresh desktop and HOME for each test."""

    desktop_size = "1280x800"
    desktop_tray = True  # False: the test starts a tray of its own (start_tray)
    desktop_shm = True  # False: the X server shares no memory with its clients
    desktop_compositor = True  # False: no compositing manager until start_compositor; or "picom"
    desktop_wm = "openbox"  # or "fluxbox", "icewm"

    def setUp(self):
        self.desktop = Desktop(self.desktop_size, self.desktop_tray, self.desktop_shm, self.desktop_compositor,
                               self.desktop_wm)
        self.addCleanup(self.desktop.stop)
        self.home = tempfile.mkdtemp(prefix="tackly-e2e-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = dict(os.environ)
        for k in list(self.env):
            if k.startswith(("XDG_", "WAYLAND_", "QT_")) or k in ("DBUS_SESSION_BUS_ADDRESS",):
                del self.env[k]
        runtime = os.path.join(self.home, "run")
        os.makedirs(runtime, mode=0o700)
        self.env.update({
            "DISPLAY": self.desktop.display,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            # The program logs every message box it shows; tests read the texts there.
            "QT_LOGGING_RULES": "tackly.dialogs.info=true",
        })
        self.procs = []
        self.addCleanup(self._stop_all)

    def fresh_desktop(self):
        """Replaces the desktop with a new one of the same kind, for a program that must not
        meet what the ones before it left in the window manager and the compositor."""
        old = self.desktop
        self.desktop = Desktop(self.desktop_size, self.desktop_tray, self.desktop_shm, self.desktop_compositor,
                               self.desktop_wm)
        self.addCleanup(self.desktop.stop)
        old.stop()
        self.env["DISPLAY"] = self.desktop.display

    # -- folders of the program
    @property
    def user_data(self):
        return os.path.join(self.home, ".config", "Tackly")

    @property
    def common_data(self):
        return os.path.join(self.home, ".local", "share", "Tackly")

    @property
    def settings_file(self):
        return os.path.join(self.user_data, "Tackly.TKSettings")

    def settings(self):
        """The settings file's bytes; None while there is none."""
        try:
            with open(self.settings_file, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def backups(self):
        """The backup archive's entries by name; empty while there is none."""
        try:
            with zipfile.ZipFile(self.settings_file + ".zip") as z:
                return {n: z.read(n) for n in z.namelist()}
        except FileNotFoundError:
            return {}

    # -- X helpers
    def x(self, *cmd, check=True):
        return run(*cmd, check=check, env=self.env)

    # -- the program
    def start(self, *args, program=PROGRAM, cwd=None, env=None):
        """Starts the program in the session's environment, or in `env` when given."""
        log = tempfile.NamedTemporaryFile(prefix="tackly-log-", suffix=".txt", dir=self.home, delete=False)
        p = subprocess.Popen([program, *args], env=env or self.env, cwd=cwd or self.home,
                             stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        p.log_path = log.name
        self.procs.append(p)
        return p

    def program_copy(self, name):
        """The program copied to <home>/<name>/bin, away from the files bundled with it."""
        folder = os.path.join(self.home, name, "bin")
        os.makedirs(folder)
        program = os.path.join(folder, "tackly")
        shutil.copy2(PROGRAM, program)
        return program

    def output(self, proc):
        with open(proc.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_exit(self, proc, timeout=15):
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("tackly did not end; output:\n" + self.output(proc))

    def _stop_all(self):
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if sys.exc_info()[0] is None:
            return

    def windows(self, proc=None, name=None, visible=True):
        cmd = ["xdotool", "search"]
        if visible:
            cmd.append("--onlyvisible")
        if proc is not None:
            cmd += ["--pid", str(proc.pid)]
        if name is not None:
            cmd += ["--name", name]
        elif proc is None:
            cmd += ["--name", ".*"]
        out = self.x(*cmd, check=False).stdout.split()
        return [Window(self, w) for w in out]

    def wait_windows(self, proc, count=1, name=None, timeout=10):
        return wait_until(lambda: (lambda ws: ws if len(ws) >= count else None)(self.windows(proc, name)),
                          timeout, what="%d window(s) of the program" % count)

    def message_boxes(self, proc):
        """Lines the program logged for the message boxes it showed."""
        text = self.output(proc)
        return re.findall(r"message box: (.*)", text)

    def wait_message(self, proc, contains, timeout=10):
        try:
            return wait_until(lambda: [m for m in self.message_boxes(proc) if contains in m],
                              timeout, what="a message box with %r" % contains)
        except AssertionError as e:
            raise AssertionError("%s; windows: %s; output:\n%s" % (
                e, [(w.name(), w.geometry()) for w in self.windows(proc)], self.output(proc))) from None

    def answer_box(self, proc, key="Return", title="Tackly"):
        """Presses a key in the program's message box (the box must have the focus, as for a user)."""
        def boxes():
            # Not a note (no taskbar entry) and not the tray icon.
            return [w for w in self.windows(proc) if w.name() == title and w.geometry()[2] > 64
                    and "_NET_WM_STATE_SKIP_TASKBAR" not in w.net_wm_state()]
        box = wait_until(boxes, what="a message box")[0]
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            self.x("xdotool", "windowactivate", "--sync", str(box.id), check=False)
            self.x("xdotool", "windowfocus", "--sync", str(box.id), check=False)
            self.x("xdotool", "key", key, check=False)
            time.sleep(0.2)
            if proc.poll() is not None or box.id not in [w.id for w in boxes()]:
                return box
        raise AssertionError("the message box did not take the key " + key)

    # -- the tray
    def start_tray(self):
        """A system tray of the test's own (for desktops made without one)."""
        tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                 "--height", "24", "--SetDockType", "true", "--SetPartialStrut", "false",
                                 "--transparent", "false", "--tint", "0x404040"], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (tray.kill(), tray.wait()))
        return tray

    def start_compositor(self):
        """xcompmgr on a desktop made without one; returns once it owns the screen's selection."""
        cm = subprocess.Popen(["xcompmgr", "-n"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (cm.kill(), cm.wait()))
        wait_until(self.compositing, what="the compositing manager")
        return cm

    def compositing(self):
        """True when a compositing manager owns _NET_WM_CM_S0."""
        out = self.x("python3", "-c", _CM_OWNER, check=False).stdout.strip()
        return out not in ("", "0")

    TRAY_ITEMS = ["options", "list", "versions", "add", "hideall", "skins", "updates", "about", "close"]

    def tray_point(self):
        """The centre of the system tray (holding the program's one icon)."""
        tray = wait_until(lambda: self.x("xdotool", "search", "--onlyvisible", "--class", "trayer",
                                         check=False).stdout.split(), what="the tray")
        x, y, w, h = Window(self, tray[0]).geometry()
        return x + w // 2, y + h // 2

    def tray_icon_shown(self):
        """True when the tray holds an icon (trayer grows from nothing to the icon's width)."""
        tray = self.x("xdotool", "search", "--onlyvisible", "--class", "trayer", check=False).stdout.split()
        return bool(tray) and Window(self, tray[0]).geometry()[2] >= 16

    def open_tray_menu(self, proc, timeout=5):
        """Right-clicks the tray icon; returns the menu window, or None when no menu opened."""
        before = {w.id for w in self.windows(proc)}
        x, y = self.tray_point()
        self.click(x, y, 3)
        try:
            return wait_until(lambda: [w for w in self.windows(proc) if w.id not in before], timeout,
                              what="the tray menu")[0]
        except AssertionError:
            return None

    def tray_command(self, proc, item):
        """Chooses a tray menu item by keyboard, as a user may."""
        # Right after a modal window closed, the menu comes back within a third of a second.
        for _ in range(3):
            menu = self.open_tray_menu(proc, timeout=2)
            if menu is not None:
                break
        else:
            raise AssertionError("the tray menu did not open")
        # The menu opens under the pointer, which would make an item current; away from it
        # none is, and Down starts at the first item.
        mx, my, mw, mh = menu.geometry()
        self.move_pointer(max(0, mx - 200), max(0, my - 200))
        time.sleep(0.15)
        for _ in range(self.TRAY_ITEMS.index(item) + 1):
            self.x("xdotool", "key", "Down")
            time.sleep(0.03)
        self.x("xdotool", "key", "Return")
        return menu

    def wait_window_named(self, proc, name, timeout=10):
        return wait_until(lambda: [w for w in self.windows(proc) if w.name() == name], timeout,
                          what="a window named %r" % name)[0]

    # -- mouse
    def move_pointer(self, x, y):
        """Moves the pointer and waits until the server has it there (xdotool's --sync waits
        for motion and hangs when the pointer is already at the place)."""
        self.x("xdotool", "mousemove", str(x), str(y))
        wait_until(lambda: self.pointer() == (x, y), 5, 0.01, what="the pointer at %d,%d" % (x, y))

    def pointer(self):
        out = self.x("xdotool", "getmouselocation", "--shell").stdout
        v = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(v["X"]), int(v["Y"])

    def click(self, x, y, button=1):
        self.move_pointer(x, y)
        self.x("xdotool", "click", str(button))

    def wheel(self, x, y, up=True, modifiers=()):
        self.move_pointer(x, y)
        for m in modifiers:
            self.x("xdotool", "keydown", m)
        self.x("xdotool", "click", "4" if up else "5")
        for m in reversed(modifiers):
            self.x("xdotool", "keyup", m)

    def drag(self, x0, y0, x1, y1, steps=10):
        self.move_pointer(x0, y0)
        self.x("xdotool", "mousedown", "1")
        for i in range(1, steps + 1):
            self.move_pointer(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.02)
        self.x("xdotool", "mouseup", "1")

    # -- pixels
    def screenshot(self, path=None):
        """The whole screen as a Picture; also written to `path` as PNG when given."""
        data = subprocess.run(["import", "-window", "root", "ppm:-"], env=self.env, capture_output=True,
                              check=True, timeout=30).stdout
        pic = Picture(data)
        if path:
            pic.save(path)
        return pic

    def wait_screen(self, check, path=None, timeout=10):
        """The first screenshot for which check(shot) holds; after `timeout` the last one taken,
        for the test's own assertions to judge. Written to `path` as PNG when given."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot()
            if check(shot) or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        if path:
            shot.save(path)
        return shot

    def wait_painted(self, *wins, path=None, timeout=10):
        """Waits until the compositor shows each window's picture (its centre is no longer the
        bare desktop) and returns that screenshot."""
        def painted(shot):
            for w in wins:
                x, y, ww, hh = w.geometry()
                if close_to(shot.pixel(x + ww // 2, y + hh // 2), GREY, 2):
                    return False
            return True
        shot = self.wait_screen(painted, path, timeout)
        if not painted(shot):
            raise AssertionError("timed out waiting for %r to be painted" % (wins,))
        return shot


class Picture:
    """A binary PPM (P6) read into memory."""

    def __init__(self, data):
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not m:
            raise ValueError("not a PPM picture")
        self.width, self.height, maxval = (int(v) for v in m.groups())
        self.pixels = data[m.end():]
        self.step = 2 if maxval > 255 else 1
        self.data = data

    def save(self, path):
        subprocess.run(["convert", "ppm:-", path], input=self.data, check=False, timeout=30)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3 * self.step
        p = self.pixels
        if self.step == 1:
            return p[i], p[i + 1], p[i + 2]
        return p[i], p[i + 2], p[i + 4]

    def region(self, x, y, w, h):
        """The pixels of a rectangle, row by row."""
        return [self.pixel(px, py) for py in range(y, y + h) for px in range(x, x + w)]


# Prints the owner of _NET_WM_CM_S0 (0 when none), with nothing but the X protocol.
_CM_OWNER = r"""
import ctypes, ctypes.util
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
print(x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_WM_CM_S0", 0)))
"""


def close_to(a, b, tolerance=6):
    return all(abs(int(u) - int(v)) <= tolerance for u, v in zip(a, b))


def main():
    unittest.main(verbosity=2)
