# SPDX-License-Identifier: GPL-3.0-or-later
"""The windows the tray opens: notes list, About box, options."""

import os
import time

import tacklytest as t

DOCUMENT = t.settings_xml(
    t.note_xml("Shown", x=700, y=100, createtime=1),
    t.note_xml("Hidden one", skin="Index Card", scale=40000, x=600, y=420, size=40, color=255, style=1,
               visible=False, createtime=1))


class TrayWindows(t.Session):
    def start_with_document(self):
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w") as f:
            f.write(DOCUMENT)
        p = self.start()
        t.wait_until(lambda: self.notes(p), 15, what="the shown note")
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        return p

    def notes(self, p):
        return [w for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()]

    def gone(self, p, name):
        t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == name], what=name + " closed")

    def test_notes_list_brings_a_hidden_note_back(self):
        p = self.start_with_document()
        self.assertEqual([n.geometry()[:2] for n in self.notes(p)], [(700, 100)])
        self.tray_command(p, "list")
        lst = self.wait_window_named(p, "Tackly - Notes List")
        x, y, w, h = lst.geometry()
        self.assertEqual((w, h), (542, 364 + 22))  # the design and the search field above the rows
        # The second row's "Visible" box: list at 86, 33; rows 69 high; the box at 59, 32.
        self.click(x + 86 + 59 + 8, y + 33 + 69 + 32 + 8)
        shown = t.wait_until(lambda: (lambda ns: ns if len(ns) == 2 else None)(self.notes(p)), 5,
                             what="the hidden note shown")
        self.assertIn((600, 420), [n.geometry()[:2] for n in shown])
        lst.activate()
        self.x("xdotool", "key", "Escape")
        self.gone(p, "Tackly - Notes List")
        self.tray_command(p, "close")
        self.assertEqual(self.wait_exit(p), 0)
        with open(self.settings_file, encoding="utf-8") as f:
            saved = f.read()
        self.assertNotIn('visible="FALSE"', saved)
        self.assertIn('skin="Index Card" scale="40000" angle="0" transp="255" hovertransp="255" x="600" y="420"',
                      saved)

    def test_about_box_from_the_tray(self):
        p = self.start_with_document()
        self.tray_command(p, "about")
        about = self.wait_window_named(p, "Tackly - About")
        self.assertIn("_NET_WM_STATE_ABOVE", about.net_wm_state())
        self.screenshot(os.path.join(self.home, "about.png"))
        about.activate()
        self.x("xdotool", "key", "Escape")
        self.gone(p, "Tackly - About")
        self.assertIsNone(p.poll())

    def test_tray_double_click_opens_the_options_and_a_single_click_nothing(self):
        p = self.start_with_document()
        tx, ty = self.tray_point()
        before = {w.id for w in self.windows(p)}
        self.click(tx, ty)
        time.sleep(0.8)
        self.assertEqual({w.id for w in self.windows(p)}, before, "a single click does nothing")
        self.move_pointer(tx, ty)
        self.x("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
        options = self.wait_window_named(p, "Tackly - Options")
        # A second double click while it is open opens nothing more.
        self.x("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(0.8)
        self.assertEqual(len([w for w in self.windows(p) if w.name() == "Tackly - Options"]), 1)
        options.activate()
        self.x("xdotool", "key", "Escape")
        self.gone(p, "Tackly - Options")


if __name__ == "__main__":
    t.main()
