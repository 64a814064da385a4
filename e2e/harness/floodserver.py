"""A scripted IRC server on 127.0.0.1 for one client: it registers the client, puts it in a
channel, and then sends it channel lines, half of them Japanese, at a steady rate until it is
stopped or the client goes. Everything the client sends is thrown away but PING, answered."""

import re
import socket
import threading
import time

from .peer import WIRE
from .proc import Deadline

SERVER_NAME = "irc.flood.test"
TEXTS = ["漢字とひらがなとカタカナの行です", "flood line in plain ASCII",
         "明日の会議は十時からです、よろしくお願いします", "the quick brown fox"]


class FloodServer:
    def __init__(self, channel="#flood"):
        self.channel = channel
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(1)
        self.port = self._listener.getsockname()[1]
        self._conn = None
        self._send_lock = threading.Lock()
        self._joined = threading.Event()
        self._stop = threading.Event()
        self.sent = 0
        self._threads = [threading.Thread(target=self._serve, name="flood server", daemon=True)]
        self._threads[0].start()

    def _send(self, text):
        with self._send_lock:
            self._conn.sendall(text.encode(WIRE))

    def _serve(self):
        try:
            conn, _ = self._listener.accept()
        except OSError:
            return
        self._conn = conn
        pending, nick, user = b"", None, False
        while not self._stop.is_set():
            try:
                chunk = conn.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            *complete, pending = re.split(rb"\r\n|\n", pending)
            for raw in complete:
                words = raw.decode(WIRE, errors="replace").split()
                command = words[0].upper() if words else ""
                if command == "NICK" and len(words) > 1:
                    nick = words[1].lstrip(":")
                elif command == "USER":
                    user = True
                elif command == "PING":
                    self._send(f":{SERVER_NAME} PONG {SERVER_NAME} :{words[-1].lstrip(':')}\r\n")
                if nick and user and not self._joined.is_set():
                    self._welcome(nick)

    def _welcome(self, nick):
        self._send(f":{SERVER_NAME} 001 {nick} :Welcome {nick}\r\n"
                   f":{SERVER_NAME} 376 {nick} :End of MOTD command\r\n"
                   f":{nick}!{nick}@127.0.0.1 JOIN :{self.channel}\r\n")
        self._joined.set()

    def wait_joined(self, timeout=20):
        if not self._joined.wait(Deadline(timeout).seconds):
            raise TimeoutError("the client did not register with the flood server")

    def flood(self, rate):
        """Starts sending `rate` lines a second, in steps of 10 ms, until `stop`."""
        thread = threading.Thread(target=self._flood, args=(rate,), name="flood", daemon=True)
        self._threads.append(thread)
        thread.start()

    def _flood(self, rate):
        start = time.monotonic()
        while not self._stop.is_set():
            due = int((time.monotonic() - start) * rate) + 1
            lines = "".join(f":ann!ann@example.jp PRIVMSG {self.channel} :{TEXTS[n % len(TEXTS)]}"
                            f" {n}\r\n" for n in range(self.sent, due))
            try:
                self._send(lines)
            except OSError:
                return
            self.sent = due
            time.sleep(0.01)

    def stop(self):
        self._stop.set()
        self._listener.close()
        if self._conn:
            try:
                self._conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self._conn.close()
        for thread in self._threads:
            thread.join(5)
