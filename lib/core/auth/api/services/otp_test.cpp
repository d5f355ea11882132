// Guarantees e-mail code sign-in against a real database: the order of the
// request's checks (honeypot, disposable addresses, limiter, mode, names),
// code format, wrong tries, expiry, sign-up and login outcomes, the debug
// code, and the refusal to hash with an unset secret.

#include "lib/core/auth/api/services/service.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/auth/api/testdata/harness.hpp"

#include <gtest/gtest.h>

namespace veltmark::auth {
namespace {

using namespace std::chrono_literals;
using authtest::FakeClock;

// Turns the outcome of a call into text, so a refusal is compared by its exact message. A call
// that returns normally gives "no error", which makes an unexpected success show up as a mismatch.
std::string errorText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Every test has its own database and a clock that moves only when the test advances it. The
// service reads the time through that clock, so expiry and rate limits can be checked to the
// second without waiting.
class OtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (veltmark::testing::clusterUrl().empty()) {
            // Skipping inside SetUp also keeps the test body from running, which matters because
            // the pool and the service are still null here.
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        m_db = std::make_unique<veltmark::testing::TestDatabase>();
        m_pool = m_db->pool();
        m_service = std::make_unique<Service>(authtest::testConfig(), m_pool, m_clock.fn());
    }

    // Leaves the honeypot field unset and hands back the whole response. Tests take the code from
    // debugOtp, as no mailbox is involved.
    OTPRequestResponse request(const std::string& email, const std::string& mode, const std::string& fullName = "",
                               const std::string& businessName = "") {
        OTPRequest r;
        r.email = email;
        r.mode = mode;
        r.fullName = fullName;
        r.businessName = businessName;
        return m_service->requestOTP(r);
    }

    // Compares the address exactly as passed, so callers must give the trimmed, lower-case form
    // that is stored.
    int challengeCount(const std::string& email) {
        return m_pool->exec("SELECT count(*)::int FROM otp_challenges WHERE email = $1", {email})[0].get<int>(0);
    }

    // Looks at the newest challenge only, so after a second request it reports the tries of the
    // new code. At least one challenge must exist for the address.
    int attempts(const std::string& email) {
        auto r = m_pool->exec("SELECT attempt_count FROM otp_challenges WHERE email = $1 ORDER BY created_at DESC "
                              "LIMIT 1",
                              {email});
        return r[0].get<int>(0);
    }

    // Gives a code that is surely wrong but well formed, so it counts as a try: "000000" becomes
    // "000001" and every other code becomes "000000".
    std::string wrongCode(const std::string& code) { return code == "000000" ? "000001" : "000000"; }

    // Members are destroyed in reverse order: the service goes first, then this handle on the
    // pool, then the database, and last the clock that the service reads. Keep that order when
    // adding members.
    FakeClock m_clock;
    std::unique_ptr<veltmark::testing::TestDatabase> m_db;
    std::shared_ptr<db::Pool> m_pool;
    std::unique_ptr<Service> m_service;
};

// The address is invalid on purpose. Getting an answer instead of an error proves that the
// honeypot is checked before the address, and the expiry looks the same as for a real request.
TEST_F(OtpTest, HoneypotAnswersAnExpiryAndDoesNothingElse) {
    OTPRequest r;
    r.email = "not an address";
    r.mode = "signup";
    r.honeypot = " https://spam.example ";
    auto response = m_service->requestOTP(r);
    EXPECT_EQ(response.expiresAt, m_clock.now() + 10min);
    EXPECT_TRUE(response.debugOtp.empty());
    EXPECT_EQ(m_pool->exec("SELECT count(*)::int FROM otp_challenges")[0].get<int>(0), 0);
}

// Every message tells which check stopped the request. The steps for the second address add up to
// five counted requests in an hour: an unknown user, a bad mode, two missing names and one
// success.
TEST_F(OtpTest, ChecksRunInOrderAndRefusalsAfterTheLimiterStillCount) {
    authtest::createUser(*m_pool, "shop@mailinator.com");
    // A disposable sign-up, in any spelling of the mode, is refused before
    // the limiter counts it: the login right after is not rate limited.
    EXPECT_EQ(errorText([&] { request("shop@mailinator.com", "  SignUp ", "Ann", "Shop"); }),
              "disposable email addresses are not permitted");
    // The clock has not moved since the refused sign-up, so a counted request would have made this
    // one fail on the ten-second spacing. It also shows that an existing account at a disposable
    // domain can still log in.
    EXPECT_FALSE(request("shop@mailinator.com", "login").debugOtp.empty());

    // Refusals after the limiter still used up a request.
    EXPECT_EQ(errorText([&] { request("nobody@example.com", "login"); }), "user not found");
    // No time has passed since the last request, so the spacing rule answers before the user is
    // looked up. A request refused by the limiter is not itself recorded.
    EXPECT_EQ(errorText([&] { request("nobody@example.com", "login"); }),
              "too many requests, please wait before trying again");
    // Ten seconds is exactly enough, because the limiter refuses only gaps shorter than that.
    m_clock.advance(10s);
    EXPECT_EQ(errorText([&] { request("nobody@example.com", "register"); }),
              "invalid auth input: mode must be login or signup");
    m_clock.advance(10s);
    EXPECT_EQ(errorText([&] { request("nobody@example.com", "signup", "", "Shop"); }),
              "invalid auth input: full name is required");
    m_clock.advance(10s);
    EXPECT_EQ(errorText([&] { request("nobody@example.com", "signup", "Ann", " "); }),
              "invalid auth input: business name is required");
    m_clock.advance(10s);
    EXPECT_NO_THROW(request("nobody@example.com", "signup", "Ann", "Shop")); // the fifth within the hour
    m_clock.advance(10s);
    // The spacing is kept here, so it is the limit of five requests in the hour that refuses this
    // one.
    EXPECT_EQ(errorText([&] { request("nobody@example.com", "signup", "Ann", "Shop"); }),
              "too many requests, please wait before trying again");
    // Only the one accepted sign-up left a challenge behind; the refused requests stored nothing.
    EXPECT_EQ(challengeCount("nobody@example.com"), 1);

    // Both refusals concern the address itself: one is blank after trimming, the other has nothing
    // after the at sign.
    EXPECT_EQ(errorText([&] { request(" ", "login"); }), "invalid auth input: email is required");
    EXPECT_EQ(errorText([&] { request("bad@", "login"); }), "invalid auth input: email is invalid");
}

TEST_F(OtpTest, SignupThenLoginWithTheCode) {
    // Capitals and outer spaces are given on purpose; the checks below expect the cleaned forms of
    // the address, the full name and the business name.
    auto code = request(" New.Owner@Example.com ", "signup", "  Nia Owner ", " Nia Hardware ").debugOtp;
    ASSERT_EQ(code.size(), 6u);

    auto signedUp = m_service->verifyOTP("new.owner@example.com", "  " + code + " ");
    EXPECT_EQ(signedUp.tokenType, "Bearer");
    // 32 random bytes are 256 bits, and at six bits a character that takes 43 characters without
    // padding.
    EXPECT_EQ(signedUp.accessToken.size(), 43u);
    EXPECT_EQ(signedUp.expiresAt, m_clock.now() + 168h);
    EXPECT_EQ(signedUp.user.email, "new.owner@example.com");
    EXPECT_EQ(signedUp.user.fullName, "Nia Owner");
    EXPECT_EQ(signedUp.user.status, "active");
    ASSERT_EQ(signedUp.businesses.size(), 1u);
    EXPECT_EQ(signedUp.businesses[0].name, "Nia Hardware");
    EXPECT_EQ(signedUp.businesses[0].role, "owner");
    // The new token is used straight away, which ties the session to the same user.
    EXPECT_EQ(m_service->authenticate("Bearer " + signedUp.accessToken).user.id, signedUp.user.id);
    // The code works once.
    EXPECT_EQ(errorText([&] { m_service->verifyOTP("new.owner@example.com", code); }), "invalid otp");

    // The same business name in other letters is refused; another name adds
    // a second business and keeps the stored name.
    m_clock.advance(10s);
    // The refusal comes when the code is requested, before any code is issued, and the names are
    // compared without regard to case.
    EXPECT_EQ(errorText([&] { request("new.owner@example.com", "signup", "Other Name", "NIA HARDWARE"); }),
              "user already exists");
    // The refused sign-up had passed the limiter and was counted, so the clock must move on again
    // before the next request. This address makes four counted requests in all, which stays within
    // the five allowed.
    m_clock.advance(10s);
    code = request("new.owner@example.com", "signup", "Other Name", "Nia Garden").debugOtp;
    auto second = m_service->verifyOTP("new.owner@example.com", code);
    EXPECT_EQ(second.user.id, signedUp.user.id);
    // The second sign-up gave "Other Name", yet the account keeps the name from the first.
    EXPECT_EQ(second.user.fullName, "Nia Owner");
    ASSERT_EQ(second.businesses.size(), 2u);
    EXPECT_EQ(second.businesses[1].name, "Nia Garden");

    m_clock.advance(10s);
    code = request("new.owner@example.com", "LOGIN").debugOtp;
    auto login = m_service->verifyOTP("NEW.OWNER@example.com", code);
    EXPECT_EQ(login.user.id, signedUp.user.id);
    EXPECT_EQ(login.businesses.size(), 2u);
    // Every verified code opens a session with its own token.
    EXPECT_NE(login.accessToken, second.accessToken);
}

TEST_F(OtpTest, MalformedCodesCountNoTryAndFiveWrongTriesExhaustTheChallenge) {
    authtest::createUser(*m_pool, "tries@example.com");
    auto code = request("tries@example.com", "login").debugOtp;
    // Too short, too long, a letter, an inner space and empty. "12a456" and "12 456" have the
    // right length, so they fail on the digits alone.
    for (const char* bad : {"12345", "1234567", "12a456", "12 456", ""}) {
        EXPECT_EQ(errorText([&] { m_service->verifyOTP("tries@example.com", bad); }), "invalid otp") << bad;
    }
    EXPECT_EQ(attempts("tries@example.com"), 0);

    for (int i = 0; i < 5; ++i) {
        // The fifth wrong try still answers "invalid otp". The limit shows only on the next call,
        // which is refused even though it brings the right code.
        EXPECT_EQ(errorText([&] { m_service->verifyOTP("tries@example.com", wrongCode(code)); }), "invalid otp");
    }
    EXPECT_EQ(attempts("tries@example.com"), 5);
    EXPECT_EQ(errorText([&] { m_service->verifyOTP("tries@example.com", code); }), "too many otp attempts");

    // A new request gives a fresh challenge with no tries counted; the old
    // code no longer works.
    m_clock.advance(10s);
    auto fresh = request("tries@example.com", "login").debugOtp;
    EXPECT_EQ(attempts("tries@example.com"), 0);
    // Two random codes can be equal, about once in a million runs. Trying the old code would then
    // use up the new one, so the check is skipped.
    if (fresh != code) {
        EXPECT_EQ(errorText([&] { m_service->verifyOTP("tries@example.com", code); }), "invalid otp");
    }
    EXPECT_NO_THROW(m_service->verifyOTP("tries@example.com", fresh));
}

TEST_F(OtpTest, CodesExpireAfterTheirLifetime) {
    authtest::createUser(*m_pool, "late@example.com");
    authtest::createUser(*m_pool, "ontime@example.com");
    auto late = request("late@example.com", "login").debugOtp;
    auto onTime = request("ontime@example.com", "login").debugOtp;

    m_clock.advance(10min);
    // The clock now equals expiresAt, so this fixes the limit as inclusive; one second later the
    // other code is refused.
    EXPECT_NO_THROW(m_service->verifyOTP("ontime@example.com", onTime)); // at the very instant

    m_clock.advance(1s);
    // Expiry is judged before the code is compared: a wrong code gets "otp expired" and adds no
    // try.
    EXPECT_EQ(errorText([&] { m_service->verifyOTP("late@example.com", wrongCode(late)); }), "otp expired");
    EXPECT_EQ(attempts("late@example.com"), 0);
    EXPECT_EQ(errorText([&] { m_service->verifyOTP("late@example.com", late); }), "otp expired");
}

TEST_F(OtpTest, LoginNeedsAnActiveUser) {
    auto user = authtest::createUser(*m_pool, "gone@example.com");
    m_pool->exec("UPDATE users SET status = 'disabled' WHERE id = $1", {user.id});
    // A disabled user gets the same text as an unknown one, so the answer does not reveal that the
    // account exists.
    EXPECT_EQ(errorText([&] { request("gone@example.com", "login"); }), "user not found");
}

TEST_F(OtpTest, DebugCodeOnlyOutsideProductionWithoutEmail) {
    authtest::createUser(*m_pool, "debug@example.com");
    auto production = authtest::testConfig();
    // The capital letter is deliberate: the environment name must count as production in this
    // spelling too.
    production.app.environment = "Production";
    Service prod(production, m_pool, m_clock.fn());
    OTPRequest r;
    r.email = "debug@example.com";
    r.mode = "login";
    EXPECT_TRUE(prod.requestOTP(r).debugOtp.empty());

    auto withMail = authtest::testConfig();
    withMail.email.smtp.host = "127.0.0.1";
    withMail.email.smtp.port = 9; // nothing listens; the send fails silently
    withMail.email.fromAddress = "no-reply@veltmark.test";
    Service mailing(withMail, m_pool, m_clock.fn());
    // Each further request for the same address keeps the ten-second spacing the limiter asks for,
    // though it goes through another service object.
    m_clock.advance(10s);
    // The failed delivery must neither raise an error here nor cause the code to be handed out
    // instead.
    EXPECT_TRUE(mailing.requestOTP(r).debugOtp.empty());

    // A server that listens beyond 127.0.0.1 never hands out the code.
    auto reachable = authtest::testConfig();
    reachable.server.loopbackOnly = false;
    Service cloud(reachable, m_pool, m_clock.fn());
    m_clock.advance(10s);
    EXPECT_TRUE(cloud.requestOTP(r).debugOtp.empty());
    // All three services stored a challenge, so what is held back is only the code in the
    // response, not the request itself.
    EXPECT_EQ(challengeCount("debug@example.com"), 3);
}

TEST_F(OtpTest, UnsetHashSecretFailsInsteadOfHashingWithAnEmptyKey) {
    authtest::createUser(*m_pool, "nosecret@example.com");
    auto cfg = authtest::testConfig();
    cfg.auth.otpHashSecret.clear();
    Service unset(cfg, m_pool, m_clock.fn());
    OTPRequest r;
    r.email = "nosecret@example.com";
    r.mode = "login";
    try {
        unset.requestOTP(r);
        FAIL() << "a code was issued without a hash secret";
    } catch (const Error& e) {
        // The error is recognised by its kind and not by its text, so its wording may change.
        EXPECT_TRUE(e.is(kHashSecretMissing));
    }
    // The failure must also leave no stored challenge, since no valid code could belong to it.
    EXPECT_EQ(challengeCount("nosecret@example.com"), 0);
}

} // namespace
} // namespace veltmark::auth
