# SPDX-License-Identifier: GPL-3.0-or-later
"""A note as a user handles it: arrow keys, wheel with and without modifiers, dragging,
grouped notes, locking, hover, click-through, the band and the note's menu."""

import os
import queue
import re
import signal
import subprocess
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

import tacklytest as t

DEMO = os.path.join(t.BUILD, "bin", "tackly-notedemo")
SKIN = (476, 496)  # Classic Yellow
MENU = ["options", "list", "add", "visible", "stayontop", "allworkspaces", "clickthrough", "grouped", "locked", "properties",
        "edittext", "checklist", "delete", "about", "close"]


# Window sides and stored scales (x 100000) of Classic Yellow, worked out once by hand from
# the scale steps (x 1 / 0.92 or 0.92, a Ctrl step one pixel of the side, limits of 150 and
# 550 pixels for either side of the skin; the side is round(496 x scale x 1.42)).
SIDE_AT_SAMPLE_SCALE = 325  # scale 0.46191
RESET = (326, 46218)  # the reset size: 220 pixels wide, 220 / 476
LARGEST = (781, 110887)  # the largest note: 550 pixels high, 550 / 496
SIX_STEPS_UP = (537, 76178)  # from 0.46191


def yellow(p):
    r, g, b = p
    return r > 150 and g > 150 and b < r - 60


class Catcher:
    """A plain window beneath the notes that reports every click it gets."""

    def __init__(self, session, x, y, w, h):
        self.p = subprocess.Popen([DEMO, "--catcher", str(x), str(y), str(w), str(h)], env=session.env,
                                  text=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        session.addCleanup(self.stop)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.id = int(self.expect("catcher", 15).split()[1], 16)

    def _read(self):
        for line in self.p.stdout:
            self.lines.put(line.strip())

    def expect(self, prefix, timeout=2.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if line.startswith(prefix):
                return line

    def stop(self):
        if self.p.poll() is None:
            self.p.terminate()
            self.p.wait(5)


class Interaction(t.Session):
    def setUp(self):
        # Openbox's default configuration turns Alt+wheel over any window into a desktop
        # switch; this desktop's window manager leaves those combinations to the windows.
        config = tempfile.mkdtemp(prefix="tackly-openbox-")
        os.makedirs(os.path.join(config, "openbox"))
        with open("/etc/xdg/openbox/rc.xml", encoding="utf-8") as f:
            rc = f.read()
        rc = re.sub(r'\s*<mousebind button="(?:C-)?A-(?:S-)?(?:Up|Down)" action="Click">.*?</mousebind>', "",
                    rc, flags=re.S)
        with open(os.path.join(config, "openbox", "rc.xml"), "w", encoding="utf-8") as f:
            f.write(rc)
        saved = os.environ.get("XDG_CONFIG_HOME")
        os.environ["XDG_CONFIG_HOME"] = config
        try:
            super().setUp()
        finally:
            if saved is None:
                del os.environ["XDG_CONFIG_HOME"]
            else:
                os.environ["XDG_CONFIG_HOME"] = saved
        self.addCleanup(subprocess.run, ["rm", "-rf", config])

    # -- the program with the test's notes
    def start_notes(self, *notes):
        """Starts tackly on a document with these notes ((text, kwargs) pairs); returns the
        process and the shown notes' windows by text."""
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(t.settings_xml(*(t.note_xml(text, **kw) for text, kw in notes)))
        p = self.start()
        shown = [(text, kw) for text, kw in notes if kw.get("visible", True)]
        found = t.wait_until(lambda: (lambda ws: ws if len(ws) == len(shown) else None)(self.notes(p)), 15,
                             what="%d note(s)" % len(shown))
        places = sorted((kw["x"], kw["y"]) for _, kw in shown)
        t.wait_until(lambda: sorted(w.geometry()[:2] for w in found) == places, 10,
                     what="the notes placed by the window manager")
        self.wait_painted(*found)
        by_place = {w.geometry()[:2]: w for w in found}
        wins = {text: by_place[(kw["x"], kw["y"])] for text, kw in shown}
        return p, wins

    def notes(self, p):
        return [w for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()]

    def saved(self, p):
        """Ends the program as the session does and returns the saved notes by text."""
        p.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(p), 0)
        return self.read_saved()

    def read_saved(self):
        notes = {}
        for n in ET.parse(self.settings_file).getroot().iter("Note"):
            values = {k: int(v) for k, v in n.attrib.items() if k != "skin"}
            values["size"] = int(n.find("font").get("size"))
            values.update({k: v for k, v in n.find("attributes").attrib.items() if k != "createtime"})
            notes[n.find("text").text] = values
        return notes

    def centre(self, win):
        x, y, w, h = win.geometry()
        return x + w // 2, y + h // 2

    def active(self):
        out = self.x("xdotool", "getactivewindow", check=False).stdout.strip()
        return int(out) if out else None

    def focus(self, win):
        """Clicks the note's face, as a user does before typing."""
        self.click(*self.centre(win))
        t.wait_until(lambda: self.active() == win.id, 5, what="the note to have the focus")

    def keys(self, *keys):
        for k in keys:
            self.x("xdotool", "key", k)
            time.sleep(0.08)
        time.sleep(0.3)

    def wait_geometry(self, win, expected, what):
        t.wait_until(lambda: win.geometry() == expected, 5, what=what + " %r (is %r)" % (expected, win.geometry()))

    def menu_command(self, p, win, item, at=None):
        """Opens the note's menu with a right click and chooses an item by keyboard."""
        before = {w.id for w in self.windows(p)}
        self.click(*(at or self.centre(win)), 3)
        menu = t.wait_until(lambda: [w for w in self.windows(p) if w.id not in before], 5, what="the note menu")[0]
        time.sleep(0.2)
        for _ in range(MENU.index(item) + 1):
            self.x("xdotool", "key", "Down")
            time.sleep(0.03)
        self.x("xdotool", "key", "Return")
        return menu

    # -- tests
    def test_arrow_keys_move_the_note(self):
        p, wins = self.start_notes(("A", dict(x=300, y=200)))
        a = wins["A"]
        _, _, w, h = a.geometry()
        self.focus(a)
        self.keys("Left")
        self.wait_geometry(a, (295, 200, w, h), "Left moves 5")
        self.keys("ctrl+Left", "ctrl+Left")
        self.wait_geometry(a, (293, 200, w, h), "Ctrl+Left moves 1")
        self.keys("Down", "ctrl+Up", "Right")
        self.wait_geometry(a, (298, 204, w, h), "Down, Ctrl+Up, Right")
        self.keys("shift+Up", "shift+Down")
        self.assertEqual(a.geometry(), (298, 204, w, h), "Shift+Up and Shift+Down do nothing")
        saved = self.saved(p)["A"]
        self.assertEqual((saved["x"], saved["y"], saved["scale"], saved["angle"]), (298, 204, 46191, 0))

    def test_wheel_and_keys_scale_in_steps(self):
        # High up: the largest note is 781 pixels high, and the window manager keeps windows
        # on the 800-pixel screen.
        p, wins = self.start_notes(("A", dict(x=100, y=5)))
        a = wins["A"]
        self.assertEqual(a.geometry(), (100, 5, SIDE_AT_SAMPLE_SCALE, SIDE_AT_SAMPLE_SCALE))
        # The side after each wheel step: plain steps by 1 / 0.92 and back, Ctrl steps by one pixel.
        for up, mods, side in [(True, (), 354), (True, (), 384), (False, (), 354), (True, ("ctrl",), 355),
                               (True, ("ctrl",), 356), (False, ("ctrl",), 355)]:
            self.wheel(*self.centre(a), up=up, modifiers=mods)
            self.wait_geometry(a, (100, 5, side, side), "a wheel step up=%s %s" % (up, mods))
        # Plus and minus on the keyboard: 355 -> 385 -> 419 -> 418.
        self.focus(a)
        self.keys("equal", "KP_Add", "ctrl+minus")
        self.wait_geometry(a, (100, 5, 418, 418), "plus, plus, Ctrl+minus")
        for _ in range(12):  # far up: 454, 494, ... 749, then clamped
            self.wheel(*self.centre(a), up=True)
        self.wait_geometry(a, (100, 5, LARGEST[0], LARGEST[0]), "the largest note")
        saved = self.saved(p)["A"]
        self.assertEqual(saved["scale"], LARGEST[1])

    def test_reset_key_with_shift(self):
        p, wins = self.start_notes(("A", dict(x=100, y=80, scale=70000, angle=4500)))
        a = wins["A"]
        self.focus(a)
        self.keys("shift+0")
        self.wait_geometry(a, (100, 80, RESET[0], RESET[0]), "the reset size")
        saved = self.saved(p)["A"]
        self.assertEqual((saved["scale"], saved["angle"]), (RESET[1], 0))

    def test_shift_wheel_rotates_clockwise(self):
        p, wins = self.start_notes(("A", dict(x=300, y=150, scale=60000)))
        a = wins["A"]
        x, y, w, h = a.geometry()
        cx, cy = x + w // 2, y + h // 2

        def extremes(shot):
            # The yellow paper's highest row and leftmost column, with where along them it lies.
            pts = [(px, py) for py in range(y, y + h, 2) for px in range(x, x + w, 2) if yellow(shot.pixel(px, py))]
            top = min(py for _, py in pts)
            left = min(px for px, _ in pts)
            top_x = [px for px, py in pts if py <= top + 2]
            left_y = [py for px, py in pts if px <= left + 2]
            return top, sum(top_x) / len(top_x), left, sum(left_y) / len(left_y)

        before = extremes(self.screenshot(os.path.join(self.home, "straight.png")))
        for _ in range(6):
            self.wheel(cx, cy, up=True, modifiers=("shift",))
        shot = self.wait_screen(lambda s: extremes(s)[0] < before[0] - 10, os.path.join(self.home, "turned.png"))
        top, top_x, left, left_y = extremes(shot)
        self.assertEqual(a.geometry(), (x, y, w, h), "turning never changes the window")
        self.assertLess(top, before[0] - 10, "a turned corner rises above the straight top edge")
        self.assertLess(top_x, cx - 40, "clockwise: the highest corner is the top-left one")
        self.assertLess(left, before[2] - 10)
        self.assertGreater(left_y, cy + 40, "clockwise: the leftmost corner is the bottom-left one")
        self.wheel(cx, cy, up=False, modifiers=("ctrl", "shift"))
        time.sleep(0.3)
        self.assertEqual(self.saved(p)["A"]["angle"], 2050)

    def test_alt_wheel_and_alt_keys_change_the_text_size(self):
        p, wins = self.start_notes(("Text", dict(x=200, y=100, scale=80000, size=40)))
        a = wins["Text"]
        x, y, w, h = a.geometry()

        def dark(shot):
            # The text at the top left of the paper, away from the shadow below and right.
            return sum(1 for py in range(y, y + h // 2) for px in range(x, x + w * 3 // 4)
                       if max(shot.pixel(px, py)) < 90)

        small = dark(self.screenshot())
        for _ in range(4):
            self.wheel(*self.centre(a), up=True, modifiers=("alt",))
        self.wheel(*self.centre(a), up=False, modifiers=("ctrl", "alt"))
        large = dark(self.wait_screen(lambda s: dark(s) > small * 1.3, os.path.join(self.home, "large-text.png")))
        self.assertGreater(large, small * 1.3, "the text grew: %d -> %d dark pixels" % (small, large))
        self.focus(a)
        self.keys("alt+Up", "alt+Left", "alt+Left")
        self.assertEqual(a.geometry(), (x, y, w, h), "text steps leave the window alone")
        self.assertEqual(self.saved(p)["Text"]["size"], 40 + 12 - 1 + 3 - 6)

    def test_drag_moves_the_note(self):
        catcher = Catcher(self, 0, 0, 1000, 750)
        p, wins = self.start_notes(("A", dict(x=100, y=100)))
        a = wins["A"]
        _, _, w, h = a.geometry()
        cx, cy = self.centre(a)
        self.drag(cx, cy, cx + 250, cy + 120)
        self.wait_geometry(a, (350, 220, w, h), "the dragged note")
        # Moved by the window manager, the window still lets clicks through its corners.
        self.click(352, 222)
        self.assertEqual(catcher.expect("click", 3), "click 352 222")
        # Fast and back, as a hand moves: the grabbed spot is still under the cursor.
        self.fast_drag(cx + 250, cy + 120, cx + 40, cy + 10)
        self.wait_geometry(a, (140, 110, w, h), "the note dragged back")
        saved = self.saved(p)["A"]
        self.assertEqual((saved["x"], saved["y"]), (140, 110))

    def fast_drag(self, x0, y0, x1, y1, steps=40):
        moves = []
        for i in range(1, steps + 1):
            moves += ["mousemove", str(x0 + (x1 - x0) * i // steps), str(y0 + (y1 - y0) * i // steps)]
        self.x("xdotool", "mousemove", "--sync", str(x0), str(y0), "mousedown", "1", *moves)
        time.sleep(0.3)
        self.x("xdotool", "mouseup", "1")

    def test_grouped_drag_moves_the_shown_grouped_notes_only(self):
        p, wins = self.start_notes(
            ("Lead", dict(x=20, y=20, grouped=True)),
            ("Mate", dict(x=420, y=20, grouped=True)),
            ("Far", dict(x=820, y=40, grouped=True)),
            ("Hidden", dict(x=20, y=420, grouped=True, visible=False)),
            ("Loose", dict(x=420, y=420)))
        sizes = {k: v.geometry()[2:] for k, v in wins.items()}
        cx, cy = self.centre(wins["Lead"])
        self.fast_drag(cx, cy, cx + 100, cy + 50)
        self.wait_geometry(wins["Lead"], (120, 70) + sizes["Lead"], "the dragged note")
        self.wait_geometry(wins["Mate"], (520, 70) + sizes["Mate"], "a grouped note following")
        self.wait_geometry(wins["Far"], (920, 90) + sizes["Far"], "another grouped note following")
        self.assertEqual(wins["Loose"].geometry()[:2], (420, 420))
        # A follower moved by the user takes the others along; the loose note stays.
        self.focus(wins["Mate"])
        self.keys("Left")
        self.wait_geometry(wins["Lead"], (115, 70) + sizes["Lead"], "the group following a follower")
        saved = self.saved(p)
        self.assertEqual({k: (v["x"], v["y"]) for k, v in saved.items()},
                         {"Lead": (115, 70), "Mate": (515, 70), "Far": (915, 90), "Hidden": (20, 420),
                          "Loose": (420, 420)})

    def test_locked_note_ignores_drag_keys_and_wheel_but_resets(self):
        p, wins = self.start_notes(("L", dict(x=200, y=150, locked=True, scale=50000, angle=1000)))
        a = wins["L"]
        g = a.geometry()
        before = self.screenshot(os.path.join(self.home, "locked-before.png")).region(*g)
        cx, cy = self.centre(a)
        self.drag(cx, cy, cx + 100, cy + 100)
        for mods in [(), ("shift",), ("alt",), ("ctrl",)]:
            self.wheel(cx, cy, up=True, modifiers=mods)
        self.focus(a)
        self.keys("Left", "Down", "equal", "minus", "shift+Right", "alt+Up")
        time.sleep(0.3)
        self.assertEqual(a.geometry(), g)
        # Not turned, scaled or retyped either: the same picture as before.
        after = self.screenshot(os.path.join(self.home, "locked.png")).region(*g)
        differ = sum(1 for u, v in zip(before, after) if not t.close_to(u, v, 2))
        self.assertEqual(differ, 0, "%d of %d pixels of the locked note changed" % (differ, len(before)))
        self.keys("0")
        self.wait_geometry(a, (200, 150, RESET[0], RESET[0]), "the reset key on a locked note")
        saved = self.saved(p)["L"]
        self.assertEqual((saved["x"], saved["y"], saved["scale"], saved["angle"], saved["size"]),
                         (200, 150, RESET[1], 0, 49))
        self.assertEqual(saved["locked"], "TRUE")

    def test_hover_shows_the_hover_transparency(self):
        p, wins = self.start_notes(("H", dict(x=300, y=200, transp=110, hovertransp=255)))
        a = wins["H"]
        cx, cy = self.centre(a)
        self.move_pointer(5, 5)
        away = self.wait_screen(lambda s: not yellow(s.pixel(cx, cy)), os.path.join(self.home, "away.png"))
        away = away.pixel(cx, cy)
        self.move_pointer(cx, cy)
        over = self.wait_screen(lambda s: yellow(s.pixel(cx, cy)), os.path.join(self.home, "over.png"))
        over = over.pixel(cx, cy)
        self.assertTrue(yellow(over), over)
        self.assertFalse(yellow(away), "110 lets the grey desktop through: %r" % (away,))
        self.assertGreater(over[0] - over[2], away[0] - away[2] + 40)
        # Over a transparent corner of the window the note is not hovered.
        x, y, _, _ = a.geometry()
        self.move_pointer(x + 2, y + 2)
        corner = self.wait_screen(lambda s: t.close_to(s.pixel(cx, cy), away, 4)).pixel(cx, cy)
        self.assertTrue(t.close_to(corner, away, 4), (corner, away))

    def test_click_through_and_back(self):
        catcher = Catcher(self, 0, 0, 1000, 750)
        p, wins = self.start_notes(("C", dict(x=200, y=150)))
        a = wins["C"]
        cx, cy = self.centre(a)
        self.click(cx, cy)
        self.assertIsNone(catcher.expect("click", 1.0), "the note takes a click on its face")

        self.menu_command(p, a, "clickthrough")
        self.wait_message(p, "Enabling Click Through option")
        self.answer_box(p)  # Return: Yes
        time.sleep(0.3)
        self.click(cx, cy)
        self.assertEqual(catcher.expect("click", 3), "click %d %d" % (cx, cy))
        self.wheel(cx, cy, up=True)
        time.sleep(0.3)
        self.assertEqual(a.geometry()[2], SIDE_AT_SAMPLE_SCALE, "the wheel passes through as well")

        # Back through the notes list (the note itself no longer takes the mouse).
        self.tray_command(p, "list")
        lst = self.wait_window_named(p, "Tackly - Notes List")
        lx, ly, _, _ = lst.geometry()
        self.click(lx + 85 + 59 + 8, ly + 8 + 22 + 48 + 8)  # the first row's "Click Through" box, below the search field
        time.sleep(0.3)
        lst.activate()
        self.x("xdotool", "key", "Escape")
        t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == "Tackly - Notes List"], 5,
                     what="the list closed")
        time.sleep(0.3)

        old_x, old_y, old_w, old_h = a.geometry()
        for _ in range(6):
            self.wheel(cx, cy, up=True)
        side, stored = SIX_STEPS_UP
        self.wait_geometry(a, (200, 150, side, side), "the note scaled up")
        x, y, w, h = a.geometry()
        # Inside the paper, near its lower right corner.
        fx, fy = x + w // 2 + int(SKIN[0] * stored / 100000 * 0.35), y + h // 2 + int(SKIN[1] * stored / 100000 * 0.35)
        self.assertTrue(fx > old_x + old_w and fy > old_y + old_h, "a point the old window did not cover")
        self.click(10, 700)  # the catcher takes the focus
        self.assertIsNotNone(catcher.expect("click", 3))
        self.assertTrue(yellow(self.screenshot(os.path.join(self.home, "after.png")).pixel(fx, fy)))
        self.click(fx, fy)
        self.assertIsNone(catcher.expect("click", 1.0), "the grown note takes the click")
        t.wait_until(lambda: self.active() == a.id, 5, what="the note activated by the click")
        saved = self.saved(p)["C"]
        self.assertEqual((saved["clickthrough"], saved["scale"]), ("FALSE", stored))

    def test_click_through_answer_no_changes_nothing(self):
        catcher = Catcher(self, 0, 0, 1000, 750)
        p, wins = self.start_notes(("C", dict(x=200, y=150)))
        self.menu_command(p, wins["C"], "clickthrough")
        self.wait_message(p, "Enabling Click Through option")
        self.answer_box(p, "Escape")
        time.sleep(0.3)
        self.click(*self.centre(wins["C"]))
        self.assertIsNone(catcher.expect("click", 1.0))
        self.assertEqual(self.saved(p)["C"]["clickthrough"], "FALSE")

    def test_stay_on_top_switch_keeps_the_window(self):
        p, wins = self.start_notes(("T", dict(x=250, y=120)))
        a = wins["T"]
        g = a.geometry()
        self.assertIn("_NET_WM_STATE_ABOVE", a.net_wm_state())
        menu = self.menu_command(p, a, "stayontop")
        t.wait_until(lambda: "_NET_WM_STATE_ABOVE" not in a.net_wm_state(), 5, what="the normal band")
        self.assertTrue(a.mapped())
        self.assertEqual(a.geometry(), g)
        self.assertEqual([w.id for w in self.notes(p)], [a.id], "the same window, not a new one")
        t.wait_until(lambda: not menu.mapped(), 5, what="the menu closed")
        self.menu_command(p, a, "stayontop")
        t.wait_until(lambda: "_NET_WM_STATE_ABOVE" in a.net_wm_state(), 5, what="the topmost band again")
        self.assertTrue(a.mapped())
        self.assertEqual(a.geometry(), g)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", a.net_wm_state())
        self.assertEqual(self.saved(p)["T"]["stayontop"], "TRUE")

    def test_menu_and_double_click_open_the_properties(self):
        p, wins = self.start_notes(("P", dict(x=250, y=120, locked=True)))
        a = wins["P"]
        self.menu_command(p, a, "properties")
        dialog = self.wait_window_named(p, "Tackly - Note Properties")
        dialog.activate()
        self.x("xdotool", "key", "Escape")
        t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == "Tackly - Note Properties"], 5,
                     what="the dialog closed")
        time.sleep(0.3)
        cx, cy = self.centre(a)
        self.x("xdotool", "mousemove", "--sync", str(cx), str(cy), "click", "--repeat", "2", "--delay", "80", "1")
        self.wait_window_named(p, "Tackly - Note Properties")
        self.screenshot(os.path.join(self.home, "properties.png"))

    def test_visible_item_hides_the_note_and_close_saves(self):
        p, wins = self.start_notes(("V", dict(x=250, y=120)), ("W", dict(x=700, y=120)))
        self.menu_command(p, wins["V"], "visible")
        t.wait_until(lambda: not wins["V"].mapped(), 5, what="the note hidden")
        self.menu_command(p, wins["W"], "close")
        self.assertEqual(self.wait_exit(p), 0)
        saved = self.read_saved()
        self.assertEqual((saved["V"]["visible"], saved["V"]["x"], saved["V"]["y"]), ("FALSE", 250, 120))
        self.assertEqual(saved["W"]["visible"], "TRUE")


if __name__ == "__main__":
    t.main()
