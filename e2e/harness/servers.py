"""ircd-irc2 (IRCnet) and InspIRCd from Debian's packages, on 127.0.0.1 and a free port, beside
ngircd. Their packages conflict with ngircd's (or would start a system service), so
`scripts/deps.sh test` fetches them with apt-get and unpacks them into a folder of their own
(SERVER_PACKAGES); nothing is installed. ircd-irc2 reads its configuration from paths compiled
in (/etc/ircd, /run/ircd, /var/log/ircd): it runs in a private mount namespace where those are
the test's own folders, which needs root; without root or the unpacked packages a test skips."""

import hashlib
import os
import shutil
import signal

from .proc import free_port, running_as_root, start_server_process, user_ids

SERVER_PACKAGES = os.environ.get("ORVELLAN_SERVER_PACKAGES") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "orvellan", "servers")


def unpacked(package):
    """The root of an unpacked package, or None when deps.sh has not fetched it."""
    root = os.path.join(SERVER_PACKAGES, package)
    return root if os.path.isdir(os.path.join(root, "usr")) else None


def missing(kind):
    """Why a server of this kind cannot run here, or None when it can."""
    if kind is Znc:
        return None if shutil.which("znc") else "znc is not installed (scripts/deps.sh test)"
    if kind is IrcdIrc2:
        if not running_as_root():
            return "ircd-irc2 runs in a mount namespace of its own, which needs root"
        if not shutil.which("unshare") or not shutil.which("m4"):
            return "ircd-irc2 needs unshare and m4"
    if kind.PACKAGE and not unpacked(kind.PACKAGE):
        return f"{kind.PACKAGE} is not unpacked in {SERVER_PACKAGES} (scripts/deps.sh test)"
    return None


class _Server:
    """What the e2e cases need of a server: `port`, `start`, `stop`, `log`. A missing MOTD
    (motd=None) makes the server end its greeting with 422."""

    PACKAGE = None
    NAME = None

    def __init__(self, folder, motd=("Orvellan test server",)):
        self.folder = folder
        self.port = free_port()
        self.motd = None if motd is None else list(motd)
        self.process = None

    def _argv(self):
        raise NotImplementedError

    def start(self, timeout=15):
        os.makedirs(self.folder, exist_ok=True)
        self.process = start_server_process(self.NAME, self._argv(), self.folder, self.port,
                                            timeout)
        return self

    def stop(self, timeout=5):
        if self.process:
            self.process.stop(timeout)

    def log(self):
        return self.process.output() if self.process else ""


class IrcdIrc2(_Server):
    """IRCnet's server, standalone (split mode: '#' channels get no operator)."""

    PACKAGE = "ircd-irc2"
    NAME = "ircd-irc2"
    SERVER_NAME = "irc.test.jp"

    def _argv(self):
        etc = os.path.join(self.folder, "etc")
        os.makedirs(os.path.join(etc, "ircd"), exist_ok=True)
        for name in ("etc-work", "run", "log"):
            os.makedirs(os.path.join(self.folder, name), exist_ok=True)
        with open(os.path.join(etc, "ircd", "ircd.conf"), "w", encoding="utf-8") as f:
            f.write(f"M%{self.SERVER_NAME}%%Orvellan test server%%000A\n"
                    "A%Orvellan tests%127.0.0.1%nobody@localhost%%ProbeNet\n"
                    "Y%1%90%%100%512000%100.100%100.100\n"
                    "I%127.0.0.1/32%%%0%1\n"
                    f"P%127.0.0.1%%%{self.port}%\n")
        motd = os.path.join(etc, "ircd", "ircd.motd")
        if self.motd is not None:
            with open(motd, "w", encoding="utf-8") as f:
                f.write("".join(line + "\n" for line in self.motd))
        ircd = os.path.join(unpacked(self.PACKAGE), "usr", "sbin", "ircd")
        # /etc is an overlay whose changes land in the test's folder; /run and /var/log are
        # the test's folders. All of it ends with the namespace, when the server ends.
        script = (f"mount --make-rprivate / && "
                  f"mount -t overlay overlay -o lowerdir=/etc,upperdir={etc},"
                  f"workdir={os.path.join(self.folder, 'etc-work')} /etc && "
                  f"mount --bind {os.path.join(self.folder, 'run')} /run && "
                  f"mount --bind {os.path.join(self.folder, 'log')} /var/log && "
                  f"mkdir -p /run/ircd /var/log/ircd && exec {ircd} -s -t")
        return ["unshare", "-m", "sh", "-c", script]


class Inspircd(_Server):
    PACKAGE = "inspircd"
    NAME = "InspIRCd"
    SERVER_NAME = "irc.insp.test"

    def __init__(self, folder, motd=("Orvellan test server",), tls=None):
        super().__init__(folder, motd)
        # (certificate, key) files: a TLS port beside the plain one, by its GnuTLS module.
        self.tls = tls
        self.tls_port = free_port() if tls else None

    def _tls_config(self):
        if not self.tls:
            return ""
        return (f'<module name="ssl_gnutls">\n'
                f'<sslprofile name="tests" provider="gnutls" certfile="{self.tls[0]}" '
                f'keyfile="{self.tls[1]}" dhfile="">\n'
                f'<bind address="127.0.0.1" port="{self.tls_port}" type="clients" '
                f'sslprofile="tests">\n')

    def _argv(self):
        root = unpacked(self.PACKAGE)
        config = os.path.join(self.folder, "inspircd.conf")
        motd = os.path.join(self.folder, "motd.txt")
        if self.motd is not None:
            with open(motd, "w", encoding="utf-8") as f:
                f.write("".join(line + "\n" for line in self.motd))
        with open(config, "w", encoding="utf-8") as f:
            f.write(f"""<server name="{self.SERVER_NAME}" description="Orvellan test server" network="InspNet">
<admin name="Orvellan tests" nick="admin" email="nobody@localhost">
<bind address="127.0.0.1" port="{self.port}" type="clients">
<connect allow="127.0.0.1" timeout="60" pingfreq="120" hardsendq="1M" softsendq="8192"
         recvq="8192" threshold="1000" commandrate="100000" fakelag="off" localmax="100"
         globalmax="100" resolvehostnames="no">
<path moduledir="{os.path.join(root, 'usr', 'lib', 'inspircd', 'modules')}"
      datadir="{self.folder}" logdir="{self.folder}" configdir="{self.folder}">
<files motd="{motd}">
<dns timeout="1">
<options defaultmodes="nt">
""" + self._tls_config())
        return [os.path.join(root, "usr", "sbin", "inspircd"), "--config", config, "--nofork",
                "--nopid", "--runasroot"]

    def stop(self, timeout=5):
        # InspIRCd ends on SIGTERM after telling its clients.
        if self.process and self.process.running():
            self.process.signal(signal.SIGTERM)
        super().stop(timeout)


class Znc(_Server):
    """Debian's bouncer, ZNC, with a TLS listener on 127.0.0.1 (the certificate and key given)
    and one user whose one network is the upstream server at `upstream_port`. The client logs
    in with PASS `login`."""

    NAME = "ZNC"
    USER = "bouncer"
    NETWORK = "upstream"
    SECRET = "zncsecret"

    def __init__(self, folder, upstream_port, tls, nick):
        super().__init__(folder, None)
        self.upstream_port = upstream_port
        self.tls = tls
        self.nick = nick

    @property
    def login(self):
        return f"{self.USER}/{self.NETWORK}:{self.SECRET}"

    def _argv(self):
        os.makedirs(os.path.join(self.folder, "configs"), exist_ok=True)
        with open(os.path.join(self.folder, "znc.pem"), "w") as pem:
            for path in self.tls:
                with open(path) as part:
                    pem.write(part.read())
        salt = "orvellan"
        digest = hashlib.sha256((self.SECRET + salt).encode()).hexdigest()
        with open(os.path.join(self.folder, "configs", "znc.conf"), "w") as f:
            f.write(f"""Version = 1.8.2
<Listener tests>
    Host = 127.0.0.1
    Port = {self.port}
    IPv4 = true
    IPv6 = false
    SSL = true
</Listener>
<User {self.USER}>
    <Pass password>
        Method = sha256
        Hash = {digest}
        Salt = {salt}
    </Pass>
    Admin = true
    Nick = {self.nick}
    AltNick = {self.nick}_
    Ident = {self.nick.lower()}
    RealName = {self.nick}
    <Network {self.NETWORK}>
        Server = 127.0.0.1 {self.upstream_port}
    </Network>
</User>
""")
        return [shutil.which("znc"), "--foreground", "--datadir", self.folder]

    def start(self, timeout=15):
        # ZNC waits half a minute before it runs as root: it runs as nobody, in a folder of
        # nobody's.
        os.makedirs(self.folder, exist_ok=True)
        argv = self._argv()
        if running_as_root():
            uid, gid = user_ids("nobody")
            for top, folders, files in os.walk(self.folder):
                for name in [top] + [os.path.join(top, entry) for entry in folders + files]:
                    os.chown(name, uid, gid)
        self.process = start_server_process(self.NAME, argv, self.folder, self.port, timeout,
                                            user="nobody")
        return self
