#!/usr/bin/env python3
"""A throw-away SMTP relay for the auth tests: STARTTLS with a self-signed
certificate made on the spot, PLAIN/LOGIN authentication required over TLS,
and every accepted message appended as one JSON line to <dir>/messages.jsonl.

Usage: smtp_server.py <dir> <user> <password>
Writes <dir>/ready.json ({"port", "cert"}) once it accepts connections and
runs until it is terminated."""

import base64
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certificate(directory):
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
         "-keyout", key, "-out", cert, "-subj", "/CN=localhost",
         "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Recorder:
    def __init__(self, path):
        self.path = path

    async def handle_DATA(self, server, session, envelope):
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None,
            "login": getattr(session, "veltmark_login", None),
            "mechanism": getattr(session, "veltmark_mechanism", None),
            "data": base64.b64encode(envelope.original_content).decode(),
        }
        with open(self.path, "a") as f:
            f.write(json.dumps(record) + "\n")
        return "250 Message accepted"


def main():
    directory, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
    cert, key = make_certificate(directory)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == user.encode() and auth_data.password == password.encode()
        if ok:
            session.veltmark_login = auth_data.login.decode()
            session.veltmark_mechanism = mechanism
        return AuthResult(success=ok, handled=False)

    port = free_port()
    controller = Controller(
        Recorder(os.path.join(directory, "messages.jsonl")),
        hostname="127.0.0.1", port=port, server_hostname="localhost",
        tls_context=context, require_starttls=True,
        authenticator=authenticator, auth_required=True, auth_require_tls=True)
    controller.start()
    with open(os.path.join(directory, "ready.json.tmp"), "w") as f:
        json.dump({"port": port, "cert": cert}, f)
    os.rename(os.path.join(directory, "ready.json.tmp"), os.path.join(directory, "ready.json"))

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    # The test kills us when it is done; never outlive it by much.
    deadline = time.time() + 600
    while not stop and time.time() < deadline and os.getppid() != 1:
        time.sleep(0.1)
    controller.stop()


if __name__ == "__main__":
    main()
