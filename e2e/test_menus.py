"""The menus of the real program under Xvfb, used with the mouse and the keyboard as a person
uses them: the Font and Channel menus open as pop-up windows with their items drawn (the
screenshots are kept in the build folder), and Quit from the menu ends the program cleanly
with two channel windows open."""

import socket
import threading
import time

from harness import E2ETestCase
from harness.chat import words
from harness.proc import wait_until

NICK = "Tester"
CHANNEL = "#japan"
# Darker than any shade of the menus' grey: the pixels of a label.
INK = 100


class ScriptedServer:
    """An IRC server for one client on 127.0.0.1: it greets the client once it has registered,
    confirms a JOIN, closes the link after QUIT as servers do, and keeps every line it was
    sent."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.lines = []
        self.closed = threading.Event()
        self.lock = threading.Lock()
        self.client = None
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _send(self, line):
        self.client.sendall(line.encode("iso2022_jp") + b"\r\n")

    def _serve(self):
        while not self.stopping:
            try:
                self.client, _ = self.listener.accept()
                break
            except socket.timeout:
                continue
        if self.client is None:
            return
        self.client.settimeout(0.2)
        buffer = b""
        while not self.stopping:
            try:
                chunk = self.client.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                break
            if not chunk:
                break
            buffer += chunk
            while b"\n" in buffer:
                raw, buffer = buffer.split(b"\n", 1)
                line = raw.rstrip(b"\r").decode("iso2022_jp", errors="replace")
                with self.lock:
                    self.lines.append(line)
                if not self._answer(line):
                    self.client.close()
                    self.closed.set()
                    return
        self.closed.set()

    def _answer(self, line):
        parts = line.split(" ")
        if parts[0] == "NICK":
            for reply in (f":irc.test 001 {NICK} :Welcome", f":irc.test 375 {NICK} :- MOTD",
                          f":irc.test 372 {NICK} :- hello", f":irc.test 376 {NICK} :End"):
                self._send(reply)
        elif parts[0] == "JOIN":
            channel = parts[1].lstrip(":")
            self._send(f":{NICK}!tester@127.0.0.1 JOIN :{channel}")
            self._send(f":irc.test 353 {NICK} = {channel} :{NICK} kei")
            self._send(f":irc.test 366 {NICK} {channel} :End of NAMES list")
        elif parts[0] == "QUIT":
            self._send("ERROR :Closing link")
            return False
        return True

    def join(self, channel):
        """Puts the client in another channel, as a JOIN from another of its sessions would."""
        with self.lock:
            self._send(f":{NICK}!tester@127.0.0.1 JOIN :{channel}")

    def received(self):
        with self.lock:
            return list(self.lines)

    def wait_line(self, start, timeout=15):
        return wait_until(lambda: next((l for l in self.received() if l.startswith(start)), None),
                          timeout, lambda: f"a line starting {start!r}; got {self.received()}")

    def stop(self):
        self.stopping = True
        self.thread.join(5)
        self.listener.close()
        if self.client is not None:
            self.client.close()


class Menus(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.server = ScriptedServer()
        self.addCleanup(self.server.stop)
        self.desktop, self.client, self.private = self.start_orvellan(
            self.server, nick=NICK, startup=[f"JOIN {CHANNEL}"])
        self.x, self.y, self.width, _ = self.desktop.geometry(self.private.window)
        self.connect()

    def connect(self):
        """Orvell, then Connect with the keyboard: down past About and the separator."""
        self.private.open_menu("Orvell")
        self.desktop.key("Down", "Down", "Return")
        self.desktop.wait_no_window("Orvell")
        self.server.wait_line("NICK")
        self.server.wait_line(f"JOIN {CHANNEL}")
        self.desktop.wait_window(CHANNEL)

    def check_drawn(self, popup, labels_at_least):
        """The pop-up lies under the bar, shows the menus' grey, and has that many rows of
        labels drawn in it."""
        px, py, pw, ph = self.desktop.geometry(popup)
        self.assertGreaterEqual(py, self.y, "below the top of the window's content")
        self.assertGreater(pw, 40)
        rgb = self.desktop.pixels(px, py, pw, ph)
        rows = []
        for y in range(ph):
            row = rgb[y * pw * 3:(y + 1) * pw * 3]
            rows.append(any(max(row[i:i + 3]) < INK for i in range(0, len(row), 3)))
        label_rows = words(rows, gap=2)
        self.assertGreaterEqual(len(label_rows), labels_at_least,
                                f"rows of text in the pop-up: {label_rows}")
        grey = sum(1 for i in range(0, len(rgb), 3) if 150 < rgb[i] < 240 and
                   rgb[i] == rgb[i + 1] == rgb[i + 2])
        self.assertGreater(grey, len(rgb) // 3 // 2, "mostly the menus' grey")

    def test_font_and_channel_menus_are_seen(self):
        font = self.private.open_menu("Font")
        time.sleep(0.3)
        self.save_screenshot(self.desktop, "menus-font.png")
        # "Size", then at least one font family.
        self.check_drawn(font, 2)
        self.desktop.key("Escape")
        self.desktop.wait_no_window("Font")

        channel = self.private.open_menu("Channel")
        time.sleep(0.3)
        self.save_screenshot(self.desktop, "menus-channel.png")
        # "Private" and the channel.
        self.check_drawn(channel, 2)
        # A click outside the menus closes them.
        self.desktop.click(self.private.window, self.width // 2, 200)
        self.desktop.wait_no_window("Channel")

    def test_quit_from_the_menu_with_two_channel_windows_open(self):
        self.server.join("#second")
        self.desktop.wait_window("#second")
        popup = self.private.open_menu("Orvell")
        px, py, pw, ph = self.desktop.geometry(popup)
        # Quit is the last item; clicked with the mouse.
        self.desktop.move_pointer(px + pw // 3, py + ph - 12)
        self.desktop.click(popup, pw // 3, ph - 12)
        quit_line = self.server.wait_line("QUIT")
        status = self.client.wait_exit(15)
        self.assertEqual(0, status, self.client.output())
        sent = self.server.received()
        self.assertEqual([], [l for l in sent if l.startswith("PART")], sent)
        self.assertEqual("QUIT", sent[-1].split(" ")[0], "nothing after QUIT")
        self.assertTrue(quit_line.startswith("QUIT :"), quit_line)
