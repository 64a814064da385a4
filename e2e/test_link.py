"""The program while it runs and its surroundings change: the server dies under it and comes
back, and the user edits the configuration and reloads it."""

from harness import E2ETestCase
from harness.proc import wait_until
from harness.settings import server_settings, write_config

NICK = "Tester"
PEER = "kei"
CONNECT_FAILURE = "Can't open IRC connection"
MOTD = "ようこそ"


class LinkLoss(E2ETestCase):
    def test_the_server_dies_and_the_user_connects_again(self):
        # No tap here: with nobody listening, the client must meet a refused connection. The
        # link is made again by hand here: see Reconnect below for the program doing it.
        server = self.start_server(motd=[MOTD])
        desktop, client, private = self.start_orvellan(server, nick=NICK,
                                                       extra={"Reconnect": False})
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        private.wait_lines(f"*** - {MOTD}")

        # Killed, the server just drops the link; stopped, ngircd says why first. Either way
        # the private window says the link is closed; Ctrl+K while the server is away gets the
        # stop alert, and once the server is back registers again: a new greeting.
        cases = [("killed", server.kill, "ERROR :The server closed the link"),
                 ("stopped", server.stop, "ERROR :Server going down")]
        for greetings, (how, end, closed_line) in enumerate(cases, start=2):
            with self.subTest(server=how):
                end()
                private.wait_output(lambda text: closed_line in text.split("\n")[-2],
                                    what=f"{closed_line!r} as the last line")
                self.assertTrue(client.running())

                self.connect_in_vain(desktop, private, client)
                server.start()
                private.key("ctrl+k")
                private.wait_output(lambda text: text.split("\n").count(f"*** - {MOTD}") ==
                                    greetings, what=f"greeting number {greetings}")
                self.assertEqual(f"Private ({NICK})", private.title())

    def connect_in_vain(self, desktop, private, client):
        """Ctrl+K with nobody listening: the alert, untitled like the screen's other nameless
        windows, is the one that appears; Enter dismisses it."""
        failures = client.output().count(CONNECT_FAILURE)
        nameless = set(desktop.windows(""))
        private.key("ctrl+k")
        alert = wait_until(lambda: sorted(set(desktop.windows("")) - nameless), 15,
                           "the alert of the failed attempt")[0]
        self.assertEqual(failures + 1, client.output().count(CONNECT_FAILURE), client.output())
        desktop.focus(alert)
        desktop.key("Return")
        wait_until(lambda: alert not in desktop.windows(""), 15, "the alert to go")


class Reconnect(E2ETestCase):
    def test_a_server_killed_and_started_again_is_joined_again_without_a_key(self):
        server = self.start_server(motd=[MOTD])
        desktop, client, private = self.start_orvellan(server, nick=NICK)
        private.key("ctrl+k")
        private.wait_lines(f"*** - {MOTD}")
        server.kill()
        private.wait_output(lambda text: "ERROR :The server closed the link" in text,
                            what="the closed link")
        # Away long enough for one attempt to fail and say when the next comes.
        private.wait_output(lambda text: "Next attempt in 4 seconds." in text, timeout=15,
                            what="the first attempt's failure")
        server.start()
        private.wait_output(lambda text: text.split("\n").count(f"*** - {MOTD}") == 2,
                            timeout=20, what="the second greeting")
        self.assertEqual(f"Private ({NICK})", private.title())
        self.assertTrue(client.running())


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
