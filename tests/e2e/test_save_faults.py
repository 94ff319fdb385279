#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the autosave must do that only the real program shows: a steady run of changes
reaches the disk while it goes on, a note the window system moved is written where it
stands, and a save really flushes the file and its folder."""

import os
import re
import signal
import time

import tacklytest as t
import test_autosave
from test_autosave import document


class Faults(test_autosave.Autosave):
    """The helpers of the autosave tests, without their tests."""


for _name in dir(test_autosave.Autosave):
    if _name.startswith("test_"):
        setattr(Faults, _name, None)


class SaveFaults(Faults):
    def test_steady_changes_are_written_while_they_go_on(self):
        # A key every 0.4 s never leaves the quiet time the autosave waits for; the longest
        # wait (5 s) must write anyway, well before the keys stop.
        self.write_settings(document(("A", 100, 150)))
        p, (note,) = self.start_notes(at=(100, 150))
        before = self.settings()
        note.activate()
        started = time.monotonic()
        written_at = None
        while time.monotonic() - started < 9:
            self.x("xdotool", "key", "Right")
            time.sleep(0.4)
            if written_at is None and self.settings() != before:
                written_at = time.monotonic() - started
        self.assertIsNotNone(written_at, "nothing written during 9 s of changes")
        self.assertLess(written_at, 6.5, "written %.1f s after the first change" % written_at)

    def test_a_place_the_window_system_gives_after_a_save_is_the_one_used(self):
        self.write_settings(document(("A", 100, 100), ("B", 500, 120)))
        p, wins = self.start_notes(2)
        a = t.wait_until(lambda: [w for w in wins if w.geometry()[:2] == (100, 100)], 5, what="A")[0]
        b = t.wait_until(lambda: [w for w in wins if w.geometry()[:2] == (500, 120)], 5, what="B")[0]
        time.sleep(4)  # past the state the program takes as its start
        b.focus_key("Down")
        self.wait_saved(lambda d: b'x="500" y="125"' in d, "B's move on disk")
        # Moved by the window system after that save: the next key moves on from there.
        self.x("xdotool", "windowmove", str(a.id), "220", "330")
        t.wait_until(lambda: a.geometry()[:2] == (220, 330), 5, what="A moved by the window system")
        a.focus_key("Right")
        t.wait_until(lambda: a.geometry()[:2] == (225, 330), 5, what="A moved on from its new place")
        self.wait_saved(lambda d: b'x="225" y="330"' in d, "A's own move on disk")
        # And the next save writes a place the window system gave since the last one.
        self.x("xdotool", "windowmove", str(a.id), "300", "400")
        t.wait_until(lambda: a.geometry()[:2] == (300, 400), 5, what="A moved again")
        b.focus_key("Down")
        self.wait_saved(lambda d: b'x="500" y="130"' in d, "B's second move on disk")
        self.assertIn((300, 400), self.places(), "A written where it stands")

    def test_a_save_flushes_the_file_before_the_rename_and_then_its_folder(self):
        self.write_settings(document(("A", 200, 150)))
        trace = os.path.join(self.home, "trace.txt")
        p = self.start("-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                       "-e", "signal=none", "-o", trace, t.PROGRAM, program="strace")
        note = t.wait_until(lambda: [w for w in self.windows(name=".*") if w.geometry()[:2] == (200, 150)
                                     and "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()], 20,
                            what="the note")[0]
        note.focus_key("Right")
        self.wait_saved(lambda d: b'x="205"' in d, "the move on disk")
        # The program itself ends, strace with it.
        with open("/proc/%d/task/%d/children" % (p.pid, p.pid)) as f:
            os.kill(int(f.read().split()[0]), signal.SIGTERM)
        self.wait_exit(p)
        with open(trace) as f:
            calls = [line.split(None, 1)[1] for line in f if " " in line]
        folder = re.escape(self.user_data)
        # The document, and the archive that kept the one the run started from.
        renames = []
        for name in (self.settings_file, self.settings_file + ".zip"):
            onto = [i for i, c in enumerate(calls)
                    if re.match(r'rename(at2?)?\(.*"(\S+)",.*"%s"' % re.escape(name), c)]
            self.assertTrue(onto, "no rename onto %s:\n%s" % (name, "".join(calls)))
            renames += onto
        for i in renames:
            # renameat2 names its folder descriptors (AT_FDCWD</home/...>) before each path.
            temp = re.match(r'rename(?:at2?)?\((?:[-\w]+(?:<[^>]*>)?, )?"([^"]+)"', calls[i]).group(1)
            flushed = [c for c in calls[:i] if re.match(r"f(data)?sync\(\d+<%s>\) = 0" % re.escape(temp), c)]
            self.assertTrue(flushed, "%s renamed without a flush:\n%s" % (temp, "".join(calls)))
            after = [c for c in calls[i + 1:] if re.match(r"f(data)?sync\(\d+<%s/?>\)" % folder, c)]
            self.assertTrue(after, "the folder not flushed after the rename:\n" + "".join(calls))


if __name__ == "__main__":
    t.main()
