# SPDX-License-Identifier: GPL-3.0-or-later
"""Edits reach the settings file within seconds while the program runs, whatever ends it."""

import os
import re
import signal
import subprocess
import time

import tacklytest as t


def document(*notes):
    """The settings of (text, x, y) notes, as bytes."""
    return t.settings_xml(*(t.note_xml(text, x=x, y=y) for text, x, y in notes)).encode()


class Autosave(t.Session):
    def write_settings(self, data):
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "wb") as f:
            f.write(data)

    def places(self):
        return [(int(x), int(y)) for x, y in re.findall(rb'<Note [^>]*x="(-?\d+)" y="(-?\d+)"', self.settings() or b"")]

    def notes(self, p):
        return [w for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()
                and w.geometry()[2] > 64]

    def start_notes(self, count=1, at=None):
        """Starts the program; returns it and its note windows once `count` are shown (and the
        first stands `at` that place, when given)."""
        p = self.start()
        wins = t.wait_until(lambda: (lambda ws: ws if len(ws) >= count else None)(self.notes(p)), 15,
                            what="%d note(s)" % count)
        if at is not None:
            t.wait_until(lambda: wins[0].geometry()[:2] == at, 5, what="the note at %s" % (at,))
        return p, wins

    def wait_saved(self, predicate, what, timeout=8):
        return t.wait_until(lambda: self.settings() is not None and predicate(self.settings()), timeout,
                            what=what)

    def kill9(self, p):
        p.send_signal(signal.SIGKILL)
        p.wait(5)

    def type_in_properties(self, p, note, text):
        """Opens the note's properties with a double-click and types into its text box."""
        x, y, w, h = note.geometry()
        self.x("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "--repeat", "2",
               "--delay", "80", "1")
        self.wait_window_named(p, "Tackly - Note Properties").activate()
        self.x("xdotool", "type", "--delay", "30", text)

    def dialog_ok(self, p, name="Tackly - Note Properties"):
        """Confirms the properties dialog from its text box, as a user tabbing to OK."""
        dialog = self.wait_window_named(p, name)
        dialog.activate()
        for _ in range(5):
            self.x("xdotool", "key", "Tab")
            time.sleep(0.05)
        self.x("xdotool", "key", "Return")
        t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == name], 5, what="the dialog closed")

    # -- a kill -9 loses nothing that was done a few seconds before it

    def test_arrow_key_move_survives_kill(self):
        self.write_settings(document(("A", 200, 150)))
        p, (note,) = self.start_notes(at=(200, 150))
        note.focus_key("Right")
        started = time.monotonic()
        self.wait_saved(lambda d: b'x="205" y="150"' in d, "the move on disk")
        # Written within seconds (two, on a quiet machine); the bound leaves room for a busy one.
        self.assertLess(time.monotonic() - started, 6, "written within seconds")
        self.kill9(p)
        self.start_notes(at=(205, 150))

    def test_every_note_written_at_its_place_on_the_screen(self):
        # A save reads the places of all notes at once: each must get its own.
        starts = [("A", 100, 100), ("B", 420, 120), ("C", 160, 380), ("D", 600, 330)]
        self.write_settings(document(*starts))
        p, wins = self.start_notes(len(starts))
        by_text = {}
        for text, x, y in starts:
            t.wait_until(lambda: [w for w in wins if w.geometry()[:2] == (x, y)], 5, what="note %s" % text)
            by_text[text] = next(w for w in wins if w.geometry()[:2] == (x, y))
        # One moved by the window system behind the program's back, one by the program.
        self.x("xdotool", "windowmove", str(by_text["C"].id), "250", "440")
        t.wait_until(lambda: by_text["C"].geometry()[:2] == (250, 440), 5, what="C moved")
        by_text["B"].focus_key("Down", "Down")
        t.wait_until(lambda: by_text["B"].geometry()[:2] == (420, 130), 5, what="B moved")

        def written():
            found = re.findall(rb'<Note [^>]*x="(-?\d+)" y="(-?\d+)"[^>]*>.*?<text>(\w+)</text>', self.settings(),
                               re.S)
            return {text.decode(): (int(x), int(y)) for x, y, text in found}

        self.wait_saved(lambda d: written().get("B") == (420, 130), "B's move on disk")
        self.assertEqual(written(), {text: w.geometry()[:2] for text, w in by_text.items()})

    def test_note_added_with_ok_survives_kill(self):
        self.write_settings(document(("A", 200, 150)))
        p, _ = self.start_notes()
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        self.tray_command(p, "add")
        self.dialog_ok(p)
        self.wait_saved(lambda d: d.count(b"<Note ") == 2, "two notes on disk")
        self.kill9(p)
        p, wins = self.start_notes(2)
        self.assertEqual(len(wins), 2)

    def test_text_typed_in_the_properties_survives_kill(self):
        self.write_settings(document(("A", 200, 150)))
        p, (note,) = self.start_notes()
        self.type_in_properties(p, note, "xyz")
        self.dialog_ok(p)
        self.wait_saved(lambda d: b"<text>Axyz</text>" in d, "the typed text on disk")
        self.kill9(p)
        self.assertIn(b"<text>Axyz</text>", self.settings())

    def test_text_confirmed_with_ok_is_on_disk_at_once(self):
        self.write_settings(document(("A", 200, 150)))
        p, (note,) = self.start_notes()
        self.type_in_properties(p, note, "xyz")
        self.x("xdotool", "key", "ctrl+Return")  # OK from the text box
        ok_at = time.monotonic()
        t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == "Tackly - Note Properties"], 5,
                     what="the dialog closed")
        time.sleep(max(0.0, 0.3 - (time.monotonic() - ok_at)))
        self.kill9(p)
        self.assertIn(b"<text>Axyz</text>", self.settings() or b"", "the confirmed text, 0.3 s after OK")

    # -- nothing changed, nothing written

    def test_idle_program_writes_nothing(self):
        self.write_settings(document(("A", 200, 150)))
        before = os.stat(self.settings_file)
        p, _ = self.start_notes()
        time.sleep(10)  # the span the program must stay quiet for
        after = os.stat(self.settings_file)
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))
        self.assertFalse(os.path.exists(self.settings_file + ".zip"))
        self.assertIsNone(p.poll())

    # -- the backup

    def test_several_writes_keep_the_run_start_document_and_what_others_wrote(self):
        original = document(("A", 200, 150))
        self.write_settings(original)
        os.chmod(self.settings_file, 0o600)
        p, (note,) = self.start_notes(at=(200, 150))
        note.focus_key("Right")
        self.wait_saved(lambda d: b'x="205"' in d, "the first write")
        note.focus_key("Right")
        self.wait_saved(lambda d: b'x="210"' in d, "the second write")
        self.assertEqual(list(self.backups().values()), [original], "one entry per run: the document it found")
        self.assertEqual(os.stat(self.settings_file + ".zip").st_mode & 0o777, 0o600)

        # Another program (a file-sync tool, say) replaces the file.
        foreign = document(("From elsewhere", 10, 10))
        with open(self.settings_file + ".sync", "wb") as f:
            f.write(foreign)
        os.rename(self.settings_file + ".sync", self.settings_file)
        note.focus_key("Right")
        self.wait_saved(lambda d: b'x="215"' in d, "the third write")
        entries = self.backups()
        self.assertIn(original, entries.values())
        self.assertIn(foreign, entries.values())
        self.assertEqual(len(entries), 2)

    # -- a folder that cannot be written for a while

    def make_unwritable(self, on):
        if os.geteuid() != 0:
            os.chmod(self.user_data, 0o500 if on else 0o700)
            return True
        # Root writes anywhere a mode forbids; an immutable folder stops root too.
        r = subprocess.run(["chattr", "+i" if on else "-i", self.user_data], capture_output=True)
        return r.returncode == 0

    def test_unwritable_folder_one_message_old_document_whole_then_written(self):
        original = document(("A", 200, 150))
        self.write_settings(original)
        p, (note,) = self.start_notes(at=(200, 150))
        if not self.make_unwritable(True):
            self.skipTest("this file system cannot make a folder immutable (chattr +i)")
        self.addCleanup(self.make_unwritable, False)
        note.focus_key("Right")
        msg = self.wait_message(p, "could not be saved")[0]
        self.assertIn(self.settings_file, msg)
        self.answer_box(p)
        note.focus_key("Right")
        time.sleep(3)  # a second failed write would have been shown by now
        self.assertEqual(len([m for m in self.message_boxes(p) if "could not be saved" in m]), 1)
        self.assertEqual(self.settings(), original)
        self.make_unwritable(False)
        note.focus_key("Right")
        self.wait_saved(lambda d: b'x="215"' in d, "the write after the folder came back")

    # -- the X server going away

    def test_x_server_killed_after_the_update_check(self):
        self.write_settings(document(("A", 200, 150)))
        p, (note,) = self.start_notes(at=(200, 150))
        # The update check loads the TLS library; the exit handler must still find libzip working.
        def tls_loaded():
            with open("/proc/%d/maps" % p.pid) as f:
                return "libssl" in f.read()
        t.wait_until(tls_loaded, 10, what="the TLS library")
        note.focus_key("Right")
        os.kill(self.desktop.server_pid, signal.SIGKILL)
        code = self.wait_exit(p)
        self.assertGreaterEqual(code, 0, "ended by a signal: " + self.output(p))
        self.assertIn((205, 150), self.places())

    # -- an unreadable settings file

    def test_truncated_file_is_kept_beside_and_reported(self):
        whole = document(("A", 200, 150), ("B", 400, 150))
        cut = whole[:len(whole) // 2]
        self.write_settings(cut)
        p = self.start()
        msg = self.wait_message(p, "cannot be read")[0]
        copies = [n for n in os.listdir(self.user_data) if n.startswith("Tackly.TKSettings.unreadable-")]
        self.assertEqual(len(copies), 1)
        copy = os.path.join(self.user_data, copies[0])
        self.assertRegex(copies[0], r"^Tackly\.TKSettings\.unreadable-\d{8}_\d{4}$")
        self.assertIn(self.settings_file, msg)
        self.assertIn(copy, msg)
        self.assertRegex(msg, r"line \d+, column \d+")
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), cut)
        self.assertEqual(os.stat(copy).st_mode & 0o777, 0o600)
        self.answer_box(p)
        t.wait_until(lambda: self.notes(p), 15, what="the sample note")
        self.screenshot(os.path.join(self.home, "sample-after-unreadable.png"))


if __name__ == "__main__":
    t.main()
