"""A scripted IRC client on a raw socket: the other person in the conversation.

It speaks ISO-2022-JP by default, answers the server's PING, and records every line it
receives, so that a test can wait for what the program under test sends and check that the
bytes are correct ISO-2022-JP.
"""

import re
import socket
import threading

from .proc import Deadline, scaled

WIRE = "iso2022_jp"
ESC = b"\x1b"
JIS_ESCAPES = (b"\x1b$B", b"\x1b$@", b"\x1b(B", b"\x1b(J")


def jis_problem(raw):
    """Why raw (one line without CR LF) is not clean ISO-2022-JP, or None when it is: only the
    escapes ESC $ B, ESC $ @, ESC ( B and ESC ( J, no byte above 0x7F, decodable, and back in
    ASCII at the end of the line."""
    if any(b > 0x7F for b in raw):
        return "has 8-bit bytes"
    index = raw.find(ESC)
    shifted = False
    while index >= 0:
        escape = raw[index:index + 3]
        if escape not in JIS_ESCAPES:
            return f"has the escape {escape!r}"
        shifted = escape.startswith(b"\x1b$")
        index = raw.find(ESC, index + 3)
    if shifted:
        return "does not return to ASCII before the end of the line"
    try:
        raw.decode(WIRE)
    except UnicodeDecodeError as e:
        return f"does not decode: {e}"
    return None


class Line:
    """One received line: the bytes as they came, the text decoded from ISO-2022-JP (with
    replacement characters where that failed), and the parts of the IRC message."""

    def __init__(self, raw):
        self.raw = raw
        self.problem = jis_problem(raw)
        self.text = raw.decode(WIRE, errors="replace")
        self.prefix, self.command, self.params = parse(self.text)
        self.nick = self.prefix.split("!", 1)[0] if self.prefix else None

    @property
    def trailing(self):
        return self.params[-1] if self.params else ""

    def __repr__(self):
        return f"Line({self.text!r})"


def parse(text):
    """(prefix, command, params) of an IRC line; the trailing parameter is the last one."""
    prefix = None
    if text.startswith(":"):
        prefix, _, text = text[1:].partition(" ")
    head, colon, trailing = text.partition(" :")
    if not colon and head.startswith(":"):
        head, trailing, colon = "", head[1:], True
    words = head.split()
    command = words[0] if words else ""
    params = words[1:] + ([trailing] if colon else [])
    return prefix, command, params


def matcher(command=None, target=None, text=None, nick=None, where=None):
    """A test on a Line from the usual criteria: command, first parameter, trailing text (a
    string for equality or a compiled pattern to search), sender's nickname, or any callable."""
    def test(line):
        if command is not None and line.command != command:
            return False
        if target is not None and (not line.params or line.params[0] != target):
            return False
        if nick is not None and line.nick != nick:
            return False
        if text is not None:
            if isinstance(text, re.Pattern):
                if not text.search(line.trailing):
                    return False
            elif line.trailing != text:
                return False
        return where(line) if where else True
    return test


def ctcp(command, argument=None):
    return f"\x01{command}{' ' + argument if argument else ''}\x01"


class IrcPeer:
    """Connects, registers with `nick` and reads in a thread of its own. `expect` waits for
    the next matching line after the cursor and moves the cursor past it; `silent` checks that
    no matching line arrives for a while; `quit` sends QUIT and waits for the server to close."""

    def __init__(self, port, nick, host="127.0.0.1", user=None, realname=None, auto_pong=True):
        self.host, self.port, self.nick = host, port, nick
        self.user = user or nick
        self.realname = realname or f"{nick} (scripted peer)"
        self.auto_pong = auto_pong
        self.lines = []
        self.cursor = 0
        self.closed = False
        self._cond = threading.Condition()
        self._send_lock = threading.Lock()
        self._sock = None
        self._reader = None

    # Connection

    def connect(self, timeout=10):
        self._sock = socket.create_connection((self.host, self.port), timeout=scaled(timeout))
        self._sock.settimeout(None)
        self._reader = threading.Thread(target=self._read, name=f"peer {self.nick}", daemon=True)
        self._reader.start()
        self.send(f"NICK {self.nick}")
        self.send(f"USER {self.user} 0 * :{self.realname}")
        self.expect(where=lambda line: line.command in ("001", "433", "432", "ERROR"),
                    timeout=timeout)
        if self.lines[self.cursor - 1].command != "001":
            raise RuntimeError(f"{self.nick} was not registered: {self.lines[self.cursor - 1]}")
        # The greeting ends with the MOTD (376) or its absence (422).
        self.expect(where=lambda line: line.command in ("376", "422"), timeout=timeout)
        return self

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = self._sock.recv(4096)
            except OSError:
                chunk = b""
            if not chunk:
                with self._cond:
                    self.closed = True
                    self._cond.notify_all()
                return
            pending += chunk
            *complete, pending = re.split(rb"\r\n|\r|\n", pending)
            for raw in complete:
                if raw:
                    self._received(Line(raw))

    def _received(self, line):
        if self.auto_pong and line.command == "PING":
            self.send(f"PONG :{line.trailing}")
        with self._cond:
            self.lines.append(line)
            self._cond.notify_all()

    def quit(self, message="bye", timeout=5):
        """Sends QUIT and waits until the server has closed the link; always closes the socket."""
        if self._sock is None:
            return
        try:
            if not self.closed:
                try:
                    self.send(f"QUIT :{message}")
                except OSError:
                    pass
                self.wait_closed(timeout)
        finally:
            self._sock.close()
            if self._reader:
                self._reader.join(scaled(timeout))
            self._sock = None

    def wait_closed(self, timeout=5):
        deadline = Deadline(timeout)
        with self._cond:
            while not self.closed:
                if not self._cond.wait(deadline.remaining()) and deadline.expired():
                    raise TimeoutError(f"{self.nick}: the server did not close the link within "
                                       f"{deadline.seconds:.1f} s")

    def __enter__(self):
        return self.connect()

    def __exit__(self, *exc):
        self.quit()

    # Sending

    def send_bytes(self, raw):
        """Sends raw bytes as they are; CR LF is added."""
        with self._send_lock:
            self._sock.sendall(raw + b"\r\n")

    def send(self, line, encoding=WIRE):
        self.send_bytes(line.encode(encoding))

    def join(self, channel, timeout=10):
        self.send(f"JOIN {channel}")
        self.expect(command="366", where=lambda line: channel in line.params, timeout=timeout)

    def say(self, target, text, encoding=WIRE):
        self.send(f"PRIVMSG {target} :{text}", encoding)

    def ctcp(self, target, command, argument=None):
        self.say(target, ctcp(command, argument))

    # Receiving

    def expect(self, command=None, target=None, text=None, nick=None, where=None, timeout=10):
        """The first line after the cursor that matches; moves the cursor past it."""
        test = matcher(command, target, text, nick, where)
        deadline = Deadline(timeout)
        with self._cond:
            while True:
                for index in range(self.cursor, len(self.lines)):
                    if test(self.lines[index]):
                        self.cursor = index + 1
                        return self.lines[index]
                if self.closed:
                    raise AssertionError(f"{self.nick}: link closed before a line matching "
                                         f"{_describe(command, target, text, nick)}; "
                                         f"received since the cursor: {self.since_cursor()}")
                if deadline.expired():
                    raise TimeoutError(f"{self.nick}: no line matching "
                                       f"{_describe(command, target, text, nick)} within "
                                       f"{deadline.seconds:.1f} s; received since the cursor: "
                                       f"{self.since_cursor()}")
                self._cond.wait(deadline.remaining())

    def expect_privmsg(self, target, text, timeout=10):
        """A PRIVMSG to target with exactly this text, checked to be clean ISO-2022-JP."""
        line = self.expect(command="PRIVMSG", target=target, text=text, timeout=timeout)
        if line.problem:
            raise AssertionError(f"{line.raw!r} {line.problem}")
        return line

    def silent(self, seconds, command=None, target=None, text=None, nick=None, where=None):
        """Asserts that no line matching arrives after the cursor within `seconds`."""
        test = matcher(command, target, text, nick, where)
        deadline = Deadline(seconds)
        with self._cond:
            while not deadline.expired():
                self._cond.wait(deadline.remaining())
            hits = [line for line in self.lines[self.cursor:] if test(line)]
        if hits:
            raise AssertionError(f"{self.nick}: expected nothing matching "
                                 f"{_describe(command, target, text, nick)}, received {hits}")

    def since_cursor(self):
        with self._cond:
            return list(self.lines[self.cursor:])

    def skip(self):
        """Moves the cursor past everything received so far."""
        with self._cond:
            self.cursor = len(self.lines)


def _describe(command, target, text, nick):
    parts = [f"{name}={value!r}" for name, value in
             (("command", command), ("target", target), ("text", text), ("nick", nick))
             if value is not None]
    return "(" + ", ".join(parts or ["a predicate"]) + ")"
