// Guarantees that the sign-in page's script works in a real browser: headless
// Chromium signs up with an e-mail code (a wrong code first), and the session
// token and the app's state, holding characters that could break out of the
// script, reach a loopback listener standing in for the desktop app.

#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/auth/api/testdata/harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace veltmark::auth {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

TEST(SignInPageInBrowser, SignsUpAndHandsTheTokenToTheApp) {
    if (veltmark::testing::clusterUrl().empty()) {
        GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
    }
    if (!std::filesystem::exists(kChromium)) {
        GTEST_SKIP() << "Chromium is not installed";
    }
    authtest::AuthServer server(authtest::testConfig());
    const std::string state = "st\"ate</script><b>&x y";
    const veltmark::testing::TempDir dirHolder("veltmark-browser");
    const std::string& dir = dirHolder.path();
    authtest::ChildProcess driver({"/usr/bin/python3", authtest::testdataDir() + "/browser_signin.py", kChromium,
                                   server.url("/auth/signup?state=" + security::queryEscape(state)),
                                   dir + "/report.json"},
                                  dir + "/driver.log");
    ASSERT_EQ(driver.wait(std::chrono::seconds(300)), 0) << authtest::readFile(dir + "/driver.log");

    json::Reader report = json::Reader::fromBody(authtest::readFile(dir + "/report.json"));
    EXPECT_EQ(report.string("title"), "Create account");
    EXPECT_EQ(report.string("missing_business_alert"), "Please enter your business name.");
    EXPECT_EQ(report.string("title_after_send"), "Enter verification code");
    EXPECT_EQ(report.string("sent_to"), "browser.owner@example.com");
    EXPECT_EQ(report.string("wrong_code_alert"), "The code is invalid.");
    EXPECT_EQ(report.string("boxes_after_wrong"), "");

    json::Reader callback = report.object("callback");
    EXPECT_EQ(callback.string("path"), "/callback");
    auto query = callback.object("query");
    ASSERT_EQ(query.strings("state").size(), 1u);
    EXPECT_EQ(query.strings("state")[0], state);
    ASSERT_EQ(query.strings("token").size(), 1u);
    std::string token = query.strings("token")[0];

    auto me = server.get("/api/auth/me", {{"Authorization", "Bearer " + token}});
    ASSERT_EQ(me.status, 200) << me.body;
    json::Reader session = json::Reader::fromBody(me.body);
    EXPECT_EQ(session.object("user").string("email"), "browser.owner@example.com");
    EXPECT_EQ(session.object("user").string("full_name"), "Browser Owner");
    ASSERT_EQ(session.objects("businesses").size(), 1u);
    EXPECT_EQ(session.objects("businesses")[0].string("name"), "Browser Books");
}

} // namespace
} // namespace veltmark::auth
