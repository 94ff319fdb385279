# SPDX-License-Identifier: GPL-3.0-or-later
"""Two Syncthing instances on this machine's loopback, sharing one folder of each side, as
a file-sync tool keeps the settings folders of two computers the same. Discovery, relays,
NAT, the browser and usage reports are off; B dials A at its loopback address."""

import copy
import json
import os
import re
import socket
import subprocess
import time
import urllib.request
import xml.etree.ElementTree as ET

FOLDER_ID = "tackly-settings"
CONNECTED = "Established secure connection"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Side:
    def __init__(self, home, folder, name):
        self.home = home
        self.folder = folder
        self.name = name
        self.port = free_port()
        self.gui_port = free_port()
        self.proc = None
        out = subprocess.run(["syncthing", "generate", "--home=" + home, "--no-default-folder"],
                             capture_output=True, text=True, timeout=60)
        found = re.search(r"Device ID: (\S+)", out.stdout + out.stderr)
        if out.returncode != 0 or not found:
            raise AssertionError("syncthing generate failed (%d):\n%s%s" % (out.returncode, out.stdout, out.stderr))
        self.device_id = found.group(1)
        os.makedirs(os.path.join(folder, ".stfolder"), exist_ok=True)

    @property
    def log_path(self):
        return os.path.join(self.home, "syncthing.log")

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def changed_paths(self):
        """The paths of the folder this side found changed and offered to the other (its
        disk events since it started)."""
        key = ET.parse(os.path.join(self.home, "config.xml")).getroot().find("gui/apikey").text
        request = urllib.request.Request("http://127.0.0.1:%d/rest/events/disk?since=0&timeout=1" % self.gui_port,
                                         headers={"X-API-Key": key})
        with urllib.request.urlopen(request, timeout=10) as answer:
            events = json.load(answer)
        return {e["data"]["path"] for e in events if e["type"] == "LocalChangeDetected"}

    def configure(self, other, dial):
        """Listens on its own port and knows the other side; `dial`: whether this side
        connects to the other (one side only, or both dial at once and one of the two
        connections hangs for the twenty seconds of its handshake)."""
        path = os.path.join(self.home, "config.xml")
        tree = ET.parse(path)
        root = tree.getroot()
        root.find("gui/address").text = "127.0.0.1:%d" % self.gui_port
        options = root.find("options")
        settings = {"listenAddress": "tcp://127.0.0.1:%d" % self.port, "globalAnnounceEnabled": "false",
                    "localAnnounceEnabled": "false", "relaysEnabled": "false", "natEnabled": "false",
                    "startBrowser": "false", "urAccepted": "-1", "crashReportingEnabled": "false",
                    "autoUpgradeIntervalH": "0", "reconnectionIntervalS": "1"}
        for key, value in settings.items():
            element = options.find(key)
            if element is None:
                element = ET.SubElement(options, key)
            element.text = value
        # The device and the folder start from Syncthing's own defaults, as its interface
        # makes them: a folder written without them keeps no conflict copies.
        device = copy.deepcopy(root.find("defaults/device"))
        device.set("id", other.device_id)
        device.set("name", other.name)
        device.find("address").text = "tcp://127.0.0.1:%d" % other.port if dial else "dynamic"
        root.append(device)
        folder = copy.deepcopy(root.find("defaults/folder"))
        folder.attrib.update(id=FOLDER_ID, label="Tackly", path=self.folder, rescanIntervalS="30",
                             fsWatcherEnabled="true", fsWatcherDelayS="1")
        for d in folder.findall("device"):
            folder.remove(d)
        for i, d in enumerate((self.device_id, other.device_id)):
            folder.insert(1 + i, ET.Element("device", id=d, introducedBy=""))
        folder.find("minDiskFree").text = "0"
        # A pull that finds the file changed under it is tried again after this, not a minute.
        folder.find("pullerPauseS").text = "2"
        # The folder goes first among the elements, where Syncthing writes its folders.
        root.insert(0, folder)
        tree.write(path)

    def start(self, env):
        log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(["syncthing", "serve", "--home=" + self.home, "--no-browser", "--no-restart",
                                      "--no-upgrade", "--logflags=3"], env=env, stdin=subprocess.DEVNULL,
                                     stdout=log, stderr=subprocess.STDOUT)
        log.close()

    def wait_listening(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("syncthing %s ended:\n%s" % (self.name, self.log()))
            if "bind: address already in use" in self.log():
                raise AssertionError("syncthing %s cannot listen:\n%s" % (self.name, self.log()))
            try:
                socket.create_connection(("127.0.0.1", self.port), 1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("syncthing %s does not listen on %d:\n%s" % (self.name, self.port, self.log()))

    def stop(self, kill=False):
        if self.proc and self.proc.poll() is None:
            # One that failed may take its ten seconds of shutdown over the signal.
            if kill:
                self.proc.kill()
            else:
                self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None


class SyncPair:
    """Starts both sides; `a` and `b` are the Side objects."""

    def __init__(self, base, folder_a, folder_b):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("STNO", "STTRACE", "XDG_"))}
        env.update(HOME=base, STNODEFAULTFOLDER="1", STNOUPGRADE="1")
        self.env = env
        self.a = Side(os.path.join(base, "syncthing-a"), folder_a, "machine-a")
        self.b = Side(os.path.join(base, "syncthing-b"), folder_b, "machine-b")
        self.a.configure(self.b, dial=False)
        self.b.configure(self.a, dial=True)
        self.start()

    def start(self):
        try:
            # B dials A: a first dial that finds no listener is tried again only after seconds.
            self.a.start(self.env)
            self.a.wait_listening()
            self.b.start(self.env)
            self._wait_connected({self.a: 0, self.b: 0})
        except BaseException:
            for side in (self.a, self.b):
                side.stop(kill=True)
            raise

    def pause(self, side):
        """Stops one side, as a machine that goes offline; its folder stays as it is."""
        side.stop()
        # What the side started (the signal went to its monitor) is gone once the port is free.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", side.port), 0.2).close()
            except OSError:
                return
            time.sleep(0.05)
        raise AssertionError("syncthing %s still listens after it was stopped:\n%s" % (side.name, side.log()))

    def resume(self, side):
        """Starts a paused side again; returns once the two are connected again."""
        seen = {s: s.log().count(CONNECTED) for s in (self.a, self.b)}
        side.start(self.env)
        self._wait_connected(seen)

    def _wait_connected(self, seen):
        """Waits until each side logged a connection more than the `seen` it had logged."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if all(s.log().count(CONNECTED) > seen[s] for s in (self.a, self.b)):
                return
            for s in (self.a, self.b):
                if s.proc is None or s.proc.poll() is not None:
                    raise AssertionError("syncthing %s ended:\n%s" % (s.name, s.log()))
                # A port another program took since it was picked: the pair cannot work.
                if "bind: address already in use" in s.log():
                    raise AssertionError("syncthing %s cannot listen:\n%s" % (s.name, s.log()))
            time.sleep(0.2)
        raise AssertionError("the two syncthing instances did not connect:\n--- A\n%s\n--- B\n%s"
                             % (self.a.log()[-4000:], self.b.log()[-4000:]))

    def stop(self):
        for side in (self.a, self.b):
            side.stop()
