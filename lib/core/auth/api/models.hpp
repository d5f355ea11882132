#pragma once

// Records of sign-in, sessions, businesses and API keys, and the error values
// of the auth module. Every module reads the signed-in state through these.

#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/timefmt.hpp"

#include <optional>
#include <string>
#include <vector>

namespace veltmark::auth {

/// A person who signs in.
struct User {
    std::string id;
    std::string email;
    std::string fullName;
    std::string status;
};

/// A business as one member sees it. `permissions` is absent (JSON null) for
/// a membership without permission rows in the aggregated session lists.
struct Business {
    std::string id;
    std::string name;
    std::string role; // "owner", an employee role, or "api" for API-key callers
    std::optional<std::vector<std::string>> permissions;
    bool pinEnabled = false;

    /// The permission names, empty when there are none.
    const std::vector<std::string>& permissionList() const;
};

/// The signed-in state of one session.
struct SessionResponse {
    timefmt::TimePoint expiresAt{};
    User user;
    std::vector<Business> businesses;
};

/// The answer of a finished sign-in.
struct AuthResponse {
    std::string accessToken;
    std::string tokenType = "Bearer";
    timefmt::TimePoint expiresAt{};
    User user;
    std::vector<Business> businesses;
};

enum class AuthMode { Login, Signup };

/// One row of otp_challenges; never sent as JSON.
struct OTPChallenge {
    std::string id;
    std::string email;
    std::string mode; // "login" or "signup" as stored
    std::string codeHash;
    std::string fullName;
    std::string businessName;
    timefmt::TimePoint expiresAt{};
    int attemptCount = 0;
};

/// A business's key for outside shops. The digest never leaves the store.
struct APIKey {
    std::string id;
    std::string businessId;
    std::string name;
    std::string keyPrefix;
    std::string keyType; // "publishable" or "secret"
    std::vector<std::string> permissions;
    std::optional<timefmt::TimePoint> lastUsedAt;
    std::optional<timefmt::TimePoint> revokedAt;
    timefmt::TimePoint createdAt{};
};

struct CreateAPIKeyResponse {
    APIKey apiKey;
    std::string rawKey;
};

/// The body of a code request; `clientIp` is filled by the handler.
struct OTPRequest {
    std::string email;
    std::string mode;
    std::string name;
    std::string fullName;
    std::string businessName;
    std::string honeypot; // "company_website"
    std::string clientIp;
};

struct OTPRequestResponse {
    timefmt::TimePoint expiresAt{};
    std::string debugOtp;
};

struct SetBusinessPinRequest {
    std::string businessId;
    std::string currentPin;
    std::string newPin;
    bool pinEnabled = false;
};

struct BusinessPinStatus {
    std::string businessId;
    bool pinEnabled = false;
};

// JSON forms of the records, with the keys every client reads.
json::Value toJson(const User& user);
json::Value toJson(const Business& business);
json::Value toJson(const std::vector<Business>& businesses);
json::Value toJson(const SessionResponse& session);
json::Value toJson(const AuthResponse& auth);
json::Value toJson(const APIKey& key);
json::Value toJson(const CreateAPIKeyResponse& created);
json::Value toJson(const OTPRequestResponse& response);
json::Value toJson(const BusinessPinStatus& status);

// Error values of the auth module, tested by identity through any wrapping.
inline constexpr ErrorKind kOtpChallengeNotFound{"otp challenge not found"};
inline constexpr ErrorKind kOtpChallengeConsumed{"otp challenge was already consumed"};
inline constexpr ErrorKind kUserNotFound{"user not found"};
inline constexpr ErrorKind kUserAlreadyExists{"user already exists"};
inline constexpr ErrorKind kBusinessAccessDenied{"business access denied"};
inline constexpr ErrorKind kSessionInvalid{"session is invalid"};
inline constexpr ErrorKind kBusinessNotFound{"business not found"};
inline constexpr ErrorKind kAPIKeyNotFound{"api key not found"};
inline constexpr ErrorKind kAPIKeyRevoked{"api key is revoked"};

inline constexpr ErrorKind kMissingBearerToken{"missing bearer token"};
inline constexpr ErrorKind kMissingBusinessId{"missing business id"};
inline constexpr ErrorKind kForbidden{"forbidden"};
inline constexpr ErrorKind kInvalidAuthInput{"invalid auth input"};
inline constexpr ErrorKind kDisposableEmail{"disposable email addresses are not permitted"};
inline constexpr ErrorKind kRateLimited{"too many requests, please wait before trying again"};
inline constexpr ErrorKind kInvalidOtp{"invalid otp"};
inline constexpr ErrorKind kOtpExpired{"otp expired"};
inline constexpr ErrorKind kTooManyOtpAttempts{"too many otp attempts"};
inline constexpr ErrorKind kInvalidLocationPin{"invalid location pin"};
inline constexpr ErrorKind kLocationPinRequired{"location pin is required"};
inline constexpr ErrorKind kInvalidOrRevokedAPIKey{"invalid or revoked api key"};
inline constexpr ErrorKind kSessionLoadTimeout{"timed out waiting for session load"};
inline constexpr ErrorKind kMailQueueFull{"too many sign-in e-mails are waiting"};
inline constexpr ErrorKind kHashSecretMissing{"auth otp hash secret is not configured"};

} // namespace veltmark::auth
