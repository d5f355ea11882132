#pragma once

// The auth service: e-mail code and Google sign-in, session checks with the
// process-wide session cache, business access and permissions, business PINs,
// API keys and deletions. Every route registration builds its own copy; the
// caches and the code-request limiter are shared by all copies.

#include "lib/core/auth/api/models.hpp"
#include "lib/core/auth/api/repository.hpp"
#include "lib/core/auth/api/services/background.hpp"
#include "lib/core/config/config.hpp"
#include "lib/core/database/database.hpp"
#include "lib/core/support/timefmt.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltmark::auth {

/// Gives the current time; the system clock unless a test injects another.
using ClockFn = std::function<timefmt::TimePoint()>;

/// The system clock.
timefmt::TimePoint systemNow();

/// The configured session lifetime (168 hours when 0 or less).
std::chrono::hours sessionLifetime(const config::Config& cfg);

class Service {
public:
    Service(config::Config cfg, std::shared_ptr<db::Pool> pool, ClockFn clock = systemNow);

    const config::Config& config() const { return m_cfg; }
    Repository& repository() { return m_repo; }

    // E-mail code sign-in.
    OTPRequestResponse requestOTP(const OTPRequest& request);
    AuthResponse verifyOTP(std::string_view email, std::string_view code);

    // Sessions and access.
    /// The signed-in state for an `Authorization` header value.
    SessionResponse authenticate(std::string_view authorization);
    /// The business as the user sees it, read fresh from the database.
    Business authorizeBusiness(std::string_view userId, std::string_view businessId);
    /// Whether the user may do the action in the module of the business.
    bool hasPermission(std::string_view userId, std::string_view businessId, std::string_view module,
                       std::string_view action);
    void logout(std::string_view authorization);

    // Google sign-in.
    /// The consent page's URL for an encoded state and redirect URI.
    std::string googleAuthUrl(std::string_view encodedState, std::string_view redirectUri) const;
    AuthResponse handleGoogleCallback(std::string_view code, std::string_view redirectUri);

    // PINs, API keys, deletions.
    BusinessPinStatus verifyBusinessPin(std::string_view userId, std::string_view businessId, std::string_view pin);
    BusinessPinStatus setBusinessPin(std::string_view admittedBusinessId, const SetBusinessPinRequest& request);
    CreateAPIKeyResponse generateAPIKey(std::string_view businessId, std::string_view name,
                                        std::string_view keyType, const std::vector<std::string>& permissions);
    /// The key and its business (role "api") for a key text as sent.
    std::pair<APIKey, Business> authenticateAPIKey(std::string_view keyText);
    void deleteBusinessWorkspace(std::string_view userId, std::string_view businessId);
    void deleteUserAccount(std::string_view userId);

    /// How long a request waits for another request's load of the same
    /// session (5 s).
    static constexpr std::chrono::seconds kSessionLoadWait{5};
    /// Age up to which a cached session is served.
    static constexpr std::chrono::seconds kSessionCacheTtl{300};
    /// Cache size above which an insert first empties the whole cache.
    static constexpr std::size_t kSessionCacheLimit = 1000;

private:
    config::Config m_cfg;
    Repository m_repo;
    ClockFn m_now;
    // Shared by every copy of the service: the last-use stamps and e-mails.
    std::shared_ptr<BackgroundTasks> m_background;
};

/// Number of sessions in the process-wide cache (for tests and diagnostics).
std::size_t sessionCacheSize();

/// Whether an `Authorization` header value is that of a session in this
/// process's cache, not expired, whose user belongs to the business. Reads no
/// database: a session not cached yet answers false.
bool cachedSessionBelongsTo(std::string_view authorization, std::string_view businessId);

/// Whether an `Authorization` header value is that of a session in this
/// process's cache, not expired. Reads no database.
bool cachedSessionKnown(std::string_view authorization);

/// The line of an `Authorization` header value's session in this process's
/// cache, not expired: `businessId` when the session belongs to it, else its
/// user's ("user:" and the id); empty when it is not cached. Reads no
/// database.
std::string cachedSessionLine(std::string_view authorization, std::string_view businessId);

/// Drops at once, in this process, every cached session of these users (an
/// account deleted, an employee's access changed), so that their next request
/// reads the database again.
void dropCachedSessionsOfUsers(const std::vector<std::string>& userIds);
/// Drops at once, in this process, every cached session that lists this
/// business (its PIN changed, or it was deleted).
void dropCachedSessionsOfBusiness(std::string_view businessId);

} // namespace veltmark::auth
