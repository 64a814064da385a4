"""Deadlines, free ports and child processes that are always stopped.

Every wait in the end-to-end suite goes through `wait_until` or a `Deadline`, so a test that
does not get what it waits for fails with a message instead of hanging. E2E_TIME_SCALE in the
environment stretches every deadline on a slow machine.
"""

import collections
import os
import pwd
import signal
import socket
import subprocess
import threading
import time

TIME_SCALE = float(os.environ.get("E2E_TIME_SCALE", "1"))


def scaled(seconds):
    return seconds * TIME_SCALE


class Deadline:
    def __init__(self, seconds):
        self.seconds = scaled(seconds)
        self.end = time.monotonic() + self.seconds

    def remaining(self):
        return max(0.0, self.end - time.monotonic())

    def expired(self):
        return time.monotonic() >= self.end


def wait_until(condition, timeout, what, interval=0.05):
    """Calls condition until it returns something true and returns that; raises TimeoutError
    naming `what` (a text, or a callable giving one) when the deadline passes first."""
    deadline = Deadline(timeout)
    while True:
        value = condition()
        if value:
            return value
        if deadline.expired():
            text = what() if callable(what) else what
            raise TimeoutError(f"gave up after {deadline.seconds:.1f} s waiting for {text}")
        time.sleep(min(interval, deadline.remaining()) or interval)


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port, host="127.0.0.1"):
    try:
        with socket.create_connection((host, port), timeout=0.5):
            return True
    except OSError:
        return False


def start_server_process(name, argv, folder, port, timeout, host="127.0.0.1", user=None):
    """A server started in `folder` with a plain environment (as `user` when given and run as
    root), returned once it accepts connections on the port; its output is kept, capped, to
    explain a failure."""
    process = Process(name, argv, env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                       "LANG": "C.UTF-8"},
                      cwd=folder, user=user, log_limit=64 * 1024)

    def ready():
        if not process.running():
            raise RuntimeError(f"{name} exited with {process.returncode()}:\n{process.output()}")
        return port_open(port, host)

    wait_until(ready, timeout, lambda: f"{name} on port {port}:\n{process.output()}")
    return process


def running_as_root():
    return os.geteuid() == 0


def user_ids(name):
    entry = pwd.getpwnam(name)
    return entry.pw_uid, entry.pw_gid


def _children_of(pid):
    """Every live process whose ancestor is pid, found through /proc (daemons that fork away
    from their parent are not found; the callers start those in the foreground)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may hold spaces; the parent id follows it.
        fields = stat[stat.rfind(b")") + 2:].split()
        parents.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class Process:
    """A child process whose merged output is kept, up to `log_limit` bytes (the newest), and
    which `stop` ends with SIGTERM, then SIGKILL, together with the processes it started."""

    def __init__(self, name, argv, env=None, cwd=None, user=None, log_limit=256 * 1024,
                 pass_fds=(), stdin=subprocess.DEVNULL):
        self.name = name
        self.argv = list(argv)
        self._log = collections.deque()
        self._log_size = 0
        self._log_limit = log_limit
        self._lock = threading.Lock()
        kwargs = {}
        if user is not None and running_as_root():
            uid, gid = user_ids(user)
            kwargs.update(user=uid, group=gid, extra_groups=[])
        # A test killed by its time limit cannot stop what it started: the kernel ends a child
        # whose parent went. That parent is the thread that started it, so only the main
        # thread's children get the signal; the others are stopped by their test as before.
        argv = self.argv
        if threading.current_thread() is threading.main_thread():
            argv = ["setpriv", "--pdeathsig", "TERM", "--"] + argv
        self.popen = subprocess.Popen(
            argv, env=env, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, pass_fds=pass_fds, start_new_session=True, **kwargs)
        self.pid = self.popen.pid
        self._reader = threading.Thread(target=self._read, name=f"{name} output", daemon=True)
        self._reader.start()

    def _read(self):
        out = self.popen.stdout
        while True:
            chunk = out.read1(65536)
            if not chunk:
                return
            with self._lock:
                self._log.append(chunk)
                self._log_size += len(chunk)
                while self._log_size > self._log_limit and len(self._log) > 1:
                    self._log_size -= len(self._log.popleft())

    def output(self):
        """What the process has written so far (its last `log_limit` bytes), as text."""
        with self._lock:
            data = b"".join(self._log)
        return data.decode("utf-8", errors="replace")

    def running(self):
        return self.popen.poll() is None

    def returncode(self):
        return self.popen.poll()

    def wait(self, timeout):
        """Waits for the process to end by itself and returns its exit status."""
        try:
            return self.popen.wait(scaled(timeout))
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.name} (pid {self.pid}) still running after "
                               f"{scaled(timeout):.1f} s; output:\n{self.output()[-4000:]}")

    def signal(self, number):
        if self.running():
            os.kill(self.pid, number)

    def stop(self, timeout=5):
        """Ends the process and everything it started; safe to call more than once."""
        helpers = _children_of(self.pid) if self.running() else []
        if self.running():
            self.popen.send_signal(signal.SIGTERM)
            try:
                self.popen.wait(scaled(timeout))
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait(scaled(timeout))
        for pid in helpers:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self._reader.join(scaled(timeout))
        # A process that it started and that got away still holds the pipe open; closing it
        # under the reader, blocked in its read, would wait for ever.
        if self.popen.stdout and not self._reader.is_alive():
            self.popen.stdout.close()
        return self.popen.returncode


def run(argv, timeout, env=None, user=None, input=None, check=True):
    """Runs a short command to its end, with a deadline; returns its standard output (bytes)."""
    kwargs = {}
    if user is not None and running_as_root():
        uid, gid = user_ids(user)
        kwargs.update(user=uid, group=gid, extra_groups=[])
    try:
        done = subprocess.run(argv, env=env, input=input, capture_output=True,
                              timeout=scaled(timeout), **kwargs)
    except subprocess.TimeoutExpired:
        raise TimeoutError(f"{' '.join(argv)} did not finish within {scaled(timeout):.1f} s")
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} exited with {done.returncode}: "
                           f"{done.stderr.decode(errors='replace').strip()}")
    return done.stdout
