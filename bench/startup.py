#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole-process start-up of Tackly against xpad with 1, 50, 200 and 1,000 notes.

Every run gets a fresh virtual desktop (Xvfb, openbox, xcompmgr, trayer) and a fresh HOME
holding N notes, by default as on a real desktop: each its own text of one to five lines,
the bundled skins mixed, about a third turned, one in eight partly transparent (--notes
identical: the sample note of the default document at N places). xpad gets N pads of about
the same size with the same texts. The programs alternate, three runs each, and the table
shows medians and the ratios Tackly / xpad:

  time     seconds from the start until the start-up work is done: the program and the
           X server have both been idle for a second (CPU read from /proc, so nothing asks
           the X server anything meanwhile; a second that holds at most two clock ticks of
           their CPU, such as the program's memory trim, counts as idle); the figure is the
           last moment either worked
  cpu      CPU seconds of the program itself
  desktop  CPU seconds of the program, the X server, the window manager and the compositor
  X/wm/cm  the X server's, openbox's and xcompmgr's share of that
  rss      resident memory of the program once idle, MB

    startup.py [--counts 1,50,200,1000] [--runs 3] [--notes real|identical] [--only tackly|xpad|bare|qt]
               [--before DIR] [--cold] [build-dir]

The starts are a user's everyday ones, of the notes the last start showed: each program
keeps its cache folder (XDG_CACHE_HOME) from one run to the next, and before the runs of each
count one start of each program with the same notes, not measured, fills it. --cold gives
every run an empty one instead, as at the first start after an install.

Alongside them runs the desktop's own share: startup_bare_windows maps a window as each
note's is made (32-bit, undecorated, that note's size, place and transparency as a window
opacity) with nothing drawn, as fast as the server takes them. What it costs is the least
any program pays for N such windows on this desktop; the lines "over bare windows" show each
program against it: the ratio of the medians, and the ratios of the two programs' starts in
each round (which follow each other closely, so they see the same machine), whose median
drifts less with the machine's speed over a long run. And the toolkit's: startup_qt_windows
shows the same windows through Qt, nothing drawn. Its CPU is the least a Qt program pays
for them; the line "over Qt windows" shows Tackly's against it.

--before DIR adds a third program to the rotation: the tackly of another build folder (an
earlier version), with its own lines and the ratios of this build against it.
"""

import argparse
import glob
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from tacklytest import Desktop  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
QUIET = 1.0  # seconds without work that count as done
# CPU ticks of the program and the X server that a quiet second may still hold: the
# program's once-a-second memory trim is not start-up work.
NOISE_TICKS = 2
POLL = 0.02
HELPERS = ("X", "wm", "cm")

# Every note's scale, as the document stores it (a 100,000th).
SCALE = 46191
NOTE = """    <Note skin="{skin}" scale="%d" angle="{angle}" transp="{transp}" hovertransp="255" x="{x}" y="{y}">
      <font face="{face}" size="{size}" color="{color}" style="{style}"/>
      <attributes grouped="FALSE" visible="TRUE" stayontop="TRUE" locked="FALSE" clickthrough="FALSE" createtime="{created}"/>
      <text>{text}</text>
    </Note>
""" % SCALE
SAMPLE = dict(skin="Classic Yellow", angle=0, transp=239, face="Tahoma", size=49, color=0, style=0,
              created="39625,6925868519", text="Sample Note...")
# The bundled skins with their own fonts, as a new note of each gets them.
SKINS = (("Classic Yellow", "Tahoma", 49, 2110266, 0), ("Index Card", "Liberation Serif", 52, 8401936, 0),
         ("Kraft Tag", "DejaVu Sans", 40, 924203, 1), ("Midnight", "DejaVu Sans", 42, 14084851, 0),
         ("Pink Pin", "DejaVu Sans", 44, 3151946, 0), ("Sky Tape", "Liberation Sans", 46, 5911060, 0))
WORDS = ("call", "Anna", "at", "three", "buy", "milk", "bread", "eggs", "dentist", "Tuesday", "pay", "rent",
         "meeting", "notes", "review", "the", "draft", "send", "invoice", "book", "flights", "ideas", "for",
         "garden", "water", "plants", "pick", "up", "parcel", "birthday", "gift", "renew", "passport", "fix",
         "bike", "read", "chapter", "four", "backup", "photos", "[ ]", "- ", "1.", "todo:", "remember")


def real_notes(count):
    """Notes as a real desktop holds them, the same for every run and program."""
    rnd = random.Random(count)
    notes = []
    for i in range(count):
        skin, face, size, color, style = SKINS[rnd.randrange(len(SKINS))]
        lines = [" ".join(rnd.choice(WORDS) for _ in range(rnd.randint(2, 6))) for _ in range(rnd.randint(1, 5))]
        notes.append(dict(skin=skin, face=face, size=size, color=color, style=style,
                          angle=rnd.randint(-3000, 3000) if rnd.random() < 1 / 3 else 0,
                          transp=200 if rnd.random() < 1 / 8 else 255,
                          created="%.10f" % (39625.5 + i / 1000.0), text="\n".join(lines)))
    return notes


def notes_of(count):
    return real_notes(count) if NOTES == "real" else [SAMPLE] * count

XPAD_INFO = """width 220
height 220
x {x}
y {y}
follow_font 1
follow_color 1
sticky 0
hidden 0
back rgb(255,238,153)
text rgb(0,0,0)
fontname Sans 9
content content-{id}
"""


def place(i):
    # Spread over the 1280x800 screen, overlapping like a busy desktop.
    return 20 + (i * 37) % 1000, 20 + (i * 53) % 520


def ticks(pid):
    """utime + stime of the process, in clock ticks; None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def children(pid):
    """{command name: pid} of the direct children of pid."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                head, tail = f.read().rsplit(")", 1)
            if int(tail.split()[1]) == pid:
                found[head.split("(", 1)[1]] = int(entry)
        except (OSError, IndexError, ValueError):
            pass
    return found


def prepare_tackly(home, count, build=None):
    folder = os.path.join(home, ".config", "Tackly")
    os.makedirs(folder)
    notes = "".join(NOTE.format(x=x, y=y, **n) for (x, y), n in zip(map(place, range(count)), notes_of(count)))
    # Automatic update checks off: only the one check of every start remains, and its
    # answer is dropped.
    doc = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<TacklyProperties>\r\n'
           '  <Settings autoUpdate="FALSE"/>\r\n  <Notes>\r\n%s  </Notes>\r\n</TacklyProperties>\r\n' % notes)
    with open(os.path.join(folder, "Tackly.TKSettings"), "w", newline="") as f:
        f.write(doc)
    return [os.path.join(build or BUILD, "bin", "tackly")]


def skin_sides(build):
    """{skin name: the side of a note window of that skin at SCALE}: the larger side of the
    skin, scaled, and 1.42 times that for the turns."""
    sides = {}
    for package in glob.glob(os.path.join(build, "share", "tackly", "Skins", "*.TKSkin")):
        with zipfile.ZipFile(package) as z:
            skin = z.read("skin.xml").decode("utf-8")
        name = re.search(r"<name>(.*?)</name>", skin).group(1)
        width, height = (int(v) for v in re.search(r'<size width="(\d+)" height="(\d+)"', skin).groups())
        sides[name] = round(max(width, height) * SCALE / 100000 * 1.42)  # rounded half to even, as Tackly does
    return sides


def prepare_bare(count, build=None, program="startup_bare_windows"):
    """Each note's window as Tackly makes it: its place, its size and its transparency."""
    build = build or BUILD
    sides = skin_sides(build)
    windows = []
    for i, note in enumerate(notes_of(count)):
        side = sides[note["skin"]]
        windows.append("%d,%d,%d,%d,%d" % (place(i) + (side, side, note["transp"] * 0x01010101)))
    return [os.path.join(build, "bin", program)] + windows


def prepare_qt(count, build=None):
    return prepare_bare(count, build, "startup_qt_windows")


def prepare_xpad(home, count):
    folder = os.path.join(home, ".config", "xpad")
    os.makedirs(folder)
    for i, note in enumerate(notes_of(count)):
        pad = "%06d" % i
        x, y = place(i)
        with open(os.path.join(folder, "info-" + pad), "w") as f:
            f.write(XPAD_INFO.format(x=x, y=y, id=pad))
        with open(os.path.join(folder, "content-" + pad), "w") as f:
            f.write(note["text"])
    return ["xpad", "--no-new"]


def measure(kind, count):
    """One start of `kind` with `count` notes; its cache folder is CACHES[kind] if set."""
    desktop = Desktop()
    home = tempfile.mkdtemp(prefix="startup-bench-")
    proc = None
    try:
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "WAYLAND_", "QT_", "DBUS_", "GTK_"))}
        env.update(DISPLAY=desktop.display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=CACHES.get(kind, os.path.join(home, ".cache")),
                   XDG_RUNTIME_DIR=runtime, LANG="C.UTF-8", LC_ALL="C.UTF-8", QT_QPA_PLATFORM="xcb",
                   NO_AT_BRIDGE="1")
        if kind == "xpad":
            cmd = prepare_xpad(home, count)
        elif kind == "bare":
            cmd = prepare_bare(count)
        elif kind == "qt":
            cmd = prepare_qt(count)
        else:
            cmd = prepare_tackly(home, count, BEFORE if kind == "before" else BUILD)
        kids = children(desktop.pid)
        helpers = dict(zip(HELPERS, (desktop.server_pid, kids.get("openbox"), kids.get("xcompmgr"))))
        before = {k: ticks(p) or 0 for k, p in helpers.items() if p}
        start = time.monotonic()
        proc = subprocess.Popen(cmd, env=env, cwd=home, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        last_work = start
        work_sample = None
        deadline = start + 60 + 0.3 * count
        while time.monotonic() < deadline:
            time.sleep(POLL)
            now = time.monotonic()
            own = ticks(proc.pid)
            if own is None:
                raise RuntimeError("%s ended during start-up" % kind)
            sample = own + (ticks(desktop.server_pid) or 0)
            if work_sample is None or sample - work_sample > NOISE_TICKS:
                work_sample = sample
                last_work = now
            elif now - last_work >= QUIET:
                break
        else:
            raise RuntimeError("%s did not become idle" % kind)
        result = {"time": last_work - start, "cpu": ticks(proc.pid) / TICK, "rss": rss_kb(proc.pid) / 1024.0}
        for k, p in helpers.items():
            if p:
                result[k] = ((ticks(p) or 0) - before[k]) / TICK
        result["desktop"] = result["cpu"] + sum(result.get(k, 0) for k in HELPERS)
        return result
    finally:
        if proc and proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        desktop.stop()
        shutil.rmtree(home, True)


def helpers_cpu(m):
    """CPU seconds of the X server, the window manager and the compositor."""
    return sum(m[c] for c in HELPERS)


BUILD = os.path.join(ROOT, "build")
BEFORE = None
NOTES = "real"
CACHES = {}
COLUMNS = ("time", "cpu", "desktop", "X", "wm", "cm", "rss")


def main():
    global BUILD, BEFORE, NOTES
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    ap.add_argument("--counts", default="1,50,200,1000")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--notes", choices=("real", "identical"), default="real",
                    help="notes as on a real desktop (default) or all the sample note")
    ap.add_argument("--only", choices=("tackly", "xpad", "bare", "qt"))
    ap.add_argument("--before", help="build folder of an earlier tackly to compare with")
    ap.add_argument("--cold", action="store_true", help="an empty cache folder for every run")
    args = ap.parse_args()
    BUILD = os.path.abspath(args.build)
    NOTES = args.notes
    print("notes: %s" % ("each its own text, skins mixed, a third turned" if NOTES == "real"
                         else "identical (the sample note)"), flush=True)
    kinds = [args.only] if args.only else ["tackly", "xpad", "bare", "qt"]
    if args.before:
        BEFORE = os.path.abspath(args.before)
        kinds.append("before")
    if "xpad" in kinds and not shutil.which("xpad"):
        raise SystemExit("xpad is missing (run scripts/install-deps)")
    counts = [int(c) for c in args.counts.split(",")]
    try:
        if not args.cold:
            for kind in kinds:
                CACHES[kind] = tempfile.mkdtemp(prefix="startup-cache-")
        run_counts(kinds, counts, args.runs, warm=not args.cold)
    finally:
        for folder in CACHES.values():
            shutil.rmtree(folder, True)


def run_counts(kinds, counts, runs_each, warm=True):
    medians = {}
    for count in counts:
        if warm:
            for kind in kinds:  # the start before, which leaves the cache as these notes left it
                measure(kind, count)
        runs = {k: [] for k in kinds}
        for _ in range(runs_each):
            for kind in kinds:  # alternating, so that both see the same machine
                runs[kind].append(measure(kind, count))
        for kind in kinds:
            medians[kind, count] = {c: statistics.median(r.get(c, 0) for r in runs[kind]) for c in COLUMNS}
            m = medians[kind, count]
            print("%-6s %5d notes: time %6.2f s  cpu %6.2f s  desktop %6.2f s (X %5.2f wm %5.2f cm %5.2f)  "
                  "rss %6.1f MB" % ((kind, count) + tuple(m[c] for c in COLUMNS)), flush=True)
        if "before" in kinds and "tackly" in kinds:
            t, b = medians["tackly", count], medians["before", count]
            print("  ratio this build / before: time %.2f  cpu %.2f  desktop cpu %.2f  rss %.2f"
                  % (t["time"] / b["time"], t["cpu"] / b["cpu"], t["desktop"] / b["desktop"], t["rss"] / b["rss"]),
                  flush=True)
        if "tackly" in kinds and "xpad" in kinds:
            t, x = medians["tackly", count], medians["xpad", count]
            print("  ratio Tackly/xpad: time %.2f  desktop cpu %.2f  rss %.2f;  Tackly cpu per note %.2f ms"
                  % (t["time"] / x["time"], t["desktop"] / x["desktop"], t["rss"] / x["rss"],
                     1000.0 * t["cpu"] / count), flush=True)
        if "bare" in kinds:
            b = medians["bare", count]
            for kind in ("tackly", "xpad"):
                if kind in kinds:
                    m = medians[kind, count]
                    print("  %s over bare windows: time %.2f  desktop cpu %.2f  X+wm+cm %.2f"
                          % (kind, m["time"] / b["time"], m["desktop"] / b["desktop"],
                             helpers_cpu(m) / max(helpers_cpu(b), 1e-9)), flush=True)
                    # The machine's speed drifts over a run; the starts of one round follow
                    # each other closely and see the same machine.
                    paired = sorted(own["time"] / floor["time"] for own, floor in zip(runs[kind], runs["bare"]))
                    print("    time, round by round: median %.2f  (%.2f to %.2f)"
                          % (statistics.median(paired), paired[0], paired[-1]), flush=True)
        if "qt" in kinds and "tackly" in kinds:
            t, q = medians["tackly", count], medians["qt", count]
            print("  tackly over Qt windows: cpu %.2f  (Qt windows %.2f ms a window)"
                  % (t["cpu"] / max(q["cpu"], 1e-9), 1000.0 * q["cpu"] / count), flush=True)
    for kind in ("tackly", "xpad", "bare"):
        if (kind, 200) in medians and (kind, 1000) in medians:
            print("%s 1000 / 200 notes: time %.2f"
                  % (kind, medians[kind, 1000]["time"] / medians[kind, 200]["time"]))


if __name__ == "__main__":
    main()
