#include "lib/core/auth/api/middleware.hpp"

#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/support/text.hpp"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace veltmark::auth {

namespace {

// API keys that passed the key check in this process, by digest, with their
// business: what lets a key's requests stand in a line of their own before
// the database has been asked. Bounded per business, the oldest key of a
// business giving way to its newest (keys are rotated), and in all, so that
// no business can push out what is known of another's keys.
constexpr std::size_t kKnownKeysPerBusiness = 32;
constexpr std::size_t kKnownKeys = 65536;
std::shared_mutex gKnownKeysMutex;
std::unordered_map<std::string, std::string> gKnownKeys;
std::unordered_map<std::string, std::deque<std::string>> gKnownKeysOfBusiness;

void rememberKey(std::string_view key, const std::string& businessId) {
    std::string digest = security::hashAPIKey(security::apiKeyText(key));
    {
        std::shared_lock lock(gKnownKeysMutex);
        if (gKnownKeys.contains(digest)) {
            return;
        }
    }
    std::unique_lock lock(gKnownKeysMutex);
    if (gKnownKeys.contains(digest)) {
        return;
    }
    std::deque<std::string>& mine = gKnownKeysOfBusiness[businessId];
    if (mine.size() >= kKnownKeysPerBusiness) {
        gKnownKeys.erase(mine.front());
        mine.pop_front();
    }
    if (gKnownKeys.size() >= kKnownKeys) {
        if (mine.empty()) {
            gKnownKeysOfBusiness.erase(businessId);
        }
        return;
    }
    mine.push_back(digest);
    gKnownKeys.emplace(std::move(digest), businessId);
}

void forgetKey(std::string_view key) {
    const std::string digest = security::hashAPIKey(security::apiKeyText(key));
    std::unique_lock lock(gKnownKeysMutex);
    auto it = gKnownKeys.find(digest);
    if (it == gKnownKeys.end()) {
        return;
    }
    if (auto mine = gKnownKeysOfBusiness.find(it->second); mine != gKnownKeysOfBusiness.end()) {
        std::erase(mine->second, digest);
        if (mine->second.empty()) {
            gKnownKeysOfBusiness.erase(mine);
        }
    }
    gKnownKeys.erase(it);
}

bool keyKnown(std::string_view key) {
    const std::string normalised = security::apiKeyText(key);
    if (normalised.empty()) {
        return false;
    }
    const std::string digest = security::hashAPIKey(normalised);
    std::shared_lock lock(gKnownKeysMutex);
    return gKnownKeys.contains(digest);
}

json::Value envelope(std::string_view code, std::string_view message) {
    json::Object error;
    error["code"] = code;
    error["message"] = message;
    json::Object body;
    body["error"] = std::move(error);
    return body;
}

void unauthorized(http::Context& ctx) {
    abort(ctx, 401, "unauthorized", "Authentication is required.");
}

void missingBusiness(http::Context& ctx) {
    abort(ctx, 400, "missing_business", "Select a business to continue.");
}

} // namespace

const SessionResponse* currentSession(const http::Context& ctx) {
    return ctx.get<SessionResponse>(kContextSession);
}

const User* currentUser(const http::Context& ctx) {
    return ctx.get<User>(kContextUser);
}

const Business* currentBusiness(const http::Context& ctx) {
    return ctx.get<Business>(kContextBusiness);
}

const APIKey* currentAPIKey(const http::Context& ctx) {
    return ctx.get<APIKey>(kContextAPIKey);
}

void abort(http::Context& ctx, unsigned status, std::string_view code, std::string_view message) {
    ctx.abortWithJson(status, envelope(code, message));
}

void errorResponse(http::Context& ctx, unsigned status, std::string_view code, std::string_view message) {
    ctx.json(status, envelope(code, message));
}

void abortAuth(http::Context& ctx, const std::exception& error) {
    if (errorIs(error, kMissingBearerToken) || errorIs(error, kSessionInvalid)) {
        unauthorized(ctx);
    } else if (errorIs(error, kMissingBusinessId)) {
        missingBusiness(ctx);
    } else if (errorIs(error, kBusinessAccessDenied)) {
        abort(ctx, 403, "business_forbidden", "You do not have access to this business.");
    } else if (errorIs(error, kForbidden)) {
        abort(ctx, 403, "permission_denied", "You do not have permission to perform this action.");
    } else {
        abort(ctx, 500, "server_error", "Something went wrong.");
    }
}

http::Handler requireSession(std::shared_ptr<Service> service) {
    return [service](http::Context& ctx) {
        SessionResponse session;
        try {
            session = service->authenticate(ctx.header("Authorization"));
        } catch (const std::exception& e) {
            abortAuth(ctx, e);
            return;
        }
        ctx.set(kContextUser, session.user);
        ctx.set(kContextSession, std::move(session));
        ctx.next();
    };
}

http::Handler requireBusiness(std::shared_ptr<Service> service) {
    return [service](http::Context& ctx) {
        const User* user = currentUser(ctx);
        if (user == nullptr) {
            unauthorized(ctx);
            return;
        }
        std::string businessId = text::trimmed(ctx.header("X-Business-ID"));
        if (businessId.empty()) {
            abortAuth(ctx, Error(kMissingBusinessId));
            return;
        }
        if (const SessionResponse* session = currentSession(ctx)) {
            // The session's own list decides; the store is not asked again.
            for (const Business& business : session->businesses) {
                if (business.id == businessId) {
                    ctx.setOwner("business " + business.id);
                    ctx.set(kContextBusiness, business);
                    ctx.next();
                    return;
                }
            }
            abortAuth(ctx, Error(kBusinessAccessDenied));
            return;
        }
        Business business;
        try {
            business = service->authorizeBusiness(user->id, businessId);
        } catch (const std::exception& e) {
            abortAuth(ctx, e);
            return;
        }
        ctx.setOwner("business " + business.id);
        ctx.set(kContextBusiness, std::move(business));
        ctx.next();
    };
}

http::Handler requirePermission(std::shared_ptr<Service> service, std::string module, std::string action) {
    std::string wanted = text::toLower(text::trim(module)) + "." + text::toLower(text::trim(action));
    return [service, module, action, wanted](http::Context& ctx) {
        const User* user = currentUser(ctx);
        if (user == nullptr) {
            unauthorized(ctx);
            return;
        }
        const Business* business = currentBusiness(ctx);
        if (business == nullptr) {
            missingBusiness(ctx);
            return;
        }
        if (text::iequals(business->role, "owner")) {
            ctx.next();
            return;
        }
        for (const std::string& name : business->permissionList()) {
            if (text::iequals(name, wanted)) {
                ctx.next();
                return;
            }
        }
        bool allowed = false;
        try {
            allowed = service->hasPermission(user->id, business->id, module, action);
        } catch (const std::exception& e) {
            abortAuth(ctx, e);
            return;
        }
        if (!allowed) {
            abort(ctx, 403, "permission_denied", "You do not have permission to perform this action.");
            return;
        }
        ctx.next();
    };
}

http::Handler requireAPIKey(std::shared_ptr<Service> service, std::vector<std::string> keyTypes) {
    std::string joined;
    for (const auto& type : keyTypes) {
        joined += joined.empty() ? type : " or " + type;
    }
    return [service, keyTypes, joined](http::Context& ctx) {
        std::string key = text::trimmed(ctx.header("Authorization"));
        if (text::iequals(key, "bearer token") || text::iequals(key, "bearer")) {
            key.clear();
        }
        for (const char* header : http::kAPIKeyHeaders) {
            if (!key.empty()) {
                break;
            }
            key = text::trimmed(ctx.header(header));
        }
        if (key.empty()) {
            abort(ctx, 401, "missing_api_key",
                  "API key is required in Authorization, X-API-Key, or X-Publishable-Key header.");
            return;
        }
        std::pair<APIKey, Business> found;
        try {
            found = service->authenticateAPIKey(key);
        } catch (const std::exception& e) {
            if (errorIs(e, kInvalidOrRevokedAPIKey) || errorIs(e, kAPIKeyNotFound) || errorIs(e, kAPIKeyRevoked)) {
                forgetKey(key);
                abort(ctx, 401, "invalid_api_key", "Provided API key is invalid or revoked.");
            } else {
                abortAuth(ctx, e);
            }
            return;
        }
        if (!keyTypes.empty()) {
            bool admitted = false;
            for (const auto& type : keyTypes) {
                admitted = admitted || text::iequals(type, found.first.keyType);
            }
            if (!admitted) {
                abort(ctx, 403, "api_key_type_forbidden", "This endpoint requires a " + joined + " API key.");
                return;
            }
        }
        rememberKey(key, found.second.id);
        ctx.set(kContextAPIKey, std::move(found.first));
        ctx.setOwner("business " + found.second.id);
        ctx.set(kContextBusiness, std::move(found.second));
        ctx.next();
    };
}

bool knownSender(const http::Request& request) {
    for (const char* header : http::kAPIKeyHeaders) {
        if (std::string_view key = request.headers.get(header); !text::trimmed(key).empty()) {
            return keyKnown(key);
        }
    }
    const std::string_view authorization = request.headers.get("Authorization");
    return cachedSessionKnown(authorization) || keyKnown(authorization);
}

} // namespace veltmark::auth

#include "lib/core/auth/api/handler_support.hpp"

namespace veltmark::auth {

std::optional<Caller> authContext(http::Context& ctx) {
    const User* user = currentUser(ctx);
    if (user == nullptr) {
        errorResponse(ctx, 401, "unauthorized", "Authentication is required.");
        return std::nullopt;
    }
    const Business* business = currentBusiness(ctx);
    if (business == nullptr) {
        errorResponse(ctx, 400, "missing_business", "Select a business to continue.");
        return std::nullopt;
    }
    return Caller{user->id, business->id};
}

} // namespace veltmark::auth
