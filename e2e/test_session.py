"""A whole session with the real program against ngircd, as a user has it: start-up without a
connection, Ctrl+K, the greeting, a channel joined and left, one's own nickname changed, and the
end by closing the private window. What the program puts on the wire is read through a tap in
front of the server."""

from harness import ChatWindow, E2ETestCase

NICK = "Tester"
PART_MESSAGE = "また明日"
QUIT_MESSAGE = "おやすみなさい"


class Session(E2ETestCase):
    def test_from_start_up_to_quit(self):
        server = self.start_server(motd=["Orvellan test server", "日本語の MOTD 行"])
        tap = self.start_tap(server)
        desktop, client, private = self.start_orvellan(
            tap, nick=NICK, extra={"Message.Part": PART_MESSAGE, "Message.Quit": QUIT_MESSAGE})

        # Start-up: the one window, and nothing on the network until the user asks.
        self.assertEqual("Private", private.title())
        self.assertEqual([private.window], desktop.windows("Private"))
        tap.no_connection(1)

        # Ctrl+K connects and registers: the capabilities asked for, and no password, so
        # exactly USER then NICK.
        private.key("ctrl+k")
        tap.expect(command="NICK")
        self.assertEqual(["CAP LS 302", f"USER {NICK.lower()} * * :{NICK} Tester", f"NICK {NICK}"],
                         [line.text for line in tap.sent(1)[:3]])
        private.wait_title(f"Private ({NICK})")
        # Once connected, Ctrl+K does nothing (counted at the end: one connection in all).
        private.key("ctrl+k")
        # The message of the day, as "*** " lines in order; its opening line shows nothing.
        lines = private.wait_lines("*** - Orvellan test server", "*** - 日本語の MOTD 行")
        self.assertEqual(lines.index("*** - Orvellan test server") + 1,
                         lines.index("*** - 日本語の MOTD 行"))
        self.assertFalse([line for line in lines if "message of the day" in line], lines)

        # A slash command goes out raw; the server's JOIN opens the channel's window.
        private.type_line("/JOIN #test")
        tap.expect(command="JOIN", where=lambda line: line.raw == b"JOIN #test")
        channel = ChatWindow.wait(desktop, "#test")
        channel.wait_lines(f"{NICK} has joined channel #test")

        # One's own nickname: the change shows in one's channel and in the private window,
        # whose title follows it.
        channel.type_line("/NICK Orvell")
        channel.wait_lines(f"{NICK} is now known as Orvell")
        private.wait_title("Private (Orvell)")
        private.wait_lines(f"{NICK} is now known as Orvell")

        # Closing the channel's window leaves the channel with the part message, in JIS.
        channel.close()
        part = tap.expect(command="PART")
        self.assertEqual(f"PART #test :{PART_MESSAGE}", part.text)
        self.assertIsNone(part.problem, part.raw)
        desktop.wait_no_window("#test")
        self.assertTrue(client.running())

        # Closing the private window quits the server and then the program, cleanly.
        private.close()
        quit_line = tap.expect(command="QUIT")
        self.assertEqual(f"QUIT :{QUIT_MESSAGE}", quit_line.text)
        self.assertIsNone(quit_line.problem, quit_line.raw)
        self.assertEqual(0, client.wait_exit(15), client.output())
        self.assertEqual("QUIT", tap.sent(1)[-1].command, "nothing after QUIT")
        self.assertEqual(1, tap.connections, tap.transcript())


if __name__ == "__main__":
    import unittest
    unittest.main()
