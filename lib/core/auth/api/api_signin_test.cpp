// Guarantees the sign-in routes over HTTP on a real database: a new user signs
// up with a code received by real SMTP, reads /me, logs out and is refused;
// the code routes answer their statuses and texts; the client address for the
// limits; and the sign-in page's modes and escaping.

#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/auth/api/testdata/harness.hpp"
#include "lib/core/testing/threads.hpp"

#include <gtest/gtest.h>

#include <boost/beast/core/detail/base64.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

namespace veltmark::auth {
namespace {

using namespace std::chrono_literals;
using authtest::AuthServer;
using authtest::errorOf;

std::string body(const json::Object& o) {
    return json::stringify(o);
}

// decoded_size is an upper bound that ignores padding, so the text is cut to the bytes really
// written. For example "TQ==" reserves 3 bytes and fills 1.
std::string decodeBase64(std::string_view in) {
    std::string out(boost::beast::detail::base64::decoded_size(in.size()), '\0');
    auto [written, read] = boost::beast::detail::base64::decode(out.data(), in.data(), in.size());
    out.resize(written);
    return out;
}

// Linux keeps one entry in /proc/self/task for each thread of the process. AuthServer runs inside
// the test process, so its threads are counted as well.
std::size_t threadsOfProcess() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Holds no server, since the tests need different configurations; each test builds its own and the
// fixture just skips them when no database is set.
class SignInApi : public ::testing::Test {
protected:
    void SetUp() override {
        if (veltmark::testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
    }
};

TEST_F(SignInApi, NewUserSignsUpWithAMailedCodeThenLogsOut) {
    // Declared before the server so that it is destroyed after it: the relay is still there while
    // the server shuts down its mail senders.
    authtest::SmtpRelay relay;
    auto cfg = authtest::testConfig();
    relay.configure(cfg);
    AuthServer server(cfg);

    // The address is sent in mixed case on purpose. The mail must go to the lower-case form, and
    // verification with that form must find the same code.
    auto requested = server.post("/api/auth/otp/request",
                                 body({{"mode", "signup"},
                                       {"email", "Founder@Example.com"},
                                       {"full_name", "Fola Founder"},
                                       {"business_name", "Fola Foods"}}));
    ASSERT_EQ(requested.status, 200) << requested.body;
    json::Reader answer = json::Reader::fromBody(requested.body);
    EXPECT_TRUE(timefmt::parseRfc3339(answer.string("expires_at")).has_value());
    EXPECT_FALSE(answer.has("debug_otp")); // e-mail is configured

    // Mail leaves on a background thread after the request has been answered, so the test waits
    // for one message up to the time limit.
    auto mails = relay.messages(1, veltmark::testing::kEventLimit);
    ASSERT_EQ(mails.size(), 1u);
    json::Reader mail(mails[0]);
    EXPECT_EQ(mail.strings("rcpt_tos"), std::vector<std::string>{"founder@example.com"});
    std::string message = decodeBase64(mail.string("data"));
    std::smatch match;
    // The space before the digits and the full stop after them make the match exactly six digits
    // long, so a longer or shorter code fails. ASSERT is needed because match[1] holds nothing
    // useful without a match.
    ASSERT_TRUE(std::regex_search(message, match, std::regex("Your one-time code is ([0-9]{6})\\.")));
    std::string code = match[1];

    auto verified = server.post("/api/auth/otp/verify", body({{"email", "founder@example.com"}, {"code", code}}));
    ASSERT_EQ(verified.status, 200) << verified.body;
    json::Reader auth = json::Reader::fromBody(verified.body);
    std::string token = auth.string("access_token");
    EXPECT_EQ(auth.string("token_type"), "Bearer");
    EXPECT_EQ(auth.object("user").string("email"), "founder@example.com");
    ASSERT_EQ(auth.objects("businesses").size(), 1u);
    EXPECT_EQ(auth.objects("businesses")[0].string("name"), "Fola Foods");
    // The key must be present with the value null: at() throws if it is missing, so leaving the
    // field out of the answer would fail too.
    EXPECT_TRUE(auth.objects("businesses")[0].raw().as_object().at("permissions").is_null());

    std::map<std::string, std::string> headers{{"Authorization", "Bearer " + token}};
    auto me = server.get("/api/auth/me", headers);
    ASSERT_EQ(me.status, 200) << me.body;
    json::Reader session = json::Reader::fromBody(me.body);
    EXPECT_EQ(session.object("user").string("full_name"), "Fola Founder");
    EXPECT_EQ(session.objects("businesses")[0].string("role"), "owner");
    EXPECT_FALSE(session.objects("businesses")[0].boolean("pin_enabled"));

    // The token is the same before and after, so the 401 that follows can come only from the
    // session having been ended by the logout.
    auto out = server.post("/api/auth/logout", "", headers);
    EXPECT_EQ(out.status, 204);
    EXPECT_TRUE(out.body.empty());
    auto after = server.get("/api/auth/me", headers);
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(errorOf(after), "unauthorized|Authentication is required.");
    EXPECT_EQ(errorOf(server.post("/api/auth/logout", "")), "unauthorized|Authentication is required.");
}

// Sign-in e-mails are sent by a fixed few threads from a bounded queue. With
// an SMTP server that takes connections and never greets, every sender
// hangs; codes asked for far beyond the queue still answer as always and the
// process gains no thread; and the server stops with its senders still
// hanging, which leaves no thread behind.
TEST_F(SignInApi, CodesBeyondTheMailQueueStartNoThreads) {
    // Taken before the server exists, as the baseline for the last check of the test.
    const std::size_t threadsBefore = threadsOfProcess();
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Declared outside the server's block, so the listener stays open until the server has
    // stopped. Closing it earlier would end the hanging sends that the shutdown has to cope with.
    veltmark::testing::AtScopeEnd closeListener([&] { ::close(listener); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so the kernel picks a free one, and getsockname below reads it back
    // for the configuration.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // No accept call follows. The kernel completes the connections from the backlog by itself, so
    // a sender gets connected and then waits for a greeting that never comes.
    ASSERT_EQ(::listen(listener, 128), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    auto cfg = authtest::testConfig();
    cfg.email.smtp.host = "127.0.0.1";
    cfg.email.smtp.port = ntohs(address.sin_port);
    cfg.email.smtp.password = "unused";
    cfg.email.fromAddress = "Veltmark <no-reply@veltmark.test>";
    {
        AuthServer server(cfg);
        // A second baseline that includes the threads of the running server, so the check after
        // the loop sees just what the requests added.
        const std::size_t threadsServing = threadsOfProcess();

        // At most kMailThreads sends can be in hand and kMailQueue more can wait, so at least ten
        // of the requests must be refused, however quickly the senders pick up their work.
        const std::size_t asked = BackgroundTasks::kMailThreads + BackgroundTasks::kMailQueue + 10;
        std::size_t accepted = 0;
        for (std::size_t i = 0; i < asked; ++i) {
            // Each request uses a new address, because a second one for the same address within
            // ten seconds would get 429. No forwarding header is sent either, so the limit per
            // client address stays out of the way.
            const std::string email = "queued" + std::to_string(i) + "@example.com";
            auto requested = server.post("/api/auth/otp/request",
                                         body({{"mode", "signup"},
                                               {"email", email},
                                               {"full_name", "Queued Person"},
                                               {"business_name", "Queued Shop"}}));
            if (requested.status == 200) {
                ++accepted;
                EXPECT_FALSE(json::Reader::fromBody(requested.body).has("debug_otp"));
            } else {
                // A code that cannot be mailed is not reported as sent.
                EXPECT_EQ(requested.status, 503) << requested.body;
                EXPECT_EQ(errorOf(requested), "server_busy|The server is busy. Please try again in a moment.");
                // Nor kept: a code mailed before stays the one that signs in.
                EXPECT_EQ(server.pool().exec("SELECT count(*) FROM otp_challenges WHERE email = $1", {email})[0]
                              .get<std::int64_t>(0),
                          0);
            }
        }
        // The queue, and at most the sends already taken from it.
        EXPECT_GE(accepted, BackgroundTasks::kMailQueue);
        EXPECT_LE(accepted, BackgroundTasks::kMailThreads + BackgroundTasks::kMailQueue);
        EXPECT_LE(threadsOfProcess(), threadsServing + 2);
    }
    // The server was destroyed at the end of the block above. Getting here shows that its shutdown
    // did not wait for ever on the hanging senders, and a sender left running would raise the
    // count.
    EXPECT_LE(threadsOfProcess(), threadsBefore);
}

TEST_F(SignInApi, CodeRoutesAnswerTheirStatusesAndTexts) {
    // No SMTP server is configured, which is why the answer to a code request further down carries
    // the code in debug_otp.
    AuthServer server(authtest::testConfig());
    authtest::createUser(server.pool(), "member@example.com");
    auto owner = authtest::createOwner(server.pool(), "owner@example.com", "Corner Shop");

    struct Case {
        const char* name;
        const char* path;
        std::string body;
        long status;
        std::string error; // "code|message"
    };
    const Case cases[] = {
        {"empty body", "/api/auth/otp/request", "", 400, "invalid_request|Request body is invalid."},
        {"broken json", "/api/auth/otp/request", "{\"email\":", 400, "invalid_request|Request body is invalid."},
        {"number for a text", "/api/auth/otp/request", "{\"email\": 5}", 400, "invalid_request|Request body is invalid."},
        {"empty object", "/api/auth/otp/request", "{}", 400, "invalid_input|invalid auth input: email is required"},
        {"disposable sign-up", "/api/auth/otp/request",
         body({{"mode", "signup"}, {"email", "x@yopmail.com"}, {"full_name", "X"}, {"business_name", "Y"}}), 400,
         "disposable_email|Temporary or disposable email addresses are not permitted. Please use a valid business "
         "email."},
        {"unknown login", "/api/auth/otp/request", body({{"mode", "login"}, {"email", "ghost@example.com"}}), 404,
         "user_not_found|No account exists for this email."},
        {"second within 10 s", "/api/auth/otp/request", body({{"mode", "login"}, {"email", "ghost@example.com"}}), 429,
         "rate_limited|Too many requests. Please wait a few seconds before requesting another code."},
        {"same business again", "/api/auth/otp/request",
         body({{"mode", "signup"}, {"email", "owner@example.com"}, {"full_name", "O"}, {"business_name", "corner SHOP"}}),
         409, "user_exists|An account already exists for this email."},
        {"verify without body", "/api/auth/otp/verify", "", 400, "invalid_request|Request body is invalid."},
        {"verify without challenge", "/api/auth/otp/verify", body({{"email", "member@example.com"}, {"code", "123456"}}),
         401, "invalid_otp|The code is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = server.post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(errorOf(r), c.error);
    }

    auto issued = server.post("/api/auth/otp/request", body({{"mode", "login"}, {"email", "member@example.com"}}));
    ASSERT_EQ(issued.status, 200) << issued.body;
    std::string code = json::Reader::fromBody(issued.body).string("debug_otp");
    // Guarantees a code that differs from the issued one: 999999 serves unless that happens to be
    // the real code, and then 999998 is used.
    std::string wrong = code == "999999" ? "999998" : "999999";
    // Five wrong codes are each answered as merely invalid. They use up the attempts, so the sixth
    // try is refused with 429 although it carries the right code.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(errorOf(server.post("/api/auth/otp/verify", body({{"email", "member@example.com"}, {"code", wrong}}))),
                  "invalid_otp|The code is invalid.");
    }
    auto exhausted = server.post("/api/auth/otp/verify", body({{"email", "member@example.com"}, {"code", code}}));
    EXPECT_EQ(exhausted.status, 429);
    EXPECT_EQ(errorOf(exhausted), "too_many_attempts|Too many code attempts.");
}

TEST_F(SignInApi, LimitsCountTheForwardedClientAddress) {
    AuthServer server(authtest::testConfig());
    // Each n gives an address of its own, so the ten-second limit per e-mail never applies and a
    // 429 can come only from the client address. No such user exists, so 404 means that the
    // limiter let the request through.
    auto ask = [&](int n, const std::map<std::string, std::string>& headers) {
        return server
            .post("/api/auth/otp/request",
                  body({{"mode", "login"}, {"email", "visitor" + std::to_string(n) + "@example.com"}}), headers)
            .status;
    };
    // The first forwarded address counts, trimmed; the limit is 5 in 10 minutes.
    std::map<std::string, std::string> forwarded{{"X-Forwarded-For", " 203.0.113.50 , 10.1.2.3"}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ask(i, forwarded), 404) << i; // through the limiter, then "user not found"
    }
    EXPECT_EQ(ask(5, forwarded), 429);
    // The same address without spaces or a second hop is refused at once, which shows that both
    // spellings share one count.
    EXPECT_EQ(ask(6, {{"X-Forwarded-For", "203.0.113.50"}}), 429);
    // CF-Connecting-IP from a trusted proxy wins over X-Forwarded-For.
    auto cf = forwarded;
    // The X-Forwarded-For address in these headers is already used up, so a 404 proves that the
    // other header was the one counted, again after trimming.
    cf["CF-Connecting-IP"] = " 198.51.100.77 ";
    EXPECT_EQ(ask(7, cf), 404);
    // Without forwarding headers the loopback caller has no address limit.
    for (int i = 10; i < 17; ++i) {
        // Seven requests, two more than an address limit of five would let through. The numbers
        // start at 10 so that no e-mail address from the earlier calls is repeated.
        EXPECT_EQ(ask(i, {}), 404) << i;
    }
}

TEST_F(SignInApi, SignInPageModesAndEscaping) {
    AuthServer server(authtest::testConfig());
    struct Case {
        std::string path;
        bool signup;
    };
    // A path ending in login or signup settles the mode by itself and the parameter is ignored.
    // Just the web path reads the parameter, in any letter case, and without one it shows the
    // login form.
    const Case cases[] = {
        {"/auth/login", false},
        {"/auth/signup?mode=login", true}, // the path wins
        {"/api/auth/web?mode=SIGNUP", true},
        {"/api/auth/login?mode=register", false},
        {"/auth/web", false},
        {"/api/auth/signup", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = server.get(c.path);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
        // The title, the script's variable and the inline style must all follow the same mode; a
        // page where they disagree would show one form and submit as the other.
        EXPECT_NE(r.body.find(c.signup ? "<title>Create account - Veltmark</title>" : "<title>Log in - Veltmark</title>"),
                  std::string::npos);
        EXPECT_NE(r.body.find(c.signup ? "var mode = \"signup\";" : "var mode = \"login\";"), std::string::npos);
        EXPECT_NE(r.body.find(c.signup ? "style=\"display:block\"" : "style=\"display:none\""), std::string::npos);
    }

    // Joins what matters in each place the state is written: a quote, a closing script tag, an
    // ampersand and one of the page template's own markers.
    std::string hostile = "a\"b</script><img src=x onerror=alert(1)>&{{PORT_JSON}}";
    auto r = server.get("/auth/login?port=51234&state=" + security::queryEscape(hostile) +
                        "&email=" + security::queryEscape("\"><script>x</script>"));
    ASSERT_EQ(r.status, 200);
    // Only the page's own script element is ever closed.
    std::size_t closings = 0;
    // The search restarts one character after each hit. Both the state and the e-mail carry a
    // closing tag, so a count above one would mean that one of them reached the page unescaped.
    for (auto pos = r.body.find("</script>"); pos != std::string::npos; pos = r.body.find("</script>", pos + 1)) {
        ++closings;
    }
    EXPECT_EQ(closings, 1u);
    EXPECT_NE(r.body.find("var loopbackPort = \"51234\";"), std::string::npos);
    EXPECT_NE(r.body.find("var appState = \"a\\\"b\\u003c/script\\u003e\\u003cimg src=x onerror=alert(1)\\u003e\\u0026{{PORT_JSON}}\";"),
              std::string::npos);
    // The same kind of text needs other escapes elsewhere: HTML entities in the e-mail field's
    // attribute, and percent-encoding for the state in the link.
    EXPECT_NE(r.body.find("value=\"&#34;&gt;&lt;script&gt;x&lt;/script&gt;\""), std::string::npos);
    EXPECT_NE(r.body.find("href=\"/api/auth/google/login?port=51234&amp;state=a%22b%3C%2Fscript%3E"), std::string::npos);

    // Not a number, zero, one above the highest port and a negative number. Each leaves the script
    // with an empty port instead of passing the text on.
    for (const char* port : {"abc", "0", "65536", "-5"}) {
        auto page = server.get(std::string("/auth/login?port=") + port);
        EXPECT_NE(page.body.find("var loopbackPort = \"\";"), std::string::npos) << port;
    }
}

} // namespace
} // namespace veltmark::auth
