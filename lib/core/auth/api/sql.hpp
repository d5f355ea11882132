/*
 * PostgreSQL text for sign-in codes, users, sessions, business access, PINs, API keys and
 * deletions, with values bound as numbered parameters. Codes, session tokens and API keys are
 * looked up or stored by hash, and membership checks count only rows whose status is 'active'.
 * Permissions live in a table of their own and are joined to a membership by user and business.
 * The statements hold no transaction, so a caller that needs several to succeed together must wrap
 * them itself.
 */
#pragma once

#include <string_view>

namespace veltmark::auth::sql {

// Yields one boolean row in every case; a user whose status is not 'active' counts as absent.
inline constexpr std::string_view kUserExists = R"sql(
SELECT EXISTS (SELECT 1 FROM users WHERE lower(email) = lower($1) AND status = 'active'))sql";

// Both names compare without regard to case, so "Cafe" matches a stored "CAFE". Members with other
// roles do not count.
inline constexpr std::string_view kUserOwnsBusinessNamed = R"sql(
SELECT EXISTS (
    SELECT 1
    FROM users u
    JOIN business_memberships bm ON bm.user_id = u.id
    JOIN businesses b ON b.id = bm.business_id
    WHERE lower(u.email) = lower($1)
      AND bm.status = 'active'
      AND bm.role = 'owner'
      AND lower(b.name) = lower($2)))sql";

inline constexpr std::string_view kCreateOTPChallenge = R"sql(
INSERT INTO otp_challenges (email, mode, code_hash, full_name, business_name, expires_at)
VALUES ($1, $2, $3, $4, $5, $6)
RETURNING id::text)sql";

inline constexpr std::string_view kDeleteOTPChallenge = R"sql(
DELETE FROM otp_challenges WHERE id = $1)sql";

// Expired challenges are returned too, with expires_at and attempt_count for the caller to judge.
// The sort names otp_challenges.id in full because a bare id would mean the text output column; it
// breaks ties between equal creation times.
inline constexpr std::string_view kFindLatestPendingOTP = R"sql(
SELECT id::text, email, mode, code_hash, full_name, business_name, expires_at, attempt_count
FROM otp_challenges
WHERE email = $1 AND consumed_at IS NULL
ORDER BY created_at DESC, otp_challenges.id DESC
LIMIT 1)sql";

// The addition happens in the database, so guesses arriving together are each counted.
inline constexpr std::string_view kIncrementOTPAttempts = R"sql(
UPDATE otp_challenges SET attempt_count = attempt_count + 1 WHERE id = $1)sql";

// The NULL test lets a challenge be consumed once: of two simultaneous calls, one updates a row
// and the other updates none.
inline constexpr std::string_view kConsumeOTP = R"sql(
UPDATE otp_challenges SET consumed_at = now() WHERE id = $1 AND consumed_at IS NULL)sql";

inline constexpr std::string_view kFindUserByEmail = R"sql(
SELECT id::text, email, full_name, status FROM users WHERE email = $1)sql";

// A stored name is only filled in, not replaced: '' with incoming 'Ann' becomes 'Ann', while 'Ann'
// with incoming 'Bob' stays 'Ann'. Updating on conflict also makes RETURNING yield the existing
// user, which DO NOTHING would not.
inline constexpr std::string_view kUpsertUser = R"sql(
INSERT INTO users (email, full_name)
VALUES ($1, $2)
ON CONFLICT (email) DO UPDATE SET
    full_name = CASE WHEN users.full_name = '' AND EXCLUDED.full_name <> '' THEN EXCLUDED.full_name
                     ELSE users.full_name END,
    updated_at = now()
RETURNING id::text, email, full_name, status)sql";

inline constexpr std::string_view kCreateBusiness = R"sql(
INSERT INTO businesses (name) VALUES ($1) RETURNING id::text)sql";

// An existing membership, whatever its role or status, becomes an active owner's.
inline constexpr std::string_view kCreateOwnerMembership = R"sql(
INSERT INTO business_memberships (user_id, business_id, role, status)
VALUES ($1, $2, 'owner', 'active')
ON CONFLICT (user_id, business_id) DO UPDATE SET role = 'owner', status = 'active')sql";

inline constexpr std::string_view kCreateSession = R"sql(
INSERT INTO sessions (user_id, token_hash, expires_at) VALUES ($1, $2, $3))sql";

inline constexpr std::string_view kUserHasMemberships = R"sql(
SELECT EXISTS (SELECT 1 FROM business_memberships WHERE user_id = $1 AND status = 'active'))sql";

// One row per active membership, oldest first, with permissions folded into sorted text such as
// "pos.create,stock.view", or '' when there are none. Sorting by b.created_at without grouping by
// it relies on b.id being the primary key.
inline constexpr std::string_view kListBusinessesForUser = R"sql(
SELECT b.id::text,
       b.name,
       bm.role,
       COALESCE(b.pin_enabled, false),
       COALESCE(string_agg(p.module || '.' || p.action, ',' ORDER BY p.module, p.action)
                    FILTER (WHERE p.module IS NOT NULL), '')
FROM business_memberships bm
JOIN businesses b ON b.id = bm.business_id
LEFT JOIN business_membership_permissions p ON p.user_id = bm.user_id AND p.business_id = bm.business_id
WHERE bm.user_id = $1 AND bm.status = 'active'
GROUP BY bm.user_id, bm.business_id, b.id, b.name, bm.role, b.pin_enabled, bm.created_at
ORDER BY bm.created_at ASC, b.created_at ASC, b.id ASC)sql";

// Gives one row per active membership, and none for an unknown, revoked or expired token. The
// membership status is tested in the join, not in WHERE, so a user without memberships still gets
// one row, with '' as business id. Expiry is judged by the database's clock; the user's status is
// returned, not filtered.
inline constexpr std::string_view kSessionContext = R"sql(
SELECT u.id::text,
       u.email,
       u.full_name,
       u.status,
       s.expires_at,
       COALESCE(b.id::text, ''),
       COALESCE(b.name, ''),
       COALESCE(bm.role, ''),
       COALESCE(b.pin_enabled, false),
       COALESCE(string_agg(p.module || '.' || p.action, ',' ORDER BY p.module, p.action)
                    FILTER (WHERE p.module IS NOT NULL), '')
FROM sessions s
JOIN users u ON u.id = s.user_id
LEFT JOIN business_memberships bm ON bm.user_id = u.id AND bm.status = 'active'
LEFT JOIN businesses b ON b.id = bm.business_id
LEFT JOIN business_membership_permissions p ON p.user_id = bm.user_id AND p.business_id = bm.business_id
WHERE s.token_hash = $1 AND s.revoked_at IS NULL AND s.expires_at > now()
GROUP BY s.id, u.id, s.expires_at, bm.user_id, bm.business_id, b.id, b.name, bm.role, b.pin_enabled,
         bm.created_at, b.created_at
ORDER BY bm.created_at ASC NULLS LAST, b.created_at ASC, b.id ASC)sql";

// No row comes back alike for an unknown business, a stranger and an inactive member.
inline constexpr std::string_view kBusinessForUser = R"sql(
SELECT b.id::text, b.name, bm.role
FROM business_memberships bm
JOIN businesses b ON b.id = bm.business_id
WHERE bm.user_id = $1 AND bm.business_id = $2 AND bm.status = 'active')sql";

inline constexpr std::string_view kListMembershipPermissions = R"sql(
SELECT module, action
FROM business_membership_permissions
WHERE user_id = $1 AND business_id = $2
ORDER BY module ASC, action ASC)sql";

inline constexpr std::string_view kMembershipRole = R"sql(
SELECT role FROM business_memberships WHERE user_id = $1 AND business_id = $2 AND status = 'active')sql";

// Matches exactly, so "  POS " must be trimmed and lowercased first. It reads neither role nor
// membership status; an owner without permission rows gets false here.
inline constexpr std::string_view kHasMembershipPermission = R"sql(
SELECT EXISTS (
    SELECT 1 FROM business_membership_permissions
    WHERE user_id = $1 AND business_id = $2 AND module = $3 AND action = $4))sql";

// A repeated logout changes no row and keeps the first revocation time. Sessions already cached in
// a process are untouched by this.
inline constexpr std::string_view kRevokeSession = R"sql(
UPDATE sessions SET revoked_at = now() WHERE token_hash = $1 AND revoked_at IS NULL)sql";

inline constexpr std::string_view kGetBusinessPinInfo = R"sql(
SELECT access_pin_hash, pin_enabled FROM businesses WHERE id = $1)sql";

inline constexpr std::string_view kUpdateBusinessPin = R"sql(
UPDATE businesses SET access_pin_hash = $2, pin_enabled = $3, updated_at = now() WHERE id = $1)sql";

// Shared so that creating, listing and looking up a key return the same nine columns in the same
// order. Each statement using it must alias api_keys as k, the INSERT included.
#define VELTMARK_API_KEY_COLUMNS                                                                              \
    "k.id::text, k.business_id::text, k.name, k.key_prefix, k.key_type, k.permissions, k.last_used_at, "      \
    "k.revoked_at, k.created_at"

// The business columns follow the nine key columns, at positions 9 to 11 counted from zero.
// Revoked keys are not filtered out; revoked_at is in the result.
inline constexpr std::string_view kGetAPIKeyByHash =
    "SELECT " VELTMARK_API_KEY_COLUMNS ", b.id::text, b.name, b.pin_enabled "
    "FROM api_keys k JOIN businesses b ON b.id = k.business_id WHERE k.key_hash = $1";

inline constexpr std::string_view kCreateAPIKey =
    "INSERT INTO api_keys AS k (business_id, name, key_prefix, key_hash, key_type, permissions) "
    "VALUES ($1, $2, $3, $4, $5, $6) RETURNING " VELTMARK_API_KEY_COLUMNS;

inline constexpr std::string_view kListAPIKeys =
    "SELECT " VELTMARK_API_KEY_COLUMNS " FROM api_keys k "
    "WHERE k.business_id = $1 AND k.revoked_at IS NULL ORDER BY k.created_at DESC, k.id DESC";

#undef VELTMARK_API_KEY_COLUMNS

// Removes the row itself. The business id is $1 and the key id $2; requiring both keeps one
// business from removing another's key.
inline constexpr std::string_view kRevokeAPIKey = R"sql(
DELETE FROM api_keys WHERE id = $2 AND business_id = $1)sql";

inline constexpr std::string_view kTouchAPIKey = R"sql(
UPDATE api_keys SET last_used_at = now() WHERE id = $1)sql";

inline constexpr std::string_view kOwnerRoleForUpdate = R"sql(
SELECT role FROM business_memberships
WHERE user_id = $1::uuid AND business_id = $2::uuid AND status = 'active')sql";

inline constexpr std::string_view kDeleteBusiness = R"sql(
DELETE FROM businesses WHERE id = $1::uuid)sql";

// Clears only the table; cached sessions are dropped separately, by dropCachedSessionsOfUsers.
inline constexpr std::string_view kDeleteUserSessions = R"sql(
DELETE FROM sessions WHERE user_id = $1)sql";

inline constexpr std::string_view kDeleteUserPermissions = R"sql(
DELETE FROM business_membership_permissions WHERE user_id = $1)sql";

// Removes the user's memberships and, in the same statement, the businesses
// of those memberships that no other member keeps. Businesses the user never
// belonged to are left alone, members or not.
inline constexpr std::string_view kDeleteUserMembershipsAndOrphans = R"sql(
WITH removed AS (
    DELETE FROM business_memberships WHERE user_id = $1 RETURNING business_id
)
DELETE FROM businesses b
WHERE b.id IN (SELECT business_id FROM removed)
  AND NOT EXISTS (
      SELECT 1 FROM business_memberships m WHERE m.business_id = b.id AND m.user_id <> $1))sql";

// Orphaned businesses are found through the user's membership rows, so the statement above needs
// those rows still present when it runs.
inline constexpr std::string_view kDeleteUser = R"sql(
DELETE FROM users WHERE id = $1)sql";

} // namespace veltmark::auth::sql
