#pragma once

// Digests, tokens, codes and the small text rules of sign-in: e-mail
// addresses, modes, disposable domains, PINs, API keys, ports, and the
// process-wide code-request limiter.

#include "lib/core/support/timefmt.hpp"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltmark::auth::security {

std::string sha256Hex(std::string_view data);
std::string hmacSha256Hex(std::string_view key, std::string_view message);
/// Equal lengths and every byte equal, without stopping at the first
/// difference.
bool constantTimeEquals(std::string_view a, std::string_view b);

/// Base64 with the URL-safe alphabet, without padding.
std::string base64UrlEncode(std::string_view bytes);
/// Nothing when the text is not unpadded URL-safe base64.
std::optional<std::string> base64UrlDecode(std::string_view text);

/// Escapes a URL query component ("a b" gives "a+b").
std::string queryEscape(std::string_view s);
/// Escapes a URL path segment ("a b" gives "a%20b").
std::string pathEscape(std::string_view s);
/// &, ', <, > and " as entities.
std::string htmlEscape(std::string_view s);

struct SessionToken {
    std::string token;  // 43 characters of URL-safe base64
    std::string digest; // SHA-256 hex of the token
};
/// Throws "generate session token: %w" when the random source fails.
SessionToken generateSessionToken();
std::string hashSessionToken(std::string_view token);
/// The token of "Bearer <token>" (scheme in any case, runs of white space);
/// throws "missing bearer token" for anything else.
std::string bearerToken(std::string_view header);

/// The bare address of one RFC 5322 address ("Name <a@b.c>" gives "a@b.c"),
/// or nothing when the text is not exactly one address. Text holding CR or LF
/// is never an address.
std::optional<std::string> parseAddress(std::string_view text);
/// Trimmed and lower-cased; throws "invalid auth input: email is required" or
/// "invalid auth input: email is invalid".
std::string normalizeEmail(std::string_view email);
/// "login" or "signup", else empty.
std::string normalizeMode(std::string_view mode);
bool isDisposableEmail(std::string_view email);
/// The number of domains in the disposable set.
std::size_t disposableDomainCount();

/// Six decimal digits drawn uniformly from 000000 to 999999.
std::string generateOTP();
/// Exactly six ASCII digits.
bool isOtpCode(std::string_view code);
/// HMAC-SHA256 hex keyed with the secret over "email:code".
std::string hashOTP(std::string_view secret, std::string_view email, std::string_view code);

/// 4 to 6 ASCII digits.
bool isValidPin(std::string_view pin);
/// HMAC-SHA256 hex keyed with the secret, a separator and the business id,
/// over the PIN.
std::string hashBusinessPin(std::string_view secret, std::string_view businessId, std::string_view pin);

/// The 12-character head of a key of that type ("vlt_pk_live_", "vlt_sk_live_").
std::string apiKeyPrefix(std::string_view keyType);
std::string hashAPIKey(std::string_view key);
/// The key as sent, trimmed, without a "Bearer " before it.
std::string apiKeyText(std::string_view sent);

/// The text when it is a decimal TCP port number (1 to 65535), else empty.
std::string validPort(std::string_view port);

/// The code-request limiter: per e-mail address 5 in an hour and 10 s apart,
/// per client address 5 in 10 minutes (loopback and empty addresses exempt).
/// Keys whose times have all left their window are swept now and then, so
/// the maps hold only recent requesters; and each map holds at most
/// `kMaxKeys` keys: a new key that finds its map full first drops the keys
/// that decide nothing any more, then the tenth of the keys that asked least
/// recently, so that a flood of new addresses costs bounded memory.
class RateTracker {
public:
    static constexpr std::size_t kMaxKeys = 10000;

    bool allow(std::string_view clientIp, std::string_view email, timefmt::TimePoint now);
    /// Keys held in the two maps together.
    std::size_t trackedKeys() const;

    using Times = std::map<std::string, std::vector<timefmt::TimePoint>, std::less<>>;

private:
    void sweep(timefmt::TimePoint now);

    mutable std::mutex m_mutex;
    Times m_byEmail;
    Times m_byAddress;
    timefmt::TimePoint m_lastSweep{};
};

/// The one limiter of the process, shared by every copy of the auth service.
RateTracker& otpRateTracker();

} // namespace veltmark::auth::security
