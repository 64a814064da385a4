"""How the program ends when it is not the user who ends it: a signal asks it to quit, as
Ctrl+Q does, and a display that goes away takes it down with status 1, never with a crash."""

import signal
import threading
import time

from harness import ChatWindow, E2ETestCase
from harness.client import SANITIZER_REPORT
from harness.scripted import FloodServer
from harness.settings import server_settings, write_config
from harness.x11 import Desktop, Xvfb

NICK = "Tester"
QUIT_MESSAGE = "また明日"


class Signals(E2ETestCase):
    @classmethod
    def set_up_shared(cls, shared):
        shared.server = shared.start_server()
        shared.desktop = shared.start_display()

    def test_a_signal_ends_the_program_as_quit_does(self):
        # SIGTERM comes from a desktop session that logs out, SIGHUP from a terminal that
        # closes, SIGINT from Ctrl+C in it.
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=number.name):
                tap = self.start_tap(self.shared.server)
                _, client, private = self.start_orvellan(
                    tap, nick=NICK, extra={"Message.Quit": QUIT_MESSAGE},
                    desktop=self.shared.desktop)
                private.key("ctrl+k")
                private.wait_title(f"Private ({NICK})")

                started = time.monotonic()
                client.process.signal(number)
                status = client.wait_exit(3)
                took = time.monotonic() - started
                quit_line = tap.expect(command="QUIT", timeout=1)
                self.assertEqual(f"QUIT :{QUIT_MESSAGE}", quit_line.text)
                self.assertIsNone(quit_line.problem, quit_line.raw)
                self.assertEqual(0, status, client.output())
                self.assertLess(took, 3)


class DisplayLoss(E2ETestCase):
    RUNS = 20
    # Runs at a time: each is its own X server, flood server and program.
    TOGETHER = 5
    RATE = 1000

    def test_a_display_that_dies_during_a_flood_ends_the_program_with_status_1(self):
        outcomes = [None] * self.RUNS

        def one(index):
            try:
                outcomes[index] = self.run_and_kill_the_display(index)
            except Exception as e:  # reported below, with the run it happened in
                outcomes[index] = e

        for first in range(0, self.RUNS, self.TOGETHER):
            threads = [threading.Thread(target=one, args=(i,))
                       for i in range(first, min(self.RUNS, first + self.TOGETHER))]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()

        for index, outcome in enumerate(outcomes):
            with self.subTest(run=index):
                if isinstance(outcome, Exception):
                    raise outcome
                status, output = outcome
                self.assertEqual(1, status, output[-4000:])
                self.assertNotIn("Segmentation fault", output)
                self.assertIsNone(SANITIZER_REPORT.search(output), output[-4000:])

    def run_and_kill_the_display(self, index):
        """One run: the program flooded in a channel window; the X server killed once the
        window has shown some of the lines. Returns the program's status and output."""
        server = FloodServer()
        self.addCleanup(server.stop)
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        xvfb.start()
        desktop = Desktop(xvfb.display)
        self.addCleanup(desktop.close)
        config_home = self.path(f"config-{index}")
        write_config(config_home, server_settings(server.port, NICK))
        client = self.start_client(desktop, config_home)
        ChatWindow.wait(desktop, "Private").key("ctrl+k")
        server.wait_joined()
        server.flood(self.RATE)
        desktop.wait_window(server.channel)
        # A different moment of the flood in each run.
        time.sleep(0.2 + 0.05 * index)
        xvfb.process.signal(signal.SIGKILL)
        status = client.wait_exit(10)
        return status, client.output()


if __name__ == "__main__":
    import unittest
    unittest.main()
