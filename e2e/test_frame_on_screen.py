"""The windows of the real program under Xvfb put their frames on the screen themselves: no
window keeps a second image of its pixels in a shared-memory segment of the X server's, and
what the screen shows after the window is covered and uncovered, unmapped and mapped again,
or resized, is the same as a window drawn afresh (the frame, and nothing stale or black)."""

import time

from harness import ChatWindow, E2ETestCase, pixels_differ

NICK = "Tester"
CHANNEL = "#frames"
# The output pane's white.
WHITE = (255, 255, 255)


class FrameOnScreen(E2ETestCase):
    def setUp(self):
        super().setUp()
        server = self.start_server()
        self.desktop, self.client, self.private = self.start_orvellan(server, nick=NICK)
        self.private.key("ctrl+k")
        self.private.wait_title(f"Private ({NICK})")
        self.private.type_line(f"/JOIN {CHANNEL}")
        self.channel = ChatWindow.wait(self.desktop, CHANNEL)
        for n in range(12):
            self.channel.type_line(f"line {n} 日本語の行")
        self.channel.wait_output("line 11 日本語の行")
        # The private window in front, so that the channel's caret does not blink, and out of
        # the way of the channel's, even resized.
        self.private.bring_forward()
        self.desktop._x("xdotool", "windowmove", "--sync", str(self.private.window), "760", "620")

    def settled(self, window, quiet=0.6, timeout=10):
        """The window's pixels once they have not changed for `quiet` seconds."""
        x, y, width, height = self.desktop.geometry(window.window)
        last, since = self.desktop.pixels(x, y, width, height), time.monotonic()
        end = since + timeout
        while time.monotonic() < end:
            time.sleep(0.1)
            now = self.desktop.pixels(x, y, width, height)
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return last
        self.fail(f"the window's pixels kept changing for {timeout} s")

    def drawn_afresh(self, window):
        """Unmaps and maps the window again, which loses its pixels on the screen: what it
        shows after that was put there from its frame."""
        self.desktop._x("xdotool", "windowunmap", "--sync", str(window.window))
        self.desktop._x("xdotool", "windowmap", "--sync", str(window.window))
        return self.settled(window)

    def test_no_window_keeps_a_second_image(self):
        with open(f"/proc/{self.client.process.pid}/maps") as f:
            shared = [line for line in f if "memfd:xorg" in line or "SYSV" in line]
        self.assertEqual([], shared, "shared-memory images beside the windows' frames")

    def test_the_screen_shows_the_frame_after_each_change(self):
        window = self.channel.window

        def cover():
            # The private window over the channel's, then away again.
            x, y, _, _ = self.desktop.geometry(window)
            px, py, _, _ = self.desktop.geometry(self.private.window)
            self.desktop._x("xdotool", "windowmove", "--sync", str(self.private.window),
                            str(x), str(y))
            self.desktop._x("xdotool", "windowmove", "--sync", str(self.private.window),
                            str(px), str(py))

        def remap():
            self.desktop._x("xdotool", "windowunmap", "--sync", str(window))
            self.desktop._x("xdotool", "windowmap", "--sync", str(window))

        def resize():
            _, _, width, height = self.desktop.geometry(window)
            self.desktop._x("xdotool", "windowsize", "--sync", str(window), str(width + 90),
                            str(height + 70))
            wanted = (width + 90, height + 70)
            self.assertEqual(wanted, self.desktop.geometry(window)[2:], "the window's new size")

        for name, change in (("covered", cover), ("unmapped", remap), ("resized", resize)):
            with self.subTest(name):
                change()
                shown = self.settled(self.channel)
                again = self.drawn_afresh(self.channel)
                self.assertEqual(0, pixels_differ(shown, again), name)
                pixels = [tuple(shown[i:i + 3]) for i in range(0, len(shown), 3)]
                # Mostly the output pane's white: the frame, not an empty black window.
                self.assertGreater(sum(p == WHITE for p in pixels), len(pixels) // 2, name)
                if name == "resized":
                    self.save_screenshot(self.desktop, "frame-on-screen-resized.png")
