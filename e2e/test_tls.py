"""The link over TLS and IPv6: ngircd with a self-signed certificate, pinned and not, InspIRCd
with its GnuTLS module, ZNC over TLS in front of ngircd, and ngircd on the IPv6 loopback only.
The certificate is made here with openssl."""

import os
import subprocess

from harness import E2ETestCase, Inspircd, Znc, missing
from harness.proc import wait_until

NICK = "Tester"
MOTD = "暗号化された MOTD"


def self_signed(folder):
    """A fresh self-signed certificate for 127.0.0.1: (certificate, key, SHA-256 fingerprint)."""
    certificate, key = os.path.join(folder, "server.crt"), os.path.join(folder, "server.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out",
                    certificate], check=True, capture_output=True)
    for path in (certificate, key):
        os.chmod(path, 0o644)  # read by ngircd after it has become nobody
    printed = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in",
                              certificate], check=True, capture_output=True, text=True).stdout
    return certificate, key, printed.strip().split("=", 1)[1]


class TlsLink(E2ETestCase):
    def certificate(self):
        folder = self.path("certificate")
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o755)
        return self_signed(folder)

    def start_tls_server(self):
        certificate, key, fingerprint = self.certificate()
        server = self.start_server(motd=[MOTD], tls=(certificate, key))
        return server, fingerprint

    def test_znc_over_tls_in_front_of_ngircd(self):
        reason = missing(Znc)
        if reason:
            self.skipTest(reason)
        upstream = self.start_server(motd=[MOTD])
        peer = self.start_peer(upstream, "kei")
        certificate, key, fingerprint = self.certificate()
        bouncer = Znc(self.path("znc"), upstream.port, (certificate, key), NICK)
        self.addCleanup(bouncer.stop)
        bouncer.start()
        self._cleanup_logging(f"ZNC on port {bouncer.port}", bouncer.log)
        desktop, client, private = self.start_orvellan(
            upstream, nick=NICK, extra={"TLS": True, "Port": bouncer.port,
                                        "TLS.Fingerprint": fingerprint,
                                        "Password": bouncer.login})
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})", timeout=20)
        peer.send(f"PRIVMSG {NICK} :バウンサー越しに")
        private.wait_output("バウンサー越しに")
        private.type_line("/msg kei 返事です")
        peer.expect(command="PRIVMSG", text="返事です")

    def test_inspircd_with_gnutls_and_a_pinned_certificate(self):
        reason = missing(Inspircd)
        if reason:
            self.skipTest(reason)
        certificate, key, fingerprint = self.certificate()
        server = Inspircd(self.path("inspircd"), motd=[MOTD], tls=(certificate, key))
        self.addCleanup(server.stop)
        server.start()
        self._cleanup_logging(f"InspIRCd on port {server.port}", server.log)
        peer = self.start_peer(server, "kei")
        desktop, client, private = self.start_orvellan(
            server, nick=NICK, extra={"TLS": True, "Port": server.tls_port,
                                      "TLS.Fingerprint": fingerprint})
        private.key("ctrl+k")
        private.wait_title(f"Private ({NICK})")
        peer.send(f"PRIVMSG {NICK} :インスパイアから暗号で")
        private.wait_output("インスパイアから暗号で")

    def test_a_pinned_certificate_registers_and_talks_japanese(self):
        server, fingerprint = self.start_tls_server()
        peer = self.start_peer(server, "kei")
        desktop, client, private = self.start_orvellan(
            server, nick=NICK, extra={"TLS": True, "Port": server.tls_port,
                                      "TLS.Fingerprint": fingerprint})
        private.key("ctrl+k")
        private.wait_lines(f"*** - {MOTD}")
        peer.send(f"PRIVMSG {NICK} :こんにちは、暗号の中から")
        private.wait_output("こんにちは、暗号の中から")

    def test_an_unpinned_self_signed_certificate_is_refused_with_its_fingerprint(self):
        server, fingerprint = self.start_tls_server()
        desktop, client, private = self.start_orvellan(
            server, nick=NICK, extra={"TLS": True, "Port": server.tls_port})
        nameless = set(desktop.windows(""))
        private.key("ctrl+k")
        alert = wait_until(lambda: sorted(set(desktop.windows("")) - nameless), 15,
                           "the alert of the refused certificate")[0]
        private.wait_output("The server's certificate is self-signed")
        private.wait_output(f"SHA-256 fingerprint: {fingerprint}")
        self.assertNotIn(f"*** - {MOTD}", private.output_text())
        desktop.focus(alert)
        desktop.key("Return")
        wait_until(lambda: alert not in desktop.windows(""), 15, "the alert to go")
        self.assertTrue(client.running())


class Ipv6Link(E2ETestCase):
    def test_a_server_on_the_ipv6_loopback_only(self):
        server = self.start_server(motd=[MOTD], listen="::1")
        desktop, client, private = self.start_orvellan(server, nick=NICK,
                                                       extra={"Server": "::1"})
        private.key("ctrl+k")
        private.wait_lines(f"*** - {MOTD}")
