"""The demo (`./dev.sh demo`, e2e/demo.py) told to end by a signal, as a closed terminal or a
session's end does: its ngircd and its client go with it, not only after Ctrl+C or a closed
window."""

import os
import re
import signal
import sys

from harness import E2ETestCase, Process, binary, client_env
from harness.proc import _children_of, port_open, wait_until

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo.py")


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def alive(pid):
    """Running, or stopped but not yet waited for by a parent that is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(b")") + 2:][:1] != b"Z"


class DemoEndsOnSignals(E2ETestCase):
    def test_sigterm_sighup_and_sigint_end_the_server_and_the_client(self):
        # SIGINT as Ctrl+C gives it, but to the script alone.
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=number.name):
                self.check_demo_ends_on(number)

    def check_demo_ends_on(self, number):
        desktop = self.start_display()
        env = client_env(desktop.display, self.path("unused"), self.user_folder("home"),
                         self.user_folder("runtime"))
        demo = Process("demo", [sys.executable, DEMO, binary(), "--nick", "tester"], env=env)
        self.addCleanup(demo.stop)
        self.logs[f"demo ({number.name})"] = demo.output
        desktop.wait_window("Private")
        port = int(wait_until(lambda: re.search(r"server on 127\.0\.0\.1:(\d+)", demo.output()),
                              10, "the demo's server port").group(1))
        started = {pid: command_name(pid) for pid in _children_of(demo.pid)}
        self.assertEqual({"ngircd", "orvellan"}, set(started.values()) & {"ngircd", "orvellan"},
                         started)
        # What the demo leaves behind by mistake is ended after the test, whatever its outcome.
        for pid in started:
            self.addCleanup(kill_if_alive, pid)

        # To the script alone, not to its process group: what it started must go because it
        # stops them.
        os.kill(demo.pid, number)
        status = demo.wait(20)
        left = {pid: name for pid, name in started.items() if alive(pid)}
        self.assertEqual({}, left, "processes of the demo still running")
        self.assertFalse(port_open(port), f"the demo's server still listens on {port}")
        self.assertEqual(128 + number, status, "the demo's exit status")


def kill_if_alive(pid):
    if alive(pid):
        os.kill(pid, signal.SIGKILL)
