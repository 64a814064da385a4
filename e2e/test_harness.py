"""The harness on its own, without the client: the server, two scripted peers talking in
ISO-2022-JP, the display tools, and the checks the client's tests rely on."""

import os
import unittest

from harness import E2ETestCase, jis_problem, run, write_config
from harness.inputmethod import CLOSED
from harness.proc import port_open


class ServerAndPeers(E2ETestCase):
    def test_japanese_reaches_the_other_peer_as_iso_2022_jp(self):
        server = self.start_server(motd=["ようこそ、テスト鯖へ"])
        alice = self.start_peer(server, "alice", channels=["#test"])
        bob = self.start_peer(server, "bob", channels=["#test"])
        # The MOTD file is JIS and ngircd passes it through untouched.
        motd = [line for line in bob.lines if line.command == "372"]
        self.assertEqual(["- ようこそ、テスト鯖へ"], [line.trailing for line in motd])
        self.assertIsNone(motd[0].problem)

        alice.say("#test", "日本語のメッセージです（全角）")
        line = bob.expect_privmsg("#test", "日本語のメッセージです（全角）")
        self.assertEqual("alice", line.nick)
        self.assertIn(b"\x1b$B", line.raw)

        # Bytes that are not JIS (here EUC-JP) arrive as they were sent: the server recodes
        # nothing, so a test can hand the client any encoding it likes.
        euc = "PRIVMSG #test :こんにちは".encode("euc_jp")
        bob.send_bytes(euc)
        line = alice.expect(command="PRIVMSG", nick="bob")
        self.assertEqual(euc, line.raw.split(b" ", 1)[1])
        self.assertEqual("has 8-bit bytes", line.problem)

        alice.silent(0.3, command="PRIVMSG")
        alice.quit()
        bob.expect(command="QUIT", nick="alice")
        bob.quit()
        self.assertTrue(alice.closed and bob.closed)
        server.stop()
        self.assertFalse(port_open(server.port))

    def test_server_restarts_on_the_same_port(self):
        server = self.start_server()
        peer = self.start_peer(server, "carol")
        server.kill()
        peer.wait_closed()
        peer.quit()
        server.start()
        self.start_peer(server, "carol")

    def test_ping_from_the_server_is_answered(self):
        server = self.start_server(ping_timeout=5, pong_timeout=5)
        peer = self.start_peer(server, "dave")
        peer.expect(command="PING", timeout=15)
        # An unanswered PING costs the link after the PONG timeout.
        peer.silent(6, command="ERROR")
        self.assertFalse(peer.closed)


class JisCheck(unittest.TestCase):
    def test_cases(self):
        cases = [
            (b"PRIVMSG #a :plain", None),
            ("PRIVMSG #a :日本語 and ASCII".encode("iso2022_jp"), None),
            (b"PRIVMSG #a :\x1b$@F|K\\\x1b(J", None),
            ("PRIVMSG #a :日本語".encode("euc_jp"), "has 8-bit bytes"),
            (b"PRIVMSG #a :\x1b(I6@6E\x1b(B", "has the escape b'\\x1b(I'"),
            (b"PRIVMSG #a :\x1b$BF|K\\", "does not return to ASCII before the end of the line"),
        ]
        for raw, problem in cases:
            with self.subTest(raw=raw):
                self.assertEqual(problem, jis_problem(raw))


class Settings(E2ETestCase):
    def test_written_file_and_refused_values(self):
        path = write_config(self.folder, {"Server": "127.0.0.1", "Port": 6667,
                                          "ShowTime": True, "Message.Quit": "またね"},
                            formats={"JOIN": "*** %NICK joined %CHANNEL\\n"})
        with open(path, encoding="utf-8") as f:
            self.assertEqual("Server = 127.0.0.1\nPort = 6667\nShowTime = true\n"
                             "Message.Quit = またね\nFormatFile = formats.conf\n", f.read())
        self.assertEqual(os.path.join(self.folder, "Brannoch", "Orvellan.conf"), path)
        with self.assertRaises(KeyError):
            write_config(self.folder, {"Nickname.": "x"})
        with self.assertRaises(ValueError):
            write_config(self.folder, {"Color.Text": "#ff0000"})


class Display(E2ETestCase):
    def test_clipboard_and_screenshot(self):
        desktop = self.start_display()
        desktop.set_clipboard("クリップボード")
        self.assertEqual("クリップボード", desktop.clipboard())
        self.assertEqual(10 * 20 * 3, len(desktop.pixels(0, 0, 10, 20)))
        self.assertTrue(os.path.getsize(desktop.screenshot(self.path("screen.png"))) > 0)
        self.assertEqual([], desktop.windows("no such window"))


class InputMethodSession(E2ETestCase):
    def test_fcitx5_answers_on_its_own_bus_as_an_ordinary_account(self):
        user, desktop, method = self.start_japanese_desktop()
        self.assertEqual(CLOSED, method.state())  # up, and no window has asked for input yet
        if user is not None:
            processes = run(["ps", "-o", "comm=", "-u", user], 5).decode().split()
            self.assertIn("fcitx5", processes)


if __name__ == "__main__":
    unittest.main()
