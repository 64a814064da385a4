"""The chat windows of the real program under Xvfb asking for the user and staying out of the
way: a highlight or a private message in a window that is not active raises a notification,
caught by a stand-in notification service on the test's own session bus; a window the server
opens leaves the typing where it was; twelve channel windows take twelve spots on the screen;
and the first start, with no settings, writes the file through its dialog for the next start.
Screenshots of the highlight and of the dialog are kept in the build folder."""

import json
import os
import queue
import re
import stat
import subprocess
import threading

from harness import ChatWindow, E2ETestCase
from harness.proc import wait_until
from test_menus import ScriptedServer

NICK = "Tester"  # the scripted server's nickname too
PEER = "kei"
CHANNEL = "#test"
# The built-in highlight colour.
HIGHLIGHT = (192, 0, 128)


class SessionBus:
    """dbus-daemon with a session bus of its own, on a socket in `folder`, and the stand-in
    notification service on it; every notification it gets is kept."""

    def __init__(self, folder):
        self.address = f"unix:path={os.path.join(folder, 'bus')}"
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={self.address}",
             "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.daemon.stdout.readline()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.catcher = subprocess.Popen([os.environ["ORVELLAN_NOTIFICATION_CATCHER"]], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.notifications = queue.Queue()
        ready = threading.Event()
        threading.Thread(target=self._read, args=(ready,), daemon=True).start()
        if not ready.wait(10):
            raise RuntimeError("the notification stand-in did not take its name")

    def _read(self, ready):
        for raw in self.catcher.stdout:
            line = raw.decode("utf-8", errors="replace").strip()
            if line == "ready":
                ready.set()
            elif line.startswith("{"):
                self.notifications.put(json.loads(line))

    def next(self, timeout=10):
        try:
            return self.notifications.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no notification within {timeout} s") from None

    def stop(self):
        for process in (self.catcher, self.daemon):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)


def near(pixel, color, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, color))


class Window(E2ETestCase):
    def connect_and_join(self, private, channel):
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        private.type_line(f"/JOIN {channel}")
        return ChatWindow.wait(self.desktop, channel)

    def test_a_highlight_and_a_private_message_raise_notifications(self):
        bus = SessionBus(self.folder)
        self.addCleanup(bus.stop)
        server = self.start_server()
        peer = self.start_peer(server, PEER, channels=[CHANNEL])
        self.desktop, _, private = self.start_orvellan(
            server, nick=NICK, extra={"Highlight": "寿司"},
            extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        channel = self.connect_and_join(private, CHANNEL)
        peer.expect(command="JOIN", nick=NICK)
        # The private window in front: the channel's window is not active.
        private.bring_forward()

        peer.say(CHANNEL, "ただの話")
        peer.say(CHANNEL, "お昼は寿司にしよう")
        first = bus.next()
        self.assertEqual(CHANNEL, first["summary"], first)
        self.assertIn("お昼は寿司にしよう", first["body"])
        peer.say(CHANNEL, f"{NICK.lower()}: 聞いてる?")
        self.assertIn("聞いてる?", bus.next()["body"])
        # The window asks the window manager for attention too.
        hints = self.desktop._x("xprop", "-id", str(channel.window), "WM_HINTS").decode()
        self.assertIn("urgency", hints.lower(), hints)

        # Drawn in the highlight colour.
        channel.wait_lines(f"<{PEER}> お昼は寿司にしよう")
        x, y, width, height = self.desktop.geometry(channel.window)
        rgb = self.desktop.pixels(x, y, width, height)
        pixels = [tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)]
        self.assertGreater(sum(near(p, HIGHLIGHT) for p in pixels), 20)
        self.save_screenshot(self.desktop, "window-highlight.png")

        # The channel's window in front now: a private message calls from the private window,
        # and a highlight in the window being looked at calls for nobody.
        channel.bring_forward()
        wait_until(lambda: "urgency" not in self.desktop._x(
            "xprop", "-id", str(channel.window), "WM_HINTS").decode().lower() or None, 5,
            "the urgency hint to go once the window is active")
        peer.say(NICK, "内緒の話")
        private_message = bus.next()
        self.assertIn("内緒の話", private_message["body"])
        peer.say(CHANNEL, "寿司はまだ?")
        channel.wait_lines(f"<{PEER}> 寿司はまだ?")
        with self.assertRaises(AssertionError):
            bus.next(timeout=2)

    def test_a_window_the_server_opens_leaves_the_typing_where_it_was(self):
        server = ScriptedServer()
        self.addCleanup(server.stop)
        self.desktop, _, private = self.start_orvellan(server, nick=NICK)
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        private.type_line("abcde", enter=False)
        server.join("#new")
        self.desktop.wait_window("#new")
        # Straight on, as a person who did not look up would.
        self.desktop.type("fghij")
        self.desktop.key("Return")
        line = server.wait_line("PRIVMSG")
        self.assertEqual(f"PRIVMSG {NICK} :abcdefghij", line)
        self.assertFalse([l for l in server.received() if l.startswith("PRIVMSG #new")])

    def test_twelve_windows_on_twelve_spots(self):
        server = ScriptedServer()
        self.addCleanup(server.stop)
        self.desktop, _, private = self.start_orvellan(server, nick=NICK)
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        spots = {tuple(self.desktop.geometry(private.window)[:2])}
        for number in range(12):
            name = f"#w{number}"
            private.type_line(f"/JOIN {name}")
            window = ChatWindow.wait(self.desktop, name)
            x, y, width, height = self.desktop.geometry(window.window)
            self.assertLessEqual(x + width, 1280, name)
            self.assertLessEqual(y + height, 1024, name)
            self.assertNotIn((x, y), spots, f"{name} on a spot already taken")
            spots.add((x, y))
        self.save_screenshot(self.desktop, "window-twelve.png")

        # The smallest size it asks of the window manager keeps the menu bar and both panes.
        hints = self.desktop._x("xprop", "-id", str(window.window), "WM_NORMAL_HINTS").decode()
        found = re.search(r"program specified minimum size: (\d+) by (\d+)", hints)
        self.assertIsNotNone(found, hints)
        width, height = int(found.group(1)), int(found.group(2))
        self.assertGreater(width, 200, hints)
        self.assertGreater(height, 60, hints)

    def test_the_first_run_dialog_writes_the_file_the_next_start_reads(self):
        server = self.start_server()
        self.desktop = self.start_display()
        # Not there yet: the dialog makes it.
        config_home = self.path("fresh", "config")
        client = self.start_client(self.desktop, config_home)
        private = ChatWindow.wait(self.desktop, "Private")
        lines = private.wait_lines(
            "Orvellan has no settings file yet. It goes here: "
            f"{config_home}/Brannoch/Orvellan.conf")
        self.assertTrue(any("Server irc.example.net" in line for line in lines), lines)

        private.key("ctrl+k")
        dialog = self.desktop.wait_window("Connect to a server")
        self.desktop.type("127.0.0.1")
        self.desktop.key("Tab")
        self.desktop.type(str(server.port))
        # Past the TLS box to the nickname, filled in from the account: typed anew.
        self.desktop.key("Tab", "Tab", "End", *["BackSpace"] * 40)
        self.desktop.type("Shinki")
        self.save_screenshot(self.desktop, "window-first-run.png")
        self.desktop.key("Return")
        self.desktop.wait_no_window("Connect to a server")
        private.wait_title("Private (Shinki)")

        path = os.path.join(config_home, "Brannoch", "Orvellan.conf")
        self.assertEqual(0o600, stat.S_IMODE(os.stat(path).st_mode))
        self.assertEqual(0o700, stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode))
        self.assertEqual(0o700, stat.S_IMODE(os.stat(config_home).st_mode))
        with open(path, encoding="utf-8") as written:
            text = written.read()
        for line in ("Server 127.0.0.1", f"Port {server.port}", "TLS false", "NickName Shinki"):
            self.assertIn(line, text.splitlines())
        self.assertIsNotNone(dialog)

        # The next start reads it: Connect connects at once, under that nickname.
        client.stop()
        self.desktop.wait_no_window("Private", exact=False)
        self.start_client(self.desktop, config_home)
        again = ChatWindow.wait(self.desktop, "Private")
        again.key("ctrl+k")
        again.wait_title("Private (Shinki)")
