#!/usr/bin/env python3
"""Wire to screen: how fast server lines reach the window's text, in orvellan and in irssi.

A fake IRC server on 127.0.0.1 registers the client, puts it in #bench and sends it channel
lines (80% Japanese, in ISO-2022-JP). Each client runs headless: orvellan under Xvfb, irssi in
tmux. A run ends when the client has gone quiet after the last line was sent and the last line
is in what the user can get of the window's text: for orvellan the output pane copied through
the clipboard (Select All, Copy, xclip), for irssi the screen of its tmux pane.

    python3 bench/wire_to_screen.py --binary build-release/app/orvellan [--lines 100000]
        [--rate 20000] [--clients orvellan,irssi]

Two runs per client: one where the server sends as fast as the client reads (TCP back-pressure
paces it), and one at a fixed rate, which shows whether the client keeps up. Reported per
client: lines per second until the last line was in the text, CPU seconds per 100 000 lines
(the client's own, and beside it its display's: Xvfb's or tmux's), peak memory and memory per
line of scrollback.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "e2e"))

from harness.chat import ChatWindow  # noqa: E402
from harness.client import Orvellan, client_env  # noqa: E402
from harness.proc import Process, run, wait_until  # noqa: E402
from harness.scripted import ScriptedServer  # noqa: E402
from harness.settings import server_settings, write_config  # noqa: E402
from harness.x11 import Desktop, Xvfb  # noqa: E402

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

    def __init__(self):
        super().__init__(SERVER, send_buffer=64 * 1024)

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

    def run(self, server, client_pid, display_pid, lines, rate, marker_shown, perf=None):
        wait_quiet(client_pid)
        profiler = None
        if perf:
            profiler = subprocess.Popen(["perf", "record", "-g", "-q", "-o", perf, "-p",
                                         str(client_pid)], stdout=subprocess.DEVNULL)
            time.sleep(0.5)
        cpu0, display0 = cpu_seconds(client_pid), cpu_seconds(display_pid)
        self.rss0 = memory(client_pid)[0]
        sending = {}
        sender = threading.Thread(
            target=lambda: sending.update(span=server.flood(lines, rate)), daemon=True)
        sender.start()
        peak = 0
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
        what = "as fast as read" if rate is None else f"at {rate} lines/s"
        text = (f"{self.name:9} {what:16} "
                f"{n / (self.done - self.start):9.0f} lines/s "
                f"(looking took {self.look:.2f} s)  "
                f"CPU {self.cpu * 100000 / n:6.2f} s/100k ({self.cpu * 1e6 / n:5.1f} us/line), "
                f"display {self.display_cpu * 100000 / n:5.2f} s/100k  "
                f"peak {self.peak / 2**20:6.1f} MiB, {per_line:5.0f} B/line")
        if rate is not None:
            achieved = n / (self.sent - self.start)
            lag = self.done - self.sent
            text += (f"\n{'':26} sent at {achieved:.0f} lines/s; last line shown {lag:.2f} s "
                     f"after it was sent: {'keeps up' if lag < 0.5 and achieved > 0.98 * rate else 'FALLS BEHIND'}")
        return text


# -- The clients ----------------------------------------------------------------------------

class OrvellanClient:
    name = "orvellan"

    def __init__(self, binary, folder):
        self.binary, self.folder = binary, folder
        self.stops = []

    def start(self, port):
        xvfb = Xvfb()
        self.stops.append(xvfb.stop)
        xvfb.start()
        self.display_pid = xvfb.process.pid
        self.desktop = Desktop(xvfb.display)
        self.stops.append(self.desktop.close)
        config_home = os.path.join(self.folder, "config")
        write_config(config_home, server_settings(port, NICK))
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

    def shows(self, marker):
        return marker in self.window.output_text()

    def stop(self):
        for stop in reversed(self.stops):
            stop()


class IrssiClient:
    name = "irssi"

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "tmux.socket")
        self.server = None

    def _tmux(self, *argv):
        return run(["tmux", "-S", self.socket, *argv], 10, env=self.env).decode(errors="replace")

    def start(self, port):
        home = os.path.join(self.folder, "irssi")
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, "config"), "w") as f:
            f.write(IRSSI_CONFIG)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.folder,
                    "TERM": "screen", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        command = (f"exec irssi --home={home} --connect=127.0.0.1 --port={port} "
                   f"--nick={NICK}")
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", "160", "-y", "48", command)
        self.server = int(self._tmux("display-message", "-p", "#{pid}").strip())
        self.display_pid = self.server
        self.pid = int(self._tmux("list-panes", "-F", "#{pane_pid}").split()[0])

    def ready(self):
        # A join that the user did not type opens the window behind the status window.
        wait_until(lambda: "Act: 2" in self.screen(), 20, "irssi to open the channel window")
        self._tmux("send-keys", "-t", "0", f"/window goto {CHANNEL}", "Enter")
        wait_until(lambda: f"[{CHANNEL}" in self.screen(), 20, "irssi to show the channel window")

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


# -- The run --------------------------------------------------------------------------------

def measure(make_client, count, rate, perf=None):
    """A fresh client for each run, so that each starts with an empty scrollback."""
    results = []
    for mode_rate in (None, rate):
        folder = tempfile.mkdtemp(prefix="orvellan-wire-")
        os.chmod(folder, 0o755)
        server = FakeServer()
        client = make_client(folder)
        marker = f"last-line-{os.getpid()}-{time.monotonic_ns()}"
        lines = channel_lines(count, marker)
        try:
            client.start(server.port)
            wait_until(server.joined.is_set, 20, f"{client.name} to register")
            client.ready()
            m = Measurement(client.name, mode_rate, count)
            m.run(server, client.pid, client.display_pid, lines, mode_rate,
                  lambda: client.shows(marker), perf if mode_rate is None else None)
            results.append((m, mode_rate))
            print(m.report(mode_rate), flush=True)
        finally:
            client.stop()
            server.close()
            shutil.rmtree(folder, ignore_errors=True)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(TOP, "build", "app", "orvellan"),
                        help="the orvellan binary (a Release build)")
    parser.add_argument("--lines", type=int, default=100000)
    parser.add_argument("--rate", type=int, default=20000, help="lines/s of the fixed-rate run")
    parser.add_argument("--clients", default="orvellan,irssi")
    parser.add_argument("--perf", metavar="FILE",
                        help="record the first flood into orvellan with perf, into FILE")
    # A baseline: another orvellan binary measured in the same run.
    parser.add_argument("--baseline", metavar="BINARY",
                        help="instead, measure this orvellan and --binary in turns, "
                             "--repeat times, and print --binary's figures as ratios of its")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    if args.baseline:
        compare_with_baseline(args)
        return
    clients = args.clients.split(",")
    if "orvellan" in clients and not os.access(args.binary, os.X_OK):
        sys.exit(f"wire_to_screen: no orvellan binary at {args.binary}")
    irssi_version = ""
    if "irssi" in clients:
        if not shutil.which("irssi") or not shutil.which("tmux"):
            sys.exit("wire_to_screen: irssi and tmux are needed (scripts/deps.sh test)")
        irssi_version = subprocess.run(["irssi", "--version"], capture_output=True,
                                       text=True).stdout.strip()
    print(f"{args.lines} channel lines, 80% Japanese in ISO-2022-JP; {irssi_version}", flush=True)

    results = {}
    if "orvellan" in clients:
        results["orvellan"] = measure(lambda folder: OrvellanClient(args.binary, folder),
                                      args.lines, args.rate, args.perf)
    if "irssi" in clients:
        results["irssi"] = measure(IrssiClient, args.lines, args.rate)
    if len(results) == 2:
        for (ours, rate), (theirs, _) in zip(results["orvellan"], results["irssi"]):
            cpu = ours.cpu / theirs.cpu
            mem = (ours.rss - ours.rss0) / max(1, theirs.rss - theirs.rss0)
            what = "as fast as read" if rate is None else f"at {rate} lines/s"
            print(f"orvellan against irssi, {what}: CPU per line {cpu:.2f}x (goal 0.25x), "
                  f"memory per scrollback line {mem:.2f}x (goal 0.5x)")


# -- Against a baseline binary ---------------------------------------------------------------

def compare_with_baseline(args):
    """Both binaries in turns, so that both see the same load; the medians of the runs, and
    --binary's figures as ratios of the baseline's (below 1 is faster or cheaper)."""
    import statistics
    for path in (args.binary, args.baseline):
        if not os.access(path, os.X_OK):
            sys.exit(f"wire_to_screen: no orvellan binary at {path}")
    print(f"{args.lines} channel lines, 80% Japanese in ISO-2022-JP; {args.repeat} turns; "
          f"load average before {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs", flush=True)
    figures = {"binary": [], "baseline": []}
    for turn in range(args.repeat):
        for which, path in (("baseline", args.baseline), ("binary", args.binary)):
            print(f"turn {turn + 1}, {which}:", flush=True)
            figures[which].append(measure(lambda folder, path=path: OrvellanClient(path, folder),
                                          args.lines, args.rate))
    print(f"load average after {os.getloadavg()[0]:.1f}", flush=True)
    for index, what in enumerate(("as fast as read", f"at {args.rate} lines/s")):
        def median(which, figure):
            return statistics.median(figure(runs[index][0]) for runs in figures[which])
        speed = lambda m: m.lines / (m.done - m.start)  # noqa: E731
        cpu = lambda m: m.cpu / m.lines  # noqa: E731
        print(f"{what}: wire to screen time {median('baseline', speed) / median('binary', speed):.2f}x"
              f" the baseline's, CPU per line {median('binary', cpu) / median('baseline', cpu):.2f}x")


if __name__ == "__main__":
    main()
