#include "lib/core/auth/api/middleware.hpp"

#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/lists/list_turns.hpp"
#include "lib/core/support/text.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace veltmark::auth {

namespace {

// API keys that passed the key check in this process, by digest, with their
// business and type: what puts a key's requests in its business's line, and
// lets its requests pass the check of their header, before the database has
// been asked. Bounded per business, the oldest key of a business giving way
// to its newest (keys are rotated), and in all, so that no business can push
// out what is known of another's keys.
struct KnownKey {
    std::string businessId;
    std::string keyType;
};
constexpr std::size_t kKnownKeysPerBusiness = 32;
constexpr std::size_t kKnownKeys = 65536;
std::shared_mutex gKnownKeysMutex;
std::unordered_map<std::string, KnownKey> gKnownKeys;
std::unordered_map<std::string, std::deque<std::string>> gKnownKeysOfBusiness;

void rememberKey(std::string_view key, const std::string& businessId, const std::string& keyType) {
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
    gKnownKeys.emplace(std::move(digest), KnownKey{businessId, keyType});
}

void forgetKey(std::string_view key) {
    const std::string digest = security::hashAPIKey(security::apiKeyText(key));
    std::unique_lock lock(gKnownKeysMutex);
    auto it = gKnownKeys.find(digest);
    if (it == gKnownKeys.end()) {
        return;
    }
    if (auto mine = gKnownKeysOfBusiness.find(it->second.businessId); mine != gKnownKeysOfBusiness.end()) {
        std::erase(mine->second, digest);
        if (mine->second.empty()) {
            gKnownKeysOfBusiness.erase(mine);
        }
    }
    gKnownKeys.erase(it);
}

std::optional<KnownKey> knownKey(std::string_view key) {
    const std::string normalised = security::apiKeyText(key);
    if (normalised.empty()) {
        return std::nullopt;
    }
    const std::string digest = security::hashAPIKey(normalised);
    std::shared_lock lock(gKnownKeysMutex);
    auto it = gKnownKeys.find(digest);
    return it == gKnownKeys.end() ? std::nullopt : std::optional<KnownKey>(it->second);
}

/// The API key a request sends: in `Authorization` (but for a bare "Bearer"
/// or "Bearer token"), else in the first key header that has one.
std::string sentKey(const http::Headers& headers) {
    std::string key = text::trimmed(headers.get("Authorization"));
    if (text::iequals(key, "bearer token") || text::iequals(key, "bearer")) {
        key.clear();
    }
    for (const char* header : http::kAPIKeyHeaders) {
        if (!key.empty()) {
            break;
        }
        key = text::trimmed(headers.get(header));
    }
    return key;
}

constexpr std::string_view kMissingKeyMessage =
    "API key is required in Authorization, X-API-Key, or X-Publishable-Key header.";
constexpr std::string_view kInvalidKeyMessage = "Provided API key is invalid or revoked.";

bool keyRefused(const std::exception& e) {
    return errorIs(e, kInvalidOrRevokedAPIKey) || errorIs(e, kAPIKeyNotFound) || errorIs(e, kAPIKeyRevoked);
}

/// The refusal of a header whose credentials failed as `error` did, as the
/// guards answer it; none for a failure that is not the sender's (the guard
/// meets it again and says so).
std::optional<http::Refusal> refusalFor(const std::exception& error) {
    if (errorIs(error, kMissingBearerToken) || errorIs(error, kSessionInvalid)) {
        return http::Refusal{401, "unauthorized", "Authentication is required."};
    }
    if (errorIs(error, kBusinessAccessDenied)) {
        return http::Refusal{403, "business_forbidden", "You do not have access to this business."};
    }
    if (keyRefused(error)) {
        return http::Refusal{401, "invalid_api_key", std::string(kInvalidKeyMessage)};
    }
    return std::nullopt;
}

/// Runs `check`, which reads the database, on the workers under a short turn
/// of its own held only for the check, then tells `checked`. A turn that
/// does not come within the wait is answered busy.
void underShortTurn(const http::ToWorkers& toWorkers, std::function<std::optional<http::Refusal>()> check,
                    http::Checked checked) {
    lists::checkTurns().enter(
        {}, {},
        [toWorkers, check = std::move(check), checked = std::move(checked)](std::shared_ptr<lists::Turn> turn) mutable {
            if (turn->expired()) {
                return checked(http::Refusal{503, std::string(http::kBusyCode), std::string(http::kBusyMessage)});
            }
            toWorkers([turn = std::move(turn), check = std::move(check), checked = std::move(checked)]() mutable {
                std::optional<http::Refusal> refusal;
                try {
                    refusal = check();
                } catch (...) {
                    refusal.reset(); // the guard meets it again and says so
                }
                turn.reset();
                checked(std::move(refusal));
            });
        });
}

/// Reads (and caches) a session not cached yet under a short turn; a
/// session that is not live is refused when `refuse`, else left to the
/// route.
void loadSession(const std::shared_ptr<Service>& service, std::string authorization,
                 const http::ToWorkers& toWorkers, http::Checked checked, bool refuse) {
    underShortTurn(
        toWorkers,
        [service, authorization = std::move(authorization), refuse]() -> std::optional<http::Refusal> {
            try {
                service->authenticate(authorization);
            } catch (const std::exception& e) {
                if (refuse) {
                    return refusalFor(e);
                }
            }
            return std::nullopt;
        },
        std::move(checked));
}

/// The check of a session's header: refused when it carries no bearer
/// token, or a session that is not live; a session not cached yet is read
/// (and cached) under a short turn.
http::HeaderCheck sessionCheck(std::shared_ptr<Service> service) {
    return [service](const http::Request& request, const http::ToWorkers& toWorkers, http::Checked checked) {
        std::string authorization(request.headers.get("Authorization"));
        try {
            security::bearerToken(authorization);
        } catch (const std::exception& e) {
            return checked(refusalFor(e));
        }
        if (cachedSessionKnown(authorization)) {
            return checked(std::nullopt);
        }
        loadSession(service, std::move(authorization), toWorkers, std::move(checked), true);
    };
}

/// The check of the business a request names, made after its session's: the
/// cached session decides, as the guard does. A session that check could not
/// confirm (its lookup failed for a reason not the sender's) is left to the
/// session guard, which answers before any business is looked at.
void businessCheck(const http::Request& request, const http::ToWorkers&, http::Checked checked) {
    const std::string_view authorization = request.headers.get("Authorization");
    if (!cachedSessionKnown(authorization)) {
        return checked(std::nullopt);
    }
    const std::string businessId = text::trimmed(request.headers.get("X-Business-ID"));
    if (businessId.empty()) {
        return checked(http::Refusal{400, "missing_business", "Select a business to continue."});
    }
    if (!cachedSessionBelongsTo(authorization, businessId)) {
        return checked(refusalFor(Error(kBusinessAccessDenied)));
    }
    checked(std::nullopt);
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
    auto guard = [service](http::Context& ctx) {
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
    return http::withHeaderCheck(std::move(guard), sessionCheck(service));
}

http::Handler requireBusiness(std::shared_ptr<Service> service) {
    auto guard = [service](http::Context& ctx) {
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
    return http::withHeaderCheck(std::move(guard), businessCheck);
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
    auto typeRefusal = [keyTypes, joined](std::string_view keyType) -> std::optional<http::Refusal> {
        if (keyTypes.empty() || std::any_of(keyTypes.begin(), keyTypes.end(),
                                            [&](const std::string& type) { return text::iequals(type, keyType); })) {
            return std::nullopt;
        }
        return http::Refusal{403, "api_key_type_forbidden", "This endpoint requires a " + joined + " API key."};
    };
    auto guard = [service, typeRefusal](http::Context& ctx) {
        const std::string key = sentKey(ctx.request().headers);
        if (key.empty()) {
            abort(ctx, 401, "missing_api_key", kMissingKeyMessage);
            return;
        }
        std::pair<APIKey, Business> found;
        try {
            found = service->authenticateAPIKey(key);
        } catch (const std::exception& e) {
            if (keyRefused(e)) {
                forgetKey(key);
                abort(ctx, 401, "invalid_api_key", kInvalidKeyMessage);
            } else {
                abortAuth(ctx, e);
            }
            return;
        }
        if (auto refusal = typeRefusal(found.first.keyType)) {
            abort(ctx, refusal->status, refusal->code, refusal->message);
            return;
        }
        rememberKey(key, found.second.id, found.first.keyType);
        ctx.set(kContextAPIKey, std::move(found.first));
        ctx.setOwner("business " + found.second.id);
        ctx.set(kContextBusiness, std::move(found.second));
        ctx.next();
    };
    // The header: a key is sent, and is live (a key not known yet is read
    // under a short turn), of a type the route takes.
    auto check = [service, typeRefusal](const http::Request& request, const http::ToWorkers& toWorkers,
                                        http::Checked checked) {
        std::string key = sentKey(request.headers);
        if (key.empty()) {
            return checked(http::Refusal{401, "missing_api_key", std::string(kMissingKeyMessage)});
        }
        if (auto known = knownKey(key)) {
            return checked(typeRefusal(known->keyType));
        }
        underShortTurn(
            toWorkers,
            [service, typeRefusal, key]() -> std::optional<http::Refusal> {
                std::pair<APIKey, Business> found;
                try {
                    found = service->authenticateAPIKey(key);
                } catch (const std::exception& e) {
                    if (keyRefused(e)) {
                        forgetKey(key);
                    }
                    return refusalFor(e);
                }
                if (auto refusal = typeRefusal(found.first.keyType)) {
                    return refusal;
                }
                rememberKey(key, found.second.id, found.first.keyType);
                return std::nullopt;
            },
            std::move(checked));
    };
    return http::withHeaderCheck(std::move(guard), std::move(check));
}

std::string senderLine(const http::Request& request) {
    const std::string_view authorization = request.headers.get("Authorization");
    if (std::string line = cachedSessionLine(authorization, text::trimmed(request.headers.get("X-Business-ID")));
        !line.empty()) {
        return line;
    }
    if (auto known = knownKey(sentKey(request.headers))) {
        return known->businessId;
    }
    return {};
}

std::string senderAccount(const http::Request& request) {
    return http::lineAccount(senderLine(request));
}

http::HeaderCheck identifySender(std::shared_ptr<Service> service) {
    return [service](const http::Request& request, const http::ToWorkers& toWorkers, http::Checked checked) {
        std::string authorization(request.headers.get("Authorization"));
        bool bearer = true;
        try {
            security::bearerToken(authorization);
        } catch (...) {
            bearer = false;
        }
        if (!bearer || !senderLine(request).empty()) {
            return checked(std::nullopt);
        }
        // The route answers for a session that is not live.
        loadSession(service, std::move(authorization), toWorkers, std::move(checked), false);
    };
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
