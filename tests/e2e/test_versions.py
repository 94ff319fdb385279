# SPDX-License-Identifier: GPL-3.0-or-later
"""Nothing is ever gone: a deleted note is kept in the backup archive, and the Earlier
Versions dialog brings back one note or a whole state, on the real program."""

import os
import re
import time
import zipfile

import tacklytest as t

NOTE_MENU = ["options", "list", "add", "visible", "stayontop", "allworkspaces", "clickthrough", "grouped", "locked",
             "properties", "edittext", "checklist", "delete", "about", "close"]
DIALOG = "Tackly - Earlier Versions"


def notes_of(document):
    """(text, skin, x, y) of every note of a settings document."""
    found = re.findall(rb'<Note skin="([^"]*)"[^>]*x="(-?\d+)" y="(-?\d+)"[^>]*>.*?<text>(.*?)</text>', document or b"",
                       re.S)
    return [(text.decode(), skin.decode(), int(x), int(y)) for skin, x, y, text in found]


class Versions(t.Session):
    def write_settings(self, *notes):
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "wb") as f:
            f.write(t.settings_xml(*notes).encode())

    def notes(self, p):
        return [w for w in self.windows(p) if "_NET_WM_STATE_SKIP_TASKBAR" in w.net_wm_state()
                and w.geometry()[2] > 64]

    def start_notes(self, count):
        p = self.start()
        wins = t.wait_until(lambda: (lambda ws: ws if len(ws) >= count else None)(self.notes(p)), 15,
                            what="%d note(s)" % count)
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        return p, wins

    def wait_saved(self, predicate, what, timeout=8):
        return t.wait_until(lambda: predicate(self.settings()), timeout, what=what)

    def keys(self, *keys):
        for k in keys:
            self.x("xdotool", "key", k)
            time.sleep(0.08)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "30", text)

    def open_versions(self, p):
        self.tray_command(p, "versions")
        dialog = self.wait_window_named(p, DIALOG)
        dialog.activate()
        time.sleep(0.3)
        return dialog

    def search(self, text):
        """Ctrl+F and the words; the newest state that holds them is chosen, its first note too."""
        self.keys("ctrl+f")
        self.type(text)
        time.sleep(0.6)  # the few entries of these archives are read by now

    def restore_all(self, p):
        """Tabs from the search field to Restore All, presses it and confirms."""
        self.keys("ctrl+f", "Tab", "Tab", "Tab", "Tab", "space")
        self.wait_message(p, "Make this state the current one?")
        self.answer_box(p)

    def test_a_note_deleted_in_the_run_comes_back(self):
        self.write_settings(t.note_xml("Keep me", x=700, y=300, createtime="45000.5"))
        p, _ = self.start_notes(1)
        # A note made in this run, which no archive holds yet.
        self.tray_command(p, "add")
        dialog = self.wait_window_named(p, "Tackly - Note Properties")
        dialog.activate()
        self.type("Remember the dentist")
        for _ in range(5):
            self.keys("Tab")
        self.keys("Return")
        made = self.wait_saved(lambda d: [n for n in notes_of(d) if n[0].endswith("Remember the dentist")],
                               "the new note on disk")[0]
        new = t.wait_until(lambda: [w for w in self.notes(p) if w.geometry()[:2] == (made[2], made[3])], 5,
                           what="the new note's window")[0]
        x, y, w, h = new.geometry()

        # Deleted from its own menu, after the question that names it.
        before = {win.id for win in self.windows(p)}
        self.click(x + w // 2, y + h // 2, 3)
        t.wait_until(lambda: [win for win in self.windows(p) if win.id not in before], 5, what="the note menu")
        time.sleep(0.2)
        self.keys(*["Down"] * (NOTE_MENU.index("delete") + 1), "Return")
        self.wait_message(p, "Are you sure you want to Delete Note?")
        self.assertTrue([m for m in self.message_boxes(p) if "Remember the dentist" in m], self.message_boxes(p))
        self.answer_box(p)
        self.wait_saved(lambda d: len(notes_of(d)) == 1, "the delete on disk")
        kept = [n for n in self.backups() if ".deleted-" in n]
        self.assertEqual(len(kept), 1, list(self.backups()))
        self.assertEqual([n[0] for n in notes_of(self.backups()[kept[0]])], [made[0]])

        self.tray_command(p, "close")
        self.wait_exit(p)

        p, _ = self.start_notes(1)
        archive_before = self.backups()
        self.open_versions(p)
        self.search("DENTIST")
        self.keys("Return")  # Restore Note is the default button
        self.wait_saved(lambda d: len(notes_of(d)) == 2, "the restored note on disk")
        self.assertIn(made, notes_of(self.settings()))
        # Shown at its place with its picture.
        back = t.wait_until(lambda: [w for w in self.notes(p) if w.geometry()[:2] == (made[2], made[3])], 5,
                            what="the restored note's window")[0]
        self.assertEqual(back.geometry(), (x, y, w, h))
        shot = self.wait_painted(back, path=os.path.join(self.home, "restored.png"))
        self.assertNotEqual(shot.pixel(x + w // 2, y + h // 2), t.GREY)
        # Reading the archive and restoring from it left the kept note as it was (the run's
        # start backup, which the save adds, is the settings unit's business).
        after = self.backups()
        self.assertEqual(after[kept[0]], archive_before[kept[0]])
        self.keys("Escape")

    def test_restore_all_and_back_again(self):
        self.write_settings(t.note_xml("Alpha", x=200, y=150, createtime="45000.5"),
                            t.note_xml("Beta", x=600, y=150, createtime="45001.5", skin="Midnight"))
        os.makedirs(self.user_data, exist_ok=True)
        older = t.settings_xml(t.note_xml("Gamma of old", x=400, y=350, createtime="44000.5")).encode()
        with zipfile.ZipFile(self.settings_file + ".zip", "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("Tackly.TKSettings.20200101_1200", older)
        p, _ = self.start_notes(2)
        self.open_versions(p)
        self.search("gamma")
        self.restore_all(p)
        self.wait_saved(lambda d: [n[0] for n in notes_of(d)] == ["Gamma of old"], "the old state on disk")
        t.wait_until(lambda: len(self.notes(p)) == 1, 5, what="one note window")
        befores = [n for n in self.backups() if ".before-restore-" in n]
        self.assertEqual(len(befores), 1, list(self.backups()))
        before = self.backups()[befores[0]]
        self.assertEqual([n[0] for n in notes_of(before)], ["Alpha", "Beta"])

        # The state before the restore is in the same dialog; restoring it undoes the restore.
        self.search("alpha")
        self.restore_all(p)
        self.wait_saved(lambda d: [n[0] for n in notes_of(d)] == ["Alpha", "Beta"], "the notes of before on disk")
        time.sleep(0.5)
        # The same notes, each changed at the restore (so that other machines take them back).
        self.assertEqual(re.sub(rb' changetime="[^"]*"', b"", self.settings()),
                         re.sub(rb' changetime="[^"]*"', b"", before))
        self.assertEqual(self.settings().count(b"changetime="), 2)
        t.wait_until(lambda: len(self.notes(p)) == 2, 5, what="two note windows")
        self.screenshot(os.path.join(self.home, "versions.png"))
        self.keys("Escape")


if __name__ == "__main__":
    t.main()
