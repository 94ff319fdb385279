# SPDX-License-Identifier: GPL-3.0-or-later
"""At home on every desktop: without a compositing manager, on several workspaces, with a
dialog lost behind other windows, and what the properties dialog and the wheel do."""

import os
import re
import signal
import subprocess
import time
import xml.etree.ElementTree as ET

import tacklytest as t
import test_interaction
from test_interaction import yellow

ALL_DESKTOPS = "4294967295"


class Notes(test_interaction.Interaction):
    """The note helpers of the interaction tests, without their tests."""


for _name in dir(test_interaction.Interaction):
    if _name.startswith("test_"):
        setattr(Notes, _name, None)


def desktop_of(win):
    m = re.search(r"= (\d+)", win.prop("_NET_WM_DESKTOP"))
    return m.group(1) if m else None


class WithoutCompositor(Notes):
    desktop_compositor = False

    def test_hard_outline_without_a_compositor_and_soft_edges_when_one_comes(self):
        self.assertFalse(self.compositing())
        # Rotated: the square window's corners hold nothing of the note.
        p, wins = self.start_notes(("Round", dict(x=300, y=150, angle=2000)))
        a = wins["Round"]
        x, y, w, h = a.geometry()
        self.wait_message_or_balloon(p, "need a compositing manager")
        balloon = t.wait_until(lambda: self.balloons(p), 5, what="the balloon on the screen")
        corners = [(x + 3, y + 3), (x + w - 4, y + 3), (x + 3, y + h - 4), (x + w - 4, y + h - 4)]

        def desktop_at_corners():
            shot = self.screenshot()
            return all(t.close_to(shot.pixel(*c), t.GREY, 2) for c in corners) and shot

        shot = t.wait_until(desktop_at_corners, 5, what="the desktop at the note's corners, not black")
        self.screenshot(os.path.join(self.home, "no-compositor.png"))
        self.assertTrue(yellow(shot.pixel(x + w // 2, y + h // 2)), "the note itself is drawn")
        bounding = self.bounding_extents(a)
        self.assertTrue(bounding and bounding[2] < w, "clipped to its outline: %r" % (bounding,))

        # A compositing manager arrives: soft edges again, without a restart, and the notice
        # that said otherwise goes at once.
        self.start_compositor()
        t.wait_until(lambda: self.bounding_extents(a) is None, 5, what="the bounding shape gone")
        t.wait_until(lambda: not set(balloon) & set(self.balloons(p)), 3, what="the balloon taken back")
        shot = self.screenshot(os.path.join(self.home, "compositor-later.png"))
        for c in corners:
            self.assertTrue(t.close_to(shot.pixel(*c), t.GREY, 2), "blended at %r: %r" % (c, shot.pixel(*c)))
        # The program said it once, and not again.
        self.assertEqual(len(self.said(p, "need a compositing manager")), 1)
        self.assertEqual(self.saved(p)["Round"]["angle"], 2000)

    def test_compositing_lost_while_running_is_told_once_and_taken_back_when_it_returns(self):
        compositor = self.start_compositor()
        p, wins = self.start_notes(("N", dict(x=300, y=150)))
        time.sleep(0.5)
        self.assertEqual(self.said(p, "need a compositing manager"), [])
        compositor.kill()
        compositor.wait()
        self.wait_message_or_balloon(p, "need a compositing manager")
        balloon = t.wait_until(lambda: self.balloons(p), 5, what="the balloon on the screen")
        compositor = self.start_compositor()
        t.wait_until(lambda: not set(balloon) & set(self.balloons(p)), 3, what="the balloon taken back")
        compositor.kill()
        compositor.wait()
        t.wait_until(lambda: self.bounding_extents(wins["N"]) is not None, 5, what="the hard outline again")
        time.sleep(0.5)
        self.assertEqual(len(self.said(p, "need a compositing manager")), 1, "once a run")

    def balloons(self, p):
        """Ids of the program's windows that are neither notes nor the tray icon."""
        return [w.id for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" not in w.net_wm_state()
                and w.geometry()[2] > 64]

    def test_outline_of_solid_pixels_when_the_compositor_goes(self):
        # Once by a crash, once by a clean exit: each time the outline comes back at once,
        # made of the pixels at least half covered, so that no dark fringe shows.
        p, wins = self.start_notes(("Round", dict(x=300, y=150, angle=2000)))
        a = wins["Round"]
        x, y, w, h = a.geometry()
        corners = [(x + 3, y + 3), (x + w - 4, y + 3), (x + 3, y + h - 4), (x + w - 4, y + h - 4)]
        for how in (signal.SIGKILL, signal.SIGTERM):
            cm = self.start_compositor()
            t.wait_until(lambda: self.bounding_extents(a) is None, 5, what="soft edges with the compositor")
            time.sleep(0.3)
            soft = self.screenshot()
            cm.send_signal(how)
            cm.wait(5)
            t.wait_until(lambda: self.bounding_extents(a), 5, what="the outline after %s" % how.name)
            hard = t.wait_until(lambda: (lambda s: s if all(t.close_to(s.pixel(*c), t.GREY, 2) for c in corners)
                                         else None)(self.screenshot()), 5,
                                what="the desktop at the corners after %s, not black" % how.name)
            hard.save(os.path.join(self.home, "compositor-gone-%s.png" % how.name))
            # Inside the outline a pixel shows its colour over black; with the compositor the
            # same pixel showed over the grey desktop by (1 - alpha): alpha >= 1/2 leaves at
            # most half the grey between the two.
            fringe = [(px, py) for py in range(y, y + h) for px in range(x, x + w)
                      if hard.pixel(px, py) != t.GREY
                      and any(int(u) - int(v) > 72 for u, v in zip(soft.pixel(px, py), hard.pixel(px, py)))]
            self.assertFalse(fringe, "%d pixels less than half covered inside the outline after %s, e.g. %s"
                             % (len(fringe), how.name, fringe[:5]))

    def bounding_extents(self, win):
        """(x, y, width, height) of the window's bounding shape."""
        out = self.x("xwininfo", "-shape", "-id", str(win.id)).stdout
        part = out.split("Window shape extents:", 1)
        if len(part) < 2:
            return None
        m = re.match(r"\s*(\d+)x(\d+)([+-]\d+)([+-]\d+)", part[1])
        return m and (int(m.group(3)), int(m.group(4)), int(m.group(1)), int(m.group(2)))

    def said(self, p, text):
        return [line for line in re.findall(r"(?:tray balloon|message box): (.*)", self.output(p)) if text in line]

    def wait_message_or_balloon(self, p, text):
        t.wait_until(lambda: self.said(p, text), 10, what="the word about the compositing manager")


class BeforeAnyWindowManager(t.Session):
    """An X server without a window manager: the states a note window asks for stay as it
    wrote them before its map (a window manager rewrites them as it takes the window)."""

    def setUp(self):
        super().setUp()
        read, write = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24",
                                   "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.addCleanup(lambda: (server.kill(), server.wait()))
        with os.fdopen(read) as f:
            number = f.readline().strip()
        self.assertTrue(number.isdigit(), "Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def test_a_note_on_all_workspaces_asks_for_it_before_its_map(self):
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(t.settings_xml(t.note_xml("One", x=100, y=100),
                                   t.note_xml("All", x=500, y=100, allworkspaces=True)))
        p = self.start()
        wins = t.wait_until(lambda: (lambda ws: ws if len(ws) == 2 else None)(
            [w for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()]), 15,
            what="two notes")
        by_x = {w.geometry()[0]: w for w in wins}
        self.assertIn("_NET_WM_STATE_STICKY", by_x[500].net_wm_state())
        self.assertEqual(desktop_of(by_x[500]), ALL_DESKTOPS)
        self.assertNotIn("_NET_WM_STATE_STICKY", by_x[100].net_wm_state())
        self.assertIsNone(desktop_of(by_x[100]))


class Desktops(Notes):
    def test_on_all_workspaces_item_and_restart(self):
        p, wins = self.start_notes(("W", dict(x=250, y=120)))
        a = wins["W"]
        # A document without the attribute: one workspace, as before.
        self.assertNotEqual(desktop_of(a), ALL_DESKTOPS)
        self.assertNotIn("_NET_WM_STATE_STICKY", a.net_wm_state())
        self.menu_command(p, a, "allworkspaces")
        t.wait_until(lambda: desktop_of(a) == ALL_DESKTOPS, 5, what="the note on every workspace")
        self.x("xdotool", "set_desktop", "1")
        t.wait_until(lambda: self.x("xdotool", "get_desktop").stdout.strip() == "1", 5, what="workspace 2")
        self.assertTrue(a.mapped(), "still seen on the other workspace")
        self.x("xdotool", "set_desktop", "0")
        saved = self.saved(p)
        self.assertEqual(saved["W"]["allworkspaces"], "TRUE")
        attrs = list(ET.parse(self.settings_file).getroot().find("Notes/Note/attributes").attrib)
        # Right after createtime; only a change time may follow.
        self.assertEqual(attrs[attrs.index("createtime"):][:2], ["createtime", "allworkspaces"])
        self.assertIn(attrs[-1], ("allworkspaces", "changetime"))
        # Kept across a restart, set before the window is mapped.
        p = self.start()
        a = t.wait_until(lambda: self.notes(p), 15, what="the note again")[0]
        t.wait_until(lambda: desktop_of(a) == ALL_DESKTOPS, 5, what="the note on every workspace again")
        # And off again: back on the workspace the user looks at.
        self.x("xdotool", "set_desktop", "2")
        self.menu_command(p, a, "allworkspaces")
        t.wait_until(lambda: desktop_of(a) == "2", 5, what="the note on the current workspace")
        self.assertEqual(self.saved(p)["W"]["allworkspaces"], "FALSE")

    def test_tray_click_and_note_right_click_bring_a_lost_dialog_back(self):
        p, wins = self.start_notes(("D", dict(x=250, y=120)))
        self.tray_command(p, "options")
        dialog = self.wait_window_named(p, "Tackly - Options")
        # No minimise button on the program's dialogs: the Motif hints (flags, functions,
        # decorations) ask for no minimise function and no minimise decoration.
        hints = [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", dialog.prop("_MOTIF_WM_HINTS"))]
        self.assertEqual(hints[0] & 3, 3, hints)
        self.assertFalse(hints[1] & 8, "no minimise function: %r" % hints)
        self.assertFalse(hints[2] & (1 | 32), "no minimise button: %r" % hints)
        # Hidden as a window manager may hide it (iconified), then found again from the tray.
        self.x("xdotool", "windowminimize", "--sync", str(dialog.id), check=False)
        t.wait_until(lambda: not dialog.mapped(), 5, what="the dialog hidden")
        self.click(*self.tray_point())
        t.wait_until(lambda: dialog.mapped() and self.active() == dialog.id, 5,
                     what="the dialog back and active")
        # Behind another window, found again with a right click on a note.
        cover = subprocess.Popen(["xmessage", "-geometry", "600x400+0+0", "cover"], env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (cover.kill(), cover.wait()))
        coverwin = t.wait_until(lambda: self.x("xdotool", "search", "--sync", "--onlyvisible", "--name",
                                               "^xmessage$", check=False).stdout.split(), 5,
                                what="a covering window")[0]
        self.x("xdotool", "windowactivate", "--sync", coverwin, check=False)
        t.wait_until(lambda: self.active() == int(coverwin), 5, what="the other window active")
        self.click(*self.centre(wins["D"]), 3)
        t.wait_until(lambda: self.active() == dialog.id, 5, what="the dialog active again")

    def test_caret_stays_where_the_user_left_it(self):
        p, wins = self.start_notes(("abc", dict(x=250, y=120)))
        self.menu_command(p, wins["abc"], "properties")
        dialog = self.wait_window_named(p, "Tackly - Note Properties")
        t.wait_until(lambda: self.active() == dialog.id, 5, what="the dialog active")
        self.keys("Home")
        other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "other"], env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (other.kill(), other.wait()))
        otherwin = t.wait_until(lambda: self.x("xdotool", "search", "--onlyvisible", "--name", "^xmessage$",
                                               check=False).stdout.split(), 5, what="another window")[0]
        self.x("xdotool", "windowactivate", "--sync", otherwin, check=False)
        t.wait_until(lambda: self.active() == int(otherwin), 5, what="the other window active")
        dialog.activate()
        t.wait_until(lambda: self.active() == dialog.id, 5, what="the dialog active again")
        self.keys("X")
        self.assertIn("Xabc", self.saved(p), "typed where the caret was left, not at the end")

    def test_horizontal_wheel_only_with_alt(self):
        p, wins = self.start_notes(("H", dict(x=250, y=120, size=40)))
        a = wins["H"]
        g = a.geometry()
        cx, cy = self.centre(a)
        self.move_pointer(cx, cy)
        for button in ("6", "7", "6"):
            self.x("xdotool", "click", button)
        # One vertical step afterwards: the window grows by that one step only.
        self.wheel(cx, cy, up=True)
        t.wait_until(lambda: a.geometry()[2] > g[2], 5, what="the scale step")
        one_step = a.geometry()
        self.x("xdotool", "keydown", "alt", "click", "6", "keyup", "alt")
        time.sleep(0.3)
        self.assertEqual(a.geometry(), one_step, "the text size leaves the window alone")
        saved = self.saved(p)["H"]
        self.assertEqual(saved["scale"], 50208, saved)  # one step up from 46191, x 1 / 0.92
        self.assertIn(saved["size"], (37, 43), "one text-size step")

    def test_skin_change_takes_the_new_default_font_unless_chosen(self):
        os.makedirs(self.user_data, exist_ok=True)
        default = dict(face="Tahoma", size=49, color=2110266, style=0)
        chosen = dict(face="DejaVu Serif", size=30, color=255, style=1)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(t.settings_xml(t.note_xml("Default", x=100, y=100, **default),
                                   t.note_xml("Chosen", x=500, y=100, **chosen)))
        p = self.start()
        found = t.wait_until(lambda: (lambda ws: ws if len(ws) == 2 else None)(self.notes(p)), 15, what="2 notes")
        time.sleep(0.5)
        for win in found:
            self.menu_command(p, win, "properties")
            dialog = self.wait_window_named(p, "Tackly - Note Properties")
            t.wait_until(lambda: self.active() == dialog.id, 5, what="the dialog active")
            # The skin box, then Midnight (the list is sorted: Classic Yellow, Index Card,
            # Kraft Tag, Midnight).
            self.keys("Tab", "Down", "Down", "Down", "Return")
            t.wait_until(lambda: [w for w in self.windows(p) if w.name() == "Tackly - Note Properties"] == [], 5,
                         what="the dialog closed with OK")
            time.sleep(0.3)
        p.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(p), 0)
        fonts = {n.find("text").text: (n.get("skin"), dict(n.find("font").attrib))
                 for n in ET.parse(self.settings_file).getroot().iter("Note")}
        self.assertEqual(fonts["Default"], ("Midnight", {"face": "DejaVu Sans", "size": "42",
                                                         "color": "14084851", "style": "0"}))
        self.assertEqual(fonts["Chosen"], ("Midnight", {"face": "DejaVu Serif", "size": "30",
                                                        "color": "255", "style": "1"}))


if __name__ == "__main__":
    t.main()
