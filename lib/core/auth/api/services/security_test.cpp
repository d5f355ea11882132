// Guarantees the text rules of sign-in: bearer tokens, e-mail addresses, the
// disposable set, the code-request limiter's windows, PINs, API keys, ports
// and the digests that the store keeps.

#include "lib/core/auth/api/services/security.hpp"

#include "lib/core/auth/api/models.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace veltmark::auth::security {
namespace {

using namespace std::chrono_literals;

// Refusal comes as an exception, not as an empty string, so each refused row checks both the error
// kind and its message. The table treats a tab like a space and ignores white space around the
// whole header, but a second word after the token refuses it.
TEST(BearerToken, AcceptsOnlySchemeAndOneToken) {
    struct Case {
        const char* header;
        const char* token; // nullptr: refused
    };
    const Case cases[] = {
        {"Bearer abc", "abc"},
        {"bearer abc", "abc"},
        {"BEARER    abc", "abc"},
        {"  Bearer\tabc  ", "abc"},
        {"Bearer", nullptr},
        {"Bearer ", nullptr},
        {"", nullptr},
        {"Basic abc", nullptr},
        {"Bearer abc def", nullptr},
        {"abc", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        if (c.token) {
            EXPECT_EQ(bearerToken(c.header), c.token);
        } else {
            try {
                bearerToken(c.header);
                // Reached only when bearerToken returned normally. The failure is recorded without
                // leaving the loop, so the later rows still run.
                ADD_FAILURE() << "accepted";
            } catch (const Error& e) {
                EXPECT_TRUE(e.is(kMissingBearerToken));
                EXPECT_STREQ(e.what(), "missing bearer token");
            }
        }
    }
}

TEST(NormalizeEmail, TrimsLowersAndRequiresOneAddress) {
    struct Case {
        const char* input;
        const char* normalized; // nullptr: refused with `reason`
        const char* reason;
    };
    const Case cases[] = {
        {"  Jane@Example.COM ", "jane@example.com", nullptr},
        {"first.last+tag@sub.example.co.uk", "first.last+tag@sub.example.co.uk", nullptr},
        {"Jane Doe <jane@example.com>", "jane doe <jane@example.com>", nullptr},
        {"\"quoted local\"@example.com", "\"quoted local\"@example.com", nullptr},
        {"user@localhost", "user@localhost", nullptr},
        {"", nullptr, "invalid auth input: email is required"},
        {"   ", nullptr, "invalid auth input: email is required"},
        {"plainaddress", nullptr, "invalid auth input: email is invalid"},
        {"a@b@c.com", nullptr, "invalid auth input: email is invalid"},
        {".lead@example.com", nullptr, "invalid auth input: email is invalid"},
        {"two..dots@example.com", nullptr, "invalid auth input: email is invalid"},
        {"a@example.com, b@example.com", nullptr, "invalid auth input: email is invalid"},
        {"a@example.com\r\nBcc: x@evil.test", nullptr, "invalid auth input: email is invalid"},
        {"Name <a@example.com", nullptr, "invalid auth input: email is invalid"},
        {"a b@example.com", nullptr, "invalid auth input: email is invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        if (c.normalized) {
            EXPECT_EQ(normalizeEmail(c.input), c.normalized);
        } else {
            try {
                normalizeEmail(c.input);
                ADD_FAILURE() << "accepted";
            } catch (const Error& e) {
                EXPECT_TRUE(e.is(kInvalidAuthInput));
                EXPECT_STREQ(e.what(), c.reason);
            }
        }
    }
}

// A comma separates addresses in a list, but inside a quoted display name it is plain text, so
// "Shop, Ltd" still leaves exactly one address.
TEST(ParseAddress, GivesTheBareAddress) {
    EXPECT_EQ(parseAddress("Veltmark <no-reply@veltmark.test>"), "no-reply@veltmark.test");
    EXPECT_EQ(parseAddress("\"Shop, Ltd\" <shop@example.com>"), "shop@example.com");
    EXPECT_EQ(parseAddress("<a@example.com>"), "a@example.com");
    EXPECT_EQ(parseAddress("a@example.com"), "a@example.com");
    EXPECT_FALSE(parseAddress("Name <a@example.com>\nX: y"));
    // A trailing CR is refused rather than trimmed away, since a line break carried into a mail
    // header could start a new header line.
    EXPECT_FALSE(parseAddress("a@example.com\r"));
}

// An unknown word gives an empty string and no exception; requestOTP turns that into its own
// error, after the limiter has already counted the request.
TEST(NormalizeMode, KnowsTwoWords) {
    EXPECT_EQ(normalizeMode(" SignUp "), "signup");
    EXPECT_EQ(normalizeMode("LOGIN"), "login");
    EXPECT_EQ(normalizeMode("register"), "");
    EXPECT_EQ(normalizeMode(""), "");
}

// The exact count makes any change to the size of the set show up here. Matching trims and ignores
// case, and a text with two @ signs does not match even when its last part is a listed domain.
TEST(DisposableEmail, MatchesListedDomainsExactly) {
    EXPECT_EQ(disposableDomainCount(), 88u);
    struct Case {
        const char* email;
        bool disposable;
    };
    const Case cases[] = {
        {"someone@mailinator.com", true},
        {"  Someone@YOPMAIL.com ", true},
        {"x@10minutemail.com", true},
        {"x@sub.mailinator.com", false}, // sub-domains do not match
        {"x@mailinator.com.example", false},
        {"x@gmail.com", false},
        {"no-at-sign", false},
        {"a@b@mailinator.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(isDisposableEmail(c.email), c.disposable);
    }
}

// The client addresses used here, loopback and empty, are exempt, so only the per-e-mail limits
// decide these results.
TEST(RateTracker, EmailWindowAndSpacing) {
    RateTracker tracker;
    const auto t0 = timefmt::TimePoint(std::chrono::seconds(1'700'000'000));
    // Five requests 10 s apart pass; the sixth waits for the oldest to age out.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(tracker.allow("127.0.0.1", "a@example.com", t0 + i * 10s)) << i;
    }
    // Ten seconds after the request at t0 + 40s the spacing is met, so this refusal comes from the
    // count: five requests lie within the hour.
    EXPECT_FALSE(tracker.allow("127.0.0.1", "a@example.com", t0 + 50s));
    EXPECT_FALSE(tracker.allow("127.0.0.1", "a@example.com", t0 + 1h - 1s));
    // This also shows that a request refused by the e-mail limit is not recorded. Had the one at
    // t0 + 1h - 1s been kept, this one would come a second after it and fail the spacing.
    EXPECT_TRUE(tracker.allow("127.0.0.1", "a@example.com", t0 + 1h)); // the oldest is an hour old: out
    EXPECT_FALSE(tracker.allow("127.0.0.1", "a@example.com", t0 + 1h + 1s)); // 10 s spacing

    // Less than 10 s after the last accepted request is refused.
    EXPECT_TRUE(tracker.allow("", "b@example.com", t0));
    EXPECT_FALSE(tracker.allow("", " B@Example.com ", t0 + 9s));
    EXPECT_TRUE(tracker.allow("", "b@example.com", t0 + 10s));
}

TEST(RateTracker, ClientAddressWindowAndLoopbackExemption) {
    RateTracker tracker;
    const auto t0 = timefmt::TimePoint(std::chrono::seconds(1'700'000'000));
    // Each request uses another e-mail address, so the 10 s spacing cannot interfere and only the
    // client address count grows.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(tracker.allow("203.0.113.7", "user" + std::to_string(i) + "@example.com", t0 + i * 1s));
    }
    EXPECT_FALSE(tracker.allow("203.0.113.7", "user9@example.com", t0 + 5s));
    // The refused request still counted against its e-mail address.
    EXPECT_FALSE(tracker.allow("198.51.100.1", "user9@example.com", t0 + 6s));
    // The request made at t0 is now 601 s old and outside the 10 minutes, which frees a place for
    // this one.
    EXPECT_TRUE(tracker.allow("203.0.113.7", "user10@example.com", t0 + 10min + 1s));

    for (const char* exempt : {"127.0.0.1", "::1", "localhost"}) {
        // Seven requests at one instant exceed the limit of five, and the e-mail addresses all
        // differ, so only the exemption lets them through.
        for (int i = 0; i < 7; ++i) {
            EXPECT_TRUE(tracker.allow(exempt, std::string(exempt) + std::to_string(i) + "@example.com", t0 + 20min))
                << exempt;
        }
    }
}

TEST(RateTracker, SweepsStaleKeysWithoutChangingDecisions) {
    RateTracker tracker;
    const auto t0 = timefmt::TimePoint(std::chrono::seconds(1'700'000'000));
    // Since i stays below 200, i % 250 never repeats: 200 client addresses and 200 e-mail
    // addresses make the 400 keys expected below.
    for (int i = 0; i < 200; ++i) {
        tracker.allow("198.51.100." + std::to_string(i % 250), "bulk" + std::to_string(i) + "@example.com", t0);
    }
    EXPECT_GE(tracker.trackedKeys(), 400u);
    // A recent requester keeps its entry across a sweep.
    ASSERT_TRUE(tracker.allow("", "recent@example.com", t0 + 59min));
    ASSERT_TRUE(tracker.allow("", "other@example.com", t0 + 90min));
    EXPECT_EQ(tracker.trackedKeys(), 2u);
    EXPECT_FALSE(tracker.allow("", "other@example.com", t0 + 90min + 5s));
}

TEST(RateTracker, HoldsAtMostMaxKeysForgettingTheLeastRecent) {
    RateTracker tracker;
    const auto t0 = timefmt::TimePoint(std::chrono::seconds(1'700'000'000));
    const std::size_t full = RateTracker::kMaxKeys;
    ASSERT_TRUE(tracker.allow("203.0.113.1", "oldest@example.com", t0));
    for (std::size_t i = 1; i < full; ++i) {
        // One microsecond between requests gives every key its own last time, so which keys are
        // least recent is unambiguous. The whole fill takes about 10 ms of test time, so no key
        // has left its window.
        const auto at = t0 + std::chrono::microseconds(i);
        // Dividing by 250 keeps the addresses distinct with both parts below 256: i = 9999 gives
        // 198.51.39.249.
        const std::string address = "198.51." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        ASSERT_TRUE(tracker.allow(address, "k" + std::to_string(i) + "@example.com", at)) << i;
    }
    EXPECT_EQ(tracker.trackedKeys(), 2 * full);

    // A new key in full maps: the least recent tenth of each map goes.
    ASSERT_TRUE(tracker.allow("192.0.2.1", "new@example.com", t0 + 1s));
    EXPECT_LE(tracker.trackedKeys(), 2 * full);
    // No key is stale after one second, so the tenth must go: 10000 - 1000 + 1 = 9001 keys for
    // each map, 18002 together, just above this bound of 18000.
    EXPECT_GE(tracker.trackedKeys(), 2 * (full - full / 10));
    // The oldest requester was forgotten; a recent one is still held to its
    // 10 s spacing.
    EXPECT_TRUE(tracker.allow("", "oldest@example.com", t0 + 2s));
    EXPECT_FALSE(tracker.allow("", "k" + std::to_string(full - 1) + "@example.com", t0 + 2s));
    // The key whose arrival forced the eviction was itself recorded, so it too is held to the
    // spacing.
    EXPECT_FALSE(tracker.allow("", "new@example.com", t0 + 3s));
}

TEST(Codes, SixDigitsAndKeyedDigest) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string code = generateOTP();
        // A number below 100000 needs its leading zeros to pass this check, which is why codes are
        // handled as text.
        ASSERT_TRUE(isOtpCode(code)) << code;
        seen.insert(code);
    }
    // Two hundred draws from a million codes rarely repeat; the bound tolerates up to nine repeats
    // so that chance does not fail the test.
    EXPECT_GT(seen.size(), 190u);
    // The last entry holds full-width digits, each three bytes in UTF-8, so it is 18 bytes long
    // and none of them is an ASCII digit.
    for (const char* bad : {"12345", "1234567", "12a456", "12 456", "", "１２３４５６"}) {
        EXPECT_FALSE(isOtpCode(bad)) << bad;
    }
    // HMAC-SHA256 of "email:code" keyed with the secret (RFC 4231 case 2 shape).
    EXPECT_EQ(hmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hashOTP("k", "a@b.c", "123456"), hmacSha256Hex("k", "a@b.c:123456"));
    EXPECT_NE(hashOTP("k1", "a@b.c", "123456"), hashOTP("k2", "a@b.c", "123456"));
}

TEST(Pins, FourToSixAsciiDigits) {
    struct Case {
        const char* pin;
        bool valid;
    };
    const Case cases[] = {
        {"0000", true}, {"999999", true}, {"12345", true},  {"123", false},   {"1234567", false},
        {"12 34", false}, {"12a4", false}, {"", false},      {"١٢٣٤", false}, // Arabic-Indic digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidPin(c.pin), c.valid) << c.pin;
    }
    // The business id is part of the key, so the same PIN in two businesses gives unrelated
    // digests.
    EXPECT_NE(hashBusinessPin("s", "business-a", "1234"), hashBusinessPin("s", "business-b", "1234"));
    EXPECT_EQ(hashBusinessPin("s", "b", "1234").size(), 64u);
}

TEST(APIKeys, PrefixAndDigest) {
    EXPECT_EQ(apiKeyPrefix("publishable"), "vlt_pk_live_");
    EXPECT_EQ(apiKeyPrefix("secret"), "vlt_sk_live_");
    EXPECT_EQ(apiKeyPrefix("publishable").size(), 12u);
    // A fixed digest pins the plain, unkeyed SHA-256: with another hash, keys whose digests are
    // already stored would no longer match.
    EXPECT_EQ(hashAPIKey("abc"), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");
}

TEST(SessionTokens, FortyThreeUrlSafeCharactersWithTheirDigest) {
    auto token = generateSessionToken();
    EXPECT_TRUE(std::regex_match(token.token, std::regex("[A-Za-z0-9_-]{43}")));
    // The digest covers the token's text, not the bytes it encodes, because authenticate hashes
    // the text taken from the header to find the session.
    EXPECT_EQ(token.digest, sha256Hex(token.token));
    EXPECT_NE(generateSessionToken().token, token.token);
}

TEST(Base64Url, RoundTripsWithoutPadding) {
    // Lengths 0 to 6 cover every remainder modulo 3, the cases where standard base64 would add no,
    // one or two padding characters.
    for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\x00\x01"}) {
        auto encoded = base64UrlEncode(s);
        EXPECT_EQ(encoded.find('='), std::string::npos);
        EXPECT_EQ(base64UrlDecode(encoded), s);
    }
    // The bits split into 62, 63 and 60; the first two are the places where the URL-safe alphabet
    // has - and _ instead of + and /.
    EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
    EXPECT_FALSE(base64UrlDecode("not base64!"));
    // One character carries only 6 bits, less than a byte, so no input encodes to this length.
    EXPECT_FALSE(base64UrlDecode("a"));
}

// The result is the accepted text itself, not a number, and empty stands for refusal. Both ends of
// the range are tested with their neighbours 0 and 65536.
TEST(Ports, OnlyDecimalTcpPorts) {
    struct Case {
        const char* input;
        const char* port;
    };
    const Case cases[] = {{"1", "1"},   {"65535", "65535"}, {"8080", "8080"}, {"0", ""},     {"65536", ""},
                          {"abc", ""},  {"80a", ""},        {"-1", ""},       {"", ""},      {"999999", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(validPort(c.input), c.port) << c.input;
    }
}

TEST(Escaping, QueryPathAndHtml) {
    // Escaping works on UTF-8 bytes, so é becomes two escapes.
    EXPECT_EQ(queryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
    // In a path a plus sign is a literal plus, so a space must become %20 here.
    EXPECT_EQ(pathEscape("a b"), "a%20b");
    // The ampersands that the entities bring in are not escaped again: < gives &lt; and not
    // &amp;lt;.
    EXPECT_EQ(htmlEscape("<a href=\"x\">'&'</a>"), "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

} // namespace
} // namespace veltmark::auth::security
