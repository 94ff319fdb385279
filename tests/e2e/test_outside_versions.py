#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Another machine's version of the settings document, as a file-sync tool puts it in place
(a rename over the document, or a conflict copy beside it), is merged into the running notes
note by note, and no such version is lost, not even one that comes during a save or just
before the end."""

import glob
import os
import re
import signal
import time

import tacklytest as t
import test_autosave


class Outside(test_autosave.Autosave):
    """The helpers of the autosave tests, without their tests."""


for _name in dir(test_autosave.Autosave):
    if _name.startswith("test_"):
        setattr(Outside, _name, None)


def texts(data):
    return sorted(m.decode() for m in re.findall(rb"<text>([^<]*)</text>", data or b""))


def put_in_place(path, data):
    """As a sync tool does it: a whole new file renamed over the old one."""
    temp = os.path.join(os.path.dirname(path), ".syncthing.incoming.tmp")
    with open(temp, "wb") as f:
        f.write(data)
    os.rename(temp, path)


class OutsideVersions(Outside):
    def written_state(self, p, wins, move):
        """Makes the program write its whole document (one key on `move`) and returns it."""
        move.focus_key("Right")
        self.wait_saved(lambda d: b'x="105"' in d, "the move on disk")
        return self.settings()

    def test_an_outside_version_is_merged_note_by_note_and_not_written_back(self):
        self.write_settings(test_autosave.document(("A", 100, 100), ("B", 500, 120)))
        p, wins = self.start_notes(2)
        a = t.wait_until(lambda: [w for w in wins if w.geometry()[:2] == (100, 100)], 5, what="A")[0]
        b = t.wait_until(lambda: [w for w in wins if w.geometry()[:2] == (500, 120)], 5, what="B")[0]
        ours = self.written_state(p, wins, a)
        t.wait_until(lambda: a.geometry()[:2] == (105, 100), 5, what="A moved")
        self.wait_painted(a, b)
        before = self.screenshot()
        # Elsewhere: B's text changed later than anything here, and a note C added.
        b_element = re.search(rb"<Note [^>]*>(?:(?!</Note>).)*<text>B</text>\s*</Note>", ours, re.S).group(0)
        changed_b = re.sub(rb"<text>B</text>", b"<text>B edited elsewhere</text>", b_element)
        changed_b = re.sub(rb' changetime="[^"]*"', b"", changed_b)
        changed_b = re.sub(rb'(allworkspaces="[^"]*")', rb'\1 changetime="99999.5"', changed_b, count=1)
        new_c = re.sub(rb'createtime="[^"]*"', b'createtime="99990.25"', b_element)
        new_c = re.sub(rb'x="500" y="120"', b'x="700" y="400"', new_c).replace(b"<text>B</text>",
                                                                               b"<text>C</text>")
        theirs = ours.replace(b_element, changed_b + b"\r\n    " + new_c)
        archived = len(self.backups())
        put_in_place(self.settings_file, theirs)
        started = time.monotonic()
        c = t.wait_until(lambda: [w for w in self.notes(p) if w.geometry()[:2] == (700, 400)], 5, what="C shown")[0]
        self.assertLess(time.monotonic() - started, 3.5, "taken in within about two seconds")
        # The outside version went into the archive before anything of it was replaced.
        t.wait_until(lambda: theirs in self.backups().values(), 5, what="the outside version in the archive")
        self.assertGreater(len(self.backups()), archived)
        # A and B keep their windows where they stood; B shows its new text, A is untouched.
        self.assertEqual({w.id for w in self.notes(p)}, {a.id, b.id, c.id})
        self.assertEqual(a.geometry()[:2], (105, 100))
        self.assertEqual(b.geometry()[:2], (500, 120))
        after = self.wait_screen(lambda shot: shot.region(*b.geometry()) != before.region(*b.geometry()), timeout=5,
                                 path=os.path.join(self.home, "merged.png"))
        self.assertNotEqual(after.region(*b.geometry()), before.region(*b.geometry()), "B redrawn")
        self.assertEqual(after.region(*a.geometry()), before.region(*a.geometry()), "A untouched")
        # The merge is what the file holds: nothing is written back.
        time.sleep(3)
        self.assertEqual(self.settings(), theirs)
        # And edits here go on from the merged state.
        c.focus_key("Down")
        self.wait_saved(lambda d: b'x="700" y="405"' in d and b"B edited elsewhere" in d, "C's move on disk")

    def test_a_conflict_copy_is_merged_then_kept_in_the_archive_and_removed(self):
        self.write_settings(test_autosave.document(("A", 100, 100)))
        p, (a,) = self.start_notes(1)
        ours = self.written_state(p, [a], a)
        copy = os.path.join(self.user_data, "Tackly.sync-conflict-20261226-080000-ABCDEFG.TKSettings")
        theirs = ours.replace(b"</Notes>", t.note_xml("D", x=600, y=300, createtime="99991.5").encode() +
                              b"</Notes>")
        put_in_place(copy, theirs)
        t.wait_until(lambda: [w for w in self.notes(p) if w.geometry()[:2] == (600, 300)], 5, what="D shown")
        t.wait_until(lambda: not os.path.exists(copy), 5, what="the conflict copy gone")
        self.assertIn(theirs, self.backups().values())
        self.wait_saved(lambda d: texts(d) == ["A", "D"], "both notes in the document")

    def test_a_text_typed_on_both_machines_keeps_both(self):
        # A conflict copy in which the note's text was typed differently: that text the other
        # machine never took stays, as a marked note beside the one that won.
        self.write_settings(test_autosave.document(("A", 100, 100)))
        p, (a,) = self.start_notes(1)
        ours = self.written_state(p, [a], a)
        copy = os.path.join(self.user_data, "Tackly (conflicted copy 2026-12-26 080000).TKSettings")
        theirs = re.sub(rb' changetime="[^"]*"', b"", ours).replace(b"<text>A</text>", b"<text>A typed there</text>")
        put_in_place(copy, theirs)
        marked = t.wait_until(lambda: [w for w in self.notes(p) if w.geometry()[:2] == (135, 130)], 5,
                              what="the other text beside its note")[0]
        self.assertEqual(a.geometry()[:2], (105, 100))
        self.wait_saved(lambda d: len(texts(d)) == 2 and texts(d)[1] == "A" and
                        texts(d)[0].startswith("(from the other machine)") and texts(d)[0].endswith("A typed there"),
                        "both texts in the document")
        self.assertNotEqual(marked.id, a.id)

    def test_a_version_renamed_over_the_document_during_a_save_is_merged(self):
        # The disk takes 3 s to flush the new file: the save stands between its look at the
        # document and its rename meanwhile.
        self.env["LD_PRELOAD"] = os.path.join(t.BUILD, "lib", "libtackly_fault_inject.so")
        self.env["TACKLY_FAULT_SYNC"] = "~Tackly.TKSettings."
        self.env["TACKLY_FAULT_SYNC_DELAY_MS"] = "3000"
        self.write_settings(test_autosave.document(("A", 100, 100)))
        p, (a,) = self.start_notes(1)
        a.focus_key("Right")
        temp = os.path.join(self.user_data, "~Tackly.TKSettings.??????.tmp")
        t.wait_until(lambda: glob.glob(temp), 8, interval=0.01, what="a save under way")
        theirs = t.settings_xml(t.note_xml("A", x=100, y=100), t.note_xml("E", x=600, y=300,
                                                                          createtime="99992.5")).encode()
        put_in_place(self.settings_file, theirs)
        t.wait_until(lambda: [w for w in self.notes(p) if w.geometry()[:2] == (600, 300)], 12, what="E shown")
        self.wait_saved(lambda d: texts(d) == ["A", "E"] and b'x="105"' in d, "both sides in the document",
                        timeout=15)
        self.assertIn(theirs, self.backups().values())

    def test_the_final_save_merges_a_version_that_came_just_before(self):
        self.write_settings(test_autosave.document(("A", 100, 100)))
        p, (a,) = self.start_notes(1)
        theirs = t.settings_xml(t.note_xml("A", x=100, y=100), t.note_xml("F", x=600, y=300,
                                                                          createtime="99993.5")).encode()
        # No edit here, and the end comes before the watch has taken the version in.
        put_in_place(self.settings_file, theirs)
        p.send_signal(signal.SIGTERM)
        self.wait_exit(p)
        self.assertEqual(texts(self.settings()), ["A", "F"])


if __name__ == "__main__":
    t.main()
