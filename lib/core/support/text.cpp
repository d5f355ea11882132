/*
 * Text helpers over byte strings: trimming, ASCII case, splitting, quoting, UTF-8 checks,
 * hexadecimal, and number and duration formatting. No state is kept between calls, and the work
 * rests on a few file-local helpers. Whitespace and case are judged byte by byte on ASCII alone,
 * so multi-byte UTF-8 passes through those steps unchanged. quote and validUtf8 share one strict
 * decoder, and so agree on which bytes are malformed. writeNumber fixes the text form of a double,
 * and decimalNumber produces that same form straight from decimal text, refusing input where the
 * two could differ.
 */
#include "lib/core/support/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace veltmark::text {
namespace {

// A fixed set that ignores the locale. Bytes from 0x80 up never match, so trimming or collapsing
// cannot cut into a multi-byte character.
bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Decodes one UTF-8 sequence at s[i]. Gives the code point and its length, or
// length 0 when the bytes there are not valid UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
struct Decoded {
    char32_t cp;
    std::size_t len;
};

// The caller must pass i < s.size(), since the first byte is read before any bounds check. The
// lead byte sets the length and its payload bits, then each continuation byte adds six more: E2 82
// AC gives 0x2, then 0x82, then U+20AC.
Decoded decodeUtf8(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        return {b0, 1};
    }
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // C0 and C1 are left out because they could only start overlong forms of ASCII. Lead bytes
    // above F4 would pass U+10FFFF, and 80 to BF are continuation bytes, so these all fall to the
    // last branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the text is invalid. This must come before the loop, which
    // reads up to s[i + len - 1].
    if (i + len > s.size()) {
        return {0, 0};
    }
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            return {0, 0};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 decodes to 0, below the
    // three-byte minimum of 0x800, and ED A0 80 decodes to the surrogate U+D800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return {0, 0};
    }
    return {cp, len};
}

// Code points that a quoted text escapes although they are valid: controls,
// the invisible spaces and format characters, private use and noncharacters.
bool isPrintable(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) {
        return false;
    }
    if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
        (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF ||
        (cp >= 0xFFF9 && cp <= 0xFFFB)) {
        return false;
    }
    if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) {
        return false;
    }
    // The mask matches the last two code points of every plane, such as U+FFFE and U+1FFFF.
    if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF)) {
        return false;
    }
    return true;
}

} // namespace

// The result is a view into the caller's bytes and is valid only as long as they are. Text of
// whitespace alone gives an empty view.
std::string_view trim(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isSpace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && isSpace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return s.substr(b, e - b);
}

std::string trimmed(std::string_view s) {
    return std::string(trim(s));
}

std::string toLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = lowerAscii(c);
    }
    return out;
}

std::string toUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = upperAscii(c);
    }
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// substr shortens the count to what is there, so a text shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool istartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool contains(std::string_view s, std::string_view needle) {
    return s.find(needle) != std::string_view::npos;
}

// Empty pieces are kept, so n separators give n + 1 pieces: "a,,b," gives "a", "", "b", "". Empty
// input gives one empty piece, not an empty vector.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

// Joins the words with single spaces and drops whitespace at both ends. The limit counts bytes of
// the joined text and leaves out the dots, so "hello   world" with a limit of 5 becomes
// "hello...", eight bytes long.
std::string collapseWhitespace(std::string_view s, std::optional<std::size_t> maxBytes) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        std::size_t start = i;
        while (i < s.size() && !isSpace(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        // Trailing whitespace leaves no word behind it; without this test it would add a space at
        // the end.
        if (i > start) {
            if (!out.empty()) {
                out.push_back(' ');
            }
            out.append(s.substr(start, i - start));
        }
    }
    if (maxBytes && out.size() > *maxBytes) {
        out.resize(*maxBytes);
        out.append("...");
    }
    return out;
}

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        Decoded d = decodeUtf8(s, i);
        // Only one byte is consumed, so decoding resumes at the very next one: E2 followed by "("
        // gives \xe2 and then a plain "(".
        if (d.len == 0) {
            unsigned char b = static_cast<unsigned char>(s[i]);
            out.append("\\x");
            out.push_back(kHexDigits[b >> 4]);
            out.push_back(kHexDigits[b & 0xF]);
            ++i;
            continue;
        }
        char32_t cp = d.cp;
        switch (cp) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\a': out.append("\\a"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\v': out.append("\\v"); break;
        default:
            if (isPrintable(cp)) {
                out.append(s.substr(i, d.len));
            } else if (cp < 0x20 || cp == 0x7F) {
                out.append(fmt::format("\\x{:02x}", static_cast<unsigned>(cp)));
            } else if (cp < 0x10000) {
                out.append(fmt::format("\\u{:04x}", static_cast<unsigned>(cp)));
            } else {
                out.append(fmt::format("\\U{:08x}", static_cast<unsigned>(cp)));
            }
        }
        i += d.len;
    }
    out.push_back('"');
    return out;
}

// Writes hours, minutes and seconds, leaving out leading units that are zero: 90 seconds is
// "1m30s", and 250 milliseconds is "250ms".
std::string duration(std::chrono::nanoseconds d) {
    std::int64_t ns = d.count();
    bool negative = ns < 0;
    // Work on the magnitude in unsigned arithmetic so the most negative value
    // does not overflow; round half away from zero to whole milliseconds.
    std::uint64_t mag = negative ? (~static_cast<std::uint64_t>(ns) + 1) : static_cast<std::uint64_t>(ns);
    std::uint64_t ms = mag / 1'000'000 + ((mag % 1'000'000) >= 500'000 ? 1 : 0);
    // Tested after rounding and before the sign is added, so -400,000 ns gives "0s" and not "-0s".
    if (ms == 0) {
        return "0s";
    }
    std::string out = negative ? "-" : "";
    if (ms < 1000) {
        out += std::to_string(ms);
        out += "ms";
        return out;
    }
    std::uint64_t frac = ms % 1000;
    std::uint64_t secs = ms / 1000;
    std::uint64_t hours = secs / 3600;
    std::uint64_t minutes = (secs / 60) % 60;
    std::uint64_t seconds = secs % 60;
    if (hours > 0) {
        out += fmt::format("{}h", hours);
    }
    // Once hours are written, minutes follow even when zero: 3600 seconds is "1h0m0s".
    if (hours > 0 || minutes > 0) {
        out += fmt::format("{}m", minutes);
    }
    out += fmt::format("{}", seconds);
    if (frac != 0) {
        // Padding to three digits keeps the place value before trailing zeros go: 1050 ms has frac
        // 50, which becomes "050", then "05", giving "1.05s".
        std::string f = fmt::format("{:03}", frac);
        while (!f.empty() && f.back() == '0') {
            f.pop_back();
        }
        out += "." + f;
    }
    out += "s";
    return out;
}

// The buffer must hold kNumberSize characters. No terminating zero is written; the returned
// pointer marks the end of the text.
char* writeNumber(char* out, double v) {
    auto put = [&](std::string_view s) { return std::copy(s.begin(), s.end(), out); };
    if (std::isnan(v)) {
        return put("NaN");
    }
    if (std::isinf(v)) {
        return put(v > 0 ? "+Inf" : "-Inf");
    }
    double mag = std::fabs(v);
    bool exponent = mag != 0 && (mag < 1e-6 || mag >= 1e21);
    // Without a precision, to_chars writes the shortest digits that read back as the same double.
    char* end = std::to_chars(out, out + kNumberSize, v,
                              exponent ? std::chars_format::scientific : std::chars_format::fixed)
                    .ptr;
    if (exponent) {
        // A two-digit negative exponent loses its leading zero: 1e-07 is 1e-7.
        const std::size_t n = static_cast<std::size_t>(end - out);
        // Three-digit exponents do not match, because the 'e' then sits one place further left.
        if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') {
            out[n - 2] = out[n - 1];
            --end;
        }
    }
    return end;
}

/// A decimal text ("-12.50") as a double of it is written ("-12.5"), made
/// from the text itself; false for anything a double might not hold exactly
/// or writes another way: more than 15 significant digits, an exponent,
/// magnitudes from 1e21 or below 1e-6, negative zero, not a number.
bool decimalNumber(std::string_view in, std::string& out) {
    auto digit = [&](std::size_t i) { return in[i] >= '0' && in[i] <= '9'; };
    const std::size_t n = in.size();
    std::size_t i = 0;
    const bool negative = n > 0 && in[0] == '-';
    if (negative) {
        ++i;
    }
    const std::size_t intStart = i;
    while (i < n && digit(i)) {
        ++i;
    }
    const std::size_t intEnd = i;
    // Both ends start equal, so a text without a point has an empty fraction.
    std::size_t fracStart = i;
    std::size_t fracEnd = i;
    if (i < n && in[i] == '.') {
        fracStart = ++i;
        while (i < n && digit(i)) {
            ++i;
        }
        fracEnd = i;
        if (fracEnd == fracStart) {
            return false;
        }
    }
    // Refuses a missing integer part, as in ".5", and anything left after the digits, such as an
    // exponent.
    if (intEnd == intStart || i != n) {
        return false;
    }
    std::size_t lead = intStart;
    while (lead < intEnd && in[lead] == '0') {
        ++lead;
    }
    // For "-12.50" this drops the last zero, leaving two integer digits and one fraction digit,
    // three significant in all.
    while (fracEnd > fracStart && in[fracEnd - 1] == '0') {
        --fracEnd;
    }
    const std::size_t intDigits = intEnd - lead;
    std::size_t significant = intDigits + (fracEnd - fracStart);
    if (intDigits == 0) {
        std::size_t zeros = 0;
        while (fracStart + zeros < fracEnd && in[fracStart + zeros] == '0') {
            ++zeros;
        }
        if (fracStart + zeros == fracEnd) { // zero
            if (negative) {
                return false;
            }
            out = "0";
            return true;
        }
        // Six zeros after the point mean a value below 1e-6, which writeNumber puts in exponent
        // form. 0.000001 has five and passes.
        if (zeros >= 6) {
            return false;
        }
        significant -= zeros;
    }
    // Up to 15 significant digits survive the trip through a double unchanged. Zeros ending the
    // integer part count too, so a 1 followed by fifteen zeros is refused.
    if (intDigits > 21 || significant > 15) {
        return false;
    }
    // `in` must not view `out`, whose content is cleared before the digits are copied. On a false
    // return `out` is left untouched.
    out.clear();
    if (negative) {
        out.push_back('-');
    }
    if (intDigits == 0) {
        out.push_back('0');
    } else {
        out.append(in.substr(lead, intDigits));
    }
    if (fracEnd > fracStart) {
        out.push_back('.');
        out.append(in.substr(fracStart, fracEnd - fracStart));
    }
    return true;
}

std::string number(double v) {
    char buf[kNumberSize];
    return std::string(buf, writeNumber(buf, v));
}

// Skips whitespace, takes one optional sign and reads digits up to the first other character: "
// -42abc" gives -42. No digit, or a value outside 64 bits, gives nullopt.
std::optional<std::int64_t> leadingInt(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(static_cast<unsigned char>(s[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size() || s[i] < '0' || s[i] > '9') {
        return std::nullopt;
    }
    // The negative side reaches one further, to 2^63, so the smallest int64 can be read.
    std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                                   : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        std::uint64_t digit = static_cast<std::uint64_t>(s[i] - '0');
        // Tests value * 10 + digit > limit without computing it, as the product itself could
        // overflow.
        if (value > (limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        ++i;
    }
    if (negative) {
        // Negating in unsigned arithmetic also works for 2^63, which has no positive int64.
        return static_cast<std::int64_t>(~value + 1);
    }
    return static_cast<std::int64_t>(value);
}

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        Decoded d = decodeUtf8(s, i);
        if (d.len == 0) {
            return false;
        }
        i += d.len;
    }
    return true;
}

std::string hex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up would otherwise shift to a negative table
        // index.
        unsigned char b = static_cast<unsigned char>(c);
        out.push_back(kHexDigits[b >> 4]);
        out.push_back(kHexDigits[b & 0xF]);
    }
    return out;
}

// Existing backslashes are not doubled, so the original text cannot always be recovered from the
// result.
std::string oneLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Checks the form only, in either letter case; the version and variant digits may be any
// hexadecimal digit.
bool isUuid(std::string_view id) {
    if (id.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (hyphen ? c != '-' : !hex) {
            return false;
        }
    }
    return true;
}

} // namespace veltmark::text
