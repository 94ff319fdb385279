# SPDX-License-Identifier: GPL-3.0-or-later
"""Two computers whose settings folders a real file-sync tool keeps the same (two Syncthing
instances on the loopback), each running the program on its own desktop: what is done on
one shows on the other, edits made on both at once are merged note by note with nothing
typed lost, and a conflict copy the tool leaves is merged and taken out of the folder."""

import contextlib
import os
import re
import shutil
import socket
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
from unittest import mock

import synctool
import tacklytest as t

MARK = "(from the other machine)"
NOTE_MENU = ["options", "list", "add", "visible", "stayontop", "allworkspaces", "clickthrough", "grouped", "locked",
             "properties", "edittext", "checklist", "delete", "about", "close"]
# Syncthing's conflict copy of Tackly.TKSettings.
CONFLICT_COPY = re.compile(r"^Tackly\.sync-conflict-\d{8}-\d{6}-[A-Z0-9]{7}\.TKSettings$")
FIRST = ("46000.25", "Shopping", 100, 100)
SECOND = ("46000.5", "Call Anna", 600, 100)
# What the program keeps in the settings folder, and of it what the sync tool shares.
LOCAL = {"Tackly.TKSettings", "Tackly.TKSettings.zip"}
SHARED = {"Tackly.TKSettings"}
SYNC_TIME = 10  # what a change may take to show on the other machine


def readme_stignore():
    """The lines the README tells a Syncthing user to put in the folder's .stignore."""
    with open(os.path.join(t.ROOT, "README.md"), encoding="utf-8") as f:
        found = re.search(r"`\.stignore`:\s*```\n(.*?)```", f.read(), re.S)
    if not found:
        raise AssertionError("the README names no .stignore lines for Syncthing")
    return found.group(1)


def read_notes(path):
    """(createtime, text, x, y) of each note of a settings document, sorted; None while the
    document does not read."""
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError):
        return None
    found = []
    for note in root.iterfind("Notes/Note"):
        text = (note.findtext("text") or "").replace("\r\n", "\n")
        found.append((note.find("attributes").get("createtime"), text, int(note.get("x")), int(note.get("y"))))
    return sorted(found)


def by_createtime(notes):
    return {n[0]: n[1:] for n in notes or []}


class Sync(t.Session):
    """Machine A is the session itself, machine B a second session: each has its own virtual
    desktop, home and settings folder, and the sync pair shares the two settings folders."""

    def setUp(self):
        super().setUp()
        self.b = t.Session()
        self.addCleanup(self.b.doCleanups)
        self.b.setUp()
        self.a = self
        for m in (self.a, self.b):
            # What each program took in from the other machine, for a failure's message.
            m.env["QT_LOGGING_RULES"] += ";tackly.settings.debug=true"
        self.sync = None

    def start_both(self, earlier=False):
        """Puts the document of the two notes on A, lets the sync tool bring it to B, and
        starts the program on both; `earlier`: as a version before `allworkspaces` wrote it
        (the first run after an upgrade)."""
        os.makedirs(self.user_data)
        os.makedirs(self.b.user_data)
        extra = {} if earlier else {"allworkspaces": False}
        start = t.settings_xml(*(t.note_xml(text, x=x, y=y, createtime=ct, **extra)
                                 for ct, text, x, y in (FIRST, SECOND)))
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(start)
        # Each machine's folder set up as the README says.
        ignore = readme_stignore()
        for m in (self.a, self.b):
            with open(os.path.join(m.user_data, ".stignore"), "w", encoding="utf-8") as f:
                f.write(ignore)
        base = os.path.join(self.home, "sync")
        os.makedirs(base)
        self.sync = synctool.SyncPair(base, self.user_data, self.b.user_data)
        self.addCleanup(self.sync.stop)
        self.wait(lambda: read_notes(self.b.settings_file) == read_notes(self.settings_file), "the document on B")
        for m in (self.a, self.b):
            m.proc = m.start()
        for m in (self.a, self.b):
            self.wait(lambda: sorted(w.geometry()[:2] for w in self.notes(m)) == [(100, 100), (600, 100)],
                      "the two notes on %s" % self.name(m), 15)
            t.wait_until(m.tray_icon_shown, what="the tray icon")
        return [self.note_at(m, x, y) for m in (self.a, self.b) for x, y in ((100, 100), (600, 100))]

    # -- the two machines

    def name(self, m):
        return "A" if m is self.a else "B"

    def notes(self, m):
        """The note windows of the program on machine m."""
        return [w for w in m.windows(m.proc) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()
                and w.geometry()[2] > 64]

    def note_at(self, m, x, y):
        found = [w for w in self.notes(m) if w.geometry()[:2] == (x, y)]
        return found[0] if len(found) == 1 else None

    def conflict_copies(self, m):
        return sorted(n for n in os.listdir(m.user_data) if CONFLICT_COPY.match(n))

    def state(self):
        """What both machines hold, for a failure's message."""
        lines = []
        for m, side in ((self.a, self.sync and self.sync.a), (self.b, self.sync and self.sync.b)):
            name = self.name(m)
            folder = sorted(os.listdir(m.user_data)) if os.path.isdir(m.user_data) else None
            lines.append("--- %s: folder %s" % (name, folder))
            lines.append("notes on disk: %s" % (read_notes(m.settings_file),))
            try:
                lines.append("windows: %s" % [w.geometry() for w in self.notes(m)])
            except Exception as e:  # the desktop may be what failed
                lines.append("windows: %s" % e)
            if getattr(m, "proc", None) is not None:
                lines.append("program output:\n" + m.output(m.proc)[-3000:])
            if side is not None:
                lines.append("syncthing log:\n" + side.log()[-2000:])
        return "\n".join(lines)

    @contextlib.contextmanager
    def explained(self):
        """A failed assertion in the block tells what both machines hold."""
        try:
            yield
        except AssertionError as e:
            raise AssertionError("%s\n%s" % (e, self.state())) from None

    def wait(self, predicate, what, timeout=SYNC_TIME):
        with self.explained():
            return t.wait_until(predicate, timeout, what=what)

    def assert_same_notes(self):
        """Both documents hold the same notes and each machine shows a window at each place."""
        def same():
            a, b = read_notes(self.settings_file), read_notes(self.b.settings_file)
            if a is None or a != b:
                return None
            for m in (self.a, self.b):
                if sorted(w.geometry()[:2] for w in self.notes(m)) != sorted((n[2], n[3]) for n in a):
                    return None
            return a
        return self.wait(same, "the same notes on both machines")

    # -- what a user does

    def focus(self, m, win):
        x, y, w, h = win.geometry()
        m.click(x + w // 2, y + h // 2)
        self.wait(lambda: m.x("xdotool", "getactivewindow", check=False).stdout.strip() == str(win.id),
                  "the note to have the focus on %s" % self.name(m), 5)

    def type_on(self, m, win, text):
        """Writes `text` at the end of the note's text, on the note itself."""
        self.focus(m, win)
        for key in ("Return", "ctrl+End"):
            m.x("xdotool", "key", key)
            time.sleep(0.05)
        m.x("xdotool", "type", "--delay", "30", text)
        m.x("xdotool", "key", "Escape")

    def add_note(self, m, text):
        """A new note from the tray menu, its text typed in the properties dialog."""
        m.tray_command(m.proc, "add")
        dialog = m.wait_window_named(m.proc, "Tackly - Note Properties")
        dialog.activate()
        m.x("xdotool", "type", "--delay", "30", text)
        for _ in range(5):
            m.x("xdotool", "key", "Tab")
            time.sleep(0.05)
        m.x("xdotool", "key", "Return")

    def delete_note(self, m, win):
        """Deletes the note from its own menu and confirms."""
        before = {w.id for w in m.windows(m.proc)}
        x, y, w, h = win.geometry()
        m.click(x + w // 2, y + h // 2, 3)
        self.wait(lambda: [w for w in m.windows(m.proc) if w.id not in before], "the note menu", 5)
        time.sleep(0.2)
        for key in ["Down"] * (NOTE_MENU.index("delete") + 1) + ["Return"]:
            m.x("xdotool", "key", key)
            time.sleep(0.08)
        m.wait_message(m.proc, "Are you sure you want to Delete Note?")
        m.answer_box(m.proc)

    def saved(self, m, predicate, what):
        """Waits until machine m's own document holds what `predicate` looks for."""
        return self.wait(lambda: (lambda n: n if n is not None and predicate(by_createtime(n)) else None)(
            read_notes(m.settings_file)), "%s on %s's disk" % (what, self.name(m)))

    def screenshots(self, label):
        """One picture of each desktop, kept in TACKLY_E2E_SHOTS when that names a folder."""
        folder = os.environ.get("TACKLY_E2E_SHOTS") or self.home
        for m in (self.a, self.b):
            m.screenshot(os.path.join(folder, "sync-%s-%s.png" % (label, self.name(m))))

    # -- the tests

    def edits_travel(self, src, dst, moved, written, words, deleted):
        """On machine `src`, moves one note, writes `words` on another, deletes one (notes
        named by createtime) and makes one (last: a new note may cover another); each shows
        on `dst` as a user sees it. Returns the new note's createtime."""
        def place(ct):
            return by_createtime(read_notes(src.settings_file))[ct][1:]

        # A move: the same window moves on the other machine; the others are left alone.
        x, y = place(moved)
        there = self.note_at(dst, x, y)
        others = {w.id: w.geometry() for w in self.notes(dst) if w.id != there.id}
        dst.wait_painted(there)
        self.note_at(src, x, y).focus_key("Right")
        self.wait(lambda: there.geometry()[:2] == (x + 5, y), "the move on %s" % self.name(dst))
        self.assertEqual({w.id: w.geometry() for w in self.notes(dst) if w.id != there.id}, others)

        # Text typed on the note: on the other machine's disk and screen, the window in place.
        before_text = by_createtime(read_notes(src.settings_file))[written][0]
        x, y = place(written)
        there = self.note_at(dst, x, y)
        area = there.geometry()
        before = dst.screenshot().region(*area)
        self.type_on(src, self.note_at(src, x, y), words)
        self.saved(dst, lambda n: n[written][0] == before_text + words, "the typed text")
        shot = dst.wait_screen(lambda s: s.region(*area) != before, timeout=5)
        self.assertNotEqual(shot.region(*area), before, "the note shows the new text")
        self.assertEqual(there.geometry(), area, "in place")

        # A deleted note goes, and the other machine keeps it in its archive.
        count = len(read_notes(src.settings_file))
        text = by_createtime(read_notes(src.settings_file))[deleted][0]
        x, y = place(deleted)
        there = self.note_at(dst, x, y)
        self.delete_note(src, self.note_at(src, x, y))
        self.wait(lambda: not there.mapped(), "the deleted note's window gone from %s" % self.name(dst))
        self.saved(dst, lambda n: deleted not in n and len(n) == count - 1, "the delete")
        kept = [name for name, data in dst.backups().items() if ".deleted-" in name and text.encode() in data]
        self.assertTrue(kept, "the archive keeps the deleted note: %s" % list(dst.backups()))

        # A new note appears where it was put.
        count -= 1
        self.add_note(src, "Made on " + self.name(src))
        made = self.saved(src, lambda n: len(n) == count + 1, "the new note")
        new = next(n for n in made if n[0] not in by_createtime(read_notes(dst.settings_file)))
        self.assertTrue(new[1].endswith("Made on " + self.name(src)), new)
        shown = self.wait(lambda: self.note_at(dst, new[2], new[3]), "the new note's window on %s" % self.name(dst))
        dst.wait_painted(shown)
        return new[0]

    def test_what_is_done_on_one_machine_shows_on_the_other(self):
        self.start_both()
        made_on_a = self.edits_travel(self.a, self.b, moved=FIRST[0], written=SECOND[0], words=" today",
                                      deleted=FIRST[0])
        self.screenshots("from-a")
        self.edits_travel(self.b, self.a, moved=SECOND[0], written=made_on_a, words=" soon", deleted=SECOND[0])
        notes = self.assert_same_notes()
        self.assertEqual(sorted(n[1] for n in notes), ["Made on A soon", "Made on B"])
        # Nothing that only makes sense on one machine went to the other or lies in the folder.
        for m, side in ((self.a, self.sync.a), (self.b, self.sync.b)):
            offered = {p for p in side.changed_paths() if not CONFLICT_COPY.match(p)}
            self.assertIn("Tackly.TKSettings", offered, "each wrote the document")
            self.assertLessEqual(offered, SHARED, "what %s's sync tool sent" % self.name(m))
            self.assertLessEqual(set(os.listdir(m.user_data)), LOCAL | {".stfolder", ".stignore"}, self.name(m))

    def test_edits_made_on_both_at_once_are_merged_note_by_note(self):
        # The first run after an upgrade: the document is an earlier version's.
        a1, a2, b1, b2 = self.start_both(earlier=True)

        # Each machine moves another note within the same second: both moves stay on both.
        a1.focus_key("Right")
        b2.focus_key("Down")
        self.wait(lambda: b1.geometry()[:2] == (105, 100) and a2.geometry()[:2] == (600, 105), "both moves on both")
        notes = self.assert_same_notes()
        self.assertEqual([n[2:] for n in notes], [(105, 100), (600, 105)])

        # Both write on the same note at once: one text wins, the other is kept beside it.
        self.type_on(self.a, a1, " milk")
        self.type_on(self.b, b1, " eggs")
        self.saved(self.a, lambda n: len(n) == 3, "three notes")
        notes = self.assert_same_notes()
        texts = sorted(n[1] for n in notes)
        with self.explained():
            winner = by_createtime(notes)[FIRST[0]][0]
            self.assertIn(winner, ("Shopping milk", "Shopping eggs"))
            loser = "Shopping eggs" if winner == "Shopping milk" else "Shopping milk"
            self.assertEqual(texts, sorted(["Call Anna", winner, MARK + "\n" + loser]),
                             "the other machine's text kept as a note of its own, once")

        # The two settle: neither writes again when nothing changes (a write is a new file;
        # the sync tool may still set the time of one to the other's).
        def files():
            return [(os.stat(m.settings_file).st_ino, m.settings()) for m in (self.a, self.b)]
        before = files()
        time.sleep(4)
        self.assertEqual(files(), before, "the documents stay as they are")
        self.assertEqual(self.conflict_copies(self.a) + self.conflict_copies(self.b), [])

    def test_a_conflict_copy_is_merged_and_leaves_the_folder(self):
        a1, _, _, b2 = self.start_both()
        # B goes offline; both machines change the document.
        self.sync.pause(self.sync.b)
        a1.focus_key("Right")
        self.type_on(self.b, b2, " soon")
        self.saved(self.a, lambda n: n[FIRST[0]][1:] == (105, 100), "A's move")
        self.saved(self.b, lambda n: n[SECOND[0]][0] == "Call Anna soon", "B's text")

        # Back online, the sync tool sees two versions and leaves one as a conflict copy.
        self.sync.resume(self.sync.b)
        seen = {}

        def settled():
            for m in (self.a, self.b):
                for name in self.conflict_copies(m):
                    try:
                        with open(os.path.join(m.user_data, name), "rb") as f:
                            seen.setdefault((self.name(m), name), f.read())
                    except FileNotFoundError:
                        pass
            if self.conflict_copies(self.a) or self.conflict_copies(self.b):
                return False
            notes = [by_createtime(read_notes(m.settings_file)) for m in (self.a, self.b)]
            return all(n.get(FIRST[0]) == ("Shopping", 105, 100) and n.get(SECOND[0]) == ("Call Anna soon", 600, 100)
                       for n in notes)
        self.wait(lambda: settled() and seen, "both edits on both machines and no conflict copy left", 20)
        notes = self.assert_same_notes()
        # Writing the merge back may make the tool conflict once more: that copy goes too.
        self.wait(lambda: not self.conflict_copies(self.a) + self.conflict_copies(self.b), "no conflict copy left")
        # No text was typed on both: none is kept twice.
        with self.explained():
            self.assertEqual([n[1] for n in notes], ["Shopping", "Call Anna soon"])
        # What the copy held is in the archive of a machine it lay on.
        archived = [data for m in (self.a, self.b) for data in m.backups().values()]
        for (machine, name), data in seen.items():
            self.assertIn(data, archived, "the conflict copy %s seen on %s" % (name, machine))


class SyncTool(unittest.TestCase):
    def test_a_sync_tool_that_cannot_start_fails_with_its_log(self):
        # Every port the pair picks is taken already.
        held = []

        def taken_port():
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            s.listen()
            held.append(s)
            return s.getsockname()[1]
        home = tempfile.mkdtemp(prefix="tackly-e2e-")
        self.addCleanup(shutil.rmtree, home, True)
        a, b = os.path.join(home, "a"), os.path.join(home, "b")
        self.addCleanup(lambda: [s.close() for s in held])
        with mock.patch.object(synctool, "free_port", taken_port):
            with self.assertRaises(AssertionError) as failed:
                synctool.SyncPair(home, a, b).stop()
        # The tool's own log, from its first line to the reason.
        self.assertRegex(str(failed.exception), r"syncthing v\d+\.\d+")
        self.assertIn("address already in use", str(failed.exception))


if __name__ == "__main__":
    t.main()
