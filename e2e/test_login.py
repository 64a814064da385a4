"""Logging in to an account before registration, against real servers on 127.0.0.1: InspIRCd
with Atheme's services, where the right password logs the user in and a wrong one ends the
link before the user is registered, and where a client certificate over TLS logs in with
EXTERNAL; and ngircd, which offers no login, where a required one ends the link the same way.
The password shows nowhere: not in a window, not on the program's output, not in its
conversation logs. The certificates are made here with openssl."""

import os
import secrets
import subprocess

from harness import E2ETestCase, InspircdWithServices, missing

NICK = "Tester"
ACCOUNT = "kei"

REFUSED = (f"Orvellan: Not logged in as {ACCOUNT}, so not connected: the link is closed rather "
           "than registered under another identity.  Check SASL.Account and SASL.Password, or "
           "set SASL.Required false to connect without logging in.")
UNAVAILABLE = ("Orvellan: The server offers no SASL login by PLAIN, so not connected: the link "
               "is closed rather than registered under another identity.  Set SASL.Required "
               "false to connect without logging in.")


class Login(E2ETestCase):
    def start_services(self):
        reason = missing(InspircdWithServices)
        if reason:
            self.skipTest(reason)
        server = InspircdWithServices(self.path("inspircd"))
        self.addCleanup(server.stop)
        server.start()
        self._cleanup_logging(f"InspIRCd with services on port {server.port}", server.log)
        return server

    def run_client(self, server, password):
        """The program, logging in as ACCOUNT with this password, connected with Ctrl+K."""
        desktop, client, private = self.start_orvellan(
            server, nick=NICK,
            extra={"SASL.Account": ACCOUNT, "SASL.Password": password, "Log": True})
        private.key("ctrl+k")
        return desktop, client, private

    def assert_not_registered(self, server):
        watcher = self.start_peer(server, "watcher")
        watcher.send(f"WHOIS {NICK}")
        watcher.expect(command="401")
        watcher.quit()

    def assert_password_nowhere(self, password, client, server, *windows):
        """Checked without printing it: a failure names only where it was found."""
        places = {"the server's log": server.log(), "the program's output": client.output()}
        places.update({f"the window {window.title()}": window.output_text() for window in windows})
        for folder, _, files in os.walk(self.path("home")):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    places[name] = f.read().decode("utf-8", "replace")
        self.assertEqual([], [place for place, text in places.items() if password in text])

    def test_the_right_password_logs_in_and_a_wrong_one_ends_the_link_unregistered(self):
        server = self.start_services()
        password = secrets.token_urlsafe(12)
        server.register_account(ACCOUNT, password)

        with self.subTest("the right password"):
            desktop, client, private = self.run_client(server, password)
            private.wait_lines(f"*** You are now logged in as {ACCOUNT}", "*** Login succeeded")
            private.wait_title(f"Private ({NICK})")
            watcher = self.start_peer(server, "watcher")
            watcher.send(f"WHOIS {NICK}")
            watcher.expect(command="330", where=lambda line: line.params[2] == ACCOUNT)
            watcher.quit()
            self.assert_password_nowhere(password, client, server, private)
            client.stop()
            desktop.close()

        with self.subTest("a wrong password"):
            wrong = secrets.token_urlsafe(12)
            desktop, client, private = self.run_client(server, wrong)
            lines = private.wait_lines(REFUSED)
            self.assertIn("*** Login failed: the server did not accept the account name or its "
                          "password (SASL authentication failed)", lines)
            self.assertEqual("Private", private.title())
            self.assert_not_registered(server)
            self.assert_password_nowhere(wrong, client, server, private)

    def test_a_server_without_the_login_ends_the_link_when_it_is_required(self):
        server = self.start_server()
        password = secrets.token_urlsafe(12)
        desktop, client, private = self.run_client(server, password)
        private.wait_lines(UNAVAILABLE)
        self.assertEqual("Private", private.title())
        self.assert_not_registered(server)
        self.assert_password_nowhere(password, client, server, private)


def certificate_pair(folder, name):
    """A fresh self-signed certificate for 127.0.0.1 and its key: (certificate, key, SHA-256
    fingerprint as openssl prints it)."""
    certificate, key = os.path.join(folder, f"{name}.crt"), os.path.join(folder, f"{name}.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out",
                    certificate], check=True, capture_output=True)
    printed = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in",
                              certificate], check=True, capture_output=True, text=True).stdout
    return certificate, key, printed.strip().split("=", 1)[1]


class CertificateLogin(E2ETestCase):
    def test_the_client_certificate_logs_in(self):
        reason = missing(InspircdWithServices)
        if reason:
            self.skipTest(reason)
        folder = self.path("certificates")
        os.makedirs(folder, exist_ok=True)
        server_certificate, server_key, server_fingerprint = certificate_pair(folder, "server")
        client_certificate, client_key, client_fingerprint = certificate_pair(folder, "client")
        server = InspircdWithServices(self.path("inspircd"), tls=(server_certificate, server_key))
        self.addCleanup(server.stop)
        server.start()
        self._cleanup_logging(f"InspIRCd with services on port {server.port}", server.log)
        server.register_account(ACCOUNT, secrets.token_urlsafe(12),
                                certificate=client_fingerprint.replace(":", "").lower())
        desktop, client, private = self.start_orvellan(
            server, nick=NICK,
            extra={"TLS": True, "Port": server.tls_port, "TLS.Fingerprint": server_fingerprint,
                   "TLS.Certificate": client_certificate, "TLS.Key": client_key,
                   "SASL.Mechanism": "EXTERNAL"})
        private.key("ctrl+k")
        private.wait_lines(f"*** You are now logged in as {ACCOUNT}", "*** Login succeeded")
        private.wait_title(f"Private ({NICK})")
        watcher = self.start_peer(server, "watcher")
        watcher.send(f"WHOIS {NICK}")
        watcher.expect(command="330", where=lambda line: line.params[2] == ACCOUNT)
        watcher.quit()
