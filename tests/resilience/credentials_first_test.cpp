// Credentials are checked from a request's header, before any of its body is
// read: a route that needs a session or an API key refuses a header without
// live credentials, or naming a business its session does not belong to, at
// once with the guards' own answer, and closes the connection without
// reading the body. The body limits and the idle limit are set far beyond
// any run, so that only the check can answer.

#include "tests/resilience/support/resilience.hpp"

#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/json/json.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace veltmark;
namespace vt = veltmark::testing;
namespace rs = veltmark::resilience;

namespace {

/// The longest any answer here is waited for; the server's idle limit is
/// far longer.
constexpr auto kAnswerBound = std::chrono::seconds(90);

/// The header of a POST whose body of `length` bytes is never sent.
std::string headerOnly(const std::string& path, const std::map<std::string, std::string>& headers,
                       std::size_t length) {
    std::string out = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

/// The error code of a raw answer's envelope.
std::string codeOf(const std::string& answer) {
    const auto body = answer.find("\r\n\r\n");
    if (body == std::string::npos) {
        return {};
    }
    try {
        return std::string(json::parse(answer.substr(body + 4)).at("error").at("code").as_string());
    } catch (const std::exception&) {
        return {};
    }
}

class CredentialsFirst : public ::testing::Test {
protected:
    void SetUp() override {
        if (vt::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        db.emplace();
    }

    std::optional<vt::TestDatabase> db;
};

TEST_F(CredentialsFirst, AHeaderWithoutLiveCredentialsIsRefusedBeforeAnyOfItsBodyIsRead) {
    auto shop = authtest::createOwner(*db->pool(), "shop@example.com", "Shop");
    auto other = authtest::createOwner(*db->pool(), "other@example.com", "Other Shop");
    const std::string key = authtest::createAPIKey(*db->pool(), shop.businessId, "publishable");
    const std::string revoked = authtest::createAPIKey(*db->pool(), shop.businessId, "publishable");
    db->pool()->exec("UPDATE api_keys SET revoked_at = now() WHERE key_hash = $1",
                     {auth::security::hashAPIKey(revoked)});
    const std::string expired = "expired-session-token";
    db->pool()->exec("INSERT INTO sessions (user_id, token_hash, expires_at) VALUES ($1, $2, now() - interval '1 hour')",
                     {shop.user.id, authtest::digest(expired)});
    rs::TestServer server({.databaseUrl = db->url(),
                           .yaml = "server:\n  client_idle_seconds: 36000\n  header_seconds: 36000\n",
                           .env = {}});
    // The other shop's session is cached, as a signed-in app's is.
    ASSERT_EQ(vt::request("GET", server.baseUrl() + "/api/customers", {}, other.headers(), kAnswerBound).status, 200);
    auto outsider = other.headers();
    outsider["X-Business-ID"] = shop.businessId;

    constexpr std::size_t kImport = 16'000'000;
    constexpr std::size_t kOrder = 500'000;
    const struct {
        const char* who;
        std::string request;
        int status;
        const char* code;
    } cases[] = {
        {"an import with no session", headerOnly("/api/stock/import", {{"X-Business-ID", shop.businessId}}, kImport),
         401, "unauthorized"},
        {"an import with a malformed session",
         headerOnly("/api/stock/import", {{"Authorization", "Basic abc"}, {"X-Business-ID", shop.businessId}}, kImport),
         401, "unauthorized"},
        {"an import with a made-up session",
         headerOnly("/api/stock/import", {{"Authorization", "Bearer made-up"}, {"X-Business-ID", shop.businessId}},
                    kImport),
         401, "unauthorized"},
        {"an import with an expired session",
         headerOnly("/api/stock/import", {{"Authorization", "Bearer " + expired}, {"X-Business-ID", shop.businessId}},
                    kImport),
         401, "unauthorized"},
        {"an import into a business not the session's", headerOnly("/api/stock/import", outsider, kImport), 403,
         "business_forbidden"},
        {"an order with no key", headerOnly("/api/v1/storefront/orders", {}, kOrder), 401, "missing_api_key"},
        {"an order with a made-up key",
         headerOnly("/api/v1/storefront/orders", {{"X-Publishable-Key", "vlt_pk_live_made_up"}}, kOrder), 401,
         "invalid_api_key"},
        {"an order with a revoked key", headerOnly("/api/v1/storefront/orders", {{"X-Publishable-Key", revoked}}, kOrder),
         401, "invalid_api_key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        rs::RawClient client(server.port());
        ASSERT_TRUE(client.send(c.request));
        const auto answer = client.readResponse(kAnswerBound);
        ASSERT_TRUE(answer.has_value()) << "no answer before the body";
        EXPECT_EQ(rs::statusOf(*answer), c.status) << *answer;
        EXPECT_EQ(codeOf(*answer), c.code) << *answer;
        EXPECT_TRUE(client.closedByPeer(kAnswerBound)) << "the connection was kept for a body that was refused";
    }

    // A live key's and a live session's headers pass: their bodies are read
    // and the requests answered as ever.
    rs::RawClient keyed(server.port());
    const std::string order = R"({"customer_name":"Web","customer_phone":"1","items":[]})";
    ASSERT_TRUE(keyed.send(headerOnly("/api/v1/storefront/orders", {{"X-Publishable-Key", key}}, order.size()) + order));
    const auto keyedAnswer = keyed.readResponse(kAnswerBound);
    ASSERT_TRUE(keyedAnswer.has_value());
    EXPECT_EQ(rs::statusOf(*keyedAnswer) / 100, 4) << *keyedAnswer;
    EXPECT_NE(rs::statusOf(*keyedAnswer), 401) << *keyedAnswer;
    auto items = vt::request("POST", server.baseUrl() + "/api/stock/import", R"({"items":[]})", shop.headers(),
                             kAnswerBound);
    EXPECT_NE(items.status, 401) << items.body;
    EXPECT_NE(items.status, 403) << items.body;
}

} // namespace
