// The browser sign-in page: e-mail code (log in or sign up) or Google, then
// the session token handed to the desktop app's loopback listener.

#include "lib/core/auth/api/handlers.hpp"
#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/support/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace veltmark::auth {

namespace {

constexpr std::string_view kPageTemplate = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>{{TITLE}} - Veltmark</title>
<link rel="preconnect" href="https://fonts.googleapis.com">
<link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600;700;800&display=swap">
<style>
*{box-sizing:border-box}
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#0b0f17;color:#e5e7eb;font-family:Inter,Arial,sans-serif;padding:24px}
.card{width:100%;max-width:420px;background:#111827;border:1px solid #1f2937;border-radius:16px;padding:32px;box-shadow:0 20px 50px rgba(0,0,0,.45)}
.brand{display:flex;align-items:center;gap:10px;margin-bottom:24px;font-weight:700;font-size:18px}
.logo{width:36px;height:36px;border-radius:10px;background:linear-gradient(135deg,#2563eb,#7c3aed);color:#fff;display:flex;align-items:center;justify-content:center;font-weight:800}
h1{margin:0 0 6px;font-size:22px}
.subtitle{margin:0 0 20px;color:#9ca3af;font-size:14px}
.alert{margin:0 0 16px;padding:10px 12px;border-radius:8px;background:rgba(220,38,38,.12);border:1px solid rgba(220,38,38,.4);color:#f87171;font-size:14px}
label{display:block;font-size:13px;color:#d1d5db;margin-bottom:14px}
input[type=text],input[type=email]{display:block;width:100%;margin-top:6px;padding:11px 12px;border-radius:8px;border:1px solid #374151;background:#0b1220;color:#f9fafb;font-size:15px}
input:focus{outline:none;border-color:#3b82f6}
button{width:100%;padding:12px;border:0;border-radius:8px;background:#2563eb;color:#fff;font-size:15px;font-weight:600;cursor:pointer;display:flex;align-items:center;justify-content:center;gap:8px}
button:disabled{opacity:.6;cursor:default}
.spinner{width:16px;height:16px;border:2px solid rgba(255,255,255,.35);border-top-color:#fff;border-radius:50%;animation:spin .8s linear infinite}
@keyframes spin{to{transform:rotate(360deg)}}
.divider{display:flex;align-items:center;gap:10px;margin:20px 0;color:#6b7280;font-size:12px}
.divider:before,.divider:after{content:"";flex:1;height:1px;background:#1f2937}
.google{display:flex;align-items:center;justify-content:center;gap:10px;padding:11px;border-radius:8px;border:1px solid #374151;color:#e5e7eb;text-decoration:none;font-weight:500}
.switch,.back{display:block;margin-top:18px;text-align:center;color:#60a5fa;font-size:14px;text-decoration:none}
.sent{color:#d1d5db;font-size:14px;margin:0 0 18px}
.code-boxes{display:flex;gap:8px;justify-content:space-between;margin-bottom:18px}
.code-box{width:48px;height:56px;text-align:center;font-size:24px;font-weight:700;border-radius:8px;border:1px solid #374151;background:#0b1220;color:#f9fafb}
.done{text-align:center}
.tick{width:72px;height:72px;margin:8px auto 16px;border-radius:50%;background:#16a34a;color:#fff;font-size:38px;line-height:72px}
[hidden]{display:none!important}
</style>
</head>
<body>
<div class="card">
  <div class="brand"><div class="logo">V</div><span>Veltmark</span></div>
  <h1 id="title">{{TITLE}}</h1>
  <p id="subtitle" class="subtitle">{{SUBTITLE}}</p>
  <div id="alert" class="alert" role="alert" hidden></div>

  <div id="email-view">
    <form id="email-form" novalidate>
      <div id="signup-fields" style="display:{{SIGNUP_DISPLAY}}">
        <label>Full name<input id="full-name" type="text" placeholder="Jane Doe" autocomplete="name"></label>
        <label>Business name<input id="business-name" type="text" placeholder="Jane's Hardware" autocomplete="organization"></label>
      </div>
      <label>Work email<input id="email" type="email" required placeholder="you@company.com" autocomplete="email" value="{{EMAIL}}"></label>
      <button id="send-btn" type="submit"><span class="spinner" hidden></span><span class="label">{{SEND_TEXT}}</span></button>
    </form>
    <div class="divider"><span>OR</span></div>
    <a id="google-btn" class="google" href="{{GOOGLE_LINK}}">
      <svg width="18" height="18" viewBox="0 0 48 48" aria-hidden="true"><path fill="#FFC107" d="M43.6 20.5H42V20H24v8h11.3C33.7 32.7 29.2 36 24 36c-6.6 0-12-5.4-12-12s5.4-12 12-12c3.1 0 5.8 1.2 7.9 3.1l5.7-5.7C34 6.1 29.3 4 24 4 12.9 4 4 12.9 4 24s8.9 20 20 20 20-8.9 20-20c0-1.3-.1-2.4-.4-3.5z"/><path fill="#FF3D00" d="M6.3 14.7l6.6 4.8C14.7 15.1 19 12 24 12c3.1 0 5.8 1.2 7.9 3.1l5.7-5.7C34 6.1 29.3 4 24 4 16.3 4 9.7 8.3 6.3 14.7z"/><path fill="#4CAF50" d="M24 44c5.2 0 9.9-2 13.4-5.2l-6.2-5.2C29.2 35.1 26.7 36 24 36c-5.2 0-9.6-3.3-11.3-7.9l-6.5 5C9.5 39.6 16.2 44 24 44z"/><path fill="#1976D2" d="M43.6 20.5H42V20H24v8h11.3c-.8 2.2-2.2 4.2-4.1 5.6l6.2 5.2C37 39.2 44 34 44 24c0-1.3-.1-2.4-.4-3.5z"/></svg>
      Continue with Google
    </a>
    <a id="mode-switch" class="switch" href="#">{{SWITCH_TEXT}}</a>
  </div>

  <div id="code-view" hidden>
    <p class="sent">We sent a 6-digit code to <strong id="sent-email"></strong></p>
    <div class="code-boxes">
      <input class="code-box" type="text" inputmode="numeric" autocomplete="one-time-code" aria-label="Digit 1">
      <input class="code-box" type="text" inputmode="numeric" autocomplete="off" aria-label="Digit 2">
      <input class="code-box" type="text" inputmode="numeric" autocomplete="off" aria-label="Digit 3">
      <input class="code-box" type="text" inputmode="numeric" autocomplete="off" aria-label="Digit 4">
      <input class="code-box" type="text" inputmode="numeric" autocomplete="off" aria-label="Digit 5">
      <input class="code-box" type="text" inputmode="numeric" autocomplete="off" aria-label="Digit 6">
    </div>
    <button id="verify-btn" type="button"><span class="spinner" hidden></span><span class="label">Verify code</span></button>
    <a id="back-link" class="back" href="#">&larr; Use a different email</a>
  </div>

  <div id="success-view" class="done" hidden>
    <div class="tick">&#10003;</div>
    <h1>&#10003; Authentication Complete</h1>
    <p class="subtitle">Returning to Veltmark...</p>
  </div>
</div>
<script>
(function () {
  var loopbackPort = {{PORT_JSON}};
  var appState = {{STATE_JSON}};
  var mode = {{MODE_JSON}};

  var texts = {
    login: {title: "Log in", subtitle: "Enter your email to receive a code.", fields: "none",
            button: "Send code", toggle: "Don't have an account? Sign up"},
    signup: {title: "Create account", subtitle: "Set up your business owner account.", fields: "block",
             button: "Send code", toggle: "Already have an account? Log in"}
  };

  function $(id) { return document.getElementById(id); }
  var alertBox = $("alert");
  var boxes = Array.prototype.slice.call(document.querySelectorAll(".code-box"));

  function showAlert(message) { alertBox.textContent = message; alertBox.hidden = false; }
  function hideAlert() { alertBox.textContent = ""; alertBox.hidden = true; }
  function setBusy(button, busy) {
    button.disabled = busy;
    button.querySelector(".spinner").hidden = !busy;
  }
  function setHeading(title, subtitle) {
    $("title").textContent = title;
    $("subtitle").textContent = subtitle;
    document.title = title + " - Veltmark";
  }
  function applyMode() {
    var t = texts[mode];
    setHeading(t.title, t.subtitle);
    $("signup-fields").style.display = t.fields;
    $("send-btn").querySelector(".label").textContent = t.button;
    $("mode-switch").textContent = t.toggle;
  }
  function errorMessage(data, fallback) {
    return data && data.error && data.error.message ? data.error.message : fallback;
  }
  function postJson(path, payload) {
    return fetch(path, {method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(payload)})
      .then(function (res) {
        return res.json().catch(function () { return {}; }).then(function (data) { return {ok: res.ok, data: data}; });
      });
  }

  $("mode-switch").addEventListener("click", function (event) {
    event.preventDefault();
    mode = mode === "signup" ? "login" : "signup";
    applyMode();
    hideAlert();
  });

  $("email-form").addEventListener("submit", function (event) {
    event.preventDefault();
    hideAlert();
    var email = $("email").value.trim();
    var fullName = $("full-name").value.trim();
    var businessName = $("business-name").value.trim();
    if (!email) { showAlert("Please enter your work email."); return; }
    if (mode === "signup" && !fullName) { showAlert("Please enter your full name."); return; }
    if (mode === "signup" && !businessName) { showAlert("Please enter your business name."); return; }
    var button = $("send-btn");
    setBusy(button, true);
    postJson("/api/auth/otp/request", {mode: mode, email: email, full_name: fullName, business_name: businessName})
      .then(function (result) {
        if (!result.ok) { showAlert(errorMessage(result.data, "Failed to send verification code.")); return; }
        $("sent-email").textContent = email;
        $("email-view").hidden = true;
        $("code-view").hidden = false;
        setHeading("Enter verification code", "We sent a 6-digit code to your email.");
        prepareBoxes();
      })
      .catch(function () { showAlert("Failed to send verification code."); })
      .then(function () { setBusy(button, false); });
  });

  function prepareBoxes() {
    boxes.forEach(function (box) { box.value = ""; });
    boxes[0].focus();
  }

  boxes.forEach(function (box, index) {
    box.addEventListener("keydown", function (event) {
      if (event.key === "Backspace" && box.value === "" && index > 0) {
        boxes[index - 1].focus();
      }
    });
    box.addEventListener("input", function () {
      if (box.value.length > 1) { box.value = box.value.slice(-1); }
      if (box.value === "") { return; }
      if (index < boxes.length - 1) { boxes[index + 1].focus(); } else { verify(); }
    });
    box.addEventListener("paste", function (event) {
      event.preventDefault();
      var pasted = ((event.clipboardData || window.clipboardData).getData("text") || "").trim();
      if (!/^[0-9]{6}$/.test(pasted)) { return; }
      boxes.forEach(function (b, i) { b.value = pasted.charAt(i); });
      boxes[boxes.length - 1].focus();
      verify();
    });
  });

  function verify() {
    hideAlert();
    var code = boxes.map(function (box) { return box.value; }).join("");
    if (code.length !== 6) { showAlert("Please enter the 6-digit code."); return; }
    var button = $("verify-btn");
    setBusy(button, true);
    postJson("/api/auth/otp/verify", {email: $("email").value.trim(), code: code})
      .then(function (result) {
        if (!result.ok) {
          showAlert(errorMessage(result.data, "Invalid verification code."));
          prepareBoxes();
          return;
        }
        finish(result.data.access_token);
      })
      .catch(function () { showAlert("Invalid verification code."); prepareBoxes(); })
      .then(function () { setBusy(button, false); });
  }
  $("verify-btn").addEventListener("click", verify);

  function finish(token) {
    $("email-view").hidden = true;
    $("code-view").hidden = true;
    $("success-view").hidden = false;
    if (loopbackPort) {
      window.location.href = "http://127.0.0.1:" + loopbackPort + "/callback?token=" +
        encodeURIComponent(token) + "&state=" + encodeURIComponent(appState);
    }
  }

  $("back-link").addEventListener("click", function (event) {
    event.preventDefault();
    $("code-view").hidden = true;
    $("email-view").hidden = false;
    applyMode();
    hideAlert();
  });
})();
</script>
</body>
</html>
)html";

// A text as a JavaScript string literal that cannot end the script element:
// JSON with <, > and & escaped.
std::string scriptValue(std::string_view s) {
    // The result carries its own double quotes, so the template writes the marker bare: port 53682
    // becomes "53682", and an empty port becomes "", which the script tests as false. The length
    // is passed with the pointer because a string view need not end in a null character.
    return json::stringify(json::Value(boost::json::string(s.data(), s.size())));
}

// Fills the "{{NAME}}" markers in one pass, so a value that itself holds a
// marker is never filled again.
std::string fillTemplate(std::string_view tpl, const std::map<std::string_view, std::string>& values) {
    std::string out;
    // The extra 512 bytes leave room for values longer than their markers. This is only a first
    // guess; the string still grows when long values need more.
    out.reserve(tpl.size() + 512);
    // pos marks the first template character not yet copied. With "a{{X}}b" and X set to "1", open
    // is 1 and close is 4, so "a" and "1" are written, pos becomes 6, and the tail adds "b" to
    // give "a1b".
    std::size_t pos = 0;
    while (pos < tpl.size()) {
        // A single brace is no match, which lets the CSS and script keep their normal braces,
        // unlike in a fmt format string. Two opening braces side by side there would be taken for
        // the start of a marker.
        auto open = tpl.find("{{", pos);
        if (open == std::string_view::npos) {
            break;
        }
        // Searching from open + 2 finds the end of this marker. A "}}" before the opening pair,
        // such as the one closing the keyframes rule in the CSS, is passed over and copied as
        // plain text.
        auto close = tpl.find("}}", open + 2);
        // An opening pair with no end is not an error: the loop stops and the last append copies
        // everything from pos on, braces included.
        if (close == std::string_view::npos) {
            break;
        }
        // The name between the pairs is compared exactly, so inner spaces or another letter case
        // would not match. For {{EMAIL}}, close - open is 7, which leaves a name of 5 characters.
        auto it = values.find(tpl.substr(open + 2, close - open - 2));
        // An unknown name is not dropped: the text before it and the whole marker are copied
        // together.
        if (it == values.end()) {
            out.append(tpl.substr(pos, close + 2 - pos));
        } else {
            out.append(tpl.substr(pos, open - pos));
            // Values go in exactly as given. Escaping has to be done before, since only the caller
            // knows whether a marker sits in markup or in the script.
            out.append(it->second);
        }
        // The closing pair was found whole, so close + 2 is at most tpl.size(). Each round moves
        // pos forward by at least four characters, so the loop ends.
        pos = close + 2;
    }
    // Copies what follows the last marker, or the whole template when it has none. If a marker
    // ends the text, pos equals the size and substr gives an empty view; a start beyond the size
    // would throw.
    out.append(tpl.substr(std::min(pos, tpl.size())));
    return out;
}

} // namespace

// Expects values not yet escaped for HTML and escapes each for its place: htmlEscape for text and
// attributes, scriptValue for the script. A caller that ran htmlEscape first would have it applied
// twice.
std::string renderWebAuthHTML(std::string_view port, std::string_view state, std::string_view mode,
                              std::string_view email, std::string_view googleLink) {
    using security::htmlEscape;
    // The match is case sensitive, so "Signup" or an empty mode gives the login page. Reducing it
    // to a flag means the script receives "signup" or "login", the two keys of its texts table;
    // with another word applyMode would find no entry.
    const bool signup = mode == "signup";
    // The script does not run applyMode on loading, so these words are what the visitor sees
    // first. They repeat the script's texts table and must be changed together with it. They are
    // escaped here because they land in markup, while the script assigns its copies as plain text
    // through textContent.
    return fillTemplate(
        kPageTemplate,
        {
            {"TITLE", htmlEscape(signup ? "Create account" : "Log in")},
            {"SUBTITLE", htmlEscape(signup ? "Set up your business owner account." : "Enter your email to receive a code.")},
            {"SIGNUP_DISPLAY", signup ? "block" : "none"},
            {"EMAIL", htmlEscape(email)},
            {"SEND_TEXT", "Send code"},
            {"GOOGLE_LINK", htmlEscape(googleLink)},
            {"SWITCH_TEXT", htmlEscape(signup ? "Already have an account? Log in" : "Don't have an account? Sign up")},
            {"PORT_JSON", scriptValue(port)},
            {"STATE_JSON", scriptValue(state)},
            {"MODE_JSON", scriptValue(signup ? "signup" : "login")},
        });
}

void Handler::webAuthPage(http::Context& ctx) {
    // The port becomes part of the address the script sends the token to, so it passes through
    // validPort before the page or the Google link uses it.
    std::string port = security::validPort(text::trim(ctx.query("port")));
    std::string state = text::trimmed(ctx.query("state"));
    // Lower case makes mode=SignUp work like mode=signup. Another value, or none, means login
    // unless the path decides otherwise.
    std::string modeValue = text::toLower(text::trim(ctx.query("mode")));
    std::string email = text::trimmed(ctx.query("email"));
    // Either sign is enough, so a path containing "signup" opens the sign-up form even with
    // mode=login.
    bool signup = text::contains(text::toLower(ctx.request().path), "signup") || modeValue == "signup";
    // googleLogin reads these same two names, so signing in through Google can end at the same app
    // as the e-mail code. Only query escaping is done here; renderWebAuthHTML adds the HTML
    // escaping that the & in an attribute needs.
    std::string googleLink = fmt::format("/api/auth/google/login?port={}&state={}", security::queryEscape(port),
                                         security::queryEscape(state));
    // The e-mail only prefills the field. The script reads the field again when it asks for a code
    // and when it verifies one, so a corrected address is the one used.
    ctx.data(200, "text/html; charset=utf-8",
             renderWebAuthHTML(port, state, signup ? "signup" : "login", email, googleLink));
}

} // namespace veltmark::auth
