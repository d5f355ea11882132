#!/usr/bin/env python3
"""A loopback stand-in for Google's OAuth token and user-information
endpoints, for the auth tests.

Usage: google_standin.py <dir> <client_id> <client_secret> <redirect_uri>
Writes <dir>/ready.json ({"port"}) once it listens. POST /token accepts the
codes below only with the client's id and secret and exactly <redirect_uri>;
GET /userinfo answers for the access tokens it handed out."""

import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ACCOUNTS = {
    "code-alice": {"sub": "1", "email": "Alice@Example.com", "email_verified": True, "name": "  Alice Smith  "},
    "code-unverified": {"sub": "2", "email": "mallory@example.com", "email_verified": False, "name": "Mallory"},
    "code-noname": {"sub": "3", "email": "noname@example.com", "email_verified": True, "name": ""},
}


def make_handler(client_id, client_secret, redirect_uri):
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, status, body):
            data = json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_POST(self):
            if self.path != "/token":
                return self.answer(404, {"error": "not_found"})
            length = int(self.headers.get("Content-Length", "0"))
            form = urllib.parse.parse_qs(self.rfile.read(length).decode(), keep_blank_values=True)
            field = lambda k: form.get(k, [""])[0]
            if self.headers.get("Content-Type") != "application/x-www-form-urlencoded":
                return self.answer(400, {"error": "invalid_request"})
            if field("client_id") != client_id or field("client_secret") != client_secret:
                return self.answer(401, {"error": "invalid_client"})
            if field("grant_type") != "authorization_code":
                return self.answer(400, {"error": "unsupported_grant_type"})
            if field("redirect_uri") != redirect_uri:
                return self.answer(400, {"error": "redirect_uri_mismatch"})
            if field("code") not in ACCOUNTS:
                return self.answer(400, {"error": "invalid_grant"})
            self.answer(200, {"access_token": "at-" + field("code"), "token_type": "Bearer",
                              "expires_in": 3599, "id_token": "unused"})

        def do_GET(self):
            if self.path != "/userinfo":
                return self.answer(404, {"error": "not_found"})
            auth = self.headers.get("Authorization", "")
            code = auth[len("Bearer at-"):] if auth.startswith("Bearer at-") else ""
            if code not in ACCOUNTS:
                return self.answer(401, {"error": "invalid_token"})
            self.answer(200, ACCOUNTS[code])

    return Handler


def main():
    directory, client_id, client_secret, redirect_uri = sys.argv[1:5]
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(client_id, client_secret, redirect_uri))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(os.path.join(directory, "ready.json.tmp"), "w") as f:
        json.dump({"port": server.server_address[1]}, f)
    os.rename(os.path.join(directory, "ready.json.tmp"), os.path.join(directory, "ready.json"))
    deadline = time.time() + 600
    while time.time() < deadline and os.getppid() != 1:
        time.sleep(0.1)
    server.shutdown()


if __name__ == "__main__":
    main()
