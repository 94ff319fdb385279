# SPDX-License-Identifier: GPL-3.0-or-later
"""Installing a skin or locale package given as the first argument."""

import os

import tacklytest as t


class PackageInstall(t.Session):
    def make_package(self, name, data=b"PK\x05\x06" + b"\0" * 18):
        path = os.path.join(self.home, "downloads", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_skin_with_lower_case_extension(self):
        pkg = self.make_package("Blue Note.tkskin", b"skin bytes")
        p = self.start(pkg)
        msg = self.wait_message(p, "Skin Installed OK!")[0]
        skins = os.path.join(self.common_data, "Skins") + "/"
        self.assertEqual(msg, "Tackly\\nSkin Installed OK!\\n\\nFile: Blue Note.tkskin\\nTo folder: " + skins)
        # Only the box: no note, no tray icon.
        self.assertEqual([w.name() for w in self.wait_windows(p)], ["Tackly"])
        self.answer_box(p, "Return")
        self.assertEqual(self.wait_exit(p), 0)
        with open(os.path.join(skins, "Blue Note.tkskin"), "rb") as f:
            self.assertEqual(f.read(), b"skin bytes")
        self.assertFalse(os.path.exists(self.settings_file))

    def test_reinstall_replaces(self):
        skins = os.path.join(self.common_data, "Skins")
        os.makedirs(skins)
        with open(os.path.join(skins, "a.TKSkin"), "wb") as f:
            f.write(b"old")
        pkg = self.make_package("a.TKSkin", b"new")
        p = self.start(pkg)
        self.wait_message(p, "Skin Installed OK!")
        self.answer_box(p)
        self.wait_exit(p)
        with open(os.path.join(skins, "a.TKSkin"), "rb") as f:
            self.assertEqual(f.read(), b"new")

    def test_portable_locale_lands_under_program_folder(self):
        program = self.program_copy("app")  # a folder of its own, so that /PORTABLE writes there
        app = os.path.dirname(program)
        os.makedirs(os.path.join(app, "Locales"))
        pkg = self.make_package("Klingon.TKLocale", b"LOCALE_NAME=tlhIngan\r\n")
        p = self.start(pkg, "/portable", program=program)
        msg = self.wait_message(p, "Locale Installed OK!")[0]
        self.assertIn("To folder: " + app + "/Locales/", msg)
        self.answer_box(p)
        self.assertEqual(self.wait_exit(p), 0)
        self.assertTrue(os.path.isfile(os.path.join(app, "Locales", "Klingon.TKLocale")))
        self.assertTrue(os.path.isdir(os.path.join(app, "Skins", "Previews")))
        self.assertFalse(os.path.exists(self.user_data), "portable: nothing in the home folder")

    def test_error_box_when_locales_folder_is_missing(self):
        pkg = self.make_package("Deutsch.TKLocale", b"5=OK\r\n")
        p = self.start(pkg)
        msg = self.wait_message(p, "Error Installing File")[0]
        locales = os.path.join(self.common_data, "Locales") + "/"
        self.assertEqual(msg, "Error Installing File: \\n" + pkg + "\\n\\nDestination folder: " + locales +
                         "\\n\\nError: \\nNo such file or directory!")
        self.answer_box(p)
        self.assertEqual(self.wait_exit(p), 0)
        self.assertFalse(os.path.exists(locales))

    def test_other_arguments_are_not_packages(self):
        for arg in (self.make_package("notes.txt", b"x"), os.path.join(self.home, "missing.TKSkin"),
                    os.path.join(self.home, "folder.TKSkin")):
            if arg.endswith("folder.TKSkin"):
                os.makedirs(arg)
            p = self.start(arg)
            try:
                p.wait(3)
            except t.subprocess.TimeoutExpired:
                p.terminate()
                p.wait(10)
            self.assertEqual([m for m in self.message_boxes(p) if "Install" in m], [], arg)
        self.assertEqual(os.listdir(os.path.join(self.common_data, "Skins")), ["Previews"])


if __name__ == "__main__":
    t.main()
