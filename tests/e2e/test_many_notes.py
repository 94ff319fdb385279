# SPDX-License-Identifier: GPL-3.0-or-later
"""Many notes at start: 300 notes of every bundled skin come up at their places, pixel for
pixel as when each is shown only after the one before it, also at the next start, which takes
the pictures the first one kept, and are saved in document order."""

import glob
import os
import re
import signal
import subprocess
import time

import tacklytest as t

DEMO = os.path.join(t.BUILD, "bin", "tackly-notedemo")
SKINS = ["Classic Yellow", "Index Card", "Kraft Tag", "Midnight", "Pink Pin", "Sky Tape"]
COUNT = 300
TRAY_TOP = 770  # the tray strip at the bottom is not compared

NOTE = ('    <Note skin="{skin}" scale="{scale}" angle="{angle}" transp="{transp}" hovertransp="255" '
        'x="{x}" y="{y}">\r\n'
        '      <font face="DejaVu Sans" size="{size}" color="{color}" style="{style}"/>\r\n'
        '      <attributes grouped="FALSE" visible="TRUE" stayontop="TRUE" locked="FALSE" clickthrough="FALSE" '
        'createtime="39625,5"/>\r\n'
        '      <text>Note {i:03d}\\nline two</text>\r\n'
        '    </Note>\r\n')


def document():
    notes = []
    for i in range(COUNT):
        notes.append(NOTE.format(skin=SKINS[i % len(SKINS)], scale=25000 + (i * 7919) % 20000,
                                 angle=((i * 37) % 90 - 45) * 100 if i % 3 else 0, transp=200 + i % 56,
                                 x=(i * 97) % 1000, y=(i * 61) % 420, size=30 + i % 40,
                                 color=(i * 2654435761) & 0xFFFFFF, style=i % 16, i=i))
    return ('<?xml version="1.0" encoding="UTF-8"?>\r\n<TacklyProperties>\r\n  <Settings autoUpdate="FALSE"/>\r\n'
            '  <Notes>\r\n' + "".join(notes) + '  </Notes>\r\n</TacklyProperties>\r\n')


class ManyNotes(t.Session):
    def desktop_cpu(self):
        """CPU ticks of the X server, the window manager and the compositor."""
        pids = [self.desktop.server_pid]
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) == self.desktop.pid:
                    pids.append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
        total = 0
        for pid in pids:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
            except (OSError, ValueError, IndexError):
                pass
        return total

    def settled_screen(self):
        """The screen once the desktop has been idle for a second: the compositor paints
        only after it has worked off every event, so the screen alone can stand still
        for a while with windows still to come."""
        last, since = self.desktop_cpu(), time.monotonic()
        while time.monotonic() - since < 1.0:
            time.sleep(0.1)
            now = self.desktop_cpu()
            if now != last:
                last, since = now, time.monotonic()
        return self.screenshot()

    def kept_pictures(self):
        """Each kept picture's name with its inode and time: a picture written anew differs."""
        out = {}
        for path in glob.glob(os.path.join(self.home, ".cache", "Tackly", "Layers", "*.picture")):
            st = os.stat(path)
            out[os.path.basename(path)] = (st.st_ino, st.st_mtime_ns)
        return out

    def differing_pixels(self, a, b):
        rows = a.width * 3 * a.step
        top = a.pixels[:TRAY_TOP * rows], b.pixels[:TRAY_TOP * rows]
        if top[0] == top[1]:
            return []
        return [(i // (3 * a.step)) % a.width for i in range(0, len(top[0]), 3 * a.step)
                if top[0][i:i + 3 * a.step] != top[1][i:i + 3 * a.step]][:10]

    def test_300_notes_show_as_one_by_one_and_save_in_document_order(self):
        os.makedirs(self.user_data)
        with open(self.settings_file, "w", newline="") as f:
            f.write(document())
        p = self.start()
        t.wait_until(lambda: len(self.windows(p)) >= COUNT, 60, 0.2, "%d windows" % COUNT)
        at_start = self.settled_screen()
        at_start_png = os.path.join(self.home, "start.png")
        self.screenshot(at_start_png)

        p.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(p, 60), 0)
        with open(self.settings_file, encoding="utf-8") as f:
            saved = re.findall(r"<text>Note (\d+)\\nline two</text>", f.read())
        self.assertEqual(saved, ["%03d" % i for i in range(COUNT)], "the save keeps the document order")

        # The next start shows the pictures the first one kept, and keeps none anew. Each
        # program from here on has a desktop of its own: under openbox, xcompmgr can leave a
        # new window black until it next changes once the windows of two programs of 300
        # notes have come and gone before it (earlier builds show it as well).
        kept = self.kept_pictures()
        self.assertEqual(len(kept), COUNT, "one picture kept for each note")
        self.fresh_desktop()
        p = self.start()
        t.wait_until(lambda: len(self.windows(p)) >= COUNT, 60, 0.2, "%d windows" % COUNT)
        at_next_start = self.settled_screen()
        self.screenshot(os.path.join(self.home, "next-start.png"))
        self.assertEqual(self.kept_pictures(), kept, "the next start takes the kept pictures")
        p.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(p, 60), 0)

        # The same document once more, each note shown only after the one before it is up.
        self.fresh_desktop()
        demo = subprocess.Popen([DEMO, "--each", self.settings_file], env=self.env, cwd=self.home, text=True,
                                stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.procs.append(demo)
        self.assertEqual(demo.stdout.readline().strip(), "ready")
        one_by_one = self.settled_screen()
        self.screenshot(os.path.join(self.home, "one-by-one.png"))
        self.assertEqual(self.differing_pixels(at_start, one_by_one), [],
                         "columns of the first differing pixels; see " + at_start_png)
        self.assertEqual(self.differing_pixels(at_next_start, one_by_one), [],
                         "columns of the first differing pixels at the next start")


if __name__ == "__main__":
    t.main()
