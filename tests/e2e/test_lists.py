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
    def start_with_document(self, env=None):
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w") as f:
            f.write(DOCUMENT)
        p = self.start(env=env)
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

    def test_the_window_manager_closes_every_dialog(self):
        # Alt+F4 is the window manager's close: it works only where the dialog allows closing
        # (the Motif functions), and means Close or Cancel.
        p = self.start_with_document()
        for item, name in (("options", "Tackly - Options"), ("list", "Tackly - Notes List"),
                           ("about", "Tackly - About")):
            self.tray_command(p, item)
            dialog = self.wait_window_named(p, name)
            functions = int(dialog.prop("_MOTIF_WM_HINTS").split("=")[1].split(",")[1], 16)
            self.assertTrue(functions & 32, "%s may be closed: %#x" % (name, functions))
            self.assertFalse(functions & 8, "%s may not be minimised: %#x" % (name, functions))
            dialog.activate()
            self.x("xdotool", "key", "alt+F4")
            self.gone(p, name)
            self.assertIsNone(p.poll())
        self.tray_command(p, "close")
        self.assertEqual(self.wait_exit(p), 0)


    # -- links when no browser can be started: a message with the address

    def without_browser(self):
        """Starts the program without any browser to start: an empty PATH and no BROWSER."""
        return self.start_with_document(env=t.without_browser(self.env, self.home))

    def test_links_that_no_browser_opens_are_told_with_the_address(self):
        p = self.without_browser()
        self.tray_command(p, "skins")
        self.wait_message(p, "No web browser could open this address:\\nhttps://tackly.example.org/index.php?"
                             "page=download-skins")
        self.answer_box(p)
        # The About box's link, clicked.
        self.tray_command(p, "about")
        about = self.wait_window_named(p, "Tackly - About")
        before = len(self.message_boxes(p))
        x, y, w, h = about.geometry()
        shot = self.screenshot()
        # The link is the one blue text of the box.
        blue = [(px, py) for py in range(y, y + h) for px in range(x, x + w)
                if (lambda c: c[2] > 180 and c[0] < 80 and c[1] < 80)(shot.pixel(px, py))]
        self.assertTrue(blue, "the link shows")
        bx, by = blue[len(blue) // 2]
        self.click(bx, by)
        t.wait_until(lambda: len(self.message_boxes(p)) > before, 10, what="the second message")
        self.assertEqual(self.message_boxes(p)[-1],
                         "No web browser could open this address:\\nhttps://tackly.example.org")
        self.answer_box(p)
        self.assertIsNone(p.poll())

    # -- the scroll bar of the notes list shows where the list stands

    def scroll_bar(self, lst):
        """(top, bottom) of the track and (top, bottom) of the handle in the list's scroll bar."""
        x, y, w, h = lst.geometry()
        self.move_pointer(x - 50 if x > 60 else x + w + 50, y + h // 2)  # no hover colour
        time.sleep(0.2)
        shot = self.screenshot()
        column = {py: shot.pixel(x + w - 20, py)[0] for py in range(y, y + h)}
        handle = [py for py, v in column.items() if 130 <= v <= 185]
        self.assertTrue(handle, "a handle in the scroll bar")
        # The longest run of handle pixels, and the groove on either side up to the arrows.
        runs, start = [], handle[0]
        for a, b in zip(handle, handle[1:] + [None]):
            if b != a + 1:
                runs.append((start, a))
                start = b
        h0, h1 = max(runs, key=lambda r: r[1] - r[0])
        top, bottom = h0, h1
        while 130 <= column.get(top - 1, 255) <= 240:
            top -= 1
        while 130 <= column.get(bottom + 1, 255) <= 240:
            bottom += 1
        return (top, bottom), (h0, h1)

    def check_scroll_bar(self, count):
        notes = [t.note_xml("Row %d" % i, x=700, y=100, createtime=i + 1, visible=False) for i in range(count)]
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w") as f:
            f.write(t.settings_xml(*notes))
        p = self.start()
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        self.tray_command(p, "list")
        lst = self.wait_window_named(p, "Tackly - Notes List")
        time.sleep(0.3)
        (top, bottom), (h0, h1) = self.scroll_bar(lst)
        self.assertLessEqual(h0 - top, 3, "at the top of the list the handle is at the top")
        long_list = count > 10
        length = h1 - h0 + 1
        if long_list:
            self.assertLess(length, (bottom - top) / 4)
        else:
            self.assertGreater(length, (bottom - top) / 2)
        x, y, w, h = lst.geometry()
        self.move_pointer(x + w // 2, y + h // 2)
        self.x("xdotool", "click", "--repeat", "80", "--delay", "5", "5")
        time.sleep(0.3)
        (top, bottom), (h0, h1) = self.scroll_bar(lst)
        self.assertLessEqual(bottom - h1, 3, "at the bottom of the list the handle is at the bottom")
        self.assertEqual(h1 - h0 + 1, length)
        self.screenshot(os.path.join(self.home, "list-%d-bottom.png" % count))

    def test_scroll_bar_of_a_short_list(self):
        self.check_scroll_bar(5)

    def test_scroll_bar_of_a_long_list(self):
        self.check_scroll_bar(33)


if __name__ == "__main__":
    t.main()
