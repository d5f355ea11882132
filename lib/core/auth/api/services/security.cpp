/*
 * Supplies the text checks, digests and random values behind sign-in codes, sessions, business
 * PINs and API keys, together with the limiter for code requests. The digests for all of them go
 * through sha256Hex or hmacSha256Hex and come out as hex text. Apart from the limiter, the
 * functions keep no changing state, so they can be called in any order. The limiter holds its
 * times in two maps under one mutex, and otpRateTracker gives the whole process a single instance.
 * Bad input is reported by an exception, an empty string, nullopt or false depending on the
 * function, so callers must check for the right one.
 */
#include "lib/core/auth/api/services/security.hpp"

#include "lib/core/auth/api/models.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/random.hpp"
#include "lib/core/support/text.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <set>

namespace veltmark::auth::security {

namespace {

// The position of a character is its six-bit value, used for both encoding and decoding.
// Reordering it would make texts already issued decode to other bytes.
constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Separates the hash secret from the business id in a PIN digest's key.
constexpr std::string_view kPinKeySeparator = ":business-pin:";

constexpr auto kEmailWindow = std::chrono::hours(1);
constexpr auto kEmailSpacing = std::chrono::seconds(10);
constexpr auto kAddressWindow = std::chrono::minutes(10);
// Shared by both windows: five requests an hour for one e-mail address, and five in ten minutes
// for one client address.
constexpr std::size_t kRequestsPerWindow = 5;
constexpr auto kSweepInterval = std::chrono::minutes(10);

// Bytes from 0x80 up are accepted, so UTF-8 letters pass without being decoded. The parameter is
// unsigned because std::isalnum is undefined for negative values.
bool isAtext(unsigned char c) {
    if (std::isalnum(c) || c >= 0x80) {
        return true;
    }
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// A small RFC 5322 reader for one address: [phrase] "<" addr-spec ">" or a
// bare addr-spec, with folding white space between tokens.
class AddressParser {
public:
    explicit AddressParser(std::string_view s) : m_s(s) {}

    std::optional<std::string> parse() {
        skipSpace();
        if (m_pos >= m_s.size()) {
            return std::nullopt;
        }
        // Try a bare addr-spec first; else a name-addr.
        std::size_t start = m_pos;
        // A bare address counts only if nothing but spaces follows it. Otherwise the position goes
        // back to the start and the text is read again as a name with the address in angle
        // brackets.
        if (auto spec = addrSpec()) {
            skipSpace();
            if (m_pos == m_s.size()) {
                return spec;
            }
        }
        m_pos = start;
        // An empty name is accepted, so an address that stands in angle brackets alone passes.
        if (!phraseOrEmpty()) {
            return std::nullopt;
        }
        skipSpace();
        if (!consume('<')) {
            return std::nullopt;
        }
        // No spaces are skipped between the brackets and the address, so a space just inside
        // either bracket makes the whole text invalid.
        auto spec = addrSpec();
        if (!spec || !consume('>')) {
            return std::nullopt;
        }
        skipSpace();
        if (m_pos != m_s.size()) {
            return std::nullopt;
        }
        return spec;
    }

private:
    void skipSpace() {
        while (m_pos < m_s.size() && isSpace(m_s[m_pos])) {
            ++m_pos;
        }
    }

    bool consume(char c) {
        if (m_pos < m_s.size() && m_s[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Takes the longest run of allowed characters and gives nullopt, without moving, when there is
    // none. Where the dots stand is not judged here; dotAtom does that for addresses.
    std::optional<std::string> atom(bool allowDots) {
        std::size_t start = m_pos;
        while (m_pos < m_s.size() &&
               (isAtext(static_cast<unsigned char>(m_s[m_pos])) || (allowDots && m_s[m_pos] == '.'))) {
            ++m_pos;
        }
        if (m_pos == start) {
            return std::nullopt;
        }
        return std::string(m_s.substr(start, m_pos - start));
    }

    std::optional<std::string> dotAtom() {
        std::size_t start = m_pos;
        auto a = atom(true);
        if (!a) {
            return std::nullopt;
        }
        // Dots may only separate characters: ".a", "a." and "a..b" are refused. The position is
        // put back so the caller can try another reading.
        if (a->front() == '.' || a->back() == '.' || a->find("..") != std::string::npos) {
            m_pos = start;
            return std::nullopt;
        }
        return a;
    }

    // The result keeps its quotes and backslashes, so it can be put back into an address
    // unchanged. A text without a closing quote restores the position and gives nullopt.
    std::optional<std::string> quotedString() {
        std::size_t start = m_pos;
        if (!consume('"')) {
            return std::nullopt;
        }
        while (m_pos < m_s.size()) {
            char c = m_s[m_pos];
            if (c == '"') {
                ++m_pos;
                return std::string(m_s.substr(start, m_pos - start));
            }
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. A backslash at the very end leaves the string unclosed.
            if (c == '\\') {
                if (m_pos + 1 >= m_s.size()) {
                    break;
                }
                m_pos += 2;
                continue;
            }
            ++m_pos;
        }
        m_pos = start;
        return std::nullopt;
    }

    // Reads local part, at sign and domain with no spaces between them. Every failure restores the
    // position to the start, which parse() relies on for its second attempt.
    std::optional<std::string> addrSpec() {
        std::size_t start = m_pos;
        auto local = m_pos < m_s.size() && m_s[m_pos] == '"' ? quotedString() : dotAtom();
        if (!local || !consume('@')) {
            m_pos = start;
            return std::nullopt;
        }
        std::optional<std::string> domain;
        // A domain in square brackets is taken up to the first closing bracket and kept with its
        // brackets. An opening bracket, a backslash or a space inside makes it invalid.
        if (m_pos < m_s.size() && m_s[m_pos] == '[') {
            std::size_t close = m_s.find(']', m_pos);
            if (close == std::string_view::npos) {
                m_pos = start;
                return std::nullopt;
            }
            std::string_view literal = m_s.substr(m_pos + 1, close - m_pos - 1);
            if (literal.find_first_of("[\\ ") != std::string_view::npos) {
                m_pos = start;
                return std::nullopt;
            }
            domain = std::string(m_s.substr(m_pos, close - m_pos + 1));
            m_pos = close + 1;
        } else {
            domain = dotAtom();
        }
        if (!domain) {
            m_pos = start;
            return std::nullopt;
        }
        return *local + "@" + *domain;
    }

    // A display name: words that are atoms (dots allowed, as mail clients
    // write initials) or quoted strings. May be empty.
    bool phraseOrEmpty() {
        while (true) {
            skipSpace();
            // Reaching the end also returns true; parse() then refuses the text because the
            // opening angle bracket is missing. Each word read is at least one character long, so
            // the loop cannot stand still.
            if (m_pos >= m_s.size() || m_s[m_pos] == '<') {
                return true;
            }
            auto word = m_s[m_pos] == '"' ? quotedString() : atom(true);
            if (!word) {
                return false;
            }
        }
    }

    // A view and not a copy: the text must stay alive and unchanged until parse() has returned.
    std::string_view m_s;
    std::size_t m_pos = 0;
};

// The set is built on the first call and shared from then on. Entries must be whole domains in
// lower case, because isDisposableEmail lowers its input and looks for an exact match.
const std::set<std::string, std::less<>>& disposableDomains() {
    static const std::set<std::string, std::less<>> domains{
        "10minutemail.com", "10minutemail.net", "10minutemail.co.uk", "20minutemail.com",
        "33mail.com", "1secmail.com", "binkmail.com", "bobmail.info",
        "burnermail.io", "byom.de", "chammy.info", "devnullmail.com",
        "discard.email", "discardmail.com", "discardmail.de", "dispostable.com",
        "dropmail.me", "emailfake.com", "emailondeck.com", "emailtemporanea.com",
        "emlhub.com", "emltmp.com", "fakeinbox.com", "fakemail.net",
        "getairmail.com", "getnada.com", "grr.la", "guerrillamail.biz",
        "guerrillamail.com", "guerrillamail.de", "guerrillamail.net", "guerrillamail.org",
        "guerrillamailblock.com", "harakirimail.com", "inboxkitten.com", "incognitomail.com",
        "jetable.org", "letthemeatspam.com", "luxusmail.org", "mail-temp.com",
        "mailcatch.com", "maildrop.cc", "mailexpire.com", "mailforspam.com",
        "mailinator.com", "mailinator.net", "mailinator2.com", "mailmoat.com",
        "mailnesia.com", "mailnull.com", "mailtemp.info", "meltmail.com",
        "minuteinbox.com", "mintemail.com", "moakt.com", "mohmal.com",
        "mt2015.com", "mvrht.com", "mytemp.email", "nada.email",
        "owlymail.com", "pokemail.net", "sharklasers.com", "spam4.me",
        "spambox.us", "spamdecoy.net", "spamex.com", "spamgourmet.com",
        "temp-mail.io", "temp-mail.org", "tempail.com", "tempinbox.com",
        "tempmail.com", "tempmail.dev", "tempmail.net", "tempmailo.com",
        "tempr.email", "throwawaymail.com", "tmail.ws", "tmpmail.net",
        "tmpmail.org", "trash-mail.com", "trashmail.com", "trashmail.de",
        "trashmail.net", "yopmail.com", "yopmail.fr", "yopmail.net",
    };
    return domains;
}

} // namespace

// The 32 digest bytes become 64 hex characters. Empty input is valid and has a digest of its own.
std::string sha256Hex(std::string_view data) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    return text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// The buffer has room for the largest digest OpenSSL knows, so only the first "length" bytes, as
// reported by HMAC, are turned into hex.
std::string hmacSha256Hex(std::string_view key, std::string_view message) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(), &length);
    return text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

// Every byte is compared and the differences are gathered, so the time taken does not show where
// the first mismatch stands. Unequal lengths return at once, which reveals nothing when both sides
// are digests of a fixed length.
bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

std::string base64UrlEncode(std::string_view bytes) {
    std::string out;
    // Room for the rounded-up length without padding: 1 byte needs (4 + 2) / 3 = 2 characters and
    // 32 bytes need 130 / 3 = 43.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kBase64Url[(buffer >> bits) & 0x3F]);
        }
    }
    // Leftover bits are moved to the top of a last character and filled with zeros. The byte 0xFF
    // gives 63, "_", and leaves the bits 11; these become 110000, which is 48, so the text is
    // "_w".
    if (bits > 0) {
        out.push_back(kBase64Url[(buffer << (6 - bits)) & 0x3F]);
    }
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    // A single character beyond a group of four carries only six bits, too few for a byte, so no
    // encoder produces such a length. Padding is refused further down because "=" is not in the
    // alphabet, and empty text decodes to an empty string.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        auto pos = kBase64Url.find(c);
        if (pos == std::string_view::npos) {
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Leftover bits of the last character must be zero in canonical text.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
        return std::nullopt;
    }
    return out;
}

namespace {

// Works byte by byte, so a UTF-8 letter of two bytes becomes two escapes. The flag changes only
// the space: "a b&c" becomes "a+b%26c" for a query and "a%20b%26c" for a path.
std::string escape(std::string_view s, bool query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ' && query) {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

} // namespace

std::string queryEscape(std::string_view s) {
    return escape(s, true);
}

// A slash is escaped as well, as %2F, so the result stays one path segment. Escape each segment by
// itself and not a whole path.
std::string pathEscape(std::string_view s) {
    return escape(s, false);
}

// Quotes are replaced too, so the result also fits inside a quoted attribute. Each character is
// looked at once, so the ampersands of the replacements are not escaped again, but calling this
// twice on a text would do so.
std::string htmlEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

SessionToken generateSessionToken() {
    std::string raw;
    try {
        raw = random::bytes(32);
    } catch (...) {
        rethrowWrapped("generate session token");
    }
    SessionToken token;
    token.token = base64UrlEncode(raw);
    // The digest covers the encoded text and not the raw bytes, because that text is what a client
    // sends back and what hashSessionToken will be given.
    token.digest = hashSessionToken(token.token);
    return token;
}

// A plain digest without key or salt suffices here, as 256 random bits cannot be found by
// guessing. It must stay the same function for issuing and checking, or existing sessions stop
// matching.
std::string hashSessionToken(std::string_view token) {
    return sha256Hex(token);
}

// Splits the header at any run of white space and wants exactly two words, the first being
// "bearer" in any case. "Bearer   abc" gives "abc", while "abc" alone or "Bearer a b" throws.
std::string bearerToken(std::string_view header) {
    std::vector<std::string_view> parts;
    std::string_view s = text::trim(header);
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        if (i > start) {
            parts.push_back(s.substr(start, i - start));
        }
    }
    if (parts.size() != 2 || !text::iequals(parts[0], "bearer") || parts[1].empty()) {
        throw Error(kMissingBearerToken);
    }
    return std::string(parts[1]);
}

std::optional<std::string> parseAddress(std::string_view text) {
    // Line breaks and zero bytes are looked for before trimming, so even one at the very end makes
    // the address invalid. This keeps an accepted address from starting a new line in a mail
    // header.
    if (text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return AddressParser(text::trim(text)).parse();
}

// Parsing serves only as a check: the result is the whole trimmed, lower-case input and not the
// address taken out of it. Use this form wherever addresses are stored, compared or hashed.
std::string normalizeEmail(std::string_view email) {
    std::string normalized = text::toLower(text::trim(email));
    if (normalized.empty()) {
        throw Error(kInvalidAuthInput, "email is required");
    }
    if (!parseAddress(normalized)) {
        throw Error(kInvalidAuthInput, "email is invalid");
    }
    return normalized;
}

// An unknown mode gives an empty string instead of an error, so the caller decides when to refuse
// it.
std::string normalizeMode(std::string_view mode) {
    std::string m = text::toLower(text::trim(mode));
    if (m == "login" || m == "signup") {
        return m;
    }
    return {};
}

bool isDisposableEmail(std::string_view email) {
    auto parts = text::split(text::toLower(text::trim(email)), '@');
    // Text without exactly one at sign is simply not counted as disposable; whether it is a valid
    // address is for normalizeEmail to say.
    if (parts.size() != 2) {
        return false;
    }
    return disposableDomains().count(parts[1]) > 0;
}

std::size_t disposableDomainCount() {
    return disposableDomains().size();
}

std::string generateOTP() {
    // Rejection sampling keeps the draw uniform over 0..999999.
    constexpr std::uint32_t kLimit = 4294000000u; // a multiple of 1000000
    // Four random bytes give 4294967296 values, and the top 967296 are drawn again, about one draw
    // in 4400. Without that, the codes 000000 to 967295 would each have 4295 chances and the rest
    // only 4294.
    while (true) {
        std::string raw = random::bytes(4);
        std::uint32_t v = 0;
        std::memcpy(&v, raw.data(), 4);
        if (v < kLimit) {
            char buf[8];
            // Zeros in front keep the length at six: 42917 becomes "042917". The buffer holds the
            // six digits and the closing zero byte.
            std::snprintf(buf, sizeof buf, "%06u", v % 1000000u);
            return buf;
        }
    }
}

// Does no trimming, so spaces around the code must be removed before the call.
bool isOtpCode(std::string_view code) {
    return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The address is part of the message, so the same code gives a different digest for every address
// and cannot be used for another one. Both issuing and checking must pass the address in the same
// normalized form.
std::string hashOTP(std::string_view secret, std::string_view email, std::string_view code) {
    std::string message(email);
    message += ':';
    message += code;
    return hmacSha256Hex(secret, message);
}

bool isValidPin(std::string_view pin) {
    return pin.size() >= 4 && pin.size() <= 6 &&
           std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The business id goes into the key, so equal PINs of two businesses have different digests. A
// change to the secret, the separator or the id makes stored digests stop matching.
std::string hashBusinessPin(std::string_view secret, std::string_view businessId, std::string_view pin) {
    std::string key(secret);
    key += kPinKeySeparator;
    key += businessId;
    return hmacSha256Hex(key, pin);
}

// Every type other than exactly "secret" gets the second prefix, including an empty or misspelled
// one.
std::string apiKeyPrefix(std::string_view keyType) {
    return keyType == "secret" ? "vlt_sk_live_" : "vlt_pk_live_";
}

// The same key always gives the same digest, so a stored key can be found by its digest alone.
std::string hashAPIKey(std::string_view key) {
    return sha256Hex(key);
}

std::string apiKeyText(std::string_view sent) {
    std::string key = text::trimmed(sent);
    // "bearer " has seven characters, and the size test admits just the texts that can hold it.
    // "Bearer abc" gives "abc", and a key sent without the word is returned as it is.
    if (key.size() > 6 && text::istartsWith(key, "bearer ")) {
        key = text::trimmed(std::string_view(key).substr(7));
    }
    return key;
}

std::string validPort(std::string_view port) {
    // At most five digits means at most 99999, so std::stoi below can neither overflow nor meet a
    // character it cannot read.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {};
    }
    int value = std::stoi(std::string(port));
    if (value < 1 || value > 65535) {
        return {};
    }
    // The text goes back unchanged, so zeros in front stay. An empty result means the port is not
    // valid.
    return std::string(port);
}

namespace {

/// The times of a key, made room for when the key is new and its map full:
/// first the keys whose newest time has left the window (they decide
/// nothing), then, if that was not enough, the tenth of the keys whose
/// newest time is oldest.
std::vector<timefmt::TimePoint>& timesOf(RateTracker::Times& map, std::string key, timefmt::TimePoint now,
                                         std::chrono::microseconds window) {
    // A known key returns before any clearing, so only new keys can push others out of a full map.
    if (auto it = map.find(key); it != map.end()) {
        return it->second;
    }
    if (map.size() >= RateTracker::kMaxKeys) {
        std::erase_if(map, [&](const auto& entry) {
            return entry.second.empty() || !(entry.second.back() > now - window);
        });
    }
    if (map.size() >= RateTracker::kMaxKeys) {
        std::vector<timefmt::TimePoint> newest;
        newest.reserve(map.size());
        for (const auto& entry : map) {
            // back() needs at least one time in each entry. The removal above has just dropped the
            // empty ones, so keep it before this loop.
            newest.push_back(entry.second.back());
        }
        const auto cut = newest.begin() + static_cast<std::ptrdiff_t>(RateTracker::kMaxKeys / 10);
        // Puts at the cut the time that would stand there in sorted order, without sorting the
        // rest. With a limit of 100 the cut is position 10, so at most ten keys are strictly older
        // than it.
        std::nth_element(newest.begin(), cut, newest.end());
        const timefmt::TimePoint oldestKept = *cut;
        std::erase_if(map, [&](const auto& entry) { return entry.second.back() < oldestKept; });
        // Ties at the cut go only as far as needed.
        for (auto it = map.begin(); it != map.end() && map.size() >= RateTracker::kMaxKeys;) {
            it = it->second.back() == oldestKept ? map.erase(it) : std::next(it);
        }
    }
    return map.emplace(std::move(key), std::vector<timefmt::TimePoint>{}).first->second;
}

} // namespace

// Checks the e-mail address first and the client address second, each only when it is not blank.
// The e-mail time is recorded before the client address is judged, so a request refused at the
// second step still counts for the first. The lock is held throughout, which keeps the references
// from timesOf valid.
bool RateTracker::allow(std::string_view clientIp, std::string_view email, timefmt::TimePoint now) {
    std::lock_guard lock(m_mutex);
    // Sweeping happens as part of a request, at most once in ten minutes, so no timer or thread is
    // needed.
    if (now - m_lastSweep >= kSweepInterval) {
        sweep(now);
        m_lastSweep = now;
    }

    std::string emailKey = text::toLower(text::trim(email));
    if (!emailKey.empty()) {
        auto& times = timesOf(m_byEmail, std::move(emailKey), now, kEmailWindow);
        // A time exactly one hour old is already outside the window. Times are appended in order
        // of arrival, so back() is the newest as long as callers pass a clock that does not run
        // backwards.
        std::erase_if(times, [&](timefmt::TimePoint t) { return !(t > now - kEmailWindow); });
        // With the last request at 12:00:00, one at 12:00:09 is refused and one at 12:00:10
        // passes. Returning without recording means that repeated tries do not lengthen the wait.
        if (!times.empty() && now - times.back() < kEmailSpacing) {
            return false;
        }
        if (times.size() >= kRequestsPerWindow) {
            return false;
        }
        times.push_back(now);
    }

    std::string addressKey = text::trimmed(clientIp);
    // Loopback clients are exempt from the limit by client address, but the limit by e-mail
    // address above still holds for them.
    if (!addressKey.empty() && addressKey != "127.0.0.1" && addressKey != "::1" && addressKey != "localhost") {
        auto& times = timesOf(m_byAddress, std::move(addressKey), now, kAddressWindow);
        std::erase_if(times, [&](timefmt::TimePoint t) { return !(t > now - kAddressWindow); });
        if (times.size() >= kRequestsPerWindow) {
            return false;
        }
        times.push_back(now);
    }
    return true;
}

// Adds up the keys of both maps, including those whose times have run out but which no sweep has
// dropped yet.
std::size_t RateTracker::trackedKeys() const {
    std::lock_guard lock(m_mutex);
    return m_byEmail.size() + m_byAddress.size();
}

// Takes no lock itself: the caller must hold m_mutex, as allow() does.
void RateTracker::sweep(timefmt::TimePoint now) {
    // A key whose newest time has left its window would be pruned to nothing
    // at its next check, so dropping it now changes no decision.
    std::erase_if(m_byEmail, [&](const auto& entry) {
        return entry.second.empty() || !(entry.second.back() > now - kEmailWindow);
    });
    std::erase_if(m_byAddress, [&](const auto& entry) {
        return entry.second.empty() || !(entry.second.back() > now - kAddressWindow);
    });
}

// The tracker is created on the first call, which C++ makes safe between threads. Its counts live
// in memory, so they start empty after a restart and are not shared with other processes.
RateTracker& otpRateTracker() {
    static RateTracker tracker;
    return tracker;
}

} // namespace veltmark::auth::security
