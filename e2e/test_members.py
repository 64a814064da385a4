"""The member list of a channel window, Tab completion and the input history, with the real
program under Xvfb. Against ngircd: the list after the JOIN's names, another JOIN, a NICK, a
KICK and a MODE +o, read back by double-clicking each name (which puts it into the input line)
and sending it to a peer in the channel; Up sends a line again. Against a scripted server (ngircd
takes no Japanese nicknames): Tab completes a Japanese nickname, and Up and Down bring back the
line sent and the one being typed. Screenshot: members-channel-window.png."""

import os
import time

from harness import ChatWindow, E2ETestCase
from harness.case import screenshot_folder
from harness.chat import DISABLED_INK, MEMBER_LIST
from harness.peer import WIRE
from harness.proc import wait_until
from harness.scripted import ScriptedServer
from harness.settings import server_settings, write_config

NICK = "Tester"
# The member list's width on the right edge, its divider and its scroll bar (ui/KOrvellView.h,
# ui/KMemberPane.h); the rows below the menu bar where its count begins.
PANE = MEMBER_LIST
DIVIDER = 5
SCROLL_BAR = 14
BELOW_MENU_BAR = 26


def ink_bands(rgb, width, height):
    """(first, last) row of each run of rows that hold a dark pixel."""
    bands = []
    for y in range(height):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        dark = any(max(row[i], row[i + 1], row[i + 2]) < DISABLED_INK
                   for i in range(0, len(row), 3))
        if not dark:
            continue
        if bands and bands[-1][1] == y - 1:
            bands[-1][1] = y
        else:
            bands.append([y, y])
    return bands


class MemberList(E2ETestCase):
    def member_rows(self, desktop, window):
        """The window-relative centre of the count line, then of each name, as drawn."""
        x, y, width, height = desktop.geometry(window.window)
        left = width - PANE + DIVIDER + 1
        columns = PANE - DIVIDER - SCROLL_BAR - 2
        rows = height - BELOW_MENU_BAR - 30
        rgb = desktop.pixels(x + left, y + BELOW_MENU_BAR, columns, rows)
        return [(left + 8, BELOW_MENU_BAR + (a + b) // 2) for a, b in ink_bands(rgb, columns, rows)]

    def double_click(self, desktop, window, x, y):
        desktop._x("xdotool", "mousemove", "--window", str(window.window), str(x), str(y),
                   "click", "--repeat", "2", "--delay", "80", "1")

    def names_sent(self, desktop, channel, ann, count):
        """Each name of the list, double-clicked into the input line and sent to the channel,
        as ann receives it."""
        def rows():
            found = self.member_rows(desktop, channel)
            return found if len(found) == count + 1 else None
        found = wait_until(rows, 15, lambda: f"{count} names in the member list: "
                                               f"{self.member_rows(desktop, channel)}")
        names = []
        for x, y in found[1:]:
            channel.bring_forward()
            self.double_click(desktop, channel, x, y)
            desktop.key("Return")
            names.append(ann.expect(command="PRIVMSG", target="#members").trailing)
        return names

    def test_the_list_follows_names_join_nick_kick_and_mode_and_sends_a_name(self):
        server = self.start_server()
        ann = self.start_peer(server, "ann", channels=["#members"])
        bob = self.start_peer(server, "bob", channels=["#members"])
        desktop, client, private = self.start_orvellan(server, nick=NICK)
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        private.type_line("/JOIN #members")
        channel = ChatWindow.wait(desktop, "#members")
        ann.expect(command="JOIN", nick=NICK)
        # The first to join is the operator: the names reply lists her with her status.
        self.assertEqual(self.names_sent(desktop, channel, ann, 3), ["ann", "Tester", "bob"])

        cat = self.start_peer(server, "cat", channels=["#members"])
        bob.send("NICK :Bobby")
        ann.send("MODE #members +o Bobby")
        ann.send("KICK #members cat :out")
        ann.expect(command="KICK")
        channel.wait_output("ann has kicked cat out")
        # Status first, then the bytes of the name: "B" before "a".
        self.assertEqual(self.names_sent(desktop, channel, ann, 3), ["Bobby", "ann", "Tester"])
        cat.quit()

        # NAMES asked for again gives the same list.
        channel.type_line("/NAMES #members")
        channel.wait_output(lambda text: text.count("#members = ") == 2, what="the names reply")
        self.assertEqual(self.names_sent(desktop, channel, ann, 3), ["Bobby", "ann", "Tester"])

        # Ctrl+M hides the list, and shows it again.
        channel.key("ctrl+m")
        wait_until(lambda: not self.member_rows(desktop, channel), 10, "the list to go")
        channel.key("ctrl+m")
        wait_until(lambda: len(self.member_rows(desktop, channel)) == 4, 10, "the list back")

        # Up brings back the line sent last.
        channel.type_line("once more")
        ann.expect_privmsg("#members", "once more")
        channel.key("Up", "Return")
        ann.expect_privmsg("#members", "once more")

        self.save_screenshot(desktop, "members-channel-window.png")

    def test_tab_completes_a_japanese_nickname_and_up_and_down_walk_the_lines_sent(self):
        server = JapaneseChannel()
        self.addCleanup(server.close)
        desktop = self.start_display()
        config_home = self.path("config")
        write_config(config_home, server_settings(server.port, NICK))
        self.start_client(desktop, config_home)
        ChatWindow.wait(desktop, "Private").key("ctrl+k")
        server.wait_joined()
        channel = ChatWindow.wait(desktop, JapaneseChannel.CHANNEL)
        channel.wait_lines("<はなこ> こんにちは")

        channel.focus_input()
        desktop.type("は")
        desktop.key("Tab")
        desktop.type("げんき?")
        desktop.key("Return")
        channel.wait_lines(f">{NICK}< はなこ: げんき?")

        # Tab again cycles: after はなこ, who spoke, comes はるか, who did not.
        desktop.type("は")
        desktop.key("Tab", "Tab")
        desktop.type("!")
        desktop.key("Return")
        channel.wait_lines(f">{NICK}< はるか: !")

        desktop.type("typing")
        desktop.key("Up", "Up", "Return")
        channel.wait_output(lambda text: text.count(f">{NICK}< はなこ: げんき?") == 2,
                            what="the first line sent again")
        desktop.type("typing")
        desktop.key("Up", "Down", "Return")
        channel.wait_lines(f">{NICK}< typing")


class JapaneseChannel(ScriptedServer):
    """Puts the client in a channel with Japanese nicknames; はなこ says hello."""

    CHANNEL = "#nihongo"

    def __init__(self):
        super().__init__("irc.nihongo.test")

    def welcome(self, nick):
        c = self.CHANNEL
        return (f":{self.name} 001 {nick} :Welcome {nick}\r\n"
                f":{self.name} 376 {nick} :End of MOTD command\r\n"
                f":{nick}!{nick}@127.0.0.1 JOIN :{c}\r\n"
                f":{self.name} 353 {nick} = {c} :{nick} @はるか はなこ たろう\r\n"
                f":{self.name} 366 {nick} {c} :End of NAMES list\r\n"
                f":はなこ!h@example.jp PRIVMSG {c} :こんにちは\r\n")
