/*
 * Puts auth rows straight into a database so that a test can begin with a caller who is already
 * signed in. Each helper runs its own inserts, and ids travel as text from one helper to the next:
 * createOwner makes the user and the business first, because the membership and the session refer
 * to them. For sessions and API keys the table gets a digest and the caller gets the raw secret,
 * which cannot be read back later.
 */
#include "lib/core/auth/api/test_fixtures.hpp"

#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/support/random.hpp"
#include "lib/core/support/text.hpp"

namespace veltmark::authtest {

auth::User createUser(db::Pool& pool, const std::string& email, const std::string& fullName) {
    // The status is not given here but comes back from the insert, so the returned user shows what
    // the table filled in. The order after RETURNING must match the indexes 0 to 3 below.
    auto result = pool.exec("INSERT INTO users (email, full_name) VALUES ($1, $2) "
                            "RETURNING id::text, email, full_name, status",
                            {text::toLower(email), fullName});
    auto row = result[0];
    return auth::User{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                      row.get<std::string>(3)};
}

std::string createBusiness(db::Pool& pool, const std::string& name) {
    return pool.exec("INSERT INTO businesses (name) VALUES ($1) RETURNING id::text", {name})[0].get<std::string>(0);
}

void addMember(db::Pool& pool, const std::string& userId, const std::string& businessId, const std::string& role,
               const std::vector<std::string>& permissions) {
    pool.exec("INSERT INTO business_memberships (user_id, business_id, role, status) VALUES ($1, $2, $3, 'active')",
              {userId, businessId, role});
    for (const auto& name : permissions) {
        // Splits at the first dot: "pos.create" becomes module "pos" and action "create". A name
        // without a dot, such as "pos", is stored whole as the module with an empty action.
        auto dot = name.find('.');
        pool.exec("INSERT INTO business_membership_permissions (user_id, business_id, module, action) "
                  "VALUES ($1, $2, $3, $4)",
                  {userId, businessId, name.substr(0, dot), dot == std::string::npos ? "" : name.substr(dot + 1)});
    }
}

std::string createSession(db::Pool& pool, const std::string& userId, std::chrono::hours lifetime) {
    auto token = auth::security::generateSessionToken();
    // The expiry counts from the database's clock, not this process's, in whole hours; a negative
    // lifetime gives a session that has already expired.
    pool.exec("INSERT INTO sessions (user_id, token_hash, expires_at) VALUES ($1, $2, now() + make_interval(hours => $3))",
              {userId, token.digest, static_cast<long long>(lifetime.count())});
    return token.token;
}

std::string createAPIKey(db::Pool& pool, const std::string& businessId, const std::string& keyType) {
    std::string prefix = auth::security::apiKeyPrefix(keyType);
    std::string raw = prefix + random::hex(24);
    // Only "secret" gets the wildcard; every other key type gets the two storefront permissions.
    std::vector<std::string> permissions = keyType == "secret" ? std::vector<std::string>{"*"}
                                                               : std::vector<std::string>{"storefront.read",
                                                                                          "storefront.orders"};
    pool.exec("INSERT INTO api_keys (business_id, name, key_prefix, key_hash, key_type, permissions) "
              "VALUES ($1, 'Test Key', $2, $3, $4, $5)",
              {businessId, prefix, auth::security::hashAPIKey(raw), keyType, permissions});
    return raw;
}

std::map<std::string, std::string> SignedInOwner::headers() const {
    return {{"Authorization", "Bearer " + token}, {"X-Business-ID", businessId}};
}

SignedInOwner createOwner(db::Pool& pool, const std::string& email, const std::string& businessName) {
    SignedInOwner owner;
    owner.user = createUser(pool, email);
    owner.businessId = createBusiness(pool, businessName);
    addMember(pool, owner.user.id, owner.businessId, "owner");
    owner.token = createSession(pool, owner.user.id);
    return owner;
}

std::string digest(const std::string& secret) {
    return auth::security::sha256Hex(secret);
}

} // namespace veltmark::authtest
