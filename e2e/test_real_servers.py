"""The real program against the servers of real networks, each started here on 127.0.0.1:
ngircd, ircd-irc2 (IRCnet) and InspIRCd. A taken nickname gets the user in without a word typed
on each of them; ngircd's #Japan relayed to a user who joined #japan stays in that window, and a
KICK and a rejoin keep it; a server without a message of the day runs the startup file; on
IRCnet "%name" joins the masked channel "#name:*.jp"."""

import unittest

from harness import ChatWindow, E2ETestCase, Inspircd, IrcdIrc2, missing

NICK = "Tester"


class RealServers(E2ETestCase):
    def start_kind(self, kind, motd=("Orvellan test server",)):
        if kind is None:
            return self.start_server(motd=motd)
        reason = missing(kind)
        if reason:
            self.skipTest(reason)
        server = kind(self.path(kind.PACKAGE), motd=motd)
        self.addCleanup(server.stop)
        server.start()
        self._cleanup_logging(f"{kind.NAME} on port {server.port}", server.log)
        return server

    def connect(self, server, **options):
        """The program, connected with Ctrl+K and registered as NICK."""
        desktop, client, private = self.start_orvellan(server, nick=NICK, **options)
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        return desktop, client, private

    def join(self, desktop, private, typed, title):
        private.type_line(f"/JOIN {typed}")
        return ChatWindow.wait(desktop, title)

    def test_a_taken_nickname_is_replaced_at_registration(self):
        for name, kind in (("ngircd", None), ("ircd-irc2", IrcdIrc2), ("InspIRCd", Inspircd)):
            with self.subTest(server=name):
                server = self.start_kind(kind)
                self.start_peer(server, NICK)
                desktop, client, private = self.start_orvellan(server, nick=NICK)
                private.key("ctrl+k")
                private.wait_title(f"Private ({NICK}_)")
                private.wait_lines(f"*** Nickname {NICK} is not available, trying {NICK}_")
                client.stop()
                desktop.close()

    def test_ngircd_relays_japan_into_the_window_of_japan_through_a_kick_and_a_rejoin(self):
        server = self.start_kind(None)
        # The first to join is the channel's operator, and names it #Japan.
        ann = self.start_peer(server, "ann", channels=["#Japan"])
        desktop, client, private = self.connect(server)
        channel = self.join(desktop, private, "#japan", "#japan")
        ann.expect(command="JOIN", nick=NICK)
        ann.say("#JAPAN", "hello in upper case")
        ann.send("NOTICE #jApAn :notice mixed case")
        channel.wait_lines("<ann> hello in upper case", "<ann> notice mixed case")

        ann.send(f"KICK #JAPAN {NICK} :out")
        channel.wait_lines("ann has kicked you out from channel #Japan (out)")
        channel.type_line("still here")
        channel.wait_lines("Orvellan: Not sent, you are not on channel #japan (/JOIN #japan to "
                           "come back): still here")
        ann.silent(1, command="PRIVMSG")

        channel.type_line("/JOIN #japan")
        channel.wait_lines(f"{NICK} has joined channel #japan")
        self.assertEqual([channel.window], desktop.windows("#japan"))
        channel.type_line("back again")
        ann.expect(command="PRIVMSG", text="back again")
        channel.wait_lines(f">{NICK}< back again")
        self.assertNotIn("<ann> hello in upper case", private.output_lines())

    def test_a_server_without_a_message_of_the_day_runs_the_startup_file(self):
        server = self.start_kind(None, motd=None)
        desktop, client, private = self.connect(server, startup=["JOIN #start"])
        ChatWindow.wait(desktop, "#start")

    def test_ircnet_masked_channels_go_by_their_short_name(self):
        server = self.start_kind(IrcdIrc2)
        ann = self.start_peer(server, "ann", channels=["#nihongo:*.jp"])
        desktop, client, private = self.connect(server)
        channel = self.join(desktop, private, "%nihongo", "%nihongo")
        channel.wait_lines(f"{NICK} has joined channel #nihongo:*.jp")
        ann.expect(command="JOIN", nick=NICK)
        ann.say("#nihongo:*.jp", "konnichiwa")
        channel.wait_lines("<ann> konnichiwa")
        channel.type_line("hello")
        ann.expect(command="PRIVMSG", target="#nihongo:*.jp", text="hello")


if __name__ == "__main__":
    unittest.main()
