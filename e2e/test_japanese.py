"""The program as a Japanese user runs it, under LANG=ja_JP.UTF-8 (C.UTF-8 with LANGUAGE=ja where
that locale has not been generated: gettext honours LANGUAGE under any locale but C): the menus,
the connect-failure alert and the About box speak Japanese (screenshots japanese-*.png in the
build folder), a JOIN shows the Japanese default template, and with Log on the conversation is
in the log files when the program has quit."""

import glob
import os
import subprocess
import time

from harness import E2ETestCase
from harness.chat import BAR_LABEL_ROWS, BAR_TOP, ChatWindow
from harness.proc import free_port, wait_until

NICK = "Tester"
PEER = "kei"
PRIVATE = "プライベート"
FIRST_MENU = "ファイル"


def japanese_env():
    locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    if "ja_JP.utf8" in locales:
        return {"LANG": "ja_JP.UTF-8", "LC_ALL": "ja_JP.UTF-8"}
    return {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "LANGUAGE": "ja"}


class JapaneseInterface(E2ETestCase):
    def start_japanese(self, port, extra=None):
        class Unreachable:  # a server that is not there: nothing listens on its port
            pass
        server = Unreachable()
        server.port = port
        desktop = self.start_display()
        config_home = self.write_config(server, NICK, extra=extra)
        client = self.start_client(desktop, config_home, extra_env=japanese_env())
        return desktop, client, ChatWindow.wait(desktop, PRIVATE)

    def open_first_menu(self, desktop, private):
        """The bar's first title, clicked where it begins: its pop-up is named as the menu."""
        private.bring_forward()
        desktop.click(private.window, 14, BAR_TOP + BAR_LABEL_ROWS // 2)
        return desktop.wait_window(FIRST_MENU)

    def new_window(self, desktop, before, what):
        return wait_until(lambda: sorted(set(desktop.windows("")) - before), 15, what)[0]

    def test_menus_the_alert_and_the_about_box_are_japanese(self):
        desktop, client, private = self.start_japanese(free_port())
        time.sleep(0.5)
        self.open_first_menu(desktop, private)
        time.sleep(0.3)
        self.save_screenshot(desktop, "japanese-menu.png")
        desktop.key("Escape")
        desktop.wait_no_window(FIRST_MENU)

        nameless = set(desktop.windows(""))
        private.key("ctrl+k")
        alert = self.new_window(desktop, nameless, "the alert of the failed attempt")
        wait_until(lambda: "IRC サーバーに接続できませんでした。" in client.output(), 15,
                   "the failure in Japanese on standard error")
        time.sleep(0.3)
        self.save_screenshot(desktop, "japanese-connect-failure.png")
        desktop.focus(alert)
        desktop.key("Return")
        wait_until(lambda: alert not in desktop.windows(""), 15, "the alert to go")

        # About is the menu's first item.
        nameless = set(desktop.windows(""))
        self.open_first_menu(desktop, private)
        desktop.key("Down", "Return")
        desktop.wait_no_window(FIRST_MENU)
        about = self.new_window(desktop, nameless, "the About box")
        time.sleep(0.3)
        self.save_screenshot(desktop, "japanese-about.png")
        desktop.focus(about)
        desktop.key("Return")
        wait_until(lambda: about not in desktop.windows(""), 15, "the About box to go")
        self.assertTrue(client.running())

    def test_a_join_shows_the_japanese_template_and_the_log_keeps_the_conversation(self):
        server = self.start_server()
        peer = self.start_peer(server, PEER, channels=["#japan", "#test"])
        desktop = self.start_display()
        config_home = self.write_config(server, NICK, extra={"Log": "true"})
        client = self.start_client(desktop, config_home, extra_env=japanese_env())
        private = ChatWindow.wait(desktop, PRIVATE)
        private.key("ctrl+k")
        private.wait_title(f"{PRIVATE} ({NICK})")
        for channel in ("#japan", "#test"):
            private.type_line(f"/JOIN {channel}")
            ChatWindow.wait(desktop, channel).wait_lines(
                f"{NICK} さんが {channel} に参加しました")
        japan = ChatWindow.wait(desktop, "#japan")
        peer.say("#japan", "こんにちは")
        peer.say("#test", "test line")
        peer.say(NICK, "内緒の話")
        japan.wait_lines(f"<{PEER}> こんにちは")
        private.wait_lines(f"<{PEER}> 内緒の話")
        japan.bring_forward()
        time.sleep(0.3)
        self.save_screenshot(desktop, "japanese-join.png")
        private.key("ctrl+q")
        self.assertEqual(0, client.wait_exit())

        folder = self.path("home", ".local", "state", "Brannoch", "logs", "127.0.0.1")
        day = time.strftime("%Y-%m-%d")
        expected = {"#japan": [f"{NICK} さんが #japan に参加しました", f"<{PEER}> こんにちは"],
                    "#test": [f"{NICK} さんが #test に参加しました", f"<{PEER}> test line"],
                    "private": [f"<{PEER}> 内緒の話"]}
        self.assertEqual(sorted(f"{t}.{day}.log" for t in expected),
                         sorted(os.path.basename(p) for p in glob.glob(folder + "/*")))
        for target, lines in expected.items():
            with open(os.path.join(folder, f"{target}.{day}.log"), encoding="utf-8") as f:
                logged = [line.split("\t", 1)[1] for line in f.read().splitlines()]
            for line in lines:
                self.assertIn(line, logged, target)
        self.assertEqual(0o700, os.stat(folder).st_mode & 0o777)


class UnwritableLog(E2ETestCase):
    def test_a_log_folder_that_cannot_be_made_gives_one_line_and_the_program_goes_on(self):
        server = self.start_server()
        peer = self.start_peer(server, PEER, channels=["#japan"])
        blocker = self.path("not-a-folder")
        with open(blocker, "w") as f:
            f.write("a file where the state folder should be")
        desktop = self.start_display()
        config_home = self.write_config(server, NICK, extra={"Log": "true"})
        client = self.start_client(desktop, config_home, extra_env={"XDG_STATE_HOME": blocker})
        private = ChatWindow.wait(desktop, "Private")
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        private.type_line("/JOIN #japan")
        japan = ChatWindow.wait(desktop, "#japan")
        peer.say("#japan", "one")
        peer.say("#japan", "two")
        japan.wait_lines(f"<{PEER}> two")
        failure = "Orvellan: Can't write the conversation log"
        private.wait_output(lambda text: failure in text, what="the log's failure")
        self.assertEqual(1, private.output_text().count(failure), private.output_text())
        self.assertTrue(client.running())
