"""ircd-irc2 (IRCnet) and InspIRCd from Debian's packages, on 127.0.0.1 and a free port, beside
ngircd. Their packages conflict with ngircd's (or would start a system service), so
`scripts/deps.sh test` fetches them with apt-get and unpacks them into a folder of their own
(SERVER_PACKAGES); nothing is installed. ircd-irc2 reads its configuration from paths compiled
in (/etc/ircd, /run/ircd, /var/log/ircd): it runs in a private mount namespace where those are
the test's own folders, which needs root; without root or the unpacked packages a test skips."""

import hashlib
import os
import secrets
import shutil
import signal
import socket

from .proc import (Process, free_port, running_as_root, start_server_process, user_ids,
                   wait_until)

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
    # A server may need another package beside its own (ALSO): its services.
    for package in (kind.PACKAGE,) + getattr(kind, "ALSO", ()):
        if package and not unpacked(package):
            return f"{package} is not unpacked in {SERVER_PACKAGES} (scripts/deps.sh test)"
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


# Accounts and the SASL login: InspIRCd with its SASL modules, linked to Atheme's services
# (unpacked like the servers: its package would start a system service). Both listen and
# connect on 127.0.0.1 only.

class InspircdWithServices(Inspircd):
    """InspIRCd that offers CAP and SASL, with Atheme linked as its services on a port of
    their own; `start` returns once the login is offered to clients."""

    ALSO = ("atheme-services",)
    SERVICES_NAME = "services.test"

    def __init__(self, folder, motd=("Orvellan test server",), tls=None):
        super().__init__(folder, motd, tls)
        self.link_port = free_port()
        self.link_password = secrets.token_hex(12)
        self.services = Atheme(os.path.join(folder, "atheme"), self)

    def _tls_config(self):
        # Client certificates are known by their SHA-256 fingerprint, as the services keep them.
        return super()._tls_config().replace('dhfile=""', 'dhfile="" hash="sha256"')

    def _argv(self):
        argv = super()._argv()
        with open(os.path.join(self.folder, "inspircd.conf"), "a", encoding="utf-8") as f:
            f.write(f"""<bind address="127.0.0.1" port="{self.link_port}" type="servers">
<module name="cap">
<module name="sslinfo">
<module name="spanningtree">
<module name="services_account">
<module name="sasl">
<link name="{self.SERVICES_NAME}" ipaddr="127.0.0.1" port="{self.link_port}"
      allowmask="127.0.0.1/32" sendpass="{self.link_password}" recvpass="{self.link_password}">
<uline server="{self.SERVICES_NAME}" silent="yes">
<sasl target="{self.SERVICES_NAME}">
""")
        return argv

    def start(self, timeout=15):
        super().start(timeout)
        self.services.start(timeout)
        wait_until(self._offers_login, timeout,
                   lambda: f"no SASL on port {self.port}:\n{self.services.log()}")
        return self

    def stop(self, timeout=5):
        self.services.stop(timeout)
        super().stop(timeout)

    def log(self):
        return super().log() + "\n--- services\n" + self.services.log()

    def _offers_login(self):
        """True once the server lists "sasl" among its capabilities: the services are linked."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=2) as probe:
            probe.sendall(b"CAP LS 302\r\n")
            received = b""
            while b"\n" not in received:
                chunk = probe.recv(4096)
                if not chunk:
                    return False
                received += chunk
        return b" LS " in received and b"sasl" in received

    def register_account(self, nick, password, certificate=None, timeout=10):
        """Registers an account with NickServ from a client of its own, which then quits; with
        the SHA-256 fingerprint of a client certificate (hexadecimal), the certificate logs in
        to it as well."""
        from .peer import IrcPeer
        peer = IrcPeer(self.port, nick)
        peer.connect(timeout)
        try:
            peer.send(f"PRIVMSG NickServ :REGISTER {password} {nick}@example.test")
            peer.expect(command="NOTICE", nick="NickServ",
                        where=lambda line: "is now registered" in line.trailing,
                        timeout=timeout)
            if certificate:
                peer.send(f"PRIVMSG NickServ :CERT ADD {certificate}")
                peer.expect(command="NOTICE", nick="NickServ",
                            where=lambda line: "Added fingerprint" in line.trailing,
                            timeout=timeout)
        finally:
            peer.quit()


class Atheme(_Server):
    """Atheme's services for an InspircdWithServices: NickServ for accounts and SaslServ for
    the login. Its log holds errors only: a debug log would hold the logins' traffic."""

    PACKAGE = "atheme-services"
    NAME = "Atheme"

    def __init__(self, folder, ircd):
        super().__init__(folder, motd=None)
        self.ircd = ircd

    def _argv(self):
        root = unpacked(self.PACKAGE)
        modules = os.path.join(root, "usr", "lib", "x86_64-linux-gnu", "atheme", "modules")
        loaded = ["protocol/inspircd", "backend/opensex", "crypto/pbkdf2v2", "nickserv/main",
                  "nickserv/register", "nickserv/identify", "nickserv/cert", "saslserv/main",
                  "saslserv/plain", "saslserv/external"]
        config = os.path.join(self.folder, "atheme.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.writelines(f'loadmodule "{os.path.join(modules, name)}";\n' for name in loaded)
            f.write(f"""serverinfo {{
  name = "{self.ircd.SERVICES_NAME}"; desc = "Orvellan test services"; numeric = "00A";
  recontime = 1; netname = "InspNet"; hidehostsuffix = "users.test"; adminname = "tests";
  adminemail = "nobody@localhost"; registeremail = "nobody@localhost"; auth = none;
  maxlogins = 5; maxusers = 5; mdlimit = 30; emaillimit = 10; emailtime = 300;
}};
uplink "{self.ircd.SERVER_NAME}" {{
  host = "127.0.0.1"; port = {self.ircd.link_port};
  send_password = "{self.ircd.link_password}"; receive_password = "{self.ircd.link_password}";
}};
nickserv {{ nick = "NickServ"; user = "NickServ"; host = "{self.ircd.SERVICES_NAME}";
  real = "Nickname Services"; }};
saslserv {{ nick = "SaslServ"; user = "SaslServ"; host = "{self.ircd.SERVICES_NAME}";
  real = "SASL Authentication Agent"; }};
general {{
  helpchan = "#help"; uflags = {{ hidemail; }}; cflags = {{ guard; }}; raw = no; secure = no;
  join_chans = no; leave_chans = no; uplink_sendq_limit = 1048576; language = "en";
  exempts {{ }}; flood_msgs = 7; flood_time = 10; kline_time = 7; commit_interval = 5;
  expire = 30;
}};
logfile "{os.path.join(self.folder, 'atheme.log')}" {{ error; }};
""")
        return [os.path.join(root, "usr", "bin", "atheme-services"), "-n", "-c", config,
                "-D", self.folder, "-l", os.path.join(self.folder, "atheme.log"),
                "-p", os.path.join(self.folder, "atheme.pid")]

    def start(self, timeout=15):
        # Services connect rather than listen: started is enough; the server says when they
        # have linked.
        os.makedirs(self.folder, exist_ok=True)
        root = unpacked(self.PACKAGE)
        self.process = Process(self.NAME, self._argv(),
                               env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                    "LANG": "C.UTF-8",
                                    "LD_LIBRARY_PATH": os.path.join(root, "usr", "lib",
                                                                    "x86_64-linux-gnu")},
                               cwd=self.folder, log_limit=64 * 1024)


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
