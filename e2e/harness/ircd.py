"""Debian's ngircd on 127.0.0.1, on a free port, with a configuration written here."""

import os
import shutil
import signal

from .proc import free_port, running_as_root, start_server_process, user_ids

SERVER_NAME = "irc.orvellan.test"
DEFAULT_MOTD = ["Orvellan test server", "日本語の MOTD 行"]


class Ngircd:
    """One ngircd process. `start` writes the configuration and the MOTD file into `folder`,
    starts the server in the foreground and returns once it accepts connections; `stop` ends
    it with SIGTERM (clients get an ERROR and a closed link), `kill` with SIGKILL (the link just
    drops). The port stays the same across a stop and a new start."""

    def __init__(self, folder, port=None, motd=DEFAULT_MOTD, ping_timeout=120, pong_timeout=20,
                 listen="127.0.0.1", tls=None):
        if min(ping_timeout, pong_timeout) < 5:
            raise ValueError("ngircd replaces PING and PONG timeouts below 5 s with 5 s")
        self.folder = folder
        self.port = port or free_port()
        # None: no message of the day, and the greeting ends with 422.
        self.motd = None if motd is None else list(motd)
        self.ping_timeout = ping_timeout
        self.pong_timeout = pong_timeout
        self.process = None
        self.config_path = os.path.join(folder, "ngircd.conf")
        # The link's tests: the address to listen on, and (certificate, key) files for a TLS
        # port beside the plain one.
        self.listen = listen
        self.tls = tls
        self.tls_port = free_port() if tls else None

    def _write_files(self):
        os.makedirs(self.folder, exist_ok=True)
        motd_path = os.path.join(self.folder, "motd")
        # ngircd passes the MOTD through as bytes, so it is written as it travels: in JIS.
        if self.motd is not None:
            with open(motd_path, "w", encoding="iso2022_jp") as f:
                f.write("".join(line + "\n" for line in self.motd))
        with open(self.config_path, "w", encoding="utf-8") as f:
            f.write(f"""[Global]
Name = {SERVER_NAME}
Info = Orvellan end-to-end test server
AdminInfo1 = Orvellan tests
AdminInfo2 = 127.0.0.1
AdminEMail = nobody@localhost
Listen = {self.listen}
Ports = {self.port}
MotdFile = {motd_path}
PidFile = {os.path.join(self.folder, "ngircd.pid")}
[Limits]
MaxConnections = 0
MaxConnectionsIP = 0
MaxJoins = 0
MaxNickLength = 30
MaxPenaltyTime = 0
PingTimeout = {self.ping_timeout}
PongTimeout = {self.pong_timeout}
[Options]
DNS = no
Ident = no
PAM = no
""")
            if self.tls:
                f.write(f"[SSL]\nCertFile = {self.tls[0]}\nKeyFile = {self.tls[1]}\n"
                        f"Ports = {self.tls_port}\n")
        os.chmod(self.config_path, 0o644)
        if self.motd is not None:
            os.chmod(motd_path, 0o644)
        if running_as_root():
            # Started as root, ngircd drops to nobody before it writes its pid file.
            uid, gid = user_ids("nobody")
            os.chown(self.folder, uid, gid)

    def start(self, timeout=10):
        if self.process and self.process.running():
            raise RuntimeError("ngircd is already running")
        self._write_files()
        # Only stdout is kept, capped: ngircd's console log is enough to explain a failure.
        self.process = start_server_process(
            "ngircd", [shutil.which("ngircd") or "/usr/sbin/ngircd", "--nodaemon", "--config",
                       self.config_path], self.folder, self.port, timeout,
            host=self.listen)
        return self

    def running(self):
        return bool(self.process and self.process.running())

    def stop(self, timeout=5):
        if self.process:
            self.process.stop(timeout)

    def kill(self, timeout=5):
        if self.process and self.process.running():
            self.process.signal(signal.SIGKILL)
            self.process.wait(timeout)
            self.process.stop(timeout)

    def log(self):
        return self.process.output() if self.process else ""

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
