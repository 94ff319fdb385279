# SPDX-License-Identifier: GPL-3.0-or-later
"""Where a note window is when the window manager takes it over: it carries its place in its
size hints before its first map, and a place the window manager imposes is never saved."""

import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

import tacklytest as t

US_POSITION = 1
PLACES = {"Plain": (100, 100), "Turned": (600, 150), "One workspace": (100, 450)}


class ImposingWindowManager(t.Session):
    desktop_wm = "none"
    desktop_compositor = "xcompmgr"
    desktop_tray = False

    def start_wm(self, x, y):
        wm = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "placing_wm.py"), str(x),
                               str(y)], env=self.env, text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (wm.kill(), wm.wait()))
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line.split()) for line in wm.stdout], daemon=True).start()
        self.assertEqual(lines.get(timeout=10), ["ready"])
        return lines

    def test_hints_before_the_first_map_and_the_imposed_place_never_saved(self):
        lines = self.start_wm(0, 0)
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(t.settings_xml(t.note_xml("Plain", x=100, y=100),
                                   t.note_xml("Turned", x=600, y=150, angle=3000),
                                   t.note_xml("One workspace", x=100, y=450, allworkspaces=False)))
        p = self.start()
        maps, moves = {}, []
        deadline = time.monotonic() + 15
        while len(maps) < 3 and time.monotonic() < deadline:
            try:
                line = lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line[0] == "map":
                maps[line[1]] = tuple(int(v) for v in line[2:])
        self.assertEqual(len(maps), 3, "three notes taken over; output:\n" + self.output(p))
        # Each window asked for its own place and size before the window manager saw it.
        for flags, x, y, w, h in maps.values():
            self.assertTrue(flags & US_POSITION, "a place in the hints: %r" % (maps,))
            self.assertGreater(w, 100)
        self.assertEqual(sorted((x, y) for _, x, y, _, _ in maps.values()), sorted(PLACES.values()))
        # The window manager keeps them where it put them ...
        notes = t.wait_until(lambda: (lambda ws: ws if len(ws) == 3 else None)(self.windows(p)), 10,
                             what="three notes")
        t.wait_until(lambda: all(w.geometry()[:2] == (0, 0) for w in notes), 5, what="the notes at 0, 0")
        # ... past the time a window manager takes to place a window, while the program asks
        # once more for each note's place.
        deadline = time.monotonic() + 2.5
        while time.monotonic() < deadline:
            try:
                line = lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line[0] == "move":
                moves.append((line[1], int(line[2]), int(line[3])))
        # A save without any move by the user or the program keeps the stored places.
        p.send_signal(signal.SIGTERM)
        self.assertEqual(self.wait_exit(p), 0)
        saved = {n.find("text").text: (int(n.get("x")), int(n.get("y")))
                 for n in ET.parse(self.settings_file).getroot().iter("Note")}
        self.assertEqual(saved, PLACES)
        self.assertEqual(sorted({(x, y) for _, x, y in moves}), sorted(PLACES.values()))


if __name__ == "__main__":
    t.main()
