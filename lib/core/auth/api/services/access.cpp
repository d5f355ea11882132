// Business PINs, API keys and the two deletions.

#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/auth/api/services/service.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/random.hpp"
#include "lib/core/support/text.hpp"

namespace veltmark::auth {

namespace {

// Setting and checking a PIN both come through here, so a stored digest matches only when the
// business id, the PIN and the secret are the same as when it was made. Callers therefore trim the
// id and the PIN first.
std::string pinDigest(const config::Config& cfg, std::string_view businessId, std::string_view pin) {
    // A PIN is never hashed with an empty key.
    if (cfg.auth.otpHashSecret.empty()) {
        throw Error(kHashSecretMissing).wrap("business pin");
    }
    return security::hashBusinessPin(cfg.auth.otpHashSecret, businessId, pin);
}

} // namespace

// A returned false means that no PIN is in force; a wrong or missing PIN is thrown instead, so
// callers must not read false as a failed check. Access is settled before the PIN record is read,
// and because the result of authorizeBusiness is not looked at, it can refuse only by throwing.
BusinessPinStatus Service::verifyBusinessPin(std::string_view userId, std::string_view rawBusinessId,
                                             std::string_view rawPin) {
    std::string businessId = text::trimmed(rawBusinessId);
    if (businessId.empty()) {
        throw Error(kInvalidAuthInput, "business id is required");
    }
    authorizeBusiness(userId, businessId);
    BusinessPinInfo info = m_repo.getBusinessPinInfo(businessId);
    // A PIN is in force only with both the flag and a stored hash; setBusinessPin applies the same
    // test, so the two must change together.
    if (!info.enabled || info.hash.empty()) {
        return BusinessPinStatus{businessId, false};
    }
    std::string pin = text::trimmed(rawPin);
    if (pin.empty()) {
        throw Error(kLocationPinRequired);
    }
    // Compared in constant time, so that the time taken does not tell how much of the digest was
    // right.
    if (!security::constantTimeEquals(pinDigest(m_cfg, businessId, pin), info.hash)) {
        throw Error(kInvalidLocationPin);
    }
    return BusinessPinStatus{businessId, true};
}

// The id given by the caller wins; the one in the request counts only when the first is blank
// after trimming.
BusinessPinStatus Service::setBusinessPin(std::string_view admittedBusinessId, const SetBusinessPinRequest& request) {
    std::string businessId = text::trimmed(admittedBusinessId);
    if (businessId.empty()) {
        businessId = text::trimmed(request.businessId);
    }
    if (businessId.empty()) {
        throw Error(kInvalidAuthInput, "business id is required");
    }
    BusinessPinInfo info = m_repo.getBusinessPinInfo(businessId);
    // A PIN in force must be proven before it is replaced or turned off. With none in force, the
    // first one is set without a current PIN.
    if (info.enabled && !info.hash.empty()) {
        std::string current = text::trimmed(request.currentPin);
        if (current.empty()) {
            throw Error(kInvalidLocationPin, "current pin is required");
        }
        if (!security::constantTimeEquals(pinDigest(m_cfg, businessId, current), info.hash)) {
            throw Error(kInvalidLocationPin);
        }
    }
    // Turning the PIN off also wipes its hash, so turning it on again needs a new PIN; any new PIN
    // in this request is ignored.
    if (!request.pinEnabled) {
        m_repo.updateBusinessPin(businessId, "", false);
        dropCachedSessionsOfBusiness(businessId);
        return BusinessPinStatus{businessId, false};
    }
    std::string pin = text::trimmed(request.newPin);
    if (!security::isValidPin(pin)) {
        throw Error(kInvalidAuthInput, "pin must be 4 to 6 digits");
    }
    m_repo.updateBusinessPin(businessId, pinDigest(m_cfg, businessId, pin), true);
    // The cache is dropped after the write, since a request between the two steps could otherwise
    // cache the old state again.
    dropCachedSessionsOfBusiness(businessId);
    return BusinessPinStatus{businessId, true};
}

// The raw key leaves only in this response: the repository is given its prefix and digest, so a
// lost key cannot be read back and must be replaced.
CreateAPIKeyResponse Service::generateAPIKey(std::string_view businessId, std::string_view name,
                                             std::string_view keyType, const std::vector<std::string>& permissions) {
    if (businessId.empty()) {
        throw Error(kMissingBusinessId);
    }
    // A type left out makes a publishable key; any type but the two would
    // give the caller a key other than the one asked for.
    if (!keyType.empty() && keyType != "secret" && keyType != "publishable") {
        throw Error(kInvalidAuthInput, "key type must be publishable or secret");
    }
    std::string type = keyType.empty() ? "publishable" : std::string(keyType);
    std::string prefix = security::apiKeyPrefix(type);
    std::string raw;
    try {
        // 24 random bytes become 48 hex characters behind the prefix.
        raw = prefix + text::hex(random::bytes(24));
    } catch (...) {
        rethrowWrapped("generate random key");
    }
    std::vector<std::string> granted = permissions;
    // An empty list means the default of the type, not a key without rights: a secret key then
    // gets the wildcard.
    if (granted.empty()) {
        granted = type == "secret" ? std::vector<std::string>{"*"}
                                   : std::vector<std::string>{"storefront.read", "storefront.orders"};
    }
    APIKey key = m_repo.createAPIKey(businessId, name, prefix, security::hashAPIKey(raw), type, granted);
    return CreateAPIKeyResponse{std::move(key), std::move(raw)};
}

// The key is found by its digest, so hashAPIKey must stay the same here and in generateAPIKey, or
// the stored keys stop matching.
std::pair<APIKey, Business> Service::authenticateAPIKey(std::string_view keyText) {
    const std::string key = security::apiKeyText(keyText);
    if (key.empty()) {
        throw Error(kMissingBearerToken);
    }
    std::pair<APIKey, Business> found;
    try {
        found = m_repo.getAPIKeyByHash(security::hashAPIKey(key));
    } catch (const Error& e) {
        // Unknown and revoked keys get one answer, so a caller cannot learn that a key once
        // existed. Other errors, such as a failing database, pass through unchanged.
        if (e.is(kAPIKeyNotFound) || e.is(kAPIKeyRevoked)) {
            throw Error(kInvalidOrRevokedAPIKey);
        }
        throw;
    }
    // The last-use stamp runs beside the request; nobody waits for it.
    m_background->stampAPIKeyUse(m_repo, found.first.id);
    return found;
}

// Cached sessions go only after the deletion has succeeded; if it throws, the cache stays as it
// was.
void Service::deleteBusinessWorkspace(std::string_view userId, std::string_view businessId) {
    if (userId.empty() || businessId.empty()) {
        throw Error("user_id and business_id are required");
    }
    m_repo.deleteBusinessWorkspace(userId, businessId);
    dropCachedSessionsOfBusiness(businessId);
}

void Service::deleteUserAccount(std::string_view userId) {
    if (userId.empty()) {
        throw Error("user_id is required");
    }
    m_repo.deleteUserAccount(userId);
    // Dropped by user rather than by business, because the sessions of the deleted user are the
    // ones that must end.
    dropCachedSessionsOfUsers({std::string(userId)});
}

} // namespace veltmark::auth
