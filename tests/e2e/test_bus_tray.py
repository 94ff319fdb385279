# SPDX-License-Identifier: GPL-3.0-or-later
"""The tray icon as an item of a panel's tray on a private session bus: the panel's
activation (a click or a double click there) opens the options, and the menu's captions are
whole the first time the panel reads them."""

import json
import os
import queue
import shutil
import subprocess
import threading

import tacklytest as t

# The host needs python3-dbus and python3-gi, which Debian's own Python has.
HOST_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")
MENU = ["Tackly Options...", "Notes List...", "Earlier Versions...", "Add New Note...", "Hide All Notes",
        "Get More Skins...", "Check For Updates...", "About...", "Close Tackly"]


class BusTrayHost(t.Session):
    desktop_tray = False

    def setUp(self):
        super().setUp()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                               text=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (bus.kill(), bus.wait()))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.host = subprocess.Popen([HOST_PYTHON, os.path.join(os.path.dirname(__file__), "bus_tray.py")],
                                     env=self.env, text=True, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.addCleanup(lambda: (self.host.kill(), self.host.wait()))
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line.split(" ", 1)) for line in self.host.stdout],
                         daemon=True).start()
        self.expect("ready")

    def expect(self, word, timeout=15):
        while True:
            try:
                line = self.lines.get(timeout=timeout)
            except queue.Empty:
                raise AssertionError("the tray host said no %r; its errors:\n%s" % (word, self.host_errors()))
            if line[0].strip() == word:
                return line[1].strip() if len(line) > 1 else ""

    def host_errors(self):
        if self.host.poll() is None:
            self.host.kill()
        return self.host.stderr.read()



class BusTray(BusTrayHost):
    def test_activation_opens_the_options_and_the_first_menu_is_whole(self):
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(t.settings_xml(t.note_xml("N", x=300, y=200)))
        p = self.start()
        self.expect("item")
        self.assertEqual(json.loads(self.expect("labels")), MENU)
        self.host.stdin.write("activate\n")
        self.host.stdin.flush()
        self.expect("activated")
        options = self.wait_window_named(p, "Tackly - Options")
        options.activate()
        self.x("xdotool", "key", "Escape")
        t.wait_until(lambda: not [w for w in self.windows(p) if w.name() == "Tackly - Options"],
                     what="the options closed")
        self.assertIsNone(p.poll())


class BusTrayWithoutNotifications(BusTrayHost):
    desktop_compositor = False

    def test_compositing_lost_is_told_in_a_box_and_the_box_goes_when_it_returns(self):
        # The tray's messages would go to the desktop's notification service, and this bus
        # has none: the word comes in a box, which goes by itself once compositing is back.
        compositor = self.start_compositor()
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            f.write(t.settings_xml(t.note_xml("N", x=300, y=200)))
        p = self.start()
        self.expect("item")
        t.wait_until(lambda: self.windows(p), what="the note")
        compositor.kill()
        compositor.wait()
        t.wait_until(lambda: "message box: No compositing manager" in self.output(p), 10, what="the box")
        box = t.wait_until(lambda: [w for w in self.windows(p) if w.name() == "Tackly" and w.geometry()[2] > 64
                                    and "_NET_WM_STATE_SKIP_TASKBAR" not in w.net_wm_state()], 5,
                           what="the box on the screen")[0]
        self.assertNotIn("tray balloon:", self.output(p))
        self.start_compositor()
        t.wait_until(lambda: not box.mapped(), 5, what="the box taken back")
        self.assertIn("message box withdrawn: No compositing manager", self.output(p))
        self.assertIsNone(p.poll())


if __name__ == "__main__":
    t.main()
