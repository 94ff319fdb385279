"""A note window on the desktop: place, size, per-pixel alpha, constant alpha, input shape,
click-through, stays-on-top and no taskbar entry."""

import os
import queue
import subprocess
import threading
import time

import tacklytest as t

DEMO = os.path.join(t.BUILD, "bin", "tackly-notedemo")

NOTE = """<Note skin="{skin}" scale="{scale}" angle="{angle}" transp="{transp}" hovertransp="255" x="{x}" y="{y}">
  <font face="Tahoma" size="49" color="0" style="0"/>
  <attributes grouped="FALSE" visible="TRUE" stayontop="TRUE" locked="FALSE" clickthrough="{ct}" createtime="39625,6925868519"/>
  <text>Sample Note...</text>
</Note>"""


class Demo:
    """tackly-notedemo talking through pipes."""

    def __init__(self, session, *args):
        self.p = subprocess.Popen([DEMO, *args], env=session.env, cwd=session.home, text=True,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        session.addCleanup(self.stop)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def expect(self, prefix, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                line = None
            if line is None:
                raise AssertionError("no %r from the demo; stderr:\n%s" % (prefix, self.stderr()))
            if line.startswith(prefix):
                return line

    def stderr(self):
        if self.p.poll() is None:
            return "(still running)"
        return self.p.stderr.read()

    def send_get(self, command):
        self.p.stdin.write(command + "\n")
        self.p.stdin.flush()
        return self.expect(command.split()[0] + " ")

    def send(self, command):
        self.p.stdin.write(command + "\n")
        self.p.stdin.flush()
        return self.expect("ok " + command.split()[0])

    def stop(self):
        if self.p.poll() is None:
            self.p.terminate()
            try:
                self.p.wait(5)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()


class NoteWindow(t.Session):
    def show_note(self, skin="Classic Yellow", scale=46191, angle=0, transp=239, x=43, y=46, ct="FALSE"):
        path = os.path.join(self.home, "note.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(NOTE.format(skin=skin, scale=scale, angle=angle, transp=transp, x=x, y=y, ct=ct))
        demo = Demo(self, path)
        wid = int(demo.expect("note 0").split()[2], 16)
        demo.expect("ready")
        win = t.Window(self, wid)
        t.wait_until(win.mapped, what="the note mapped")
        self.wait_painted(win)
        return demo, win

    def catcher(self, x, y, w, h):
        c = Demo(self, "--catcher", str(x), str(y), str(w), str(h))
        win = t.Window(self, int(c.expect("catcher").split()[1], 16))
        t.wait_until(win.mapped, what="the catcher mapped")
        return c

    def picture_centre(self, demo):
        demo.p.stdin.write("centre\n")
        demo.p.stdin.flush()
        return tuple(int(v) for v in demo.expect("centre").split()[1:])

    def on_screen(self, premultiplied, transp, desktop=t.GREY):
        r, g, b, a = premultiplied
        k = transp / 255.0
        return tuple(round(c * k + d * (1 - a * k / 255.0)) for c, d in zip((r, g, b), desktop))

    def test_place_size_and_pixels(self):
        demo, win = self.show_note(x=43, y=46, transp=239)
        # 476 pixels high or wide at 0.46191 gives a 312-pixel canvas; the size comes from the
        # skin, so it is read back from the picture geometry rather than assumed.
        x, y, w, h = win.geometry()
        self.assertEqual((x, y), (43, 46))
        self.assertEqual(w, h)
        shot = self.screenshot(os.path.join(self.home, "note.png"))
        self.assertTrue(t.close_to(shot.pixel(x + 2, y + 2), t.GREY), "desktop shows through the corner")
        self.assertTrue(t.close_to(shot.pixel(x + w - 3, y + h - 3), t.GREY))
        centre = self.picture_centre(demo)
        self.assertEqual(centre[3], 255, "the face is opaque at its centre")
        r, g, b = centre[:3]
        self.assertTrue(r > 150 and g > 150 and b < r - 60, "Classic Yellow is yellow: %r" % (centre,))
        seen = shot.pixel(x + w // 2, y + h // 2)
        self.assertTrue(t.close_to(seen, self.on_screen(centre, 239), 3), (seen, centre))
        self.assertFalse(t.close_to(seen, centre[:3], 3), "239 blends the desktop in")
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", win.net_wm_state())
        self.assertIn("_NET_WM_STATE_SKIP_PAGER", win.net_wm_state())
        self.assertIn("_NET_WM_STATE_ABOVE", win.net_wm_state())

        demo.send("transp 255")
        shot = self.wait_screen(lambda s: t.close_to(s.pixel(x + w // 2, y + h // 2), centre[:3], 2),
                                os.path.join(self.home, "opaque.png"))
        self.assertTrue(t.close_to(shot.pixel(x + w // 2, y + h // 2), centre[:3], 2))
        self.assertEqual(win.geometry(), (x, y, w, h))

    def test_whole_picture_reaches_the_screen(self):
        # Large enough that the picture goes to the server in several parts without MIT-SHM.
        demo, win = self.show_note(x=30, y=20, scale=110000, angle=1700, transp=255)
        x, y, w, h = win.geometry()
        expected_path = os.path.join(self.home, "canvas.ppm")
        demo.send("canvas " + expected_path)
        with open(expected_path, "rb") as f:
            expected = t.Picture(f.read())
        self.assertEqual((expected.width, expected.height), (w, h))
        shot = self.screenshot(os.path.join(self.home, "whole.png"))
        wrong = [(px, py) for py in range(h) for px in range(w)
                 if not t.close_to(shot.pixel(x + px, y + py), expected.pixel(px, py), 3)]
        self.assertEqual(wrong[:10], [], "%d of %d pixels differ" % (len(wrong), w * h))

    def test_rotated_note_keeps_its_corner(self):
        demo, win = self.show_note(x=200, y=150, scale=46191, angle=3000, transp=255)
        x, y, w, h = win.geometry()
        self.assertEqual((x, y), (200, 150))
        demo.send("scale 80000")
        t.wait_until(lambda: win.geometry()[2] > w, what="the note to grow")
        x2, y2, w2, h2 = win.geometry()
        self.assertEqual((x2, y2), (200, 150), "the top-left corner stays put")
        self.assertEqual(w2, h2)
        self.assertEqual(round(w2 / w, 1), round(80000 / 46191, 1))
        centre = self.picture_centre(demo)[:3]
        shot = self.wait_screen(lambda s: t.close_to(s.pixel(x2 + w2 // 2, y2 + h2 // 2), centre, 2)
                                and t.close_to(s.pixel(x2 + 3, y2 + 3), t.GREY),
                                os.path.join(self.home, "rotated.png"))
        self.assertTrue(t.close_to(shot.pixel(x2 + 3, y2 + 3), t.GREY))
        self.assertTrue(t.close_to(shot.pixel(x2 + w2 // 2, y2 + h2 // 2), centre, 2))

    def test_clicks_pass_through_transparent_pixels(self):
        catcher = self.catcher(0, 0, 700, 600)
        demo, win = self.show_note(x=100, y=100, transp=255)
        x, y, w, h = win.geometry()

        def clicks_reach_catcher(px, py):
            self.click(px, py)
            try:
                line = catcher.expect("click", timeout=1.5)
            except AssertionError:
                return False
            return line == "click %d %d" % (px, py)

        self.assertTrue(clicks_reach_catcher(x + 2, y + 2), "a transparent corner lets the click through")
        self.assertFalse(clicks_reach_catcher(x + w // 2, y + h // 2), "the face takes the click")

        demo.send("clickthrough on")
        t.wait_until(lambda: clicks_reach_catcher(x + w // 2, y + h // 2), 10,
                     what="click-through to let a click on the face pass")
        demo.send("clickthrough off")
        time.sleep(0.2)
        self.assertFalse(clicks_reach_catcher(x + w // 2, y + h // 2))
        self.assertTrue(clicks_reach_catcher(x + 2, y + 2), "the alpha shape is back, not a full rectangle")

        # After a resize the shape still follows the picture.
        demo.send("scale 70000")
        t.wait_until(lambda: win.geometry()[2] > w, what="the note to grow")
        x, y, w, h = win.geometry()
        time.sleep(0.3)
        self.assertTrue(clicks_reach_catcher(x + w - 3, y + h - 3))
        self.assertFalse(clicks_reach_catcher(x + w // 2, y + h // 2))
        demo.send("clickthrough on")
        demo.send("clickthrough off")
        demo.send("scale 50000")
        t.wait_until(lambda: win.geometry()[2] < w, what="the note to shrink")
        x, y, w, h = win.geometry()
        time.sleep(0.3)
        self.assertFalse(clicks_reach_catcher(x + w // 2, y + h // 2))
        self.assertTrue(clicks_reach_catcher(x + 2, y + h - 3))

    def test_click_through_read_from_the_element(self):
        catcher = self.catcher(0, 0, 700, 600)
        demo, win = self.show_note(x=100, y=100, transp=255, ct="TRUE")
        x, y, w, h = win.geometry()
        self.click(x + w // 2, y + h // 2)
        self.assertEqual(catcher.expect("click", timeout=3), "click %d %d" % (x + w // 2, y + h // 2))

    def test_stays_on_top_switched_live(self):
        demo, win = self.show_note(x=60, y=60, transp=255)
        before = win.geometry()
        demo.send("stayontop off")
        t.wait_until(lambda: "_NET_WM_STATE_ABOVE" not in win.net_wm_state(), what="ABOVE to go")
        self.assertTrue(win.mapped())
        self.assertEqual(win.geometry(), before)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", win.net_wm_state())
        demo.send("stayontop on")
        t.wait_until(lambda: "_NET_WM_STATE_ABOVE" in win.net_wm_state(), what="ABOVE to come back")
        self.assertEqual(win.geometry(), before)
        # Hidden and shown again (Qt may re-create the X window on this show), it is still
        # without a taskbar entry, in its place, and transparent to clicks in its corners.
        catcher = self.catcher(0, 0, 600, 500)
        demo.send("hide")
        t.wait_until(lambda: not win.mapped(), what="the note hidden")
        demo.send("show")
        win = t.Window(self, int(demo.send_get("id").split()[1], 16))
        self.check_shown_note(demo, win, before, catcher)

    def test_native_window_recreated(self):
        demo, win = self.show_note(x=60, y=60, transp=255)
        before = win.geometry()
        catcher = self.catcher(0, 0, 600, 500)
        demo.send("recreate")
        new = t.Window(self, int(demo.send_get("id").split()[1], 16))
        self.assertNotEqual(new.id, win.id)
        self.check_shown_note(demo, new, before, catcher)
        # The band is still switched on the new window.
        demo.send("stayontop off")
        t.wait_until(lambda: "_NET_WM_STATE_ABOVE" not in new.net_wm_state(), what="ABOVE to go")
        self.assertEqual(new.geometry(), before)

    def check_shown_note(self, demo, win, before, catcher):
        t.wait_until(win.mapped, what="the note shown")
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", win.net_wm_state())
        self.assertIn("_NET_WM_STATE_ABOVE", win.net_wm_state())
        self.assertEqual(win.geometry(), before)
        x, y, w, h = before
        centre = self.picture_centre(demo)[:3]
        shot = self.wait_screen(lambda s: t.close_to(s.pixel(x + w // 2, y + h // 2), centre, 2),
                                os.path.join(self.home, "reshown.png"))
        self.assertTrue(t.close_to(shot.pixel(x + w // 2, y + h // 2), centre, 2))
        self.click(x + 2, y + 2)
        self.assertEqual(catcher.expect("click", timeout=3), "click %d %d" % (x + 2, y + 2))

    def test_written_element(self):
        demo, win = self.show_note(x=43, y=46)
        demo.send("hide")
        t.wait_until(lambda: not win.mapped(), what="the note hidden")
        demo.p.stdin.write("write\n")
        demo.p.stdin.flush()
        line = demo.expect("<?xml").split("?>", 1)[1].strip()
        self.assertEqual(
            line,
            '<Note skin="Classic Yellow" scale="46191" angle="0" transp="239" hovertransp="255" x="43" y="46"> '
            '<font face="Tahoma" size="49" color="0" style="0"/> '
            '<attributes grouped="FALSE" visible="FALSE" stayontop="TRUE" locked="FALSE" clickthrough="FALSE" '
            'createtime="39625.6925868519" allworkspaces="FALSE"/> <text>Sample Note...</text> </Note>')


class NoteWindowWithoutSharedMemory(t.Session):
    """The picture when the X server shares no memory with the program, as on a remote display."""

    desktop_shm = False
    show_note = NoteWindow.show_note
    picture_centre = NoteWindow.picture_centre
    on_screen = NoteWindow.on_screen
    test_place_size_and_pixels = NoteWindow.test_place_size_and_pixels
    test_whole_picture_reaches_the_screen = NoteWindow.test_whole_picture_reaches_the_screen


if __name__ == "__main__":
    t.main()
