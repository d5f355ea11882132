#pragma once

// The SQL layer of sign-in: users, one-time code challenges, sessions,
// memberships and permissions, business PINs and API keys.

#include "lib/core/auth/api/models.hpp"
#include "lib/core/database/database.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltmark::auth {

/// The user and the user's businesses after a finished sign-in.
struct SignedIn {
    User user;
    std::vector<Business> businesses;
};

struct BusinessPinInfo {
    std::string hash;
    bool enabled = false;
};

class Repository {
public:
    explicit Repository(std::shared_ptr<db::Pool> pool);

    bool userExists(std::string_view email);
    bool userOwnsBusinessNamed(std::string_view email, std::string_view businessName);
    /// The new challenge's id.
    std::string createOTPChallenge(const OTPChallenge& challenge);
    void deleteOTPChallenge(std::string_view id);
    /// The newest unconsumed challenge of the address (expired ones too).
    OTPChallenge findLatestPendingOTP(std::string_view email);
    void incrementOTPAttempts(std::string_view challengeId);
    /// Claims the challenge, finds or makes the user (and a business at
    /// sign-up) and opens the session, all in one transaction.
    SignedIn completeVerifiedOTP(std::string_view tokenDigest, timefmt::TimePoint expiresAt,
                                 const OTPChallenge& challenge);
    SignedIn findOrCreateGoogleUser(std::string_view email, std::string_view fullName, std::string_view tokenDigest,
                                    timefmt::TimePoint expiresAt);
    /// The live session with that digest; throws "session is invalid".
    SessionResponse sessionContext(std::string_view tokenDigest);
    Business businessForUser(std::string_view userId, std::string_view businessId);
    bool hasPermission(std::string_view userId, std::string_view businessId, std::string_view module,
                       std::string_view action);
    void revokeSession(std::string_view tokenDigest);

    BusinessPinInfo getBusinessPinInfo(std::string_view businessId);
    void updateBusinessPin(std::string_view businessId, std::string_view hash, bool enabled);

    std::pair<APIKey, Business> getAPIKeyByHash(std::string_view digest);
    APIKey createAPIKey(std::string_view businessId, std::string_view name, std::string_view keyPrefix,
                        std::string_view digest, std::string_view keyType, const std::vector<std::string>& permissions);
    /// The business's live keys, newest first; nothing when there are none.
    std::optional<std::vector<APIKey>> listAPIKeys(std::string_view businessId);
    void revokeAPIKey(std::string_view businessId, std::string_view keyId);
    void touchAPIKey(std::string_view keyId);

    void deleteBusinessWorkspace(std::string_view userId, std::string_view businessId);
    void deleteUserAccount(std::string_view userId);

private:
    std::shared_ptr<db::Pool> m_pool;
};

} // namespace veltmark::auth
