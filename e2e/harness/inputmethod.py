"""A real Japanese input method on the test's display: fcitx5 with Mozc, on a D-Bus session
bus of its own, all run as an ordinary account.

Mozc's server refuses to run as root, so when the tests run as root the whole session (Xvfb,
the bus, fcitx5, the client) runs as the system account IM_USER, created on first use. The
recipe, and what goes wrong without each step, is in docs/input-method.md.
"""

import fcntl
import os
import select
import shutil
import signal
import subprocess
import time

from .proc import Deadline, Process, run, running_as_root, user_ids, wait_until

IM_USER = "orvellan-e2e"
# One session at a time on the machine, whichever test or worktree starts it: Mozc names its
# start-up semaphore after the account, not the home folder, so two sessions of one account
# starting at once take each other's, and a session's clean-up could remove the other's.
SESSION_LOCK = "/tmp/orvellan-e2e-im-session.lock"

# fcitx5 loads every addon it finds; these are the ones the session needs. The clipboard
# addon in particular must stay off: it takes the clipboard over, and the tests read it.
ADDONS = ("xcb", "dbus", "dbusfrontend", "keyboard", "mozc", "classicui")

PROFILE = """[Groups/0]
Name=Default
Default Layout=us
DefaultIM=mozc

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=mozc
Layout=

[GroupOrder]
0=Default
"""

CONFIG = """[Hotkey]
EnumerateWithTriggerKeys=True

[Hotkey/TriggerKeys]
0=Control+space

[Behavior]
ShareInputState=No
ShowInputMethodInformation=False
"""

# fcitx5-remote's answers: no input context has the focus, the focused one is off (direct
# input), the focused one is on.
CLOSED, INACTIVE, ACTIVE = 0, 1, 2


def session_user():
    """The account the input-method session runs as: IM_USER (created when missing) when the
    tests run as root, else None, meaning the current account."""
    if not running_as_root():
        return None
    with open("/tmp/orvellan-e2e-useradd.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            user_ids(IM_USER)
        except KeyError:
            useradd = shutil.which("useradd") or "/usr/sbin/useradd"
            subprocess.run([useradd, "--system", "--no-create-home", "--home-dir", "/nonexistent",
                            "--shell", "/usr/sbin/nologin", IM_USER], check=True, timeout=30)
    return IM_USER


def _own(path, user):
    if user is not None and running_as_root():
        uid, gid = user_ids(user)
        os.chown(path, uid, gid)


def _folder(path, user):
    os.makedirs(path, mode=0o700, exist_ok=True)
    _own(path, user)
    return path


class InputMethod:
    """fcitx5 with Mozc for one display. `home` is the account's home for the session (Mozc
    keeps its dictionaries in home/.config/mozc); `client_env` is what a Qt program needs to use
    it. `switch_on` does what the user does: Ctrl+Space in the focused window."""

    def __init__(self, display, home, user=None):
        self.display = display
        self.home = home
        self.user = user
        self.bus = None
        self.fcitx = None
        self.bus_address = None
        self._semaphores_before = set()
        self._lock = None

    def _write_config(self):
        _folder(self.home, self.user)
        config = _folder(os.path.join(self.home, ".config"), self.user)
        fcitx = _folder(os.path.join(config, "fcitx5"), self.user)
        for name, text in (("profile", PROFILE), ("config", CONFIG)):
            path = os.path.join(fcitx, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            _own(path, self.user)
        self.runtime = _folder(os.path.join(self.home, "runtime"), self.user)

    def _env(self):
        name = self.user or os.environ.get("USER", "")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "USER": name, "LOGNAME": name, "DISPLAY": self.display, "LANG": "C.UTF-8",
               "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
               "XDG_RUNTIME_DIR": self.runtime}
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def start(self, timeout=30, wait_turn=300):
        self._take_turn(wait_turn)
        self._semaphores_before = set(self._semaphores())
        self._write_config()
        self._start_bus(timeout)
        self.fcitx = Process("fcitx5", ["fcitx5", "-D", "--disable=all",
                                        "--enable=" + ",".join(ADDONS)],
                             env=self._env(), user=self.user, cwd=self.home, log_limit=64 * 1024)
        wait_until(self._answers, timeout,
                   lambda: f"fcitx5 to answer on the session bus:\n{self.fcitx.output()}")
        return self

    def _take_turn(self, timeout):
        """Holds SESSION_LOCK until `stop`, waiting while another session has it."""
        try:
            lock = open(SESSION_LOCK, "a")
        except PermissionError:  # another account's file: a lock needs only reading
            lock = open(SESSION_LOCK)
        deadline = Deadline(timeout)
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                self._lock = lock
                return
            except BlockingIOError:
                if deadline.expired():
                    lock.close()
                    raise TimeoutError(f"another input-method session held {SESSION_LOCK} "
                                       f"for {deadline.seconds:.0f} s")
                time.sleep(0.1)

    def _start_bus(self, timeout):
        read_end, write_end = os.pipe()
        try:
            self.bus = Process("dbus-daemon",
                               ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                f"--print-address={write_end}",
                                f"--address=unix:path={self.runtime}/bus"],
                               env=self._env(), user=self.user, pass_fds=(write_end,),
                               log_limit=16 * 1024)
            os.close(write_end)
            write_end = None
            address = b""
            deadline = Deadline(timeout)
            while not address.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], deadline.remaining())
                if not ready or deadline.expired():
                    raise TimeoutError(f"dbus-daemon gave no address:\n{self.bus.output()}")
                chunk = os.read(read_end, 512)
                if not chunk:
                    raise RuntimeError(f"dbus-daemon exited:\n{self.bus.output()}")
                address += chunk
            self.bus_address = address.decode().strip()
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def _answers(self):
        if not self.fcitx.running():
            raise RuntimeError(f"fcitx5 exited with {self.fcitx.returncode()}:\n"
                               f"{self.fcitx.output()}")
        return self.state() is not None

    def state(self):
        """CLOSED, INACTIVE or ACTIVE for the focused input context; None while fcitx5 does not
        answer."""
        out = run(["fcitx5-remote"], 5, env=self._env(), user=self.user, check=False)
        text = out.decode().strip()
        return int(text) if text.isdigit() else None

    def client_env(self):
        """Variables for a Qt program that should type through this input method."""
        return {"QT_IM_MODULE": "fcitx", "XMODIFIERS": "@im=fcitx",
                "DBUS_SESSION_BUS_ADDRESS": self.bus_address}

    def switch_on(self, desktop, timeout=10):
        """Ctrl+Space, as the user turns Japanese input on, once the focused window's input
        context has reached fcitx5; returns when Mozc is on for it."""
        wait_until(lambda: self.state() == INACTIVE, timeout,
                   lambda: f"an input context with the focus (fcitx5-remote says {self.state()})")
        desktop.key("ctrl+space")
        wait_until(lambda: self.state() == ACTIVE, timeout,
                   lambda: f"Mozc to switch on (fcitx5-remote says {self.state()})")

    def log(self):
        return self.fcitx.output() if self.fcitx else ""

    def stop(self):
        try:
            for process in (self.fcitx, self.bus):
                if process:
                    process.stop()
            self._stop_mozc()
            # Mozc leaves its named semaphores behind; those that appeared during the session
            # go (no other session runs meanwhile: this one holds SESSION_LOCK).
            for path in set(self._semaphores()) - self._semaphores_before:
                try:
                    os.remove(path)
                except OSError:
                    pass
        finally:
            if self._lock:
                self._lock.close()
                self._lock = None

    def _stop_mozc(self):
        """Mozc's processes of this session that are no longer fcitx5's children (a server
        with init as its parent has been seen under load), known by the session's home in
        their environment."""
        wanted = f"HOME={self.home}".encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/comm", "rb") as f:
                    if not f.read().startswith(b"mozc"):
                        continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if wanted not in f.read().split(b"\0"):
                        continue
                os.kill(int(entry), signal.SIGKILL)
            except OSError:
                pass

    def _semaphores(self):
        if self.user is None or not running_as_root():
            return []
        uid, _ = user_ids(self.user)
        found = []
        for name in os.listdir("/dev/shm"):
            path = os.path.join("/dev/shm", name)
            try:
                if name.startswith("sem.") and os.stat(path).st_uid == uid:
                    found.append(path)
            except OSError:
                pass
        return found
