/*
 * Runs the auth module's SQL and turns the rows into its records. Single steps go straight to the
 * pool, while sign-in and the deletions open a transaction and commit last, so an exception on the
 * way skips the commit. Columns are read by position, so the select lists in sql.hpp and the
 * indexes here have to change together. Database failures are wrapped with the name of the
 * operation, and an empty result is turned into an error kind where a missing row means refusal.
 */
#include "lib/core/auth/api/repository.hpp"

#include "lib/core/auth/api/sql.hpp"
#include "lib/core/support/text.hpp"

#include <thread>

namespace veltmark::auth {

namespace {

// Runs a step and wraps any failure with the operation, keeping its kinds.
template <typename F>
auto wrapped(std::string_view operation, F&& step) -> decltype(step()) {
    // `return step()` also compiles for steps that return void, so reads and writes share this
    // helper. `rethrowWrapped` is handed no exception and works on the one in flight, so it has to
    // be called inside the catch block.
    try {
        return step();
    } catch (...) {
        rethrowWrapped(operation);
    }
}

// The braces fill `User` in field order: id, email, full name, status. All four are strings, so
// reordering the struct or the columns would swap values without a compile error. `sessionContext`
// uses this on its wider rows, which must begin with the same four columns.
User userFromRow(const db::Row& row) {
    return User{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2), row.get<std::string>(3)};
}

std::optional<std::vector<std::string>> splitPermissions(const std::string& aggregated) {
    // No aggregated names means absent, which becomes null in JSON, and not a list holding one
    // empty name. Otherwise "pos.create,pos.view" gives two entries.
    if (aggregated.empty()) {
        return std::nullopt;
    }
    return text::split(aggregated, ',');
}

// Takes columns 0 to 8 and is shared by create, list and lookup, so their queries must agree on
// these nine. The lookup appends its business columns from 9 on.
APIKey apiKeyFromRow(const db::Row& row) {
    APIKey key;
    key.id = row.get<std::string>(0);
    key.businessId = row.get<std::string>(1);
    key.name = row.get<std::string>(2);
    key.keyPrefix = row.get<std::string>(3);
    key.keyType = row.get<std::string>(4);
    key.permissions = row.get<std::vector<std::string>>(5);
    key.lastUsedAt = row.get<std::optional<timefmt::TimePoint>>(6);
    key.revokedAt = row.get<std::optional<timefmt::TimePoint>>(7);
    key.createdAt = row.get<timefmt::TimePoint>(8);
    return key;
}

// A template over the executor so that sign-in can pass its open transaction: the list then
// includes a business inserted moments earlier and not yet committed, which another connection
// would not see.
template <typename Q>
std::vector<Business> listBusinessesForUser(Q& q, const std::string& userId) {
    auto result = wrapped("list businesses for user", [&] { return q.exec(sql::kListBusinessesForUser, {userId}); });
    std::vector<Business> businesses;
    for (const auto& row : result) {
        wrapped("scan business", [&] {
            Business b;
            // `row` has a type that depends on `Q`, so the compiler needs the word `template` to
            // parse `get<...>` as a member template.
            b.id = row.template get<std::string>(0);
            b.name = row.template get<std::string>(1);
            b.role = row.template get<std::string>(2);
            b.pinEnabled = row.template get<bool>(3);
            b.permissions = splitPermissions(row.template get<std::string>(4));
            businesses.push_back(std::move(b));
        });
    }
    return businesses;
}

// Builds each name from two columns, so module "pos" and action "create" become "pos.create". A
// membership without rows gives an empty vector.
template <typename Q>
std::vector<std::string> listPermissionsForMembership(Q& q, std::string_view userId, std::string_view businessId) {
    auto result = wrapped("list membership permissions",
                          [&] { return q.exec(sql::kListMembershipPermissions, {userId, businessId}); });
    std::vector<std::string> names;
    for (const auto& row : result) {
        wrapped("scan membership permission", [&] {
            names.push_back(row.template get<std::string>(0) + "." + row.template get<std::string>(1));
        });
    }
    return names;
}

template <typename Q>
bool userHasMemberships(Q& q, const std::string& userId) {
    // Row 0 is read without a check, so the query must answer with a row for "no" as well as for
    // "yes".
    return wrapped("check user memberships", [&] { return q.exec(sql::kUserHasMemberships, {userId})[0].template get<bool>(0); });
}

// Inserts a business owned by the user, as both sign-in paths make one.
void createOwnedBusiness(db::Tx& tx, const std::string& userId, const std::string& name,
                         std::string_view businessOp, std::string_view membershipOp) {
    // The business goes first because the membership needs its new id. Both run in the caller's
    // transaction, and the caller supplies the operation names so that an error tells which
    // sign-in path failed.
    auto businessId = wrapped(businessOp, [&] { return tx.one(sql::kCreateBusiness, {name})[0].get<std::string>(0); });
    wrapped(membershipOp, [&] { tx.exec(sql::kCreateOwnerMembership, {userId, businessId}); });
}

} // namespace

Repository::Repository(std::shared_ptr<db::Pool> pool) : m_pool(std::move(pool)) {}

bool Repository::userExists(std::string_view email) {
    return wrapped("check user exists", [&] { return m_pool->exec(sql::kUserExists, {email})[0].get<bool>(0); });
}

bool Repository::userOwnsBusinessNamed(std::string_view email, std::string_view businessName) {
    return wrapped("check user owns business named",
                   [&] { return m_pool->exec(sql::kUserOwnsBusinessNamed, {email, businessName})[0].get<bool>(0); });
}

std::string Repository::createOTPChallenge(const OTPChallenge& c) {
    return wrapped("create otp challenge", [&] {
        // The id comes back from the insert itself; `c.id` and `c.attemptCount` are not sent.
        return m_pool
            ->exec(sql::kCreateOTPChallenge, {c.email, c.mode, c.codeHash, c.fullName, c.businessName, c.expiresAt})[0]
            .get<std::string>(0);
    });
}

void Repository::deleteOTPChallenge(std::string_view id) {
    wrapped("delete otp challenge", [&] { m_pool->exec(sql::kDeleteOTPChallenge, {id}); });
}

OTPChallenge Repository::findLatestPendingOTP(std::string_view email) {
    auto result = wrapped("find latest otp challenge", [&] { return m_pool->exec(sql::kFindLatestPendingOTP, {email}); });
    // Thrown outside `wrapped`, so the kind arrives without operation text. Expiry and attempt
    // count are returned unchecked, and judging them is left to the caller.
    if (result.empty()) {
        throw Error(kOtpChallengeNotFound);
    }
    return wrapped("find latest otp challenge", [&] {
        auto row = result[0];
        OTPChallenge c;
        c.id = row.get<std::string>(0);
        c.email = row.get<std::string>(1);
        c.mode = row.get<std::string>(2);
        c.codeHash = row.get<std::string>(3);
        c.fullName = row.get<std::string>(4);
        c.businessName = row.get<std::string>(5);
        c.expiresAt = row.get<timefmt::TimePoint>(6);
        c.attemptCount = row.get<int>(7);
        return c;
    });
}

void Repository::incrementOTPAttempts(std::string_view challengeId) {
    wrapped("increment otp attempts", [&] { m_pool->exec(sql::kIncrementOTPAttempts, {challengeId}); });
}

// Finishes a sign-in whose code the caller has already checked; the code itself is not compared
// here. Claim, user, optional business and session share one transaction, so a failure at a later
// step leaves the claim uncommitted too.
SignedIn Repository::completeVerifiedOTP(std::string_view tokenDigest, timefmt::TimePoint expiresAt,
                                         const OTPChallenge& challenge) {
    auto tx = wrapped("begin auth transaction", [&] { return m_pool->begin(); });

    auto claimed = wrapped("consume otp challenge", [&] { return tx.exec(sql::kConsumeOTP, {challenge.id}).affected(); });
    // The affected count decides the claim: at 0 the call ends before a user, business or session
    // is written. Keep this ahead of the other writes.
    if (claimed == 0) {
        throw Error(kOtpChallengeConsumed);
    }

    SignedIn out;
    // A login requires an existing user and fails with `kUserNotFound`. Any other mode upserts by
    // e-mail, creating the user when needed.
    if (challenge.mode == "login") {
        auto result = wrapped("find user", [&] { return tx.exec(sql::kFindUserByEmail, {challenge.email}); });
        if (result.empty()) {
            throw Error(kUserNotFound);
        }
        out.user = userFromRow(result[0]);
    } else {
        out.user = wrapped("resolve user", [&] {
            return userFromRow(tx.one(sql::kUpsertUser, {challenge.email, challenge.fullName})[0]);
        });
    }

    if (challenge.mode == "signup" && !challenge.businessName.empty()) {
        createOwnedBusiness(tx, out.user.id, challenge.businessName, "create owner business",
                            "create owner business membership");
    }

    wrapped("create session", [&] { tx.exec(sql::kCreateSession, {out.user.id, tokenDigest, expiresAt}); });
    // Read after the inserts so a new business is in the answer, and before the commit so that a
    // failed read does not leave a session whose sign-in was reported as failed.
    out.businesses = listBusinessesForUser(tx, out.user.id);
    wrapped("commit auth transaction", [&] { tx.commit(); });
    return out;
}

// Serves first and returning sign-ins alike: the upsert resolves the user, and a default business
// is made when the user has no membership yet. A returning member therefore gets no second one.
SignedIn Repository::findOrCreateGoogleUser(std::string_view email, std::string_view fullName,
                                            std::string_view tokenDigest, timefmt::TimePoint expiresAt) {
    auto tx = wrapped("begin google auth tx", [&] { return m_pool->begin(); });

    SignedIn out;
    out.user = wrapped("resolve google user", [&] { return userFromRow(tx.one(sql::kUpsertUser, {email, fullName})[0]); });

    if (!userHasMemberships(tx, out.user.id)) {
        std::string name = text::trimmed(fullName);
        // " Sam " becomes "Sam's Store"; a blank name falls back to "My Business".
        name = name.empty() ? "My Business" : name + "'s Store";
        createOwnedBusiness(tx, out.user.id, name, "create default google business", "create google business membership");
    }

    wrapped("create google session", [&] { tx.exec(sql::kCreateSession, {out.user.id, tokenDigest, expiresAt}); });
    out.businesses = listBusinessesForUser(tx, out.user.id);
    wrapped("commit google auth tx", [&] { tx.commit(); });
    return out;
}

// The query gives one row per business with the user's columns repeated on each, so user and
// expiry are taken from the first row alone. No row at all means the session is invalid.
SessionResponse Repository::sessionContext(std::string_view tokenDigest) {
    auto result = wrapped("load session context", [&] { return m_pool->exec(sql::kSessionContext, {tokenDigest}); });
    if (result.empty()) {
        throw Error(kSessionInvalid);
    }
    SessionResponse session;
    bool first = true;
    for (const auto& row : result) {
        wrapped("scan session context", [&] {
            if (first) {
                session.user = userFromRow(row);
                session.expiresAt = row.get<timefmt::TimePoint>(4);
                first = false;
            }
            std::string businessId = row.get<std::string>(5);
            // A user without a business still comes back as one row with a blank business id. The
            // return leaves just the lambda, so the loop goes on and the session ends up with an
            // empty list.
            if (text::trim(businessId).empty()) {
                return;
            }
            Business b;
            b.id = std::move(businessId);
            b.name = row.get<std::string>(6);
            b.role = row.get<std::string>(7);
            b.pinEnabled = row.get<bool>(8);
            b.permissions = splitPermissions(row.get<std::string>(9));
            session.businesses.push_back(std::move(b));
        });
    }
    return session;
}

Business Repository::businessForUser(std::string_view userId, std::string_view businessId) {
    auto result = wrapped("load business for user", [&] { return m_pool->exec(sql::kBusinessForUser, {userId, businessId}); });
    if (result.empty()) {
        throw Error(kBusinessAccessDenied);
    }
    Business b = wrapped("load business for user", [&] {
        Business out;
        out.id = result[0].get<std::string>(0);
        out.name = result[0].get<std::string>(1);
        out.role = result[0].get<std::string>(2);
        return out;
    });
    // Assigning a vector sets the optional even when it is empty, so this business shows [] in
    // JSON where the session lists would show null.
    b.permissions = listPermissionsForMembership(*m_pool, userId, businessId);
    return b;
}

bool Repository::hasPermission(std::string_view userId, std::string_view businessId, std::string_view module,
                               std::string_view action) {
    auto roles = wrapped("load membership role", [&] { return m_pool->exec(sql::kMembershipRole, {userId, businessId}); });
    // No membership throws instead of returning false, so callers can tell a stranger to the
    // business from a member lacking the right.
    if (roles.empty()) {
        throw Error(kBusinessAccessDenied);
    }
    // Owners pass in any letter case and need no permission rows.
    if (text::iequals(roles[0].get<std::string>(0), "owner")) {
        return true;
    }
    // Other roles are looked up by trimmed, lower-case names, so " POS " and "Create" ask for
    // "pos" and "create".
    std::string m = text::toLower(text::trim(module));
    std::string a = text::toLower(text::trim(action));
    return wrapped("check membership permission", [&] {
        return m_pool->exec(sql::kHasMembershipPermission, {userId, businessId, m, a})[0].get<bool>(0);
    });
}

void Repository::revokeSession(std::string_view tokenDigest) {
    wrapped("revoke session", [&] { m_pool->exec(sql::kRevokeSession, {tokenDigest}); });
}

BusinessPinInfo Repository::getBusinessPinInfo(std::string_view businessId) {
    auto result = wrapped("get business pin info", [&] { return m_pool->exec(sql::kGetBusinessPinInfo, {businessId}); });
    if (result.empty()) {
        throw Error(kBusinessNotFound);
    }
    return wrapped("get business pin info", [&] {
        return BusinessPinInfo{result[0].get<std::string>(0), result[0].get<bool>(1)};
    });
}

void Repository::updateBusinessPin(std::string_view businessId, std::string_view hash, bool enabled) {
    wrapped("update business pin", [&] { m_pool->exec(sql::kUpdateBusinessPin, {businessId, hash, enabled}); });
}

// Finds a key by its digest together with its business. The business gets the fixed role "api",
// since no membership stands behind it; its own permissions stay absent and the key's are in the
// `APIKey`.
std::pair<APIKey, Business> Repository::getAPIKeyByHash(std::string_view digest) {
    auto result = wrapped("lookup api key", [&] { return m_pool->exec(sql::kGetAPIKeyByHash, {digest}); });
    if (result.empty()) {
        throw Error(kAPIKeyNotFound);
    }
    auto found = wrapped("lookup api key", [&] {
        auto row = result[0];
        Business b;
        b.id = row.get<std::string>(9);
        b.name = row.get<std::string>(10);
        b.pinEnabled = row.get<bool>(11);
        b.role = "api";
        return std::make_pair(apiKeyFromRow(row), std::move(b));
    });
    // A revoked key that is found gets a different kind from an unknown one. The check sits
    // outside `wrapped`, so the kind is thrown bare.
    if (found.first.revokedAt) {
        throw Error(kAPIKeyRevoked);
    }
    return found;
}

APIKey Repository::createAPIKey(std::string_view businessId, std::string_view name, std::string_view keyPrefix,
                                std::string_view digest, std::string_view keyType,
                                const std::vector<std::string>& permissions) {
    return wrapped("insert api key", [&] {
        // Built from the row the insert returns, so the id and creation time are the stored ones.
        // The digest goes in but has no field to come back in.
        return apiKeyFromRow(
            m_pool->exec(sql::kCreateAPIKey, {businessId, name, keyPrefix, digest, keyType, permissions})[0]);
    });
}

std::optional<std::vector<APIKey>> Repository::listAPIKeys(std::string_view businessId) {
    auto result = wrapped("list api keys", [&] { return m_pool->exec(sql::kListAPIKeys, {businessId}); });
    // No keys gives nullopt, so a returned vector has at least one entry and callers must test the
    // optional before reading it.
    if (result.empty()) {
        return std::nullopt;
    }
    std::vector<APIKey> keys;
    for (const auto& row : result) {
        keys.push_back(wrapped("scan api key", [&] { return apiKeyFromRow(row); }));
    }
    return keys;
}

void Repository::revokeAPIKey(std::string_view businessId, std::string_view keyId) {
    wrapped("revoke api key", [&] { m_pool->exec(sql::kRevokeAPIKey, {businessId, keyId}); });
}

void Repository::touchAPIKey(std::string_view keyId) {
    wrapped("touch api key", [&] { m_pool->exec(sql::kTouchAPIKey, {keyId}); });
}

void Repository::deleteBusinessWorkspace(std::string_view userId, std::string_view businessId) {
    auto tx = wrapped("begin tx", [&] { return m_pool->begin(); });
    std::string role = wrapped("verify business ownership", [&] {
        return tx.one(sql::kOwnerRoleForUpdate, {userId, businessId})[0].get<std::string>(0);
    });
    // Role check and delete share a transaction, and the check must come first. This error is made
    // from plain text without a kind, so callers cannot test it by identity.
    if (role != "owner") {
        throw Error("only business owners can delete a business workspace");
    }
    wrapped("delete business record", [&] { tx.exec(sql::kDeleteBusiness, {businessId}); });
    tx.commit();
}

void Repository::deleteUserAccount(std::string_view userId) {
    auto tx = wrapped("begin tx", [&] { return m_pool->begin(); });
    // Rows that hang on the user go before the user record, and permissions before the
    // memberships. The single commit at the end means a failure partway does not commit half an
    // account.
    wrapped("delete user sessions", [&] { tx.exec(sql::kDeleteUserSessions, {userId}); });
    wrapped("delete user permissions", [&] { tx.exec(sql::kDeleteUserPermissions, {userId}); });
    wrapped("delete user memberships", [&] { tx.exec(sql::kDeleteUserMembershipsAndOrphans, {userId}); });
    wrapped("delete user record", [&] { tx.exec(sql::kDeleteUser, {userId}); });
    tx.commit();
}

} // namespace veltmark::auth
