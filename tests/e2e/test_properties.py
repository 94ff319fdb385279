# SPDX-License-Identifier: GPL-3.0-or-later
"""The note properties dialog of the real program: where it stands, how it closes, and what a
skin change does to the note's text colour."""

import os
import re
import time

import tacklytest as t

DIALOG = "Tackly - Note Properties"
# Midnight's text colour (0x00BBGGRR 14084851) as RGB.
MIDNIGHT_TEXT = (0xF3, 0xEA, 0xD6)


class Properties(t.Session):
    def start_with(self, *notes):
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w") as f:
            f.write(t.settings_xml(*notes))
        return self.start_notes(len(notes))

    def start_notes(self, count):
        p = self.start()
        wins = t.wait_until(lambda: (lambda ws: ws if len(ws) >= count else None)(self.notes(p)), 15,
                            what="%d note(s)" % count)
        self.wait_painted(*wins)
        return p, wins

    def notes(self, p):
        return [w for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()
                and w.geometry()[2] > 64]

    def open_properties(self, p, note):
        x, y, w, h = note.geometry()
        self.x("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "--repeat", "2",
               "--delay", "80", "1")
        dialog = self.wait_window_named(p, DIALOG)
        dialog.activate()
        return dialog

    def dialog_open(self, p):
        return [w for w in self.windows(p) if w.name() == DIALOG]

    def frame(self, win):
        """The window with its window-manager frame, as (x, y, width, height)."""
        x, y, w, h = win.geometry()
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", win.prop("_NET_FRAME_EXTENTS"))
        left, right, top, bottom = (int(v) for v in m.groups()) if m else (0, 0, 0, 0)
        return x - left, y - top, w + left + right, h + top + bottom

    def face(self, shot, note):
        """The part of the note's window that shows the note (not the bare desktop)."""
        x, y, w, h = note.geometry()
        xs, ys = [], []
        for py in range(max(0, y), min(shot.height, y + h), 2):
            for px in range(max(0, x), min(shot.width, x + w), 2):
                if not t.close_to(shot.pixel(px, py), t.GREY, 3):
                    xs.append(px)
                    ys.append(py)
        return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1

    @staticmethod
    def overlap(a, b):
        return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]

    # -- beside its note, so that the note shows what is typed

    def test_dialog_stands_beside_its_note_and_ctrl_enter_is_ok(self):
        # A large note low in the middle leaves room above it only.
        for x, y, scale, side in ((40, 50, 46191, "right"), (900, 300, 46191, "left"), (382, 370, 75000, "above")):
            with self.subTest(side=side):
                p, (note,) = self.start_with(t.note_xml("Note", x=x, y=y, scale=scale))
                face = self.face(self.screenshot(), note)
                dialog = self.open_properties(p, note)
                time.sleep(0.3)  # the window manager's frame
                box = self.frame(dialog)
                self.screenshot(os.path.join(self.home, "beside-%s.png" % side))
                self.assertFalse(self.overlap(box, face), "%s covers the note %s" % (box, face))
                self.assertTrue(box[0] >= 0 and box[1] >= 0 and box[0] + box[2] <= 1280 and box[1] + box[3] <= 800,
                                "inside the screen: %s" % (box,))
                if side == "right":
                    self.assertGreaterEqual(box[0], face[0] + face[2])
                elif side == "left":
                    self.assertLessEqual(box[0] + box[2], face[0])
                else:
                    self.assertLessEqual(box[1] + box[3], face[1])
                self.x("xdotool", "type", "--delay", "20", " ok")
                self.x("xdotool", "key", "ctrl+Return")
                t.wait_until(lambda: not self.dialog_open(p), 5, what="the dialog closed by Ctrl+Enter")
                t.wait_until(lambda: b"<text>Note ok</text>" in self.settings(), 5,
                             what="the text kept")
                self._stop_all()

    # -- a skin change brings the new skin's text colour along

    def light_text(self, shot, note):
        """True when the brightest pixel of the note is Midnight's text colour (its paper is
        near black: black text leaves nothing that bright)."""
        x, y, w, h = note.geometry()
        brightest = max((shot.pixel(px, py) for py in range(y, y + h) for px in range(x, x + w)), key=sum)
        return t.close_to(brightest, MIDNIGHT_TEXT, 16)

    def choose_midnight(self, p, note):
        self.open_properties(p, note)
        # The skin box, then Midnight (sorted: Classic Yellow, Index Card, Kraft Tag, Midnight).
        for key in ("Tab", "Down", "Down", "Down", "ctrl+Return"):
            self.x("xdotool", "key", key)
            time.sleep(0.05)
        t.wait_until(lambda: not self.dialog_open(p), 5, what="the dialog closed")
        self.move_pointer(5, 790)  # the note's own transparency, not the hover one

    def test_sample_note_changed_to_midnight_gets_light_text(self):
        p, (note,) = self.start_notes(1)  # no settings file: the sample note
        self.choose_midnight(p, note)
        shot = self.wait_screen(lambda s: self.light_text(s, note), os.path.join(self.home, "sample-midnight.png"))
        self.assertTrue(self.light_text(shot, note), "light text on Midnight")
        t.wait_until(lambda: b'color="14084851"' in self.settings(), 5,
                     what="the colour on disk")

    def test_chosen_face_keeps_itself_but_takes_the_new_colour(self):
        p, (note,) = self.start_with(t.note_xml("Serif text", x=100, y=100, face="DejaVu Serif", size=40,
                                                color=2110266))
        self.choose_midnight(p, note)
        shot = self.wait_screen(lambda s: self.light_text(s, note), os.path.join(self.home, "chosen-midnight.png"))
        self.assertTrue(self.light_text(shot, note), "light text on Midnight")
        saved = t.wait_until(lambda: re.search(rb'<font [^>]*/>', self.settings()), 5,
                             what="the font on disk").group(0)
        self.assertEqual(saved, b'<font face="DejaVu Serif" size="40" color="14084851" style="0"/>')

    # -- a new note's typed text is not thrown away unasked

    def test_cancelling_a_new_note_with_text_asks_first(self):
        p, (note,) = self.start_with(t.note_xml("Old", x=100, y=100))
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        self.tray_command(p, "add")
        dialog = self.wait_window_named(p, DIALOG)
        dialog.activate()
        self.x("xdotool", "type", "--delay", "20", "Keep me")
        self.x("xdotool", "key", "Escape")
        self.wait_message(p, "Discard the new note and the text you typed?")
        self.answer_box(p, "Escape")  # No: back to the dialog
        time.sleep(0.3)
        self.assertTrue(self.dialog_open(p), "the dialog stays")
        self.assertEqual(len(self.notes(p)), 2)
        self.screenshot(os.path.join(self.home, "kept.png"))
        # Cancel again and take the default answer: the note goes.
        dialog.activate()
        self.x("xdotool", "key", "Escape")
        t.wait_until(lambda: len(self.message_boxes(p)) == 2, 5, what="the second question")
        self.answer_box(p, "Return")
        t.wait_until(lambda: not self.dialog_open(p), 5, what="the dialog closed")
        t.wait_until(lambda: len(self.notes(p)) == 1, 5, what="the new note gone")

        # An untouched new note goes without a question.
        self.tray_command(p, "add")
        dialog = self.wait_window_named(p, DIALOG)
        dialog.activate()
        self.x("xdotool", "key", "Escape")
        t.wait_until(lambda: not self.dialog_open(p), 5, what="the dialog closed")
        self.assertEqual(len(self.message_boxes(p)), 2)
        t.wait_until(lambda: len(self.notes(p)) == 1, 5, what="the new note gone")


if __name__ == "__main__":
    t.main()
