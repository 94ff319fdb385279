# SPDX-License-Identifier: GPL-3.0-or-later
"""The running program: start, tray icon and menu, single instance, orderly shutdown."""

import os
import shutil
import signal
import time
import zipfile

import tacklytest as t

SAMPLE_SIDE = 325  # Classic Yellow 476 x 496 at scale 0.46191: round(496 * 0.46191 * 1.42)


class Program(t.Session):
    def start_and_wait_note(self, *args, count=1):
        p = self.start(*args)
        notes = t.wait_until(lambda: (lambda ws: ws if len(ws) >= count else None)(self.note_windows(p)),
                             15, what="%d note(s)" % count)
        return p, notes

    def note_windows(self, proc):
        """The program's note windows: square and larger than the tray icon."""
        found = []
        for w in self.windows(proc):
            g = w.geometry()
            if g[2] == g[3] and g[2] > 64:
                found.append(w)
        return found

    def close_from_tray(self, p):
        self.tray_command(p, "close")
        self.assertEqual(self.wait_exit(p), 0)

    def test_first_start_shows_the_sample_note_and_close_saves(self):
        p, notes = self.start_and_wait_note()
        self.assertEqual(len(notes), 1)
        self.assertEqual(notes[0].geometry(), (43, 46, SAMPLE_SIDE, SAMPLE_SIDE))
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        self.assertFalse(os.path.exists(self.settings_file), "nothing is written while running")
        self.close_from_tray(p)
        with open(self.settings_file, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\r\n<TacklyProperties>\r\n'))
        self.assertIn(b'<Note skin="Classic Yellow" scale="46191" angle="0" transp="239" hovertransp="255" '
                      b'x="43" y="46">', data)
        self.assertFalse(os.path.exists(self.settings_file + ".zip"), "no backup without an earlier file")

        # The second run backs the first file up and writes the same notes again.
        p, notes = self.start_and_wait_note()
        self.assertEqual(notes[0].geometry(), (43, 46, SAMPLE_SIDE, SAMPLE_SIDE))
        self.close_from_tray(p)
        self.assertTrue(os.path.exists(self.settings_file + ".zip"))

    def test_wayland_session_runs_through_xwayland(self):
        del self.env["QT_QPA_PLATFORM"]
        self.env.update({"XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "wayland-tackly-test"})
        p, notes = self.start_and_wait_note()
        self.assertEqual(notes[0].geometry(), (43, 46, SAMPLE_SIDE, SAMPLE_SIDE))
        self.assertEqual(self.output(p).count("XWayland"), 1)
        # A platform the user chose is left alone (and says nothing).
        self.close_from_tray(p)
        self.env["QT_QPA_PLATFORM"] = "xcb"
        p, _ = self.start_and_wait_note()
        self.assertNotIn("XWayland", self.output(p))

    def test_second_instance_is_refused(self):
        first, _ = self.start_and_wait_note()
        second = self.start()
        self.wait_message(second, "Tackly is already running!")
        self.answer_box(second)
        self.assertEqual(self.wait_exit(second), 0)
        self.assertIsNone(first.poll())
        self.assertEqual(len(self.note_windows(first)), 1)
        self.close_from_tray(first)

    def test_one_program_per_settings_folder_whatever_the_runtime_folder(self):
        first, _ = self.start_and_wait_note()
        for runtime in (os.path.join(self.home, "other-runtime"), None):
            env = dict(self.env)
            if runtime:
                os.makedirs(runtime, mode=0o700, exist_ok=True)
                env["XDG_RUNTIME_DIR"] = runtime
            else:
                del env["XDG_RUNTIME_DIR"]
            second = self.start(env=env)
            self.wait_message(second, "Tackly is already running!")
            self.answer_box(second)
            self.assertEqual(self.wait_exit(second), 0)
        self.assertIsNone(first.poll())
        self.assertEqual([n for n in os.listdir(self.user_data) if "lock" in n.lower()], [],
                         "no lock file in the settings folder")
        self.close_from_tray(first)

    def test_a_crashed_instance_does_not_block_the_next(self):
        p, _ = self.start_and_wait_note()
        p.send_signal(signal.SIGKILL)
        p.wait(5)
        p2, notes = self.start_and_wait_note()
        self.assertEqual(len(notes), 1)
        self.assertEqual([m for m in self.message_boxes(p2) if "already running" in m], [])

    def test_no_skins_at_all(self):
        opened = os.path.join(self.home, "opened.txt")
        browser = os.path.join(self.home, "browser.sh")
        with open(browser, "w") as f:
            f.write('#!/bin/sh\necho "$1" >> "%s"\n' % opened)
        os.chmod(browser, 0o700)
        self.env["BROWSER"] = browser
        p = self.start(program=self.program_copy("bare"))
        self.wait_message(p, "No Skins available.\\nPlease download and install Skins in order to use Tackly.")
        self.answer_box(p)
        self.assertEqual(self.wait_exit(p), 0)
        self.assertFalse(os.path.exists(self.settings_file))
        t.wait_until(lambda: os.path.exists(opened), 10, what="the skin download page")
        with open(opened) as f:
            self.assertEqual(f.read().strip(), "https://tackly.example.org/index.php?page=download-skins")

    def test_document_without_notes_is_fatal_and_kept(self):
        os.makedirs(self.user_data, exist_ok=True)
        original = b'<TacklyProperties><Settings autoUpdate="TRUE"/></TacklyProperties>'
        with open(self.settings_file, "wb") as f:
            f.write(original)
        p = self.start()
        self.wait_message(p, "FATAL ERROR: ")
        self.answer_box(p)
        self.assertEqual(self.wait_exit(p), 0)
        with open(self.settings_file, "rb") as f:
            self.assertEqual(f.read(), original)
        self.assertFalse(os.path.exists(self.settings_file + ".zip"))

    def test_a_damaged_document_gives_back_its_whole_notes(self):
        os.makedirs(self.user_data, exist_ok=True)
        doc = t.settings_xml(t.note_xml("one", x=40, y=50), t.note_xml("two", x=400, y=50),
                             t.note_xml("three", x=40, y=400))
        damaged = doc[:doc.index("three") + 2].encode()  # cut inside the third note
        with open(self.settings_file, "wb") as f:
            f.write(damaged)
        p = self.start()
        msg = self.wait_message(p, "is damaged")[0]
        self.assertIn("Tackly recovered 2 of the 3 notes it could see.", msg)
        copies = [n for n in os.listdir(self.user_data) if n.startswith("Tackly.TKSettings.unreadable-")]
        self.assertEqual(len(copies), 1)
        self.assertIn(copies[0], msg)
        with open(os.path.join(self.user_data, copies[0]), "rb") as f:
            self.assertEqual(f.read(), damaged)
        self.answer_box(p)
        notes = t.wait_until(lambda: (lambda ws: ws if len(ws) == 2 else None)(self.note_windows(p)),
                             what="the two whole notes")
        self.assertEqual(sorted(w.geometry()[:2] for w in notes), [(40, 50), (400, 50)])
        self.close_from_tray(p)
        with open(self.settings_file, "rb") as f:
            saved = f.read()
        self.assertIn(b"<text>one</text>", saved)
        self.assertIn(b"<text>two</text>", saved)

    def test_sigterm_and_sighup_save(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            if os.path.exists(self.settings_file):
                os.remove(self.settings_file)
            p, _ = self.start_and_wait_note()
            p.send_signal(sig)
            self.assertEqual(self.wait_exit(p), 0)
            self.assertTrue(os.path.exists(self.settings_file), "saved on %s" % sig)

    def failing_disk(self, hang_ms=None):
        """The program's flushes of the settings file fail (after hanging, with `hang_ms`);
        a stand-in for the desktop's notification client records what it is handed."""
        folder = os.path.join(self.home, "bin")
        os.makedirs(folder, exist_ok=True)
        told = os.path.join(self.home, "notified.txt")
        client = os.path.join(folder, "notify-send")
        with open(client, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % told)
        os.chmod(client, 0o700)
        self.env["PATH"] = folder + os.pathsep + self.env.get("PATH", "/usr/bin:/bin")
        self.env["LD_PRELOAD"] = os.path.join(t.BUILD, "lib", "libtackly_fault_inject.so")
        self.env["TACKLY_FAULT_SYNC"] = "~Tackly.TKSettings."
        if hang_ms:
            self.env["TACKLY_FAULT_SYNC_HANG_MS"] = str(hang_ms)
        return told

    def assert_ended_unattended(self, p, started, told=None):
        code = self.wait_exit(p, timeout=10)
        self.assertLess(time.monotonic() - started, 5, "ends within 5 s")
        self.assertNotEqual(code, 0, "a failed save ends with a non-zero code")
        self.assertEqual(self.message_boxes(p), [], "no box waits for anyone")
        self.assertFalse(os.path.exists(self.settings_file))
        if told:
            self.assertIn("The notes could not be saved to", self.output(p))
            def notified():
                if os.path.exists(told):
                    with open(told) as f:
                        return "could not be saved" in f.read()
                return False
            t.wait_until(notified, what="the notification")

    def test_a_signal_with_a_failing_disk_ends_without_waiting(self):
        for sig, hang_ms in ((signal.SIGTERM, None), (signal.SIGINT, None), (signal.SIGHUP, 20000)):
            told = self.failing_disk(hang_ms)
            p, _ = self.start_and_wait_note()
            started = time.monotonic()
            p.send_signal(sig)
            self.assert_ended_unattended(p, started, None if hang_ms else told)
            if os.path.exists(told):
                os.remove(told)
        # The menu's Close is watched: the box shows and waits for its answer.
        self.env.pop("TACKLY_FAULT_SYNC_HANG_MS")
        p, _ = self.start_and_wait_note()
        self.tray_command(p, "close")
        self.wait_message(p, "The notes could not be saved to")
        self.assertIsNone(p.poll())
        self.answer_box(p)
        self.wait_exit(p)

    def test_the_display_going_away_with_a_failing_disk_ends_without_waiting(self):
        told = self.failing_disk()
        p, _ = self.start_and_wait_note()
        started = time.monotonic()
        os.kill(self.desktop.server_pid, signal.SIGTERM)
        self.assert_ended_unattended(p, started, told)

    def test_the_display_going_away_saves(self):
        # Logging out ends the X server before the program can be asked to close.
        p, _ = self.start_and_wait_note()
        os.kill(self.desktop.server_pid, signal.SIGTERM)
        self.wait_exit(p)
        with open(self.settings_file, "rb") as f:
            self.assertIn(b'<text>Sample Note...</text>', f.read())

    def test_exception_in_a_menu_action_is_shown_and_the_program_goes_on(self):
        # One installed skin, used by no note, loses its package while the program runs:
        # a new note cannot be made.
        program = self.program_copy("bare")  # no bundled skins
        skins = os.path.join(self.common_data, "Skins")
        os.makedirs(skins, exist_ok=True)
        package = os.path.join(skins, "IndexCard.TKSkin")
        shutil.copy2(os.path.join(t.BUILD, "share", "tackly", "Skins", "IndexCard.TKSkin"), package)
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w") as f:
            f.write('<TacklyProperties><Settings autoUpdate="FALSE"/><Notes/></TacklyProperties>')
        p = self.start(program=program)
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        # The skins are read just before the one-instance lock is taken, a moment after the
        # tray icon shows.
        t.wait_until(lambda: t.holds_flock(p.pid), what="the instance lock")
        os.remove(package)
        self.tray_command(p, "add")
        msg = self.wait_message(p, "EXCEPTION")[0]
        self.assertTrue(msg.startswith("Tackly - EXCEPTION:\\n"), msg)
        self.answer_box(p)
        time.sleep(0.3)
        self.assertIsNone(p.poll(), "the program goes on")
        self.assertEqual(self.note_windows(p), [], "no half-made note is left")
        # The menu still works after the error.
        self.tray_command(p, "about")
        self.wait_window_named(p, "Tackly - About")

    def test_broken_skin_packages_cost_no_note(self):
        # Beside one good package: one that is not an archive, a half-copied one, and one
        # whose name reads but which cannot be made into a skin.
        program = self.program_copy("bare")  # no bundled skins
        skins = os.path.join(self.common_data, "Skins")
        os.makedirs(skins, exist_ok=True)
        good = os.path.join(t.BUILD, "share", "tackly", "Skins", "IndexCard.TKSkin")
        shutil.copy2(good, os.path.join(skins, "IndexCard.TKSkin"))
        with open(good, "rb") as f:
            whole = f.read()
        with open(os.path.join(skins, "Half.TKSkin"), "wb") as f:
            f.write(whole[:len(whole) // 2])
        with open(os.path.join(skins, "Notes.TKSkin"), "w") as f:
            f.write("not an archive")
        with zipfile.ZipFile(os.path.join(skins, "Zz.TKSkin"), "w") as z:
            z.writestr("skin.xml", "<s><info><name>Broken</name></info></s>")
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w") as f:
            f.write(t.settings_xml(*(t.note_xml(text, skin=skin, scale=50000, x=x, y=60, face="DejaVu Sans", size=30)
                                     for skin, x, text in (("Index Card", 40, "works"), ("Broken", 400, "broken"),
                                                           ("Half-copied", 760, "unreadable")))))
        p = self.start(program=program)
        msg = self.wait_message(p, "Error in TSkins.refreshSkinList")[0]
        lines = msg.split("\\n")
        self.assertEqual(len(lines), 3, msg)
        self.assertIn(os.path.join(skins, "Half.TKSkin"), lines[1])
        self.assertIn(os.path.join(skins, "Notes.TKSkin"), lines[2])
        self.answer_box(p)
        # Every note is there, each drawn with the one skin that can be made.
        notes = t.wait_until(lambda: (lambda ws: ws if len(ws) == 3 else None)(self.note_windows(p)), 15,
                             what="three notes")
        self.assertEqual(len({n.geometry()[2] for n in notes}), 1)
        self.close_from_tray(p)
        self.assertEqual(len(self.message_boxes(p)), 1, "one box for the whole scan")
        with open(self.settings_file, encoding="utf-8") as f:
            saved = f.read()
        # The broken package and the unreadable one may be mended: the notes keep their names.
        for skin, text in (("Index Card", "works"), ("Broken", "broken"), ("Half-copied", "unreadable")):
            self.assertRegex(saved, r'(?s)<Note skin="%s"[^>]*>(?:(?!</Note>).)*<text>%s</text>' % (skin, text))

    def test_notes_without_any_usable_skin_stay(self):
        program = self.program_copy("bare")
        skins = os.path.join(self.common_data, "Skins")
        os.makedirs(skins, exist_ok=True)
        with zipfile.ZipFile(os.path.join(skins, "Broken.TKSkin"), "w") as z:
            z.writestr("skin.xml", "<s><info><name>Broken</name></info></s>")
        notes = (t.note_xml("kept", skin="Broken", scale=50000, angle=1500, transp=200, x=300, y=200,
                            face="DejaVu Sans", size=30, color=255, style=1, grouped=True),
                 t.note_xml("hidden", skin="Gone", scale=70000, x=20, y=30, face="DejaVu Sans", size=20,
                            visible=False, stayontop=False, locked=True))
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w") as f:
            f.write(t.settings_xml(*notes))
        p = self.start(program=program)
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        # The shown note is one clear pixel: nothing of it is seen, nothing takes the mouse.
        tiny = t.wait_until(lambda: [w for w in self.windows(p) if w.geometry()[2:] == (1, 1)], 15,
                            what="the note without a picture")
        self.assertEqual(tiny[0].geometry()[:2], (300, 200))
        self.assertEqual(self.note_windows(p), [])
        shot = self.screenshot()
        self.assertEqual(shot.pixel(300, 200), shot.pixel(310, 210))
        self.assertEqual(self.message_boxes(p), [])
        self.close_from_tray(p)
        with open(self.settings_file, encoding="utf-8") as f:
            saved = f.read()
        for skin, text in (("Broken", "kept"), ("Gone", "hidden")):
            self.assertRegex(saved, r'(?s)<Note skin="%s"[^>]*>(?:(?!</Note>).)*<text>%s</text>' % (skin, text))
        self.assertIn('<Note skin="Broken" scale="50000" angle="1500" transp="200" hovertransp="255" x="300" '
                      'y="200">', saved)
        self.assertIn('grouped="TRUE" visible="TRUE" stayontop="TRUE" locked="FALSE"', saved)
        self.assertIn('grouped="FALSE" visible="FALSE" stayontop="FALSE" locked="TRUE"', saved)

    def test_tray_menu_stays_shut_while_a_modal_window_is_open(self):
        p, _ = self.start_and_wait_note()
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        self.tray_command(p, "about")
        about = self.wait_window_named(p, "Tackly - About")
        time.sleep(0.5)  # the tray menu is detached within 333 ms
        self.assertIsNone(self.open_tray_menu(p, timeout=1.5))
        about.activate()
        self.x("xdotool", "key", "Escape")
        t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == "Tackly - About"], what="About closed")
        time.sleep(0.5)
        self.assertIsNotNone(self.open_tray_menu(p))
        self.x("xdotool", "key", "Escape")


if __name__ == "__main__":
    t.main()
