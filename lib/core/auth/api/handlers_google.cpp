// Google sign-in handlers: the login redirect, Google's return to the back
// end, and the code exchange for the desktop app's own listener.

#include "lib/core/auth/api/handlers.hpp"
#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/support/text.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace veltmark::auth {

namespace {

using security::htmlEscape;
using security::queryEscape;

constexpr std::string_view kHtml = "text/html; charset=utf-8";

// The title is escaped here but the body goes in as markup, so callers must escape outside text
// themselves. CSS braces are doubled because fmt reads a single one as a placeholder.
std::string page(std::string_view title, std::string_view body) {
    return fmt::format(R"html(<!DOCTYPE html>
<html lang="en">
<head><meta charset="UTF-8"><meta name="viewport" content="width=device-width, initial-scale=1.0"><title>{0}</title>
<style>
body{{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#0b0f17;color:#e5e7eb;font-family:Inter,Arial,sans-serif}}
.card{{max-width:420px;padding:32px;border-radius:16px;background:#111827;border:1px solid #1f2937;text-align:center}}
h1{{font-size:20px;margin:0 0 12px}} p{{color:#9ca3af;line-height:1.5}} a{{color:#60a5fa}}
.tick{{width:64px;height:64px;margin:0 auto 16px;border-radius:50%;background:#16a34a;color:#fff;font-size:34px;line-height:64px}}
</style></head>
<body><div class="card">{1}</div></body>
</html>)html",
                       htmlEscape(title), body);
}

// Keeps port and state in the link, so a retry from an error page still leads back to the same
// waiting app.
std::string loginLink(std::string_view port, std::string_view state) {
    return fmt::format("/api/auth/web?port={}&state={}", queryEscape(port), queryEscape(state));
}

// The back end's own callback: https unless a plain request reached a local
// host directly.
std::string ownCallbackAddress(const http::Context& ctx) {
    std::string host(ctx.header("Host"));
    std::string scheme = "https";
    // Host localhost:8080 gives http, unless X-Forwarded-Proto says https, as behind a proxy that
    // ends TLS.
    if (!text::iequals(text::trim(ctx.header("X-Forwarded-Proto")), "https") &&
        (text::startsWith(host, "localhost") || text::startsWith(host, "127.0.0.1"))) {
        scheme = "http";
    }
    return fmt::format("{}://{}/api/auth/google/callback", scheme, host);
}

} // namespace

std::string encodeGoogleState(const GoogleOAuthState& state) {
    json::Object o;
    o["port"] = state.port;
    o["state"] = state.state;
    if (!state.redirectUri.empty()) {
        o["redirect_uri"] = state.redirectUri;
    }
    return security::base64UrlEncode(json::stringify(o));
}

// Text that is not valid base64 or JSON gives an empty state, so googleCallback has to work out
// the redirect address itself.
GoogleOAuthState decodeGoogleState(std::string_view encoded) {
    GoogleOAuthState out;
    auto raw = security::base64UrlDecode(encoded);
    if (!raw) {
        return out;
    }
    try {
        auto reader = json::Reader::fromBody(*raw);
        out.port = reader.string("port");
        out.state = reader.string("state");
        out.redirectUri = reader.string("redirect_uri");
    } catch (const std::exception&) {
        // A fresh object, not out, so a failure on a later field does not leave a half-filled
        // state.
        return GoogleOAuthState{};
    }
    return out;
}

void Handler::googleLogin(http::Context& ctx) {
    std::string port = security::validPort(text::trim(ctx.query("port")));
    std::string state = text::trimmed(ctx.query("state"));

    std::string redirect;
    // The null test must come first, as a string view cannot be made from a null pointer. A
    // variable of spaces counts as unset.
    if (const char* env = std::getenv("GOOGLE_REDIRECT_URL"); env != nullptr && !text::trim(env).empty()) {
        redirect = text::trimmed(env);
    } else if (!m_service->config().auth.google.redirectUrl.empty()) {
        redirect = m_service->config().auth.google.redirectUrl;
    } else if (!port.empty()) {
        // With port 53682 Google returns to /callback on that loopback port, so the app gets the
        // code itself and trades it through googleExchange.
        redirect = fmt::format("http://127.0.0.1:{}/callback", port);
    } else {
        redirect = ownCallbackAddress(ctx);
    }

    try {
        // The redirect is used twice: as Google's return address, and inside the state so
        // googleCallback can repeat it, as OAuth requires when the code is exchanged.
        std::string url = m_service->googleAuthUrl(encodeGoogleState({port, state, redirect}), redirect);
        ctx.redirect(307, url);
    } catch (const std::exception& e) {
        ctx.data(500, kHtml,
                 page("Google Authentication Error",
                      fmt::format("<h1>Google Authentication Error</h1><p>{}</p><p><a href=\"{}\">Return to login</a></p>",
                                  htmlEscape(e.what()), htmlEscape(loginLink(port, state)))));
    }
}

void Handler::googleCallback(http::Context& ctx) {
    std::string code = text::trimmed(ctx.query("code"));
    std::string error = text::trimmed(ctx.query("error"));
    GoogleOAuthState state = decodeGoogleState(text::trim(ctx.query("state")));
    // The token only ever goes to a port of the loopback address.
    state.port = security::validPort(state.port);

    // Tested before the code, because a refused sign-in returns an error without a code and would
    // otherwise be reported as a missing code.
    if (!error.empty()) {
        ctx.data(400, kHtml,
                 page("Authentication Cancelled",
                      fmt::format("<h1>Authentication Cancelled</h1><p>Google authentication was not completed: {}</p>"
                                  "<p><a href=\"{}\">Try again</a></p>",
                                  htmlEscape(error), htmlEscape(loginLink(state.port, state.state)))));
        return;
    }
    if (code.empty()) {
        ctx.data(400, kHtml,
                 page("Missing Authorization Code",
                      "<h1>Missing Authorization Code</h1><p>No authorization code was returned by Google.</p>"));
        return;
    }

    std::string redirect = state.redirectUri;
    if (redirect.empty()) {
        redirect = !m_service->config().auth.google.redirectUrl.empty() ? m_service->config().auth.google.redirectUrl
                                                                         : ownCallbackAddress(ctx);
    }

    AuthResponse auth;
    try {
        auth = m_service->handleGoogleCallback(code, redirect);
    } catch (const std::exception& e) {
        logAuthError(ctx, "google_callback", 500, e.what());
        ctx.data(500, kHtml,
                 page("Google Authentication Failed",
                      fmt::format("<h1>Google Authentication Failed</h1><p>{}</p><p><a href=\"{}\">Return to login</a></p>",
                                  htmlEscape(e.what()), htmlEscape(loginLink(state.port, state.state)))));
        return;
    }

    // The app gets its own state back beside the token, so it can match the reply to its request.
    // Without a port, the page below shows the e-mail address but not the token.
    if (!state.port.empty()) {
        ctx.redirect(307, fmt::format("http://127.0.0.1:{}/callback?token={}&state={}", security::pathEscape(state.port),
                                      queryEscape(auth.accessToken), queryEscape(state.state)));
        return;
    }
    ctx.data(200, kHtml,
             page("Authentication Successful - Veltmark",
                  fmt::format("<div class=\"tick\">&#10003;</div><h1>Authenticated as {}</h1>"
                              "<p>You can return to the Veltmark application.</p>",
                              htmlEscape(auth.user.email))));
}

void Handler::googleExchange(http::Context& ctx) {
    std::string code;
    std::string redirect;
    // An unreadable body is not reported on its own: a string left empty leads to the same 400 as
    // a missing field.
    try {
        auto body = json::Reader::fromBody(ctx.request().body, ctx.bodyLimits().json);
        code = body.string("code");
        redirect = body.string("redirect_uri");
    } catch (const std::exception&) {
    }
    if (code.empty() || redirect.empty()) {
        return errorResponse(ctx, 400, "invalid_request", "Authorization code and redirect_uri are required.");
    }
    try {
        // The client supplies the redirect address, since it must equal the one used when the code
        // was issued.
        ctx.json(200, toJson(m_service->handleGoogleCallback(code, redirect)));
    } catch (const std::exception& e) {
        logAuthError(ctx, "google_exchange", 401, e.what());
        errorResponse(ctx, 401, "auth_failed", std::string("Failed to complete Google authentication: ") + e.what());
    }
}

} // namespace veltmark::auth
