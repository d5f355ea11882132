// Guarantees the sign-in code e-mail: its exact headers, both MIME parts and
// CR LF line ends, the local expiry time, and delivery through a real SMTP
// relay only over verified STARTTLS with PLAIN authentication.

#include "lib/core/auth/api/services/mailer.hpp"

#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/auth/api/testdata/harness.hpp"

#include <boost/beast/core/detail/base64.hpp>
#include <gtest/gtest.h>

namespace veltmark::auth::mailer {
namespace {

using namespace std::chrono_literals;

// The buffer is sized for the longest possible result and then cut to the count really written, so
// base64 padding leaves no zero bytes at the end.
std::string decodeBase64(std::string_view in) {
    std::string out(boost::beast::detail::base64::decoded_size(in.size()), '\0');
    auto [written, read] = boost::beast::detail::base64::decode(out.data(), in.data(), in.size());
    out.resize(written);
    return out;
}

// A line feed in the very first position counts as bare too, because nothing stands before it.
// "a\r\nb" passes and "a\nb" is reported.
bool hasBareLineFeed(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) {
            return true;
        }
    }
    return false;
}

// 23:59 in Kampala (UTC+3), the zone the tests run in, plus ten minutes.
const timefmt::TimePoint kExpiry = timefmt::TimePoint(std::chrono::seconds(1768510740)) + 10min;

// The boundary is read out of the message itself, so the same check serves a fixed boundary and
// one chosen during sending. The code 042917 and the time 00:09 are built in, so callers must send
// that code with kExpiry. A failed ASSERT leaves only this helper; the calling test goes on.
void expectWellFormed(const std::string& message, std::string_view to, std::string_view product) {
    auto headerEnd = message.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    // Adding 2 keeps the CR LF that ends the last header but leaves out the empty line after it.
    std::string headers = message.substr(0, headerEnd + 2);
    auto boundaryAt = headers.find("boundary=");
    ASSERT_NE(boundaryAt, std::string::npos);
    // The 9 is the length of "boundary=", so the value runs from just after the equals sign to the
    // end of that header line.
    std::string boundary = headers.substr(boundaryAt + 9, headers.find("\r\n", boundaryAt) - boundaryAt - 9);
    EXPECT_EQ(headers, "From: Veltmark <no-reply@veltmark.test>\r\n"
                       "To: " + std::string(to) + "\r\n"
                       "Subject: Your Veltmark login code\r\n"
                       "MIME-Version: 1.0\r\n"
                       "Content-Type: multipart/alternative; boundary=" + boundary + "\r\n");
    EXPECT_FALSE(hasBareLineFeed(message));

    std::string body = message.substr(headerEnd + 4);
    std::string plainHead = "--" + boundary + "\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                            "Content-Transfer-Encoding: 8bit\r\n\r\n";
    std::string htmlHead = "\r\n--" + boundary + "\r\nContent-Type: text/html; charset=UTF-8\r\n"
                           "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // rfind with position 0 can match only at the start, which makes it a starts-with test:
    // nothing may stand before the first part.
    ASSERT_EQ(body.rfind(plainHead, 0), 0u) << body;
    auto htmlAt = body.find(htmlHead);
    ASSERT_NE(htmlAt, std::string::npos);
    // The CR LF before a boundary belongs to the boundary in MIME, which is why htmlHead begins
    // with it and the expected plain text ends without a line break.
    std::string plain = body.substr(plainHead.size(), htmlAt - plainHead.size());
    EXPECT_EQ(plain, std::string(product) + " login code\r\n\r\nYour one-time code is 042917.\r\n\r\n"
                     "It expires at 00:09.\r\n\r\nIf you did not request this code, ignore this email.");
    std::string tail = "\r\n--" + boundary + "--\r\n";
    ASSERT_GE(body.size(), tail.size());
    // The closing boundary carries two dashes on both sides and has to be the last bytes of the
    // message.
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
    // The HTML part is what remains once the plain part, both part heads and the closing boundary
    // are taken off the body.
    std::string html = body.substr(htmlAt + htmlHead.size(), body.size() - tail.size() - htmlAt - htmlHead.size());
    EXPECT_NE(html.find("<!DOCTYPE html>"), std::string::npos);
    EXPECT_NE(html.find(">042917</div>"), std::string::npos);
    EXPECT_NE(html.find("This code expires at <strong>00:09</strong>."), std::string::npos);
    EXPECT_NE(html.find("Secure access for Veltmark."), std::string::npos);
    EXPECT_NE(html.find("Use this one-time code to finish signing in."), std::string::npos);
}

TEST(OtpMessage, HeadersPartsAndLocalExpiry) {
    // Ten minutes after 23:59 crosses midnight, so this one value covers the change of day and the
    // leading zeros of "00:09".
    EXPECT_EQ(localClock(kExpiry), "00:09");
    std::string message =
        buildOTPMessage("Veltmark <no-reply@veltmark.test>", "ann@example.com", "Veltmark", "042917", kExpiry, "b0und");
    expectWellFormed(message, "ann@example.com", "Veltmark");
    // Values placed in the HTML part are escaped.
    std::string odd = buildOTPMessage("Veltmark <no-reply@veltmark.test>", "ann@example.com", "Tom & <Jerry>",
                                      "042917", kExpiry, "b0und");
    // The same product name has to appear in two forms: escaped inside the HTML part and untouched
    // in the plain-text part, where entities would be shown literally.
    EXPECT_NE(odd.find("Tom &amp; &lt;Jerry&gt;</span>"), std::string::npos);
    EXPECT_NE(odd.find("Tom & <Jerry> login code\r\n"), std::string::npos);
}

// Each test gets its own relay, so messages from one test cannot be seen by another. The relay is
// applied to the configuration last, because assigning testConfig() afterwards would wipe out its
// settings.
class SmtpDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        m_relay = std::make_unique<authtest::SmtpRelay>();
        m_cfg = authtest::testConfig();
        m_relay->configure(m_cfg);
    }

    std::unique_ptr<authtest::SmtpRelay> m_relay;
    config::Config m_cfg;
};

TEST_F(SmtpDelivery, DeliversOverVerifiedStartTlsWithPlainAuth) {
    // The recipient has a display name on purpose. The envelope must carry the bare address alone,
    // while the To header keeps the whole text as given.
    sendOTPEmail(m_cfg, "jane doe <jane@example.com>", "042917", kExpiry);
    auto messages = m_relay->messages(1, veltmark::testing::kEventLimit);
    ASSERT_EQ(messages.size(), 1u);
    json::Reader m(messages[0]);
    EXPECT_TRUE(m.boolean("tls"));
    EXPECT_EQ(m.string("login"), "mailer");
    EXPECT_EQ(m.string("mechanism"), "PLAIN");
    EXPECT_EQ(m.string("mail_from"), "no-reply@veltmark.test");
    EXPECT_EQ(m.strings("rcpt_tos"), std::vector<std::string>{"jane@example.com"});
    // The relay reports the message in base64, so its exact bytes, line ends included, can be
    // compared after decoding.
    expectWellFormed(decodeBase64(m.string("data")), "jane doe <jane@example.com>", "Veltmark");
}

TEST_F(SmtpDelivery, RefusesUntrustedCertificatesWrongCredentialsAndLineBreaks) {
    struct Case {
        const char* name;
        std::function<void(config::Config&)> change;
        std::string to;
    };
    // Each case breaks one thing only. The last two put CR LF inside an address, which in a header
    // would end the line and begin a new Bcc header.
    const Case cases[] = {
        {"certificate not trusted", [](config::Config& c) { c.email.smtp.caFile.clear(); }, "a@example.com"},
        {"wrong password", [](config::Config& c) { c.email.smtp.password = "nope"; }, "a@example.com"},
        {"line break in recipient", [](config::Config&) {}, "a@example.com\r\nBcc: b@example.com"},
        {"line break in sender", [](config::Config& c) { c.email.fromAddress = "x@veltmark.test\r\nBcc: b@x.test"; },
         "a@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one change from leaking into the next.
        config::Config cfg = m_cfg;
        c.change(cfg);
        try {
            sendOTPEmail(cfg, c.to, "111111", kExpiry);
            // ADD_FAILURE records the failure and lets the loop go on to the remaining cases,
            // where FAIL would end the test.
            ADD_FAILURE() << "sent";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("send otp email: ", 0), 0u) << e.what();
        }
    }
    // An error alone is not enough: after all four cases the relay must also hold no message.
    EXPECT_TRUE(m_relay->messages(1, 500ms).empty());
}

TEST(EmailSettings, HostAndSenderBothNeeded) {
    config::Config cfg;
    EXPECT_FALSE(emailConfigured(cfg));
    // Spaces around the host do not stop it from counting as set, whereas a sender made only of
    // spaces counts as missing.
    cfg.email.smtp.host = " smtp.example.com ";
    EXPECT_FALSE(emailConfigured(cfg));
    cfg.email.fromAddress = "  ";
    EXPECT_FALSE(emailConfigured(cfg));
    cfg.email.fromAddress = "no-reply@example.com";
    EXPECT_TRUE(emailConfigured(cfg));
}

} // namespace
} // namespace veltmark::auth::mailer
