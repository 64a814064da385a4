#!/usr/bin/env python3
"""Wire to screen: how fast server lines reach the window's text, in orvellan and in irssi,
WeeChat and HexChat.

A fake IRC server on 127.0.0.1 registers each client, puts it in #bench and sends it channel
lines (80% Japanese, in ISO-2022-JP). Each client runs headless: orvellan and HexChat under an
Xvfb of their own, irssi and WeeChat in tmux. A run ends when the client has gone quiet after
the last line was sent and the last line is in what the user can get of the window's text: for
orvellan the output pane copied through the clipboard (Select All, Copy, xclip), for irssi and
WeeChat the screen of their tmux pane, for HexChat its log of the channel (written as a line is
shown).

    python3 bench/wire_to_screen.py --binary build-release/app/orvellan [--lines 100000]
        [--modes read,2000,200] [--seconds 20] [--repeat 3]
        [--clients orvellan,irssi,weechat,hexchat]
    python3 bench/wire_to_screen.py --binary build-release/app/orvellan --tls-ratio 3

Each mode is one run per client, all clients at once, each with its server and the same lines:
`read` has the server send as fast as the client reads (TCP back-pressure paces it), a number
is a fixed rate in lines a second, which shows whether the client keeps up; a fixed-rate run
sends at most `--seconds` of lines. Reported per client: lines per second until the last line
was in the text, CPU seconds per 100 000 lines (the client's own, and beside it its display's:
Xvfb's or tmux's), peak memory, peak against the memory after the flood, and memory per line of
scrollback; then, per mode, orvellan's CPU a line against each peer's and the cheapest one's
(goal at fixed rates: at most 0.3), over the repetitions, with the load average of each run.
HexChat refuses to run as root: as in idle_cost.py, it then runs as a system account.
`--keys` times keystrokes to orvellan's screen (XTEST in, XGetImage of the input line out) during
each fixed-rate flood, beside the same keys without a flood; `--windows N` measures orvellan's
memory (RSS and PSS) a channel window over N windows opened after the first.
"""

import argparse
import ctypes
import ctypes.util
import os
import random
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "e2e"))

from harness.chat import INPUT_FROM_BOTTOM, ChatWindow  # noqa: E402
from harness.client import Orvellan, client_env  # noqa: E402
from harness.proc import Process, run, user_ids, wait_until  # noqa: E402
from harness.scripted import ScriptedServer  # noqa: E402
from harness.settings import server_settings, write_config  # noqa: E402
from harness.x11 import Desktop, Xvfb  # noqa: E402
from idle_cost import bench_user, folder, need_hexchat  # noqa: E402

WIRE = "iso2022_jp"
CHANNEL = "#bench"
NICK = "benchuser"
SERVER = "irc.bench.test"
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
# The client has finished when its CPU time has not moved for this long after the last send.
QUIET = 0.4

# -- The lines ------------------------------------------------------------------------------

JAPANESE = [
    "こんにちは", "今日はいい天気ですね", "明日の会議は十時からです", "了解しました",
    "ちょっと待ってください", "それは面白いですね", "昨日の試合を見ましたか", "東京は雨です",
    "駅前に新しい喫茶店ができました", "ありがとうございます", "よろしくお願いします",
    "資料を送りました", "確認してみます", "カレーライスが食べたい", "プログラムが動かない",
    "コンパイルが通りました", "日本語の入力は大丈夫ですか", "週末はどこかへ行きますか",
    "新幹線で大阪まで", "桜が咲き始めました", "また後で", "おやすみなさい", "なるほど",
    "サーバーが落ちたみたい", "再起動したら直りました", "漢字とひらがなとカタカナ",
]
ENGLISH = [
    "hello", "the build is green again", "see you tomorrow", "did anyone try the patch",
    "lunch?", "the server is back", "thanks", "I will look into it", "ok", "works for me",
]
NICKS = ["sakura", "kenji", "yuki", "taro", "hanako", "ryo", "mika", "sora"]


def channel_lines(count, marker, seed=1998):
    """`count` PRIVMSG lines to the channel as they travel (ISO-2022-JP, CR LF); four in five
    are Japanese. The last one carries the marker."""
    rng = random.Random(seed)
    lines = []
    for i in range(count - 1):
        nick = NICKS[i % len(NICKS)]
        if i % 5 != 4:
            text = "、".join(rng.choice(JAPANESE) for _ in range(rng.randint(1, 3))) + "。"
            if rng.random() < 0.2:
                text += " " + rng.choice(ENGLISH)
        else:
            text = " ".join(rng.choice(ENGLISH) for _ in range(rng.randint(1, 3)))
        lines.append(f":{nick}!{nick}@example.jp PRIVMSG {CHANNEL} :{text} #{i}\r\n")
    lines.append(f":sakura!sakura@example.jp PRIVMSG {CHANNEL} :{marker}\r\n")
    return [line.encode(WIRE) for line in lines]


# -- The server -----------------------------------------------------------------------------

class FakeServer(ScriptedServer):
    """Registers the client, joins it to the channel; `flood` sends the lines."""

    def __init__(self, tls=None):
        super().__init__(SERVER, send_buffer=64 * 1024, tls=tls)

    def welcome(self, nick):
        return (f":{SERVER} 001 {nick} :Welcome to the bench {nick}\r\n"
                f":{SERVER} 002 {nick} :Your host is {SERVER}\r\n"
                f":{SERVER} 003 {nick} :This server was created today\r\n"
                f":{SERVER} 004 {nick} {SERVER} bench-1 io ov\r\n"
                f":{SERVER} 375 {nick} :- {SERVER} Message of the day -\r\n"
                f":{SERVER} 372 {nick} :- ベンチマーク用のサーバーです\r\n"
                f":{SERVER} 376 {nick} :End of MOTD command\r\n"
                f":{nick}!{nick}@127.0.0.1 JOIN :{CHANNEL}\r\n"
                f":{SERVER} 353 {nick} = {CHANNEL} :{nick} @sakura\r\n"
                f":{SERVER} 366 {nick} {CHANNEL} :End of NAMES list\r\n")

    def flood(self, lines, rate=None):
        """Sends the lines: as fast as the socket takes them, or `rate` lines a second on a
        schedule of 1 ms steps. Returns (start, end) of the sending."""
        start = time.monotonic()
        if rate is None:
            data = b"".join(lines)
            view = memoryview(data)
            for at in range(0, len(data), 65536):
                with self.send_lock:
                    self.conn.sendall(view[at:at + 65536])
        else:
            sent = 0
            while sent < len(lines):
                due = min(len(lines), int((time.monotonic() - start) * rate) + 1)
                if due > sent:
                    with self.send_lock:
                        self.conn.sendall(b"".join(lines[sent:due]))
                    sent = due
                time.sleep(0.001)
        return start, time.monotonic()


# -- Watching a process ---------------------------------------------------------------------

def cpu_seconds(pid):
    """User and system time of the whole process (all its threads)."""
    with open(f"/proc/{pid}/stat", "rb") as f:
        fields = f.read().rsplit(b")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICK


def memory(pid):
    """(resident, peak resident) in bytes."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0]) * 1024
    return values["VmRSS"], values["VmHWM"]


def wait_quiet(pid, seconds=QUIET, timeout=60):
    """Waits until the process's CPU time has not moved for `seconds`; returns when it last
    moved (monotonic) and its CPU time then."""
    last = cpu_seconds(pid)
    moved_at = time.monotonic()
    end = moved_at + timeout
    while time.monotonic() < end:
        time.sleep(0.01)
        now = cpu_seconds(pid)
        if now != last:
            last, moved_at = now, time.monotonic()
        elif time.monotonic() - moved_at >= seconds:
            return moved_at, last
    raise TimeoutError(f"process {pid} still busy after {timeout} s")


class Measurement:
    """One flood into one client, from the quiet before it to the marker in the text."""

    def __init__(self, name, mode, lines):
        self.name, self.mode, self.lines = name, mode, lines

    def run(self, server, client_pid, display_pid, lines, rate, marker_shown, perf=None,
            during=None):
        # The same keys without a flood first: the baseline of the keystroke figure.
        self.idle_keys = during(lambda: True) if during else None
        wait_quiet(client_pid)
        profiler = None
        if perf:
            profiler = subprocess.Popen(["perf", "record", "-q", "--call-graph", "dwarf,8192", "-F", "1000", "-o", perf, "-p",
                                         str(client_pid)], stdout=subprocess.DEVNULL)
            time.sleep(0.5)
        cpu0, display0 = cpu_seconds(client_pid), cpu_seconds(display_pid)
        self.rss0 = memory(client_pid)[0]
        sending = {}
        sender = threading.Thread(
            target=lambda: sending.update(span=server.flood(lines, rate)), daemon=True)
        sender.start()
        peak = 0
        self.keys = during(sender.is_alive) if during else None
        while sender.is_alive():
            peak = max(peak, memory(client_pid)[1])
            time.sleep(0.02)
        sender.join()
        self.start, self.sent = sending["span"]
        # Done once the client has gone quiet and the marker is in the text; if it is not,
        # the client was only waiting, and the watch goes on.
        deadline = time.monotonic() + 300
        while True:
            done_at, cpu_done = wait_quiet(client_pid)
            self.rss, hwm = memory(client_pid)
            self.peak = max(peak, hwm)
            display_done = cpu_seconds(display_pid)
            looked_at = time.monotonic()
            if marker_shown():
                break
            if time.monotonic() > deadline:
                raise TimeoutError(f"{self.name}: the last line never showed")
        self.look = time.monotonic() - looked_at
        if profiler:
            profiler.send_signal(2)
            profiler.wait(60)
        self.done = max(done_at, self.sent)
        self.cpu = cpu_done - cpu0
        self.display_cpu = display_done - display0

    def report(self, rate):
        n = self.lines
        per_line = (self.rss - self.rss0) / n
        text = (f"{self.name:9} {mode_name(rate):16} "
                f"{n / (self.done - self.start):9.0f} lines/s "
                f"(looking took {self.look:.2f} s)  "
                f"CPU {self.cpu * 100000 / n:6.2f} s/100k ({self.cpu * 1e6 / n:5.1f} us/line), "
                f"display {self.display_cpu * 100000 / n:5.2f} s/100k  "
                f"peak {self.peak / 2**20:6.1f} MiB ({self.peak / self.rss:.2f}x after), "
                f"{per_line:5.0f} B/line")
        if self.keys:
            keys = sorted(self.keys)
            idle = statistics.median(self.idle_keys) if self.idle_keys else float("nan")
            text += (f"\n{'':26} keystroke to frame: median {statistics.median(keys):.1f} ms, "
                     f"90th percentile {keys[int(len(keys) * 0.9)]:.1f} ms, "
                     f"most {keys[-1]:.1f} ms over {len(keys)} keys (goal at most 5 ms); "
                     f"without a flood, median {idle:.1f} ms")
        if rate is not None:
            achieved = n / (self.sent - self.start)
            lag = self.done - self.sent
            text += (f"\n{'':26} sent at {achieved:.0f} lines/s; last line shown {lag:.2f} s "
                     f"after it was sent: {'keeps up' if lag < 0.5 and achieved > 0.98 * rate else 'FALLS BEHIND'}")
        return text


# -- The clients ----------------------------------------------------------------------------

class OrvellanClient:
    name = "orvellan"

    def __init__(self, binary, folder, settings=None):
        self.binary, self.folder = binary, folder
        self.settings = settings or {}  # more keys for the configuration (TLS)
        self.stops = []

    def start(self, port):
        xvfb = Xvfb()
        self.stops.append(xvfb.stop)
        xvfb.start()
        self.display_pid = xvfb.process.pid
        self.desktop = Desktop(xvfb.display)
        self.stops.append(self.desktop.close)
        config_home = os.path.join(self.folder, "config")
        write_config(config_home, server_settings(port, NICK, extra=self.settings))
        home = os.path.join(self.folder, "home")
        runtime = os.path.join(self.folder, "runtime")
        for path in (home, runtime):
            os.makedirs(path, mode=0o700, exist_ok=True)
        self.client = Orvellan(client_env(xvfb.display, config_home, home, runtime),
                               path=self.binary)
        self.stops.append(self.client.stop)
        self.client.start()
        self.pid = self.client.process.pid
        private = ChatWindow.wait(self.desktop, "Private")
        private.key("ctrl+k")

    def ready(self):
        self.window = ChatWindow.wait(self.desktop, CHANNEL, timeout=20)
        self.window.focus_input()

    def shows(self, marker):
        return marker in self.window.output_text()

    def keystrokes(self, flooding):
        """Milliseconds from each of a few key presses, sent while the flood runs, to the first
        change of the input line's pixels on the screen."""
        x, y, width, height = self.desktop.geometry(self.window.window)
        with KeyProbe(self.desktop.display) as probe:
            return probe.measure(x + 2, y + height - INPUT_FROM_BOTTOM - 6, width // 2, 12,
                                 flooding)

    def stop(self):
        for stop in reversed(self.stops):
            stop()


class KeyProbe:
    """Presses keys through XTEST and watches a strip of the screen with XGetImage, on one Xlib
    connection of its own, so that neither waits for a process to start."""

    KEYS = "abcdefghijklmnopqrst"

    def __init__(self, display):
        self.display = display

    def __enter__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.handle = self.x.XOpenDisplay(self.display.encode())
        if not self.handle:
            raise RuntimeError(f"cannot open the X display {self.display}")
        self.root = self.x.XDefaultRootWindow(self.handle)
        return self

    def __exit__(self, *exc):
        self.x.XCloseDisplay(self.handle)

    def strip(self, x, y, width, height):
        image = self.x.XGetImage(self.handle, self.root, x, y, width, height, 0xFFFFFFFF, 2)
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        image.contents.destroy_image(image)
        return data

    def key(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.handle, code, 1 if down else 0, 0)
        self.x.XFlush(self.handle)

    def measure(self, x, y, width, height, going, timeout=0.5):
        latencies = []
        time.sleep(0.5)  # into the flood
        for char in self.KEYS:
            if not going():
                break
            code = self.x.XKeysymToKeycode(self.handle, self.x.XStringToKeysym(char.encode()))
            before = self.strip(x, y, width, height)
            pressed = time.monotonic()
            self.key(code, True)
            while time.monotonic() - pressed < timeout:
                if self.strip(x, y, width, height) != before:
                    latencies.append((time.monotonic() - pressed) * 1000)
                    break
            self.key(code, False)
            time.sleep(0.1)
        return latencies


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class TmuxClient:
    """A terminal client in a tmux pane of its own; its display is the tmux server."""

    name = None

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "tmux.socket")
        self.server = None
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder,
                    "TERM": "screen", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}

    def _tmux(self, *argv):
        return run(["tmux", "-S", self.socket, *argv], 10, env=self.env).decode(errors="replace")

    def start_in_pane(self, command):
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", "160", "-y", "48", command)
        self.server = int(self._tmux("display-message", "-p", "#{pid}").strip())
        self.display_pid = self.server
        self.pid = int(self._tmux("list-panes", "-F", "#{pane_pid}").split()[0])

    def type_line(self, text):
        self._tmux("send-keys", "-t", "0", text, "Enter")

    def screen(self):
        return self._tmux("capture-pane", "-p")

    def shows(self, marker):
        return marker in self.screen()

    def stop(self):
        if self.server:
            subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=self.env,
                           capture_output=True, timeout=10)
            try:
                os.kill(self.server, 0)
            except ProcessLookupError:
                return
            os.kill(self.server, 9)


class IrssiClient(TmuxClient):
    name = "irssi"

    def start(self, port):
        home = os.path.join(self.folder, "irssi")
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, "config"), "w") as f:
            f.write(IRSSI_CONFIG)
        self.start_in_pane(f"exec irssi --home={home} --connect=127.0.0.1 --port={port} "
                           f"--nick={NICK}")

    def ready(self):
        # A join that the user did not type opens the window behind the status window.
        wait_until(lambda: "Act: 2" in self.screen(), 20, "irssi to open the channel window")
        self.type_line(f"/window goto {CHANNEL}")
        wait_until(lambda: f"[{CHANNEL}" in self.screen(), 20, "irssi to show the channel window")


# The channel's lines are ISO-2022-JP, which is also plain ASCII: telling UTF-8 by its look
# would take them as they are, so irssi is told the channel's charset. Scrollback is kept whole,
# as orvellan keeps it.
IRSSI_CONFIG = f"""
settings = {{
  core = {{
    real_name = "bench";
    user_name = "bench";
    nick = "{NICK}";
    recode = "yes";
    recode_autodetect_utf8 = "no";
    recode_fallback = "ISO-2022-JP";
  }};
  "fe-common/core" = {{ term_charset = "UTF-8"; autocreate_own_query = "no"; }};
  "fe-text" = {{ scrollback_lines = "200000"; scrollback_time = "1day"; }};
}};
conversions = {{ "{CHANNEL}" = "ISO-2022-JP"; }};
"""


class WeechatClient(TmuxClient):
    """WeeChat without plugins but irc and charset; the channel's lines are decoded as
    ISO-2022-JP and every line of the buffer is kept, as orvellan and irssi keep them."""

    name = "weechat"

    def start(self, port):
        home = os.path.join(self.folder, "weechat")
        os.makedirs(home, exist_ok=True)
        commands = ";".join([
            f"/set charset.decode.irc.bench.{CHANNEL} iso-2022-jp",
            "/set weechat.history.max_buffer_lines_number 0",
            "/set weechat.history.max_buffer_lines_minutes 0",
            f"/server add bench 127.0.0.1/{port}",
            "/set irc.server.bench.tls off",
            f"/set irc.server.bench.nicks {NICK}",
            "/set irc.server.bench.username bench",
            "/set irc.server.bench.realname bench",
            "/set irc.server.bench.capabilities \"\"",
            "/connect bench",
        ])
        self.start_in_pane(f"exec weechat --dir {home} --plugins irc,charset "
                           f"--run-command '{commands}'")

    def ready(self):
        # A join opens the channel's buffer in front.
        wait_until(lambda: f":{CHANNEL}" in self.screen(), 20, "WeeChat to show the channel")


class HexchatClient:
    """HexChat under an Xvfb of its own, as a system account when run as root, without plugins,
    joined through a network of its server list that decodes ISO-2022-JP. Its log of the
    channel, flushed as lines are shown, says what it has shown."""

    name = "hexchat"

    def __init__(self, folder_path):
        self.folder = folder_path
        self.stops = []

    def start(self, port):
        user = bench_user()
        xvfb = Xvfb(user=user)
        self.stops.append(xvfb.stop)
        xvfb.start()
        self.display_pid = xvfb.process.pid
        home = folder(os.path.join(self.folder, "hexchat-home"), user)
        config = folder(os.path.join(home, "config"), user)
        runtime = folder(os.path.join(self.folder, "hexchat-runtime"), user)
        self.logs = os.path.join(config, "logs")
        files = {
            "hexchat.conf": (f"irc_nick1 = {NICK}\nirc_nick2 = {NICK}_\nirc_nick3 = {NICK}__\n"
                             "irc_user_name = bench\nirc_real_name = bench\n"
                             "gui_slist_skip = 1\ngui_join_dialog = 0\ngui_tray = 0\n"
                             "gui_quit_dialog = 0\nirc_logging = 1\n"
                             "irc_logmask = %n-%c.log\ntext_max_lines = 0\n"
                             "irc_conf_mode = 1\n"),
            # Flags 11: cycle through servers, the global user details, connect at start.
            "servlist.conf": (f"v=2.16.1\n\nN=bench\nE=ISO-2022-JP\nF=11\nD=0\n"
                              f"S=127.0.0.1/{port}\n\n"),
        }
        for name, text in files.items():
            path = os.path.join(config, name)
            with open(path, "w") as f:
                f.write(text)
            if user is not None:
                uid, gid = user_ids(user)
                os.chown(path, uid, gid)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": xvfb.display,
               "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent", "NO_AT_BRIDGE": "1"}
        self.process = Process("hexchat", ["hexchat", "-n", "-d", config], env=env, user=user,
                               cwd=home)
        self.stops.append(self.process.stop)
        self.pid = self.process.pid

    def log_text(self):
        text = ""
        if os.path.isdir(self.logs):
            for name in os.listdir(self.logs):
                if CHANNEL in name:
                    with open(os.path.join(self.logs, name), "rb") as f:
                        text += f.read().decode("utf-8", errors="replace")
        return text

    def ready(self):
        try:
            wait_until(lambda: f"Now talking on {CHANNEL}" in self.log_text(), 30,
                       "HexChat to log the channel")
        except TimeoutError:
            raise RuntimeError(f"HexChat did not join:\n{self.process.output()[-4000:]}")

    def shows(self, marker):
        return marker in self.log_text()

    def stop(self):
        for stop in reversed(self.stops):
            stop()


# -- The run --------------------------------------------------------------------------------

def lines_of(args, rate):
    """How many lines a run of the mode sends."""
    return args.lines if rate is None else min(args.lines, int(rate * args.seconds))


def mode_name(rate):
    return "as fast as read" if rate is None else f"at {rate} lines/s"


def run_mode(makers, count, rate, perf=None, keys=False, tls=None):
    """One flood into a fresh client of each kind, all at once, each with its own server (over
    TLS with `tls`, a server's ssl.SSLContext) and an empty scrollback; returns
    {name: Measurement}."""
    marker = f"last-line-{os.getpid()}-{time.monotonic_ns()}"
    lines = channel_lines(count, marker)
    runs, results, failures = [], {}, []
    try:
        for make in makers:
            work = tempfile.mkdtemp(prefix="orvellan-wire-")
            os.chmod(work, 0o755)  # HexChat's account walks through it
            server = FakeServer(tls)
            client = make(work)
            runs.append((client, server, work))
            client.start(server.port)
        for client, server, _ in runs:
            wait_until(server.joined.is_set, 30, f"{client.name} to register")
            client.ready()

        def measure(client, server):
            try:
                m = Measurement(client.name, rate, count)
                m.run(server, client.pid, client.display_pid, lines, rate,
                      lambda: client.shows(marker),
                      perf if client.name == "orvellan" else None,
                      client.keystrokes if keys and rate and hasattr(client, "keystrokes")
                      else None)
                results[client.name] = m
            except Exception as e:  # reported below, the others go on
                failures.append(f"{client.name}: {e}")

        threads = [threading.Thread(target=measure, args=(client, server), daemon=True)
                   for client, server, _ in runs]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        for client, server, work in runs:
            try:
                client.stop()
            except Exception as e:  # keep stopping the rest
                print(f"cleanup: {e}", file=sys.stderr)
            server.close()
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(f"FAILED {failure}", flush=True)
    return results


def pss(pid):
    """Proportional set size in bytes of the process's anonymous and shared memory: a page shared
    with the X server (an image of Qt's in MIT-SHM) counts once among the sharers. The mapped
    files (Qt, the fonts) are left out: their share moves with whatever else runs on the
    machine, which made a window's figure anything from -0.1 to 1.2 MiB between runs."""
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Pss_Anon:", "Pss_Shmem:")):
                total += int(line.split()[1]) * 1024
    return total


def window_memory(binary, windows):
    """Memory of each channel window beyond the first: the client joins one channel, then
    `windows` more that the server puts it in, and the growth is shared among them."""
    work = tempfile.mkdtemp(prefix="orvellan-windows-")
    server = FakeServer()
    client = OrvellanClient(binary, work)
    try:
        client.start(server.port)
        wait_until(server.joined.is_set, 30, "orvellan to register")
        client.ready()
        wait_quiet(client.pid, seconds=1)
        rss0, pss0 = memory(client.pid)[0], pss(client.pid)
        server.send("".join(f":{NICK}!{NICK}@127.0.0.1 JOIN :#room{n}\r\n"
                            for n in range(windows)).encode(WIRE))
        client.desktop.wait_window(f"#room{windows - 1}", timeout=60)
        wait_quiet(client.pid, seconds=1)
        rss, hwm = memory(client.pid)
        grown, grown_pss = (rss - rss0) / windows, (pss(client.pid) - pss0) / windows
        print(f"orvellan  {windows} more channel windows: {grown / 2**20:.2f} MiB RSS, "
              f"{grown_pss / 2**20:.2f} MiB PSS a window (goal at most 1 MiB); load 1 min "
              f"{os.getloadavg()[0]:.2f}", flush=True)
    finally:
        client.stop()
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def span(values):
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def summarise(rate, repeats, loads):
    """Orvellan's CPU a line against each peer's, and the cheapest peer's, over the runs."""
    peers = sorted({name for run in repeats for name in run} - {"orvellan"})
    runs = [run for run in repeats if "orvellan" in run]
    if not peers or not runs:
        return
    print(f"\n{mode_name(rate)}, {len(runs)} run(s), load 1 min {span(loads)}:")
    for name in peers:
        ratios = [run["orvellan"].cpu / run[name].cpu for run in runs if name in run]
        if ratios:
            print(f"  orvellan's CPU a line against {name}'s: {span(ratios)}")
    cheapest = [run["orvellan"].cpu / min(run[name].cpu for name in peers if name in run)
                for run in runs if any(name in run for name in peers)]
    goal = "" if rate is None else (" (goal at most 0.30: " +
                                    ("met" if statistics.median(cheapest) <= 0.3 else "NOT met") +
                                    ")")
    print(f"  against the cheapest peer's: {span(cheapest)}{goal}")
    peaks = [run["orvellan"].peak / run["orvellan"].rss for run in runs]
    print(f"  orvellan's peak memory against its memory after the flood: {span(peaks)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(TOP, "build", "app", "orvellan"),
                        help="the orvellan binary (a Release build)")
    parser.add_argument("--lines", type=int, default=100000)
    parser.add_argument("--modes", default="read,2000,200",
                        help="'read' (as fast as read) and fixed rates in lines/s, by commas")
    parser.add_argument("--seconds", type=float, default=20,
                        help="most seconds of lines a fixed-rate run sends")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each mode")
    parser.add_argument("--clients", default="orvellan,irssi,weechat,hexchat")
    parser.add_argument("--windows", type=int, default=0, metavar="N",
                        help="first, orvellan's memory a channel window, over N more windows")
    parser.add_argument("--keys", action="store_true",
                        help="at fixed rates, time keystrokes to orvellan's screen in the flood")
    parser.add_argument("--perf", metavar="FILE",
                        help="record the first run's flood into orvellan with perf, into FILE")
    parser.add_argument("--tls-ratio", type=int, metavar="TURNS",
                        help="instead, orvellan over TLS against the plain link, in TURNS turns")
    # A baseline: another orvellan binary measured in the same run.
    parser.add_argument("--baseline", metavar="BINARY",
                        help="instead, measure this orvellan and --binary in turns, "
                             "--repeat times, and print --binary's figures as ratios of its")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)  # the client starts in a folder of its own
    rates = [None if mode == "read" else int(mode) for mode in args.modes.split(",")]
    if args.tls_ratio:
        tls_ratio(args.binary, args.lines, args.tls_ratio)
        return
    if args.baseline:
        args.baseline = os.path.abspath(args.baseline)
        compare_with_baseline(args, rates)
        return
    clients = args.clients.split(",")
    makers, versions = [], []
    if "orvellan" in clients:
        if not os.access(args.binary, os.X_OK):
            sys.exit(f"wire_to_screen: no orvellan binary at {args.binary}")
        makers.append(lambda work: OrvellanClient(args.binary, work))
    for name, kind, argv in (("irssi", IrssiClient, ["irssi", "--version"]),
                             ("weechat", WeechatClient, ["weechat", "--version"])):
        if name in clients:
            if not shutil.which(name) or not shutil.which("tmux"):
                sys.exit(f"wire_to_screen: {name} and tmux are needed (scripts/deps.sh test)")
            makers.append(kind)
            versions.append(f"{name} " + subprocess.run(argv, capture_output=True,
                                                        text=True).stdout.strip())
    if "hexchat" in clients:
        need_hexchat()
        makers.append(HexchatClient)
        versions.append(subprocess.run(["hexchat", "--version"], capture_output=True,
                                       text=True).stdout.strip())
    print(f"channel lines, 80% Japanese in ISO-2022-JP; {', '.join(versions)}", flush=True)
    if args.windows and "orvellan" in clients:
        for _ in range(args.repeat):
            window_memory(args.binary, args.windows)

    for index, rate in enumerate(rates):
        count = lines_of(args, rate)
        repeats, loads = [], []
        for rep in range(args.repeat):
            results = run_mode(makers, count, rate,
                               args.perf if index == 0 and rep == 0 else None, args.keys)
            loads.append(os.getloadavg()[0])
            print(f"-- {mode_name(rate)}, {count} lines, run {rep + 1}, "
                  f"load 1 min {loads[-1]:.2f}", flush=True)
            for name in sorted(results):
                print(results[name].report(rate), flush=True)
            repeats.append(results)
        summarise(rate, repeats, loads)


# -- Over TLS against the plain link ---------------------------------------------------------

def tls_certificate(folder):
    """A self-signed certificate for 127.0.0.1, made with openssl: (the server's context, the
    client's settings that pin it)."""
    certificate, key = os.path.join(folder, "bench.crt"), os.path.join(folder, "bench.key")
    run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out",
         certificate], 30)
    printed = run(["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", certificate],
                  30).decode()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    return context, {"TLS": True, "TLS.Fingerprint": printed.strip().split("=", 1)[1]}


def tls_ratio(binary, count, turns):
    """The same flood as fast as read over a plain link and over TLS, in turns so that both see
    the same load: the program's CPU a line over TLS against the plain link's in each turn."""
    if not os.access(binary, os.X_OK):
        sys.exit(f"wire_to_screen: no orvellan binary at {binary}")
    folder = tempfile.mkdtemp(prefix="orvellan-tls-")
    context, settings = tls_certificate(folder)
    ratios = []
    try:
        for turn in range(turns):
            cpu = {}
            for name, tls, extra in (("plain", None, None), ("TLS", context, settings)):
                results = run_mode([lambda work, extra=extra: OrvellanClient(binary, work, extra)],
                                   count, None, tls=tls)
                print(f"{name}: {results['orvellan'].report(None)}", flush=True)
                cpu[name] = results["orvellan"].cpu
            ratios.append(cpu["TLS"] / cpu["plain"])
            print(f"turn {turn + 1}: TLS against plain, CPU per line {ratios[-1]:.2f}x; "
                  f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"TLS against plain over {turns} turns: median {statistics.median(ratios):.2f}x "
          f"(from {min(ratios):.2f}x to {max(ratios):.2f}x; goal at most 1.3x)")


# -- Against a baseline binary ---------------------------------------------------------------

def compare_with_baseline(args, rates):
    """Both binaries in turns, so that both see the same load; the medians of the runs, and
    --binary's figures as ratios of the baseline's (below 1 is faster or cheaper)."""
    for path in (args.binary, args.baseline):
        if not os.access(path, os.X_OK):
            sys.exit(f"wire_to_screen: no orvellan binary at {path}")
    print(f"{args.lines} channel lines, 80% Japanese in ISO-2022-JP; {args.repeat} turns; "
          f"load average before {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs", flush=True)
    figures = {"binary": {}, "baseline": {}}  # which: {rate: [Measurement]}
    for turn in range(args.repeat):
        for which, path in (("baseline", args.baseline), ("binary", args.binary)):
            for rate in rates:
                print(f"turn {turn + 1}, {which}:", flush=True)
                results = run_mode([lambda work, path=path: OrvellanClient(path, work)],
                                   lines_of(args, rate), rate)
                if "orvellan" in results:
                    print(results["orvellan"].report(rate), flush=True)
                    figures[which].setdefault(rate, []).append(results["orvellan"])
    print(f"load average after {os.getloadavg()[0]:.1f}", flush=True)
    speed = lambda m: m.lines / (m.done - m.start)  # noqa: E731
    cpu = lambda m: m.cpu / m.lines  # noqa: E731
    for rate in rates:
        if not figures["binary"].get(rate) or not figures["baseline"].get(rate):
            continue

        def median(which, figure):
            return statistics.median(figure(m) for m in figures[which][rate])
        print(f"{mode_name(rate)}: wire to screen time "
              f"{median('baseline', speed) / median('binary', speed):.2f}x the baseline's, "
              f"CPU per line {median('binary', cpu) / median('baseline', cpu):.2f}x")


if __name__ == "__main__":
    main()
