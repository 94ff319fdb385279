# SPDX-License-Identifier: GPL-3.0-or-later
"""Reaching every note at once: the notes list's search, hiding and showing all notes, the
commands a later start hands to the running program, the global shortcuts, where new notes
appear, and notes kept within reach of the screens."""

import os
import re
import subprocess
import time

import tacklytest as t

PROPERTIES = "Tackly - Note Properties"

# The start of the small X clients below: Xlib through ctypes, with the calls they share.
_XLIB = r"""
import ctypes, ctypes.util, sys, time
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
"""

# Grabs Super+Alt+<key> with and without Num Lock and Caps Lock, then waits.
_HOLDER = _XLIB + r"""
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                       ctypes.c_int]
d = x.XOpenDisplay(None)
code = x.XKeysymToKeycode(d, x.XStringToKeysym(b"%s"))
for lock in (0, 2, 16, 18):
    x.XGrabKey(d, code, 8 | 64 | lock, x.XDefaultRootWindow(d), 0, 1, 1)
x.XSync(d, 0)
print("grabbed", flush=True)
time.sleep(600)
"""

# A panel along one edge: a dock window whose strut the window manager leaves room for.
# Each line read ("top N" or "bottom N") moves it to that edge, N pixels high.
_PANEL = _XLIB + r"""
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [
    ctypes.c_ulong] * 2
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                              ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint]
x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
atom = lambda name: x.XInternAtom(d, name, 0)
w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1280, 10, 0, 0, 0)
dock = (ctypes.c_long * 1)(atom(b"_NET_WM_WINDOW_TYPE_DOCK"))
x.XChangeProperty(d, w, atom(b"_NET_WM_WINDOW_TYPE"), 4, 32, 0, dock, 1)
mapped = False
for line in sys.stdin:
    edge, height = line.split()
    height = int(height)
    top = edge == "top"
    # left, right, top, bottom, then the start and end of each along its edge
    strut = (ctypes.c_long * 12)(0, 0, height if top else 0, 0 if top else height, 0, 0, 0, 0, 0, 1279, 0, 1279)
    x.XChangeProperty(d, w, atom(b"_NET_WM_STRUT_PARTIAL"), 6, 32, 0, strut, 12)
    x.XChangeProperty(d, w, atom(b"_NET_WM_STRUT"), 6, 32, 0, strut, 4)
    x.XMoveResizeWindow(d, w, 0, 0 if top else 800 - height, 1280, height)
    if not mapped:
        x.XMapWindow(d, w)
        mapped = True
    x.XSync(d, 0)
    print("moved", flush=True)
"""


def kept_shot(session, name):
    """Where a screenshot goes: the folder TACKLY_E2E_SHOTS names, else the test's home."""
    return os.path.join(os.environ.get("TACKLY_E2E_SHOTS", session.home), name)


def notes_of(document):
    """{text: (x, y, visible)} of a settings document."""
    found = {}
    for m in re.finditer(r'<Note [^>]*?x="(-?\d+)" y="(-?\d+)".*?visible="(\w+)".*?<text>(.*?)</text>',
                         document, re.S):
        found[m.group(4)] = (int(m.group(1)), int(m.group(2)), m.group(3) == "TRUE")
    return found


class Reach(t.Session):
    def write_settings(self, *notes, settings=""):
        os.makedirs(self.user_data, exist_ok=True)
        document = t.settings_xml(*notes)
        if settings:
            document = document.replace('<Settings autoUpdate="FALSE"/>',
                                        '<Settings autoUpdate="FALSE" %s/>' % settings)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(document)

    def settings(self):
        with open(self.settings_file, encoding="utf-8") as f:
            return f.read()

    def notes(self, p):
        return [w for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()]

    def start_notes(self, count, *args):
        p = self.start(*args)
        t.wait_until(lambda: len(self.notes(p)) >= count, 20, what="%d notes shown" % count)
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        return p

    def command(self, *args):
        """A later start with a command: it must hand it over and end at once with 0."""
        started = time.monotonic()
        q = self.start(*args)
        self.assertEqual(self.wait_exit(q, 10), 0, self.output(q))
        self.assertLess(time.monotonic() - started, 5)
        self.assertNotIn("already running", self.output(q))
        return q

    def wait_places(self, p, count, what):
        return t.wait_until(lambda: (lambda ns: sorted(n.geometry()[:2] for n in ns) if len(ns) == count else None)(
            self.notes(p)), 8, what=what)

    def cancel_properties(self, p):
        dialog = self.wait_window_named(p, PROPERTIES)
        dialog.activate()
        self.x("xdotool", "key", "Escape")
        t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == PROPERTIES], 5,
                     what="the properties dialog closed")

    def stacking(self):
        out = self.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout
        return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", out)]

    # -- the notes list's search

    def test_search_narrows_to_one_note_and_enter_brings_it_forward(self):
        notes = [t.note_xml("Note number %d" % i, x=20 + (i % 6) * 150, y=20 + (i // 6) * 120, createtime=i + 1)
                 for i in range(29)]
        # Hidden, not on top, and where the list will stand.
        notes.insert(17, t.note_xml("Call the De\u0301ntist on Monday", x=380, y=230, visible=False,
                                    stayontop=False, createtime=100))
        self.write_settings(*notes)
        p = self.start_notes(29)
        self.command("--notes-list")
        lst = self.wait_window_named(p, "Tackly - Notes List")
        # The command opens the list with its search field ready for typing.
        self.x("xdotool", "type", "--delay", "20", "DENTIST")
        time.sleep(0.3)
        self.x("xdotool", "key", "Return")
        t.wait_until(lambda: len(self.notes(p)) == 30, 5, what="the hidden note shown")
        dentist = [n for n in self.notes(p) if n.geometry()[:2] == (380, 230)]
        self.assertEqual(len(dentist), 1)
        order = self.stacking()
        self.assertGreater(order.index(dentist[0].id), order.index(lst.id), "the note stands above the list")
        self.screenshot(kept_shot(self, "search.png"))
        lst.activate()
        self.x("xdotool", "key", "Escape")
        self.tray_command(p, "close")
        self.assertEqual(self.wait_exit(p), 0)
        saved = self.settings()
        self.assertEqual(notes_of(saved)["Call the De\u0301ntist on Monday"], (380, 230, True))
        # In front only while the list was open: its own band is kept.
        self.assertRegex(saved, r'stayontop="FALSE"[^<]*/>\s*<text>Call the De\u0301ntist')

    # -- hiding and showing all notes

    def test_toggle_twice_hides_and_brings_back_exactly_the_shown_notes(self):
        self.write_settings(t.note_xml("A", x=100, y=100, createtime=1),
                            t.note_xml("B", x=500, y=300, createtime=2),
                            t.note_xml("Hidden", x=800, y=100, visible=False, createtime=3))
        p = self.start_notes(2)
        before = self.wait_places(p, 2, "two notes")
        loaded = os.path.getmtime(self.settings_file)
        self.command("--toggle-notes")
        t.wait_until(lambda: not self.notes(p), 5, what="every note hidden")
        self.command("--hide-notes")  # already hidden: nothing more
        self.tray_command(p, "options")  # a modal window: the next command only brings it forward
        options = self.wait_window_named(p, "Tackly - Options")
        self.command("--toggle-notes")
        time.sleep(0.5)
        self.assertEqual(self.notes(p), [], "nothing changes behind a modal window")
        options.activate()
        self.x("xdotool", "key", "Escape")
        t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == "Tackly - Options"], 5,
                     what="the options closed")
        # The document written while all are hidden holds each note's own Visible.
        t.wait_until(lambda: os.path.getmtime(self.settings_file) != loaded, 8, what="a document written")
        self.assertEqual({k: v[2] for k, v in notes_of(self.settings()).items()},
                         {"A": True, "B": True, "Hidden": False})
        self.command("--toggle-notes")
        self.assertEqual(self.wait_places(p, 2, "the two notes back"), before)
        self.tray_command(p, "close")
        self.assertEqual(self.wait_exit(p), 0)
        self.assertEqual({k: v[2] for k, v in notes_of(self.settings()).items()},
                         {"A": True, "B": True, "Hidden": False})

    def test_tray_item_hides_all_and_a_new_note_ends_it(self):
        self.write_settings(t.note_xml("A", x=300, y=300, createtime=1))
        p = self.start_notes(1)
        self.tray_command(p, "hideall")
        t.wait_until(lambda: not self.notes(p), 5, what="the note hidden")
        self.tray_command(p, "add")
        self.cancel_properties(p)
        self.assertEqual(self.wait_places(p, 1, "the note back"), [(300, 300)])

    # -- commands to the running program

    def test_new_note_command_opens_the_properties_in_the_running_program(self):
        self.write_settings(t.note_xml("A", x=300, y=300, createtime=1))
        p = self.start_notes(1)
        q = self.command("--new-note")
        self.wait_window_named(p, PROPERTIES)
        self.assertEqual(self.windows(q), [])
        self.cancel_properties(p)
        self.assertIsNone(p.poll())

    def test_a_command_starts_the_program_when_none_runs(self):
        self.write_settings(t.note_xml("A", x=300, y=300, createtime=1))
        p = self.start("--new-note")
        self.wait_window_named(p, PROPERTIES)
        self.assertIsNone(p.poll())
        self.cancel_properties(p)

    def test_help_and_an_unknown_option(self):
        q = self.start("--help")
        self.assertEqual(self.wait_exit(q), 0)
        self.assertIn("--toggle-notes", self.output(q))
        q = self.start("--make-coffee")
        self.assertEqual(self.wait_exit(q), 2)
        self.assertIn("unknown option --make-coffee", self.output(q))

    # -- global shortcuts

    def test_global_shortcut_makes_a_new_note_also_with_num_lock_on(self):
        self.write_settings(t.note_xml("A", x=300, y=300, createtime=1))
        p = self.start_notes(1)
        time.sleep(0.3)
        self.x("xdotool", "key", "super+alt+n")
        self.cancel_properties(p)
        self.x("xdotool", "key", "Num_Lock")
        self.addCleanup(lambda: self.x("xdotool", "key", "Num_Lock", check=False))
        self.x("xdotool", "key", "super+alt+n")
        self.cancel_properties(p)

    def test_a_shortcut_set_in_the_document_replaces_the_default(self):
        self.write_settings(t.note_xml("A", x=300, y=300, createtime=1),
                            settings='shortcutNewNote="Ctrl+Alt+K" shortcutNotesList=""')
        p = self.start_notes(1)
        time.sleep(0.3)
        self.x("xdotool", "key", "super+alt+n")
        time.sleep(0.5)
        self.assertEqual([w for w in self.windows(p) if w.name() == PROPERTIES], [])
        self.x("xdotool", "key", "ctrl+alt+k")
        self.cancel_properties(p)
        self.tray_command(p, "close")
        self.assertEqual(self.wait_exit(p), 0)
        self.assertIn('shortcutNewNote="Ctrl+Alt+K" shortcutNotesList=""', self.settings())

    def test_a_combination_another_program_holds_is_named(self):
        # Another client grabs Super+Alt+N (every lock state) first and keeps it.
        self.start_holder("n")
        self.write_settings(t.note_xml("A", x=300, y=300, createtime=1))
        p = self.start_notes(1)
        t.wait_until(lambda: "Super+Alt+N is already used by another program" in self.output(p), 10,
                     what="the message naming the combination")
        # The two others still work.
        self.x("xdotool", "key", "super+alt+l")
        lst = self.wait_window_named(p, "Tackly - Notes List")
        lst.activate()
        self.x("xdotool", "key", "Escape")

    def test_the_options_leave_a_combination_another_program_holds_empty(self):
        self.start_holder("h")
        self.write_settings(t.note_xml("A", x=300, y=300, createtime=1))
        p = self.start_notes(1)
        self.tray_command(p, "options")
        options = self.wait_window_named(p, "Tackly - Options")
        self.wait_message(p, "Super+Alt+H is already used by another program")
        self.answer_box(p)
        options.activate()
        self.x("xdotool", "key", "Return")  # OK: the field stays empty
        t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == "Tackly - Options"], 5,
                     what="the options closed")
        self.tray_command(p, "close")
        self.assertEqual(self.wait_exit(p), 0)
        self.assertIn('shortcutToggleNotes=""', self.settings())

    def test_no_key_grabs_in_a_wayland_session(self):
        # Through XWayland a grab would see the keys only over X windows: none is made.
        self.env["WAYLAND_DISPLAY"] = "wayland-tackly-test"
        self.write_settings(t.note_xml("A", x=300, y=300, createtime=1))
        p = self.start_notes(1)
        self.x("xdotool", "key", "super+alt+n")
        time.sleep(0.5)
        self.assertEqual([w for w in self.windows(p) if w.name() == PROPERTIES], [])
        self.tray_command(p, "options")
        self.wait_window_named(p, "Tackly - Options")
        self.screenshot(kept_shot(self, "wayland.png"))
        # The commands still work.
        self.command("--new-note")
        self.wait_window_named(p, "Tackly - Options").activate()

    def start_holder(self, key):
        """A plain X client that grabs Super+Alt+<key> on the root window and keeps it."""
        holder = subprocess.Popen(["python3", "-c", _HOLDER % key], env=self.env, stdout=subprocess.PIPE, text=True)
        def stop():
            holder.kill()
            holder.wait()
            holder.stdout.close()
        self.addCleanup(stop)
        self.assertEqual(holder.stdout.readline().strip(), "grabbed")
        return holder

    # -- where new notes appear

    def test_five_new_notes_from_the_tray_stand_at_five_places_in_the_work_area(self):
        self.write_settings()
        p = self.start()
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        for i in range(5):
            self.tray_command(p, "add")
            dialog = self.wait_window_named(p, PROPERTIES)
            dialog.activate()
            for _ in range(5):
                self.x("xdotool", "key", "Tab")
                time.sleep(0.05)
            self.x("xdotool", "key", "Return")
            t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == PROPERTIES], 5,
                         what="the dialog closed")
        places = self.wait_places(p, 5, "five notes")
        self.assertEqual(len(set(places)), 5, places)
        for x, y in places:
            self.assertTrue(0 <= x < 1280 and 0 <= y < 800, places)
        self.screenshot(kept_shot(self, "five.png"))

    def add_note_from_the_tray(self, p):
        self.tray_command(p, "add")
        self.wait_window_named(p, PROPERTIES).activate()
        for _ in range(5):
            self.x("xdotool", "key", "Tab")
            time.sleep(0.05)
        self.x("xdotool", "key", "Return")
        t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == PROPERTIES], 5,
                     what="the dialog closed")

    def start_panel(self):
        panel = subprocess.Popen(["python3", "-c", _PANEL], env=self.env, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        def stop():
            panel.kill()
            panel.wait()
            panel.stdin.close()
            panel.stdout.close()
        self.addCleanup(stop)
        return panel

    def move_panel(self, panel, edge, height):
        panel.stdin.write("%s %d\n" % (edge, height))
        panel.stdin.flush()
        self.assertEqual(panel.stdout.readline().strip(), "moved")

    def work_area(self):
        out = self.x("xprop", "-root", "_NET_WORKAREA").stdout
        return tuple(int(v) for v in re.findall(r"\d+", out.split("=", 1)[-1])[:4])

    def test_new_notes_keep_clear_of_a_panel_that_came_while_the_notes_were_shown(self):
        count = 60
        self.write_settings(*(t.note_xml("N%d" % i, x=10 * (i % 40), y=5 * i, createtime=i + 1)
                              for i in range(count)))
        panel = self.start_panel()
        self.move_panel(panel, "bottom", 1)
        t.wait_until(lambda: self.work_area() == (0, 0, 1280, 799), 5, what="the panel's room")
        others = len(self.stacking())
        p = self.start()
        # The panel grows to the upper part of the screen while the windows come up.
        t.wait_until(lambda: len(self.stacking()) > others, 20, what="the first note")
        self.move_panel(panel, "top", 300)
        shown = len(self.stacking()) - others
        t.wait_until(lambda: len(self.stacking()) - others == count, 60, what="%d notes" % count)
        self.assertLess(shown, count, "the work area changed only after every note was up")
        self.assertEqual(len(self.notes(p)), count)
        t.wait_until(lambda: self.work_area() == (0, 300, 1280, 500), 5, what="the work area below the panel")
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        before = {n.id for n in self.notes(p)}
        self.add_note_from_the_tray(p)
        new = t.wait_until(lambda: [n for n in self.notes(p) if n.id not in before], 8, what="the new note")
        self.assertGreaterEqual(new[0].geometry()[1], 300)
        # Later changes are followed as well.
        self.move_panel(panel, "bottom", 300)
        t.wait_until(lambda: self.work_area() == (0, 0, 1280, 500), 5, what="the work area above the panel")
        before = {n.id for n in self.notes(p)}
        self.add_note_from_the_tray(p)
        new = t.wait_until(lambda: [n for n in self.notes(p) if n.id not in before], 8, what="the second new note")
        x, y, w, h = new[0].geometry()
        self.assertLessEqual(y + h, 500)
        self.screenshot(kept_shot(self, "panel.png"))


class ReachOffScreen(t.Session):
    desktop_size = "3840x800"

    def test_a_note_out_of_reach_is_shown_on_the_screen_and_keeps_its_place(self):
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(t.settings_xml(t.note_xml("Far", x=3000, y=200, createtime=1),
                                   t.note_xml("Near", x=100, y=200, createtime=2)))
        # Only 1280 pixels of the screen first, as after unplugging a monitor.
        self.x("xrandr", "--newmode", "1280x800", "60", "1280", "1300", "1400", "1500", "800", "810", "820",
               "830")
        self.x("xrandr", "--addmode", "screen", "1280x800")
        self.x("xrandr", "--output", "screen", "--mode", "1280x800")
        p = self.start()
        notes = lambda: {n.geometry()[:2]: n for n in self.windows(p)
                         if "_NET_WM_STATE_SKIP_TASKBAR" in n.net_wm_state()}
        t.wait_until(lambda: len(notes()) == 2, 15, what="two notes")
        places = sorted(notes())
        self.assertEqual(places[0], (100, 200))
        far = notes()[places[1]]
        x, y, w, h = far.geometry()
        self.assertLess(x, 1280)
        self.assertLess(1280 - w // 2, x + w // 2 + 1, "no farther in than its centre needs")
        self.assertEqual(y, 200)
        self.screenshot(kept_shot(self, "reach.png"))
        # The screen grows back while the program runs: the note goes home.
        self.x("xrandr", "--output", "screen", "--mode", "3840x800")
        t.wait_until(lambda: far.geometry()[:2] == (3000, 200), 8, what="the note back at 3000")
        self.x("xrandr", "--output", "screen", "--mode", "1280x800")
        t.wait_until(lambda: far.geometry()[0] < 1280, 8, what="the note within reach again")
        self.tray_command(p, "close")
        self.assertEqual(self.wait_exit(p), 0)
        self.assertEqual(notes_of(open(self.settings_file, encoding="utf-8").read())["Far"][:2], (3000, 200))
        # Started again on the whole wide screen it stands at its own place.
        self.x("xrandr", "--output", "screen", "--mode", "3840x800")
        p = self.start()
        t.wait_until(lambda: (3000, 200) in notes(), 15, what="the note at 3000")


if __name__ == "__main__":
    t.main()
