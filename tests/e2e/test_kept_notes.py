# SPDX-License-Identifier: GPL-3.0-or-later
"""A note the program cannot read stays in the settings file, in its place, through edits and
restarts; each run tells the user once."""

import os
import re
import signal

import tacklytest as t

NOTICE = "notes could not be read and are kept unchanged in the file"


class Kept(t.Session):
    """What the tests share; it has no test of its own."""

    def write_settings(self, data):
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(data)

    def settings(self):
        with open(self.settings_file, encoding="utf-8", newline="") as f:
            return f.read()

    def notes(self, p):
        return [w for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()
                and w.geometry()[2] > 64]

    def told(self, p, text=NOTICE):
        return [line for line in re.findall(r"(?:tray balloon|message box): (.*)", self.output(p)) if text in line]

    def write_three_notes(self):
        """Three notes, the middle one without its font, so that it cannot be read."""
        a = t.note_xml("A", x=100, y=100)
        b = t.note_xml("B", x=420, y=120, scale=50000, createtime="39625.25")
        b = re.sub(r"<font [^>]*/>", "", b)
        c = t.note_xml("C", x=600, y=330)
        self.write_settings(t.settings_xml(a, b, c))

    def run_once(self, c_at):
        """Starts the program, checks what it shows and says, and returns it with notes A and C."""
        p = self.start()
        wins = t.wait_until(lambda: (lambda ws: ws if len(ws) >= 2 else None)(self.notes(p)), 15,
                            what="the two readable notes")
        told = t.wait_until(lambda: self.told(p), 10, what="the word about the unreadable note")
        self.assertEqual(told, ["1 " + NOTICE + "\\nFirst reason: Could not convert variant of type (Null) "
                                "into type (font)"])
        if "message box: 1 " + NOTICE in self.output(p):
            self.answer_box(p)  # no tray to show it in
        by_place = {w.geometry()[:2]: w for w in wins}
        self.assertEqual(sorted(by_place), [(100, 100), c_at], "B has no window")
        return p, by_place[(100, 100)], by_place[c_at]

    def stop(self, p):
        p.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(p), 0)

    def kept_in_place(self, unreadable):
        data = self.settings()
        notes = re.findall(r"<Note .*?</Note>", data, re.S)
        self.assertEqual([re.search(r"<text>(.*)</text>", n).group(1) for n in notes], ["A", "B", "C"])
        self.assertEqual(notes[1], unreadable, "B written back as it was read")
        return data


class KeptNotes(Kept):
    def test_unreadable_note_survives_an_edit_and_a_restart(self):
        self.write_three_notes()
        # As the program writes it: its own layout, every item unchanged.
        unreadable = ('<Note skin="Classic Yellow" scale="50000" angle="0" transp="255" hovertransp="255" x="420" '
                      'y="120">\r\n      <attributes grouped="FALSE" visible="TRUE" stayontop="TRUE" locked="FALSE" '
                      'clickthrough="FALSE" createtime="39625.25"/>\r\n      <text>B</text>\r\n    </Note>')

        p, _, note_c = self.run_once((600, 330))
        # An edit: C moves; the autosave writes the document within seconds.
        note_c.focus_key("Right")
        t.wait_until(lambda: 'x="605" y="330"' in self.settings(), 8, what="C's move on disk")
        self.kept_in_place(unreadable)
        self.stop(p)
        self.assertEqual(len(self.told(p)), 1, "told once in the run")
        self.kept_in_place(unreadable)

        # The next run keeps it again, tells again, and writes it back unchanged.
        p, _, _ = self.run_once((605, 330))
        self.stop(p)
        self.assertEqual(len(self.told(p)), 1)
        self.assertIn('x="605" y="330"', self.kept_in_place(unreadable))


class KeptNotesWithoutCompositor(Kept):
    desktop_compositor = False

    def test_one_balloon_with_both_words(self):
        # Two balloons in a row: the second would replace the first.
        self.write_three_notes()
        p = self.start()
        t.wait_until(lambda: self.told(p), 10, what="the word about the unreadable note")
        self.assertEqual(len(self.told(p, "need a compositing manager")), 1)
        self.assertEqual(self.told(p), self.told(p, "need a compositing manager"), "in one balloon")
        self.stop(p)


class KeptNotesWithoutTray(Kept):
    desktop_tray = False

    def test_a_message_box_instead(self):
        self.write_three_notes()
        p = self.start()
        self.wait_message(p, NOTICE)
        self.answer_box(p)
        t.wait_until(lambda: len(self.notes(p)) == 2, 10, what="the two readable notes")
        self.assertEqual(len(self.told(p)), 1)
        self.assertNotIn("tray balloon", self.output(p))
        self.stop(p)


if __name__ == "__main__":
    t.main()
