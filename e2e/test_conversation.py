"""A conversation in #test between the real program and a scripted second client, kei, who
speaks raw IRC in ISO-2022-JP: what the user types reaches kei as correct JIS, what kei says
shows as Japanese in the right window, and the program answers what is asked of it (CTCP
VERSION, the server's PING). One server and one program serve every test here; each test waits
only for its own lines."""

import os
import re

from harness import CLIENT, SERVER, ChatWindow, E2ETestCase, ctcp
from harness.proc import wait_until

NICK = "Tester"
CHANNEL = "#test"
PEER = "kei"
VERSION_REPLY = f"VERSION Orvellan 1.0d8 (1998-12-21) :{os.uname().sysname} {os.uname().machine}"
# The echo of one's own messages, from the format file.
ECHO = "自分(%NICK): %MESSAGE"


class Conversation(E2ETestCase):
    @classmethod
    def set_up_shared(cls, shared):
        # ngircd's shortest keep-alive, so that its PING comes within a test's wait.
        cls.server = shared.start_server(ping_timeout=5, pong_timeout=5)
        cls.tap = shared.start_tap(cls.server)
        cls.peer = shared.start_peer(cls.server, PEER, channels=[CHANNEL])
        cls.desktop, cls.client, cls.private = shared.start_orvellan(
            cls.tap, nick=NICK, formats={"PRIVMSG.self": ECHO})
        cls.private.key("ctrl+k")
        cls.private.wait_title(f"Private ({NICK})")
        cls.private.type_line(f"/JOIN {CHANNEL}")
        cls.channel = ChatWindow.wait(cls.desktop, CHANNEL)
        cls.peer.expect(command="JOIN", nick=NICK)

    def setUp(self):
        super().setUp()
        self.peer.skip()

    def test_typed_japanese_reaches_the_other_client_as_iso_2022_jp(self):
        # Typed as Unicode text; half-width katakana go out full-width, a sound mark joined to
        # the kana before it where one exists.
        cases = [
            ("日本語のテスト、ＯＫです。", "日本語のテスト、ＯＫです。"),
            ("ﾊﾝｶｸｶﾀｶﾅ ｶﾞｳﾞﾊﾟﾏﾞ ｰ｡", "ハンカクカタカナ ガヴパマ゛ ー。"),
            ("mixed ASCII と 漢字 123", "mixed ASCII と 漢字 123"),
        ]
        for typed, received in cases:
            with self.subTest(typed=typed):
                self.channel.type_line(typed)
                line = self.peer.expect_privmsg(CHANNEL, received)
                self.assertEqual(NICK, line.nick)
                # The echo is the "PRIVMSG.self" template around the text as typed.
                self.channel.wait_lines(f"自分({NICK}): {typed}")

    def test_the_other_clients_lines_show_as_japanese_in_the_channel_window(self):
        self.peer.say(CHANNEL, "こんにちは、世界！")
        # A line already in EUC-JP (8-bit, no escapes) is shown as Japanese too.
        self.peer.send_bytes(f"PRIVMSG {CHANNEL} :EUCで書いた行です".encode("euc_jp"))
        lines = self.channel.wait_lines(f"<{PEER}> こんにちは、世界！", f"<{PEER}> EUCで書いた行です")
        self.assertLess(lines.index(f"<{PEER}> こんにちは、世界！"),
                        lines.index(f"<{PEER}> EUCで書いた行です"))

    def test_a_private_message_lands_in_the_private_window(self):
        self.peer.say(NICK, "内緒の話です")
        self.private.wait_lines(f"<{PEER}> 内緒の話です")
        self.assertNotIn("内緒の話です", self.channel.output_text())

    def test_nick_change_and_quit_show_in_the_channel_window(self):
        other = self.start_peer(self.server, "mio", channels=[CHANNEL])
        self.channel.wait_lines(f"mio has joined channel {CHANNEL}")
        other.send("NICK mio_2")
        self.channel.wait_lines("mio is now known as mio_2")
        other.quit("さようなら")
        # ngircd puts the quit message in quotes.
        self.channel.wait_lines('mio_2 has left IRC ("さようなら")')
        # Neither concerns the private window: mio shares only #test with the user.
        private = self.private.output_lines()
        self.assertEqual([], [line for line in private if "mio" in line], private)

    def test_a_channel_with_a_japanese_name(self):
        # Its name travels in JIS in every line that names it, and the window is found by it.
        name = "#日本語"
        self.peer.join(name)
        self.channel.type_line(f"/JOIN {name}")
        window = ChatWindow.wait(self.desktop, name)
        window.wait_lines(f"{NICK} has joined channel {name}")
        window.type_line("漢字の名前のチャンネル")
        self.peer.expect_privmsg(name, "漢字の名前のチャンネル")
        self.peer.say(name, "ようこそ")
        window.wait_lines(f"<{PEER}> ようこそ")
        window.close()
        part = self.peer.expect(command="PART", nick=NICK)
        self.assertEqual(name, part.params[0])
        self.assertIsNone(part.problem, part.raw)
        self.desktop.wait_no_window(name)

    def test_ctcp_version_gets_the_exact_reply(self):
        self.peer.ctcp(NICK, "VERSION")
        line = self.peer.expect(command="NOTICE", nick=NICK)
        self.assertEqual([PEER, ctcp(VERSION_REPLY)], line.params)
        self.assertIsNone(line.problem, line.raw)

    def test_the_servers_ping_gets_pong(self):
        def answered_ping():
            lines = self.tap.snapshot()
            for index, (way, _, line) in enumerate(lines):
                if way != SERVER or line.command != "PING":
                    continue
                answers = [later for way_later, _, later in lines[index + 1:]
                           if way_later == CLIENT and later.command == "PONG"]
                if answers:
                    return line, answers[0]
            return None

        ping, pong = wait_until(answered_ping, 20,
                                lambda: f"PING and PONG on the wire:\n{self.tap.transcript()}")
        self.assertTrue(re.fullmatch(r"PING :?\S+", ping.text), ping.text)
        self.assertEqual(ping.text.replace("PING", "PONG", 1), pong.text)


if __name__ == "__main__":
    import unittest
    unittest.main()
