#!/usr/bin/env python3
"""Stands in for `xdg-open` in the sign-in tests: records the address it was
given and, for some scenarios, plays the browser in the background the way a
person would, so that `xdg-open` itself returns at once.

Environment:
  VELTMARK_TEST_BROWSER_LOG       file that gets one JSON line per event
  VELTMARK_TEST_BROWSER_SCENARIO  record (default), email, google, google-cancel,
                                  fail (the opener exits 4, as xdg-open does
                                  when the browser refuses to start)
  VELTMARK_TEST_BROWSER_EMAIL, _NAME, _BUSINESS  what the person types

Events: {"url": ...} at once; then, for the played scenarios, {"page": status}
for the sign-in page and {"callback": status, "body": html} for the app's
answer, or {"error": text}."""

import json
import os
import sys
import urllib.error
import urllib.parse
import urllib.request


def log(event):
    with open(os.environ["VELTMARK_TEST_BROWSER_LOG"], "a") as f:
        f.write(json.dumps(event) + "\n")


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def request(url, body=None, follow=True):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method="POST" if body is not None else "GET")
    if body is not None:
        req.add_header("Content-Type", "application/json")
    opener = urllib.request.build_opener() if follow else urllib.request.build_opener(NoRedirect)
    try:
        with opener.open(req, timeout=120) as answer:
            return answer.status, dict(answer.headers), answer.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, dict(error.headers), error.read().decode()


def visit_callback(url):
    status, _, body = request(url)
    log({"callback": status, "body": body})


def play_email(address):
    parts = urllib.parse.urlsplit(address)
    query = dict(urllib.parse.parse_qsl(parts.query))
    origin = f"{parts.scheme}://{parts.netloc}"
    status, _, page = request(address)
    log({"page": status, "signup_form": "Business name" in page})
    email = os.environ.get("VELTMARK_TEST_BROWSER_EMAIL", "")
    status, _, answer = request(origin + "/api/auth/otp/request", {
        "mode": query.get("mode", "login"),
        "email": email,
        "full_name": os.environ.get("VELTMARK_TEST_BROWSER_NAME", ""),
        "business_name": os.environ.get("VELTMARK_TEST_BROWSER_BUSINESS", ""),
    })
    code = json.loads(answer).get("debug_otp", "") if status == 200 else ""
    if not code:
        return log({"error": f"code request answered {status}: {answer}"})
    status, _, answer = request(origin + "/api/auth/otp/verify", {"email": email, "code": code})
    if status != 200:
        return log({"error": f"verify answered {status}: {answer}"})
    token = json.loads(answer)["access_token"]
    # What the page's script does once the code is accepted.
    visit_callback("http://127.0.0.1:" + query["port"] + "/callback?token=" + urllib.parse.quote(token, safe="")
                   + "&state=" + urllib.parse.quote(query["state"], safe=""))


def play_google(address, cancel):
    status, headers, _ = request(address, follow=False)
    location = headers.get("Location", "")
    log({"page": status})
    if status != 307 or not location:
        return log({"error": f"google login answered {status}"})
    consent = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(location).query))
    # Google sends the browser back to the redirect address with its code and
    # the state exactly as it was handed over.
    back = {"error": "access_denied"} if cancel else {"code": "code-alice"}
    back["state"] = consent["state"]
    visit_callback(consent["redirect_uri"] + "?" + urllib.parse.urlencode(back))


def main():
    address = sys.argv[1] if len(sys.argv) > 1 else ""
    log({"url": address, "argc": len(sys.argv) - 1})
    scenario = os.environ.get("VELTMARK_TEST_BROWSER_SCENARIO", "record")
    if scenario == "record":
        return
    if scenario == "fail":
        sys.exit(4)
    if os.fork() != 0:
        return  # the opener returns while the "browser" goes on
    try:
        if scenario == "email":
            play_email(address)
        elif scenario in ("google", "google-cancel"):
            play_google(address, scenario == "google-cancel")
    except Exception as error:  # noqa: BLE001 - every failure is reported to the test
        log({"error": repr(error)})
    os._exit(0)


if __name__ == "__main__":
    main()
