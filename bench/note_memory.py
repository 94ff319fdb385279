#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Resident memory of a process showing 1, 50 and 200 sample notes on the virtual desktop.

Starts tackly-notedemo (the real note window and the real Classic Yellow skin) with the
sample note of the default document N times, waits until every note is shown, trims the
heap and reads VmRSS from /proc/<pid>/status. Prints the figures and the cost of each
further note next to the size of one canvas (S x S x 4 bytes).

    note_memory.py [build-dir]      run inside a desktop: scripts/virtual-desktop run -- ...
"""

import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
DEMO = os.path.join(BUILD, "bin", "tackly-notedemo")

SAMPLE = """<Note skin="Classic Yellow" scale="46191" angle="0" transp="239" hovertransp="255" x="43" y="46">
  <font face="Tahoma" size="49" color="0" style="0"/>
  <attributes grouped="FALSE" visible="TRUE" stayontop="TRUE" locked="FALSE" clickthrough="FALSE" createtime="39625,6925868519"/>
  <text>Sample Note...</text>
</Note>"""


def measure(count, platform, home):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM=platform)
    note = os.path.join(home, "note.xml")
    with open(note, "w") as f:
        f.write(SAMPLE)
    p = subprocess.Popen([DEMO, "--count", str(count), note], env=env, text=True, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE)
    try:
        side = None
        for line in p.stdout:
            if line.startswith("side "):
                side = int(line.split()[1])
            if line.startswith("ready"):
                break
        else:
            raise SystemExit("tackly-notedemo ended early")
        time.sleep(1.0)  # let the window manager and compositor settle
        p.stdin.write("write\nrss\n")
        p.stdin.flush()
        rss = None
        for line in p.stdout:
            if line.startswith("rss "):
                rss = int(line.split()[1])  # kB
                break
        with open("/proc/%d/status" % p.pid) as f:
            hwm = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
        return rss, hwm, side
    finally:
        p.stdin.write("quit\n")
        p.stdin.flush()
        p.wait(10)


def main():
    if not os.path.exists(DEMO):
        raise SystemExit("build tackly-notedemo first")
    platforms = ["xcb"] if os.environ.get("DISPLAY") else []
    platforms.append("offscreen")
    for platform in platforms:
        figures = {}
        for count in (1, 50, 200):
            with tempfile.TemporaryDirectory(prefix="note-memory-") as home:
                figures[count] = measure(count, platform, home)
        print("platform %s (VmRSS after malloc_trim, VmHWM peak), kB:" % platform)
        side = figures[1][2]
        for count, (rss, hwm, _) in figures.items():
            print("  %3d notes: VmRSS %7d   VmHWM %7d" % (count, rss, hwm))
        per = (figures[200][0] - figures[50][0]) / 150.0
        print("  each further note (50 -> 200): %.1f kB" % per)
        if side:
            print("  one canvas %dx%dx4: %.1f kB -> %.2f canvases per note" % (side, side, side * side * 4 / 1024.0,
                                                                               per / (side * side * 4 / 1024.0)))


if __name__ == "__main__":
    main()
