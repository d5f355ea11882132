// Guarantees Google sign-in over HTTP against a loopback stand-in for
// Google's token and user-information endpoints: the consent redirect and
// its state record, the code exchange for the desktop app, Google's return to
// the back end, and the refusals (Google's error status, an unverified
// address, a cancelled consent).

#include "lib/core/auth/api/handlers.hpp"
#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/auth/api/testdata/harness.hpp"
#include "lib/core/support/text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace veltmark::auth {
namespace {

using authtest::AuthServer;
using authtest::errorOf;
using authtest::GoogleStandIn;

// The redirect address registered with the stand-in.
const std::string kAppRedirect = "http://127.0.0.1:45999/callback";

std::string body(const json::Object& o) {
    return json::stringify(o);
}

// The query of a URL as a map (values decoded).
std::map<std::string, std::string> queryOf(const std::string& url) {
    http::Request request;
    // A URL without '?' is taken whole as the query: find returns npos, and npos + 1 wraps round
    // to 0.
    request.rawQuery = url.substr(url.find('?') + 1);
    std::map<std::string, std::string> out;
    for (const auto& pair : text::split(request.rawQuery, '&')) {
        // The key is cut from the raw text and only the value is decoded, by Request::query. A
        // pair without '=' becomes a key as it stands, and a repeated key ends up as one entry.
        auto key = pair.substr(0, pair.find('='));
        out[key] = request.query(key);
    }
    return out;
}

class GoogleApi : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test meets the two
    // pointers while they are still null.
    void SetUp() override {
        if (veltmark::testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        // A value inherited from the shell would override the redirect address that the tests
        // expect, as the end of the login test shows.
        unsetenv("GOOGLE_REDIRECT_URL");
        m_google = std::make_unique<GoogleStandIn>(kAppRedirect);
        auto cfg = authtest::testConfig();
        m_google->configure(cfg);
        m_server = std::make_unique<AuthServer>(cfg);
    }

    // Reads the first column of the first row as an int, so callers cast count(*), a bigint in
    // PostgreSQL, with ::int.
    int count(const std::string& sql) { return m_server->pool().exec(sql)[0].get<int>(0); }

    std::unique_ptr<GoogleStandIn> m_google;
    std::unique_ptr<AuthServer> m_server;
};

TEST_F(GoogleApi, LoginSendsTheBrowserToGoogleWithTheStateRecord) {
    // The %20 checks that the state is decoded before it is packed into the record: it must come
    // back below as "app-state 1".
    auto r = m_server->get("/auth/google/login?port=45999&state=app-state%201");
    ASSERT_EQ(r.status, 307) << r.body;
    std::string location = r.header("location");
    ASSERT_EQ(location.rfind(m_google->baseUrl() + "/auth?access_type=offline&client_id=", 0), 0u) << location;
    // Looked for in the raw text because decoding would hide how the spaces are written. The & on
    // both sides pins the whole value, so no further scope can follow.
    EXPECT_NE(location.find("&scope=openid+email+profile&"), std::string::npos);
    auto query = queryOf(location);
    EXPECT_EQ(query["redirect_uri"], kAppRedirect);
    EXPECT_EQ(query["response_type"], "code");
    EXPECT_EQ(query["prompt"], "select_account");
    EXPECT_EQ(query["client_id"], GoogleStandIn::kClientId);
    // queryOf has already decoded the value, so an escaped %3D would be found too. The record
    // carries no padding, which lets it be put into a query without escaping.
    EXPECT_EQ(query["state"].find('='), std::string::npos);
    GoogleOAuthState state = decodeGoogleState(query["state"]);
    EXPECT_EQ(state.port, "45999");
    EXPECT_EQ(state.state, "app-state 1");
    EXPECT_EQ(state.redirectUri, kAppRedirect);

    // Without a port the back end's own callback is presented.
    struct Case {
        std::map<std::string, std::string> headers;
        std::string redirect;
    };
    // X-Forwarded-Proto sets the scheme whatever its letter case. Without it, localhost gets http
    // and the public host name gets https.
    const Case cases[] = {
        {{{"Host", "localhost:8090"}}, "http://localhost:8090/api/auth/google/callback"},
        {{{"Host", "localhost:8090"}, {"X-Forwarded-Proto", "HTTPS"}}, "https://localhost:8090/api/auth/google/callback"},
        {{{"Host", "api.veltmark.example"}}, "https://api.veltmark.example/api/auth/google/callback"},
    };
    for (const auto& c : cases) {
        // "abc" is no port number, so it counts as no port at all and the Host header decides the
        // address.
        auto page = m_server->get("/api/auth/google/login?port=abc&state=s", c.headers);
        ASSERT_EQ(page.status, 307);
        EXPECT_EQ(queryOf(page.header("location"))["redirect_uri"], c.redirect);
    }

    // The variable is read while a request is answered, since the server is already running here.
    // It is trimmed and wins even over a usable port. Clearing it before the check keeps it from
    // the tests that follow.
    setenv("GOOGLE_REDIRECT_URL", " https://configured.example/cb ", 1);
    auto fromEnv = m_server->get("/auth/google/login?port=45999&state=s");
    unsetenv("GOOGLE_REDIRECT_URL");
    EXPECT_EQ(queryOf(fromEnv.header("location"))["redirect_uri"], "https://configured.example/cb");
}

TEST_F(GoogleApi, LoginWithoutClientIdShowsAnErrorPage) {
    auto cfg = authtest::testConfig();
    AuthServer bare(cfg);
    auto r = bare.get("/auth/google/login?port=45999&state=a%26b");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(r.body.find("Google Authentication Error"), std::string::npos);
    EXPECT_NE(r.body.find("google oauth client_id is not configured"), std::string::npos);
    // The state arrives as a%26b, is decoded to a&b and is encoded again for the link, while the &
    // between the two parameters is escaped for HTML.
    EXPECT_NE(r.body.find("href=\"/api/auth/web?port=45999&amp;state=a%26b\""), std::string::npos);

    auto exchange = bare.post("/api/auth/google/exchange", body({{"code", "code-alice"}, {"redirect_uri", kAppRedirect}}));
    EXPECT_EQ(errorOf(exchange),
              "auth_failed|Failed to complete Google authentication: google oauth credentials are not configured");
}

TEST_F(GoogleApi, ExchangeSignsInAndReusesTheAccount) {
    auto first = m_server->post("/api/auth/google/exchange", body({{"code", "code-alice"}, {"redirect_uri", kAppRedirect}}));
    ASSERT_EQ(first.status, 200) << first.body;
    json::Reader auth = json::Reader::fromBody(first.body);
    EXPECT_EQ(auth.string("token_type"), "Bearer");
    EXPECT_EQ(auth.object("user").string("email"), "alice@example.com");
    EXPECT_EQ(auth.object("user").string("full_name"), "Alice Smith");
    ASSERT_EQ(auth.objects("businesses").size(), 1u);
    // A first sign-in also creates a business, named after the user's full name.
    EXPECT_EQ(auth.objects("businesses")[0].string("name"), "Alice Smith's Store");
    EXPECT_EQ(m_server->get("/api/auth/me", {{"Authorization", "Bearer " + auth.string("access_token")}}).status, 200);

    // The root route answers too; a second sign-in makes no second business.
    auto again = m_server->post("/auth/google/callback", body({{"code", "code-alice"}, {"redirect_uri", kAppRedirect}}));
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(json::Reader::fromBody(again.body).object("user").string("id"), auth.object("user").string("id"));
    EXPECT_EQ(json::Reader::fromBody(again.body).objects("businesses").size(), 1u);

    // The name settled on for the user also names the business: "noname" leads to "noname's
    // Store".
    auto noName = m_server->post("/api/auth/google/exchange", body({{"code", "code-noname"}, {"redirect_uri", kAppRedirect}}));
    ASSERT_EQ(noName.status, 200) << noName.body;
    EXPECT_EQ(json::Reader::fromBody(noName.body).object("user").string("full_name"), "noname");
    EXPECT_EQ(json::Reader::fromBody(noName.body).objects("businesses")[0].string("name"), "noname's Store");
}

TEST_F(GoogleApi, ExchangeRefusals) {
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"no body", "", "invalid_request|Authorization code and redirect_uri are required."},
        {"empty code", body({{"code", ""}, {"redirect_uri", kAppRedirect}}),
         "invalid_request|Authorization code and redirect_uri are required."},
        {"no redirect", body({{"code", "code-alice"}}),
         "invalid_request|Authorization code and redirect_uri are required."},
        {"other redirect", body({{"code", "code-alice"}, {"redirect_uri", "http://127.0.0.1:1/callback"}}),
         "auth_failed|Failed to complete Google authentication: google token exchange failed (status 400): "
         "{\"error\": \"redirect_uri_mismatch\"}"},
        {"unverified address", body({{"code", "code-unverified"}, {"redirect_uri", kAppRedirect}}),
         "auth_failed|Failed to complete Google authentication: invalid google email: the address is not verified "
         "by Google"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = m_server->post("/api/auth/google/exchange", c.body);
        // The status follows from the error code: text that starts with "invalid_request" means
        // 400, and the refusals from the exchange itself mean 401.
        EXPECT_EQ(r.status, c.error.rfind("invalid_request", 0) == 0 ? 400 : 401);
        EXPECT_EQ(errorOf(r), c.error);
    }
    // Whole tables are counted, so this relies on the server starting with an empty database. A
    // refusal must leave no user, session or business behind.
    EXPECT_EQ(count("SELECT count(*)::int FROM users"), 0);
    EXPECT_EQ(count("SELECT count(*)::int FROM sessions"), 0);
    EXPECT_EQ(count("SELECT count(*)::int FROM businesses"), 0);
}

TEST_F(GoogleApi, CallbackHandsTheTokenToTheAppsListener) {
    // Builds the same kind of record that the login route sends out, so the callback can be tried
    // without going through the consent step first.
    std::string state = encodeGoogleState({"45999", "app&state", kAppRedirect});
    auto r = m_server->get("/api/auth/google/callback?code=code-alice&state=" + state);
    ASSERT_EQ(r.status, 307) << r.body;
    std::string location = r.header("location");
    ASSERT_EQ(location.rfind("http://127.0.0.1:45999/callback?token=", 0), 0u) << location;
    auto query = queryOf(location);
    // The & must be escaped in the Location header. Otherwise queryOf would split the value there
    // and return just "app".
    EXPECT_EQ(query["state"], "app&state");
    EXPECT_EQ(m_server->get("/api/auth/me", {{"Authorization", "Bearer " + query["token"]}}).status, 200);

    struct Case {
        const char* name;
        std::string query;
        long status;
        std::string text;
    };
    // The cancelled case carries a code that would work, so it passes only if the error parameter
    // is looked at before the code. A failed exchange answers 500 on this page, where the JSON
    // route answers 401.
    const Case cases[] = {
        {"cancelled, even with a code", "?error=access_denied&code=code-alice&state=" + state, 400,
         "Google authentication was not completed: access_denied"},
        {"no code", "?state=" + state, 400, "No authorization code was returned by Google."},
        {"bad code", "?code=nope&state=" + state, 500, "google token exchange failed (status 400)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = m_server->get("/auth/google/callback" + c.query);
        EXPECT_EQ(page.status, c.status);
        EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
        EXPECT_NE(page.body.find(c.text), std::string::npos) << page.body;
    }
    // %3Cb%3E is decoded to <b> and must show up as text in the page. The link back still carries
    // the port and state, taken from the record.
    auto cancelled = m_server->get("/auth/google/callback?error=%3Cb%3E&state=" + state);
    EXPECT_NE(cancelled.body.find("not completed: &lt;b&gt;"), std::string::npos);
    EXPECT_NE(cancelled.body.find("href=\"/api/auth/web?port=45999&amp;state=app%26state\""), std::string::npos);
}

TEST_F(GoogleApi, CallbackWithoutAUsablePortShowsTheSuccessPage) {
    auto cfg = m_server->config();
    cfg.auth.google.redirectUrl = kAppRedirect;
    AuthServer configured(cfg);
    // Five ways to have no usable port: text that is not base64, base64 that is not JSON, port 0,
    // a port above 65535 and a port that is not a number. The sign-in itself still succeeds, but
    // there is no listener to send the browser to.
    for (std::string state : {std::string("!!not-base64!!"), security::base64UrlEncode("not json"),
                              encodeGoogleState({"0", "s", ""}), encodeGoogleState({"70000", "s", ""}),
                              encodeGoogleState({"http", "s", ""})}) {
        SCOPED_TRACE(state);
        auto r = configured.get("/auth/google/callback?code=code-alice&state=" + security::queryEscape(state));
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_NE(r.body.find("<title>Authentication Successful - Veltmark</title>"), std::string::npos);
        EXPECT_NE(r.body.find("Authenticated as alice@example.com"), std::string::npos);
    }
}

} // namespace
} // namespace veltmark::auth
