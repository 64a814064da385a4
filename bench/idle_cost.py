#!/usr/bin/env python3
"""Idle cost: what the program costs while it is connected and nobody talks, beside HexChat.

Both clients run at once, each on an Xvfb display of its own, against one ngircd on 127.0.0.1,
each with one channel window (#idle) that has the keyboard focus, its input line clicked as a
user would. A scripted peer sits in the channel to see both join, and says nothing. After a
settling time (the carets' blinking stops after ten seconds without a key in both programs), the
same measured windows of time are read for both processes from /proc:

  - CPU: utime + stime of the whole process (/proc/PID/stat), as milliseconds a minute; beside
    it the same from the scheduler's own nanosecond count (schedstat, summed over the threads),
    which does not round to clock ticks;
  - wake-ups: voluntary + involuntary context switches summed over all the threads
    (/proc/PID/task/*/status), a second.

Each figure is also given as a ratio to HexChat's in the same window; the goal is at most 0.5
for both. The load average is printed with each window, and the busiest threads of each client
after the last one.

    python3 bench/idle_cost.py [--binary build/app/orvellan] [--seconds 60] [--repeat 3]
        [--settle 20]

The binary should be a Release build (`./dev.sh run` makes one in build/). HexChat comes from
Debian's package `hexchat`; the script installs it with apt-get when it is missing and it runs
as root, and otherwise says how to. HexChat refuses to run as root: run as root, the script makes
a system account (orvellan-bench) for it, with a home folder and a configuration of its own in a
temporary folder, and runs HexChat and its Xvfb as that account. HexChat starts without plugins
(-n), joined through an irc:// address.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "e2e"))

from harness.chat import ChatWindow  # noqa: E402
from harness.client import Orvellan, client_env  # noqa: E402
from harness.ircd import Ngircd  # noqa: E402
from harness.peer import IrcPeer  # noqa: E402
from harness.proc import Process, running_as_root, user_ids, wait_until  # noqa: E402
from harness.settings import server_settings, write_config  # noqa: E402
from harness.x11 import Desktop, Xvfb  # noqa: E402

CHANNEL = "#idle"
BENCH_USER = "orvellan-bench"
ORVELLAN_NICK = "OrvIdle"
HEXCHAT_NICK = "HexIdle"
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
# Where HexChat's input box is, from the bottom of its window, and Orvellan's input line.
INPUT_FROM_BOTTOM = 14


# -- What is needed -------------------------------------------------------------------------

def need_hexchat():
    if shutil.which("hexchat"):
        return
    if running_as_root() and shutil.which("apt-get"):
        print("installing Debian's hexchat package ...", flush=True)
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "install", "-y", "-q", "hexchat"], check=True, env=env,
                       stdout=subprocess.DEVNULL)
        if shutil.which("hexchat"):
            return
    sys.exit("HexChat is needed: install Debian's package with `sudo apt-get install hexchat`")


def need_tools():
    missing = [tool for tool in ("Xvfb", "xdotool", "ngircd")
               if not (shutil.which(tool) or os.path.exists(f"/usr/sbin/{tool}"))]
    if missing:
        sys.exit(f"missing: {', '.join(missing)} (`./scripts/deps.sh test` installs them)")


def bench_user():
    """The account HexChat runs as: made when missing, if we are root; None otherwise (the
    current account, which is not root, runs it)."""
    if not running_as_root():
        return None
    try:
        user_ids(BENCH_USER)
    except KeyError:
        useradd = shutil.which("useradd") or "/usr/sbin/useradd"
        subprocess.run([useradd, "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", BENCH_USER], check=True, timeout=30)
    return BENCH_USER


def folder(path, user=None):
    os.makedirs(path, mode=0o700, exist_ok=True)
    if user is not None and running_as_root():
        uid, gid = user_ids(user)
        os.chown(path, uid, gid)
    return path


def build_type(binary):
    """The CMAKE_BUILD_TYPE of the build the binary comes from, when it can be found."""
    here = os.path.dirname(os.path.abspath(binary))
    for _ in range(4):
        cache = os.path.join(here, "CMakeCache.txt")
        if os.path.exists(cache):
            with open(cache) as f:
                for line in f:
                    if line.startswith("CMAKE_BUILD_TYPE:"):
                        return line.split("=", 1)[1].strip()
            return None
        here = os.path.dirname(here)
    return None


def hexchat_env(display, home, runtime):
    """HexChat's environment: its own home and runtime folders, English texts, and no session
    bus and no accessibility bus (neither is there for Orvellan either)."""
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display,
            "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent", "NO_AT_BRIDGE": "1"}


def run_cleanups(cleanups):
    """Runs the cleanups, last first; one that fails is reported and the rest still run."""
    for cleanup in reversed(cleanups):
        try:
            cleanup()
        except Exception as e:  # keep stopping the rest
            print(f"cleanup: {e}", file=sys.stderr)


# -- Reading a process ----------------------------------------------------------------------

class Snapshot:
    """CPU and context switches of one process, at one moment."""

    def __init__(self, pid):
        self.at = time.monotonic()
        with open(f"/proc/{pid}/stat", "rb") as f:
            fields = f.read().rsplit(b")", 1)[1].split()
        self.ticks = int(fields[11]) + int(fields[12])
        self.threads = {}  # tid: (name, switches, cpu ns)
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    status = dict(line.split(":", 1) for line in f if ":" in line)
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    ns = int(f.read().split()[0])
            except (FileNotFoundError, ProcessLookupError):
                continue  # the thread ended meanwhile
            switches = (int(status["voluntary_ctxt_switches"]) +
                        int(status["nonvoluntary_ctxt_switches"]))
            self.threads[tid] = (status["Name"].strip(), switches, ns)


class Window:
    """What a process cost between two snapshots."""

    def __init__(self, before, after):
        self.seconds = after.at - before.at
        self.cpu_ms = (after.ticks - before.ticks) * 1000 / CLOCK_TICK * 60 / self.seconds
        self.per_thread = []
        switches = 0
        ns = 0
        for tid, (name, count, cpu) in after.threads.items():
            start = before.threads.get(tid, (name, 0, 0))
            self.per_thread.append((name, tid, (count - start[1]) / self.seconds,
                                    (cpu - start[2]) / 1e6 * 60 / self.seconds))
            switches += count - start[1]
            ns += cpu - start[2]
        self.wakeups = switches / self.seconds
        self.sched_ms = ns / 1e6 * 60 / self.seconds
        self.threads = len(after.threads)


# -- The clients ----------------------------------------------------------------------------

def start_orvellan(binary, port, work, peer, cleanups):
    xvfb = Xvfb()
    cleanups.append(xvfb.stop)
    xvfb.start()
    desktop = Desktop(xvfb.display)
    cleanups.append(desktop.close)
    config_home = folder(os.path.join(work, "orvellan-config"))
    write_config(config_home, server_settings(port, ORVELLAN_NICK), startup=[f"JOIN {CHANNEL}"])
    env = client_env(xvfb.display, config_home, folder(os.path.join(work, "orvellan-home")),
                     folder(os.path.join(work, "orvellan-runtime")))
    client = Orvellan(env, path=binary)
    client.start()
    cleanups.append(client.stop)
    private = ChatWindow.wait(desktop, "Private", timeout=30)
    private.key("ctrl+k")
    peer.expect("JOIN", nick=ORVELLAN_NICK, timeout=30)
    channel = ChatWindow.wait(desktop, CHANNEL, timeout=30)
    channel.focus_input()
    return client.process, xvfb.process


def start_hexchat(port, work, peer, cleanups):
    user = bench_user()
    xvfb = Xvfb(user=user)
    cleanups.append(xvfb.stop)
    xvfb.start()
    desktop = Desktop(xvfb.display, user=user)
    cleanups.append(desktop.close)
    home = folder(os.path.join(work, "hexchat-home"), user)
    config = folder(os.path.join(home, "config"), user)
    runtime = folder(os.path.join(work, "hexchat-runtime"), user)
    with open(os.path.join(config, "hexchat.conf"), "w") as f:
        f.write(f"irc_nick1 = {HEXCHAT_NICK}\nirc_nick2 = {HEXCHAT_NICK}_\n"
                f"irc_nick3 = {HEXCHAT_NICK}__\nirc_user_name = hexidle\n"
                "irc_real_name = HexChat idle\ngui_slist_skip = 1\ngui_join_dialog = 0\n"
                "gui_tray = 0\ngui_quit_dialog = 0\n")
    if user is not None:
        uid, gid = user_ids(user)
        os.chown(os.path.join(config, "hexchat.conf"), uid, gid)
    env = hexchat_env(xvfb.display, home, runtime)
    process = Process("hexchat", ["hexchat", "-n", "-d", config,
                                  f"irc://127.0.0.1:{port}/{CHANNEL}"],
                      env=env, user=user, cwd=home)
    cleanups.append(process.stop)
    try:
        peer.expect("JOIN", nick=HEXCHAT_NICK, timeout=30)
    except TimeoutError:
        raise RuntimeError(f"HexChat did not join:\n{process.output()[-4000:]}")
    window = desktop.wait_window(CHANNEL, exact=False, timeout=30)
    desktop.raise_window(window)
    desktop.focus(window)
    _, _, width, height = desktop.geometry(window)
    desktop.click(window, width // 2, height - INPUT_FROM_BOTTOM)
    return process, xvfb.process


# -- The run --------------------------------------------------------------------------------

def report_threads(name, window, limit=8):
    print(f"  {name}: {window.threads} threads; the busiest (wake-ups/s, CPU ms/min):")
    for thread, tid, wakeups, cpu in sorted(window.per_thread, key=lambda t: -t[2])[:limit]:
        print(f"    {thread:<16} {tid:>8}  {wakeups:7.2f}  {cpu:8.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(TOP, "build", "app", "orvellan"))
    parser.add_argument("--seconds", type=float, default=60, help="length of one measured window")
    parser.add_argument("--repeat", type=int, default=3, help="measured windows, one after another")
    parser.add_argument("--settle", type=float, default=20,
                        help="seconds between joining and the first window")
    args = parser.parse_args()

    need_tools()
    need_hexchat()
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"no orvellan binary at {args.binary}: build it with ./dev.sh run")
    kind = build_type(args.binary)
    if kind is not None and kind != "Release":
        print(f"warning: {args.binary} comes from a {kind} build, not Release", flush=True)

    cleanups = []
    work = tempfile.mkdtemp(prefix="orvellan-idle-")
    os.chmod(work, 0o755)  # ngircd (as nobody) and HexChat's account walk through it
    try:
        server = Ngircd(os.path.join(work, "ngircd"))
        server.start()
        cleanups.append(server.stop)
        peer = IrcPeer(server.port, "Watcher")
        peer.connect()
        cleanups.append(lambda: peer.quit(timeout=2))
        peer.join(CHANNEL)

        orvellan, orvellan_x = start_orvellan(args.binary, server.port, work, peer, cleanups)
        hexchat, hexchat_x = start_hexchat(server.port, work, peer, cleanups)
        print(f"both joined {CHANNEL}; settling for {args.settle:.0f} s", flush=True)
        time.sleep(args.settle)

        print(f"\n{'':>3} {'Orvellan':^31} | {'HexChat':^31} | {'ratio':^13} |")
        print(f"{'':>3} {'CPU ms/min':>10} {'(sched)':>9} {'wake/s':>8}  |"
              f" {'CPU ms/min':>10} {'(sched)':>9} {'wake/s':>8}  |"
              f" {'CPU':>6} {'wake':>6} | load 1 min")
        rows = []
        for rep in range(1, args.repeat + 1):
            pids = (orvellan.pid, hexchat.pid, orvellan_x.pid, hexchat_x.pid)
            before = [Snapshot(pid) for pid in pids]
            time.sleep(args.seconds)
            after = [Snapshot(pid) for pid in pids]
            load = os.getloadavg()[0]
            for process in (orvellan, hexchat):
                if not process.running():
                    raise RuntimeError(f"{process.name} exited:\n{process.output()[-4000:]}")
            o, h, ox, hx = (Window(b, a) for b, a in zip(before, after))
            cpu_ratio = o.cpu_ms / h.cpu_ms if h.cpu_ms else float("inf")
            wake_ratio = o.wakeups / h.wakeups if h.wakeups else float("inf")
            rows.append((o, h, ox, hx, cpu_ratio, wake_ratio, load))
            print(f"{rep:>3} {o.cpu_ms:10.1f} {o.sched_ms:9.1f} {o.wakeups:8.2f}  |"
                  f" {h.cpu_ms:10.1f} {h.sched_ms:9.1f} {h.wakeups:8.2f}  |"
                  f" {cpu_ratio:6.2f} {wake_ratio:6.2f} | {load:.2f}", flush=True)

        def span(values):
            return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"

        print(f"\nover {len(rows)} windows of {args.seconds:.0f} s, median (range):")
        print(f"  Orvellan: CPU {span([r[0].cpu_ms for r in rows])} ms/min, "
              f"{span([r[0].wakeups for r in rows])} wake-ups/s, {rows[-1][0].threads} threads")
        print(f"  HexChat:  CPU {span([r[1].cpu_ms for r in rows])} ms/min, "
              f"{span([r[1].wakeups for r in rows])} wake-ups/s, {rows[-1][1].threads} threads")
        print(f"  their displays (Xvfb), CPU ms/min: Orvellan's {span([r[2].sched_ms for r in rows])}"
              f", HexChat's {span([r[3].sched_ms for r in rows])}")
        cpu_ratio = statistics.median(r[4] for r in rows)
        wake_ratio = statistics.median(r[5] for r in rows)
        print(f"  ratio to HexChat: CPU {span([r[4] for r in rows])}, "
              f"wake-ups {span([r[5] for r in rows])}; goal at most 0.50 each: "
              f"{'met' if cpu_ratio <= 0.5 and wake_ratio <= 0.5 else 'NOT met'}")
        print()
        report_threads("Orvellan", rows[-1][0])
        report_threads("HexChat", rows[-1][1])
    finally:
        run_cleanups(cleanups)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
