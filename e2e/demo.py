#!/usr/bin/env python3
"""Try the client without an IRC network: a local server on 127.0.0.1, a companion in #demo
who greets you in Japanese, and the client on your desktop, configured for both.

    python3 e2e/demo.py [path/to/orvellan] [--nick NAME]

Press Ctrl+K in the client's window to connect; it joins #demo by itself. Close the client,
press Ctrl+C here or end this script with SIGTERM or SIGHUP (a closed terminal), and the server,
the companion and the client go too. Nothing outside a temporary folder is written; your own
configuration is not read.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.ircd import Ngircd  # noqa: E402
from harness.peer import IrcPeer  # noqa: E402
from harness.settings import server_settings, write_config  # noqa: E402

CHANNEL = "#demo"
COMPANION = "sakura"
MOTD = ["Orvellan のデモ用サーバーです。", "Ctrl+K で接続すると #demo に入ります。"]


def default_binary():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return os.environ.get("ORVELLAN_BINARY") or os.path.join(top, "build", "app", "orvellan")


def default_nick():
    name = re.sub(r"[^A-Za-z0-9_\-\[\]\\`^{}|]", "", os.environ.get("USER", "")) or "guest"
    return name if not name[0].isdigit() and name[0] != "-" else "u" + name


class Companion(threading.Thread):
    """Greets whoever joins the channel and answers what is said to it, in Japanese."""

    def __init__(self, peer):
        super().__init__(name="companion", daemon=True)
        self.peer = peer
        self.done = threading.Event()

    def run(self):
        wanted = {"JOIN", "PRIVMSG"}
        while not self.done.is_set():
            try:
                line = self.peer.expect(where=lambda l: l.command in wanted, timeout=0.5)
            except TimeoutError:
                continue
            except AssertionError:  # the link is gone
                return
            if line.nick == self.peer.nick:
                continue
            try:
                self.answer(line)
            except OSError:
                return

    def answer(self, line):
        if line.command == "JOIN":
            self.peer.say(CHANNEL, f"{line.nick}さん、こんにちは！ Orvellan のデモへようこそ。")
            self.peer.say(CHANNEL, "日本語で話しかけてみてください。半角カナで打っても全角で届きます。")
            return
        text = line.trailing
        if text.startswith("\x01"):  # CTCP queries are left to the server
            return
        target = line.params[0]
        reply_to = CHANNEL if target == CHANNEL else line.nick
        self.peer.say(reply_to, f"「{text}」ですね。届きました！")


# Each ends the demo as Ctrl+C does: SIGTERM from a session or a process manager, SIGHUP from a
# terminal that was closed.
ENDING_SIGNALS = (signal.SIGTERM, signal.SIGHUP)


class Ended(Exception):
    """The script was told to end by one of ENDING_SIGNALS."""

    def __init__(self, number):
        super().__init__(signal.Signals(number).name)
        self.number = number


def end_on_signals():
    def ended(number, frame):
        raise Ended(number)

    for number in ENDING_SIGNALS:
        signal.signal(number, ended)


def ignore_signals():
    """For the clean-up: a second Ctrl+C or signal must not cut it short."""
    for number in (signal.SIGINT, *ENDING_SIGNALS):
        signal.signal(number, signal.SIG_IGN)


def stop_client(client, timeout=5):
    if client.poll() is None:
        client.terminate()
        try:
            client.wait(timeout)
        except subprocess.TimeoutExpired:
            client.kill()
            client.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary", nargs="?", default=default_binary(), help="the orvellan binary")
    parser.add_argument("--nick", default=default_nick(), help="your nickname in the demo")
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"demo: no orvellan binary at {args.binary}; build it first (./dev.sh run)")
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        sys.exit("demo: no desktop to show the client on (DISPLAY and WAYLAND_DISPLAY are unset)")

    end_on_signals()
    folder = server = peer = companion = client = None
    status = 1
    try:
        folder = tempfile.mkdtemp(prefix="orvellan-demo-")
        os.chmod(folder, 0o755)  # ngircd, started as root, reads its files as nobody
        server = Ngircd(os.path.join(folder, "ngircd"), motd=MOTD)
        server.start()
        peer = IrcPeer(server.port, COMPANION, realname="さくら (demo)").connect()
        peer.join(CHANNEL)
        peer.skip()
        companion = Companion(peer)
        companion.start()

        config_home = os.path.join(folder, "config")
        write_config(config_home, server_settings(server.port, args.nick,
                                                  extra={"RealName": "Orvellan demo"}),
                     startup=[f"JOIN {CHANNEL}"])
        env = {key: value for key, value in os.environ.items()
               if not key.startswith("IRC") and key not in ("NAME",)}
        env["XDG_CONFIG_HOME"] = config_home
        print(f"demo: server on 127.0.0.1:{server.port}, {COMPANION} is waiting in {CHANNEL}.\n"
              f"demo: press Ctrl+K in the client's window to connect as {args.nick}.",
              flush=True)
        client = subprocess.Popen([args.binary], env=env)
        status = client.wait()
    except KeyboardInterrupt:
        status = 128 + signal.SIGINT
    except Ended as ended:
        status = 128 + ended.number
    finally:
        ignore_signals()
        # The client first: it would otherwise see the server go and say so.
        if client:
            stop_client(client)
        if companion:
            companion.done.set()
        if peer:
            try:
                peer.quit("またね")
            except (OSError, TimeoutError):
                pass
        if server:
            server.stop()
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
