"""A link that dies quietly, against ngircd on 127.0.0.1: frozen with SIGSTOP, the server is
pinged after the quiet spell and counted as lost when it does not answer; the channel window
says so and refuses what is typed; connected again (by hand here: reconnecting on its own is
turned off), the program is back in the channel with the channel's key, without a JOIN typed."""

import signal
import time

from harness import ChatWindow, E2ETestCase

NICK = "Tester"
KEY = "sesame"


class LinkState(E2ETestCase):
    def test_a_frozen_server_is_noticed_and_the_channel_comes_back_with_its_key(self):
        server = self.start_server()
        ann = self.start_peer(server, "ann", channels=["#kagi"])
        ann.send(f"MODE #kagi +k {KEY}")
        ann.expect(command="MODE")
        desktop, client, private = self.start_orvellan(
            server, nick=NICK, extra={"PingAfter": 2, "PingWait": 2, "Reconnect": False})
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        private.type_line(f"/JOIN #kagi {KEY}")
        channel = ChatWindow.wait(desktop, "#kagi")
        ann.expect(command="JOIN", nick=NICK)

        # Frozen, the server answers nothing: a PING after two quiet seconds, and two more
        # without an answer end the link.
        server.process.signal(signal.SIGSTOP)
        frozen = time.monotonic()
        try:
            private.wait_lines("Orvellan: No answer from the server for 4 seconds: the link is "
                               "taken as lost", timeout=20)
            self.assertGreaterEqual(time.monotonic() - frozen, 2)
            channel.wait_lines("Orvellan: The link to the server is down; #kagi is no longer "
                               "joined")
            channel.type_line("anyone?")
            channel.wait_lines("Orvellan: Not sent, there is no link to the server: anyone?")
        finally:
            server.process.signal(signal.SIGCONT)
        self.assertNotIn(f">{NICK}< anyone?", channel.output_lines())

        ann.skip()
        private.key("ctrl+k")
        ann.expect(command="JOIN", nick=NICK, timeout=20)
        channel.wait_lines(f"{NICK} has joined channel #kagi")
        self.assertEqual([channel.window], desktop.windows("#kagi"))
        channel.type_line("back")
        ann.expect(command="PRIVMSG", text="back")
