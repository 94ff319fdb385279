# SPDX-License-Identifier: GPL-3.0-or-later
"""Notes on a scaled screen: whatever Qt's scale factor, a note keeps its stored place and
size in device pixels, shows its picture 1:1, and moves by device pixels."""

import os
import re
import signal
import time

import tacklytest as t
import test_interaction as ti

SIDE = ti.SIDE_AT_SAMPLE_SCALE  # device pixels, whatever the scale factor


class Scaled(t.Session):
    """Runs the program with `scaling` added to its environment; `xft_dpi` goes into the X
    resources first."""

    scaling = {}
    xft_dpi = None

    def start_scaled(self, notes, scaled=True):
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(t.settings_xml(*(t.note_xml(text, **kw) for text, kw in notes)))
        if scaled and self.xft_dpi:
            self.x("sh", "-c", "echo 'Xft.dpi: %d' | xrdb -nocpp -merge" % self.xft_dpi)
        saved = dict(self.env)
        if scaled:
            self.env.update(self.scaling)
        try:
            p = self.start()
        finally:
            self.env = saved
        wins = t.wait_until(lambda: (lambda ws: ws if len(ws) == len(notes) else None)(self.notes(p)), 15,
                            what="%d note(s)" % len(notes))
        return p, wins

    def notes(self, p):
        return [w for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()]

    def wait_geometry(self, win, expected, what):
        t.wait_until(lambda: win.geometry() == expected, 5,
                     what=what + " %r (is %r)" % (expected, win.geometry()))

    def saved(self, p):
        p.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(p), 0)
        return ti.Interaction.read_saved(self)

    def test_moves_by_device_pixels(self):
        # Plain, beneath the note; started unscaled, so its window is where asked.
        catcher = ti.Catcher(self, 0, 0, 1000, 750)
        x, y = 301, 157  # odd: not a whole logical pixel at factor 1.5 or 2
        p, (a,) = self.start_scaled([("A", dict(x=x, y=y))])
        self.wait_geometry(a, (x, y, SIDE, SIDE), "the stored place and size in device pixels")
        shot = self.wait_painted(a, path=os.path.join(self.home, "scaled.png"))
        self.assertTrue(ti.yellow(shot.pixel(x + SIDE // 2, y + SIDE // 2)), "the paper at the centre")

        # The transparent corner lets a click through to the window beneath.
        self.click(x + 3, y + 3)
        self.assertIsNotNone(catcher.expect("click", 3), "a click on the transparent corner passes through")

        # Keys move by 5 and 1 device pixels.
        self.click(x + SIDE // 2, y + SIDE // 2)
        self.assertIsNone(catcher.expect("click", 1.0), "the face takes the click")
        t.wait_until(lambda: self.x("xdotool", "getactivewindow", check=False).stdout.strip() == str(a.id), 5,
                     what="the note to have the focus")
        for k in ("Left", "ctrl+Down", "ctrl+Down", "ctrl+Down"):
            self.x("xdotool", "key", k)
            time.sleep(0.08)
        x, y = x - 5, y + 3
        self.wait_geometry(a, (x, y, SIDE, SIDE), "Left, then Ctrl+Down three times")

        # The grabbed spot stays under the cursor: an offset no logical pixel can make.
        gx, gy = x + SIDE // 2 - 11, y + SIDE // 2 + 7
        self.drag(gx, gy, gx + 37, gy + 23, steps=9)
        x, y = x + 37, y + 23
        self.wait_geometry(a, (x, y, SIDE, SIDE), "the note dragged by (37, 23)")
        time.sleep(0.3)
        self.assertEqual(a.geometry(), (x, y, SIDE, SIDE), "no late snapping")

        saved = self.saved(p)["A"]
        self.assertEqual((saved["x"], saved["y"], saved["scale"]), (x, y, 46191))

    def test_move_next_to_list(self):
        p, (a,) = self.start_scaled([("A", dict(x=901, y=401))])
        self.wait_geometry(a, (901, 401, SIDE, SIDE), "the stored place")
        self.tray_command(p, "list")
        lst = self.wait_window_named(p, "Tackly - Notes List")
        # Room above and left of the list, at an odd place.
        self.x("xdotool", "windowmove", "--sync", str(lst.id), "467", "391")
        time.sleep(0.5)
        lx, ly, lw, lh = lst.geometry()
        extents = [int(v) for v in re.findall(r"\d+", lst.prop("_NET_FRAME_EXTENTS").split("=")[-1])]
        left, top = lx - extents[0], ly - extents[2]
        # The first row's text, wherever the scaled layout puts it.
        factor = lw / 542  # the list's width unscaled
        before = {w.id for w in self.windows(p)}
        self.click(lx + lw // 2, ly + int(52 * factor), 3)  # below the search field
        t.wait_until(lambda: [w for w in self.windows(p) if w.id not in before], 5, what="the row's menu")
        time.sleep(0.2)
        self.x("xdotool", "key", "Down")
        self.x("xdotool", "key", "Return")
        self.wait_geometry(a, (left - SIDE - 5, top - SIDE - 5, SIDE, SIDE),
                           "5 device pixels left of and above the list's frame")
        lst.activate()
        self.x("xdotool", "key", "Escape")
        saved = self.saved(p)["A"]
        self.assertEqual((saved["x"], saved["y"]), (left - SIDE - 5, top - SIDE - 5))


class Factor150(Scaled):
    scaling = {"QT_SCALE_FACTOR": "1.5"}

    def test_picture_one_to_one(self):
        # The same note unscaled and at 1.5: the same pixels on the screen.
        x, y = 203, 121
        p, (a,) = self.start_scaled([("P", dict(x=x, y=y, angle=1000))], scaled=False)
        self.assertEqual(a.geometry(), (x, y, SIDE, SIDE))
        plain = self.wait_painted(a)
        self.assertEqual(self.saved(p)["P"]["x"], x)

        p, (a,) = self.start_scaled([("P", dict(x=x, y=y, angle=1000))])
        self.wait_geometry(a, (x, y, SIDE, SIDE), "the stored place and size in device pixels")
        expected = plain.region(x, y, SIDE, SIDE)
        scaled = self.wait_screen(lambda s: s.region(x, y, SIDE, SIDE) == expected,
                                  os.path.join(self.home, "one-to-one.png"))
        centre = scaled.pixel(x + SIDE // 2, y + SIDE // 2)
        self.assertTrue(ti.yellow(centre), "the paper at the centre, %r" % (centre,))
        self.assertTrue(t.close_to(scaled.pixel(x + 2, y + 2), t.GREY, 4), "the desktop through the corner")
        # Tiled or cut, the rows and columns at the right and bottom edges would differ.
        self.assertEqual(scaled.region(x, y, SIDE, SIDE), plain.region(x, y, SIDE, SIDE),
                         "the note's pixels as unscaled")

        # Read and written untouched: the same place.
        saved = self.saved(p)["P"]
        self.assertEqual((saved["x"], saved["y"]), (x, y))


class Factor200(Scaled):
    scaling = {"QT_SCALE_FACTOR": "2"}


class Dpi144(Scaled):
    xft_dpi = 144


del Scaled  # only its scaled forms run

if __name__ == "__main__":
    t.main()
