#!/usr/bin/env python3
"""Drives the sign-in page in headless Chromium over the DevTools protocol
(on a pipe, no extra packages): signs up with an e-mail code, first typing a
wrong code, then the right one, and records what reaches a loopback listener
standing in for the desktop app's /callback.

Usage: browser_signin.py <chromium> <page_url> <out.json>
The listener's port is appended to <page_url> as "&port=<n>". Writes a JSON
report to <out.json>; exits non-zero on failure."""

import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer

DEADLINE = time.time() + 240


class Callback(BaseHTTPRequestHandler):
    received = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        Callback.received.append({"path": url.path, "query": urllib.parse.parse_qs(url.query)})
        data = b"You may close this window."
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class DevTools:
    def __init__(self, chromium, profile):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()
        # Chromium reads commands on fd 3 and writes answers on fd 4; the ends
        # are first moved out of the way so that placing them cannot clash.
        high_r = fcntl.fcntl(to_chrome_r, fcntl.F_DUPFD, 10)
        high_w = fcntl.fcntl(from_chrome_w, fcntl.F_DUPFD, 10)
        os.close(to_chrome_r)
        os.close(from_chrome_w)

        def wire():
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        self.proc = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
             "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"],
            preexec_fn=wire, pass_fds=(3, 4),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(high_r)
        os.close(high_w)
        self.next_id = 0
        self.buffer = b""
        self.events = []

    def _read_message(self):
        while b"\0" not in self.buffer:
            if time.time() > DEADLINE:
                raise TimeoutError("no answer from Chromium")
            chunk = os.read(self.from_chrome, 65536)
            if not chunk:
                raise RuntimeError("Chromium closed the pipe")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_chrome, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read_message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def close(self):
        self.proc.kill()
        self.proc.wait(timeout=10)


class Page:
    def __init__(self, tools, session):
        self.tools = tools
        self.session = session

    def call(self, method, params=None):
        return self.tools.send(method, params, self.session)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"script failed: {expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what):
        while time.time() < DEADLINE:
            try:
                if self.evaluate(expression):
                    return
            except RuntimeError:
                pass
            time.sleep(0.05)
        raise TimeoutError("waited for " + what)

    def type_text(self, text):
        # Character by character, as a person types, so each box's input
        # handler runs and moves the focus on.
        for ch in text:
            self.call("Input.insertText", {"text": ch})

    def response_body(self, url_part):
        while time.time() < DEADLINE:
            for event in self.tools.events:
                if event.get("method") == "Network.responseReceived" and \
                        url_part in event["params"]["response"]["url"]:
                    request_id = event["params"]["requestId"]
                    for done in self.tools.events:
                        if done.get("method") == "Network.loadingFinished" and \
                                done["params"]["requestId"] == request_id:
                            return self.call("Network.getResponseBody", {"requestId": request_id})["body"]
            self.evaluate("1")  # pumps the event stream
            time.sleep(0.05)
        raise TimeoutError("no response for " + url_part)


def main():
    chromium, page_url, out_path = sys.argv[1:4]
    listener = HTTPServer(("127.0.0.1", 0), Callback)
    threading.Thread(target=listener.serve_forever, daemon=True).start()
    page_url += "&port=" + str(listener.server_address[1])

    profile = tempfile.mkdtemp(prefix="veltmark-chromium-")
    tools = DevTools(chromium, profile)
    report = {}
    try:
        target = tools.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = tools.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(tools, session)
        page.call("Network.enable")
        page.call("Runtime.enable")
        page.call("Page.enable")
        page.call("Page.navigate", {"url": page_url})
        page.wait_for("document.readyState === 'complete' && !!document.getElementById('email-form')", "the page")
        report["title"] = page.evaluate("document.getElementById('title').textContent")

        # An empty business name is caught by the page itself.
        page.evaluate("document.getElementById('full-name').value = 'Browser Owner';"
                      "document.getElementById('email').value = ' browser.owner@example.com ';"
                      "document.getElementById('send-btn').click(); true")
        report["missing_business_alert"] = page.evaluate("document.getElementById('alert').textContent")

        page.evaluate("document.getElementById('business-name').value = 'Browser Books';"
                      "document.getElementById('send-btn').click(); true")
        code = json.loads(page.response_body("/api/auth/otp/request"))["debug_otp"]
        page.wait_for("!document.getElementById('code-view').hidden && "
                      "document.activeElement === document.querySelectorAll('.code-box')[0]", "the code view")
        report["title_after_send"] = page.evaluate("document.getElementById('title').textContent")
        report["sent_to"] = page.evaluate("document.getElementById('sent-email').textContent")

        wrong = "000000" if code != "000000" else "111111"
        page.type_text(wrong)
        page.wait_for("!document.getElementById('alert').hidden && "
                      "document.activeElement === document.querySelectorAll('.code-box')[0] && "
                      "!document.getElementById('verify-btn').disabled", "the wrong-code alert")
        report["wrong_code_alert"] = page.evaluate("document.getElementById('alert').textContent")
        report["boxes_after_wrong"] = page.evaluate(
            "Array.prototype.map.call(document.querySelectorAll('.code-box'), b => b.value).join('')")

        page.type_text(code)
        while time.time() < DEADLINE and not Callback.received:
            time.sleep(0.05)
        if not Callback.received:
            raise TimeoutError("the browser never reached /callback")
        report["callback"] = Callback.received[0]
    finally:
        tools.close()
        listener.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    with open(out_path, "w") as f:
        json.dump(report, f)


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # reported to the test through the exit code and log
        print("browser_signin failed:", repr(error), file=sys.stderr)
        sys.exit(1)
