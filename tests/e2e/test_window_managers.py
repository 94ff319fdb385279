# SPDX-License-Identifier: GPL-3.0-or-later
"""A note window under other window managers and compositors: fluxbox and icewm put it into a
frame of its own size, and picom draws shadows. Clicks on its transparent pixels, and on all
of it in click-through mode, reach the window below, the only shadow is the picture's own,
and on icewm "Stay On Top" switches off too. A window manager that frames the note with a
title bar first and takes the bar away only seconds later still gets clicks through."""

import os
import queue
import subprocess
import sys
import threading

import tacklytest as t
import test_note_window


class PicomShadows(t.Session):
    """openbox with picom drawing shadows."""

    desktop_compositor = "picom"
    desktop_tray = False
    show_note = test_note_window.NoteWindow.show_note
    catcher = test_note_window.NoteWindow.catcher
    picture_centre = test_note_window.NoteWindow.picture_centre
    test_clicks_pass_through_transparent_pixels = test_note_window.NoteWindow.test_clicks_pass_through_transparent_pixels
    test_click_through_read_from_the_element = test_note_window.NoteWindow.test_click_through_read_from_the_element

    def test_turned_note_shows_only_its_own_shadow_and_lets_clicks_through_its_corners(self):
        catcher = self.catcher(0, 0, 1100, 700)
        # The catcher is a plain dark window: what lies beneath the note's margin.
        demo, win = self.show_note(x=600, y=150, angle=3000, transp=255)
        x, y, w, h = win.geometry()
        below = self.screenshot().pixel(x - 40, y + h // 2)
        # The window's corners and a ring just outside the window, where a compositor's
        # shadow of the square would fall.
        margin = [(x + 3, y + 3), (x + w - 4, y + 3), (x + 3, y + h - 4), (x + w - 4, y + h - 4)]
        ring = [(x - d, y + h // 5) for d in (2, 5, 9)] + [(x + w // 5, y - d) for d in (2, 5, 9)]
        ring += [(x + w + d, y + h - h // 5) for d in (1, 4, 8)] + [(x + w - w // 5, y + h + d) for d in (1, 4, 8)]
        # The window manager frames the window after it is drawn, and the compositor reads
        # the hint on the frame then (and a slow one paints the note over the dark catcher
        # only a moment after the show).
        def drawn_without_shadow(s):
            return not t.close_to(s.pixel(x + w // 2, y + h // 2), below, 30) and all(
                t.close_to(s.pixel(*p), below, 3) for p in margin + ring)

        shot = self.wait_screen(drawn_without_shadow, os.path.join(self.home, "turned.png"), timeout=5)
        for p in margin + ring:
            self.assertTrue(t.close_to(shot.pixel(*p), below, 3),
                            "no shadow at %r: %r, the window below is %r" % (p, shot.pixel(*p), below))
        self.assertFalse(t.close_to(shot.pixel(x + w // 2, y + h // 2), below, 30), "the note is drawn")
        for px, py in margin:
            self.click(px, py)
            self.assertEqual(catcher.expect("click", timeout=3), "click %d %d" % (px, py))


class FluxboxPicom(PicomShadows):
    desktop_wm = "fluxbox"


class IcewmPicom(PicomShadows):
    desktop_wm = "icewm"
    # icewm keeps the layer of a window mapped above as its wish and puts the state back.
    check_shown_note = test_note_window.NoteWindow.check_shown_note
    test_stays_on_top_switched_live = test_note_window.NoteWindow.test_stays_on_top_switched_live


class LateBareFrame(t.Session):
    """A window manager that frames the note with a title bar and takes it away later."""

    desktop_wm = "none"
    desktop_tray = False
    show_note = test_note_window.NoteWindow.show_note
    catcher = test_note_window.NoteWindow.catcher

    def test_clicks_pass_through_transparent_pixels_once_the_title_bar_goes(self):
        wm = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "titlebar_wm.py")],
                              env=self.env, text=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (wm.kill(), wm.wait(), wm.stdout.close()))
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line.split()) for line in wm.stdout], daemon=True).start()
        self.assertEqual(lines.get(timeout=10), ["ready"])
        catcher = self.catcher(0, 0, 700, 600)
        demo, win = self.show_note(x=100, y=150, transp=255)
        while True:
            line = lines.get(timeout=15)
            if line == ["bare", "0x%x" % win.id]:
                break
        x, y, w, h = win.geometry()
        self.assertEqual((x, y), (100, 150), "the window stands in the frame's corner")

        def click_reaches_catcher():
            self.click(x + 2, y + 2)
            try:
                return catcher.expect("click", timeout=0.5) == "click %d %d" % (x + 2, y + 2)
            except AssertionError:
                return False

        t.wait_until(click_reaches_catcher, 5, what="a click on a transparent corner to pass the frame")
        self.click(x + w // 2, y + h // 2)
        with self.assertRaises(AssertionError, msg="the face takes the click"):
            catcher.expect("click", timeout=1)


if __name__ == "__main__":
    t.main()
