/*
 * Turns the auth records into the JSON answers clients read. Records that hold others nest them
 * through the sibling overloads, so a change to the user or business form shows in both the
 * sign-in and the session answer. Expiries of sign-in and code requests go through the local UTC
 * formatter, while session and key times use the shared `timefmt::rfc3339`.
 */
#include "lib/core/auth/api/models.hpp"

#include <fmt/format.h>

#include <ctime>

namespace veltmark::auth {

namespace {

// RFC 3339 in UTC ("2026-01-02T03:04:05.123456Z"), as sign-in answers give
// their expiries.
std::string rfc3339Utc(timefmt::TimePoint t) {
    using namespace std::chrono;
    // Rounding down keeps the remainder non-negative even before 1970: -0.25 s gives second -1 and
    // 750000 micros.
    auto secs = floor<seconds>(t);
    auto micros = duration_cast<microseconds>(t - secs).count();
    std::time_t tt = system_clock::to_time_t(secs);
    std::tm tm{};
    // `gmtime_r` fills the local `tm`; plain `gmtime` would share one static buffer between
    // threads.
    gmtime_r(&tt, &tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (micros > 0) {
        // The padding keeps the place value: 5000 micros become "005000", then ".005"; unpadded
        // they would read ".5". A whole second gets no fraction at all.
        std::string frac = fmt::format("{:06}", micros);
        while (!frac.empty() && frac.back() == '0') {
            frac.pop_back();
        }
        out += "." + frac;
    }
    return out + "Z";
}

json::Value stringArray(const std::vector<std::string>& values) {
    json::Array arr;
    for (const auto& v : values) {
        arr.emplace_back(v);
    }
    return arr;
}

} // namespace

const std::vector<std::string>& Business::permissionList() const {
    // Static, because the caller receives a reference that must outlive this call. Absent and
    // empty permissions look the same here, unlike in the JSON form.
    static const std::vector<std::string> kNone;
    return permissions ? *permissions : kNone;
}

json::Value toJson(const User& user) {
    json::Object o;
    o["id"] = user.id;
    o["email"] = user.email;
    o["full_name"] = user.fullName;
    o["status"] = user.status;
    return o;
}

json::Value toJson(const Business& business) {
    json::Object o;
    o["id"] = business.id;
    o["name"] = business.name;
    o["role"] = business.role;
    // Absent permissions are sent as null and a present but empty list as [], so the two stay
    // distinct for clients.
    if (business.permissions) {
        o["permissions"] = stringArray(*business.permissions);
    } else {
        o["permissions"] = nullptr;
    }
    o["pin_enabled"] = business.pinEnabled;
    return o;
}

json::Value toJson(const std::vector<Business>& businesses) {
    json::Array arr;
    for (const auto& b : businesses) {
        arr.push_back(toJson(b));
    }
    return arr;
}

json::Value toJson(const SessionResponse& session) {
    json::Object o;
    o["expires_at"] = timefmt::rfc3339(session.expiresAt);
    o["user"] = toJson(session.user);
    o["businesses"] = toJson(session.businesses);
    return o;
}

json::Value toJson(const AuthResponse& auth) {
    json::Object o;
    o["access_token"] = auth.accessToken;
    o["token_type"] = auth.tokenType;
    o["expires_at"] = rfc3339Utc(auth.expiresAt);
    o["user"] = toJson(auth.user);
    o["businesses"] = toJson(auth.businesses);
    return o;
}

json::Value toJson(const APIKey& key) {
    json::Object o;
    o["id"] = key.id;
    o["business_id"] = key.businessId;
    o["name"] = key.name;
    o["key_prefix"] = key.keyPrefix;
    o["key_type"] = key.keyType;
    o["permissions"] = stringArray(key.permissions);
    // Unset times leave their key out instead of sending null.
    if (key.lastUsedAt) {
        o["last_used_at"] = timefmt::rfc3339(*key.lastUsedAt);
    }
    if (key.revokedAt) {
        o["revoked_at"] = timefmt::rfc3339(*key.revokedAt);
    }
    o["created_at"] = timefmt::rfc3339(key.createdAt);
    return o;
}

json::Value toJson(const CreateAPIKeyResponse& created) {
    json::Object o;
    o["api_key"] = toJson(created.apiKey);
    // The full key travels beside the record, which itself carries just the prefix.
    o["raw_key"] = created.rawKey;
    return o;
}

json::Value toJson(const OTPRequestResponse& response) {
    json::Object o;
    o["expires_at"] = rfc3339Utc(response.expiresAt);
    // The key appears when the service filled in a code, and is otherwise missing.
    if (!response.debugOtp.empty()) {
        o["debug_otp"] = response.debugOtp;
    }
    return o;
}

json::Value toJson(const BusinessPinStatus& status) {
    json::Object o;
    o["business_id"] = status.businessId;
    o["pin_enabled"] = status.pinEnabled;
    return o;
}

} // namespace veltmark::auth
