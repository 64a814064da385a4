"""A loopback relay between the client and the server that keeps every line of both
directions, byte for byte: what the program really puts on the wire (registration, PONG,
PART, QUIT) is seen here, not through what the server makes of it.

The client is configured with the tap's port; each connection it opens is relayed to the
server's port. When either side closes, the other side is closed too, so a server that dies
looks to the client exactly as it would without the tap.
"""

import re
import socket
import threading

from .peer import Line, matcher
from .proc import Deadline

CLIENT, SERVER = "client", "server"


class WireTap:
    def __init__(self, server_port, host="127.0.0.1"):
        self.server_port = server_port
        self.host = host
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((host, 0))
        self._listener.listen(4)
        self.port = self._listener.getsockname()[1]
        self._cond = threading.Condition()
        # (direction, connection number, Line) in arrival order.
        self.lines = []
        self.cursor = {CLIENT: 0, SERVER: 0}
        self.connections = 0
        self.closed_connections = 0
        self._sockets = []
        self._stopping = False
        self._thread = threading.Thread(target=self._accept, name="wiretap", daemon=True)
        self._thread.start()

    def _accept(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection((self.host, self.server_port), timeout=5)
                server.settimeout(None)
            except OSError:
                client.close()
                continue
            with self._cond:
                if self._stopping:
                    client.close()
                    server.close()
                    return
                self.connections += 1
                number = self.connections
                self._sockets += [client, server]
            pair = _Pair(self, number, client, server)
            for source, sink, direction in ((client, server, CLIENT), (server, client, SERVER)):
                threading.Thread(target=pair.pump, args=(source, sink, direction),
                                 name=f"wiretap {direction} {number}", daemon=True).start()

    def _received(self, direction, number, raw):
        with self._cond:
            self.lines.append((direction, number, Line(raw)))
            self._cond.notify_all()

    def _ended(self):
        with self._cond:
            self.closed_connections += 1
            self._cond.notify_all()

    def snapshot(self):
        """Every line so far: (direction, connection number, Line) in arrival order."""
        with self._cond:
            return list(self.lines)

    def sent(self, connection=None):
        """Lines the client has sent so far (of one connection, numbered from 1, if given)."""
        with self._cond:
            return [line for direction, number, line in self.lines
                    if direction == CLIENT and connection in (None, number)]

    def expect(self, command=None, target=None, text=None, where=None, direction=CLIENT,
               timeout=10):
        """The next line in that direction after its cursor that matches; moves the cursor."""
        test = matcher(command, target, text, None, where)
        deadline = Deadline(timeout)
        with self._cond:
            while True:
                for index in range(self.cursor[direction], len(self.lines)):
                    way, _, line = self.lines[index]
                    if way == direction and test(line):
                        self.cursor[direction] = index + 1
                        return line
                if deadline.expired():
                    seen = [line for way, _, line in self.lines[self.cursor[direction]:]
                            if way == direction]
                    raise TimeoutError(f"wiretap: no {direction} line matching within "
                                       f"{deadline.seconds:.1f} s; {direction} lines since "
                                       f"the cursor: {seen}")
                self._cond.wait(deadline.remaining())

    def skip(self, direction=CLIENT):
        with self._cond:
            self.cursor[direction] = len(self.lines)

    def no_connection(self, seconds):
        """Asserts that nobody connects through the tap within `seconds` (none so far either)."""
        deadline = Deadline(seconds)
        with self._cond:
            while self.connections == 0 and not deadline.expired():
                self._cond.wait(deadline.remaining())
            if self.connections:
                raise AssertionError(f"wiretap: {self.connections} connection(s) opened, "
                                     f"expected none; lines: {self.transcript_lines()}")

    def wait_closed(self, count, timeout=10):
        """Until `count` relayed connections have ended."""
        deadline = Deadline(timeout)
        with self._cond:
            while self.closed_connections < count:
                if deadline.expired():
                    raise TimeoutError(f"wiretap: {self.closed_connections} of {count} "
                                       f"connections closed after {deadline.seconds:.1f} s")
                self._cond.wait(deadline.remaining())

    def transcript_lines(self):
        """Every line so far as "connection > text" (client to server) or "... < text"."""
        with self._cond:
            return [f"{number} {'>' if way == CLIENT else '<'} {line.text}"
                    for way, number, line in self.lines]

    def transcript(self):
        return "\n".join(self.transcript_lines())

    def stop(self):
        with self._cond:
            self._stopping = True
            sockets = list(self._sockets)
        self._listener.close()
        for s in sockets:
            _close(s)
        self._thread.join(5)


class _Pair:
    """One relayed connection: closing either end closes both."""

    def __init__(self, tap, number, client, server):
        self.tap, self.number = tap, number
        self.client, self.server = client, server
        self._lock = threading.Lock()
        self._done = False

    def pump(self, source, sink, direction):
        pending = b""
        while True:
            try:
                chunk = source.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            try:
                sink.sendall(chunk)
            except OSError:
                break
            pending += chunk
            *complete, pending = re.split(rb"\r\n|\r|\n", pending)
            for raw in complete:
                if raw:
                    self.tap._received(direction, self.number, raw)
        with self._lock:
            first = not self._done
            self._done = True
        _close(self.client)
        _close(self.server)
        if first:
            self.tap._ended()


def _close(s):
    try:
        s.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    s.close()
