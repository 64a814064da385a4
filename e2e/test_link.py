"""The program while it runs and its surroundings change: the server dies under it and comes
back, and the user edits the configuration and reloads it."""

from harness import SERVER, E2ETestCase
from harness.settings import server_settings, write_config

NICK = "Tester"
PEER = "kei"


class LinkLoss(E2ETestCase):
    def test_the_server_dies_and_the_user_connects_again(self):
        server = self.start_server()
        tap = self.start_tap(server)
        desktop, client, private = self.start_orvellan(tap, nick=NICK)
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")

        # Killed, the server just drops the link; stopped, ngircd says why first. Either way
        # the private window says the link is closed, and Ctrl+K opens a new one once the
        # server is back.
        cases = [("killed", server.kill, "ERROR :The server closed the link"),
                 ("stopped", server.stop, "ERROR :Server going down")]
        for connection, (how, end, closed_line) in enumerate(cases, start=1):
            with self.subTest(server=how):
                end()
                tap.wait_closed(connection)
                private.wait_output(lambda text: closed_line in text.split("\n")[-2],
                                    what=f"{closed_line!r} as the last line")
                self.assertTrue(client.running())

                server.start()
                private.key("ctrl+k")
                tap.expect(direction=SERVER, command="376")
                self.assertEqual(["USER", "NICK"],
                                 [line.command for line in tap.sent(connection + 1)[:2]])
                self.assertEqual(f"Private ({NICK})", private.title())


class Reload(E2ETestCase):
    def test_a_reloaded_template_is_used_for_the_next_line(self):
        server = self.start_server()
        peer = self.start_peer(server, PEER)
        formats = {"PRIVMSG": "<%NICK> %MESSAGE"}
        desktop, client, private = self.start_orvellan(server, nick=NICK, formats=formats)
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        peer.say(NICK, "一通目")
        private.wait_lines(f"<{PEER}> 一通目")

        # The user edits the format file and chooses Reload config.
        write_config(self.path("config"), server_settings(server.port, NICK),
                     formats={"PRIVMSG": "%NICK さんから: %MESSAGE"})
        private.choose("Orvell", "Reload config")

        # The menu's command reaches the application's loop and the server's line the
        # connection's: the user's next message is awaited until the reload has run, then
        # every line from there on uses the new template.
        for number in range(1, 20):
            peer.say(NICK, f"{number}通目の後")
            lines = private.wait_output(lambda text: f"{number}通目の後" in text).split("\n")
            if f"{PEER} さんから: {number}通目の後" in lines:
                break
            self.assertIn(f"<{PEER}> {number}通目の後", lines)
        peer.say(NICK, "次の行")
        lines = private.wait_lines(f"{PEER} さんから: 次の行")
        self.assertIn(f"<{PEER}> 一通目", lines, "lines shown before the reload stay as they were")


if __name__ == "__main__":
    import unittest
    unittest.main()
