"""What a Japanese user meets on today's networks, with the real program under Xvfb.

A long Japanese line typed in one go goes out as several whole messages, in order, each within
the wire limit, and the window shows what went out; pasted lines go out as one message each, and
a paste of more than five lines asks first. On ircd-irc2 and InspIRCd, as the engine's tests show
for ngircd: a UTF-8 peer and a JIS peer in one channel are both shown right, our JIS and our
UTF-8 (in a channel set to it) reach them as such, a peer's ACTION shows as talk and is not
answered, /me goes out as an ACTION, and a character JIS cannot carry is shown as it went out."""

from harness import ChatWindow, E2ETestCase, Inspircd, IrcdIrc2, ctcp, missing, wait_until

NICK = "Tester"
CHANNEL = "#japan"
# Few distinct characters, so that each finds a spare key for the typing.
PHRASE = "日本語の長い文章を一度に入力して送ります。"


def echo(text):
    return f">{NICK}< {text}"


class Typing(E2ETestCase):
    def setUp(self):
        super().setUp()
        server = self.start_server()
        self.kei = self.start_peer(server, "kei", channels=[CHANNEL])
        self.desktop, self.client, private = self.start_orvellan(server, nick=NICK)
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        private.type_line(f"/JOIN {CHANNEL}")
        self.channel = ChatWindow.wait(self.desktop, CHANNEL)
        self.kei.expect(command="JOIN", nick=NICK)

    def received(self, count, timeout):
        """The next `count` messages from us to the channel, each checked as clean JIS."""
        lines = []
        for _ in range(count):
            line = self.kei.expect(command="PRIVMSG", target=CHANNEL, nick=NICK,
                                   timeout=timeout)
            self.assertIsNone(line.problem, line.raw)
            lines.append(line)
        return lines

    def test_a_line_of_1500_japanese_characters_goes_out_whole_as_several_messages(self):
        typed = (PHRASE * (1500 // len(PHRASE) + 1))[:1500]
        self.channel.focus_input()
        self.desktop.type(typed, delay_ms=4)
        self.desktop.key("Return")
        # Split at the wire limit and paced by the server's flood rule: 2 s and a second per
        # 120 bytes each, 10 s ahead at most.
        pieces = []
        while "".join(pieces) != typed:
            self.assertLess(len("".join(pieces)), len(typed), pieces)
            line = self.received(1, 30)[0]
            # As relayed, with our prefix in front and CR LF after.
            self.assertLessEqual(len(line.raw) + 2, 512, line.raw)
            pieces.append(line.trailing)
        self.assertGreater(len(pieces), 1)
        shown = self.channel.wait_lines(*(echo(piece) for piece in pieces))
        self.assertEqual([echo(piece) for piece in pieces],
                         [line for line in shown if line.startswith(echo(""))])
        self.assertTrue(self.client.running())

    def paste(self, lines):
        self.desktop.set_clipboard("\n".join(lines) + "\n")
        self.channel.focus_input()
        self.desktop.key("ctrl+v")

    def test_pasted_lines_go_out_one_message_each_and_more_than_five_ask_first(self):
        three = ["一行目です", "二行目です", "三行目です"]
        self.paste(three)
        self.assertEqual(three, [line.trailing for line in self.received(3, 15)])
        self.channel.wait_lines(*(echo(line) for line in three))

        six = [f"貼り付け{n}行目" for n in "一二三四五六"]
        self.paste(six)
        alert = self.desktop.wait_window("Paste")
        self.kei.silent(1, command="PRIVMSG", nick=NICK)
        # Cancel sends nothing.
        self.desktop.focus(alert)
        self.desktop.key("Escape")
        wait_until(lambda: alert not in self.desktop.windows(""), 15, "the alert to go")
        self.kei.silent(1, command="PRIVMSG", nick=NICK)

        self.paste(six)
        alert = self.desktop.wait_window("Paste")
        self.desktop.focus(alert)
        self.desktop.key("Return")
        self.assertEqual(six, [line.trailing for line in self.received(6, 30)])
        self.channel.wait_lines(*(echo(line) for line in six))
        self.assertTrue(self.client.running())


class OtherServers(E2ETestCase):
    """The same conversation on each server: kei writes JIS, ann UTF-8."""

    def start_kind(self, kind):
        reason = missing(kind)
        if reason:
            self.skipTest(reason)
        server = kind(self.path(kind.PACKAGE))
        self.addCleanup(server.stop)
        server.start()
        self._cleanup_logging(f"{kind.NAME} on port {server.port}", server.log)
        return server

    def converse(self, kind):
        server = self.start_kind(kind)
        kei = self.start_peer(server, "kei", channels=[CHANNEL, "#utf8"])
        ann = self.start_peer(server, "ann", channels=[CHANNEL, "#utf8"])
        desktop, client, private = self.start_orvellan(server, nick=NICK,
                                                       extra={"Encoding.UTF-8": "utf8"})
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        private.type_line(f"/JOIN {CHANNEL}")
        channel = ChatWindow.wait(desktop, CHANNEL)
        private.type_line("/JOIN #utf8")
        utf8 = ChatWindow.wait(desktop, "#utf8")
        kei.expect(command="JOIN", target="#utf8", nick=NICK)
        ann.expect(command="JOIN", target="#utf8", nick=NICK)

        # Both encodings shown right, side by side.
        ann.say(CHANNEL, "こんにちは、UTF-8です", encoding="utf-8")
        kei.say(CHANNEL, "こちらはJISです")
        ann.ctcp(CHANNEL, "ACTION", "waves")
        channel.wait_lines("<ann> こんにちは、UTF-8です", "<kei> こちらはJISです", "* ann waves")
        ann.silent(1, command="NOTICE", nick=NICK)

        # JIS out, an action, and what JIS cannot carry.
        channel.type_line("日本語で")
        channel.type_line("/me 手を振る")
        channel.type_line("髙橋さん")
        kei.expect_privmsg(CHANNEL, "日本語で")
        kei.expect_privmsg(CHANNEL, ctcp("ACTION", "手を振る"))
        kei.expect_privmsg(CHANNEL, "〓橋さん")
        channel.wait_lines(echo("日本語で"), f"* {NICK} 手を振る", echo("〓橋さん"),
                           "Orvellan: 髙 cannot be sent in JIS and went out as 〓")

        # UTF-8 out where the channel is set to it: every character goes.
        utf8.type_line("髙橋さん😀")
        wanted = "髙橋さん😀".encode("utf-8")
        ann.expect(command="PRIVMSG", target="#utf8", nick=NICK,
                   where=lambda line: line.raw.endswith(b" :" + wanted))
        utf8.wait_lines(echo("髙橋さん😀"))
        self.assertTrue(client.running())

    def test_ircd_irc2(self):
        self.converse(IrcdIrc2)

    def test_inspircd(self):
        self.converse(Inspircd)
