"""The base class of the end-to-end tests and the pieces it starts: each helper starts one
piece and registers its stop as a cleanup, so everything started is stopped in reverse order,
whether the test passes, fails or errs, and even when a set-up fails half-way.

A test gets its pieces for itself (`self.start_server()` ...), or a class of tests shares one
set: its class method `set_up_shared(shared)` starts them (`shared.start_server()` ...) before
the class's first test, and they are stopped after its last."""

import os
import shutil
import tempfile
import unittest

from .chat import ChatWindow
from .client import Orvellan, binary, client_env
from .inputmethod import InputMethod, session_user
from .ircd import Ngircd
from .peer import IrcPeer
from .proc import running_as_root, user_ids
from .settings import server_settings, write_config
from .wiretap import WireTap
from .x11 import Desktop, Xvfb


def screenshot_folder():
    """screenshots/ in the build folder, the one that holds the binary's folder."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(binary())))
    folder = os.path.join(build, "screenshots")
    os.makedirs(folder, exist_ok=True)
    return folder


def _new_folder(cleanup):
    folder = tempfile.mkdtemp(prefix="orvellan-e2e-")
    # Other accounts (ngircd's nobody, the input-method user) walk through this folder.
    os.chmod(folder, 0o755)
    if not os.environ.get("E2E_KEEP"):
        cleanup(shutil.rmtree, folder, ignore_errors=True)
    return folder


class Pieces:
    """The helpers; the owner provides `folder`, `logs` ({name: a callable giving the text})
    and `addCleanup`."""

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def _cleanup_logging(self, name, source):
        self.logs[name] = source

    def save_screenshot(self, desktop, name):
        """The desktop's whole screen as screenshots/`name` in the build folder, for a person
        to look at."""
        return desktop.screenshot(os.path.join(screenshot_folder(), name))

    # Pieces

    def start_server(self, **options):
        """ngircd on 127.0.0.1 and a free port (options as for Ngircd: motd, ping_timeout...)."""
        server = Ngircd(self.path(f"ngircd-{len(os.listdir(self.folder))}"), **options)
        self.addCleanup(server.stop)
        server.start()
        self._cleanup_logging(f"ngircd on port {server.port}", server.log)
        return server

    def start_tap(self, server):
        """A WireTap in front of the server: configure the client with it instead of the
        server (it has a `port` too) to see every line the client sends and receives."""
        tap = WireTap(server.port)
        self.addCleanup(tap.stop)
        self._cleanup_logging(f"wire through the tap on port {tap.port}", tap.transcript)
        return tap

    def start_peer(self, server, nick, channels=()):
        """A scripted client, registered, in the given channels; it sends QUIT at the end."""
        peer = IrcPeer(server.port, nick)
        self.addCleanup(peer.quit)
        peer.connect()
        for channel in channels:
            peer.join(channel)
        return peer

    def start_display(self, user=None):
        """Xvfb on a free display and a Desktop to drive it."""
        xvfb = Xvfb(user=user)
        self.addCleanup(xvfb.stop)
        xvfb.start()
        self._cleanup_logging(f"Xvfb {xvfb.display}", xvfb.process.output)
        desktop = Desktop(xvfb.display, user=user)
        self.addCleanup(desktop.close)
        return desktop

    def user_folder(self, name, user=None):
        """A folder inside the test's folder, owned by `user` when the tests run as root."""
        path = self.path(name)
        os.makedirs(path, mode=0o700, exist_ok=True)
        if user is not None and running_as_root():
            uid, gid = user_ids(user)
            os.chown(path, uid, gid)
        return path

    def write_config(self, server, nick="Tester", extra=None, formats=None, startup=None,
                     user=None):
        """Orvellan.conf for the server, in `self.path("config")`; returns XDG_CONFIG_HOME."""
        config_home = self.user_folder("config", user)
        write_config(config_home, server_settings(server.port, nick, extra=extra),
                     formats=formats, startup=startup, owner=user)
        return config_home

    def start_client(self, desktop, config_home, user=None, extra_env=None):
        """The orvellan binary on the desktop's display with that configuration."""
        home = self.user_folder("home", user)
        runtime = self.user_folder("runtime", user)
        env = client_env(desktop.display, config_home, home, runtime, extra_env)
        client = Orvellan(env, user=user)
        # Cleanups run last first: the client is stopped, then its output is checked.
        self.addCleanup(_check_sanitizers, client)
        self.addCleanup(client.stop)
        client.start()
        self._cleanup_logging("orvellan", client.output)
        return client

    def start_japanese_desktop(self):
        """The set-up for typing Japanese for real: the account to run as (see
        inputmethod.session_user), Xvfb as that account, and fcitx5 with Mozc on a session bus.
        Returns (user, desktop, input_method); start the client with
        start_client(desktop, config_home, user=user, extra_env=input_method.client_env()) and
        write its configuration with write_config(..., user=user)."""
        user = session_user()
        desktop = self.start_display(user=user)
        method = InputMethod(desktop.display, self.user_folder("home", user), user)
        self.addCleanup(method.stop)
        method.start()
        self._cleanup_logging("fcitx5", method.log)
        return user, desktop, method

    def start_orvellan(self, server, nick="Tester", extra=None, formats=None, startup=None,
                       user=None, desktop=None, extra_env=None):
        """Configuration for the server, a display (unless given), the client on it; returns
        (desktop, client, the "Private" ChatWindow) once that window is shown."""
        if desktop is None:
            desktop = self.start_display(user=user)
        config_home = self.write_config(server, nick, extra, formats, startup, user)
        client = self.start_client(desktop, config_home, user=user, extra_env=extra_env)
        try:
            private = ChatWindow.wait(desktop, "Private")
        except TimeoutError:
            if not client.running():
                raise AssertionError(f"orvellan exited with {client.process.returncode()} "
                                     f"before showing its window:\n{client.output()}")
            raise
        return desktop, client, private


class Fixture(Pieces):
    """Pieces shared by the tests of one class; `close` stops them, in reverse order."""

    def __init__(self):
        self._cleanups = []
        self.logs = {}
        self.folder = _new_folder(self.addCleanup)

    def addCleanup(self, function, *args, **kwargs):
        self._cleanups.append((function, args, kwargs))

    def close(self):
        errors = []
        while self._cleanups:
            function, args, kwargs = self._cleanups.pop()
            try:
                function(*args, **kwargs)
            except Exception as e:  # every piece is stopped even when one fails to stop
                errors.append(e)
        if errors:
            raise errors[0]


class E2ETestCase(Pieces, unittest.TestCase):
    """Gives each test its own folder (`self.folder`), removed afterwards unless E2E_KEEP is
    set, and the helpers of Pieces. Failure output includes the server's and the client's logs,
    the shared ones too."""

    shared = None

    @classmethod
    def setUpClass(cls):
        """Runs the class's `set_up_shared(fixture)`, if it has one, with the class's Fixture;
        when that fails, the logs of what it had started are printed before the error."""
        super().setUpClass()
        set_up = getattr(cls, "set_up_shared", None)
        if set_up is None:
            return
        fixture = cls.share()
        try:
            set_up(fixture)
        except BaseException:
            _print_logs(fixture.logs)
            raise

    @classmethod
    def share(cls):
        """The class's Fixture, made on the first call (from setUpClass)."""
        if cls.__dict__.get("shared") is None:
            cls.shared = Fixture()
            cls.addClassCleanup(cls.shared.close)
        return cls.shared

    def setUp(self):
        self.folder = _new_folder(self.addCleanup)
        self.logs = {}

    def run(self, result=None):
        # Logs are printed for failed tests only, after the cleanups have run.
        failures_before = len(result.failures) + len(result.errors) if result else 0
        outcome = super().run(result)
        if result and len(result.failures) + len(result.errors) > failures_before:
            logs = dict(self.shared.logs) if self.shared else {}
            logs.update(getattr(self, "logs", {}))
            _print_logs(logs)
        return outcome


def _check_sanitizers(client):
    reports = client.sanitizer_reports()
    if reports:
        raise AssertionError("the sanitizers reported faults in orvellan:\n" + "\n".join(reports)
                             + "\n" + client.output()[-6000:])


def _print_logs(logs):
    for name, source in logs.items():
        text = source()
        if text:
            print(f"\n----- {name} (last 6000 characters) -----\n{text[-6000:]}")
