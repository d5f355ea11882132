// Guarantees the text helpers write numbers, quoted texts and durations the
// way every log line and JSON answer of the system expects.
#include "lib/core/support/random.hpp"
#include "lib/core/support/text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace veltmark::text {
namespace {

using namespace std::chrono_literals;

// The table pins where the exponent form begins: 1e20 is still written with all its digits and
// 1e21 is not, 0.000001 is plain and 1e-7 is not. The sum 0.1 + 0.2 needs 17 digits because fewer
// would read back as a different double.
TEST(Text, NumberTable) {
    struct Case {
        double in;
        const char* out;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {250, "250"},
        {0.1, "0.1"},
        {1234.5, "1234.5"},
        {-3.25, "-3.25"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {1.25e-10, "1.25e-10"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789012.0, "123456789012"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number(c.in), c.out) << c.out;
    }
}

TEST(Text, DecimalNumberWritesWhatTheDoubleWould) {
    // Taken: the text the double it reads as is written with.
    for (const char* in : {"0", "0.00", "250", "250.00", "-3.250", "0.1", "1234.5", "0.000001", "-0.5",
                           "100000000000000", "123456789012345", "0.123456789012345", "-999999999999999.0",
                           "007.50"}) {
        std::string out;
        // A refusal ends the test here, because `out` would hold nothing worth comparing.
        ASSERT_TRUE(decimalNumber(in, out)) << in;
        EXPECT_EQ(out, number(std::strtod(in, nullptr))) << in;
    }
    // Refused, left to the double: shapes it does not read, and texts the
    // double may not hold exactly or writes with an exponent.
    for (const char* in : {"", "-", "1.", ".5", "+1", "1e5", " 1", "NaN", "Infinity", "-0", "-0.00",
                           "1234567890123456", "0.1234567890123456", "1000000000000000000000", "0.0000001"}) {
        // The starting value shows that a refusal leaves the caller's string as it was.
        std::string out = "kept";
        EXPECT_FALSE(decimalNumber(in, out)) << in;
        EXPECT_EQ(out, "kept");
    }
    // Decimals of every length and scale a money or quantity column holds.
    std::mt19937_64 random(7);
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 15);
        // The remainder has at most 15 digits and the cut can only shorten it, so the digits
        // before scaling stay within what `decimalNumber` takes.
        std::string text = std::to_string(random() % 1000000000000000ULL).substr(0, digits);
        const int scale = static_cast<int>(random() % 8);
        if (scale > 0) {
            // Puts the point `scale` digits from the right, padding with zeros when there are too
            // few digits: "12345" at scale 2 becomes "123.45", and "12" at scale 4 gets "0.00" in
            // front and becomes "0.0012".
            text.insert(text.size() > static_cast<std::size_t>(scale) ? text.size() - scale : 0,
                        text.size() > static_cast<std::size_t>(scale) ? "." : "0." + std::string(scale - text.size(), '0'));
        }
        if (random() % 2 == 0) {
            text.insert(0, "-");
        }
        std::string out;
        // Refusals are allowed here, since the loop can also make texts such as "-0" or
        // "0.0000001"; only an accepted text has to match the double.
        if (decimalNumber(text, out)) {
            EXPECT_EQ(out, number(std::strtod(text.c_str(), nullptr))) << text;
        }
    }
}

TEST(Text, QuoteTable) {
    struct Case {
        // A std::string with a given length, because a zero byte would end a plain C string early.
        std::string in;
        const char* out;
    };
    // The literal "\xff" "a\xc3" is in two parts because a hex escape swallows every hex digit
    // after it, so "\xffa" would be one escape. The lone \xc3 at its end is a cut-off sequence and
    // comes out as a byte.
    const Case cases[] = {
        {"", R"("")"},
        {"SELECT 1", R"("SELECT 1")"},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"a\nb\tc\r", R"("a\nb\tc\r")"},
        {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
        {std::string("\0", 1), R"("\x00")"},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
        {"\xe2\x80\xa8", R"("\u2028")"},
        {"\xc2\xa0", R"("\u00a0")"},
        {"\xff" "a\xc3", R"("\xffa\xc3")"},
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"}, // an encoded surrogate is not UTF-8
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote(c.in), c.out) << c.out;
    }
}

TEST(Text, DurationTable) {
    struct Case {
        std::chrono::nanoseconds in;
        const char* out;
    };
    // Rounding comes before the choice of unit: 999.6 ms becomes 1000 ms and so "1s", while 499 us
    // falls to nothing and 500 us rises to "1ms".
    const Case cases[] = {
        {0ns, "0s"},
        {499us, "0s"},
        {500us, "1ms"},
        {153ms, "153ms"},
        {999ms + 600us, "1s"},
        {1204ms, "1.204s"},
        {1500ms, "1.5s"},
        {60s, "1m0s"},
        {123500ms, "2m3.5s"},
        {3723s, "1h2m3s"},
        {3600s, "1h0m0s"},
        {-1500ms, "-1.5s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(duration(c.in), c.out) << c.out;
    }
    // The smallest count has no positive counterpart in 64 bits, so a plain negation would
    // overflow; the test asks only that some text comes back.
    EXPECT_FALSE(duration(std::chrono::nanoseconds::min()).empty());
}

TEST(Text, LeadingInt) {
    EXPECT_EQ(leadingInt("42"), 42);
    EXPECT_EQ(leadingInt("  -7abc"), -7);
    EXPECT_EQ(leadingInt("+15 items"), 15);
    EXPECT_EQ(leadingInt("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(leadingInt("abc"), std::nullopt);
    EXPECT_EQ(leadingInt("-"), std::nullopt);
    EXPECT_EQ(leadingInt(""), std::nullopt);
    // One past the largest value gives nothing instead of a clamped number, though the same digits
    // after a minus sign are the valid minimum above.
    EXPECT_EQ(leadingInt("9223372036854775808"), std::nullopt);
}

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(validUtf8("plain"));
    // The second character is U+10FFFF, the last code point there is.
    EXPECT_TRUE(validUtf8("\xe2\x82\xac\xf4\x8f\xbf\xbf"));
    EXPECT_FALSE(validUtf8("\xc0\xaf"));         // overlong
    EXPECT_FALSE(validUtf8("\xed\xa0\x80"));     // surrogate
    EXPECT_FALSE(validUtf8("\xf4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(validUtf8("\xe2\x82"));         // cut short
}

TEST(Text, SplitTrimCollapseAndCase) {
    EXPECT_EQ(trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    // An empty text is one empty field, not an empty list.
    EXPECT_EQ(split("", ','), (std::vector<std::string>{""}));
    EXPECT_EQ(collapseWhitespace("  SELECT *\n\tFROM  t \n"), "SELECT * FROM t");
    // The limit counts the kept bytes only, so the dots make the result 7 bytes long; a text of
    // exactly 4 bytes is left alone.
    EXPECT_EQ(collapseWhitespace("abcdef", 4), "abcd...");
    EXPECT_EQ(collapseWhitespace("abcd", 4), "abcd");
    EXPECT_TRUE(iequals("Content-Type", "content-TYPE"));
    EXPECT_FALSE(iequals("abc", "abd"));
    EXPECT_TRUE(istartsWith("Bearer xyz", "bearer "));
    EXPECT_EQ(toUpper("ugx1"), "UGX1");
    EXPECT_EQ(hex(std::string("\x00\xab\xff", 3)), "00abff");
}

TEST(Random, HexIsLowerCaseAndFresh) {
    // Sizes that use the read-ahead block up unevenly, pass its end and
    // exceed it, on two threads at once.
    auto draw = [](std::vector<std::string>& out) {
        for (int i = 0; i < 200; ++i) {
            // Every seventeenth draw, starting with the first, asks for 300 bytes, and the others
            // ask for 8 to 12.
            const std::size_t n = (i % 17 == 0) ? 300 : 8 + i % 5;
            std::string h = random::hex(n);
            ASSERT_EQ(h.size(), 2 * n);
            EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
            out.push_back(std::move(h));
        }
    };
    std::vector<std::string> mine, theirs;
    // std::thread copies its arguments, so the vector has to be passed by std::ref for the thread
    // to fill this one.
    std::thread other(draw, std::ref(theirs));
    draw(mine);
    // `theirs` may be read only once the other thread has finished.
    other.join();
    std::set<std::string> seen(mine.begin(), mine.end());
    seen.insert(theirs.begin(), theirs.end());
    // Both threads drew 200 texts, and a repeated one would shrink the set. With at least 8 random
    // bytes in each, a chance repeat is out of the question in practice.
    EXPECT_EQ(seen.size(), 400u);
    EXPECT_EQ(random::hex(0), "");
    EXPECT_EQ(random::bytes(32).size(), 32u);
}

} // namespace
} // namespace veltmark::text
