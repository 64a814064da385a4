"""Reading the output pane of the real program under Xvfb, with ngircd and a second client,
kei, in the channel: scrolled back, a flood of 10 000 lines neither moves the view nor loses a
line; the find field walks the matches (a screenshot of it is kept in the build folder); and a
click on an address reaches the desktop's handler for it, a test handler set up through the
desktop's own settings (a .desktop file and mimeapps.list under private XDG folders)."""

import os
import time

from harness import ChatWindow, E2ETestCase, pixels_differ
from harness.chat import INPUT_FROM_BOTTOM, MEMBER_LIST, SCROLL_BAR
from harness.proc import wait_until

NICK = "Tester"
CHANNEL = "#view"
PEER = "kei"
FLOOD = 10000
# The selection's colour, and so that of a match the find field shows; unlike anything else.
SELECTION = (255, 128, 0)
# The rows at the bottom of the output pane where the mark of more lines below is drawn.
MARK_ROWS = 18
HANDLER = "orvellan-test-browser.desktop"


def near(pixel, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


class View(E2ETestCase):
    @classmethod
    def set_up_shared(cls, shared):
        cls.server = shared.start_server()
        cls.peer = shared.start_peer(cls.server, PEER, channels=[CHANNEL])
        cls.opened = shared.path("opened.txt")
        cls.desktop = shared.start_display()
        config_home = shared.write_config(
            cls.server, NICK, extra={"Color.Selection": "%02x%02x%02x" % SELECTION})
        data_home = shared.path("data")
        cls.install_url_handler(config_home, data_home, cls.opened, shared.path("record-url"))
        cls.client = shared.start_client(cls.desktop, config_home,
                                         extra_env={"XDG_DATA_HOME": data_home})
        cls.private = ChatWindow.wait(cls.desktop, "Private")
        cls.private.key("ctrl+k")
        cls.private.wait_title(f"Private ({NICK})")
        cls.private.type_line(f"/JOIN {CHANNEL}")
        cls.channel = ChatWindow.wait(cls.desktop, CHANNEL)
        cls.peer.expect(command="JOIN", nick=NICK)

    @staticmethod
    def install_url_handler(config_home, data_home, opened, script):
        """The desktop's handler of http, https and irc addresses: a script that writes down
        each address it is given, named by a .desktop file and chosen in mimeapps.list."""
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{opened}'\n")
        os.chmod(script, 0o755)
        applications = os.path.join(data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        schemes = ("http", "https", "irc")
        with open(os.path.join(applications, HANDLER), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                    f"Exec={script} %u\nNoDisplay=true\n"
                    "MimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n")
        with open(os.path.join(config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            f.writelines(f"x-scheme-handler/{s}={HANDLER}\n" for s in schemes)

    def setUp(self):
        super().setUp()
        self.peer.skip()

    # Where the output pane is on the screen: (x, y, width, height), the bar's columns, the
    # member list and the input line left out.
    def output_area(self):
        x, y, width, height = self.desktop.geometry(self.channel.window)
        top = 24
        bottom = height - INPUT_FROM_BOTTOM - 20
        return x, y + top, width - MEMBER_LIST - SCROLL_BAR - 2, bottom - top

    def say_lines(self, lines):
        """kei's lines, sent in one go."""
        self.peer.send_bytes(b"".join(f"PRIVMSG {CHANNEL} :{line}\r\n".encode("iso2022_jp")
                                      for line in lines))

    def settled(self, area, quiet=1.0, timeout=120):
        """The pixels of the area once they have not changed for `quiet` seconds."""
        last = [self.desktop.pixels(*area), time.monotonic()]

        def still():
            now = self.desktop.pixels(*area)
            if now != last[0]:
                last[0], last[1] = now, time.monotonic()
                return None
            return now if time.monotonic() - last[1] >= quiet else None

        return wait_until(still, timeout, "the window to stop drawing", interval=0.2)

    def test_scrolled_back_during_a_flood_the_view_stays_and_no_line_is_lost(self):
        self.say_lines([f"before {i}" for i in range(200)])
        self.channel.wait_lines(f"<{PEER}> before 199")
        self.channel.focus_input()
        self.desktop.key("Prior", "Prior", "Prior")
        x, y, width, height = self.output_area()
        text_area = (x, y, width, height - MARK_ROWS)
        before = self.settled(text_area)

        self.say_lines([f"flood {i} 洪水の行です" for i in range(FLOOD)])
        # The last line has reached the program once kei's next private message has.
        self.peer.say(NICK, "flood done")
        self.private.wait_lines(f"<{PEER}> flood done", timeout=120)
        self.channel.bring_forward()
        after = self.settled(text_area)
        self.save_screenshot(self.desktop, "view-scrolled-back-after-flood.png")
        self.assertEqual(0, pixels_differ(before, after),
                         "the lines the user was reading stayed where they were")
        mark = self.desktop.pixels(x, y + height - 4, width, 2)
        self.assertTrue(any(near(mark[i:i + 3], (52, 101, 164), 10)
                            for i in range(0, len(mark), 3)), "the mark of more lines below")

        lines = self.channel.output_lines()
        flood = [line for line in lines if line.startswith(f"<{PEER}> flood ")]
        self.assertEqual([f"<{PEER}> flood {i} 洪水の行です" for i in range(FLOOD)], flood)

    def selection_rows(self):
        """The rows of the output pane where the selection's colour is drawn."""
        x, y, width, height = self.output_area()
        rgb = self.desktop.pixels(x, y, width, height)
        return sorted({(i // 3) // width for i in range(0, len(rgb), 3)
                       if near(rgb[i:i + 3], SELECTION)})

    def test_the_find_field_walks_three_matches(self):
        self.say_lines(["東京 tokyo の話", "filler one", "TOKYO tower", "filler two",
                        "まだ Tokyo にいます", "filler three"])
        self.channel.wait_lines(f"<{PEER}> filler three")
        self.channel.focus_input()
        self.desktop.key("ctrl+f")
        self.desktop.type("tokyo")
        rows = []
        for _ in range(4):
            self.desktop.key("Return")
            found = wait_until(lambda: self.selection_rows() or None, 10,
                               "a match drawn in the selection colour")
            rows.append(found[0])
            if len(rows) == 3:
                self.save_screenshot(self.desktop, "view-find-field.png")
        # Up from the newest line, one match each time, then round to the newest again.
        self.assertGreater(rows[0], rows[1])
        self.assertGreater(rows[1], rows[2])
        self.assertEqual(rows[0], rows[3])
        self.desktop.key("Escape")

    def test_a_click_on_an_address_reaches_the_desktops_handler(self):
        address = "https://example.test/page?q=1"
        self.say_lines([f"{address} を見てください", "one more line"])
        self.channel.wait_lines(f"<{PEER}> {address} を見てください")
        self.channel.bring_forward()
        x, y, width, height = self.output_area()
        rgb = self.desktop.pixels(x, y, width, height)
        # The underline: the longest run of dark pixels along one row.
        best = (0, 0, 0)
        for row in range(height):
            run = 0
            for column in range(width):
                i = (row * width + column) * 3
                run = run + 1 if max(rgb[i:i + 3]) < 120 else 0
                if run > best[0]:
                    best = (run, row, column)
        run, row, end = best
        self.assertGreater(run, 100, "an underlined address")
        _, wy, _, _ = self.desktop.geometry(self.channel.window)
        self.desktop.click(self.channel.window, end - run // 2, row - 4 + (y - wy))
        opened = wait_until(lambda: os.path.exists(self.opened) and open(self.opened).read()
                            or None, 15, "the handler to be given the address")
        self.assertEqual(address + "\n", opened)
