#!/usr/bin/env python3
"""Side-by-side pictures of orvellan and HexChat in the same conversation, for a person to look
at: run by hand, not by ctest.

One ngircd on 127.0.0.1 holds #nihongo, where eight scripted peers (ISO-2022-JP on the wire)
join, talk a little in Japanese, give a second operator (MODE +o) and name both clients'
nicknames in one line. The real orvellan and HexChat each run on an Xvfb of their own and join
the channel; both windows are brought to the same size. Pictured, each client's window beside
the other's:

  channel    the channel window with its member list after the conversation
  highlight  the same once the line naming the user has arrived
  find       the find field (HexChat: its Ctrl+F search bar) on the second match of 東京
  first-run  a first start with no settings: orvellan's Connect dialog over its private
             window, beside HexChat's network list

Written into the build folder's screenshots/: compare-hexchat-<name>.png for each pair, and
compare-hexchat.png with all of them, one pair a row (ImageMagick's montage). The single
pictures are kept as hexchat-side/<client>-<name>.png. With --tag, the names carry it:
compare-hexchat-TAG-<name>.png, compare-hexchat-TAG.png, hexchat-side-TAG/.

    python3 e2e/compare_hexchat.py [--binary build-dev/app/orvellan] [--lang C.UTF-8]
        [--size 900x560] [--tag TAG]
    python3 e2e/compare_hexchat.py --lang ja_JP.UTF-8 --tag ja

HexChat (Debian's package `hexchat`) refuses to run as root: as in bench/idle_cost.py, run as
root the script runs it and its Xvfb as a system account of their own.
"""

import argparse
import gettext
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
E2E = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(E2E)
sys.path.insert(0, E2E)
sys.path.insert(0, os.path.join(TOP, "bench"))

from harness.chat import ChatWindow  # noqa: E402
from harness.client import Orvellan, client_env  # noqa: E402
from harness.ircd import Ngircd  # noqa: E402
from harness.peer import IrcPeer  # noqa: E402
from harness.proc import Process, user_ids, wait_until  # noqa: E402
from harness.settings import server_settings, write_config  # noqa: E402
from harness.x11 import Desktop, Xvfb  # noqa: E402
from idle_cost import (bench_user, folder, hexchat_env, need_hexchat, need_tools,  # noqa: E402
                       run_cleanups)

CHANNEL = "#nihongo"
ORVELLAN_NICK = "Haruto"
HEXCHAT_NICK = "Souta"
# The first to join is the channel's operator; kenji is made one during the conversation.
PEERS = ["sakura", "kenji", "yuki", "taro", "hanako", "ryo", "mika", "sora"]
CONVERSATION = [
    ("sakura", "こんにちは、みなさん"),
    ("kenji", "今日の東京は雨ですね"),
    ("yuki", "大阪は晴れています。週末は京都へ行きます"),
    ("taro", "新しい版を試しましたか?"),
    ("hanako", "まだです。日曜日に試してみます"),
    ("MODE", "+o kenji"),
    ("ryo", "東京駅の近くに新しい喫茶店ができましたよ"),
    ("mika", "ありがとう、行ってみます"),
    ("sora", "会議は十時からです。資料は共有フォルダーにあります"),
]
# Names both clients' users, so that each marks it.
HIGHLIGHT = ("sakura", f"{ORVELLAN_NICK}, {HEXCHAT_NICK}: 東京の資料を見てもらえますか?")
FIND = "東京"
PAIRS = ("channel", "highlight", "find", "first-run")
LABEL_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def settle(seconds=1.0):
    """Time for both programs to draw what just arrived (there is no frame to wait for)."""
    time.sleep(seconds)


def capture(desktop, path, windows):
    """The part of the screen that the windows cover, as a PNG written by this process."""
    boxes = [desktop.geometry(window) for window in windows]
    left = max(0, min(x for x, _, _, _ in boxes))
    top = max(0, min(y for _, y, _, _ in boxes))
    right = max(x + w for x, _, w, _ in boxes)
    bottom = max(y + h for _, y, _, h in boxes)
    image = desktop._x("import", "-window", "root", "-crop",
                       f"{right - left}x{bottom - top}+{left}+{top}", "+repage", "png:-",
                       timeout=20)
    with open(path, "wb") as f:
        f.write(image)
    return path


def resize(desktop, window, size):
    width, height = size
    desktop._x("xdotool", "windowmove", "--sync", str(window), "0", "0", check=False)
    desktop._x("xdotool", "windowsize", "--sync", str(window), str(width), str(height),
               check=False)


def owned_file(path, text, user):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    if user is not None:
        uid, gid = user_ids(user)
        os.chown(path, uid, gid)


# -- The clients ----------------------------------------------------------------------------

class OrvellanSide:
    name = "orvellan"

    def __init__(self, binary, work, lang, cleanups):
        self.binary, self.work, self.lang, self.cleanups = binary, work, lang, cleanups
        # Window titles are translated: read from the build's own catalogue for the locale.
        catalogues = os.path.join(os.path.dirname(os.path.dirname(binary)), "share", "locale")
        self.text = gettext.translation("orvellan", catalogues, [lang.split(".")[0]],
                                        fallback=True).gettext

    def display(self):
        xvfb = Xvfb()
        self.cleanups.append(xvfb.stop)
        xvfb.start()
        desktop = Desktop(xvfb.display)
        self.cleanups.append(desktop.close)
        return desktop

    def start(self, config_home, tag):
        desktop = self.display()
        env = client_env(desktop.display, config_home,
                         folder(os.path.join(self.work, f"orvellan-home-{tag}")),
                         folder(os.path.join(self.work, f"orvellan-runtime-{tag}")),
                         {"LANG": self.lang, "LC_ALL": self.lang})
        client = Orvellan(env, path=self.binary)
        client.start()
        self.cleanups.append(client.stop)
        return desktop, client

    def join(self, port, size):
        config_home = folder(os.path.join(self.work, "orvellan-config"))
        write_config(config_home, server_settings(port, ORVELLAN_NICK),
                     startup=[f"JOIN {CHANNEL}"])
        self.desktop, self.client = self.start(config_home, "chat")
        ChatWindow.wait(self.desktop, self.text("Private"), timeout=30).key("ctrl+k")
        self.channel = ChatWindow.wait(self.desktop, CHANNEL, timeout=30)
        resize(self.desktop, self.channel.window, size)
        self.channel.focus_input()

    def shoot(self, path):
        return capture(self.desktop, path, [self.channel.window])

    def open_find(self):
        self.channel.focus_input()
        self.desktop.key("ctrl+f")
        self.desktop.type(FIND)
        self.desktop.key("Return")
        settle(0.5)
        self.desktop.key("Return")

    def first_run(self, path):
        """A start with no settings file, then Connect: the dialog over the private window."""
        desktop, _ = self.start(folder(os.path.join(self.work, "orvellan-fresh")), "fresh")
        private = ChatWindow.wait(desktop, self.text("Private"), timeout=30)
        # Not read back through the clipboard: its Select All would stay in the picture.
        settle(2)
        private.key("ctrl+k")
        dialog = desktop.wait_window(self.text("Connect to a server"), timeout=30)
        settle()
        return capture(desktop, path, [private.window, dialog])


class HexchatSide:
    name = "hexchat"

    def __init__(self, work, cleanups):
        self.work, self.cleanups = work, cleanups
        self.user = bench_user()

    def start(self, tag, files, argv=()):
        xvfb = Xvfb(user=self.user)
        self.cleanups.append(xvfb.stop)
        xvfb.start()
        desktop = Desktop(xvfb.display, user=self.user)
        self.cleanups.append(desktop.close)
        home = folder(os.path.join(self.work, f"hexchat-home-{tag}"), self.user)
        config = folder(os.path.join(home, "config"), self.user)
        runtime = folder(os.path.join(self.work, f"hexchat-runtime-{tag}"), self.user)
        for name, text in files.items():
            owned_file(os.path.join(config, name), text, self.user)
        process = Process("hexchat", ["hexchat", "-n", "-d", config, *argv],
                          env=hexchat_env(xvfb.display, home, runtime), user=self.user, cwd=home)
        self.cleanups.append(process.stop)
        return desktop, process

    def join(self, port, size):
        width, height = size
        files = {
            "hexchat.conf": (f"irc_nick1 = {HEXCHAT_NICK}\nirc_nick2 = {HEXCHAT_NICK}_\n"
                             f"irc_nick3 = {HEXCHAT_NICK}__\nirc_user_name = souta\n"
                             "irc_real_name = Souta\ngui_slist_skip = 1\n"
                             "gui_join_dialog = 0\ngui_tray = 0\ngui_quit_dialog = 0\n"
                             f"gui_win_left = 0\ngui_win_top = 0\ngui_win_width = {width}\n"
                             f"gui_win_height = {height}\n"),
            # Flags 11: cycle through servers, the global user details, connect at start.
            "servlist.conf": (f"v=2.16.1\n\nN=nihongo\nE=ISO-2022-JP\nF=11\nD=0\n"
                              f"S=127.0.0.1/{port}\nJ={CHANNEL}\n\n"),
        }
        self.desktop, self.process = self.start("chat", files)
        try:
            self.window = self.desktop.wait_window(CHANNEL, exact=False, timeout=30)
        except TimeoutError:
            raise RuntimeError(f"HexChat did not join:\n{self.process.output()[-4000:]}")
        resize(self.desktop, self.window, size)
        self.focus_input()
        # The network's encoding from servlist.conf does not take here (lines stay undecoded
        # ISO-2022-JP); a user sets it on the server's tab with /CHARSET.
        self.desktop.type("/charset ISO-2022-JP")
        self.desktop.key("Return")

    def focus_input(self):
        self.desktop.raise_window(self.window)
        self.desktop.focus(self.window)
        _, _, width, height = self.desktop.geometry(self.window)
        self.desktop.click(self.window, width // 2, height - 14)

    def shoot(self, path):
        return capture(self.desktop, path, [self.window])

    def open_find(self):
        self.focus_input()
        self.desktop.key("ctrl+f")
        settle(0.5)
        self.desktop.type(FIND)
        settle(0.5)
        self.desktop.key("Return")

    def first_run(self, path):
        """A start with an empty configuration folder: the network list HexChat opens."""
        desktop, _ = self.start("fresh", {})
        window = desktop.wait_window("Network List", exact=False, timeout=30)
        settle()
        return capture(desktop, path, [window])


# -- The pictures ---------------------------------------------------------------------------

def pair(shots, name, out, lang):
    """Both clients' pictures of one kind, side by side, labelled."""
    labels = {"orvellan": f"Orvellan ({lang})", "hexchat": "HexChat 2.16 (C.UTF-8)"}
    argv = ["montage"]
    for client in ("orvellan", "hexchat"):
        argv += ["-label", f"{labels[client]}: {name}", shots[client][name]]
    argv += ["-font", LABEL_FONT, "-pointsize", "16", "-tile", "2x1", "-geometry", "+12+8",
             "-background", "#d8d8d8", out]
    subprocess.run(argv, check=True, timeout=60)
    return out


def combine(paths, out):
    subprocess.run(["montage", *paths, "-tile", "1x", "-geometry", "+0+6", "-background",
                    "#d8d8d8", out], check=True, timeout=120)
    return out


def conversation(peers, server_peer):
    for who, text in CONVERSATION:
        if who == "MODE":
            server_peer.send(f"MODE {CHANNEL} {text}")
            server_peer.expect(command="MODE")
        else:
            peers[who].say(CHANNEL, text)
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(TOP, "build-dev", "app", "orvellan"))
    parser.add_argument("--lang", default="C.UTF-8",
                        help="orvellan's locale (ja_JP.UTF-8 for its Japanese texts)")
    parser.add_argument("--size", default="900x560", help="both windows' size, WIDTHxHEIGHT")
    parser.add_argument("--tag", default="",
                        help="names the run's pictures compare-hexchat-TAG-*.png (e.g. ja)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"no orvellan binary at {binary}")
    need_tools()
    need_hexchat()
    if not shutil.which("montage"):
        sys.exit("ImageMagick's montage is needed (`./scripts/deps.sh test` installs it)")
    size = tuple(int(n) for n in args.size.split("x"))
    screenshots = os.path.join(os.path.dirname(os.path.dirname(binary)), "screenshots")
    singles = os.path.join(screenshots, "hexchat-side" + (f"-{args.tag}" if args.tag else ""))
    os.makedirs(singles, exist_ok=True)

    cleanups = []
    work = tempfile.mkdtemp(prefix="orvellan-compare-")
    os.chmod(work, 0o755)  # ngircd (as nobody) and HexChat's account walk through it
    try:
        server = Ngircd(os.path.join(work, "ngircd"))
        server.start()
        cleanups.append(server.stop)
        peers = {}
        for nick in PEERS:
            peer = IrcPeer(server.port, nick)
            peer.connect()
            cleanups.append(lambda peer=peer: peer.quit(timeout=2))
            peer.join(CHANNEL)
            peers[nick] = peer
        watcher = peers[PEERS[0]]

        sides = [OrvellanSide(binary, work, args.lang, cleanups), HexchatSide(work, cleanups)]
        for side, nick in zip(sides, (ORVELLAN_NICK, HEXCHAT_NICK)):
            side.join(server.port, size)
            watcher.expect(command="JOIN", nick=nick, timeout=30)
        settle()
        shots = {side.name: {} for side in sides}

        def shoot_all(name):
            settle()
            for side in sides:
                shots[side.name][name] = side.shoot(
                    os.path.join(singles, f"{side.name}-{name}.png"))

        conversation(peers, watcher)
        shoot_all("channel")
        peers[HIGHLIGHT[0]].say(CHANNEL, HIGHLIGHT[1])
        shoot_all("highlight")
        for side in sides:
            side.open_find()
        shoot_all("find")
        for side in sides:
            shots[side.name]["first-run"] = side.first_run(
                os.path.join(singles, f"{side.name}-first-run.png"))

        stem = os.path.join(screenshots, "compare-hexchat" + (f"-{args.tag}" if args.tag else ""))
        made = [pair(shots, name, f"{stem}-{name}.png", args.lang) for name in PAIRS]
        print("\n".join(made + [combine(made, f"{stem}.png")]))
    finally:
        run_cleanups(cleanups)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
