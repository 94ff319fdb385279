# SPDX-License-Identifier: GPL-3.0-or-later
"""The tray icon when the system tray comes late, goes away and comes back."""

import time

import tacklytest as t


class LateTray(t.Session):
    desktop_tray = False

    def test_runs_without_a_tray_and_docks_when_one_appears_or_returns(self):
        p = self.start()
        t.wait_until(lambda: [w for w in self.windows(p) if w.geometry()[2] > 64], 15, what="the sample note")
        time.sleep(1)
        self.assertIsNone(p.poll(), "the program runs without a tray")

        tray = self.start_tray()
        t.wait_until(self.tray_icon_shown, 10, what="the icon in a tray that came later")
        self.assertIsNotNone(self.open_tray_menu(p))
        self.x("xdotool", "key", "Escape")

        tray.kill()
        tray.wait()
        time.sleep(0.5)
        self.start_tray()
        t.wait_until(self.tray_icon_shown, 10, what="the icon back in the restarted tray")
        self.tray_command(p, "close")
        self.assertEqual(self.wait_exit(p), 0)


if __name__ == "__main__":
    t.main()
