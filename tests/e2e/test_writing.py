# SPDX-License-Identifier: GPL-3.0-or-later
"""Writing on the note itself: entering and leaving the writing mode with the keyboard,
clicks that land on the character under the pointer at any scale and angle, undo, and
check boxes ticked with a click."""

import math
import re
import signal
import time
import xml.etree.ElementTree as ET

import tacklytest as t

SKIN = (476, 496)  # Classic Yellow
AREA = (58, 76, 360, 340)  # its text area on the face
SAMPLE_SIDE = 325  # the window of the sample scale 0.46191


class Writing(t.Session):
    def setUp(self):
        super().setUp()
        # The program reports its caret and check boxes in face pixels.
        self.env["QT_LOGGING_RULES"] += ";tackly.writing.debug=true"

    def start_note(self, text, **kw):
        import os
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(t.settings_xml(t.note_xml(text, **kw)))
        p = self.start()
        win = t.wait_until(lambda: (lambda ws: ws[0] if ws else None)(self.notes(p)), 15, what="the note")
        t.wait_until(lambda: win.geometry()[:2] == (kw.get("x", 40), kw.get("y", 50)), 10,
                     what="the note placed")
        self.wait_painted(win)
        return p, win

    def notes(self, p):
        return [w for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()]

    def active(self):
        out = self.x("xdotool", "getactivewindow", check=False).stdout.strip()
        return int(out) if out else None

    def focus(self, win, at=None):
        x, y, w, h = win.geometry()
        self.click(*(at or (x + w // 2, y + h // 2)))
        t.wait_until(lambda: self.active() == win.id, 5, what="the note to have the focus")

    def keys(self, *keys, delay=0.05):
        for k in keys:
            self.x("xdotool", "key", k)
            time.sleep(delay)

    def type_text(self, text):
        self.x("xdotool", "type", "--delay", "40", text)

    def stored_text(self):
        try:
            root = ET.parse(self.settings_file).getroot()
        except (ET.ParseError, FileNotFoundError):
            return None
        node = root.find("Notes/Note/text")
        return (node.text or "").replace("\r\n", "\n") if node is not None else None

    def wait_stored(self, text, timeout):
        t.wait_until(lambda: self.stored_text() == text, timeout,
                     what="the document to hold %r (holds %r)" % (text, self.stored_text()))

    def saved_text(self, p):
        p.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(p), 0)
        return self.stored_text()

    def reported(self, p, kind, position, after=0):
        """The last line the program logged for that caret position or box, after the
        first `after` characters of the log: its numbers."""
        pattern = re.compile(r"%s %d at ([-\d.]+) ([-\d.]+) ([-\d.]+)(?: ([-\d.]+))?" % (kind, position))

        def find():
            found = pattern.findall(self.output(p)[after:])
            return [float(v) for v in found[-1] if v] if found else None
        return t.wait_until(find, 5, what="the program to report %s %d" % (kind, position))

    @staticmethod
    def screen_point(note_place, scale, angle, face_point):
        """Where a face point shows on the screen for a note placed at `note_place`: the face
        scaled by `scale` about its centre, which is the window's, turned clockwise by `angle`."""
        side = round(max(SKIN) * scale * 1.42)
        dx = (face_point[0] - SKIN[0] / 2) * scale
        dy = (face_point[1] - SKIN[1] / 2) * scale
        a = math.radians(angle)
        x = dx * math.cos(a) - dy * math.sin(a)
        y = dx * math.sin(a) + dy * math.cos(a)
        return int(math.floor(note_place[0] + side / 2 + x)), int(math.floor(note_place[1] + side / 2 + y))

    def test_enter_type_escape_stores_the_text_and_gives_the_keys_back(self):
        p, win = self.start_note("", x=300, y=200)
        x, y, w, h = win.geometry()
        self.focus(win)
        # The text area on the screen at the sample scale: the face's centre is the window's.
        scale = SAMPLE_SIDE / (max(SKIN) * 1.42)
        ax = x + w // 2 + int((AREA[0] - SKIN[0] / 2) * scale)
        ay = y + h // 2 + int((AREA[1] - SKIN[1] / 2) * scale)
        aw, ah = int(AREA[2] * scale), int(AREA[3] * scale)
        before = self.screenshot().region(ax, ay, aw, ah)
        self.keys("Return")
        self.type_text("call Anna")
        self.keys("Escape")
        self.wait_stored("call Anna", 3)
        after = self.wait_screen(lambda s: s.region(ax, ay, aw, ah) != before, path=None, timeout=3)
        changed = sum(1 for a, b in zip(before, after.region(ax, ay, aw, ah)) if not t.close_to(a, b, 30))
        self.assertGreater(changed, 50, "the text shows in the text area")
        # Writing has ended: the arrows, plus and minus are the note's again.
        self.keys("Left")
        t.wait_until(lambda: win.geometry()[:2] == (295, 200), 5, what="Left to move the note")
        self.assertEqual(self.saved_text(p), "call Anna")

    def test_a_printable_key_writes_at_the_end_and_a_locked_note_takes_none(self):
        p, win = self.start_note("Shop", x=300, y=200)
        self.focus(win)
        self.keys("m", "plus", "Escape")
        self.wait_stored("Shopm+", 3)
        self.assertEqual(self.saved_text(p), "Shopm+")

        p, win = self.start_note("Shop", x=300, y=200, locked=True)
        self.focus(win)
        self.keys("Return", "m", "a", "Escape")
        time.sleep(0.5)
        self.assertEqual(self.saved_text(p), "Shop")

    def test_a_click_lands_before_the_character_under_the_pointer(self):
        text = "alpha beta\ngamma delta"
        target = text.replace("\n", "\r\n").index("delta")  # the "d", in the stored text
        for angle in (0, 30, 90, 200):
            for scale in (0.5, 1, 2):
                with self.subTest(angle=angle, scale=scale):
                    side = round(max(SKIN) * scale * 1.42)
                    # The face's centre (and with it the text area) in the middle of the screen.
                    place = (640 - side // 2, 400 - side // 2)
                    p, win = self.start_note(text.replace("\n", "&#13;&#10;"), x=place[0], y=place[1],
                                             scale=int(scale * 100000), angle=angle * 100, size=20)
                    self.focus(win, at=(640, 400))
                    mark = len(self.output(p))
                    # To the "d" and one further, so the program reports both edges of it.
                    self.keys("Return", "ctrl+End", "Home", *(["Right"] * 6))
                    left = self.reported(p, "caret", target, mark)
                    self.keys("Right")
                    right = self.reported(p, "caret", target + 1, mark)
                    self.keys("ctrl+Home")
                    face = (left[0] + 0.3 * (right[0] - left[0]), left[1] + left[2] / 2)
                    self.click(*self.screen_point(place, scale, angle, face))
                    time.sleep(0.2)
                    self.type_text("X")
                    self.keys("Escape")
                    self.assertEqual(self.saved_text(p), text.replace("delta", "Xdelta"), (left, right, face, self.output(p)[mark:]))

    def test_writing_ends_when_another_window_takes_the_focus_and_starts_from_the_menu(self):
        import os
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(t.settings_xml(t.note_xml("A", x=100, y=100), t.note_xml("B", x=700, y=100)))
        p = self.start()
        wins = t.wait_until(lambda: (lambda ws: ws if len(ws) == 2 else None)(self.notes(p)), 15, what="two notes")
        t.wait_until(lambda: sorted(w.geometry()[:2] for w in wins) == [(100, 100), (700, 100)], 10,
                     what="the notes placed")
        a, b = sorted(wins, key=lambda w: w.geometry()[0])
        self.wait_painted(a, b)
        self.focus(a)
        self.keys("Return")
        self.type_text("1")
        self.focus(b)
        # The text typed stays; A is a note at rest again when it has the focus back.
        self.focus(a)
        self.keys("Left")
        t.wait_until(lambda: a.geometry()[:2] == (95, 100), 5, what="Left to move note A")
        # "Edit Text" in the note's menu, after "Note Properties...".
        before = {w.id for w in self.windows(p)}
        x, y, w, h = a.geometry()
        self.click(x + w // 2, y + h // 2, 3)
        t.wait_until(lambda: [w for w in self.windows(p) if w.id not in before], 5, what="the note menu")
        time.sleep(0.2)
        self.keys(*(["Down"] * 11), "Return")
        time.sleep(0.3)
        self.type_text("2")
        self.keys("Escape")
        self.wait_stored_note("A12", 3)
        self.assertEqual(sorted(self.saved_texts(p)), ["A12", "B"])

    def saved_texts(self, p):
        p.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(p), 0)
        return [(n.text or "") for n in ET.parse(self.settings_file).getroot().iter("text")]

    def wait_stored_note(self, text, timeout):
        def holds():
            try:
                return text in [(n.text or "") for n in ET.parse(self.settings_file).getroot().iter("text")]
            except (ET.ParseError, FileNotFoundError):
                return False
        t.wait_until(holds, timeout, what="the document to hold a note %r" % text)

    def test_undo_restores_the_picture_pixel_for_pixel(self):
        p, win = self.start_note("Milk", x=300, y=200)
        x, y, w, h = win.geometry()
        self.focus(win)
        # The pointer away from the note: no hover look in either picture.
        self.move_pointer(1000, 700)
        before = self.screenshot().region(x, y, w, h)
        self.keys("Return")
        self.type_text("shake")
        self.keys("Escape")
        self.wait_stored("Milkshake", 3)
        self.wait_screen(lambda s: s.region(x, y, w, h) != before, timeout=3)
        # One word typed is one step; undo works on a note at rest too.
        self.keys("ctrl+z")
        shot = self.wait_screen(lambda s: s.region(x, y, w, h) == before, timeout=5)
        self.assertTrue(shot.region(x, y, w, h) == before, "the picture after undo is the one before")
        self.assertEqual(self.saved_text(p), "Milk")

    def test_a_click_on_a_check_box_ticks_it(self):
        text = "[ ] milk\n[ ] eggs"
        place = (300, 200)
        p, win = self.start_note(text.replace("\n", "&#13;&#10;"), x=place[0], y=place[1], size=20)
        self.focus(win)
        mark = len(self.output(p))
        self.keys("Return", "Escape")
        box = self.reported(p, "box", text.replace("\n", "\r\n").index("[ ] eggs"), mark)
        scale = 46191 / 100000
        centre = (box[0] + box[2] / 2, box[1] + box[3] / 2)
        self.click(*self.screen_point(place, scale, 0, centre))
        self.wait_stored("[ ] milk\n[x] eggs", 3)
        self.assertEqual(self.saved_text(p), "[ ] milk\n[x] eggs")


if __name__ == "__main__":
    t.main()
