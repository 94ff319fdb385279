# SPDX-License-Identifier: GPL-3.0-or-later
"""The update check of the real program against a web server on loopback."""

import http.server
import os
import stat
import threading
import time

import tacklytest as t

PORT = 47831  # the address the tackly_e2e build asks (TACKLY_TEST_SITE_URL)
PROGRAM = os.path.join(t.BUILD, "bin", "tackly_e2e")


class Site(http.server.ThreadingHTTPServer):
    allow_reuse_address = True

    def __init__(self):
        self.requests = []
        self.body = b""
        self.hang_up = False
        # The port is fixed by the build; another run may still hold it for a moment.
        for attempt in range(60):
            try:
                super().__init__(("127.0.0.1", PORT), Handler)
                return
            except OSError:
                if attempt == 59:
                    raise
                time.sleep(0.5)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.requests.append((self.path, dict(self.headers)))
        if self.server.hang_up:
            self.close_connection = True  # no answer at all
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(self.server.body)))
        self.end_headers()
        self.wfile.write(self.server.body)

    def log_message(self, *args):
        pass


def description(version, whats_new=None, link="https://downloads.example.org/tackly.deb"):
    news = "" if whats_new is None else "<whatsNew>%s</whatsNew>" % whats_new
    return ('<Tackly><version value="%s"/><link value="%s"/>%s</Tackly>' % (version, link, news)).encode()


class UpdateCheck(t.Session):
    def setUp(self):
        super().setUp()
        self.site = Site()
        threading.Thread(target=self.site.serve_forever, daemon=True).start()
        self.addCleanup(self.site.server_close)
        self.addCleanup(self.site.shutdown)
        # The browser: a script that writes down what it was asked to open.
        self.opened = os.path.join(self.home, "opened.txt")
        browser = os.path.join(self.home, "browser.sh")
        with open(browser, "w") as f:
            f.write('#!/bin/sh\necho "$1" >> "%s"\n' % self.opened)
        os.chmod(browser, stat.S_IRWXU)
        self.env["BROWSER"] = browser

    def start_program(self):
        p = self.start(program=PROGRAM)
        t.wait_until(lambda: [w for w in self.windows(p) if w.geometry()[2] > 64], 15, what="the sample note")
        t.wait_until(self.tray_icon_shown, what="the tray icon")
        return p

    def test_start_up_check_and_a_newer_version(self):
        self.site.body = description("2.0.0.1", "Faster.\nNicer.")
        p = self.start_program()
        t.wait_until(lambda: self.site.requests, 10, what="the start-up request")
        path, headers = self.site.requests[0]
        self.assertEqual(path, "/files/tackly_version.xml?ver=1.0.0.746")
        self.assertEqual(headers.get("User-Agent"), "Tackly 1.0.0.746")
        msg = self.wait_message(p, "A newer version of Tackly")[0]
        self.assertEqual(msg, "A newer version of Tackly is available to download.\\nWhould you like to download "
                              "it now? New Version: 2.0.0.1\\n\\nWhats new:\\nFaster.\\nNicer.")
        self.answer_box(p, "Return")  # Yes is the default
        t.wait_until(lambda: os.path.exists(self.opened), 10, what="the browser")
        with open(self.opened) as f:
            self.assertEqual(f.read().strip(), "https://downloads.example.org/tackly.deb")

    def test_nothing_newer_is_told_only_when_the_user_asks(self):
        self.site.body = description("1.0.0.746")
        p = self.start_program()
        t.wait_until(lambda: self.site.requests, 10, what="the start-up request")
        time.sleep(1)
        self.assertEqual([m for m in self.message_boxes(p) if "updates" in m], [], "the start-up check is silent")
        self.tray_command(p, "updates")
        t.wait_until(lambda: len(self.site.requests) >= 2, 10, what="the user's request")
        self.wait_message(p, "There are no updates available.")
        self.answer_box(p)

    def test_automatic_updates_off_still_asks_at_start_and_shows_nothing(self):
        os.makedirs(self.user_data, exist_ok=True)
        with open(self.settings_file, "w") as f:
            f.write('<TacklyProperties><Settings autoUpdate="FALSE"/><Notes/></TacklyProperties>')
        self.site.body = description("9.0.0.0")
        p = self.start(program=PROGRAM)
        t.wait_until(lambda: self.site.requests, 10, what="the start-up request")
        time.sleep(1.5)
        self.assertEqual(self.message_boxes(p), [])
        self.assertIsNone(p.poll())

    # -- a check the user asked for says why it failed; the start-up check stays quiet

    def test_a_failed_check_names_the_address_and_the_reason(self):
        # The site hangs up without an answer (the port stays ours: others may use it).
        self.site.hang_up = True
        p = self.start_program()
        t.wait_until(lambda: self.site.requests, 10, what="the start-up request")
        time.sleep(0.5)
        self.assertEqual(self.message_boxes(p), [], "the start-up check is silent")
        self.tray_command(p, "updates")
        address = "http://127.0.0.1:%d/files/tackly_version.xml?ver=1.0.0.746" % PORT
        msg = self.wait_message(p, "The check for updates failed.")[0]
        self.assertEqual(msg, "The check for updates failed.\\nAddress: %s\\nReason: Connection closed" % address)
        self.answer_box(p)
        self.assertIsNone(p.poll())

    def test_a_broken_answer_is_told_to_the_user_who_asked(self):
        self.site.body = b"<html><body>Moved</body>"
        p = self.start_program()
        t.wait_until(lambda: self.site.requests, 10, what="the start-up request")
        time.sleep(0.5)
        self.assertEqual(self.message_boxes(p), [], "the start-up check is silent")
        self.tray_command(p, "updates")
        msg = self.wait_message(p, "The check for updates failed.")[0]
        self.assertTrue(msg.endswith("Reason: The update description is not well-formed"), msg)
        self.answer_box(p)

    def test_a_download_link_that_no_browser_opens_is_told(self):
        self.site.body = description("2.0.0.1")
        p = self.start(program=PROGRAM, env=t.without_browser(self.env, self.home))
        self.wait_message(p, "A newer version of Tackly")
        self.answer_box(p, "Return")  # Yes
        msg = self.wait_message(p, "No web browser could open this address")[0]
        self.assertEqual(msg, "No web browser could open this address:\\nhttps://downloads.example.org/tackly.deb")
        self.answer_box(p)
        self.assertFalse(os.path.exists(self.opened))


if __name__ == "__main__":
    t.main()
