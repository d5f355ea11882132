// Guarantees that the real server binary mounts the auth routes with their
// guards: the sign-in page at the root, the code routes, and a signed-in
// owner's business context and API keys under /api/auth.

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/auth/api/testdata/harness.hpp"
#include "lib/core/testing/server_suite.hpp"

#include <gtest/gtest.h>

namespace veltmark::auth {
namespace {

namespace vt = veltmark::testing;

class AuthInServer : public vt::ServerSuite {
protected:
    static void SetUpTestSuite() {
        startServer({{"APP_ENV", "development"}, {"AUTH_OTP_HASH_SECRET", "server-test-secret"}});
    }
};

TEST_F(AuthInServer, RoutesAreMountedWithTheirGuards) {
    auto owner = authtest::createOwner(pool(), "server-owner@example.com", "Server Shop");

    auto page = vt::request("GET", url("/auth/login?port=5000&state=s"));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("var loopbackPort = \"5000\";"), std::string::npos);

    auto code = vt::request("POST", url("/api/auth/otp/request"),
                            R"({"mode":"login","email":"server-owner@example.com"})",
                            {{"Content-Type", "application/json"}});
    ASSERT_EQ(code.status, 200) << code.body;
    EXPECT_EQ(json::Reader::fromBody(code.body).string("debug_otp").size(), 6u);

    auto context = vt::request("GET", url("/api/auth/context"), {}, owner.headers());
    ASSERT_EQ(context.status, 200) << context.body << server().log();
    EXPECT_EQ(json::Reader::fromBody(context.body).object("business").string("name"), "Server Shop");
    EXPECT_EQ(authtest::errorOf(vt::request("GET", url("/api/auth/context"))),
              "unauthorized|Authentication is required.");

    auto key = vt::request("POST", url("/api/auth/api-keys"), R"({"name":"Web"})", owner.headers());
    EXPECT_EQ(key.status, 201) << key.body;
}

} // namespace
} // namespace veltmark::auth
