# SPDX-License-Identifier: GPL-3.0-or-later
"""Tackly installed under a prefix: files in their standard places, valid desktop entry,
metainfo and MIME types, and a skin package opened through the desktop's file handler."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import tacklytest as t  # noqa: E402

APP_ID = "org.example.tackly.Tackly"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
PREFIX = None


def setUpModule():
    global PREFIX
    PREFIX = tempfile.mkdtemp(prefix="tackly-prefix-")
    t.run("cmake", "--install", t.BUILD, "--prefix", PREFIX, timeout=120)
    # What a distribution's package triggers do after an install.
    t.run("update-mime-database", os.path.join(PREFIX, "share", "mime"))
    t.run("update-desktop-database", os.path.join(PREFIX, "share", "applications"))


def tearDownModule():
    shutil.rmtree(PREFIX, True)


def share(*parts):
    return os.path.join(PREFIX, "share", *parts)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def desktop_key(path, key):
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and line.split("=", 1)[0].strip() == key:
                return line.split("=", 1)[1].strip()
    return None


def make_skin(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("skin.xml", '<?xml version="1.0"?><skin name="Test"/>')
    return path


def desktop_env(home):
    """A private desktop session's environment that sees the installed prefix."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "QT_", "WAYLAND_"))}
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_DATA_DIRS": share() + ":/usr/share",
        "PATH": os.path.join(PREFIX, "bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
        "BROWSER": "false",
    })
    return env


class InstalledFiles(unittest.TestCase):
    def test_program_data_and_icons_in_standard_places(self):
        program = os.path.join(PREFIX, "bin", "tackly")
        self.assertTrue(os.access(program, os.X_OK))
        for path in (share("applications", APP_ID + ".desktop"),
                     share("metainfo", APP_ID + ".metainfo.xml"),
                     share("mime", "packages", APP_ID + ".xml"),
                     share("icons", "hicolor", "scalable", "apps", "tackly.svg")):
            self.assertTrue(os.path.isfile(path), path)
        for size in SIZES:
            self.assertEqual(png_size(share("icons", "hicolor", "%dx%d" % (size, size), "apps", "tackly.png")),
                             (size, size))

    def test_launcher_opens_packages(self):
        entry = share("applications", APP_ID + ".desktop")
        out = t.run("desktop-file-validate", entry, check=False)
        self.assertEqual((out.returncode, out.stdout + out.stderr), (0, ""))
        self.assertEqual(desktop_key(entry, "Exec"), "tackly %f")
        self.assertEqual(desktop_key(entry, "Icon"), "tackly")
        self.assertEqual(set(filter(None, desktop_key(entry, "MimeType").split(";"))),
                         {"application/x-tackly-skin", "application/x-tackly-locale"})

    def test_metainfo_and_mime_description_are_valid(self):
        t.run("xmllint", "--noout", share("mime", "packages", APP_ID + ".xml"))
        if shutil.which("appstreamcli"):
            out = t.run("appstreamcli", "validate", "--no-net", share("metainfo", APP_ID + ".metainfo.xml"),
                        check=False)
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def test_package_files_have_their_types_and_tackly_as_handler(self):
        home = tempfile.mkdtemp(prefix="tackly-home-")
        self.addCleanup(shutil.rmtree, home, True)
        env = desktop_env(home)
        files = {
            make_skin(os.path.join(home, "a.tkskin")): "application/x-tackly-skin",
            make_skin(os.path.join(home, "Blue Note.TKSkin")): "application/x-tackly-skin",
            os.path.join(home, "German.TKLOCALE"): "application/x-tackly-locale",
            os.path.join(home, "french.tklocale"): "application/x-tackly-locale",
            make_skin(os.path.join(home, "plain.zip")): "application/zip",
        }
        for path in files:
            if not os.path.exists(path):
                with open(path, "w", encoding="utf-8") as f:
                    f.write("LOCALE_NAME=Test\n1=Text\n")
        for path, expected in files.items():
            got = t.run("xdg-mime", "query", "filetype", path, env=env).stdout.strip()
            self.assertEqual(got.split(";")[0], expected, path)
        for mime in ("application/x-tackly-skin", "application/x-tackly-locale"):
            got = t.run("xdg-mime", "query", "default", mime, env=env).stdout.strip()
            self.assertEqual(got, APP_ID + ".desktop")


class OpenWithTackly(t.Session):
    """A file manager opens a skin package: the desktop's handler runs the launcher's Exec."""

    def test_opening_a_skin_package_installs_it(self):
        self.env.update({k: v for k, v in desktop_env(self.home).items()
                         if k in ("XDG_DATA_DIRS", "PATH", "BROWSER")})
        package = make_skin(os.path.join(self.home, "Downloads", "Blue Note.tkskin"))
        opener = self.start(package, program=shutil.which("xdg-open"))
        installed = os.path.join(self.common_data, "Skins", "Blue Note.tkskin")
        t.wait_until(lambda: os.path.isfile(installed), 15, what="the installed skin")
        self.wait_message(opener, "Skin Installed OK!")
        # The box's window may still be re-created while it opens: press until it is gone.
        def press_ok():
            for box in self.windows(name="^Tackly$"):
                box.activate()
                self.x("xdotool", "key", "--window", str(box.id), "Return", check=False)
            try:
                return opener.wait(0.5) is not None
            except subprocess.TimeoutExpired:
                return False
        t.wait_until(press_ok, 15, what="the information box to close")
        self.assertEqual(opener.returncode, 0, self.output(opener))
        with open(package, "rb") as a, open(installed, "rb") as b:
            self.assertEqual(a.read(), b.read())


@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"), "cpack and dpkg-deb are needed")
class DebianPackage(t.Session):
    """The .deb that `make package` builds, unpacked into a scratch root and run from there."""

    def build_package(self):
        out = os.path.join(self.home, "deb")
        t.run("cpack", "-G", "DEB", "-B", out, "--config", os.path.join(t.BUILD, "CPackConfig.cmake"),
              timeout=240)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        return os.path.join(out, debs[0])

    def test_package_fields_contents_and_start(self):
        deb = self.build_package()
        self.assertEqual(os.path.basename(deb), "tackly_1.0.0.746_amd64.deb")
        field = lambda name: t.run("dpkg-deb", "-f", deb, name).stdout.strip()
        self.assertEqual(field("Package"), "tackly")
        self.assertEqual(field("Version"), "1.0.0.746")
        self.assertEqual(field("Section"), "utils")
        self.assertIn("@", field("Maintainer"))
        depends = {d.strip().split(" ")[0] for d in field("Depends").split(",")}
        # Computed from the linked libraries, and the plugins Qt loads at run time.
        for needed in ("libqt6core6", "libqt6widgets6", "libc6", "qt6-qpa-plugins", "libqt6svg6"):
            self.assertIn(needed, depends)
        listing = t.run("dpkg-deb", "-c", deb).stdout
        for path in ("./usr/bin/tackly", "./usr/share/applications/%s.desktop" % APP_ID,
                     "./usr/share/metainfo/%s.metainfo.xml" % APP_ID, "./usr/share/mime/packages/%s.xml" % APP_ID,
                     "./usr/share/icons/hicolor/48x48/apps/tackly.png",
                     "./usr/share/icons/hicolor/scalable/apps/tackly.svg", "./usr/share/doc/tackly/copyright"):
            self.assertIn(path, listing)
        self.assertNotIn("test_", listing)

        root = os.path.join(self.home, "root")
        t.run("dpkg", "-x", deb, root)
        with open(os.path.join(root, "usr", "share", "doc", "tackly", "copyright")) as f:
            self.assertIn("License: GPL-3.0-or-later", f.read())
        program = os.path.join(root, "usr", "bin", "tackly")
        # Started with a package and /PORTABLE, the program resolves its folders from its
        # own place (as it finds its bundled data in ../share/tackly/): the copy lands beside it.
        package = make_skin(os.path.join(self.home, "Green.TKSkin"))
        p = self.start(package, "/PORTABLE", program=program)
        msg = self.wait_message(p, "Skin Installed OK!")[0]
        self.assertIn("To folder: " + os.path.join(root, "usr", "bin", "Skins") + "/", msg)
        self.answer_box(p)
        self.assertEqual(self.wait_exit(p), 0, self.output(p))
        self.assertTrue(os.path.isfile(os.path.join(root, "usr", "bin", "Skins", "Green.TKSkin")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
