"""The real orvellan binary, started on a test's display with a test's configuration."""

import os
import re

from .proc import Process

# The first line of a report by the sanitizers a sanitized build runs with. The program goes on
# or is stopped by the test either way, so its output is where such a report shows.
SANITIZER_REPORT = re.compile(r"^(==\d+==ERROR: \w+Sanitizer|WARNING: ThreadSanitizer|"
                              r"\S+:\d+:\d+: runtime error:)", re.MULTILINE)

# Variables that would give the client settings the test did not write.
SCRUBBED = ("IRCSERVER", "IRCPORT", "IRCNAME", "IRCNICK", "IRCPASSWORD", "NAME",
            "QT_IM_MODULE", "XMODIFIERS", "GTK_IM_MODULE", "DBUS_SESSION_BUS_ADDRESS",
            "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LANGUAGE", "LC_MESSAGES", "XDG_STATE_HOME")

# How the sanitizers begin their reports.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "WARNING: ThreadSanitizer")


def binary():
    """The path of the binary under test, from ORVELLAN_BINARY (CTest sets it)."""
    path = os.environ.get("ORVELLAN_BINARY")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"ORVELLAN_BINARY must name the built orvellan binary, got {path!r}")
    return path


def client_env(display, config_home, home, runtime_dir, extra=None):
    env = {key: value for key, value in os.environ.items() if key not in SCRUBBED}
    env.update({"DISPLAY": display, "XDG_CONFIG_HOME": config_home, "HOME": home,
                "XDG_RUNTIME_DIR": runtime_dir, "QT_QPA_PLATFORM": "xcb", "LANG": "C.UTF-8",
                "LC_ALL": "C.UTF-8"})
    env.update(extra or {})
    return env


class Orvellan:
    """One run of the client. Its standard output and error are kept (the newest 256 KiB)."""

    def __init__(self, env, user=None, path=None, cwd=None):
        self.path = path or binary()
        self.env = env
        self.user = user
        self.cwd = cwd
        self.process = None

    def start(self):
        self.process = Process("orvellan", [self.path], env=self.env, user=self.user,
                               cwd=self.cwd or self.env.get("HOME"))
        return self

    def running(self):
        return self.process.running()

    def wait_exit(self, timeout=15):
        """Waits for the program to quit by itself and returns its exit status."""
        return self.process.wait(timeout)

    def output(self):
        return self.process.output() if self.process else ""

    def sanitizer_reports(self):
        """The lines of its output where a sanitizer reported a fault (a sanitized build)."""
        return [line for line in self.output().splitlines()
                if any(mark in line for mark in SANITIZER_MARKS)]

    def stop(self):
        """Ends the program; fails when its output holds a sanitizer's report."""
        if self.process:
            self.process.stop()
            output = self.process.output()
            found = SANITIZER_REPORT.search(output)
            if found:
                raise AssertionError("orvellan's output holds a sanitizer report:\n"
                                     + output[found.start():][:20000])
