"""Scripted IRC servers on 127.0.0.1, for one client each: the client is registered with the
lines that `welcome` gives, its PING and CAP LS are answered, and everything else it sends is
thrown away. What is sent after the welcome is up to the subclass."""

import re
import select
import socket
import ssl
import threading
import time

from .peer import WIRE
from .proc import Deadline


class ScriptedServer:
    def __init__(self, name, send_buffer=None, tls=None):
        self.name = name
        self.send_buffer = send_buffer
        # An ssl.SSLContext for the server's side: the link is TLS. One TLS connection must
        # not be read and written at once, so then receives take the send lock too.
        self.tls = tls
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.joined = threading.Event()
        self.send_lock = threading.Lock()
        self.thread = threading.Thread(target=self._serve, name=f"{name} server", daemon=True)
        self.thread.start()

    def welcome(self, nick):
        """The text that registers the client under `nick`."""
        return f":{self.name} 001 {nick} :Welcome {nick}\r\n"

    def send(self, data):
        with self.send_lock:
            self.conn.sendall(data)

    def _serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        if self.send_buffer:
            # A small send buffer, so that the server cannot run far ahead of the client.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, self.send_buffer)
        if self.tls:
            try:
                conn = self.tls.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                return
        self.conn = conn
        pending, nick, user = b"", None, False
        while True:
            try:
                chunk = self._receive(conn)
            except OSError:
                return
            if chunk is None:
                continue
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
                elif command == "CAP" and len(words) > 1 and words[1].upper() == "LS":
                    self.send(f":{self.name} CAP * LS :\r\n".encode(WIRE))
                elif command == "PING":
                    self.send(f":{self.name} PONG {self.name} :{words[-1].lstrip(':')}\r\n"
                              .encode(WIRE))
                if nick and user and not self.joined.is_set():
                    self.send(self.welcome(nick).encode(WIRE))
                    self.joined.set()

    def _receive(self, conn):
        """What the client sent next; None when a TLS record is not whole yet."""
        if not self.tls:
            return conn.recv(65536)
        if not conn.pending():
            select.select([conn], [], [], 0.1)
        with self.send_lock:
            conn.setblocking(False)
            try:
                return conn.recv(65536)
            except (ssl.SSLWantReadError, BlockingIOError):
                return None
            finally:
                conn.setblocking(True)

    def wait_joined(self, timeout=20):
        if not self.joined.wait(Deadline(timeout).seconds):
            raise TimeoutError(f"the client did not register with {self.name}")

    def close(self):
        self.listener.close()
        if self.conn:
            try:
                self.conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.conn.close()
        self.thread.join(5)


class FloodServer(ScriptedServer):
    """Puts the client in a channel, then `flood` sends it channel lines, half of them
    Japanese, at a steady rate until `stop`."""

    TEXTS = ["漢字とひらがなとカタカナの行です", "flood line in plain ASCII",
             "明日の会議は十時からです、よろしくお願いします", "the quick brown fox"]

    def __init__(self, channel="#flood"):
        self.channel = channel
        self.sent = 0
        self._stopping = threading.Event()
        self._flooder = None
        super().__init__("irc.flood.test")

    def welcome(self, nick):
        return (f":{self.name} 001 {nick} :Welcome {nick}\r\n"
                f":{self.name} 376 {nick} :End of MOTD command\r\n"
                f":{nick}!{nick}@127.0.0.1 JOIN :{self.channel}\r\n")

    def flood(self, rate):
        """Starts sending `rate` lines a second, in steps of 10 ms."""
        self._flooder = threading.Thread(target=self._flood, args=(rate,), name="flood",
                                         daemon=True)
        self._flooder.start()

    def _flood(self, rate):
        start = time.monotonic()
        while not self._stopping.is_set():
            due = int((time.monotonic() - start) * rate) + 1
            lines = "".join(f":ann!ann@example.jp PRIVMSG {self.channel} "
                            f":{self.TEXTS[n % len(self.TEXTS)]} {n}\r\n"
                            for n in range(self.sent, due))
            try:
                self.send(lines.encode(WIRE))
            except OSError:
                return
            self.sent = due
            time.sleep(0.01)

    def stop(self):
        self._stopping.set()
        self.close()
        if self._flooder:
            self._flooder.join(5)
